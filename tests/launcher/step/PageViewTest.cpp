/*
 * Checks how PageView names page events: Send puts the module in front, so "Sample" and "OnDone"
 * give "Sample.OnDone", while SendEvent passes a full name unchanged. RecordingDialog keeps them
 * in order, and an empty list arrives as an event without data.
 */
#include "launcher/step/PageView.h"

#include "StepFakes.h"

#include <gtest/gtest.h>

namespace {

using step_test::PageEvent;
using step_test::RecordingDialog;

class SampleView final : private PageView {
public:
    explicit SampleView(IMainDialog* dialog) : PageView(dialog, u"Sample") {}
    void OnDone(const nstl::vector<nstl::wstring>& strings) { Send(u"OnDone", strings); }
    void OnShared() { SendEvent(u"Launcher.OnDiskSpaceError"); }
};

TEST(PageView, OwnEventsCarryTheModuleAndOthersGoAsNamed) {
    RecordingDialog dialog;
    SampleView view(&dialog);
    view.OnDone({u"1", u"two"});
    view.OnDone({});
    view.OnShared();
    EXPECT_EQ(dialog.events, (std::vector<PageEvent>{{"Sample.OnDone", {"1", "two"}},
                                                     {"Sample.OnDone", {}},
                                                     {"Launcher.OnDiskSpaceError", {}}}));
}

} // namespace
