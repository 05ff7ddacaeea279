/*
 * Makes folders with unpredictable names that live as long as their object, and answers who owns
 * or can change a folder. An empty path means that nothing is owned, which is what failed
 * creation, a move and Remove leave behind.
 */
#include "platform/PrivateFolder.h"

#include "platform/RuntimeFolder.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

PrivateFolder PrivateFolder::Make() {
    const std::string runtime = UserRuntimeFolder();
    return runtime.empty() ? PrivateFolder() : MakeIn(runtime);
}

PrivateFolder PrivateFolder::MakeIn(const std::string& parent) {
    PrivateFolder folder;
    if (parent.empty())
        return folder;
    std::string pattern = parent;
    if (pattern.back() != '/')
        pattern += '/';
    pattern += "launcher-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) != nullptr)
        folder.path_ = name.data();
    return folder;
}

PrivateFolder::~PrivateFolder() {
    Remove();
}

// The source is left empty, so one object alone removes the folder.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        Remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void PrivateFolder::Remove() {
    if (path_.empty())
        return;
    std::error_code error;
    // The error_code form is used because this runs in the destructor; a failed removal is dropped
    // silently.
    std::filesystem::remove_all(path_, error);
    path_.clear();
}

bool IsFolderOwnedByUser(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool IsFolderWritableByOthers(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return true;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return true;
    // Root may own the folder, since it can change any folder anyway.
    return info.st_uid != ::geteuid() && info.st_uid != 0;
}

} // namespace platform
