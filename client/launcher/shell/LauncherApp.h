#pragma once

// The application object of `Launcher`. The whole start-up runs in Run, in a fixed order: the classic
// locale, the parameters and the command line, the portal client's hand-over, the "bin" folder test,
// the wait for an older launcher, the single-instance lock (the installed launcher then removes what
// killed launchers left half copied, in the background), the page archive and "vfs:", the start-up
// checks, the main window as the program's main loop; after it, the patch applier when a step handed
// over to it.

#include "basic/Strong.h"
#include "launcher/shell/StaleTemporarySweep.h"
#include "launcher/step/AppParams.h"
#include "nstl/String.h"
#include "platform/NamedMutex.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace page_host {
class IWindowPositionStore;
}

class LauncherApp {
public:
    static constexpr char16_t kMainPageUrl[] = u"vfs://Launcher/res/launcher.htm";
    static constexpr char kResourcesRoot[] = "Resources/";
    static constexpr char16_t kPageArchiveName[] = u"LauncherResources.pak";

    // `pageArchive` is the archive of the pages the program carries.
    explicit LauncherApp(std::span<const std::byte> pageArchive);
    ~LauncherApp();
    LauncherApp(const LauncherApp&) = delete;
    LauncherApp& operator=(const LauncherApp&) = delete;

    // Opens the display. False ends the program without Run (ExitInstance still runs).
    bool InitInstance();
    // The start-up, the main window and what follows it; the process's exit code. `arguments` holds the
    // program name first; `handedOverKey` is the auth key a launcher that started this one handed over.
    int Run(const std::vector<std::string>& arguments, const nstl::wstring& handedOverKey);
    // Undoes InitInstance and the "vfs:" registration.
    int ExitInstance();

    // Runs the main window modally and gives the job file a step handed over to the applier (empty
    // unless one did). Message 151 when the page never confirmed that it runs.
    nstl::wstring RunMainDialog(AppParams& params);

    // Whether the launcher's folder is one it may run from: its last component, lower-cased, is "bin".
    static bool IsBinFolder(const std::string& folder);

private:
    int Finish();

    std::span<const std::byte> pageArchive;
    std::unique_ptr<platform::NamedMutex> lock;
    std::unique_ptr<StaleTemporarySweep> sweep;
    std::shared_ptr<page_host::IWindowPositionStore> positions;
    bool displayOpen = false;
};
