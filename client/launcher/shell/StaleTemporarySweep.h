#pragma once

// At the start of an installed launcher: the temporaries that copies of earlier, killed launchers left
// in the installation (a repair's or an update's file half copied) are removed in the background, so
// that they neither stay for ever nor hold the start up.

#include "nstl/String.h"
#include "platform/WorkerThread.h"

class StaleTemporarySweep {
public:
    // Starts the sweep below the installation root (as AppParams holds it).
    explicit StaleTemporarySweep(const nstl::wstring& root);
    // Stops a sweep still under way between two entries.
    ~StaleTemporarySweep() = default;

private:
    platform::WorkerThread thread_;
};
