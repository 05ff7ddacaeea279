#pragma once

#include "gamebase/ICRCChecker.h"

#include <atomic>

namespace Game {

// Layout 5: the size and the quick digest always, the full MD5 when the record's flag bit 0 asks for it.
class CRCChecker5 : public ICRCChecker {
public:
    void SetZipAware(int on) override { zipAware_.store(on, std::memory_order_relaxed); }
    int Check(const nstl::string& folderPath, const GameFolder::Content* record) override;

private:
    std::atomic<int> zipAware_{1};
};

} // namespace Game
