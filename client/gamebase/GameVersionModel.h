#pragma once

// What the two version-file layouts share: the fields of the model, the folder list and the sequential
// walk of CheckFiles. Each layout adds its reader, its record form and its checker.

#include "gamebase/ICRCChecker.h"
#include "gamebase/IGameVersion.h"
#include "gamebase/VersionReader.h"

namespace Game {

class GameVersionModel : public IGameVersion {
public:
    explicit GameVersionModel(const nstl::string& root) : root_(root) {}

    const nstl::wstring& GetVersion() const override { return version_; }
    const nstl::vector<Strong<GameFolder>>& GetFolders() const override { return folders_; }
    int GetContentCount() const override { return count_; }
    void SetMask(int mask) override { mask_ = mask; }
    const nstl::string& GetRoot() const override { return root_; }

protected:
    // Reads the u32 folder count and that many folders from the inflated folder list. A folder without
    // records, a short read, or a record whose path would leave the root fails the whole list.
    bool ReadFolderList(VersionReader& in);
    // The walk of CheckFiles with the layout's checker.
    int CheckWith(ICRCChecker& checker, nstl::string& failedPath, bool progressive, std::stop_token stop);

    // One folder name and one record in the layout's form; null for a record that did not read.
    virtual bool ReadName(VersionReader& in, nstl::string& name) = 0;
    virtual Strong<GameFolder::Content> ReadRecord(VersionReader& in) = 0;

    nstl::string root_;
    nstl::wstring version_;
    nstl::vector<Strong<GameFolder>> folders_;
    int count_ = 0;
    int mask_ = 0;

private:
    bool ReadFolder(VersionReader& in);
};

} // namespace Game
