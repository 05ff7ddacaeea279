#pragma once

// One-file checkers: compare a file of the installation with its record and answer with a result code
// (kCheckMatch ... kCheckFullDiffers of IGameVersion.h). One checker may be used by several threads at
// once.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "gamebase/GameFolder.h"
#include "nstl/String.h"

#include <cstdint>

namespace Game {

class ICRCChecker : public RefCounter {
public:
    // Switches the zip-aware quick digest (layout 5; the layout-4 checker ignores it). Set it before the
    // checker is shared.
    virtual void SetZipAware(int on) = 0;
    // The file is folderPath + record name, joined as they stand.
    virtual int Check(const nstl::string& folderPath, const GameFolder::Content* record) = 0;
};

// Layout 5: size, quick digest, and the full MD5 when the record asks for it. The size is not used.
Strong<ICRCChecker> CreateCRCChecker5(std::uint32_t size);
// Layout 4: size and, when asked for, zlib's CRC-32 read in chunks of up to bufferSize bytes.
Strong<ICRCChecker> CreateCRCChecker4(std::uint32_t bufferSize);

} // namespace Game
