// Launcher: keeps a player's game installation current and starts it.

#include "launcher/resources/PageArchive.h"
#include "launcher/shell/LauncherApp.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    LauncherApp app(Resources::PageArchive());
    if (!app.InitInstance()) {
        // Without a display there is nothing to show: the launcher ends silently.
        return app.ExitInstance();
    }
    return app.Run(std::vector<std::string>(argv, argv + argc));
}
