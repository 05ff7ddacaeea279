#include "gamebase/GameVersionModel.h"

#include "io/NFile.h"

namespace Game {

bool GameVersionModel::ReadFolderList(VersionReader& in) {
    std::uint32_t count = 0;
    if (!in.ReadU32(count))
        return false;
    // The count is not trusted for a reservation: a damaged count ends at the data's end instead.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ReadFolder(in))
            return false;
    }
    return true;
}

bool GameVersionModel::ReadFolder(VersionReader& in) {
    std::uint32_t skipped = 0;
    std::uint32_t records = 0;
    Strong<GameFolder> folder(new GameFolder);
    if (!in.ReadU32(skipped) || !ReadName(in, folder->name) || !in.ReadU32(records) || records == 0)
        return false;
    for (std::uint32_t i = 0; i < records; ++i) {
        Strong<GameFolder::Content> record = ReadRecord(in);
        if (!record)
            return false;
        // Names come from a file that may have been tampered with: a record that would name something
        // outside the installation makes the whole file unusable, so that no check or repair can
        // touch such a path.
        if (!NFile::StaysInsideRoot(root_, folder->name + record->name))
            return false;
        if ((record->GetFlags() & mask_) != mask_)
            continue;
        folder->contents.push_back(record);
        ++count_;
    }
    folders_.push_back(folder);
    return true;
}

int GameVersionModel::CheckWith(ICRCChecker& checker, nstl::string& failedPath, bool progressive,
                                std::stop_token stop) {
    for (const Strong<GameFolder>& folder : folders_) {
        const nstl::string folderPath = root_ + folder->name;
        if (!NFile::Exists(folderPath)) {
            failedPath = folder->name;
            return kCheckFolderMissing;
        }
        for (const Strong<GameFolder::Content>& record : folder->contents) {
            if (stop.stop_requested())
                return kCheckStopped;
            if (progressive && !record->HasFlag(kFlagMinimumClient))
                continue;
            const int result = checker.Check(folderPath, record);
            if (result != kCheckMatch) {
                failedPath = folderPath + record->name;
                return result;
            }
        }
    }
    return kCheckMatch;
}

} // namespace Game
