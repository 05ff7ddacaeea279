/*
 * Exercises the chunk-based XML saver by printing documents from small exchanges, comparing the
 * exact text, and reading the values back through the same calls. StartChunk moves into a child
 * and FinishChunk moves back out, so the data and attribute calls act relative to the chunk that
 * is open at the time. A writer prints its document when it is released, so the stream may be
 * inspected only after the saver is gone. Expected failures are observed through the return value,
 * the untouched field and the captured reports. The last part registers a class with the object
 * factory and follows objects that are stored once and referred to by id.
 */
#include "io/XmlChunkSaver.h"

#include "basic/ObjectFactory.h"
#include "io/FileStream.h"
#include "io/MemoryStream.h"
#include "support/ReportCapture.h"
#include "support/TempDir.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using testing_support::ReportCapture;

// Writing moves the stream position to the end of the text, so the stream is rewound before it is
// handed over for reading.
Strong<CMemoryStream> StreamOf(const std::string& text) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    stream->Write(text.data(), text.size());
    stream->Seek(0);
    return stream;
}

// Takes the length from the stream rather than looking for a terminator, so the result does not
// depend on the stream position or on zero bytes in the data.
std::string TextOf(const CDataStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.Data()), stream.GetSize());
}

// Runs the exchange on a writer and returns the document it printed.
template <class Exchange>
std::string Written(Exchange exchange, const char* path = nullptr) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    {
        // The saver lives in its own block because the document is printed on release. Calling
        // TextOf while it was still alive would look at the stream too early.
        ObjPtr<IXmlSaver> saver = CreateXmlSaver(stream.Get(), kXmlSaverWrite, path);
        EXPECT_TRUE(saver);
        // EXPECT_TRUE records a failure but carries on, so this check keeps a refused saver from
        // being dereferenced.
        if (saver)
            exchange(saver.Get());
    }
    return TextOf(*stream);
}

// The local stream reference ends with this function, so the returned saver must not depend on the
// caller keeping the stream. The result is null when the document is refused, which some tests
// check directly.
ObjPtr<IXmlSaver> Reader(const std::string& text, const char* path = nullptr) {
    Strong<CMemoryStream> stream = StreamOf(text);
    return CreateXmlSaver(stream.Get(), kXmlSaverRead, path);
}

// The declaration is part of the byte-for-byte contract, including the blank before the closing
// question mark and the CR LF line end.
std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n" + body;
}

TEST(XmlChunkSaver, EmptyWriterPrintsDeclarationAndEmptyRoot) {
    // With nothing exchanged the root still appears, under the name Base and in the self-closing
    // form with a blank before the slash.
    EXPECT_EQ(Written([](IXmlSaver*) {}), Doc("<Base />\r\n"));
}

TEST(XmlChunkSaver, WritesTheChunkFormByteForByte) {
    const std::string text = Written([](IXmlSaver* saver) {
        EXPECT_FALSE(saver->IsReading());
        nstl::string format("multi");
        XmlExchange(saver, "format", format);
        // Index 0 selects a child by its name. A failing ASSERT inside the lambda leaves just the
        // lambda, so the comparison of the printed text further down still runs.
        ASSERT_TRUE(saver->StartChunk("patches", 0));
        for (int i = 1; i <= 2; ++i) {
            // With an index from 1 upwards the chunk is an element of a container: the given name
            // is dropped and the element is printed as Item.
            ASSERT_TRUE(saver->StartChunk("ignored", i));
            nstl::wstring version(i == 1 ? u"1.0.1" : u"Größe <2>");
            XmlExchange(saver, "version", version);
            int count = i * 10;
            XmlExchange(saver, "count", count);
            saver->FinishChunk();
        }
        saver->FinishChunk();
        bool flag = true;
        double ratio = 0.5;
        // Printed as 1e-07, with the precision of a float. Formatting it as a double with full
        // digits would expose the rounding error of the float value.
        float scale = 1e-7f;
        std::int64_t big = 12345678901234LL;
        saver->DataChunkBool("flag", flag);
        saver->DataChunkDouble("ratio", ratio);
        saver->DataChunkFloat("scale", scale);
        saver->DataChunkInt64("big", big);
        // Attributes are set here after several children were written, yet they end up in the
        // start tag of Base. This works because the document is held back until the saver is
        // released.
        nstl::string name("it's \"quoted\" & <tagged>");
        saver->AttributeString("name", name);
        int level = -3;
        saver->AttributeInt("level", level);
    });
    // The string attribute, whose value contains double quotes, is enclosed in single quotes,
    // while the integer attribute uses double quotes. Both kinds of quote inside the value are
    // escaped as well.
    EXPECT_EQ(text, Doc("<Base name='it&apos;s &quot;quoted&quot; &amp; &lt;tagged&gt;' level=\"-3\">\r\n"
                        "\t<format>multi</format>\r\n"
                        "\t<patches>\r\n"
                        "\t\t<Item>\r\n"
                        "\t\t\t<version>1.0.1</version>\r\n"
                        "\t\t\t<count>10</count>\r\n"
                        "\t\t</Item>\r\n"
                        "\t\t<Item>\r\n"
                        "\t\t\t<version>Größe &lt;2&gt;</version>\r\n"
                        "\t\t\t<count>20</count>\r\n"
                        "\t\t</Item>\r\n"
                        "\t</patches>\r\n"
                        "\t<flag>true</flag>\r\n"
                        "\t<ratio>0.5</ratio>\r\n"
                        "\t<scale>1e-07</scale>\r\n"
                        "\t<big>12345678901234</big>\r\n"
                        "</Base>\r\n"));

    // The same exchange reads everything back.
    ObjPtr<IXmlSaver> reader = Reader(text);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->IsReading());
    nstl::string format;
    EXPECT_TRUE(XmlExchange(reader.Get(), "format", format));
    EXPECT_EQ(format, "multi");
    ASSERT_TRUE(reader->StartChunk("patches", 0));
    EXPECT_EQ(reader->CountChildren(), 2);
    // Items are counted from 1, so index 2 opens the second Item, whose version is the non-ASCII
    // text. No name is needed to reach an item by index.
    ASSERT_TRUE(reader->StartChunk(nullptr, 2));
    nstl::wstring version;
    EXPECT_TRUE(XmlExchange(reader.Get(), "version", version));
    EXPECT_EQ(version, nstl::wstring(u"Größe <2>"));
    reader->FinishChunk();
    // A StartChunk that returns false opens nothing and must not be paired with FinishChunk. The
    // call that follows therefore closes patches, not a third item.
    EXPECT_FALSE(reader->StartChunk(nullptr, 3));
    reader->FinishChunk();
    nstl::string name;
    EXPECT_TRUE(reader->AttributeString("name", name));
    EXPECT_EQ(name, "it's \"quoted\" & <tagged>");
    // big is read before scale although it was written after it: children are found by name, so
    // the reading order need not follow the order in the document.
    std::int64_t big = 0;
    EXPECT_TRUE(reader->DataChunkInt64("big", big));
    EXPECT_EQ(big, 12345678901234LL);
    float scale = 0;
    EXPECT_TRUE(reader->DataChunkFloat("scale", scale));
    EXPECT_FLOAT_EQ(scale, 1e-7f);
}

TEST(XmlChunkSaver, ContainerOfIntsByIndex) {
    const std::string text = Written([](IXmlSaver* saver) {
        saver->StartChunk("values", 0);
        for (int i = 1; i <= 3; ++i) {
            saver->StartChunk(nullptr, i);
            int value = i * 100;
            // A null name means the text of the open chunk itself, so the number lands directly
            // inside Item instead of in a nested element.
            saver->DataChunkInt(nullptr, value);
            saver->FinishChunk();
        }
        saver->FinishChunk();
    });
    EXPECT_EQ(text, Doc("<Base>\r\n\t<values>\r\n\t\t<Item>100</Item>\r\n\t\t<Item>200</Item>\r\n"
                        "\t\t<Item>300</Item>\r\n\t</values>\r\n</Base>\r\n"));
    ObjPtr<IXmlSaver> reader = Reader(text);
    ASSERT_TRUE(reader->StartChunk("values", 0));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(reader->StartChunk(nullptr, i));
        int value = 0;
        EXPECT_TRUE(reader->DataChunkInt(nullptr, value));
        EXPECT_EQ(value, i * 100);
        reader->FinishChunk();
    }
    // Running past the last item is reported by the return value, so a reader can also walk a
    // container until StartChunk fails instead of asking for the count first.
    EXPECT_FALSE(reader->StartChunk(nullptr, 4));
}

struct IntCase {
    // Starts while the start tag of Base is still open, so a case can add attributes or close the
    // tag first: ' Count="7">' becomes '<Base Count="7"></Base>'.
    const char* body; // inside <Base ...>
    bool result;
    // Expecting 42 means that the call left the field alone, whatever it returned.
    int value; // the field starts at 42
    bool reported = false;
};

class ChunkInt : public testing::TestWithParam<IntCase> {};

TEST_P(ChunkInt, ReadsTheValueFromChildAttributeOrItem) {
    const IntCase& c = GetParam();
    // Created before the reader so that reports made while the document is being loaded are
    // captured too.
    ReportCapture reports;
    ObjPtr<IXmlSaver> reader = Reader(std::string("<Base") + c.body + "</Base>");
    ASSERT_TRUE(reader);
    int value = 42;
    // Cases with a lower-case item in the body are asked for as Item, so a match on the element
    // also shows that its case does not matter. The other cases ask for Count.
    const char* name = std::strstr(c.body, "item") ? "Item" : "Count";
    EXPECT_EQ(reader->DataChunkInt(name, value), c.result);
    EXPECT_EQ(value, c.value);
    // A number the field cannot hold is the one failure that is reported.
    EXPECT_EQ(reports.contains("Number out of range (Count)"), c.reported);
}

// Hexadecimal needs a plain lower-case 0x: 0x1F is 31, while 0X1F and -0x10 give 0, as a decimal
// reading ends at the X. Hex digits fill 32 bits, so 0xffffffff is -1 and 0x100000000, one bit
// longer, is out of range. An empty Count element returns false, but an empty or missing Count
// attribute returns true; both keep 42. An item element carries its number in the data attribute,
// and an attribute named item does not stand in for the element.
INSTANTIATE_TEST_SUITE_P(
    Table, ChunkInt,
    testing::Values(IntCase{"><Count>17</Count>", true, 17}, IntCase{"><Count>-17</Count>", true, -17},
                    IntCase{"><Count>0x1F</Count>", true, 31}, IntCase{"><Count>0X1F</Count>", true, 0},
                    IntCase{"><Count>0xffffffff</Count>", true, -1},
                    IntCase{"><Count>-0x10</Count>", true, 0}, IntCase{"><Count>12abc</Count>", true, 12},
                    IntCase{"><Count>abc</Count>", true, 0}, IntCase{"><Count></Count>", false, 42},
                    IntCase{"><Count/>", false, 42}, IntCase{"><Count>2147483647</Count>", true, 2147483647},
                    IntCase{"><Count>-2147483648</Count>", true, -2147483647 - 1},
                    IntCase{"><Count>2147483648</Count>", false, 42, true},
                    IntCase{"><Count>99999999999999999999999999</Count>", false, 42, true},
                    IntCase{"><Count>0x100000000</Count>", false, 42, true},
                    IntCase{" Count=\"7\">", true, 7}, IntCase{" Count=\"\">", true, 42},
                    IntCase{">", true, 42}, IntCase{"><item data=\"5\"/>", true, 5},
                    IntCase{"><item data=\"\"/>", true, 42}, IntCase{"><item/>", true, 42},
                    IntCase{" item=\"5\">", false, 42}));

TEST(XmlChunkSaver, RealAndBoolValuesFollowTheirOwnAbsenceRules) {
    struct Case {
        const char* body;
        bool doubleResult;
        double doubleValue; // the field starts at 9
        bool boolResult;
        bool boolValue; // the field starts true
    };
    // A double treats an empty element as 0 with success, unlike an int, but an empty attribute or
    // a missing value as failure. The bool is true for the texts that begin with 1 or t and false
    // for the other non-empty ones, so -.25, 2e and 3.5 are false although they are not zero.
    // 1e999 overflows a double and leaves 9, yet still reads as a bool.
    const Case cases[] = {
        {"><V>1.5e+3</V>", true, 1500, true, true},
        {"><V>1.5E3</V>", true, 1500, true, true},
        {"><V>-.25</V>", true, -0.25, true, false},
        {"><V>2e</V>", true, 2, true, false},
        {"><V></V>", true, 0, false, true},
        {"><V>1e999</V>", false, 9, true, true},
        {"><V>t</V>", true, 0, true, true},
        {"><V>False</V>", true, 0, true, false},
        {" V=\"3.5\">", true, 3.5, true, false},
        {" V=\"\">", false, 9, false, true},
        {">", false, 9, false, true},
    };
    ReportCapture reports;
    for (const Case& c : cases) {
        ObjPtr<IXmlSaver> reader = Reader(std::string("<Base") + c.body + "</Base>");
        double d = 9;
        EXPECT_EQ(reader->DataChunkDouble("V", d), c.doubleResult) << c.body;
        EXPECT_DOUBLE_EQ(d, c.doubleValue) << c.body;
        // The same value is read a second time as another type, which works because reading does
        // not consume a chunk.
        bool b = true;
        EXPECT_EQ(reader->DataChunkBool("V", b), c.boolResult) << c.body;
        EXPECT_EQ(b, c.boolValue) << c.body;
    }
}

TEST(XmlChunkSaver, OutOfRangeNumbersAreReportedAndLeaveTheField) {
    ReportCapture reports;
    // Each number is just too large for its own type: 1 with 400 zeros exceeds the double limit of
    // about 1.8e308, 1e39 fits a double but not a float, whose limit is about 3.4e38, and the last
    // one is one below the smallest 64-bit integer.
    ObjPtr<IXmlSaver> reader =
        Reader("<Base><i>1" + std::string(400, '0') + "</i><d>1" + std::string(400, '0') +
               "</d><f>1e39</f><l>-9223372036854775809</l></Base>");
    int i = 1;
    double d = 2;
    float f = 3;
    std::int64_t l = 4;
    EXPECT_FALSE(reader->DataChunkInt("i", i));
    EXPECT_FALSE(reader->DataChunkDouble("d", d));
    EXPECT_FALSE(reader->DataChunkFloat("f", f));
    EXPECT_FALSE(reader->DataChunkInt64("l", l));
    EXPECT_EQ(i, 1);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(f, 3);
    EXPECT_EQ(l, 4);
    // Four failed reads give exactly four reports, so a failure is neither silent nor reported
    // twice.
    EXPECT_EQ(reports.texts().size(), 4u);
}

TEST(XmlChunkSaver, SixtyFourBitValuesKeepAllDigits) {
    // 4294967296 is 2 to the power of 32, so its low 32 bits are zero and any passage through a
    // 32-bit integer would turn it into 0. The two limits and -1 cover the full width and the
    // sign.
    const std::int64_t values[] = {4294967296LL, INT64_MAX, INT64_MIN, -1};
    for (std::int64_t value : values) {
        const std::string text = Written([&](IXmlSaver* saver) { saver->DataChunkInt64("v", value); });
        std::int64_t read = 0;
        // The temporary saver returned by Reader lives until the end of the full expression, which
        // is long enough for the chained call. A pointer kept from it would not be valid on the
        // next line.
        EXPECT_TRUE(Reader(text)->DataChunkInt64("v", read));
        EXPECT_EQ(read, value);
    }
}

TEST(XmlChunkSaver, BinaryChunks) {
    const std::uint8_t bytes[4] = {0x00, 0xAB, 0x7f, 0x10};
    const std::string text = Written([&](IXmlSaver* saver) {
        // The same call fills the buffer when reading, so it takes writable memory and the
        // constant bytes have to be copied first.
        std::uint8_t copy[4];
        std::memcpy(copy, bytes, 4);
        EXPECT_TRUE(saver->DataChunkBinary("bin", copy, 4, 0));
    });
    // Each byte becomes two lower-case hex digits with no separator, so 0xAB is printed as ab and
    // the zero byte keeps both digits.
    EXPECT_EQ(text, Doc("<Base>\r\n\t<bin>00ab7f10</bin>\r\n</Base>\r\n"));

    ReportCapture reports;
    std::uint8_t read[4] = {1, 1, 1, 1};
    EXPECT_TRUE(Reader(text)->DataChunkBinary("bin", read, 4, 0));
    EXPECT_EQ(std::memcmp(read, bytes, 4), 0);
    EXPECT_TRUE(reports.texts().empty());

    // The document holds five bytes but four are requested. The first four are stored, the
    // mismatch is reported and the call still succeeds; the two 0xEE bytes behind them would
    // reveal a write beyond the requested size.
    std::uint8_t guard[6] = {1, 1, 1, 1, 0xEE, 0xEE};
    EXPECT_TRUE(Reader("<Base><bin>0102030405</bin></Base>")->DataChunkBinary("bin", guard, 4, 0));
    EXPECT_TRUE(reports.contains("Wrong bin chunk size"));
    const std::uint8_t expected[6] = {1, 2, 3, 4, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(guard, expected, 6), 0);

    // An empty element succeeds and zeroes the buffer, which still held the bytes of the earlier
    // read. A missing element returns false instead.
    EXPECT_TRUE(Reader("<Base><bin/></Base>")->DataChunkBinary("bin", read, 4, 0));
    EXPECT_EQ(read[0] | read[1] | read[2] | read[3], 0);
    EXPECT_FALSE(Reader("<Base/>")->DataChunkBinary("bin", read, 4, 0));

    reports.clear();
    // The element is missing here as well, so the return value alone would not tell the two causes
    // apart; the report shows that the zero size was refused.
    EXPECT_FALSE(Reader("<Base/>")->DataChunkBinary("bin", read, 0, 0));
    EXPECT_TRUE(reports.contains("Wrong size passed"));
}

TEST(XmlChunkSaver, GuidChunks) {
    bool ok = false;
    Guid guid = Guid::FromString("01234567-89AB-CDEF-0123-456789ABCDEF", &ok);
    ASSERT_TRUE(ok);
    const std::string text = Written([&](IXmlSaver* saver) { saver->DataChunkGUID("id", guid, 0); });
    EXPECT_EQ(text, Doc("<Base>\r\n\t<id>01234567-89AB-CDEF-0123-456789ABCDEF</id>\r\n</Base>\r\n"));
    Guid read;
    EXPECT_TRUE(Reader(text)->DataChunkGUID("id", read, 0));
    EXPECT_EQ(read, guid);
    // Starts with a known id so that both failures, a missing element and a text that is not an
    // id, can be shown to leave it alone. The bad text is longer than the 36 characters of a
    // printed id, so shortness is not what refuses it.
    Guid untouched = guid;
    EXPECT_FALSE(Reader("<Base/>")->DataChunkGUID("id", untouched, 0));
    EXPECT_FALSE(Reader("<Base><id>not a guid at all, but long enough to be read</id></Base>")
                     ->DataChunkGUID("id", untouched, 0));
    EXPECT_EQ(untouched, guid);
}

TEST(XmlChunkSaver, ItemsMarkedSkipedAndWronglyNamedItems) {
    ReportCapture reports;
    ObjPtr<IXmlSaver> reader =
        Reader("<Base><list><Item skiped=\"1\"/><item>2</item><Other>3</Other></list></Base>");
    ASSERT_TRUE(reader->StartChunk("list", 0));
    // The marked item is refused but still takes up index 1, so the following one is opened with
    // index 2. Nothing was opened, hence no FinishChunk here.
    EXPECT_FALSE(reader->StartChunk(nullptr, 1));
    ASSERT_TRUE(reader->StartChunk(nullptr, 2));
    reader->FinishChunk();
    EXPECT_TRUE(reports.texts().empty());
    // An element with a foreign name is still opened by its position and can be read; the name
    // just causes a report. The lower-case item before it was accepted without one.
    ASSERT_TRUE(reader->StartChunk(nullptr, 3));
    EXPECT_TRUE(reports.contains("Wrong 3th item of container (Other)"));
    nstl::string text;
    EXPECT_TRUE(reader->DataChunkString(text));
    EXPECT_EQ(text, "3");
    nstl::string name;
    reader->FinishChunk();
    // GetChild counts from 0 while StartChunk counts items from 1, so child 2 is the element that
    // was opened as item 3. It looks at the children of the open chunk, here list.
    ASSERT_TRUE(reader->GetChild(2, &name, &text));
    EXPECT_EQ(name, "Other");
    EXPECT_FALSE(reader->GetChild(3, &name, &text));
}

TEST(XmlChunkSaver, MissingChunksAndUnbalancedFinishDoNotCrash) {
    ObjPtr<IXmlSaver> reader = Reader("<Base><a/></Base>");
    EXPECT_FALSE(reader->StartChunk("missing", 0));
    reader->FinishChunk(); // more finishes than starts: no current chunk any more
    int value = 5;
    EXPECT_FALSE(reader->DataChunkInt("a", value));
    nstl::string text;
    EXPECT_FALSE(reader->DataChunkString(text));
    // The element a does exist under Base, but there is no current chunk left to search in, so the
    // lookup fails.
    EXPECT_FALSE(reader->StartChunk("a", 0));
    EXPECT_EQ(reader->CountChildren(), 0);
}

TEST(XmlChunkSaver, HrefPathsFollowTheFolderStack) {
    // A relative value is resolved against the folder of the document: ../data/a.xdb from
    // Profiles/ climbs out and gives data/a.xdb. A leading slash or backslash ignores that folder
    // and starts at the root. Backslashes come out as forward slashes, and an empty value stays
    // empty instead of becoming the folder name.
    const struct {
        const char* documentPath;
        const char* value;
        const char* resolved;
    } cases[] = {
        {"Profiles/doc.xdb", "../data/a.xdb", "data/a.xdb"},
        {"Profiles/doc.xdb", "/data/a.xdb", "data/a.xdb"},
        {"Profiles\\sub\\doc.xdb", "b.xdb", "Profiles/sub/b.xdb"},
        {"Profiles/doc.xdb", "\\x\\y.xdb", "x/y.xdb"},
        {"doc.xdb", "a.xdb", "a.xdb"},
        {"Profiles/doc.xdb", "", ""},
    };
    for (const auto& c : cases) {
        ObjPtr<IXmlSaver> reader = Reader(std::string("<Base href=\"") + c.value + "\"/>", c.documentPath);
        // Starts with a marker text so that the case with an empty result proves the call really
        // stored an empty path.
        nstl::string path("unchanged");
        EXPECT_TRUE(reader->AttributeString("href", path)) << c.value;
        EXPECT_EQ(path, c.resolved) << c.value;
    }
    // Paths are written with a leading slash, which makes them independent of the folder:
    // /data/a.xdb reads back as data/a.xdb from any document, as the second case above shows.
    const std::string written = Written([](IXmlSaver* saver) {
        nstl::string path("data/a.xdb");
        saver->AttributeString("href", path);
    });
    EXPECT_EQ(written, Doc("<Base href=\"/data/a.xdb\" />\r\n"));
}

TEST(XmlChunkSaver, FolderStackPushPopAndNoFilePath) {
    ReportCapture reports;
    ObjPtr<IXmlSaver> reader = Reader("<Base href=\"a.xdb\"/>", "root/doc.xdb");
    nstl::string document;
    reader->GetDocumentPath(document);
    EXPECT_EQ(document, "root/doc.xdb");
    nstl::string path;
    // The pushed path is that of a file, and its last part is cut off: root/inner/x.xdb resolves
    // a.xdb to root/inner/a.xdb.
    reader->PushFilePath("root/inner/x.xdb");
    reader->AttributeString("href", path);
    EXPECT_EQ(path, "root/inner/a.xdb");
    reader->PopFilePath();
    reader->AttributeString("href", path);
    EXPECT_EQ(path, "root/a.xdb");
    // The path given at creation is itself the bottom entry of the stack, so this second pop
    // removes it and relative values stay as they are. One more pop finds the stack empty and is
    // reported.
    reader->PopFilePath();
    reader->AttributeString("href", path);
    EXPECT_EQ(path, "a.xdb");
    EXPECT_TRUE(reports.texts().empty());
    reader->PopFilePath();
    EXPECT_TRUE(reports.contains("Poping from empty stack!"));

    // Set before the new path is given, so elsewhere/ is not put in front of a.xdb.
    reader->SetNoFilePath(true);
    reader->SetFilePath("elsewhere/doc.xdb");
    reader->AttributeString("href", path);
    EXPECT_EQ(path, "a.xdb");
}

TEST(XmlChunkSaver, AttributesRoundTripEveryType) {
    const std::string text = Written([](IXmlSaver* saver) {
        nstl::wstring wide(u"Ünïcode & <more>");
        bool flag = false;
        double d = -2.5;
        float f = 0.125f;
        int i = 0x7fffffff;
        saver->AttributeWString("w", wide);
        saver->AttributeBool("b", flag);
        saver->AttributeDouble("d", d);
        saver->AttributeFloat("f", f);
        saver->AttributeInt("i", i);
    });
    EXPECT_EQ(text, Doc("<Base w=\"Ünïcode &amp; &lt;more&gt;\" b=\"false\" d=\"-2.5\" f=\"0.125\" "
                        "i=\"2147483647\" />\r\n"));
    ObjPtr<IXmlSaver> reader = Reader(text);
    nstl::wstring wide;
    // Starts as the opposite of the stored false, so a read that did not touch the field would be
    // noticed.
    bool flag = true;
    double d = 0;
    float f = 0;
    int i = 0;
    EXPECT_TRUE(reader->AttributeWString("w", wide));
    EXPECT_TRUE(reader->AttributeBool("b", flag));
    EXPECT_TRUE(reader->AttributeDouble("d", d));
    EXPECT_TRUE(reader->AttributeFloat("f", f));
    EXPECT_TRUE(reader->AttributeInt("i", i));
    EXPECT_EQ(wide, nstl::wstring(u"Ünïcode & <more>"));
    EXPECT_FALSE(flag);
    // Exact comparison is fine here because -2.5 and 0.125 have exact binary forms and short
    // decimal ones.
    EXPECT_EQ(d, -2.5);
    EXPECT_EQ(f, 0.125f);
    EXPECT_EQ(i, 0x7fffffff);
    // A missing attribute makes AttributeInt return false, whereas DataChunkInt returns true when
    // neither a Count child nor a Count attribute exists.
    EXPECT_FALSE(reader->AttributeInt("missing", i));
}

// Texts and attribute values read back as they were: the reader passes over blanks before an element's
// text, so those at either end of a text are written as character references (the ones inside as they
// are), and text that looks like a character reference is not written as one.
TEST(XmlChunkSaver, TextsAndAttributesReadBackAsWritten) {
    // Blanks are written differently in the two places: an attribute keeps them raw, while an
    // element text encodes the outer ones, so " 1.2 " becomes &#x20;1.2&#x20;. An ampersand
    // followed by #x is written as &#x26;, so the value &#x41; does not come back as A; any other
    // ampersand, as in a&b&#, becomes &amp;.
    const struct {
        const char* value;
        const char* text;
        const char* attribute;
    } cases[] = {
        {"\t1.2", "&#x09;1.2", "\t1.2"},
        {"1.2\t", "1.2&#x09;", "1.2\t"},
        {" 1.2 ", "&#x20;1.2&#x20;", " 1.2 "},
        {"\r\n1.2\n", "&#x0D;&#x0A;1.2&#x0A;", "\r\n1.2\n"},
        {"1 \t2\n3", "1 \t2\n3", "1 \t2\n3"},
        {" \t", "&#x20;&#x09;", " \t"},
        {"&#x41; &#x", "&#x26;#x41; &#x26;#x", "&#x26;#x41; &#x26;#x"},
        {"a&b&#", "a&amp;b&amp;#", "a&amp;b&amp;#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string written = Written([&](IXmlSaver* saver) {
            nstl::string value(c.value);
            saver->AttributeString("a", value);
            XmlExchange(saver, "version", value);
        });
        EXPECT_EQ(written, Doc(std::string("<Base a=\"") + c.attribute + "\">\r\n\t<version>" + c.text +
                               "</version>\r\n</Base>\r\n"));
        ObjPtr<IXmlSaver> reader = Reader(written);
        nstl::string text;
        nstl::string attribute;
        EXPECT_TRUE(XmlExchange(reader.Get(), "version", text));
        EXPECT_TRUE(reader->AttributeString("a", attribute));
        EXPECT_EQ(std::string(text.c_str()), c.value);
        EXPECT_EQ(std::string(attribute.c_str()), c.value);
    }
}

TEST(XmlChunkSaver, TextThatIsNotUtf8IsRefused) {
    ReportCapture reports;
    // 0xC3 opens a two-byte UTF-8 sequence and must be followed by a byte from 0x80 to 0xBF, which
    // 0x28 is not. The blank after \x28 also ends the escape; without it the b of byte would be
    // taken as another hex digit.
    ObjPtr<IXmlSaver> reader = Reader("<Base><t>bad \xC3\x28 byte</t></Base>");
    nstl::wstring text(u"kept");
    ASSERT_TRUE(reader->StartChunk("t", 0));
    // The document itself loads and the chunk opens; the bad bytes are refused at the conversion
    // to a wide string, before the field is changed.
    EXPECT_FALSE(reader->DataChunkWString(text));
    EXPECT_EQ(text, nstl::wstring(u"kept"));
}

TEST(XmlChunkSaver, StringMapsAreStacked) {
    ObjPtr<IXmlSaver> saver = Reader("<Base/>");
    nstl::string text;
    // No map has been pushed yet, so the value has nowhere to go and is dropped.
    saver->SetMapString("a", "ignored");
    EXPECT_FALSE(saver->GetMapString("a", text));
    saver->PushStringMap();
    saver->SetMapString("a", "1");
    saver->PushStringMap();
    // A lookup searches just the topmost map. The value 1 in the map below stays hidden until the
    // upper map is popped.
    EXPECT_FALSE(saver->GetMapString("a", text));
    saver->SetMapString("a", "2");
    EXPECT_TRUE(saver->GetMapString("a", text));
    EXPECT_EQ(text, "2");
    saver->PopStringMap();
    EXPECT_TRUE(saver->GetMapString("a", text));
    EXPECT_EQ(text, "1");
    saver->PopStringMap();
    // Two maps were pushed and this is the third pop; popping with none left has to be harmless.
    saver->PopStringMap();
    EXPECT_FALSE(saver->GetMapString("a", text));
}

TEST(XmlChunkSaver, CreationRefusesUnusableStreamsAndDocuments) {
    ReportCapture reports;
    EXPECT_FALSE(CreateXmlSaver(nullptr, kXmlSaverRead));
    EXPECT_TRUE(reports.contains("Can't initialize saver from empty stream"));
    // A stream without any bytes is as unusable for reading as no stream at all.
    Strong<CMemoryStream> empty(new CMemoryStream);
    EXPECT_FALSE(CreateXmlSaver(empty.Get(), kXmlSaverRead));
    EXPECT_FALSE(CreateXmlSaver(nullptr, kXmlSaverWrite));
    EXPECT_FALSE(CreateXmlSaver(empty.Get(), 3));

    // Cleared before each further case so that the message looked for cannot stem from an earlier
    // one.
    reports.clear();
    EXPECT_FALSE(Reader("HTTP error page without markup"));
    EXPECT_TRUE(reports.contains("Can't find root node"));

    reports.clear();
    // 50000 elements are opened and none is closed. The report shows that the depth limit ended
    // the parsing, not the missing end tags.
    std::string deep = "<Base>";
    for (int i = 0; i < 50000; ++i)
        deep += "<Item>";
    EXPECT_FALSE(Reader(deep));
    EXPECT_TRUE(reports.contains("XML nesting too deep"));

    testing_support::TempDir dir;
    // The file exists and holds a valid document, so the refusal below can be due only to the
    // stream having been opened without write access.
    const auto file = dir.write("ro.xdb", "<Base/>");
    Strong<CFileStream> readOnly(new CFileStream(file.c_str(), false));
    reports.clear();
    EXPECT_FALSE(CreateXmlSaver(readOnly.Get(), kXmlSaverWrite));
    EXPECT_TRUE(reports.contains("Read only stream passed"));
}

TEST(XmlChunkSaver, EntityDefinitionsAreNeverExpanded) {
    ReportCapture reports;
    // A document type with entity definitions is an unterminated "<!" construct: nothing of it is read.
    const std::string bomb =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>\n<Base><t>&lol2;</t></Base>";
    EXPECT_FALSE(Reader(bomb));
    EXPECT_TRUE(reports.contains("Can't find root node"));

    // References to entities nobody defines stay as written.
    ObjPtr<IXmlSaver> reader = Reader("<Base><t>&lol2;&amp;&#x41;</t></Base>");
    nstl::string text;
    EXPECT_TRUE(XmlExchange(reader.Get(), "t", text));
    // The predefined reference &amp; becomes an ampersand and &#x41; becomes A, so known and
    // unknown references can stand side by side in one text.
    EXPECT_EQ(text, "&lol2;&A");
}

TEST(XmlChunkSaver, WritesAndReadsAFileWhenReleased) {
    testing_support::TempDir dir;
    const std::string path = (dir / "Patches" / "patching.cmd").string();
    {
        Strong<CFileStream> stream(new CFileStream(path.c_str(), true));
        ObjPtr<IXmlSaver> saver = CreateXmlSaver(stream.Get(), kXmlSaverWrite, path.c_str());
        ASSERT_TRUE(saver);
        nstl::string format("multi");
        XmlExchange(saver.Get(), "format", format);
        stream = nullptr; // the saver keeps the stream until it has written
    }
    // The block has ended, so the saver has printed its document and released the last reference
    // to the stream before the file is opened again.
    EXPECT_EQ(testing_support::TempDir::read(path), Doc("<Base>\r\n\t<format>multi</format>\r\n</Base>\r\n"));
    Strong<CFileStream> stream(new CFileStream(path.c_str(), false));
    ObjPtr<IXmlSaver> reader = CreateXmlSaver(stream.Get(), kXmlSaverRead, path.c_str());
    ASSERT_TRUE(reader);
    nstl::string format;
    EXPECT_TRUE(XmlExchange(reader.Get(), "format", format));
    EXPECT_EQ(format, "multi");
}

TEST(XmlChunkSaver, GlobalOptionIsOffUntilSet) {
    ObjPtr<IXmlSaver> saver = Reader("<Base/>");
    EXPECT_FALSE(saver->GetGlobalOption());
    saver->SetGlobalOption(true);
    // The option is set through one saver and seen through another, so it is shared state and not
    // part of a single saver.
    EXPECT_TRUE(Reader("<Base/>")->GetGlobalOption());
    // The option outlives the savers, so leaving it on would affect later tests and break the
    // check above if this test were repeated in the same process.
    saver->SetGlobalOption(false);
}

// ---- shared objects ----

class Shared : public CObjectBase {
public:
    // The peer is released with the contents: two records referring to each other would otherwise keep
    // each other's memory.
    void DestroyContents() override {
        label.clear();
        peer = nullptr;
    }
    int GetObjectSize() const override { return static_cast<int>(sizeof(*this)); }
    // One method serves both directions. XmlExchange handles the label either way, but the peer
    // needs a branch, as a reference is looked up by id when reading and turned into an id when
    // writing. FinishChunk belongs inside the condition because a missing peer opens no chunk.
    int SaveLoad(IXmlSaver* saver) override {
        XmlExchange(saver, "label", label);
        if (saver->StartChunk("peer", 0)) {
            if (saver->IsReading())
                peer = saver->GetObjectRef();
            else
                saver->DataChunkObject(peer.Get());
            saver->FinishChunk();
        }
        return 0;
    }
    nstl::string label;
    ObjRef<CObjectBase> peer;
};

// Inherits all behaviour but is a distinct type that is never registered. Registering Shared does
// not cover it, which is what the test for unknown classes relies on.
class Unregistered : public Shared {};

// Appears in the documents in decimal: 0x1234 is 4660.
constexpr std::uint32_t kSharedClass = 0x1234;

class XmlChunkSaverShared : public testing::Test {
protected:
    // The factory's registrations are shared by the whole process, so they are made anew for each
    // test and cleared afterwards.
    void SetUp() override { ObjectFactory::Register<Shared>(kSharedClass); }
    void TearDown() override { ObjectFactory::Reset(); }
};

TEST_F(XmlChunkSaverShared, ObjectsAreWrittenOnceAndReadBackByTheirIds) {
    ObjPtr<Shared> a(new Shared);
    ObjPtr<Shared> b(new Shared);
    a->label = "first";
    b->label = "second";
    // The two objects refer to each other. Writing ends because an object that already has an id
    // is only referred to: a gets 1, b gets 2 when it is met as the peer of a, and the peer of b
    // is simply 1 again.
    a->peer = b.Get();
    b->peer = a.Get();
    const std::string text = Written([&](IXmlSaver* saver) {
        saver->StartChunk("owner", 0);
        saver->DataChunkObject(a.Get());
        saver->FinishChunk();
        saver->StartChunk("none", 0);
        saver->DataChunkObject(nullptr);
        saver->FinishChunk();
    });
    // References are right-aligned in eight characters, and a null reference is eight blanks.
    // Although just a was passed in from outside, b is stored too, because it was reached while
    // the contents of a were being written.
    EXPECT_EQ(text, Doc("<Base>\r\n"
                        "\t<owner>       1</owner>\r\n"
                        "\t<none>        </none>\r\n"
                        "\t<SharedClasses>\r\n"
                        "\t\t<Item>\r\n"
                        "\t\t\t<__ClassTypeID>4660</__ClassTypeID>\r\n"
                        "\t\t\t<__ServerPtr>       1</__ServerPtr>\r\n"
                        "\t\t\t<label>first</label>\r\n"
                        "\t\t\t<peer>       2</peer>\r\n"
                        "\t\t</Item>\r\n"
                        "\t\t<Item>\r\n"
                        "\t\t\t<__ClassTypeID>4660</__ClassTypeID>\r\n"
                        "\t\t\t<__ServerPtr>       2</__ServerPtr>\r\n"
                        "\t\t\t<label>second</label>\r\n"
                        "\t\t\t<peer>       1</peer>\r\n"
                        "\t\t</Item>\r\n"
                        "\t</SharedClasses>\r\n"
                        "</Base>\r\n"));

    ObjPtr<IXmlSaver> reader = Reader(text);
    nstl::vector<ObjPtr<CObjectBase>> objects;
    reader->GetSharedObjects(objects);
    EXPECT_EQ(objects.size(), 2u);
    ASSERT_TRUE(reader->StartChunk("owner", 0));
    auto* owner = dynamic_cast<Shared*>(reader->GetObjectRef());
    reader->FinishChunk();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->label, "first");
    auto* peer = dynamic_cast<Shared*>(owner->peer.Get());
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->label, "second");
    // Compares addresses: both references to id 1 must give the same object, not two copies with
    // equal contents.
    EXPECT_EQ(peer->peer.Get(), owner);
    ASSERT_TRUE(reader->StartChunk("none", 0));
    EXPECT_EQ(reader->GetObjectRef(), nullptr);
    reader->FinishChunk();
}

TEST_F(XmlChunkSaverShared, UnknownClassesAreReportedOrIgnored) {
    ReportCapture reports;
    ObjPtr<Unregistered> stray(new Unregistered);
    const std::string text = Written([&](IXmlSaver* saver) { saver->DataChunkObject(stray.Get()); });
    EXPECT_EQ(text.find("SharedClasses"), std::string::npos);
    ASSERT_EQ(reports.texts().size(), 2u);
    // rfind with position 0 is a test for a prefix. The rest of the message names the type, and
    // its spelling is left open here.
    EXPECT_EQ(reports.texts()[0].rfind("trying to save unregistered object \"", 0), 0u);
    EXPECT_EQ(reports.texts()[1].rfind("Unregistered object of type \"", 0), 0u);

    // A document naming classes nobody registered creates nothing.
    ObjPtr<IXmlSaver> reader =
        Reader("<Base><ref>00000000</ref><SharedClasses><Item><__ClassTypeID>77</__ClassTypeID>"
               "<__ServerPtr>1</__ServerPtr></Item></SharedClasses></Base>");
    ASSERT_TRUE(reader);
    nstl::vector<ObjPtr<CObjectBase>> objects;
    reader->GetSharedObjects(objects);
    EXPECT_TRUE(objects.empty());
    // An id made of zeros stands for no object, as the blank one does in the test above.
    ASSERT_TRUE(reader->StartChunk("ref", 0));
    EXPECT_EQ(reader->GetObjectRef(), nullptr);
}

} // namespace
