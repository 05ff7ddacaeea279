/*
 * Turns XML text into a tree of elements that callers then search by name. The constructor copies
 * the text, Parse finds the root tag and keeps a stack of open elements, and ParseTag reads one
 * opening tag with the help of ParseAttributes. Each parsing step takes a position and returns the
 * one where the next step goes on, bounded by end_. Slices point into text_ and the tree's links
 * into the pools, so both must outlive any use of the tree. Values stay undecoded there;
 * DecodeText works on a string that the caller has taken out.
 */
#include "io/XmlReader.h"

#include "basic/StrProc.h"
#include "nstl/Report.h"

#include <cstring>
#include <vector>

namespace NXml {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where a name ends.
bool IsNameStop(char c) {
    return IsBlank(c) || c == '/' || c == '<' || c == '=' || c == '>';
}

const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && IsBlank(*p))
        ++p;
    return p;
}

// Returns end, not null, when the character is missing, so callers can take the distance as a
// length without another check.
const char* FindChar(const char* p, const char* end, char c) {
    const void* hit = p < end ? std::memchr(p, c, static_cast<std::size_t>(end - p)) : nullptr;
    return hit ? static_cast<const char*>(hit) : end;
}

// Skips "!" constructs (comments, and whatever else starts with "<!") from the "!" on: each runs to the
// next "-->", and constructs that follow one another are skipped together.
const char* SkipBang(const char* p, const char* end) {
    while (p < end && *p == '!') {
        const void* close = memmem(p, static_cast<std::size_t>(end - p), "-->", 3);
        if (close == nullptr)
            return end;
        p = SkipBlanks(static_cast<const char*>(close) + 3, end);
        // Stepping over the "<" puts p on the next "!", which the loop needs. Without the break,
        // plain text that starts with "!" after a comment would be taken for another construct.
        if (end - p >= 2 && p[0] == '<' && p[1] == '!')
            ++p;
        else
            break;
    }
    return p;
}

} // namespace

// Records come from blocks that live as long as the reader, so that parsing a large document makes few
// allocations and every record keeps its address.
template <class T>
class CXmlReader::Pool {
public:
    static constexpr std::size_t kBlock = 32;

    // used_ counts the records taken from the last block only. The 33rd call finds used_ at 32,
    // adds a block and returns its first record. Growth of blocks_ moves the owning pointers, not
    // the records, so addresses handed out earlier stay valid.
    T* Take() {
        if (used_ == kBlock || blocks_.empty()) {
            blocks_.push_back(std::make_unique<T[]>(kBlock));
            used_ = 0;
        }
        return &blocks_.back()[used_++];
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t used_ = 0;
};

// Defined here, like the destructor, because the header only declares Pool, and destroying the
// unique_ptr members needs its full definition.
CXmlReader::CXmlReader() = default;

CXmlReader::CXmlReader(const char* data, const char* end) {
    // Null or reversed bounds count as length 0; the copy then holds just the terminator and Parse
    // returns at once.
    const std::size_t length = data != nullptr && end > data ? static_cast<std::size_t>(end - data) : 0;
    text_ = std::make_unique<char[]>(length + 1);
    if (length != 0)
        std::memcpy(text_.get(), data, length);
    text_[length] = '\0';
    end_ = text_.get() + length;
    Parse();
}

CXmlReader::~CXmlReader() = default;

// The root is emptied first because it points into the pools. Child elements, attributes and
// slices obtained earlier dangle after this call.
void CXmlReader::DestroyContents() {
    root_ = XmlElement();
    elements_.reset();
    attributes_.reset();
    text_.reset();
    end_ = nullptr;
    tooDeep_ = false;
}

XmlElement* CXmlReader::NewElement() {
    if (!elements_)
        elements_ = std::make_unique<Pool<XmlElement>>();
    return elements_->Take();
}

XmlAttribute* CXmlReader::NewAttribute() {
    if (!attributes_)
        attributes_ = std::make_unique<Pool<XmlAttribute>>();
    return attributes_->Take();
}

void CXmlReader::Parse() {
    const char* end = end_;
    const char* p = FindChar(text_.get(), end, '<');
    // The search restarts one past the "<" of the declaration, or it would find that same
    // character again.
    if (p < end && p + 1 < end && p[1] == '?')
        p = FindChar(p + 1, end, '<');
    if (p >= end)
        return;
    bool hasContent = false;
    p = ParseTag(&root_, p + 1, &hasContent);
    if (!hasContent)
        return;

    // The open elements; kept here rather than on the call stack so that nesting costs no stack.
    nstl::vector<XmlElement*> open;
    open.push_back(&root_);
    while (!open.empty()) {
        p = SkipBlanks(p, end);
        if (p >= end)
            break;
        XmlElement* current = open.back();
        if (*p != '<') {
            const char* stop = FindChar(p, end, '<');
            // Blanks before the text were skipped, those after it stay. A later run replaces an
            // earlier one: "<a>x<b/>y</a>" leaves "y" as the text of a.
            current->text = Slice{p, static_cast<std::size_t>(stop - p)};
            p = stop;
            continue;
        }
        if (p + 1 < end && p[1] == '/') {
            // The closing name is not checked: any closing tag closes the current element.
            const char* close = FindChar(p, end, '>');
            p = close < end ? close + 1 : end;
            open.pop_back();
            continue;
        }
        if (p + 1 < end && p[1] == '!') {
            p = SkipBang(p + 1, end);
            continue;
        }
        // The root counts as level 1, so a child found with 256 elements open would be level 257
        // and ends the parse, even if it has no content of its own.
        if (static_cast<int>(open.size()) >= kMaxDepth) {
            tooDeep_ = true;
            nstl::Report("LightXml", __LINE__, "XML nesting too deep");
            break;
        }
        XmlElement* child = NewElement();
        // Linked before its tag is parsed, so a child whose tag breaks off still appears in the
        // tree with what was read of it.
        current->children.push_back(child);
        p = ParseTag(child, p + 1, &hasContent);
        if (hasContent)
            open.push_back(child);
    }
}

// Expects p just after the "<". hasContent becomes true only if the tag ends in ">" without a "/"
// before it; Parse then pushes the element and waits for a closing tag.
const char* CXmlReader::ParseTag(XmlElement* element, const char* p, bool* hasContent) {
    const char* end = end_;
    *hasContent = false;
    // Matters for the root alone, since Parse skips "!" constructs before it calls this for a
    // child. SkipBang may stop on the "<" of the real tag, which has to be stepped over to reach
    // the name.
    if (p < end && *p == '!') {
        p = SkipBang(p, end);
        if (p < end && *p == '<')
            ++p;
    }
    p = SkipBlanks(p, end);
    const char* name = p;
    while (p < end && !IsNameStop(*p))
        ++p;
    element->name = Slice{name, static_cast<std::size_t>(p - name)};

    // Runs at most twice: the first round may read the attributes, the second only looks at what
    // stopped them.
    for (bool attributesRead = false;; attributesRead = true) {
        p = SkipBlanks(p, end);
        if (p >= end)
            return p;
        if (*p == '>') {
            *hasContent = true;
            return p + 1;
        }
        if (*p == '/') {
            ++p;
            return p < end && *p == '>' ? p + 1 : p;
        }
        if (attributesRead)
            break;
        p = ParseAttributes(element, p);
    }
    // Something the attribute syntax does not take (a value without quotes, a stray character): the rest
    // of the tag is passed over so that the element still gets its content.
    const char* close = p;
    while (close < end && *close != '>' && *close != '<')
        ++close;
    // In "<a b=c/>" the attributes stop at "c", the scan finds ">" and the "/" before it marks the
    // element as empty. Reading close[-1] stays inside the tag because p itself is not on ">". A
    // "<" first means the tag was never finished, so the element ends without content.
    if (close >= end || *close == '<')
        return p;
    *hasContent = close[-1] != '/';
    return close + 1;
}

const char* CXmlReader::ParseAttributes(XmlElement* element, const char* p) {
    const char* end = end_;
    for (;;) {
        p = SkipBlanks(p, end);
        if (p >= end || *p == '/' || *p == '>')
            return p;
        const char* name = p;
        while (p < end && !IsNameStop(*p))
            ++p;
        if (p == name)
            return p;
        const Slice nameSlice{name, static_cast<std::size_t>(p - name)};
        p = SkipBlanks(p, end);
        if (p >= end || *p != '=')
            return p;
        p = SkipBlanks(p + 1, end);
        // Single quotes are taken as well: the document model prints a value that holds a double quote
        // between single quotes, and such a value must read back.
        if (p >= end || (*p != '"' && *p != '\''))
            return p;
        const char* value = p + 1;
        // The closing quote must be the same character as the opening one. If it is missing, the
        // value runs to the end of the text.
        const char* close = FindChar(value, end, *p);
        XmlAttribute* attribute = NewAttribute();
        attribute->name = nameSlice;
        attribute->value = Slice{value, static_cast<std::size_t>(close - value)};
        element->attributes.push_back(attribute);
        if (nameSlice.Equals("href"))
            element->href = attribute;
        else if (nameSlice.Equals("data"))
            element->data = attribute;
        p = close < end ? close + 1 : end;
    }
}

namespace {

// Searches in a circle from the cursor and leaves it just past the hit. With three items and the
// cursor at 3, the search starts again at 0. Repeated calls with one name therefore step through
// items that share it, and a miss leaves the cursor alone.
template <class T>
T* FindByName(nstl::vector<T*>& items, std::size_t& cursor, const char* name) {
    const std::size_t count = items.size();
    if (count == 0 || name == nullptr)
        return nullptr;
    const std::size_t start = cursor % count;
    for (std::size_t step = 0; step < count; ++step) {
        std::size_t i = start + step;
        if (i >= count)
            i -= count;
        if (items[i]->name.Equals(name)) {
            cursor = i + 1;
            return items[i];
        }
    }
    return nullptr;
}

} // namespace

XmlElement* CXmlReader::FindChild(XmlElement* element, const char* name) {
    return element ? FindByName(element->children, element->childCursor, name) : nullptr;
}

XmlAttribute* CXmlReader::FindAttribute(XmlElement* element, const char* name) {
    return element ? FindByName(element->attributes, element->attributeCursor, name) : nullptr;
}

// Compacts in one pass: out never gets ahead of i, so no unread byte is overwritten. Decoded
// output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
void DecodeText(nstl::string& text) {
    static constexpr struct {
        const char* name;
        std::size_t length;
        char value;
    } kEntities[] = {
        {"amp;", 4, '&'}, {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"quot;", 5, '"'}, {"apos;", 5, '\''}};

    char* s = text.data();
    const std::size_t n = text.size();
    std::size_t out = 0;
    for (std::size_t i = 0; i < n;) {
        if (s[i] == '&') {
            const std::size_t left = n - i - 1;
            // left counts the bytes after the ampersand. For "&#x41;" it is at least 5, the digits
            // give 4 * 16 + 1 = 65, which is "A", and all 6 bytes are consumed.
            if (left >= 5 && s[i + 1] == '#' && s[i + 2] == 'x' && s[i + 5] == ';') {
                const int high = StrProc::HexDigitValue(s[i + 3]);
                const int low = StrProc::HexDigitValue(s[i + 4]);
                if (high >= 0 && low >= 0) {
                    s[out++] = static_cast<char>(high * 16 + low);
                    i += 6;
                    continue;
                }
            }
            bool replaced = false;
            for (const auto& entity : kEntities) {
                if (left >= entity.length && std::memcmp(s + i + 1, entity.name, entity.length) == 0) {
                    s[out++] = entity.value;
                    i += 1 + entity.length;
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        s[out++] = s[i++];
    }
    text.resize(out);
}

} // namespace NXml
