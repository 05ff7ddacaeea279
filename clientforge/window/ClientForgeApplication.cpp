#include "clientforge/window/ClientForgeApplication.h"

#include "clientforge/resources/StringTable.h"
#include "clientforge/window/MainFrame.h"

#include <wx/image.h>
#include <wx/log.h>

namespace ClientForge {

bool wxClientForgeApplication::OnInit() {
    wxInitAllImageHandlers();
    // The program's log is its standard error: what the copy leaves out is noted there, while the
    // window speaks to the player only through its own messages.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // The toolkit owns top-level windows and deletes the frame when it closes.
    auto* frame = new wxMainFrame(StringTable::Text(192), std::make_unique<DesktopServices>());
    frame->SetClientSize(kClientWidth, kClientHeight);
    frame->Show();
    return true;
}

} // namespace ClientForge
