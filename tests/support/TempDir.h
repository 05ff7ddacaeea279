#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away. Tests build their fixtures inside it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

    // Writes a file (creating its folders) and returns its full path.
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& content) const;
    static std::string read(const std::filesystem::path& file);

private:
    std::filesystem::path path_;
};

} // namespace testing_support
