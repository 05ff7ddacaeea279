#pragma once

// The patch server's two small documents, "CurrentVersion.xdb" (what the server serves now) and
// "PatchesHistory.xdb" (every published version with the patches that lead on from it), as models, and
// the loaders that turn a received body into one.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

class CDataStream;
class IXmlSaver;

class CurrentVersion : public RefCounter {
public:
    nstl::wstring gameVersion;
    nstl::wstring prepatchVersion;
    nstl::wstring launcherVersion;

    void Serialize(IXmlSaver* saver);
};

class PatchesTree : public RefCounter {
public:
    struct UpdateItem {
        bool beaten = false;
        int upkeeperID = 0;
        int weight = 0;
        nstl::wstring patchedTo;
        nstl::wstring torrentFile;

        void Serialize(IXmlSaver* saver);
    };

    struct VersionItem {
        nstl::wstring versionNumber;
        bool isCritical = false;
        nstl::vector<UpdateItem> updates;

        void Serialize(IXmlSaver* saver);
    };

    nstl::wstring ripTorrentFile;
    nstl::wstring versionFile;
    nstl::wstring repairInstallerFile;
    nstl::wstring oldVersionNumber;
    // Oldest first: the last entry is the newest version, whatever its number.
    nstl::vector<VersionItem> versions;

    void Serialize(IXmlSaver* saver);
};

// Null when the body is no chunk document.
Strong<CurrentVersion> LoadCurrentVersion(CDataStream* stream);
// Null when the body is no chunk document or one of the three server paths is missing or empty.
Strong<PatchesTree> LoadPatchesTree(CDataStream* stream);
