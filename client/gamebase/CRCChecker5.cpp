#include "gamebase/CRCChecker5.h"

#include "gamebase/IGameVersion.h"
#include "gamebase/QuickDigest.h"

#include <cstring>

namespace Game {

int CRCChecker5::Check(const nstl::string& folderPath, const GameFolder::Content* record) {
    const auto* content = dynamic_cast<const Content5*>(record);
    if (content == nullptr)
        return kCheckFullDiffers;
    CheckedFile file(folderPath, content->name);
    if (!file.IsOpen() || file.IsWriteLockedByOther())
        return kCheckCannotOpen;
    // Compared in full: a file past 4 GiB whose low 32 bits equal the record is still the wrong file.
    const std::uint64_t size = file.Size();
    if (size != content->size)
        return kCheckSizeDiffers;
    const bool zipAware = zipAware_.load(std::memory_order_relaxed) != 0;
    if (content->HasFlag(kFlagFullDigest)) {
        // Bytes whose full digest matches the record's are the recorded file, so their quick digest is
        // the recorded one as well: reading it first would only hash the same ends of every file twice.
        // A damaged file still reads it, to tell a changed size or quick digest from changed contents.
        const Digest full = FullDigest(file, size);
        if (std::memcmp(full.bytes, content->fullDigest, 16) == 0)
            return kCheckMatch;
        const Digest quick = QuickDigest(file, size, zipAware);
        return std::memcmp(quick.bytes, content->quickDigest, 16) != 0 ? kCheckSizeDiffers
                                                                       : kCheckFullDiffers;
    }
    const Digest quick = QuickDigest(file, size, zipAware);
    return std::memcmp(quick.bytes, content->quickDigest, 16) != 0 ? kCheckSizeDiffers : kCheckMatch;
}

Strong<ICRCChecker> CreateCRCChecker5(std::uint32_t) {
    return Strong<ICRCChecker>(new CRCChecker5);
}

} // namespace Game
