#pragma once

#include "clientforge/window/ProcessStarter.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include <wx/string.h>
#include <wx/window.h>

namespace ClientForge {

// What the window asks of the desktop: folder choices, message boxes and started programs. The tests
// answer in place of the player and record what would have started.
class IFrameServices {
public:
    virtual ~IFrameServices() = default;
    // The chosen folder; none when the player cancels.
    virtual std::optional<wxString> ChooseFolder(wxWindow* parent, const wxString& message,
                                                 const wxString& startFolder) = 0;
    // wxID_OK, wxID_CANCEL and the like.
    virtual int ShowMessage(wxWindow* parent, const wxString& message, const wxString& caption,
                            long style) = 0;
    virtual StartResult Start(const StartRequest& request) = 0;
};

// The toolkit's dialogs and real processes.
class DesktopServices : public IFrameServices {
public:
    std::optional<wxString> ChooseFolder(wxWindow* parent, const wxString& message,
                                         const wxString& startFolder) override;
    int ShowMessage(wxWindow* parent, const wxString& message, const wxString& caption, long style) override;
    StartResult Start(const StartRequest& request) override;
};

// The desktop's folder opener, started on the copy's "bin" folder.
inline constexpr const char* kFolderOpener = "/usr/bin/xdg-open";
// How long the opener may take before the launcher starts anyway.
inline constexpr std::chrono::milliseconds kOpenerBound{3000};

// Shows the copy's "bin" folder and starts the written launcher in it, each as one argument, never
// through a shell. The opener's own output is dropped; when it cannot show the folder, one line on the
// error output says so, and the launcher starts all the same. The launcher starts only
// when the copy's folder, its "bin" and the launcher itself are the player's and no one else may change
// them, looked at without following links just before the start and started from the folder then held;
// otherwise the player is told why, over `parent`.
void LaunchInstalledCopy(wxWindow* parent, const wxString& launcherPath, IFrameServices& services,
                         const std::string& opener = kFolderOpener,
                         std::chrono::milliseconds openerBound = kOpenerBound);

} // namespace ClientForge
