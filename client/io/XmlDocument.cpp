/*
 * Builds the XML tree, finds elements and attributes in it, and prints it through a CXMLWriter.
 * Printing recurses: each container calls Print on its children, and an element passes them an
 * indentation string one tab longer than its own. The line break after a node, and any indentation
 * before it, come from its parent, so a node's own Print writes neither. Text, comments, attribute
 * values and declaration fields pass through EscapeText, while names and CXMLUnknown values are
 * written unchanged.
 */
#include "io/XmlDocument.h"

#include <cstring>

namespace NLXML {

namespace {

constexpr char kLineEnd[] = "\r\n";

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Length of a character reference "&#x" hex digits ";" starting at p, or 0. Only a complete reference is
// kept as written: anything looser could carry markup through unescaped.
std::size_t CharacterReferenceLength(const char* p, const char* end) {
    // Five characters make the shortest complete reference, such as "&#x9;". The caller has
    // already seen the "&" at p, so it is not tested here.
    if (end - p < 5 || p[1] != '#' || p[2] != 'x')
        return 0;
    const char* q = p + 3;
    // At most eight digits are taken. A ninth leaves q on a digit instead of ";" and the reference
    // is refused; "&#x41;" gives a length of 6.
    while (q < end && q - p < 3 + 8 && IsHexDigit(*q))
        ++q;
    if (q == p + 3 || q >= end || *q != ';')
        return 0;
    return static_cast<std::size_t>(q + 1 - p);
}

void PrintQuoted(CXMLWriter& writer, const nstl::string& value) {
    // EscapeText turns both kinds of quote into entities, so the value cannot end the attribute
    // early whichever delimiter is chosen.
    const char quote = value.Find('"') >= 0 ? '\'' : '"';
    writer.Put(quote);
    EscapeText(writer, value);
    writer.Put(quote);
}

} // namespace

void EscapeText(CXMLWriter& writer, const char* text, std::size_t length) {
    const char* end = text + length;
    // The first character not yet written. Plain characters only advance p, and the stretch from
    // run to p is written in one go when an entity is due: "a<b" writes "a", "&lt;" and, after the
    // loop, "b".
    const char* run = text;
    for (const char* p = text; p < end;) {
        const char* entity = nullptr;
        switch (*p) {
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '&':
            if (const std::size_t reference = CharacterReferenceLength(p, end)) {
                // run stays where it is, so the reference goes out with the next stretch. Named
                // entities get no such exemption: "&amp;" in the text becomes "&amp;amp;".
                p += reference;
                continue;
            }
            entity = "&amp;";
            break;
        default:
            ++p;
            continue;
        }
        writer.Write(run, static_cast<std::size_t>(p - run));
        writer.Write(entity);
        run = ++p;
    }
    writer.Write(run, static_cast<std::size_t>(end - run));
}

void EscapeText(CXMLWriter& writer, const nstl::string& text) {
    EscapeText(writer, text.data(), text.size());
}

// ---- building ----

CXMLNode* CXMLMultiNode::AddChild(std::unique_ptr<CXMLNode> child) {
    children_.push_back(std::move(child));
    return children_.back().get();
}

CXMLElement* CXMLMultiNode::AddElement(const nstl::string& name) {
    return static_cast<CXMLElement*>(AddChild(std::make_unique<CXMLElement>(name)));
}

CXMLElement* CXMLMultiNode::FindElement(const char* name) const {
    for (const auto& child : children_) {
        if (child->GetKind() == kElement && child->GetValue() == name)
            return static_cast<CXMLElement*>(child.get());
    }
    return nullptr;
}

CXMLElement* CXMLDocument::GetRoot() const {
    for (const auto& child : children_) {
        if (child->GetKind() == kElement)
            return static_cast<CXMLElement*>(child.get());
    }
    return nullptr;
}

void CXMLElement::SetAttribute(const nstl::string& name, const nstl::string& value) {
    if (auto* found = index_.Find(name)) {
        // Changing the value in place keeps the attribute's position in the printed order.
        found->value->value = value;
        return;
    }
    attributes_.push_back(CXMLAttribute(name, value));
    // The index points into attributes_, so the attribute must be in the list first, and its entry
    // must keep its address while the index refers to it.
    index_.Insert(name, &attributes_.back());
}

const nstl::string* CXMLElement::GetAttribute(const nstl::string& name) const {
    const auto* found = index_.Find(name);
    return found ? &found->value->value : nullptr;
}

// ---- printing ----

void CXMLDocument::Print(CXMLWriter& writer, const nstl::string& indent) const {
    for (const auto& child : children_) {
        child->Print(writer, indent);
        writer.Write(kLineEnd);
        // Printing ends with the first element, the one GetRoot returns, so top-level nodes after
        // it are not written.
        if (child->GetKind() == kElement)
            break;
    }
}

void CXMLDeclaration::Print(CXMLWriter& writer, const nstl::string&) const {
    writer.Write("<?xml ");
    const struct {
        const char* word;
        const nstl::string& value;
    } fields[] = {{"version", version}, {"encoding", encoding}, {"standalone", standalone}};
    for (const auto& field : fields) {
        if (field.value.empty())
            continue;
        writer.Write(field.word);
        writer.Write("=\"");
        EscapeText(writer, field.value);
        writer.Write("\" ");
    }
    writer.Write("?>");
}

void CXMLElement::Print(CXMLWriter& writer, const nstl::string& indent) const {
    writer.Put('<');
    writer.Write(value_);
    for (const CXMLAttribute& attribute : attributes_) {
        writer.Put(' ');
        writer.Write(attribute.name);
        writer.Put('=');
        PrintQuoted(writer, attribute.value);
    }
    if (children_.empty()) {
        if (text_.empty()) {
            writer.Write(" />");
            return;
        }
        // Text without children stays on the tag's line, since line breaks or tabs around it would
        // read back as part of the text.
        writer.Put('>');
        EscapeText(writer, text_);
    } else {
        writer.Put('>');
        writer.Write(kLineEnd);
        nstl::string childIndent(indent);
        childIndent.push_back('\t');
        if (!text_.empty()) {
            writer.Write(childIndent);
            EscapeText(writer, text_);
            writer.Write(kLineEnd);
        }
        for (const auto& child : children_) {
            writer.Write(childIndent);
            child->Print(writer, childIndent);
            writer.Write(kLineEnd);
        }
        writer.Write(indent);
    }
    writer.Write("</");
    writer.Write(value_);
    writer.Put('>');
}

void CXMLComment::Print(CXMLWriter& writer, const nstl::string&) const {
    writer.Write("<!--");
    EscapeText(writer, value_);
    writer.Write("-->");
}

void CXMLUnknown::Print(CXMLWriter& writer, const nstl::string&) const {
    writer.Put('<');
    writer.Write(value_);
    writer.Put('>');
}

void CXMLText::Print(CXMLWriter& writer, const nstl::string&) const {
    EscapeText(writer, value_);
}

} // namespace NLXML
