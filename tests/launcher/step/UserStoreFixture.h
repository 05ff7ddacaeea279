#pragma once

// The player's settings store pointed at a file in a temporary folder, and the current folder moved
// there, for the tests of steps that save settings or start programs from the launcher's folder.

#include "basic/GlobalVar.h"
#include "basic/StorageLoader.h"
#include "support/TempDir.h"

#include <filesystem>
#include <string>

namespace step_test {

struct UserStoreFixture {
    UserStoreFixture() : before(std::filesystem::current_path()) {
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::current_path(dir / "bin");
        GetUserConfigStorage().LoadFile("../Personal/Global.cfg");
    }
    ~UserStoreFixture() { std::filesystem::current_path(before); }

    std::string Saved() const {
        const std::filesystem::path file = dir / "Personal/Global.cfg";
        return std::filesystem::exists(file) ? testing_support::TempDir::read(file) : std::string();
    }
    // A whole line of the saved file (lines end with "\r\n").
    bool SavedHas(const std::string& line) const {
        const std::string saved = Saved();
        for (std::size_t at = saved.find(line); at != std::string::npos; at = saved.find(line, at + 1)) {
            const bool starts =
                at == 0 || saved[at - 1] == '\n' || (at == 3 && saved.compare(0, 3, "\xEF\xBB\xBF") == 0);
            const std::size_t end = at + line.size();
            if (starts && (end == saved.size() || saved[end] == '\r' || saved[end] == '\n'))
                return true;
        }
        return false;
    }

    std::filesystem::path before;
    testing_support::TempDir dir;
};

} // namespace step_test
