/*
 * Finds the portal client through the registry, reads the ini files that supply its game id and
 * lock names, and checks whether one of its locks is held. The functions keep no state between
 * calls. Text is narrowed for the file, ini and registry calls and widened again for the callers.
 */
#include "launcher/game/PlayhallClient.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "platform/FileLock.h"
#include "platform/IniFile.h"
#include "platform/Process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Playhall {

namespace {

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string Narrow(const nstl::wstring& text) {
    const nstl::string narrow = StrProc::ToAnsi(text);
    return std::string(narrow.c_str(), narrow.size());
}

nstl::wstring Wide(const std::string& text) {
    return StrProc::ToWide(nstl::string(text.c_str(), text.size()));
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (StrProc::ToLower(a[i]) != StrProc::ToLower(b[i]))
            return false;
    }
    return true;
}

// The name is compared from the last '/' on, so backslashes have to be turned into '/' before this
// is called. A path without any '/' is compared whole.
bool IsClientProgram(const std::string& path) {
    if (!platform::IsReadableExecutableFile(path))
        return false;
    const std::size_t slash = path.find_last_of('/');
    return EqualNoCase(path.substr(slash == std::string::npos ? 0 : slash + 1), kClientProgramName);
}

} // namespace

bool FindPlayhallClient(const platform::RegistryStore& registry, nstl::wstring& path) {
    path.clear();
    const std::string key = kUninstallKey + Narrow(LoadResString(StringId::kPortalClientName));
    const std::optional<std::string> icon =
        registry.GetString(platform::RegistryHive::CurrentUser, key, "DisplayIcon");
    if (!icon)
        return false;
    // An entry such as "C:\Play\PlayhallKorvel.exe,0" is cut at the comma, dropping the icon
    // index, and becomes "C:/Play/PlayhallKorvel.exe". With none of these characters present,
    // find_first_of gives npos and the whole text is kept.
    std::string program = icon->substr(0, icon->find_first_of(",;?*|"));
    for (char& c : program) {
        if (c == '\\')
            c = '/';
    }
    if (!IsClientProgram(program))
        return false;
    path = Wide(program);
    return true;
}

nstl::wstring ReadPlayhallGameId(const nstl::wstring& installRoot) {
    const std::string root = Narrow(installRoot);
    const std::string korvel =
        NFile::JoinPaths(root.c_str(), StrProc::ToAnsi(LoadResString(StringId::kPortalKorvelIni))).c_str();
    std::string id = platform::ReadIniString(NFile::ToSystemPath(korvel.c_str()).c_str(), "WS", "GameId", "");
    // An empty GameId counts the same as a missing one, so the second ini is read in both cases.
    // The built-in default is offered only to that second read.
    if (id.empty()) {
        const std::string light =
            NFile::JoinPaths(root.c_str(), StrProc::ToAnsi(LoadResString(StringId::kPortalLightIni))).c_str();
        id = platform::ReadIniString(NFile::ToSystemPath(light.c_str()).c_str(), "WS", "GameId",
                                     Narrow(LoadResString(StringId::kDefaultPortalGameId)));
    }
    return Wide(id);
}

nstl::wstring BuildClientPathParameter(const nstl::wstring& installRoot) {
    nstl::string full = NFile::GetFullPath(StrProc::ToAnsi(installRoot));
    // The separators are replaced before escaping; afterwards a '/' might already be a percent
    // code that the replacement would not find.
    NFile::ReplaceChar(full, '/', '\\');
    return StrProc::ToWide(StrProc::UrlEscape(full));
}

void ReadClientConfig(const nstl::wstring& clientPath, LockNames& names) {
    std::string ini = Narrow(clientPath);
    const std::size_t slash = ini.find_last_of('/');
    const std::size_t dot = ini.find_last_of('.');
    // A dot counts as the start of an extension only after the last '/': "/a/client.exe" gives
    // "/a/client.ini", while "/a.d/client" gives "/a.d/client.ini".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        ini.erase(dot + 1);
    else
        ini += '.';
    ini += "ini";
    const std::string instance = platform::ReadIniString(ini, "ExtCfg", "ExtInstanceName", "");
    // The instance is appended only if the base does not contain it yet, so a second call with the
    // same names does not add it twice. Without an instance or a debug mode the caller's values
    // stay as they were.
    if (!instance.empty() && Narrow(names.base).find(instance) == std::string::npos)
        names.base += u"-" + Wide(instance);
    const std::string debug = platform::ReadIniString(ini, "ExtCfg", "DebugMode", "");
    if (!debug.empty())
        names.suffix = u"Dbg" + Wide(debug);
}

bool IsLockHeld(const std::string& runtimeFolder, const nstl::wstring& name) {
    const std::string file = Narrow(name);
    // The name becomes one component of a path, so anything that could lead out of the folder is
    // turned down first. The set is built with an explicit length of 2, because the NUL would
    // otherwise end it after '/'.
    if (runtimeFolder.empty() || file.empty() || file == "." || file == ".." ||
        file.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return false;
    return platform::IsFileLockedByAnother(runtimeFolder + "/" + file + ".lock");
}

} // namespace Playhall
