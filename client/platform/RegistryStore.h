#pragma once

#include "platform/RegistryDocument.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// The registry of the launcher and its companions (window positions, uninstall entries, the
// portal client's keys): one INI file per hive (RegistryDocument) in one folder. Every call reads
// the file afresh, so that other processes' changes are seen; every change is made under a lock
// shared by all processes and written to a new file that then replaces the old one, so a reader
// never sees half a file and a crash never leaves one.
class RegistryStore {
public:
    explicit RegistryStore(std::filesystem::path folder);

    // $LAUNCHER_REGISTRY_DIR when set; otherwise "Launcher/registry" under the user's configuration
    // folder ($XDG_CONFIG_HOME when it is an absolute path, else .config in $HOME or, without HOME,
    // in the account's home folder). Empty when the user has no home folder at all.
    static std::filesystem::path DefaultFolder();
    static RegistryStore ForCurrentUser() { return RegistryStore(DefaultFolder()); }

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path HiveFile(RegistryHive hive) const;

    bool KeyExists(RegistryHive hive, std::string_view key) const;
    std::optional<RegistryValue> GetValue(RegistryHive hive, std::string_view key,
                                          std::string_view name) const;
    // None unless the value exists and has that type.
    std::optional<std::string> GetString(RegistryHive hive, std::string_view key,
                                         std::string_view name) const;
    std::optional<std::uint32_t> GetDword(RegistryHive hive, std::string_view key,
                                          std::string_view name) const;
    std::vector<std::string> ValueNames(RegistryHive hive, std::string_view key) const;
    std::vector<std::string> SubkeyNames(RegistryHive hive, std::string_view key) const;

    // Each answers whether the store now holds what was asked: the key or value made, or the key or
    // value gone (also when it was not there). False when the key path is not valid or the store
    // could not be read or written; the store is then unchanged.
    bool CreateKey(RegistryHive hive, std::string_view key);
    bool SetValue(RegistryHive hive, std::string_view key, std::string_view name, const RegistryValue& value);
    bool SetString(RegistryHive hive, std::string_view key, std::string_view name, std::string_view text);
    bool SetDword(RegistryHive hive, std::string_view key, std::string_view name, std::uint32_t number);
    bool DeleteValue(RegistryHive hive, std::string_view key, std::string_view name);
    bool DeleteKey(RegistryHive hive, std::string_view key);

private:
    std::optional<RegistryDocument> Load(RegistryHive hive) const;
    // Loads the hive under the lock, lets `change` edit it and writes it back when it changed.
    bool Modify(RegistryHive hive, const std::function<bool(RegistryDocument&)>& change);

    std::filesystem::path folder_;
};

} // namespace platform
