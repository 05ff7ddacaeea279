#include "launcher/update/patch/LocalPatches.h"

#include "basic/StrFmt.h"
#include "basic/StrProc.h"
#include "gamebase/VersionCompare.h"
#include "io/FileFinder.h"
#include "io/NFile.h"
#include "launcher/shell/StringTable.h"
#include "launcher/update/patch/UpkeeperCheck.h"
#include "nstl/Report.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kUpkeeperNameId = 140;
constexpr char kVersionFileName[] = "game.version";

struct Entry {
    std::string name;
    bool directory = false;
};

std::string Folded(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The entries of `folder` that the mask selects, in case-insensitive name order (names that differ
// only in case keep their byte order), so that the choice does not hang on how the disk lists them.
std::vector<Entry> ListSorted(const nstl::string& folder, const char* mask) {
    std::vector<Entry> entries;
    FileFinder finder;
    for (bool found = finder.First(NFile::JoinPaths(folder, mask)); found; found = finder.Next())
        entries.push_back(Entry{finder.GetFileName().c_str(), finder.IsDirectory()});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const std::string fa = Folded(a.name);
        const std::string fb = Folded(b.name);
        return fa != fb ? fa < fb : a.name < b.name;
    });
    return entries;
}

std::vector<nstl::wstring> SplitAtUnderscore(const nstl::wstring& name) {
    std::vector<nstl::wstring> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == u'_') {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

nstl::wstring Join(const nstl::string& folder, const nstl::string& name) {
    return StrProc::ToWide(NFile::JoinPaths(folder, name));
}

} // namespace

bool FindLocalPatches(const nstl::wstring& folder, const LocalPatchCheck& check, LocalPatch* patch) {
    patch->description.patchFiles.clear();
    const nstl::string narrowFolder = StrProc::ToAnsi(folder);
    bool named = false;
    for (const Entry& entry : ListSorted(narrowFolder, "*.patch")) {
        if (entry.directory)
            continue;
        const nstl::wstring name = StrProc::ToWide(entry.name.c_str());
        patch->description.patchFiles.push_back(Join(narrowFolder, entry.name.c_str()));
        const std::vector<nstl::wstring> parts = SplitAtUnderscore(name);
        if (parts.size() < 5)
            continue;
        named = true;
        patch->sourceVersion = parts[2];
        patch->targetVersion = parts[3];
        patch->folderMask = StrFmt::FormatW(u"%s_%s_%s_%s_%s", parts[0].c_str(), parts[1].c_str(),
                                            parts[3].c_str(), u"*", u".patch");
    }
    if (!named)
        return false;
    patch->beyondServer = CompareWithServerVersion(StrProc::ToAnsi(patch->targetVersion)) > 0;
    patch->description.gameVersionFile = Join(narrowFolder, kVersionFileName);
    patch->description.version = patch->targetVersion;
    if (!NFile::Exists(NFile::ToSystemPath(StrProc::ToAnsi(patch->description.gameVersionFile))))
        return false;
    const nstl::wstring applier = Join(narrowFolder, StrProc::ToAnsi(LoadResString(kUpkeeperNameId)));
    // The folder is the player's pick or merely lies beside it: its program runs only when the
    // publisher's signed version file vouches for it.
    if (!IsUpkeeperSigned(applier, patch->description.gameVersionFile, patch->targetVersion,
                          check.publicKey)) {
        nstl::Report("LocalPatches.cpp", __LINE__, "the patch folder's applier is not the signed one");
        return false;
    }
    const std::optional<std::uint32_t> code = RunForExitCode(applier, check.wait);
    if (!code)
        return false;
    patch->versionCode = *code;
    return true;
}

nstl::wstring FindNextPatchFolder(const nstl::wstring& parent, const nstl::wstring& mask) {
    const nstl::string narrowParent = StrProc::ToAnsi(parent);
    const nstl::string narrowMask = StrProc::ToAnsi(mask);
    for (const Entry& entry : ListSorted(narrowParent, narrowMask.c_str())) {
        if (entry.directory)
            return Join(narrowParent, entry.name.c_str());
    }
    return nstl::wstring();
}
