/*
 * Keeps one process-wide function, empty at first; setting it replaces the previous one, also for
 * holders of the getter's reference.
 */
#include "launcher/step/PortalStartHandOver.h"

#include <utility>

namespace {

PortalStartHandOver& HandOver() {
    static PortalStartHandOver handOver;
    return handOver;
}

} // namespace

void SetPortalStartHandOver(PortalStartHandOver handOver) {
    HandOver() = std::move(handOver);
}

const PortalStartHandOver& GetPortalStartHandOver() {
    return HandOver();
}
