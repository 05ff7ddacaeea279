#pragma once

// What the steps need of the main dialog: send page events, end the dialog, minimise it, set its title
// and the flag by which an exit ends the process at once. The main dialog implements it; tests use a
// fake that records.

#include "nstl/String.h"
#include "nstl/Vector.h"

// Results a dialog ends with.
inline constexpr int kDialogResultOk = 1;
inline constexpr int kDialogResultCancel = 2;

class IMainDialog {
public:
    virtual ~IMainDialog() = default;

    // One page event: `MessageProc` gets [event, strings...]. Calls made before the page is ready are
    // kept and made in order when it is. UI thread only: implementations check it (UiThread.h).
    virtual bool CallMessageProc(const nstl::wstring& event, const nstl::vector<nstl::wstring>& strings) = 0;
    bool CallMessageProc(const nstl::wstring& event) { return CallMessageProc(event, {}); }

    // Ends the modal loop with the result; the state tree is released first.
    virtual void EndDialog(int result) = 0;
    // Puts the job file the applier is to run where the start-up finds it after the dialog, releases the
    // state tree and ends the dialog (cancel).
    virtual void EndWithCommand(const nstl::wstring& jobPath) = 0;
    virtual void Minimize() = 0;
    virtual void SetTitle(const nstl::wstring& title) = 0;
    // While set, the exit command ends the process at once.
    virtual void SetDialogFlag(bool exitTerminates) = 0;
};
