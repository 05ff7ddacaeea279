/*
 * Carries out the window's requests with real dialogs and processes, and runs the final step after
 * a successful copy. LaunchInstalledCopy first has the opener show the "bin" folder, then opens
 * the launcher file through the ownership check, and last starts it from the folder that check
 * holds. It goes through the services interface for each start and message, so another
 * implementation can stand in for the desktop.
 */
#include "clientforge/window/FrameServices.h"

#include "clientforge/resources/StringTable.h"
#include "clientforge/worker/OwnTree.h"

#include <cstdio>
#include <fcntl.h>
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

StartResult DesktopServices::Start(const StartRequest& request) {
    if (request.argv.empty())
        return StartResult::Failed;
    const std::string& program = request.argv.front();
    // With a held folder the bare file name is tested relative to its descriptor, so the answer
    // concerns the folder that is held even if the path now leads elsewhere. Without one (startIn
    // is -1) the program's path is tested as given.
    const std::string name = std::filesystem::path(program).filename().string();
    const bool runnable = request.startIn >= 0 ? ::faccessat(request.startIn, name.c_str(), X_OK, 0) == 0
                                               : ::access(program.c_str(), X_OK) == 0;
    if (!runnable)
        return StartResult::Failed;
    return StartProgram(request);
}

void LaunchInstalledCopy(wxWindow* parent, const wxString& launcherPath, IFrameServices& services,
                         const std::string& opener, std::chrono::milliseconds openerBound) {
    // For "/games/T/bin/Launcher.exe", bin is "/games/T/bin"; the check below opens "/games/T" and
    // walks to "bin/Launcher.exe" inside it.
    const std::filesystem::path launcher(launcherPath.utf8_string());
    const std::filesystem::path bin = launcher.parent_path();
    // Without a desktop the opener tries every browser it knows of, one line each: a line of ours says it.
    switch (services.Start({{opener, bin.string()}, openerBound, -1, true})) {
    case StartResult::Failed:
        std::fprintf(
            stderr,
            "ClientForge: %s is not shown: %s cannot be started (the package xdg-utils provides it)\n",
            bin.c_str(), opener.c_str());
        break;
    case StartResult::EndedWithError:
        std::fprintf(stderr, "ClientForge: %s is not shown: no file manager is set for folders (%s failed)\n",
                     bin.c_str(), opener.c_str());
        break;
    default:
        break;
    }

    // What the worker wrote: the copy's folder, "bin" in it and the launcher in that.
    Worker::TreeFault fault;
    // The result must stay alive until the start below, which uses the folder descriptor it owns.
    // On failure, fault tells which path was refused and why.
    const auto held = Worker::OpenOwnFile(bin.parent_path(), bin.filename() / launcher.filename(), fault);
    if (!held) {
        const wxString why =
            wxString::Format("%s\n%s: %s", StringTable::Text(196), wxString::FromUTF8(fault.where.string()),
                             wxString::FromUTF8(fault.why));
        std::fprintf(stderr, "ClientForge: %s\n", why.utf8_string().c_str());
        services.ShowMessage(parent, why, StringTable::Text(192), wxOK | wxICON_ERROR);
        return;
    }
    // A launcher that cannot be started is noted on the error output only; the player gets no
    // message box for it.
    if (services.Start({{launcher.string()}, std::nullopt, held->folder.get()}) == StartResult::Failed)
        std::fprintf(stderr, "ClientForge: cannot start %s\n", launcher.c_str());
}

} // namespace ClientForge
