#include "platform/gui/ExternalLink.h"

#include "support/ReportCapture.h"

#include <gtest/gtest.h>
#include <vector>

using namespace page_host;

namespace {

class RecordingOpener : public ILinkOpener {
public:
    bool Open(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

TEST(ExternalLinkTest, OnlyWebAndMailLinksLeave) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://a.example/news?id=1", true},
        {"HTTPS://a.example/", true},
        {"mailto:support@a.example", true},
        {"file:///etc/passwd", false},
        {"FILE:///home", false},
        {"vfs://Launcher/res/launcher.htm", false},
        {"javascript:alert(1)", false},
        {"app:1002", false},
        {"smb://host/share", false},
        {"/usr/bin/xterm", false},
        {"http:///nohost", false},
        {"http://a.example/\nsecond line", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsExternalLinkAllowed(c.url), c.allowed) << c.url;
    }
}

TEST(ExternalLinkTest, RefusedLinkIsReportedAndNotOpened) {
    testing_support::ReportCapture reports;
    RecordingOpener opener;
    EXPECT_FALSE(OpenExternalLink(opener, "file:///etc/passwd"));
    EXPECT_TRUE(OpenExternalLink(opener, "https://a.example/"));
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://a.example/"});
    ASSERT_EQ(reports.entries().size(), 1u);
    EXPECT_NE(reports.entries()[0].text.find("refused"), std::string::npos);
}

} // namespace
