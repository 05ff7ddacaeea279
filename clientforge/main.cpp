/*
 * Gives the program its entry point, which creates the application object and runs it.
 */
#include "clientforge/window/ClientForgeApplication.h"

wxIMPLEMENT_APP(ClientForge::wxClientForgeApplication);
