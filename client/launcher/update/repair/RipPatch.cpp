/*
 * Joins the download folder and the torrent's top folder into one narrow path, and resolves the
 * name of a damaged file below it.
 */
#include "launcher/update/repair/RipPatch.h"

#include "basic/StrProc.h"
#include "io/NFile.h"

#include <utility>

namespace {

bool IsPlainFolderName(const nstl::wstring& name) {
    if (name.empty() || name == u"." || name == u"..")
        return false;
    // Refusing both separators keeps the name to a single level: "a.b" passes, "a/b" and "a\b" do
    // not.
    for (char16_t c : name) {
        if (c == u'/' || c == u'\\' || c == u'\0')
            return false;
    }
    return true;
}

} // namespace

RipPatch::RipPatch(Strong<Rip> rip, nstl::string folder) : rip_(std::move(rip)), folder_(std::move(folder)) {}

Strong<RipPatch> RipPatch::Make(Strong<Rip> rip, const nstl::wstring& downloadFolder,
                                const nstl::wstring& topFolder) {
    if (rip == nullptr || !IsPlainFolderName(topFolder))
        return nullptr;
    nstl::string folder = NFile::JoinPaths(StrProc::ToAnsi(downloadFolder), StrProc::ToAnsi(topFolder));
    return Strong<RipPatch>(new RipPatch(std::move(rip), std::move(folder)));
}

nstl::string RipPatch::SourceOf(const nstl::string& name) const {
    nstl::string full;
    // The empty string is the refusal, so a caller has to test for it before using the path.
    if (!NFile::StaysInsideRoot(folder_, name, &full))
        return nstl::string();
    return full;
}
