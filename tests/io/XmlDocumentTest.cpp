/*
 * Checks the XML tree that is built, printed and parsed through CXMLDocument and its node classes.
 * Most tests build or parse a tree, print it through a CXMLWriter into a memory stream, and
 * compare the exact bytes, line ends and tabs included. Several then parse the printed text again
 * and expect the second print to equal the first, so that loading and saving does not change a
 * document. The remaining tests feed in broken, cut or extremely deep text, where parsing has to
 * fail cleanly instead of returning a finished tree.
 */
#include "io/XmlDocument.h"

#include "io/MemoryStream.h"
#include "support/ReportCapture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace NLXML;

// The inner block destroys the writer before the stream is read. The writer collects bytes and
// passes them on in pieces, so reading the stream while it still lives could miss the tail of the
// output.
std::string Printed(const CXMLNode& node, const char* indent = "") {
    Strong<CMemoryStream> stream(new CMemoryStream);
    {
        CXMLWriter writer(stream.Get());
        node.Print(writer, nstl::string(indent));
    }
    // The string is built from pointer and size, so the stream's bytes need no terminating zero.
    return std::string(reinterpret_cast<const char*>(stream->Data()), stream->GetSize());
}

// Works like Printed, with the same inner block for the writer, but runs a bare text through
// EscapeText without a node around it.
std::string Escaped(const char* text) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    {
        CXMLWriter writer(stream.Get());
        EscapeText(writer, nstl::string(text));
    }
    return std::string(reinterpret_cast<const char*>(stream->Data()), stream->GetSize());
}

TEST(XmlDocument, DeclarationPrintsItsDefaults) {
    CXMLDeclaration declaration;
    EXPECT_EQ(Printed(declaration), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    // The standalone field starts empty, and an empty field is left out of the output. Clearing
    // encoding therefore removes that attribute altogether and does not print encoding="".
    declaration.standalone = "yes";
    declaration.encoding.clear();
    EXPECT_EQ(Printed(declaration), "<?xml version=\"1.0\" standalone=\"yes\" ?>");
}

TEST(XmlDocument, ElementForms) {
    CXMLElement empty("e");
    empty.SetAttribute("a", "1");
    empty.SetAttribute("b", "two");
    EXPECT_EQ(Printed(empty), "<e a=\"1\" b=\"two\" />");

    // Setting an existing name replaces its value in place: a stays in front of b and no second a
    // appears.
    empty.SetAttribute("a", "3");
    EXPECT_EQ(Printed(empty), "<e a=\"3\" b=\"two\" />");
    ASSERT_NE(empty.GetAttribute("b"), nullptr);
    EXPECT_EQ(*empty.GetAttribute("b"), "two");
    EXPECT_EQ(empty.GetAttribute("c"), nullptr);

    // A value that contains a double quote is delimited by single quotes, and the inner quotes are
    // still written as &quot;.
    CXMLElement quoted("q");
    quoted.SetAttribute("v", "say \"hi\"");
    EXPECT_EQ(Printed(quoted), "<q v='say &quot;hi&quot;' />");

    // The bare & becomes &amp;, while the complete reference &#x41; passes through unchanged;
    // escaping its & as well would turn the character into literal text.
    CXMLElement text("t");
    text.SetText("a > b & c < d &#x41; e");
    EXPECT_EQ(Printed(text), "<t>a &gt; b &amp; c &lt; d &#x41; e</t>");
}

TEST(XmlDocument, NestedElementsAreIndentedWithTabs) {
    CXMLElement root("Base");
    CXMLElement* list = root.AddElement("list");
    // With child elements present, the text gets an indented line of its own. An element holding
    // just text, such as Item, stays on one line.
    list->SetText("note");
    list->AddElement("Item")->SetText("1");
    list->AddElement("Item");
    root.AddElement("flag")->SetText("true");
    // A node printed by itself ends without a line break. A document adds \r\n after each child it
    // prints, which is why the document tests expect one at the end.
    EXPECT_EQ(Printed(root), "<Base>\r\n"
                             "\t<list>\r\n"
                             "\t\tnote\r\n"
                             "\t\t<Item>1</Item>\r\n"
                             "\t\t<Item />\r\n"
                             "\t</list>\r\n"
                             "\t<flag>true</flag>\r\n"
                             "</Base>");
}

TEST(XmlDocument, DocumentStopsAfterItsFirstElement) {
    CXMLDocument document;
    document.AddChild(std::make_unique<CXMLDeclaration>());
    auto comment = std::make_unique<CXMLComment>();
    comment->SetValue("made by hand");
    document.AddChild(std::move(comment));
    document.AddElement("Base");
    // The second element is accepted into the tree, but printing ends after Base, so it does not
    // show up in the expected text.
    document.AddElement("Second");
    EXPECT_EQ(Printed(document), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                                 "<!--made by hand-->\r\n"
                                 "<Base />\r\n");
}

TEST(XmlDocument, EscapeTable) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"\"'<>&", "&quot;&apos;&lt;&gt;&amp;"},
        {"&#x41;", "&#x41;"},
        {"&#x1F600;", "&#x1F600;"},
        // Only a complete reference is kept; anything else could smuggle markup through.
        {"&#x\"/><evil a=\";", "&amp;#x&quot;/&gt;&lt;evil a=&quot;;"},
        {"&#x41", "&amp;#x41"},
        {"&#41;", "&amp;#41;"},
        {"", ""},
    };
    // Streaming the input into the failure message tells which row of the table broke.
    for (const auto& c : cases)
        EXPECT_EQ(Escaped(c.in), c.out) << c.in;
}

TEST(XmlDocument, WriterHandsLargeOutputOverInPieces) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    std::string expected;
    {
        CXMLWriter writer(stream.Get(), 16);
        // The numbers 0 to 4999 with their commas make 20 + 270 + 3600 + 20000 = 23890 bytes, so
        // the writer has to hand over many times before it is destroyed.
        for (int i = 0; i < 5000; ++i) {
            const std::string piece = std::to_string(i) + ",";
            writer.Write(piece.c_str());
            expected += piece;
        }
        // More than 1024 pending bytes are handed over at once.
        EXPECT_LE(expected.size() - stream->GetSize(), CXMLWriter::kHandOver);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->Data()), stream->GetSize()), expected);
}

TEST(XmlDocument, ParsedDocumentPrintsBack) {
    // The input mixes both quote styles, an unquoted value, an upper-case attribute name, an
    // unknown declaration field and \n line ends. The print shows the normal form: double quotes,
    // tabs, \r\n, and no trace of other=x.
    const std::string text = "<?xml version='1.0' ENCODING=\"UTF-8\" other=x?>\n"
                             "<!--c-->\n"
                             "<Base a=\"1\" b='x &amp; y' c=bare>\n"
                             "  <list>\n"
                             "    <Item>one &lt;1&gt;</Item>\n"
                             "    <Item/>\n"
                             "  </list>\n"
                             "  <!DOCTYPE odd>\n"
                             "</Base>\n";
    CXMLDocument document;
    ASSERT_TRUE(document.ParseText(text.data(), text.size()));
    CXMLElement* root = document.GetRoot();
    ASSERT_NE(root, nullptr);
    // The tree holds the decoded value; the & is escaped again when the document is printed.
    EXPECT_EQ(*root->GetAttribute("b"), "x & y");
    EXPECT_EQ(*root->GetAttribute("c"), "bare");
    EXPECT_EQ(Printed(document), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                                 "<!--c-->\r\n"
                                 "<Base a=\"1\" b=\"x &amp; y\" c=\"bare\">\r\n"
                                 "\t<list>\r\n"
                                 "\t\t<Item>one &lt;1&gt;</Item>\r\n"
                                 "\t\t<Item />\r\n"
                                 "\t</list>\r\n"
                                 "\t<!DOCTYPE odd>\r\n"
                                 "</Base>\r\n");
}

// An empty version or encoding counts as not given, so 1.0 and UTF-8 remain, and an empty
// standalone is left out as if it were absent.
TEST(XmlDocument, DeclarationFieldsGivenEmptyKeepTheirDefaults) {
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"<?xml version=\"\" encoding=\"UTF-8\" ?>", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"},
        {"<?xml version='1.1' encoding='' standalone=\"\"?>", "<?xml version=\"1.1\" encoding=\"UTF-8\" ?>"},
        {"<?xml version=\"1.0\" standalone='yes'?>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(c.text) + "<Base/>";
        CXMLDocument document;
        ASSERT_TRUE(document.ParseText(text.data(), text.size())) << c.text;
        const std::string printed = Printed(document);
        EXPECT_EQ(printed, std::string(c.printed) + "\r\n<Base />\r\n");
        // Parsing the printed text and printing it once more must change nothing.
        CXMLDocument again;
        ASSERT_TRUE(again.ParseText(printed.data(), printed.size())) << c.text;
        EXPECT_EQ(Printed(again), printed);
    }
}

TEST(XmlDocument, CommentTextComesBackAsPrinted) {
    // The printer writes a comment's special characters as entities; reading them back must not add
    // another layer of escapes on every save.
    for (const char* text : {"a<b", "x & y", "\"quoted\" 'single' >", "&lt; already"}) {
        // For example, "&lt; already" has to be printed as "&amp;lt; already"; without escaping
        // its & the text would come back as "< already".
        CXMLDocument document;
        auto comment = std::make_unique<CXMLComment>();
        comment->SetValue(text);
        document.AddChild(std::move(comment));
        document.AddElement("Base");
        const std::string printed = Printed(document);
        CXMLDocument again;
        ASSERT_TRUE(again.ParseText(printed.data(), printed.size())) << text;
        ASSERT_EQ(again.GetChild(0)->GetKind(), CXMLNode::kComment) << text;
        EXPECT_EQ(std::string(again.GetChild(0)->GetValue().c_str()), text);
        EXPECT_EQ(Printed(again), printed) << text;
    }
}

TEST(XmlDocument, MalformedDocumentsFailToParse) {
    // The reports are captured but not examined; this test judges by the return value alone.
    testing_support::ReportCapture reports;
    // The rows are a closing name that does not match, a value without its end quote, a tag
    // without its end, an open comment, unclosed elements, and an attribute without a value.
    const char* cases[] = {
        "<Base><a></b></Base>", "<Base a=\"1></Base>", "<Base",
        "<Base><!-- open",      "<Base><a>",           "<Base a></Base>",
    };
    for (const char* text : cases) {
        CXMLDocument document;
        EXPECT_FALSE(document.ParseText(text, std::strlen(text))) << text;
    }
}

TEST(XmlDocument, EveryTruncationFailsOrParsesInsideTheText) {
    const std::string text = "<?xml version='1.0' encoding=\"UTF-8\"?><!--c--><Base a=\"1\" b='x' c=y>"
                             "t&amp;<list><Item>1</Item><Item/></list><!x></Base>";
    testing_support::ReportCapture reports;
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        CXMLDocument document;
        // A prefix may parse, but then it must not offer a root that contains list, because the
        // root's closing tag is still cut off. The null check on the root has to stand before
        // FindElement, which is called through that pointer.
        EXPECT_FALSE(document.ParseText(text.data(), cut) && document.GetRoot() != nullptr &&
                     document.GetRoot()->FindElement("list") != nullptr)
            << cut;
    }
    CXMLDocument whole;
    EXPECT_TRUE(whole.ParseText(text.data(), text.size()));
}

TEST(XmlDocument, DeepNestingFailsWithAReport) {
    testing_support::ReportCapture reports;
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "<a>";
    CXMLDocument document;
    EXPECT_FALSE(document.ParseText(text.data(), text.size()));
    // The text has no closing tags, so parsing would fail even without a depth limit. The report
    // is what proves that the limit stopped it.
    EXPECT_TRUE(reports.contains("XML nesting too deep"));
}

} // namespace
