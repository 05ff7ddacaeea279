/*
 * Keeps each registry hive in a text file of its own and offers typed reads and edits on it. A
 * read loads and parses the whole file on every call, so it sees what other processes have
 * written. An edit goes through Modify, which takes a lock, loads the current text, applies the
 * change in memory and replaces the file if something changed. Readers take no lock: they rely on
 * the replacement by rename, which shows them either the old file or the new one. Failures are
 * reported and come back as false or as no value.
 */
#include "platform/RegistryStore.h"

#include "nstl/Report.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr const char* kSource = "platform/RegistryStore.cpp";

void ReportFile(unsigned line, const std::string& what, const std::filesystem::path& file) {
    nstl::Report(kSource, line, (what + " " + file.string()).c_str());
}

// The whole file; none when it exists but cannot be read. A missing file reads as empty.
std::optional<std::string> ReadFile(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // A hive that was never written is an ordinary empty one, while any other failure must stay
    // distinct, or the next edit would replace an existing file with almost nothing.
    if (!fd)
        return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0)
            return text;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

// write may take fewer bytes than offered, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Writes beside the file and renames over it.
bool ReplaceFile(const std::filesystem::path& file, const std::string& text) {
    // The temporary file lies in the same folder because rename cannot cross file systems.
    // mkostemp replaces the X characters in place, so afterwards the pattern holds the real name.
    std::string pattern = file.string() + ".XXXXXX";
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd)
        return false;
    // The data is flushed to disk before the rename; otherwise a crash could leave the new name on
    // a file whose content never arrived.
    const bool written = ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
    fd.reset();
    if (!written || ::rename(pattern.c_str(), file.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return false;
    }
    return true;
}

// Only a folder made here is narrowed to its owner; one that was already there keeps its
// permissions. An empty path, which DefaultFolder gives when it finds no place, is refused.
bool MakeFolder(const std::filesystem::path& folder) {
    if (folder.empty())
        return false;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return true;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return true;
}

// The home folder of the account, for a process started without HOME.
std::filesystem::path AccountHome() {
    // The entry's strings are stored in the buffer, so the folder is copied into the returned path
    // before the buffer goes away.
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

} // namespace

RegistryStore::RegistryStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path RegistryStore::DefaultFolder() {
    // The launcher's own variable names the registry folder itself and is used as it stands; the
    // places tried after it are configuration folders that get "Launcher/registry" added.
    // Variables that are set but empty count as missing.
    if (const char* own = std::getenv("LAUNCHER_REGISTRY_DIR"); own && *own)
        return own;
    std::filesystem::path config;
    // A relative path is passed over here, as the XDG base directory rules ask.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::filesystem::path(home) / ".config";
    else if (const auto home = AccountHome(); !home.empty())
        config = home / ".config";
    else
        return {}; // no place of the user's own: writes fail and say so
    return config / "Launcher" / "registry";
}

std::filesystem::path RegistryStore::HiveFile(RegistryHive hive) const {
    return folder_ / (hive == RegistryHive::CurrentUser ? "HKEY_CURRENT_USER.ini" : "HKEY_LOCAL_MACHINE.ini");
}

// None means that the file could not be read. A missing file gives an empty document, and lines
// that were not understood are reported but do not make the load fail.
std::optional<RegistryDocument> RegistryStore::Load(RegistryHive hive) const {
    const auto file = HiveFile(hive);
    const auto text = ReadFile(file);
    if (!text) {
        ReportFile(__LINE__, "cannot read registry file", file);
        return std::nullopt;
    }
    std::vector<unsigned> badLines;
    auto document = RegistryDocument::Parse(*text, &badLines);
    for (const unsigned line : badLines)
        ReportFile(__LINE__, "registry line " + std::to_string(line) + " not understood in", file);
    return document;
}

// True means that the hive now stands as asked, also when the change found nothing to do; false
// means that it could not be locked, read or written.
bool RegistryStore::Modify(RegistryHive hive, const std::function<bool(RegistryDocument&)>& change) {
    const auto file = HiveFile(hive);
    if (!MakeFolder(folder_)) {
        ReportFile(__LINE__, "cannot create registry folder", folder_);
        return false;
    }
    // The lock sits on a separate file because ReplaceFile puts a new file in the hive's place: a
    // process waiting on the old one would hold a lock that no longer guards anything.
    const auto lockFile = folder_ / ("." + file.filename().string() + ".lock");
    UniqueFd lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    int locked = -1;
    // Waits while another process holds the lock and tries again after a signal. If the lock file
    // did not open, the loop does not run and the result stays at -1.
    while (lock && (locked = ::flock(lock.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        ReportFile(__LINE__, "cannot lock registry file", file);
        return false;
    }
    // Loading comes after locking, so the change builds on the last finished edit and does not
    // undo one made while this process waited.
    auto document = Load(hive);
    if (!document)
        return false;
    // Without a change the file is left untouched, so setting a value it already holds costs no
    // write.
    if (!change(*document))
        return true;
    if (!ReplaceFile(file, document->Format())) {
        ReportFile(__LINE__, "cannot write registry file", file);
        return false;
    }
    return true;
}

bool RegistryStore::KeyExists(RegistryHive hive, std::string_view key) const {
    const auto document = Load(hive);
    return document && document->KeyExists(key);
}

std::optional<RegistryValue> RegistryStore::GetValue(RegistryHive hive, std::string_view key,
                                                     std::string_view name) const {
    const auto document = Load(hive);
    if (!document)
        return std::nullopt;
    const RegistryValue* value = document->Find(key, name);
    // Copies the value, since the pointer leads into a document that ends with this call.
    return value ? std::optional<RegistryValue>(*value) : std::nullopt;
}

std::optional<std::string> RegistryStore::GetString(RegistryHive hive, std::string_view key,
                                                    std::string_view name) const {
    auto value = GetValue(hive, key, name);
    // A value of the other type counts as absent; numbers are not converted to text or back.
    if (!value || value->type != RegistryValue::Type::String)
        return std::nullopt;
    return std::move(value->text);
}

std::optional<std::uint32_t> RegistryStore::GetDword(RegistryHive hive, std::string_view key,
                                                     std::string_view name) const {
    const auto value = GetValue(hive, key, name);
    if (!value || value->type != RegistryValue::Type::Dword)
        return std::nullopt;
    return value->number;
}

std::vector<std::string> RegistryStore::ValueNames(RegistryHive hive, std::string_view key) const {
    const auto document = Load(hive);
    return document ? document->ValueNames(key) : std::vector<std::string>{};
}

std::vector<std::string> RegistryStore::SubkeyNames(RegistryHive hive, std::string_view key) const {
    const auto document = Load(hive);
    return document ? document->SubkeyNames(key) : std::vector<std::string>{};
}

bool RegistryStore::CreateKey(RegistryHive hive, std::string_view key) {
    // An unusable path is refused before any folder or lock file is made. Modify alone would
    // return true for it, because the document merely reports no change.
    if (!RegistryDocument::KeyParts(key))
        return false;
    return Modify(hive, [&](RegistryDocument& document) { return document.CreateKey(key); });
}

bool RegistryStore::SetValue(RegistryHive hive, std::string_view key, std::string_view name,
                             const RegistryValue& value) {
    if (!RegistryDocument::KeyParts(key))
        return false;
    return Modify(hive, [&](RegistryDocument& document) { return document.Set(key, name, value); });
}

bool RegistryStore::SetString(RegistryHive hive, std::string_view key, std::string_view name,
                              std::string_view text) {
    return SetValue(hive, key, name, RegistryValue::String(std::string(text)));
}

bool RegistryStore::SetDword(RegistryHive hive, std::string_view key, std::string_view name,
                             std::uint32_t number) {
    return SetValue(hive, key, name, RegistryValue::Dword(number));
}

bool RegistryStore::DeleteValue(RegistryHive hive, std::string_view key, std::string_view name) {
    if (!RegistryDocument::KeyParts(key))
        return false;
    // Deleting a value that is not there also succeeds, as the hive already stands as asked.
    return Modify(hive, [&](RegistryDocument& document) { return document.Remove(key, name); });
}

bool RegistryStore::DeleteKey(RegistryHive hive, std::string_view key) {
    if (!RegistryDocument::KeyParts(key))
        return false;
    return Modify(hive, [&](RegistryDocument& document) { return document.RemoveKey(key); });
}

} // namespace platform
