/*
 * Runs the installer window: it collects a source and a destination, starts a worker thread to
 * copy, and follows it through events handled here. A single button starts, cancels or closes,
 * depending on role_. A done event ends a run: on failure the error is shown and the fields
 * return, on success the installed copy is launched and the window closes. The event sink is
 * shared with the worker and is detached once the worker has been joined.
 */
#include "clientforge/window/MainFrame.h"

#include "clientforge/resources/Resources.h"
#include "clientforge/resources/StringTable.h"
#include "clientforge/window/InstalledClient.h"
#include "clientforge/worker/WorkerSettings.h"

#include <algorithm>
#include <cstdio>
#include <wx/dcclient.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

namespace ClientForge {
namespace {

wxBitmap CarriedPicture(int id, std::string_view type) {
    // A damaged picture leaves the window without it; it is no reason to bother the player.
    wxLogNull quiet;
    const auto stream = Resources::GetStreamResource(id, type);
    wxImage image;
    // A length of 1 is the placeholder for a missing resource. The PNG handler must already be
    // registered, which the application does before it creates the frame.
    if (stream->GetLength() <= 1 || !image.LoadFile(*stream, wxBITMAP_TYPE_PNG))
        return wxBitmap();
    return wxBitmap(image);
}

// Removes one separator at most. "/games/T/" must become "/games/T" before the suffix is added, or
// the copy would land inside the source folder.
wxString WithoutTrailingSeparator(wxString path) {
    if (!path.empty() && (path.Last() == '\\' || path.Last() == '/'))
        path.RemoveLast();
    return path;
}

} // namespace

wxMainFrame::wxMainFrame(const wxString& title, std::unique_ptr<IFrameServices> services, bool runTimers)
    : wxFrame(nullptr, kFrameId, title, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX, "frame"),
      startupTimer_(this, kStartupTimerId), enableTimer_(this, kEnableTimerId),
      services_(std::move(services)), sink_(std::make_shared<Worker::WorkerEventSink>(this)) {
    const wxBitmap icon = CarriedPicture(Resources::kIconId, Resources::kIconType);
    if (icon.IsOk()) {
        wxIcon frameIcon;
        frameIcon.CopyFromBitmap(icon);
        SetIcon(frameIcon);
    }
    banner_ = CarriedPicture(Resources::kBannerId, Resources::kImageType);

    // The toolkit owns the controls: each is deleted with its parent.
    panel_ = new wxPanel(this, kPanelId, wxPoint(0, 0), wxSize(kClientWidth, kClientHeight),
                         wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    // Prompts are placed by the font's height, so they end 4 pixels above their fields: the first
    // ends at 142 and its field begins at 146.
    const int h = panel_->GetCharHeight();
    sourcePrompt_ = new wxStaticText(panel_, wxID_ANY, StringTable::Text(193), wxPoint(14, 142 - h));
    destinationPrompt_ = new wxStaticText(panel_, wxID_ANY, StringTable::Text(194), wxPoint(14, 196 - h));
    source_ = new wxTextCtrl(panel_, kSourceFieldId, wxEmptyString, wxPoint(14, 146), wxSize(498, h + 4),
                             wxTE_READONLY);
    destination_ =
        new wxTextCtrl(panel_, kDestinationFieldId, wxEmptyString, wxPoint(14, 200), wxSize(498, h + 4));
    browseSource_ = new wxButton(panel_, kBrowseSourceId, "...", wxPoint(kClientWidth - 26 - 7, 144),
                                 wxSize(26, 24), wxBU_EXACTFIT);
    browseDestination_ = new wxButton(panel_, kBrowseDestinationId, "...",
                                      wxPoint(kClientWidth - 26 - 7, 198), wxSize(26, 24), wxBU_EXACTFIT);
    start_ =
        new wxButton(panel_, kStartButtonId, wxString::FromUTF8("Запуск"),
                     wxPoint((kClientWidth - 100) / 2, kClientHeight - 10 - (h + 8)), wxSize(100, h + 8));

    // Bound on the panel, not the frame, because the panel covers the area where the banner is
    // drawn.
    panel_->Bind(wxEVT_PAINT, &wxMainFrame::OnPaint, this);
    Bind(wxEVT_TIMER, &wxMainFrame::OnStartupTimer, this, kStartupTimerId);
    Bind(wxEVT_TIMER, &wxMainFrame::OnEnableTimer, this, kEnableTimerId);
    Bind(wxEVT_BUTTON, &wxMainFrame::OnBrowse, this, kBrowseSourceId);
    Bind(wxEVT_BUTTON, &wxMainFrame::OnBrowse, this, kBrowseDestinationId);
    Bind(wxEVT_BUTTON, &wxMainFrame::OnButton, this, kStartButtonId);
    Bind(Worker::wxEVT_WORKER, &wxMainFrame::OnWorkerProgress, this, Worker::kProgressEventId);
    Bind(Worker::wxEVT_WORKER, &wxMainFrame::OnWorkerQuestion, this, Worker::kQuestionEventId);
    Bind(Worker::wxEVT_WORKER, &wxMainFrame::OnWorkerDone, this, Worker::kDoneEventId);
    Bind(wxEVT_CLOSE_WINDOW, &wxMainFrame::OnClose, this);

    browseSource_->SetFocus();
    // With runTimers false neither timer starts, so no search or folder dialog begins by itself
    // and the button state is not polled.
    if (runTimers) {
        startupTimer_.StartOnce(500);
        enableTimer_.Start(500);
    }
}

wxMainFrame::~wxMainFrame() {
    startupTimer_.Stop();
    enableTimer_.Stop();
    // The thread is joined before the members it reports to are destroyed. After a normal close
    // this is a second call on the same worker if one is still held.
    StopWorker();
    sink_->Detach();
}

void wxMainFrame::OnPaint(wxPaintEvent&) {
    // The paint DC is created even without a banner; a paint handler that makes none leaves the
    // area invalid on some platforms.
    wxPaintDC dc(panel_);
    if (banner_.IsOk())
        dc.DrawBitmap(banner_, 0, 0);
}

// A new source always replaces the destination too, including one typed by hand: "/games/T"
// proposes "/games/T_ЗВН".
void wxMainFrame::SetSource(const wxString& folder) {
    source_->SetValue(folder);
    destination_->SetValue(WithoutTrailingSeparator(folder) + StringTable::Text(195));
}

void wxMainFrame::OnStartupTimer(wxTimerEvent&) {
    wxString folder;
    if (!FindInstalledClient(folder)) {
        const auto chosen = services_->ChooseFolder(this, StringTable::Text(193), wxGetHomeDir());
        // Cancelling leaves both fields empty, so the next OnEnableTimer tick keeps the start
        // button disabled.
        if (!chosen)
            return;
        folder = *chosen;
    }
    SetSource(folder);
}

void wxMainFrame::OnEnableTimer(wxTimerEvent&) {
    // Polling catches typed changes to the destination as well as chosen folders. It also runs
    // during a copy, when the filled fields keep the button usable for cancelling.
    if (!source_->GetValue().empty() && !destination_->GetValue().empty()) {
        start_->Enable();
        // Focus moves to the button once, the first time both fields are filled; repeating it each
        // tick would pull the cursor away from a player editing the destination.
        if (!focused_) {
            focused_ = true;
            start_->SetFocus();
        }
    } else {
        start_->Disable();
    }
}

void wxMainFrame::OnBrowse(wxCommandEvent& event) {
    const bool forSource = event.GetId() == kBrowseSourceId;
    const auto chosen =
        services_->ChooseFolder(this, StringTable::Text(forSource ? 193 : 194), wxGetHomeDir());
    if (!chosen)
        return;
    // Choosing a destination leaves the source alone, and the folder is taken as it is, without
    // the suffix.
    if (forSource)
        SetSource(*chosen);
    else
        destination_->SetValue(*chosen);
}

void wxMainFrame::OnButton(wxCommandEvent& event) {
    switch (role_) {
    case ButtonRole::Start:
        OnStart(event);
        break;
    case ButtonRole::Cancel:
        OnCancel(event);
        break;
    case ButtonRole::Close:
        Close();
        break;
    }
}

void wxMainFrame::OnStart(wxCommandEvent&) {
    StartWorker();
}

// Takes both folders from the fields at this moment. The window changes to its copying state only
// once the thread runs.
void wxMainFrame::StartWorker() {
    auto settings = std::make_shared<Worker::Settings::wxWorkerSettings>(destination_->GetValue(), sink_,
                                                                         source_->GetValue());
    worker_ = std::make_shared<Worker::Thread::wxWorkerThread>(std::move(settings));
    if (!worker_->Run()) {
        services_->ShowMessage(this, "Cannot create thread!", "Error!!!", wxOK | wxICON_ERROR);
        // Dropped so that a later StopWorker does not try to join a thread that never ran.
        worker_.reset();
        return;
    }
    SetCopying(true);
}

void wxMainFrame::SetCopying(bool copying) {
    role_ = copying ? ButtonRole::Cancel : ButtonRole::Start;
    start_->SetLabel(wxString::FromUTF8(copying ? "Отмена" : "Запуск"));
    source_->Enable(!copying);
    destination_->Enable(!copying);
    browseSource_->Enable(!copying);
    browseDestination_->Enable(!copying);
    // The gauge and status text exist only from the start of a copy. They are set to null when
    // destroyed, and the event handlers test for that before using them.
    if (copying) {
        gauge_ = new wxGauge(panel_, kGaugeId, 100, wxPoint(14, 240), wxSize(526, 20), wxGA_HORIZONTAL);
        status_ = new wxStaticText(panel_, wxID_ANY, wxEmptyString, wxPoint(14, 270), wxSize(60, 28));
    } else {
        if (gauge_)
            gauge_->Destroy();
        if (status_)
            status_->Destroy();
        gauge_ = nullptr;
        status_ = nullptr;
    }
}

void wxMainFrame::OnCancel(wxCommandEvent&) {
    StopWorker();
}

// Blocks the UI thread until the worker has ended. worker_ is kept, and the controls are not
// restored here: OnWorkerDone does both when the done event arrives.
void wxMainFrame::StopWorker() {
    if (!worker_)
        return;
    worker_->RequestStop();
    worker_->Join();
}

void wxMainFrame::OnWorkerProgress(wxThreadEvent& event) {
    if (closing_)
        return;
    if (status_)
        status_->SetLabel(wxString::Format(wxString::FromUTF8("Копируется файл: %s ..."), event.GetString()));
    if (gauge_)
        gauge_->SetValue(std::clamp(event.GetInt(), 0, 100));
}

void wxMainFrame::OnWorkerQuestion(wxThreadEvent& event) {
    if (closing_)
        return;
    const auto question = event.GetPayload<Worker::QuestionPtr>();
    // A question the worker has given up on, or from a worker that was stopped, is not shown.
    if (!question || question->Settled() || !worker_ || worker_->TestDestroy())
        return;
    const wxString message = wxString::Format(
        wxString::FromUTF8("%s\n Файлы будут загружены из интернета во время игры.\n Продолжить?"),
        event.GetString());
    // The modal box runs its own event loop, so other events can be handled before the answer
    // comes back.
    const int answer = services_->ShowMessage(this, message, wxString::FromUTF8("Не найдены файлы клиента:"),
                                              wxOK | wxCANCEL | wxICON_QUESTION);
    // The answer goes out before StopWorker, so a worker waiting for it is not left waiting while
    // this thread joins it.
    question->Answer(answer == wxID_OK);
    if (answer != wxID_OK)
        StopWorker();
}

void wxMainFrame::OnWorkerDone(wxThreadEvent& event) {
    if (closing_)
        return;
    if (worker_) {
        // The done event can arrive while the thread is still finishing, so it is joined before
        // the last reference here is dropped.
        worker_->Join();
        worker_.reset();
    }
    const int code = event.GetInt();
    if (code != Worker::Thread::kSucceeded) {
        // Must come before SetCopying(false), which destroys the status text that ShowError writes
        // to.
        ShowError(event.GetString(), code);
        SetCopying(false);
        return;
    }
    // Success skips SetCopying(false): the gauge and final status stay visible while the copy is
    // launched, which can take as long as the opener's time limit.
    role_ = ButtonRole::Close;
    start_->SetLabel(wxString::FromUTF8("Выйти"));
    if (status_)
        status_->SetLabel(wxString::FromUTF8("Копирование завершено"));
    // On success the event's text is the path of the written launcher; on failure it is the detail
    // for the error box.
    LaunchInstalledCopy(this, event.GetString(), *services_);
    Close();
}

void wxMainFrame::ShowError(const wxString& text, int code) {
    // The title depends on the code alone. When the worker sent no text, the title also serves as
    // the message, and the log line below prints it once.
    const wxString title = StringTable::ErrorText(code);
    wxString message;
    if (code == Worker::Thread::kCriticalMissing)
        message = wxString::Format(wxString::FromUTF8("Не найдены критически важные файлы игры:\n%s"), text);
    else
        message = text.empty() ? title : text;
    if (status_)
        status_->SetLabel(title);
    // Also in the program's log, where a run that nobody watches is read.
    std::fprintf(stderr, "ClientForge: %s\n",
                 (message == title ? title : title + "\n" + message).utf8_str().data());
    services_->ShowMessage(this, message, title, wxOK | wxICON_ERROR);
}

void wxMainFrame::OnClose(wxCloseEvent& event) {
    // Each later step relies on the worker having ended: the sink is detached with no thread left
    // to post through it.
    StopWorker();
    sink_->Detach();
    // What the stopped worker queued meanwhile is for a window that is going: no question, no error.
    closing_ = true;
    // Lets the default handler destroy the frame; without it the window would stay open.
    // Destruction is deferred, so queued worker events can still arrive, and closing_ turns them
    // away.
    event.Skip();
}

} // namespace ClientForge
