#pragma once

#include "basic/ConfigFile.h"

#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

namespace settings_test {

// Puts a folder sync that records which folders it was asked for, and fails them when told, in
// place of fsync for as long as it lives.
class FolderSyncFake {
public:
    explicit FolderSyncFake(bool fail) {
        State() = {fail, {}};
        previous_ = Config::ReplaceFolderFsync(&Sync);
    }
    ~FolderSyncFake() { Config::ReplaceFolderFsync(previous_); }
    FolderSyncFake(const FolderSyncFake&) = delete;
    FolderSyncFake& operator=(const FolderSyncFake&) = delete;

    // The folders synced so far, in order, as absolute paths.
    const std::vector<std::string>& synced() const { return State().synced; }

private:
    struct Record {
        bool fail = false;
        std::vector<std::string> synced;
    };
    static Record& State() {
        static Record record;
        return record;
    }
    static int Sync(int fd) {
        char target[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        State().synced.push_back(length > 0 ? std::string(target, static_cast<size_t>(length)) : "?");
        return State().fail ? -1 : ::fsync(fd);
    }

    Config::FolderFsync previous_;
};

} // namespace settings_test
