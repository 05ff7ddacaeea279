#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <wx/event.h>

namespace Worker {

// The one event type of the worker; the event's id tells the kind.
wxDECLARE_EVENT(wxEVT_WORKER, wxThreadEvent);
inline constexpr int kProgressEventId = 2053; // string: relative path, int: percentage
inline constexpr int kQuestionEventId = 2054; // string: the missing list, payload: QuestionPtr
inline constexpr int kDoneEventId = 2055;     // string: result text, int: result code

// Where the worker's events go. The window detaches it before it goes; from then on events are
// dropped, so the worker never touches a window that no longer exists.
class WorkerEventSink {
public:
    explicit WorkerEventSink(wxEvtHandler* handler) : handler_(handler) {}
    WorkerEventSink(const WorkerEventSink&) = delete;
    WorkerEventSink& operator=(const WorkerEventSink&) = delete;

    // Queues the event to the handler; false (and the event dropped) once detached.
    bool Post(std::unique_ptr<wxEvent> event);
    void Detach();

private:
    std::mutex mutex_;
    wxEvtHandler* handler_;
};

// The worker's question to the window, shared by both: whichever side goes first, neither waits on
// or signals something the other has already destroyed.
class Question {
public:
    // The window's answer.
    void Answer(bool proceed);
    // The worker was asked to stop: the question counts as cancelled.
    void Release();
    // Answered or released; a settled question is no longer shown.
    bool Settled() const;
    // Blocks until the answer or the release; true only for an answer to go on.
    bool Wait();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool settled_ = false;
    bool proceed_ = false;
};

using QuestionPtr = std::shared_ptr<Question>;

} // namespace Worker
