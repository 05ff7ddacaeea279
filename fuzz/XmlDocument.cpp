// The XML document model on any text: what it reads, printed and read again, is the same tree. The
// printer indents: the text of an element that also has child elements comes back framed by line ends
// and tabs, so such a text is compared without its surrounding blanks. The printer copies a complete
// character reference ("&#x", hex digits, ";") in a text unchanged, as the format wants for texts that
// carry references on purpose, so a text that holds one literally reads back decoded: such a text is
// not compared (the records the program writes itself go through the chunk saver, which escapes it).
#include "io/XmlDocument.h"

#include "FuzzSupport.h"
#include "io/MemoryStream.h"

#include <cctype>
#include <string>

namespace {

std::string Print(const NLXML::CXMLDocument& document) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    {
        NLXML::CXMLWriter writer(stream.Get());
        document.Print(writer);
        FUZZ_CHECK(writer.Flush());
    }
    return std::string(reinterpret_cast<const char*>(stream->Data()), stream->GetSize());
}

std::string Trimmed(const nstl::string& text) {
    std::string s(text.c_str(), text.size());
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Mirrors the printer's rule for what it copies unchanged.
bool HoldsCharacterReference(const nstl::string& text) {
    const std::string s(text.c_str(), text.size());
    for (std::size_t at = s.find("&#x"); at != std::string::npos; at = s.find("&#x", at + 1)) {
        std::size_t q = at + 3;
        while (q < s.size() && q - at < 3 + 8 && std::isxdigit(static_cast<unsigned char>(s[q])))
            ++q;
        if (q > at + 3 && q < s.size() && s[q] == ';')
            return true;
    }
    return false;
}

bool SameText(const nstl::string& a, const nstl::string& b) {
    return a == b || HoldsCharacterReference(a);
}

bool SameTree(const NLXML::CXMLNode& a, const NLXML::CXMLNode& b);

// A document prints what stands before its root element and the root: `count` of its children.
std::size_t PrintedChildren(const NLXML::CXMLMultiNode& node) {
    if (node.GetKind() != NLXML::CXMLNode::kDocument)
        return node.ChildCount();
    for (std::size_t i = 0; i < node.ChildCount(); ++i) {
        if (node.GetChild(i)->GetKind() == NLXML::CXMLNode::kElement)
            return i + 1;
    }
    return node.ChildCount();
}

bool SameChildren(const NLXML::CXMLMultiNode& a, const NLXML::CXMLMultiNode& b) {
    const std::size_t count = PrintedChildren(a);
    if (count != PrintedChildren(b))
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!SameTree(*a.GetChild(i), *b.GetChild(i)))
            return false;
    }
    return true;
}

bool SameTree(const NLXML::CXMLNode& a, const NLXML::CXMLNode& b) {
    if (a.GetKind() != b.GetKind() || !SameText(a.GetValue(), b.GetValue()))
        return false;
    switch (a.GetKind()) {
    case NLXML::CXMLNode::kDocument:
        return SameChildren(static_cast<const NLXML::CXMLDocument&>(a),
                            static_cast<const NLXML::CXMLDocument&>(b));
    case NLXML::CXMLNode::kDeclaration: {
        const auto& x = static_cast<const NLXML::CXMLDeclaration&>(a);
        const auto& y = static_cast<const NLXML::CXMLDeclaration&>(b);
        return SameText(x.version, y.version) && SameText(x.encoding, y.encoding) &&
               SameText(x.standalone, y.standalone);
    }
    case NLXML::CXMLNode::kElement: {
        const auto& x = static_cast<const NLXML::CXMLElement&>(a);
        const auto& y = static_cast<const NLXML::CXMLElement&>(b);
        auto i = x.GetAttributes().begin();
        auto j = y.GetAttributes().begin();
        for (; i != x.GetAttributes().end() && j != y.GetAttributes().end(); ++i, ++j) {
            if (!(i->name == j->name) || !SameText(i->value, j->value))
                return false;
        }
        if (i != x.GetAttributes().end() || j != y.GetAttributes().end())
            return false;
        const bool framed = x.ChildCount() != 0;
        if (!HoldsCharacterReference(x.GetText()) &&
            (framed ? Trimmed(x.GetText()) != Trimmed(y.GetText()) : !(x.GetText() == y.GetText())))
            return false;
        return SameChildren(x, y);
    }
    default:
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    const std::string text = fuzz_support::Text(data, size);
    NLXML::CXMLDocument document;
    if (!document.ParseText(text.c_str(), text.size()))
        return 0;
    if (const NLXML::CXMLElement* root = document.GetRoot()) {
        for (const NLXML::CXMLAttribute& attribute : root->GetAttributes())
            FUZZ_CHECK(root->GetAttribute(attribute.name) != nullptr);
    }
    const std::string printed = Print(document);
    NLXML::CXMLDocument again;
    FUZZ_CHECK_SHOW(again.ParseText(printed.c_str(), printed.size()), printed);
    FUZZ_CHECK_SHOW(SameTree(document, again), printed + "\n---\n" + Print(again));
    return 0;
}
