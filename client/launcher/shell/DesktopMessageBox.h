#pragma once

// The launcher's message boxes on the desktop: a modal dialog without an owner window.

#include "launcher/step/StringTable.h"

class DesktopMessageBox final : public IMessageBox {
public:
    int Show(const nstl::wstring& text, const nstl::wstring& caption, unsigned style) override;
};
