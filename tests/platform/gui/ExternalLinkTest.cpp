/*
 * Tests which links may leave a page for the desktop. `IsExternalLinkAllowed` is tried on tables
 * of URLs, first by scheme and then by the address and fields of mail links. `OpenExternalLink` is
 * then run with a recording opener in place of the desktop, which shows that a refused link does
 * not reach the opener.
 */
#include "platform/gui/ExternalLink.h"

#include "support/ReportCapture.h"

#include <gtest/gtest.h>
#include <vector>

using namespace page_host;

namespace {

// Keeps the URLs in the order of the calls and returns `answer`, which a test sets to false to
// play a desktop that has no program for the link.
class RecordingOpener : public ILinkOpener {
public:
    bool Open(const std::string& url) override {
        opened.push_back(url);
        return answer;
    }
    std::vector<std::string> opened;
    bool answer = true;
};

TEST(ExternalLinkTest, OnlyWebAndMailLinksLeave) {
    // Letter case in the scheme makes no difference either way: "HTTPS:" passes and "FILE:" does
    // not. A web link also needs a host, and a line break rules out a link that would otherwise
    // pass.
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

TEST(ExternalLinkTest, MailLinksCarryAnAddressAndOnlyTheMessageFields) {
    // Field names count in any case, and "subject=" with nothing after it passes while a bare
    // "subject" does not. Escapes are no way round the rule: "%61ttach" decodes to "attach" and
    // "%3F" to "?", and both links are refused, as is "%zz", which is not a hexadecimal escape.
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"mailto:support@a.example?subject=Help&body=Line%0D%0Atwo", true},
        {"MAILTO:support@a.example?Subject=x&CC=b@a.example&bcc=c@a.example", true},
        {"mailto:a@a.example,b@a.example?cc=c@a.example", true},
        {"mailto:support@a.example?subject=", true},
        // Fields that make some mail programs attach local files or set other headers.
        {"mailto:support@a.example?attach=/etc/passwd", false},
        {"mailto:support@a.example?subject=x&attachment=file:///home/u/.ssh/id_rsa", false},
        {"mailto:support@a.example?%61ttach=/etc/passwd", false},
        {"mailto:support@a.example?from=boss@a.example", false},
        {"mailto:support@a.example?in-reply-to=x", false},
        // A mail link without an address.
        {"mailto:?attach=/etc/passwd", false},
        {"mailto:?subject=x", false},
        {"mailto:", false},
        {"mailto:nobody", false},
        // An address that hides a field, a field without a value, a fragment, a bad escape.
        {"mailto:a@a.example%3Fattach=/etc/passwd", false},
        {"mailto:support@a.example?subject", false},
        {"mailto:support@a.example?subject=x#attach=/etc/passwd", false},
        {"mailto:support@a.example?%zzject=x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsExternalLinkAllowed(c.url), c.allowed) << c.url;
    }
}

TEST(ExternalLinkTest, RefusedLinkIsReportedAndNotOpened) {
    testing_support::ReportCapture reports;
    RecordingOpener opener;
    EXPECT_EQ(OpenExternalLink(opener, "file:///etc/passwd"), LinkOutcome::Refused);
    EXPECT_EQ(OpenExternalLink(opener, "https://a.example/"), LinkOutcome::Opened);
    // Comparing the whole list shows both that the refused link is absent and that the allowed one
    // was passed on unchanged.
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://a.example/"});
    // One entry after two calls: the refusal was reported, the successful opening was not.
    ASSERT_EQ(reports.entries().size(), 1u);
    EXPECT_NE(reports.entries()[0].text.find("refused"), std::string::npos);
    // Allowed, but the desktop has nothing to open it with.
    opener.answer = false;
    // `NotOpened` differs from `Refused` in that the opener was asked, so this URL is on the
    // recorded list although nothing opened.
    EXPECT_EQ(OpenExternalLink(opener, "mailto:support@a.example"), LinkOutcome::NotOpened);
    EXPECT_EQ(opener.opened.back(), "mailto:support@a.example");
}

} // namespace
