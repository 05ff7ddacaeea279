/*
 * Checks CXmlReader, which turns a range of characters into a tree of XmlElement records whose
 * names, texts and attribute values are slices given by pointer and length. Unlike a strict parser
 * it does not reject broken input: it keeps the part of the tree it could build, and these tests
 * pin down which part that is. They also cover the cursor that speeds up lookups in written order,
 * the depth limit, and DecodeText, which resolves entities in a separate step.
 */
#include "io/XmlReader.h"

#include "support/ReportCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using NXml::CXmlReader;
using NXml::XmlElement;

// The reader gets a begin and an end pointer, so the length comes from the range and not from a
// terminating zero.
ObjPtr<CXmlReader> Read(const std::string& text) {
    return ObjPtr<CXmlReader>(new CXmlReader(text.data(), text.data() + text.size()));
}

std::string Str(const NXml::Slice& slice) {
    // A slice may carry a null data pointer; the empty literal gives the string constructor a real
    // pointer in that case.
    return std::string(slice.data ? slice.data : "", slice.length);
}

// Lists the direct children in document order. Comparing the whole list checks count, names and
// order at once.
std::vector<std::string> ChildNames(const XmlElement* element) {
    std::vector<std::string> names;
    for (const XmlElement* child : element->children)
        names.push_back(Str(child->name));
    return names;
}

TEST(XmlReader, EmptyOrNullInputGivesAnEmptyRoot) {
    // GetRoot returns a usable element even for a null range, so callers can test its name for
    // emptiness instead of testing the pointer.
    ObjPtr<CXmlReader> none(new CXmlReader(nullptr, nullptr));
    EXPECT_TRUE(none->GetRoot()->name.empty());
    auto blank = Read("   no markup at all ");
    EXPECT_TRUE(blank->GetRoot()->name.empty());
    EXPECT_TRUE(blank->GetRoot()->children.empty());
}

TEST(XmlReader, DeclarationAndCommentsBeforeTheRootAreSkipped) {
    auto reader = Read("<?xml version=\"1.0\"?>\r\n<!-- one --> <!-- two -->\r\n<Base><a>1</a></Base>");
    XmlElement* root = reader->GetRoot();
    EXPECT_EQ(Str(root->name), "Base");
    // This has to be an ASSERT: the next statement indexes children[0], which must not run on an
    // empty list.
    ASSERT_EQ(ChildNames(root), std::vector<std::string>{"a"});
    EXPECT_EQ(Str(root->children[0]->text), "1");
}

TEST(XmlReader, NamesTextsAndAttributesAreSlicesOfTheDocument) {
    auto reader = Read("<Base version=\"2\" href=\"/a/b.xdb\" data=\"7\" empty=\"\">\n"
                       "  <name>  padded text  </name>\n"
                       "  <list><Item/><Item /><Item></Item></list>\n"
                       "</Base>");
    XmlElement* root = reader->GetRoot();
    // All four attributes are in the list, href and data included; the two members of those names
    // are extra shortcuts to the same kind of record.
    ASSERT_EQ(root->attributes.size(), 4u);
    EXPECT_EQ(Str(root->attributes[0]->name), "version");
    EXPECT_EQ(Str(root->attributes[0]->value), "2");
    ASSERT_NE(root->href, nullptr);
    EXPECT_EQ(Str(root->href->value), "/a/b.xdb");
    ASSERT_NE(root->data, nullptr);
    EXPECT_EQ(Str(root->data->value), "7");
    // An attribute written as empty="" is kept with a zero-length value and is not dropped.
    EXPECT_EQ(Str(root->attributes[3]->value), "");
    ASSERT_EQ(ChildNames(root), (std::vector<std::string>{"name", "list"}));
    // Leading blanks are skipped, trailing ones kept.
    EXPECT_EQ(Str(root->children[0]->text), "padded text  ");
    EXPECT_EQ(ChildNames(root->children[1]), (std::vector<std::string>{"Item", "Item", "Item"}));
}

TEST(XmlReader, MalformedAttributeEndsTheAttributeListButKeepsTheChildren) {
    // The second attribute lacks its quotes, lacks its value, or is followed by the next one
    // without a blank. In each case the tag's end must still be found, so that child stays inside
    // e and next stays beside it.
    const char* cases[] = {
        "<Base><e a=\"1\" b=2 c=\"3\"><child/></e><next/></Base>",
        "<Base><e a=\"1\" b c=\"3\"><child/></e><next/></Base>",
        "<Base><e a=\"1\" b=\"2\"c=\"3\"><child/></e><next/></Base>",
    };
    for (const char* text : cases) {
        auto reader = Read(text);
        XmlElement* root = reader->GetRoot();
        ASSERT_EQ(ChildNames(root), (std::vector<std::string>{"e", "next"})) << text;
        XmlElement* e = root->children[0];
        // Only the attribute before the damage is guaranteed, so the count is a lower bound and
        // just the first entry is compared.
        ASSERT_GE(e->attributes.size(), 1u) << text;
        EXPECT_EQ(Str(e->attributes[0]->name), "a");
        EXPECT_EQ(ChildNames(e), std::vector<std::string>{"child"}) << text;
    }
}

TEST(XmlReader, SingleQuotedValuesAreRead) {
    // Each quote style may contain the other one: a value ends at the same character that opened
    // it.
    auto reader = Read("<Base a='say \"hi\"' b=\"it's\" c=''/>");
    XmlElement* root = reader->GetRoot();
    ASSERT_EQ(root->attributes.size(), 3u);
    EXPECT_EQ(Str(root->attributes[0]->value), "say \"hi\"");
    EXPECT_EQ(Str(root->attributes[1]->value), "it's");
    EXPECT_EQ(Str(root->attributes[2]->value), "");
}

// An element has a single text slice, so the text after the child overwrites "first"; the pieces
// are not joined.
TEST(XmlReader, LaterTextReplacesEarlierText) {
    auto reader = Read("<Base>first<child/>second</Base>");
    EXPECT_EQ(Str(reader->GetRoot()->text), "second");
}

TEST(XmlReader, WrongClosingNameStillClosesTheCurrentElement) {
    // The tag </wrong> closes b whatever its name says. That makes c a child of a, next to b; if
    // the tag were ignored, c would end up inside b.
    auto reader = Read("<Base><a><b>x</wrong><c/></a></Base>");
    XmlElement* a = reader->GetRoot()->children[0];
    EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"b", "c"}));
}

TEST(XmlReader, BrokenDocumentsGivePartialTrees) {
    struct Case {
        const char* text;
        std::vector<std::string> rootChildren;
    };
    // What was opened before the damage stays. The unclosed quote and the unclosed comment swallow
    // the rest of the text, so <b/> is missing from the third tree, while a lone < at the end
    // still adds a child with an empty name.
    const Case cases[] = {
        {"<Base><a>1</a><b", {"a", "b"}},
        {"<Base><a attr=\"never closed></a></Base>", {"a"}},
        {"<Base><a>1</a><!-- comment without end <b/></Base>", {"a"}},
        {"<Base><a/><", {"a", ""}},
        {"<Base><a = ></Base>", {"a"}},
    };
    for (const Case& c : cases) {
        auto reader = Read(c.text);
        EXPECT_EQ(Str(reader->GetRoot()->name), "Base") << c.text;
        EXPECT_EQ(ChildNames(reader->GetRoot()), c.rootChildren) << c.text;
    }
}

TEST(XmlReader, LookupsStartAtTheCursorAndWrapAround) {
    auto reader = Read("<Base a=\"1\" b=\"2\" c=\"3\"><a/><b/><c/></Base>");
    XmlElement* root = reader->GetRoot();
    // In written order each lookup finds the field at the cursor.
    for (std::size_t i = 0; i < 3; ++i) {
        // Builds the one-letter names "a", "b" and "c" with their terminating zero.
        const char name[] = {static_cast<char>('a' + i), 0};
        EXPECT_EQ(root->childCursor, i);
        EXPECT_EQ(CXmlReader::FindChild(root, name), root->children[i]);
        EXPECT_EQ(CXmlReader::FindAttribute(root, name), root->attributes[i]);
    }
    // Moving the cursor back to the front makes the next lookup pass over a and b before it
    // reaches c.
    root->childCursor = 0;
    EXPECT_EQ(CXmlReader::FindChild(root, "c"), root->children[2]);
    // A hit leaves the cursor one past the element found: 2 + 1 = 3 for c, which is the end of the
    // list. The search for a then wraps to index 0 and leaves the cursor at 1.
    EXPECT_EQ(root->childCursor, 3u);
    EXPECT_EQ(CXmlReader::FindChild(root, "a"), root->children[0]);
    EXPECT_EQ(root->childCursor, 1u);
    // Names are compared case-sensitively, and a miss gives null after the wrapped search instead
    // of going round again.
    EXPECT_EQ(CXmlReader::FindChild(root, "A"), nullptr);
    EXPECT_EQ(CXmlReader::FindChild(root, "missing"), nullptr);
    EXPECT_EQ(CXmlReader::FindAttribute(root, "missing"), nullptr);
    EXPECT_EQ(CXmlReader::FindChild(nullptr, "a"), nullptr);
}

TEST(XmlReader, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    testing_support::ReportCapture reports;
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    auto hostile = Read("<Base>" + deep + "</Base>");
    EXPECT_TRUE(hostile->IsTooDeep());
    EXPECT_TRUE(reports.contains("XML nesting too deep"));

    std::string allowed = "<Base>";
    // Base is the first level, so starting at 1 adds kMaxDepth - 1 elements and reaches the limit
    // exactly. The missing closing tags do not matter, since the reader keeps partial trees.
    for (int i = 1; i < CXmlReader::kMaxDepth; ++i)
        allowed += "<a>";
    auto fine = Read(allowed);
    EXPECT_FALSE(fine->IsTooDeep());
    int depth = 1;
    // Follows the first child down to the innermost element; depth starts at 1 to count the root.
    for (XmlElement* e = fine->GetRoot(); !e->children.empty(); e = e->children[0])
        ++depth;
    EXPECT_EQ(depth, CXmlReader::kMaxDepth);
}

TEST(XmlReader, DestroyContentsLeavesAnEmptyReader) {
    auto reader = Read("<Base><a/></Base>");
    reader->DestroyContents();
    // The root must still be there after the contents are gone, in the same empty form as for
    // empty input.
    EXPECT_TRUE(reader->GetRoot()->name.empty());
    EXPECT_TRUE(reader->GetRoot()->children.empty());
}

TEST(XmlReader, ManyElementsKeepTheirRecords) {
    std::string text = "<Base>";
    for (int i = 0; i < 1000; ++i)
        text += "<Item v=\"" + std::to_string(i) + "\">" + std::to_string(i) + "</Item>";
    text += "</Base>";
    auto reader = Read(text);
    ASSERT_EQ(reader->GetRoot()->children.size(), 1000u);
    // Steps of 97 take 11 samples from index 0 to 970, so a record damaged while later ones were
    // added would show up early or late in the list.
    for (int i = 0; i < 1000; i += 97) {
        XmlElement* item = reader->GetRoot()->children[static_cast<std::size_t>(i)];
        EXPECT_EQ(Str(item->text), std::to_string(i));
        EXPECT_EQ(Str(item->attributes[0]->value), std::to_string(i));
    }
}

// Every prefix of a document that uses each construct: the reader must stay inside the text whatever
// the cut (the sanitizer builds catch a read past it).
TEST(XmlReader, EveryTruncationReadsInsideTheText) {
    const std::string text =
        "<?xml version=\"1.0\"?>\r\n<!-- c --><!-- d -->\r\n"
        "<Base a=\"1\" b='2' href=\"x\" data=\"y\" c=3>text<list><Item/><Item k=\"v\">t</Item>"
        "<!-- inner --></list></wrong><e x = \"1\" / ><f>&amp;&#x41;</f></Base>";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        const std::string prefix = text.substr(0, cut);
        // The vector holds just the prefix. The string has a terminating zero behind its last
        // character, which would hide a read one past the end.
        std::vector<char> exact(prefix.begin(), prefix.end());
        ObjPtr<CXmlReader> reader(new CXmlReader(exact.data(), exact.data() + exact.size()));
        for (XmlElement* child : reader->GetRoot()->children) {
            // Names are slices of the one text, so none may end further than the text's length
            // behind the start of the root's name.
            EXPECT_LE(child->name.data + child->name.length, reader->GetRoot()->name.data + text.size());
            // The results are ignored; the lookups are there to read the names of the partial
            // tree.
            CXmlReader::FindChild(child, "Item");
            CXmlReader::FindAttribute(child, "k");
        }
    }
}

TEST(XmlDecodeText, DecodesReferencesAndTheFiveEntitiesOnly) {
    // Each & is looked at once, so "&amp;amp;" gives "&amp;" and not "&". Anything incomplete or
    // unknown stays as written, and so does &#x414; with its three digits.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"A&#x41;B", "AAB"},
        {"A&#x6a;&#x6A;B", "AjjB"},
        {"A&amp;B", "A&B"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"A&copy;B", "A&copy;B"},
        {"&amp;amp;", "&amp;"},
        {"&#x4", "&#x4"},
        {"&#x41", "&#x41"},
        {"&#xZZ;", "&#xZZ;"},
        {"&#x414;", "&#x414;"},
        {"&amp", "&amp"},
        {"&", "&"},
        {"", ""},
    };
    for (const auto& c : cases) {
        nstl::string text(c.in);
        NXml::DecodeText(text);
        // Passing the size along makes a wrong length visible even where the characters up to the
        // first zero agree.
        EXPECT_EQ(std::string(text.c_str(), text.size()), c.out) << c.in;
    }
}

} // namespace
