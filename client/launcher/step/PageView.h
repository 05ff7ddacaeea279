#pragma once

// What every view shares besides its operations: the main dialog its events go to and the name of its
// page module. A view's own events leave as "<module>.<name>"; the page's shared boxes ("Launcher.",
// "Downloader.") are named in full. Without a dialog (a step made for a test of its logic, or a view
// that outlived its window) nothing is sent.

#include "nstl/String.h"
#include "nstl/Vector.h"

class IMainDialog;

class PageView {
public:
    PageView(IMainDialog* dialog, const char16_t* module) : dialog(dialog), module_(module) {}

protected:
    ~PageView() = default;

    // The view's own event "<module>.<name>" with its strings.
    void Send(const char16_t* name, const nstl::vector<nstl::wstring>& strings = {}) const;
    // An event of another module, by its full name.
    void SendEvent(const char16_t* event, const nstl::vector<nstl::wstring>& strings = {}) const;

    IMainDialog* const dialog;

private:
    const char16_t* module_;
};
