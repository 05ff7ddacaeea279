/*
 * Turns dotted version texts into numbers and compares them, and holds two version texts shared by
 * the whole process. CompareVersions does not look at ParseVersion's result: a failed parse leaves
 * the parts empty, and missing parts compare as 0.
 */
#include "gamebase/VersionCompare.h"

#include "basic/StrProc.h"

bool ParseVersion(const nstl::string& text, nstl::vector<int>& parts) {
    nstl::vector<nstl::string> pieces;
    StrProc::Split(text, ".", pieces);
    // Gathered here first, so `parts` receives nothing until each piece has been read.
    nstl::vector<int> read;
    for (const nstl::string& piece : pieces) {
        bool ok = false;
        // Saturating: an over-long piece must still compare above every smaller one.
        const int value = StrProc::StrToIntDec(piece, &ok);
        if (!ok) {
            parts.clear();
            return false;
        }
        read.push_back(value);
    }
    for (int value : read)
        parts.push_back(value);
    return true;
}

int CompareVersionParts(const nstl::vector<int>& a, const nstl::vector<int>& b) {
    const std::size_t length = a.size() > b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < length; ++i) {
        // The padding makes "1.2" equal to "1.2.0", and comparing numbers puts "1.10" above "1.9".
        const int left = i < a.size() ? a[i] : 0;
        const int right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

int CompareVersions(const nstl::string& a, const nstl::string& b) {
    nstl::vector<int> left;
    nstl::vector<int> right;
    ParseVersion(a, left);
    ParseVersion(b, right);
    return CompareVersionParts(left, right);
}

int CompareWithServerVersion(const nstl::string& text) {
    return CompareVersions(text, ServerGameVersion());
}

nstl::string& ServerGameVersion() {
    // Created on first use; assigning through the returned reference changes it for every caller.
    static nstl::string version;
    return version;
}

nstl::string& PrepatchVersion() {
    static nstl::string version;
    return version;
}
