#include "clientforge/window/ClientForgeApplication.h"

#include "clientforge/resources/StringTable.h"
#include "clientforge/window/MainFrame.h"

#include <wx/image.h>

namespace ClientForge {

bool wxClientForgeApplication::OnInit() {
    wxInitAllImageHandlers();
    // The toolkit owns top-level windows and deletes the frame when it closes.
    auto* frame = new wxMainFrame(StringTable::Text(192), std::make_unique<DesktopServices>());
    frame->SetClientSize(kClientWidth, kClientHeight);
    frame->Show();
    return true;
}

} // namespace ClientForge
