// CXMLChunkSaver, continued: the values of each type as the chunk form writes and reads them. The saver
// is one unit split for length: the two files share its header and its members.

#include "basic/StrFmt.h"
#include "basic/StrProc.h"
#include "io/NFile.h"
#include "io/XmlChunkSaver.h"
#include "io/XmlNumbers.h"
#include "nstl/Report.h"

#include <charconv>
#include <cstring>
#include <memory>

namespace {

constexpr char kSource[] = "XmlChunkSaver";

// The longest value, -9223372036854775808, takes 20 characters, so the buffer always suffices. No
// terminator is written; result.ptr marks the end.
nstl::string IntegerText(std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return nstl::string(buffer, result.ptr);
}

// Keeps six significant digits: 1234567 becomes 1.23457e+06, and a float 0.1 widened to double is
// written as plain 0.1.
nstl::string RealText(double value) {
    return StrFmt::Format("%g", value);
}

const char* BoolText(bool value) {
    return value ? "true" : "false";
}

void ReportOutOfRange(const char* name) {
    const nstl::string text = StrFmt::Format("Number out of range (%s)", name ? name : "");
    nstl::Report(kSource, __LINE__, text.c_str());
}

nstl::string Decoded(const NXml::Slice& slice) {
    nstl::string text = slice.ToString();
    NXml::DecodeText(text);
    return text;
}

nstl::string WideToUtf8(const nstl::wstring& text) {
    nstl::string utf8;
    // A lone surrogate cannot be written as UTF-8; it becomes U+FFFD rather than losing the whole text.
    if (!StrProc::WideToUtf8(&utf8, text))
        utf8 = StrProc::ToAnsi(text);
    return utf8;
}

// The conversion goes through a local, so out keeps its old value when the text is bad.
bool Utf8ToWide(const nstl::string& utf8, nstl::wstring& out) {
    nstl::wstring wide;
    if (!StrProc::Utf8ToWide(&wide, utf8)) {
        nstl::Report(kSource, __LINE__, "Text is not UTF-8");
        return false;
    }
    out = wide;
    return true;
}

// The characters the reader passes over before an element's text.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A text or attribute value as it must go to the printer to read back the same. The printer passes a
// character reference through as written, so an ampersand that could begin one is written as a reference
// itself. For an element's text (`edgeBlanks`), blanks at either end become references too: the reader
// passes over those before a text, but keeps a reference. Blanks inside stay as they are.
nstl::string AsWritten(const nstl::string& text, bool edgeBlanks) {
    // With edgeBlanks, a blank followed by a&#x41; gives first = 1. The blank is written as
    // &#x20;, the a is copied, the ampersand becomes &#x26; and the rest follows unchanged, so the
    // reader gets back the literal characters and not the letter A.
    const std::size_t size = text.size();
    std::size_t first = 0;
    std::size_t last = size;
    if (edgeBlanks) {
        while (first < size && IsBlank(text[first]))
            ++first;
        // For a text of blanks only, first has already reached size and this loop stops at once,
        // so every blank is written as a reference.
        while (last > first && IsBlank(text[last - 1]))
            --last;
    }
    const auto isReferenceStart = [&](std::size_t i) {
        return text[i] == '&' && i + 2 < size && text[i + 1] == '#' && text[i + 2] == 'x';
    };
    bool plain = first == 0 && last == size;
    for (std::size_t i = first; plain && i < last; ++i)
        plain = !isReferenceStart(i);
    if (plain)
        return text;
    static constexpr char kHex[] = "0123456789ABCDEF";
    nstl::string out;
    out.reserve(size + 16);
    for (std::size_t i = 0; i < size; ++i) {
        if (i >= first && i < last && !isReferenceStart(i)) {
            out.push_back(text[i]);
            continue;
        }
        // Only blanks and ampersands get here, and two hex digits cover them: a tab becomes
        // &#x09;.
        const auto byte = static_cast<unsigned char>(text[i]);
        const char written[] = {'&', '#', 'x', kHex[byte >> 4], kHex[byte & 15], ';'};
        out.append(written, sizeof written);
    }
    return out;
}

} // namespace

// ---- scalar values ----

CXMLChunkSaver::Lookup CXMLChunkSaver::FindValue(const char* name, ValueKind kind, NXml::Slice* text) {
    // Searches in a fixed order: without a name, the current element's own text; otherwise a child
    // of that name, then an attribute. A child wins even when its text is empty, while an empty
    // attribute counts as missing. The slice is set only when Found is returned.
    NXml::XmlElement* element = readCurrent_;
    if (element == nullptr)
        return Lookup::Absent;
    if (name == nullptr) {
        *text = element->text;
        return Lookup::Found;
    }
    if (NXml::XmlElement* child = NXml::CXmlReader::FindChild(element, name)) {
        *text = child->text;
        return Lookup::Found;
    }
    // For a missing integer ReadInteger reports success and leaves the field alone; for a missing
    // bool or real the caller gets false.
    const Lookup missing = kind == ValueKind::Integer ? Lookup::KeepField : Lookup::Absent;
    const bool isItem =
        std::strcmp(name, "Item") == 0 || (kind != ValueKind::Bool && std::strcmp(name, "item") == 0);
    if (!isItem) {
        const NXml::XmlAttribute* attribute = NXml::CXmlReader::FindAttribute(element, name);
        if (attribute == nullptr || attribute->value.empty())
            return missing;
        *text = attribute->value;
        return Lookup::Found;
    }
    // The name "Item" falls back on a lower-case "item" child and its data value, not on an
    // attribute. With no such child even an integer is Absent.
    const NXml::XmlElement* item = NXml::CXmlReader::FindChild(element, "item");
    if (item == nullptr)
        return Lookup::Absent;
    if (item->data == nullptr || item->data->value.empty())
        return missing;
    *text = item->data->value;
    return Lookup::Found;
}

// KeepField returns true without storing anything, so callers must pass in the field's present
// value. Text that is found but empty fails without a report.
bool CXMLChunkSaver::ReadInteger(const char* name, int bits, std::int64_t* value) {
    NXml::Slice text;
    switch (FindValue(name, ValueKind::Integer, &text)) {
    case Lookup::Absent:
        return false;
    case Lookup::KeepField:
        return true;
    case Lookup::Found:
        break;
    }
    if (text.empty())
        return false;
    if (!NXml::ParseChunkInt(text.data, text.length, bits, value)) {
        ReportOutOfRange(name);
        return false;
    }
    return true;
}

bool CXMLChunkSaver::ReadReal(const char* name, bool single, double* value) {
    NXml::Slice text;
    if (FindValue(name, ValueKind::Real, &text) != Lookup::Found)
        return false;
    bool ok;
    // A float is parsed as a float and then widened, which loses nothing. This stores into *value
    // even when parsing fails, so the result counts only together with true.
    if (single) {
        float f = 0;
        ok = NXml::ParseChunkFloat(text.data, text.length, &f);
        *value = f;
    } else {
        ok = NXml::ParseChunkDouble(text.data, text.length, value);
    }
    if (!ok)
        ReportOutOfRange(name);
    return ok;
}

// Without a name the text goes to the current element; otherwise each call adds a child, so
// writing a name twice gives two. Numbers and bool words hold no blanks or ampersands and need no
// AsWritten.
void CXMLChunkSaver::WriteValue(const char* name, const nstl::string& text) {
    if (writeCurrent_ == nullptr)
        return;
    if (name == nullptr)
        writeCurrent_->SetText(text);
    else
        writeCurrent_->AddElement(name)->SetText(text);
}

bool CXMLChunkSaver::DataChunkBool(const char* name, bool& value) {
    if (!reading_) {
        WriteValue(name, BoolText(value));
        return writeCurrent_ != nullptr;
    }
    NXml::Slice text;
    // Empty text is refused here because the bool parser returns only a value and cannot report
    // failure.
    if (FindValue(name, ValueKind::Bool, &text) != Lookup::Found || text.empty())
        return false;
    value = NXml::ParseChunkBool(text.data, text.length);
    return true;
}

bool CXMLChunkSaver::DataChunkInt(const char* name, int& value) {
    if (!reading_) {
        WriteValue(name, IntegerText(value));
        return writeCurrent_ != nullptr;
    }
    // Starts from the present value because ReadInteger can succeed without storing; starting from
    // 0 would wipe the field.
    std::int64_t read = value;
    if (!ReadInteger(name, 32, &read))
        return false;
    value = static_cast<int>(read);
    return true;
}

bool CXMLChunkSaver::DataChunkInt64(const char* name, std::int64_t& value) {
    if (!reading_) {
        WriteValue(name, IntegerText(value));
        return writeCurrent_ != nullptr;
    }
    return ReadInteger(name, 64, &value);
}

bool CXMLChunkSaver::DataChunkDouble(const char* name, double& value) {
    if (!reading_) {
        WriteValue(name, RealText(value));
        return writeCurrent_ != nullptr;
    }
    return ReadReal(name, false, &value);
}

bool CXMLChunkSaver::DataChunkFloat(const char* name, float& value) {
    if (!reading_) {
        WriteValue(name, RealText(value));
        return writeCurrent_ != nullptr;
    }
    // The local keeps the field unchanged on failure. The cast back is exact, as the stored number
    // came from a float.
    double read = value;
    if (!ReadReal(name, true, &read))
        return false;
    value = static_cast<float>(read);
    return true;
}

// ---- texts ----

bool CXMLChunkSaver::ReadText(nstl::string& text) {
    if (readCurrent_ == nullptr)
        return false;
    text = Decoded(readCurrent_->text);
    return true;
}

bool CXMLChunkSaver::WriteText(const nstl::string& text) {
    if (writeCurrent_ == nullptr)
        return false;
    writeCurrent_->SetText(AsWritten(text, true));
    return true;
}

// Uses the current chunk's own text, so a named string needs StartChunk first. The bytes get no
// code page conversion, unlike in AttributeString.
bool CXMLChunkSaver::DataChunkString(nstl::string& text) {
    return reading_ ? ReadText(text) : WriteText(text);
}

bool CXMLChunkSaver::DataChunkWString(nstl::wstring& text) {
    if (!reading_)
        return WriteText(WideToUtf8(text));
    nstl::string utf8;
    return ReadText(utf8) && Utf8ToWide(utf8, text);
}

bool CXMLChunkSaver::DataChunkGUID(const char* name, Guid& guid, int index) {
    // With a name the value has a chunk of its own; without one the current chunk is used and
    // index is ignored. After a successful start nothing returns early, because FinishChunk must
    // run even when the value is malformed.
    if (name != nullptr && !StartChunk(name, index))
        return false;
    bool done;
    if (reading_) {
        nstl::string text;
        done = ReadText(text);
        if (done) {
            const Guid read = Guid::FromString(text, &done);
            if (done)
                guid = read;
        }
    } else {
        done = WriteText(Guid::ToString(guid));
    }
    if (name != nullptr)
        FinishChunk();
    return done;
}

bool CXMLChunkSaver::DataChunkBinary(const char* name, void* data, int length, int index) {
    if (length <= 0 || data == nullptr) {
        nstl::Report(kSource, __LINE__, "Wrong size passed");
        return false;
    }
    if (name != nullptr && !StartChunk(name, index))
        return false;
    const auto size = static_cast<std::size_t>(length);
    bool done;
    if (reading_) {
        nstl::string text;
        done = ReadText(text);
        if (done) {
            // An empty text fills the whole block with zeros and counts as success.
            if (text.empty()) {
                std::memset(data, 0, size);
            } else {
                // Two hex digits make one byte, so a length of 4 expects 8 characters. Any other
                // size is reported, but the conversion still runs and the result is still true.
                if (text.size() != size * 2)
                    nstl::Report(kSource, __LINE__, "Wrong bin chunk size");
                // At most `length` bytes are taken, whatever the text holds.
                StrProc::HexToBytes(text.c_str(), data, size);
            }
        }
    } else {
        const auto hex = std::make_unique<char[]>(size * 2);
        StrProc::BytesToHex(data, size, hex.get(), size * 2);
        // The buffer has no room for a terminator, so the string takes an explicit length.
        done = WriteText(nstl::string(hex.get(), size * 2));
    }
    if (name != nullptr)
        FinishChunk();
    return done;
}

// ---- attributes ----

NXml::XmlAttribute* CXMLChunkSaver::ReadAttribute(const char* name) {
    if (readCurrent_ == nullptr || name == nullptr)
        return nullptr;
    return NXml::CXmlReader::FindAttribute(readCurrent_, name);
}

bool CXMLChunkSaver::WriteAttribute(const char* name, const nstl::string& value) {
    if (writeCurrent_ == nullptr || name == nullptr)
        return false;
    // Blanks at the ends stay plain here, as only an element's text needs them written as
    // references.
    writeCurrent_->SetAttribute(name, AsWritten(value, false));
    return true;
}

nstl::string CXMLChunkSaver::ResolveHref(const nstl::string& value) const {
    // One leading slash makes the path start from the root: "/ui/a.xml" gives "ui/a.xml".
    // Otherwise the current folder, which is empty or ends in '/', goes in front: with "ui/",
    // "b.xml" gives "ui/b.xml". Dots are collapsed last, over the joined path.
    if (value.empty())
        return nstl::string();
    nstl::string path;
    if (value[0] == '/' || value[0] == '\\')
        path = value.Substr(1);
    else
        path = currentFolder_ + value;
    return NFile::CollapseDots(path, '/');
}

bool CXMLChunkSaver::AttributeString(const char* name, nstl::string& value) {
    // An href is written with a slash in front so that it reads back the same whatever folder is
    // current then: "ui/a.xml" is stored as "/ui/a.xml", and ResolveHref takes the slash off
    // again.
    const bool isHref = name != nullptr && std::strcmp(name, "href") == 0;
    if (!reading_) {
        nstl::string utf8;
        if (!StrProc::AnsiToUtf8(&utf8, value))
            utf8 = value;
        return WriteAttribute(name, isHref ? "/" + utf8 : utf8);
    }
    const NXml::XmlAttribute* attribute = ReadAttribute(name);
    if (attribute == nullptr)
        return false;
    nstl::string ansi;
    if (!StrProc::Utf8ToAnsi(&ansi, Decoded(attribute->value))) {
        nstl::Report(kSource, __LINE__, "Text is not UTF-8");
        return false;
    }
    value = isHref ? ResolveHref(ansi) : ansi;
    return true;
}

bool CXMLChunkSaver::AttributeWString(const char* name, nstl::wstring& value) {
    if (!reading_)
        return WriteAttribute(name, WideToUtf8(value));
    const NXml::XmlAttribute* attribute = ReadAttribute(name);
    return attribute != nullptr && Utf8ToWide(Decoded(attribute->value), value);
}

bool CXMLChunkSaver::AttributeInt(const char* name, int& value) {
    if (!reading_)
        return WriteAttribute(name, IntegerText(value));
    const NXml::XmlAttribute* attribute = ReadAttribute(name);
    // A missing or empty attribute fails here, whereas DataChunkInt may keep the field and return
    // true. That is why read can start from 0.
    if (attribute == nullptr || attribute->value.empty())
        return false;
    std::int64_t read = 0;
    if (!NXml::ParseChunkInt(attribute->value.data, attribute->value.length, 32, &read)) {
        ReportOutOfRange(name);
        return false;
    }
    value = static_cast<int>(read);
    return true;
}

bool CXMLChunkSaver::AttributeBool(const char* name, bool& value) {
    if (!reading_)
        return WriteAttribute(name, BoolText(value));
    const NXml::XmlAttribute* attribute = ReadAttribute(name);
    if (attribute == nullptr)
        return false;
    // Unlike in DataChunkBool, an empty value is not refused but goes to the parser, whose answer
    // is stored.
    value = NXml::ParseChunkBool(attribute->value.data, attribute->value.length);
    return true;
}

bool CXMLChunkSaver::AttributeDouble(const char* name, double& value) {
    if (!reading_)
        return WriteAttribute(name, RealText(value));
    // Only the named attribute counts; FindValue's search through children does not apply to the
    // attribute calls.
    const NXml::XmlAttribute* attribute = ReadAttribute(name);
    if (attribute == nullptr)
        return false;
    if (!NXml::ParseChunkDouble(attribute->value.data, attribute->value.length, &value)) {
        ReportOutOfRange(name);
        return false;
    }
    return true;
}

bool CXMLChunkSaver::AttributeFloat(const char* name, float& value) {
    if (!reading_)
        return WriteAttribute(name, RealText(value));
    const NXml::XmlAttribute* attribute = ReadAttribute(name);
    if (attribute == nullptr)
        return false;
    // Parses straight into the float, without the detour through double that lets ReadReal serve
    // both types.
    if (!NXml::ParseChunkFloat(attribute->value.data, attribute->value.length, &value)) {
        ReportOutOfRange(name);
        return false;
    }
    return true;
}
