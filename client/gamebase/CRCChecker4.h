#pragma once

#include "gamebase/ICRCChecker.h"

namespace Game {

// Layout 4: the size always, zlib's CRC-32 of the whole file when the record's flag bit 0 asks for it.
// The full check shares one checker among its threads, so the read buffer is the calling thread's own;
// the checker only keeps its size.
class CRCChecker4 : public ICRCChecker {
public:
    explicit CRCChecker4(std::uint32_t bufferSize) : bufferSize_(bufferSize == 0 ? 1 : bufferSize) {}

    void SetZipAware(int) override {}
    int Check(const nstl::string& folderPath, const GameFolder::Content* record) override;

private:
    const std::uint32_t bufferSize_;
};

} // namespace Game
