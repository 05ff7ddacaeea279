/*
 * Finds the folder of an already installed client by reading the launcher's registry file.
 * RegistryFolder picks the folder from the environment or the account, and ReadInstallLocation
 * scans the file line by line for one key and one value. FindInstalledClient tries the known
 * uninstall names in turn and takes the first whose text names an existing directory. The helpers
 * above them implement the file's comparison, key and quoting rules.
 */
#include "clientforge/window/InstalledClient.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace ClientForge {
namespace {

// The registry file's own rules: names compare without regard to ASCII letter case, key paths with
// '\' between their parts and empty parts dropped, texts quoted with backslash escapes.

char AsciiLower(char c) {
    // Other bytes pass unchanged, so the bytes of a Cyrillic UTF-8 name must match exactly, letter
    // case included.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

// Rebuilds the path from its non-empty parts: "\A\\B\" becomes "A\B". Both the wanted key and each
// header go through it, so they can be compared as whole texts.
std::string NormalKey(std::string_view key) {
    std::string normal;
    std::size_t start = 0;
    // The bound includes the size itself, so a last part without a separator is handled like the
    // others; after it, start is size + 1 and the loop ends.
    while (start <= key.size()) {
        std::size_t end = key.find('\\', start);
        if (end == std::string_view::npos)
            end = key.size();
        if (end > start) {
            if (!normal.empty())
                normal.push_back('\\');
            normal.append(key.substr(start, end - start));
        }
        start = end + 1;
    }
    return normal;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // A line read in binary mode from a file with CRLF endings still carries its '\r'.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

int HexDigit(char c) {
    c = AsciiLower(c);
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A quoted text at the start of `text`; `text` is left after its closing quote.
std::optional<std::string> Unquoted(std::string_view& text) {
    // From "a\x41"=1 with its quotes, this gives aA and leaves =1. On a missing quote or a bad
    // escape it returns nothing and leaves the caller's view as it was.
    if (text.empty() || text.front() != '"')
        return std::nullopt;
    std::string result;
    std::size_t i = 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] != '\\') {
            result.push_back(text[i]);
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
        case '"':
            result.push_back(text[i]);
            break;
        case 'n':
            result.push_back('\n');
            break;
        case 'r':
            result.push_back('\r');
            break;
        case 't':
            result.push_back('\t');
            break;
        case 'x':
            // Both digits must lie inside the text; i is on the 'x', so the second digit is at i +
            // 2. The loop's own step then moves past it.
            if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0)
                return std::nullopt;
            result.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            i += 2;
            break;
        default:
            return std::nullopt;
        }
    }
    if (i >= text.size())
        return std::nullopt;
    text.remove_prefix(i + 1);
    return result;
}

std::filesystem::path AccountHome() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown account is reported as success with a null result, so found is tested as well.
    // The folder name points into the buffer and is copied into the returned path before the
    // buffer goes.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

} // namespace

std::filesystem::path RegistryFolder() {
    // This variable names the registry folder itself, so nothing is appended. The choices below
    // name a configuration folder: HOME=/home/me gives /home/me/.config/Launcher/registry.
    if (const char* own = std::getenv("LAUNCHER_REGISTRY_DIR"); own && *own)
        return own;
    std::filesystem::path config;
    // A relative value is passed over, and the search goes on with HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::filesystem::path(home) / ".config";
    else if (const auto home = AccountHome(); !home.empty())
        config = home / ".config";
    else
        return {};
    return config / "Launcher" / "registry";
}

std::optional<std::string> ReadInstallLocation(const std::filesystem::path& hiveFile, std::string_view name) {
    std::ifstream file(hiveFile, std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string wanted =
        NormalKey("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::string(name));
    std::optional<std::string> location;
    bool inKey = false;
    std::string raw;
    while (std::getline(file, raw)) {
        std::string_view line = Trimmed(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
            // Recomputed at each header, so values count only up to the next key, and a key that
            // appears twice is read in both places.
            inKey = SameName(NormalKey(line.substr(1, line.size() - 2)), wanted);
            continue;
        }
        if (!inKey)
            continue;
        // Unquoted also moves the line past the name, leaving the '=' and the value for the steps
        // below.
        const auto valueName = Unquoted(line);
        if (!valueName || !SameName(*valueName, "InstallLocation"))
            continue;
        line = Trimmed(line);
        if (line.empty() || line.front() != '=')
            continue;
        line = Trimmed(line.substr(1));
        // A later line of the same name replaces an earlier one; a value of another type is no text.
        auto text = Unquoted(line);
        // The line "InstallLocation"="D:\\Game" gives D:\Game. Text after the closing quote, or an
        // unquoted value, clears what an earlier line had set.
        location = text && Trimmed(line).empty() ? text : std::nullopt;
    }
    return location;
}

bool FindInstalledClient(wxString& folder) {
    const auto registry = RegistryFolder();
    // Without this, the file name alone would be looked for in the current directory.
    if (registry.empty())
        return false;
    const auto hive = registry / "HKEY_CURRENT_USER.ini";
    for (const char* name : kUninstallNames) {
        const auto location = ReadInstallLocation(hive, name);
        std::error_code error;
        // The error_code form does not throw: a folder that is missing or cannot be examined just
        // moves the search to the next name. The caller's folder is written only on success.
        if (location && !location->empty() && std::filesystem::is_directory(*location, error)) {
            folder = wxString::FromUTF8(*location);
            return true;
        }
    }
    return false;
}

} // namespace ClientForge
