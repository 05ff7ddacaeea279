#include "clientforge/window/FrameServices.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <wx/dirdlg.h>
#include <wx/msgdlg.h>

namespace ClientForge {

std::optional<wxString> DesktopServices::ChooseFolder(wxWindow* parent, const wxString& message,
                                                      const wxString& startFolder) {
    wxDirDialog dialog(parent, message, startFolder, wxDD_DEFAULT_STYLE, wxDefaultPosition, wxDefaultSize,
                       "wxDirCtrl");
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetPath();
}

int DesktopServices::ShowMessage(wxWindow* parent, const wxString& message, const wxString& caption,
                                 long style) {
    wxMessageDialog dialog(parent, message, caption, style);
    return dialog.ShowModal();
}

StartResult DesktopServices::Start(const std::vector<std::string>& argv,
                                   std::optional<std::chrono::milliseconds> waitAtMost) {
    if (argv.empty() || ::access(argv.front().c_str(), X_OK) != 0) {
        std::fprintf(stderr, "ClientForge: cannot start %s\n", argv.empty() ? "" : argv.front().c_str());
        return StartResult::Failed;
    }
    return StartProgram(argv, waitAtMost);
}

void LaunchInstalledCopy(const wxString& launcherPath, IFrameServices& services, const std::string& opener,
                         std::chrono::milliseconds openerBound) {
    const std::filesystem::path launcher(launcherPath.utf8_string());
    services.Start({opener, launcher.parent_path().string()}, openerBound);
    services.Start({launcher.string()}, std::nullopt);
}

} // namespace ClientForge
