// The light XML reader on any text: every element, text and attribute of the tree it builds is walked
// and read, and the lookups answer only what the tree holds.
#include "io/XmlReader.h"

#include "FuzzSupport.h"

#include <string>

namespace {

std::size_t Touch(const NXml::Slice& slice) {
    // Reading each byte lets the sanitizers see a slice that points outside the reader's copy.
    std::size_t sum = 0;
    for (std::size_t i = 0; i < slice.length; ++i)
        sum += static_cast<unsigned char>(slice.data[i]);
    return sum;
}

std::size_t Walk(NXml::XmlElement* element, int depth) {
    FUZZ_CHECK(depth <= NXml::CXmlReader::kMaxDepth + 1);
    std::size_t sum = Touch(element->name) + Touch(element->text);
    for (NXml::XmlAttribute* attribute : element->attributes) {
        sum += Touch(attribute->name) + Touch(attribute->value);
        const std::string name = attribute->name.ToString().c_str();
        if (name.size() == attribute->name.length) {
            NXml::XmlAttribute* found = NXml::CXmlReader::FindAttribute(element, name.c_str());
            FUZZ_CHECK(found != nullptr && found->name.Equals(name.c_str()));
        }
    }
    for (NXml::XmlElement* child : element->children) {
        sum += Walk(child, depth + 1);
        const std::string name = child->name.ToString().c_str();
        if (name.size() == child->name.length) {
            NXml::XmlElement* found = NXml::CXmlReader::FindChild(element, name.c_str());
            FUZZ_CHECK(found != nullptr && found->name.Equals(name.c_str()));
        }
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    const char* text = reinterpret_cast<const char*>(data);
    ObjPtr<NXml::CXmlReader> reader(new NXml::CXmlReader(text, text + size));
    volatile std::size_t sum = Walk(reader->GetRoot(), 0);
    (void)sum;
    return 0;
}
