#pragma once

#include "clientforge/window/FrameServices.h"
#include "clientforge/worker/WorkerEvents.h"
#include "clientforge/worker/WorkerThread.h"

#include <memory>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

namespace ClientForge {

enum WindowId {
    kFrameId = 16,
    kPanelId = 17,
    kGaugeId = 19,
    kSourceFieldId = 20,
    kStartButtonId = 21,
    kStartupTimerId = 25,
    kDestinationFieldId = 26,
    kBrowseSourceId = 27,
    kBrowseDestinationId = 28,
    kEnableTimerId = 29,
};

inline constexpr int kClientWidth = 555;
inline constexpr int kClientHeight = 338;

// The one window: where the client lies, where the copy goes, the start and the copy's progress.
class wxMainFrame : public wxFrame {
public:
    // Without `runTimers` the start-up and enable ticks come only from the caller.
    wxMainFrame(const wxString& title, std::unique_ptr<IFrameServices> services, bool runTimers = true);
    ~wxMainFrame() override;

    void OnStartupTimer(wxTimerEvent& event);
    void OnEnableTimer(wxTimerEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnStart(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnWorkerProgress(wxThreadEvent& event);
    void OnWorkerQuestion(wxThreadEvent& event);
    void OnWorkerDone(wxThreadEvent& event);
    void OnClose(wxCloseEvent& event);

    // The copy under way, if any.
    std::shared_ptr<Worker::Thread::wxWorkerThread> Worker() const { return worker_; }

private:
    void StartWorker();
    // Stops the copy, releasing a question the player has not answered, and waits for its end. Events
    // it queued meanwhile are handled afterwards.
    void StopWorker();
    void ShowError(const wxString& text, int code);
    void SetSource(const wxString& folder);
    void SetCopying(bool copying);
    void OnButton(wxCommandEvent& event);
    void OnPaint(wxPaintEvent& event);

    std::shared_ptr<Worker::Thread::wxWorkerThread> worker_;
    wxPanel* panel_ = nullptr;
    wxStaticText* sourcePrompt_ = nullptr;
    wxStaticText* destinationPrompt_ = nullptr;
    wxStaticText* status_ = nullptr;
    wxTextCtrl* source_ = nullptr;
    wxTextCtrl* destination_ = nullptr;
    wxButton* browseSource_ = nullptr;
    wxButton* browseDestination_ = nullptr;
    wxButton* start_ = nullptr;
    wxGauge* gauge_ = nullptr;
    wxBitmap banner_;
    wxTimer startupTimer_;
    wxTimer enableTimer_;
    bool focused_ = false;
    bool closing_ = false;

    enum class ButtonRole { Start, Cancel, Close };
    ButtonRole role_ = ButtonRole::Start;
    std::unique_ptr<IFrameServices> services_;
    std::shared_ptr<Worker::WorkerEventSink> sink_;
};

} // namespace ClientForge
