#pragma once

// Folders and their owners, for files that are about to run: a program checked in a place that another
// user can change may be swapped between its check and its start.

#include <string>

namespace platform {

// A fresh folder that only the calling user can reach (a new name made by mkdtemp, mode 0700) inside
// `parent`; removed with everything in it when the object goes.
class PrivateFolder {
public:
    PrivateFolder() = default;
    // Inside the user's runtime folder; empty (false) when it cannot be made.
    static PrivateFolder Make();
    static PrivateFolder MakeIn(const std::string& parent);

    ~PrivateFolder();
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    explicit operator bool() const { return !path_.empty(); }
    // No trailing '/'.
    const std::string& Path() const { return path_; }

private:
    void Remove();

    std::string path_;
};

// The path (a link is not followed) is a folder of the calling user's own.
bool IsFolderOwnedByUser(const std::string& path);

// Someone other than the calling user (and the administrator) can add, remove or rename entries of the
// folder: its group or others hold write permission, or another user owns it. A folder that cannot be
// examined counts as writable by others.
bool IsFolderWritableByOthers(const std::string& path);

} // namespace platform
