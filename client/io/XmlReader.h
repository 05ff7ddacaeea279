#pragma once

#include "basic/ObjectBase.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstddef>
#include <cstring>
#include <memory>

// A tolerant, one-pass XML reader. The text is copied once and parsed in place: names, texts and
// attribute values are slices of that copy, and nothing is decoded while parsing. Malformed input gives a
// partial tree (an element ends where its syntax breaks; an attribute list ends at the first attribute
// that is not name="value" or name='value', and the rest of that tag is passed over). Only elements nested
// deeper than kMaxDepth stop the reading: the reader is then marked failed, so that a hostile document is
// refused as a whole.
namespace NXml {

struct Slice {
    const char* data = nullptr;
    std::size_t length = 0;

    bool empty() const { return length == 0; }
    bool Equals(const char* text) const {
        const std::size_t n = std::strlen(text);
        return n == length && (n == 0 || std::memcmp(data, text, n) == 0);
    }
    nstl::string ToString() const { return nstl::string(data, length); }
};

struct XmlAttribute {
    Slice name;
    Slice value;
};

struct XmlElement {
    Slice name;
    Slice text;
    nstl::vector<XmlElement*> children;
    nstl::vector<XmlAttribute*> attributes;
    XmlAttribute* href = nullptr;
    XmlAttribute* data = nullptr;
    // Where the next lookup starts: fields read in the order they were written cost one comparison each.
    std::size_t childCursor = 0;
    std::size_t attributeCursor = 0;
};

class CXmlReader : public CObjectBase {
public:
    static constexpr int kMaxDepth = 256;

    CXmlReader();
    // Copies [data, end) and parses it. An empty or null input gives an empty root.
    CXmlReader(const char* data, const char* end);
    ~CXmlReader() override;

    void DestroyContents() override;
    int GetObjectSize() const override { return static_cast<int>(sizeof(*this)); }

    XmlElement* GetRoot() { return &root_; }
    // True when the document nested elements deeper than kMaxDepth; the tree then holds what was read
    // before that point.
    bool IsTooDeep() const { return tooDeep_; }

    // The child element with exactly that name, or null.
    static XmlElement* FindChild(XmlElement* element, const char* name);
    // The attribute with exactly that name, or null.
    static XmlAttribute* FindAttribute(XmlElement* element, const char* name);

private:
    template <class T>
    class Pool;

    void Parse();
    const char* ParseTag(XmlElement* element, const char* p, bool* hasContent);
    const char* ParseAttributes(XmlElement* element, const char* p);
    XmlElement* NewElement();
    XmlAttribute* NewAttribute();

    std::unique_ptr<char[]> text_;
    const char* end_ = nullptr;
    XmlElement root_;
    std::unique_ptr<Pool<XmlElement>> elements_;
    std::unique_ptr<Pool<XmlAttribute>> attributes_;
    bool tooDeep_ = false;
};

// Decodes character references ("&#x" two hex digits ";") and the five named entities in place; any other
// ampersand stays. The result is never longer than the input.
void DecodeText(nstl::string& text);

} // namespace NXml
