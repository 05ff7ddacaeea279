/*
 * Reads XML text into the node tree by recursive descent. Each Parse takes the current position
 * and the end, and returns the position after its node, or null, which every caller passes
 * straight up so that one malformed node fails the whole parse. CXMLDocument::Parse and
 * CXMLElement::ParseContent let Identify choose the node type from the first characters, parse the
 * node, and add it to the tree only once it succeeded. Nodes added to a document before a failure
 * stay there.
 */
#include "io/XmlDocument.h"
#include "io/XmlReader.h"
#include "nstl/Report.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace NLXML {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAlpha(char c) {
    // The cast is needed because isalpha is undefined for negative values other than EOF, which a
    // plain char can hold for bytes above 127.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && IsBlank(*p))
        ++p;
    return p;
}

bool StartsWith(const char* p, const char* end, const char* word) {
    const std::size_t n = std::strlen(word);
    // p must not lie beyond end: the difference is converted to an unsigned size and would turn
    // into a huge length.
    return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, word, n) == 0;
}

const char* Find(const char* p, const char* end, const char* word) {
    if (p >= end)
        return nullptr;
    return static_cast<const char*>(memmem(p, static_cast<std::size_t>(end - p), word, std::strlen(word)));
}

// A name: a letter or "_" first, then letters, digits, "-", ".", ":" or "_". Null when there is none.
const char* ReadName(const char* p, const char* end, nstl::string& name) {
    if (p == nullptr) {
        nstl::Report("LightXmlUtils", __LINE__, "null pointer to read name");
        return nullptr;
    }
    if (p >= end || !(IsAlpha(*p) || *p == '_'))
        return nullptr;
    const char* start = p;
    while (p < end &&
           (std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.' || *p == ':' || *p == '_'))
        ++p;
    // The name is assigned only on success, so a failed read leaves the caller's string as it was.
    name.assign(start, p);
    return p;
}

nstl::string Decoded(const char* first, const char* last) {
    nstl::string text(first, last);
    NXml::DecodeText(text);
    return text;
}

bool IsAllBlank(const char* first, const char* last) {
    for (; first < last; ++first) {
        if (!IsBlank(*first))
            return false;
    }
    return true;
}

// Counts the elements open on this thread, so that hostile nesting fails instead of overflowing the stack.
class DepthGuard {
public:
    // The element counts itself before TooDeep is asked, so 256 nested elements pass and the 257th
    // fails. The destructor undoes the count on every return path, so a failed parse does not use
    // up depth for the next one.
    DepthGuard() { ++Depth(); }
    ~DepthGuard() { --Depth(); }
    bool TooDeep() const { return Depth() > kMaxParseDepth; }

private:
    static int& Depth() {
        thread_local int depth = 0;
        return depth;
    }
};

} // namespace

std::unique_ptr<CXMLNode> CXMLMultiNode::Identify(const char* p, const char* end) {
    if (p >= end || *p != '<')
        return nullptr;
    if (StartsWith(p, end, "<?xml"))
        return std::make_unique<CXMLDeclaration>();
    if (p + 1 < end && (IsAlpha(p[1]) || p[1] == '_'))
        return std::make_unique<CXMLElement>();
    if (StartsWith(p, end, "<!--"))
        return std::make_unique<CXMLComment>();
    // Any other markup lands here, for instance "<!DOCTYPE x>". So does "</", which is why
    // ParseContent has to test for a closing tag before it calls Identify.
    return std::make_unique<CXMLUnknown>();
}

bool CXMLDocument::ParseText(const char* text, std::size_t length) {
    // The node parsers rely on a terminating zero byte.
    const nstl::string copy(text, length);
    // Children already in the document are not cleared; newly parsed nodes are appended after
    // them.
    return Parse(copy.data(), copy.data() + copy.size()) != nullptr && !children_.empty();
}

const char* CXMLDocument::Parse(const char* p, const char* end) {
    p = SkipBlanks(p, end);
    while (p < end) {
        std::unique_ptr<CXMLNode> node = Identify(p, end);
        // Loose text between top-level nodes ends the parse without an error. ParseText then still
        // succeeds if the document holds a node.
        if (!node)
            return p;
        p = node->Parse(p, end);
        if (p == nullptr)
            return nullptr;
        AddChild(std::move(node));
        p = SkipBlanks(p, end);
    }
    return p;
}

const char* CXMLElement::Parse(const char* p, const char* end) {
    const DepthGuard depth;
    if (depth.TooDeep()) {
        nstl::Report("LightXmlUtils", __LINE__, "XML nesting too deep");
        return nullptr;
    }
    if (p >= end || *p != '<')
        return nullptr;
    // The name goes into value_, where ParseContent later compares it with the closing tag.
    p = ReadName(p + 1, end, value_);
    if (p == nullptr)
        return nullptr;
    for (;;) {
        p = SkipBlanks(p, end);
        if (p >= end)
            return nullptr;
        // A "/" without ">" right after it falls through to ParseAttribute, which finds no name
        // there and fails the element.
        if (StartsWith(p, end, "/>"))
            return p + 2;
        if (*p == '>')
            return ParseContent(p + 1, end);
        p = ParseAttribute(p, end);
        if (p == nullptr)
            return nullptr;
    }
}

const char* CXMLElement::ParseAttribute(const char* p, const char* end) {
    nstl::string name;
    p = ReadName(p, end, name);
    if (p == nullptr)
        return nullptr;
    p = SkipBlanks(p, end);
    if (p >= end || *p != '=')
        return nullptr;
    p = SkipBlanks(p + 1, end);
    if (p >= end)
        return nullptr;
    const char* valueStart;
    const char* valueEnd;
    if (*p == '"' || *p == '\'') {
        const char quote = *p;
        valueStart = p + 1;
        valueEnd = valueStart;
        while (valueEnd < end && *valueEnd != quote)
            ++valueEnd;
        if (valueEnd >= end)
            return nullptr;
        p = valueEnd + 1;
    } else {
        valueStart = p;
        // An unquoted value also stops at "/" so that "<a x=1/>" gives "1" and leaves "/>" for the
        // caller. A value containing a slash therefore needs quotes.
        while (p < end && !IsBlank(*p) && *p != '/' && *p != '>')
            ++p;
        valueEnd = p;
    }
    // A repeated attribute name is not an error: SetAttribute keeps the last value.
    SetAttribute(name, Decoded(valueStart, valueEnd));
    return p;
}

const char* CXMLElement::ParseContent(const char* p, const char* end) {
    while (p < end) {
        if (*p != '<') {
            const char* stop = p;
            while (stop < end && *stop != '<')
                ++stop;
            // Blank runs are skipped so that the indentation between children does not replace
            // real text. Each non-blank run replaces the one before: "one<b/>two" leaves "two".
            if (!IsAllBlank(p, stop))
                text_ = Decoded(p, stop);
            p = stop;
            continue;
        }
        if (StartsWith(p, end, "</")) {
            nstl::string closing;
            p = ReadName(p + 2, end, closing);
            if (p == nullptr || !(closing == value_))
                return nullptr;
            p = SkipBlanks(p, end);
            return p < end && *p == '>' ? p + 1 : nullptr;
        }
        std::unique_ptr<CXMLNode> child = Identify(p, end);
        // Identify cannot return null here, since p is before end and points at "<".
        p = child->Parse(p, end);
        if (p == nullptr)
            return nullptr;
        AddChild(std::move(child));
    }
    // The text ran out before the closing tag.
    return nullptr;
}

const char* CXMLDeclaration::Parse(const char* p, const char* end) {
    if (!StartsWith(p, end, "<?xml"))
        return nullptr;
    p += 5;
    for (;;) {
        p = SkipBlanks(p, end);
        if (p >= end)
            return nullptr;
        if (*p == '>')
            return p + 1;
        const char* word = p;
        // The "?" of the closing "?>" is read as a word too. It matches no field and is skipped,
        // which leaves p on the ">" that ends the declaration.
        while (p < end && !IsBlank(*p) && *p != '=' && *p != '>')
            ++p;
        const std::size_t length = static_cast<std::size_t>(p - word);
        nstl::string* field = nullptr;
        // The length is tested first because word is not terminated; without it "versions" would
        // match on its first seven letters. Case is ignored.
        if (length == 7 && strncasecmp(word, "version", 7) == 0)
            field = &version;
        else if (length == 8 && strncasecmp(word, "encoding", 8) == 0)
            field = &encoding;
        else if (length == 10 && strncasecmp(word, "standalone", 10) == 0)
            field = &standalone;
        // The "=" must follow the word directly. Anything else is skipped up to a blank or ">",
        // and the fields keep their values.
        if (field == nullptr || p >= end || *p != '=') {
            while (p < end && !IsBlank(*p) && *p != '>')
                ++p;
            continue;
        }
        p = SkipBlanks(p + 1, end);
        if (p < end && (*p == '"' || *p == '\'')) {
            const char quote = *p;
            const char* close = p + 1;
            while (close < end && *close != quote)
                ++close;
            if (close >= end)
                return nullptr;
            // A field given empty reads as one not given: the printer leaves empty fields out, and
            // one left out reads back as its default.
            if (close > p + 1)
                *field = Decoded(p + 1, close);
            p = close + 1;
        }
    }
}

const char* CXMLComment::Parse(const char* p, const char* end) {
    if (!StartsWith(p, end, "<!--"))
        return nullptr;
    // The search starts behind the opening "<!--", so its dashes cannot also serve as the closing
    // ones: "<!-->" alone is malformed.
    const char* close = Find(p + 4, end, "-->");
    if (close == nullptr)
        return nullptr;
    // The printer writes a comment's text with the special characters as entities (so that no text can
    // close the comment early); read it back the same way.
    value_ = Decoded(p + 4, close);
    return close + 3;
}

const char* CXMLUnknown::Parse(const char* p, const char* end) {
    if (p >= end || *p != '<')
        return nullptr;
    const char* close = p + 1;
    while (close < end && *close != '>')
        ++close;
    if (close >= end)
        return nullptr;
    // Stored without decoding because Print writes it without escaping. The node ends at the first
    // ">", even one inside quotes.
    value_.assign(p + 1, close);
    return close + 1;
}

const char* CXMLText::Parse(const char* p, const char* end) {
    const char* stop = p;
    while (stop < end && *stop != '<')
        ++stop;
    value_ = Decoded(p, stop);
    return stop;
}

} // namespace NLXML
