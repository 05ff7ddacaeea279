#pragma once

#include "io/XmlWriter.h"
#include "nstl/HashMap.h"
#include "nstl/List.h"
#include "nstl/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A small XML document model: a tree of nodes built in memory and printed to a stream (lines end with
// CR LF, one tab per nesting level), which can also parse text into the same tree.
namespace NLXML {

class CXMLBase {
public:
    virtual ~CXMLBase() = default;

protected:
    CXMLBase() = default;
    CXMLBase(const CXMLBase&) = default;
    CXMLBase& operator=(const CXMLBase&) = default;
};

class CXMLAttribute : public CXMLBase {
public:
    CXMLAttribute() = default;
    CXMLAttribute(const nstl::string& name, const nstl::string& value) : name(name), value(value) {}

    nstl::string name;
    nstl::string value;
    bool flag = false;
};

class CXMLNode : public CXMLBase {
public:
    enum Kind : std::int32_t {
        kDocument = 0,
        kDeclaration = 1,
        kComment = 2,
        kUnknown = 3,
        kElement = 4,
        kText = 5,
    };

    explicit CXMLNode(Kind kind) : kind_(kind) {}
    ~CXMLNode() override = default;
    CXMLNode(const CXMLNode&) = delete;
    CXMLNode& operator=(const CXMLNode&) = delete;

    // Reads the node from text that ends with a zero byte (end points at it); the position after the
    // node, or null when the node is malformed.
    virtual const char* Parse(const char* p, const char* end) = 0;
    virtual void Print(CXMLWriter& writer, const nstl::string& indent) const = 0;

    Kind GetKind() const { return kind_; }
    // The text of a text, comment or unknown node; the name of an element.
    const nstl::string& GetValue() const { return value_; }
    void SetValue(const nstl::string& value) { value_ = value; }

protected:
    Kind kind_;
    std::int32_t reserved_ = 0;
    nstl::string value_;
};

class CXMLDeclaration : public CXMLNode {
public:
    CXMLDeclaration() : CXMLNode(kDeclaration) {}
    const char* Parse(const char* p, const char* end) override;
    void Print(CXMLWriter& writer, const nstl::string& indent) const override;

    nstl::string version = "1.0";
    nstl::string standalone;
    nstl::string encoding = "UTF-8";
};

class CXMLText : public CXMLNode {
public:
    CXMLText() : CXMLNode(kText) {}
    const char* Parse(const char* p, const char* end) override;
    void Print(CXMLWriter& writer, const nstl::string& indent) const override;
};

class CXMLComment : public CXMLNode {
public:
    CXMLComment() : CXMLNode(kComment) {}
    const char* Parse(const char* p, const char* end) override;
    void Print(CXMLWriter& writer, const nstl::string& indent) const override;
};

class CXMLUnknown : public CXMLNode {
public:
    CXMLUnknown() : CXMLNode(kUnknown) {}
    const char* Parse(const char* p, const char* end) override;
    void Print(CXMLWriter& writer, const nstl::string& indent) const override;
};

class CXMLElement;

// A node with child nodes, which it owns.
class CXMLMultiNode : public CXMLNode {
public:
    explicit CXMLMultiNode(Kind kind) : CXMLNode(kind) {}

    // Takes ownership and returns the node.
    CXMLNode* AddChild(std::unique_ptr<CXMLNode> child);
    CXMLElement* AddElement(const nstl::string& name);
    std::size_t ChildCount() const { return children_.size(); }
    CXMLNode* GetChild(std::size_t index) const {
        return index < children_.size() ? children_[index].get() : nullptr;
    }
    // The first child element with exactly that name, or null.
    CXMLElement* FindElement(const char* name) const;

protected:
    // Creates the node that the text at p starts (declaration, element, comment or unknown), or null.
    static std::unique_ptr<CXMLNode> Identify(const char* p, const char* end);

    std::vector<std::unique_ptr<CXMLNode>> children_;
    std::size_t cursor_ = 0;
};

class CXMLDocument : public CXMLMultiNode {
public:
    CXMLDocument() : CXMLMultiNode(kDocument) {}
    const char* Parse(const char* p, const char* end) override;
    // Parses a whole text; false when nothing could be read or a node was malformed.
    bool ParseText(const char* text, std::size_t length);
    void Print(CXMLWriter& writer, const nstl::string& indent) const override;
    void Print(CXMLWriter& writer) const { Print(writer, nstl::string()); }
    // The first top-level element.
    CXMLElement* GetRoot() const;
};

class CXMLElement : public CXMLMultiNode {
public:
    explicit CXMLElement(const nstl::string& name = nstl::string()) : CXMLMultiNode(kElement), index_(10) {
        value_ = name;
    }

    const char* Parse(const char* p, const char* end) override;
    void Print(CXMLWriter& writer, const nstl::string& indent) const override;

    const nstl::string& GetName() const { return value_; }
    // Replaces the value of an attribute of that name, or appends a new attribute.
    void SetAttribute(const nstl::string& name, const nstl::string& value);
    // The value of the attribute, or null.
    const nstl::string* GetAttribute(const nstl::string& name) const;
    const nstl::list<CXMLAttribute>& GetAttributes() const { return attributes_; }

    const nstl::string& GetText() const { return text_; }
    void SetText(const nstl::string& text) { text_ = text; }

private:
    const char* ParseAttribute(const char* p, const char* end);
    const char* ParseContent(const char* p, const char* end);

    nstl::list<CXMLAttribute> attributes_;
    nstl::hash_map<nstl::string, CXMLAttribute*> index_;
    nstl::string text_;
};

// Writes the text with the five special characters as entities; a character reference ("&#x" hex
// digits ";") is copied as it is.
void EscapeText(CXMLWriter& writer, const nstl::string& text);
void EscapeText(CXMLWriter& writer, const char* text, std::size_t length);

// Elements nested deeper than this make a parse fail instead of exhausting the stack.
inline constexpr int kMaxParseDepth = 256;

} // namespace NLXML
