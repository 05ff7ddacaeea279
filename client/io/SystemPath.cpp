#include "io/SystemPath.h"

#include "basic/StrConvert.h"
#include "io/NFile.h"

#include <algorithm>
#include <cstring>

SystemPath::SystemPath(const char* narrow) {
    null_ = narrow == nullptr;
    if (narrow)
        FromNarrow(narrow, std::strlen(narrow));
}

SystemPath::SystemPath(const char16_t* wide) : wide_(true) {
    null_ = wide == nullptr;
    if (wide) {
        std::size_t length = 0;
        while (wide[length] != 0)
            ++length;
        FromWide(wide, length);
    }
}

SystemPath::SystemPath(const nstl::string& narrow) {
    FromNarrow(narrow.c_str(), narrow.size());
}

SystemPath::SystemPath(const nstl::wstring& wide) : wide_(true) {
    FromWide(wide.c_str(), wide.size());
}

void SystemPath::FromNarrow(const char* text, std::size_t length) {
    path_.assign(text, length);
    ResolveOnDisk();
}

void SystemPath::FromWide(const char16_t* text, std::size_t length) {
    // Ill-formed UTF-16 (a lone surrogate) names no file the system could hold; it becomes U+FFFD.
    path_.resize(StrConvert::Utf8LengthReplacing(text, length));
    const StrConvert::Progress done =
        StrConvert::Utf16ToUtf8Replacing(text, length, path_.data(), path_.size());
    path_.resize(done.written);
    ResolveOnDisk();
}

// Names from version files, archives and the program's own strings are Windows names: their letter
// case need not match the disk's, so each existing component is spelled as the disk spells it.
void SystemPath::ResolveOnDisk() {
    std::replace(path_.begin(), path_.end(), '\\', '/');
    if (!path_.empty())
        path_ = NFile::ToSystemPath(nstl::string(path_.data(), path_.size())).c_str();
}
