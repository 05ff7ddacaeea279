#pragma once

// An installed client as the copy finds it: every name the lists mention in a letter case other than
// theirs, the portal client's files that must stay behind, files no list mentions, a hidden file,
// names with a blank and in Cyrillic, and one larger file.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace clientforge_testing {

struct ClientFile {
    const char* path; // relative to the client's root, '/' between the parts
    bool copied;      // what a copy through the carried lists takes
    mode_t mode;
};

inline const ClientFile kClientFiles[] = {
    {"Bin/Launcher.EXE", true, 0755},
    {"Bin/ZLIB1.dll", true, 0644},
    {"Bin/LibEay32.DLL", true, 0644},
    {"Bin/SSLeay32.dll", true, 0444},
    {"PROFILES/Game.Version", true, 0644},
    {"PROFILES/Launcher.cfg", true, 0600},
    {"Bin/.hidden.cfg", true, 0644},
    {"Bin/my file.txt", true, 0644},
    {"Bin/ДАННЫЕ.dat", true, 0644},
    {"Bin/tool", true, 0750},
    {"Data/Mods/Addons/ReadMe.TXT", true, 0644},
    {"Data/Mods/Docs/ModdingDocuments.Zip", true, 0644},
    {"Data/Mods/SampleAddons/deep/a.lua", true, 0644},
    {"Data/Mods/SampleCommon/b.lua", true, 0644},
    {"Data/Packs/base.pak", true, 0644},
    {"Data/Types/Types.XML", true, 0644},
    {"MODS/Игрок мод.txt", true, 0644},
    {"Uninstall.LOG", true, 0644},
    {"Personal/Global.CFG", true, 0644},
    {"Personal/Social.cfg", true, 0644},
    {"Personal/User.CFG", true, 0644},
    {"Personal/User.cfg.BAK", true, 0644},
    {"Bin/PlayhallLight/light.dll", false, 0644},
    {"Bin/PlayhallLight/sub/x.dat", false, 0644},
    {"Bin/PlayhallPlugin.dll_", false, 0644},
    {"Logs/run.log", false, 0644},
    {"Data/Other/unlisted.bin", false, 0644},
    {"Screenshots/shot 1.png", false, 0644},
    {"Personal/secret.cfg", false, 0644},
};

inline constexpr const char* kLargeFile = "Data/Packs/base.pak";
inline constexpr const char* kClientLauncher = "Bin/Launcher.EXE";

inline std::string ContentOf(const std::string& path, std::size_t largeSize) {
    if (path == kLargeFile) {
        std::string large(largeSize, '\0');
        for (std::size_t i = 0; i < large.size(); ++i)
            large[i] = static_cast<char>((i * 131) ^ (i >> 9));
        return large;
    }
    return "content of " + path + "\n";
}

inline std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the client below `root`, leaving out the names in `without`.
inline void WriteClient(const std::filesystem::path& root, std::size_t largeSize = 48 * 1024,
                        const std::vector<std::string>& without = {}) {
    for (const ClientFile& file : kClientFiles) {
        if (std::find(without.begin(), without.end(), file.path) != without.end())
            continue;
        const auto path = root / file.path;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << ContentOf(file.path, largeSize);
        ::chmod(path.c_str(), file.mode);
    }
}

// Every regular file below `root`, by its '/' path relative to it, with its content.
inline std::map<std::string, std::string> FilesBelow(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file())
            files[it->path().lexically_relative(root).generic_string()] = ReadAll(it->path());
    }
    return files;
}

inline mode_t ModeOf(const std::filesystem::path& file) {
    struct stat status {};
    ::stat(file.c_str(), &status);
    return status.st_mode & 07777;
}

} // namespace clientforge_testing
