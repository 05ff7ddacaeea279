/*
 * Declares the application object, whose OnInit builds and shows the window.
 */
#pragma once

#include <wx/app.h>

namespace ClientForge {

class wxClientForgeApplication : public wxApp {
public:
    bool OnInit() override;
};

} // namespace ClientForge
