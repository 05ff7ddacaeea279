// The registry store's file from any bytes: read, written again and read back, it holds the same keys
// and values, and a second writing is the first one again.
#include "FuzzSupport.h"
#include "platform/RegistryDocument.h"

#include <string>
#include <vector>

namespace {

void SameKey(const platform::RegistryDocument& a, const platform::RegistryDocument& b, const std::string& key,
             int depth) {
    // Keys may nest as deep as the text allows; the first levels are compared.
    if (depth > 64)
        return;
    // A section whose name cannot be a key (a control byte in it) is kept as written, but no key.
    if (!a.KeyExists(key))
        return;
    FUZZ_CHECK_SHOW(b.KeyExists(key), key);
    const std::vector<std::string> names = a.ValueNames(key);
    FUZZ_CHECK_SHOW(names == b.ValueNames(key), key);
    for (const std::string& name : names) {
        const platform::RegistryValue* x = a.Find(key, name);
        const platform::RegistryValue* y = b.Find(key, name);
        FUZZ_CHECK_SHOW(x != nullptr && y != nullptr && *x == *y, key + " " + name);
    }
    for (const std::string& sub : a.SubkeyNames(key))
        SameKey(a, b, key + "\\" + sub, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    const std::string text = fuzz_support::Text(data, size);
    const platform::RegistryDocument document = platform::RegistryDocument::Parse(text);
    const std::string written = document.Format();
    const platform::RegistryDocument again = platform::RegistryDocument::Parse(written);
    FUZZ_CHECK_SHOW(again.Format() == written, written);
    for (const char* top :
         {"Software", "SOFTWARE", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"}) {
        if (document.KeyExists(top))
            SameKey(document, again, top, 0);
    }
    return 0;
}
