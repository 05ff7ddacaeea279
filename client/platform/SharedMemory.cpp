/*
 * Keeps each named block as a file in the user's runtime folder and maps it shared, so processes
 * that open the same name see each other's writes. Create, Open and Remove all get their path from
 * SystemName, which checks the name. The file descriptor is closed when Create or Open returns;
 * the mapping lasts until the object is destroyed or assigned over. That does not delete the file,
 * which stays until Remove.
 */
#include "platform/SharedMemory.h"

#include "platform/RuntimeFolder.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t kLongestName = 200;

std::error_code Errno(int value) {
    return std::error_code(value, std::generic_category());
}

// Why a name got no path: no private folder to put it in, or else a bad name.
int NameError() {
    return UserRuntimeFolder().empty() ? EACCES : EINVAL;
}

} // namespace

SharedMemory::~SharedMemory() {
    Reset();
}

// The fields already hold their defaults, so the Reset inside the assignment finds no mapping to
// release.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept {
    *this = std::move(other);
}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        Reset();
        // The source is left empty, so its destructor does not unmap memory that now belongs to
        // this object.
        valid_ = std::exchange(other.valid_, false);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SharedMemory::Reset() {
    if (data_)
        ::munmap(data_, size_);
    valid_ = false;
    data_ = nullptr;
    size_ = 0;
}

std::string SharedMemory::SystemName(std::string_view name) {
    if (name.empty() || name.size() > kLongestName || name == "." || name == ".." ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return {};
    const std::string folder = UserRuntimeFolder();
    if (folder.empty())
        return {};
    return folder + "/" + std::string(name);
}

SharedMemory SharedMemory::Create(std::string_view name, std::size_t size, std::error_code& error) {
    error.clear();
    const std::string systemName = SystemName(name);
    if (systemName.empty()) {
        error = Errno(NameError());
        return {};
    }
    // Checked before the file is made, since mmap refuses a length of 0.
    if (size == 0) {
        error = Errno(EINVAL);
        return {};
    }
    // O_EXCL fails on an existing name, even a link, so the steps below size or unlink only a file
    // made by this call.
    UniqueFd fd(::open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        error = Errno(errno);
        return {};
    }
    void* data = MAP_FAILED;
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) == 0)
        data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED) {
        // errno is read before unlink can overwrite it; it comes from ftruncate or mmap, whichever
        // failed.
        error = Errno(errno);
        ::unlink(systemName.c_str());
        return {};
    }
    SharedMemory memory;
    memory.valid_ = true;
    memory.data_ = data;
    memory.size_ = size;
    return memory;
}

SharedMemory SharedMemory::Open(std::string_view name, Access access, std::error_code& error) {
    error.clear();
    const std::string systemName = SystemName(name);
    if (systemName.empty()) {
        error = Errno(NameError());
        return {};
    }
    const bool write = access == Access::ReadWrite;
    UniqueFd fd(::open(systemName.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        error = Errno(errno);
        return {};
    }
    struct stat info {};
    // The open descriptor is examined, not the path, so the file checked is the very one mapped
    // below.
    if (::fstat(fd.get(), &info) != 0) {
        error = Errno(errno);
        return {};
    }
    // The folder is the user's own, but an object of someone else under our name (root may put
    // one there) is still not the game's.
    if (info.st_uid != ::geteuid() || !S_ISREG(info.st_mode)) {
        error = Errno(EACCES);
        return {};
    }
    SharedMemory memory;
    memory.valid_ = true;
    // The object is valid but data() is null, so callers must check the size. It does not follow
    // later growth: the name has to be opened again.
    if (info.st_size == 0)
        return memory;
    const auto size = static_cast<std::size_t>(info.st_size);
    // Writing through data() after a ReadOnly open faults, because the pages are mapped without
    // PROT_WRITE.
    void* data = ::mmap(nullptr, size, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED) {
        error = Errno(errno);
        return {};
    }
    memory.data_ = data;
    memory.size_ = size;
    return memory;
}

bool SharedMemory::Remove(std::string_view name) {
    const std::string systemName = SystemName(name);
    if (systemName.empty())
        return false;
    // Processes that still have the old file mapped keep its memory; a later Create under the name
    // makes a separate block.
    return ::unlink(systemName.c_str()) == 0 || errno == ENOENT;
}

} // namespace platform
