#pragma once

// Takes the worker's events the way the window's event queue would, on the worker's own thread, and
// lets a test answer or stop at the moment an event is queued.

#include "clientforge/worker/WorkerEvents.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wx/event.h>

namespace clientforge_testing {

struct WorkerEventRecord {
    int id = 0;
    std::string text;
    int number = 0;
    Worker::QuestionPtr question;
};

class WorkerRecorder : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override {
        std::unique_ptr<wxEvent> owned(event);
        auto* thread = dynamic_cast<wxThreadEvent*>(event);
        if (!thread)
            return;
        WorkerEventRecord record{thread->GetId(), thread->GetString().utf8_string(), thread->GetInt(),
                                 nullptr};
        if (record.id == Worker::kQuestionEventId)
            record.question = thread->GetPayload<Worker::QuestionPtr>();
        {
            std::lock_guard lock(mutex_);
            events_.push_back(record);
        }
        if (onEvent)
            onEvent(record);
    }

    std::vector<WorkerEventRecord> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<WorkerEventRecord> Events(int id) const {
        std::vector<WorkerEventRecord> chosen;
        for (const auto& event : Events()) {
            if (event.id == id)
                chosen.push_back(event);
        }
        return chosen;
    }

    // Called on the worker's thread for every event, after it is recorded.
    std::function<void(const WorkerEventRecord&)> onEvent;

private:
    mutable std::mutex mutex_;
    std::vector<WorkerEventRecord> events_;
};

} // namespace clientforge_testing
