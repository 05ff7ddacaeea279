#pragma once

// The page side of a step. A view creates the step's timer (with the step's fixed timer id, StepIds.h)
// and has one operation per page event it sends; each formats its data as strings and sends the event
// through the main dialog.

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "launcher/step/Timer.h"

class IView : public RefCounter {
public:
    ~IView() override = default;
    // A view without polling answers null.
    virtual Strong<Timer> CreateTimer() { return nullptr; }
};
