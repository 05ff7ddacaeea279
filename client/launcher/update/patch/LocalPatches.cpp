#include "launcher/update/patch/LocalPatches.h"

#include "basic/StrFmt.h"
#include "basic/StrProc.h"
#include "gamebase/VersionCompare.h"
#include "io/FileFinder.h"
#include "io/NFile.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/update/patch/UpkeeperCheck.h"
#include "nstl/Report.h"
#include "platform/PrivateFolder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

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

// A fresh folder of the player's alone for an applier's private copy: inside `parent` (itself made
// private) when one is given, else in the runtime folder.
platform::PrivateFolder CopyFolder(const nstl::wstring& parent) {
    if (parent.empty())
        return platform::PrivateFolder::Make();
    const nstl::string narrow = StrProc::ToAnsi(parent);
    if (!NFile::CreatePrivateDirectories(narrow))
        return platform::PrivateFolder();
    return platform::PrivateFolder::MakeIn(NFile::ToSystemPath(narrow).c_str());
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
    const nstl::string applierName = StrProc::ToAnsi(LoadResString(StringId::kApplierName));
    const nstl::wstring applier = Join(narrowFolder, applierName);
    // The folder is the player's pick or merely lies beside it: its program runs only when the
    // publisher's signed version file vouches for it. What runs is a copy in a folder no one else can
    // reach, checked over the very bytes copied: a file swapped in the patch folder after the check
    // never runs.
    UpkeeperRecord record;
    const platform::PrivateFolder copyFolder = CopyFolder(check.copyParent);
    const nstl::wstring copy =
        copyFolder ? Join(nstl::string(copyFolder.Path().c_str()), applierName) : nstl::wstring();
    if (!copyFolder ||
        !FindSignedUpkeeperRecord(patch->description.gameVersionFile, patch->targetVersion, &record,
                                  check.publicKey) ||
        !InstallUpkeeper(applier, copy, record)) {
        nstl::Report("LocalPatches.cpp", __LINE__, "the patch folder's applier is not the signed one");
        return false;
    }
    const std::optional<std::uint32_t> code = RunForExitCode(applier, check.wait, copy);
    if (!code)
        return false;
    patch->versionCode = *code;
    return true;
}

nstl::wstring FindNextPatchFolder(const nstl::wstring& parent, const nstl::wstring& mask) {
    const nstl::string narrowParent = StrProc::ToAnsi(parent);
    const nstl::string narrowMask = StrProc::ToAnsi(mask);
    // Follow-up folders are taken by name alone: in a folder that others can write (/tmp, a shared
    // drop), or when another user made them, they are not the player's and are not looked at.
    if (platform::IsFolderWritableByOthers(NFile::ToSystemPath(narrowParent).c_str())) {
        nstl::Report("LocalPatches.cpp", __LINE__,
                     "follow-up patch folders are not taken from a shared folder");
        return nstl::wstring();
    }
    for (const Entry& entry : ListSorted(narrowParent, narrowMask.c_str())) {
        if (!entry.directory)
            continue;
        const nstl::wstring folder = Join(narrowParent, entry.name.c_str());
        if (platform::IsFolderOwnedByUser(NFile::ToSystemPath(StrProc::ToAnsi(folder)).c_str()))
            return folder;
    }
    return nstl::wstring();
}
