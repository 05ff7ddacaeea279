#include "gamebase/CRCChecker5.h"

#include "gamebase/IGameVersion.h"
#include "gamebase/QuickDigest.h"

#include <cstring>

namespace Game {

int CRCChecker5::Check(const nstl::string& folderPath, const GameFolder::Content* record) {
    const auto* content = dynamic_cast<const Content5*>(record);
    if (content == nullptr)
        return kCheckFullDiffers;
    CheckedFile file(SystemPath(folderPath + content->name));
    if (!file.IsOpen() || file.IsWriteLockedByOther())
        return kCheckCannotOpen;
    // Compared in full: a file past 4 GiB whose low 32 bits equal the record is still the wrong file.
    const std::uint64_t size = file.Size();
    if (size != content->size)
        return kCheckSizeDiffers;
    const Digest quick = QuickDigest(file, size, zipAware_.load(std::memory_order_relaxed) != 0);
    if (std::memcmp(quick.bytes, content->quickDigest, 16) != 0)
        return kCheckSizeDiffers;
    if (content->HasFlag(kFlagFullDigest)) {
        const Digest full = quick.isFull ? quick : FullDigest(file, size);
        if (std::memcmp(full.bytes, content->fullDigest, 16) != 0)
            return kCheckFullDiffers;
    }
    return kCheckMatch;
}

Strong<ICRCChecker> CreateCRCChecker5(std::uint32_t) {
    return Strong<ICRCChecker>(new CRCChecker5);
}

} // namespace Game
