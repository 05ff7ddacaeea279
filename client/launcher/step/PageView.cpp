/*
 * Both senders end in the dialog's CallMessageProc and differ in the name: module "A" with name
 * "B" gives "A.B", while SendEvent passes its text unchanged.
 */
#include "launcher/step/PageView.h"

#include "launcher/step/IMainDialog.h"

void PageView::Send(const char16_t* name, const nstl::vector<nstl::wstring>& strings) const {
    if (dialog != nullptr)
        dialog->CallMessageProc(nstl::wstring(module_) + u"." + name, strings);
}

void PageView::SendEvent(const char16_t* event, const nstl::vector<nstl::wstring>& strings) const {
    if (dialog != nullptr)
        dialog->CallMessageProc(nstl::wstring(event), strings);
}
