/*
 * Gathers the folders an update has to write to and tests them for access, then tests the disk for
 * room. FindApplierObstacle walks the list that InstallationFolders builds and returns at the
 * first kind of obstacle, so the disk is measured only when no folder was refused. Neither
 * function keeps anything for the next call.
 */
#include "launcher/update/patch/ApplierObstacles.h"

#include "basic/StrProc.h"
#include "gamebase/IGameVersion.h"
#include "io/FileTree.h"
#include "io/NFile.h"
#include "launcher/step/AppParams.h"
#include "launcher/transfer/DiskSpaceChecker.h"

#include <algorithm>
#include <optional>

std::vector<nstl::string> InstallationFolders(AppParams& params, const nstl::wstring& binFolder) {
    std::vector<nstl::string> folders;
    // Paths are compared in full system form without trailing separators, so "/game/" and "/game"
    // count as one folder. The size test keeps a lone "/" from being trimmed to nothing.
    const auto add = [&folders](const nstl::string& path) {
        nstl::string folder = NFile::GetFullPath(NFile::ToSystemPath(path));
        while (folder.size() > 1 && NFile::IsSeparator(folder[folder.size() - 1]))
            folder.erase(folder.size() - 1, 1);
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    const nstl::string root = StrProc::ToAnsi(params.rootPath);
    if (!root.empty()) {
        add(root);
        // The folders the attribute check walks: those the version file names.
        if (const Strong<Game::IGameVersion> model = params.GetGameVersion())
            for (const Strong<Game::GameFolder>& folder : model->GetFolders()) {
                const nstl::string path = NFile::JoinPaths(root, folder->name);
                if (NFile::Exists(path))
                    add(path);
            }
    }
    add(StrProc::ToAnsi(binFolder));
    add(StrProc::ToAnsi(params.patchesPath));
    return folders;
}

ApplierObstacle FindApplierObstacle(AppParams& params, const nstl::wstring& binFolder,
                                    std::uint64_t roomNeeded) {
    ApplierObstacle seen;
    // The count is tested first, so once three folders are named the rest of the list is no longer
    // probed.
    for (const nstl::string& folder : InstallationFolders(params, binFolder))
        if (seen.folders.size() < ApplierObstacle::kFoldersNamed && !NFile::CanChangeFolder(folder))
            seen.folders.push_back(folder);
    if (!seen.folders.empty()) {
        seen.kind = ApplierObstacle::Kind::kFolders;
        return seen;
    }
    if (roomNeeded == 0)
        return seen;
    // The applier writes into the installation.
    const nstl::wstring root = params.rootPath.empty() ? binFolder : params.rootPath;
    const std::optional<std::uint64_t> free = DiskSpaceChecker::Create(root)->FreeBytes();
    // Equality counts as too little: with 1000 bytes needed, 1000 free gives kRoom and 1001 free
    // passes.
    if (free && *free <= roomNeeded) {
        seen.kind = ApplierObstacle::Kind::kRoom;
        seen.roomNeeded = roomNeeded;
    }
    return seen;
}
