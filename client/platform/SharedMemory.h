#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Named shared memory in place of the named file mappings the launcher shares with the game: a file
// in the user's private runtime folder (UserRuntimeFolder), mapped. Another user can neither make a
// name first nor see an object, and an object is only opened when it belongs to the calling user.
class SharedMemory {
public:
    enum class Access { ReadOnly, ReadWrite };

    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // The path of `name` for the calling user: the name in the user's runtime folder. Empty when
    // `name` cannot be one (empty, too long, ".", "..", or holding '/' or a NUL) or the user has no
    // private runtime folder.
    static std::string SystemName(std::string_view name);

    // Makes a new object of `size` bytes (zero-filled) and maps it for writing. An object left over
    // under the name is not reused: that fails with file_exists; Remove it first.
    static SharedMemory Create(std::string_view name, std::size_t size, std::error_code& error);
    // Maps an existing object whole. A missing object fails with no_such_file_or_directory, one of
    // another user with permission_denied. An object that exists but has no size yet (its maker
    // is between making and sizing it) opens with size() 0 and no mapping.
    static SharedMemory Open(std::string_view name, Access access, std::error_code& error);
    // Removes the object of that name, so that a later Create starts afresh. True when no object is
    // left under the name.
    static bool Remove(std::string_view name);

    bool valid() const { return valid_; }
    explicit operator bool() const { return valid_; }
    void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void Reset();

    bool valid_ = false;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace platform
