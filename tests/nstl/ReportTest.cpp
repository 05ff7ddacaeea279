/*
 * Checks that a report reaches a live capture with its source, line and text, and that once the
 * capture's block has ended the same call prints source:line, a tab, the text and a newline.
 */
#include "nstl/Report.h"

#include "support/ReportCapture.h"

#include <gtest/gtest.h>

TEST(Report, SinkReceivesSourceLineAndTextAndDefaultIsRestored) {
    {
        testing_support::ReportCapture capture;
        nstl::Report("RefBase.h", 15, "Trying to hold invalid object");
        const auto entries = capture.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].source, "RefBase.h");
        EXPECT_EQ(entries[0].line, 15u);
        EXPECT_EQ(entries[0].text, "Trying to hold invalid object");
    }
    testing::internal::CaptureStdout();
    nstl::Report("a.cpp", 7, "text");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a.cpp:7\ttext\n");
}
