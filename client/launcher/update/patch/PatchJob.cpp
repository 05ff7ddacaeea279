/*
 * Turns a patch set into the XML job file for the outside applier and reads such a file back.
 * Writing works on a copy of the set, which goes through a memory stream to the disk, and the view
 * gets the path only after the file is committed. Reading chooses the form by the first two bytes
 * and builds a new set, or returns null. One exchange routine serves both directions of the XML,
 * so the names of the fields are kept in one place.
 */
#include "launcher/update/patch/PatchJob.h"

#include "basic/StrProc.h"
#include "io/FileMove.h"
#include "io/MemoryStream.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"
#include "io/XmlSaver.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/ModeFlags.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"

namespace {

// Comparisons here are with ASCII names, so an ASCII fold is the whole of the case rule.
nstl::wstring Lower(const nstl::wstring& text) {
    nstl::wstring out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] >= u'A' && out[i] <= u'Z')
            out[i] = static_cast<char16_t>(out[i] - u'A' + u'a');
    }
    return out;
}

// The name of a path: what follows its last separator of either kind.
nstl::wstring FileNameOf(const nstl::wstring& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == u'/' || path[i] == u'\\')
            start = i + 1;
    }
    return path.substr(start);
}

// Both the name and the suffix from the string table are folded before they are compared. With the
// suffix "_1", "Game_1.PATCH" gives the stem "game_1" and passes, while "game_11.patch" does not.
// The lengths are tested first because the subtractions are unsigned, and an empty suffix is
// turned down because it would fit the end of any stem.
bool IsFirstPartFile(const nstl::wstring& path) {
    const nstl::wstring name = Lower(FileNameOf(path));
    const nstl::wstring extension(u".patch");
    if (name.size() < extension.size() || name.substr(name.size() - extension.size()) != extension)
        return false;
    const nstl::wstring stem = name.substr(0, name.size() - extension.size());
    const nstl::wstring suffix = Lower(LoadResString(StringId::kFirstPartSuffix));
    return !suffix.empty() && stem.size() >= suffix.size() &&
           stem.substr(stem.size() - suffix.size()) == suffix;
}

// The saver's mode decides the direction. One file goes under "patchFile", several go as "Item"
// chunks under "patchFiles", and the reader tries them in that order: a filled "patchFile" wins
// and the list is then not looked at.
void ExchangeDescription(IXmlSaver* saver, PatchDescription& description) {
    XmlExchange(saver, "version", description.version);
    XmlExchange(saver, "gameVersionFile", description.gameVersionFile);
    if (saver->IsReading()) {
        nstl::wstring single;
        XmlExchange(saver, "patchFile", single);
        description.patchFiles.clear();
        if (!single.empty()) {
            description.patchFiles.push_back(single);
            return;
        }
        if (!saver->StartChunk("patchFiles", 0))
            return;
        const int count = saver->CountChildren();
        for (int i = 1; i <= count; ++i) {
            if (!saver->StartChunk("Item", i))
                continue;
            nstl::wstring file;
            saver->DataChunkWString(file);
            description.patchFiles.push_back(file);
            saver->FinishChunk();
        }
        saver->FinishChunk();
        return;
    }
    if (description.patchFiles.size() == 1) {
        XmlExchange(saver, "patchFile", description.patchFiles[0]);
        return;
    }
    // With no files an empty "patchFile" is written, and the code falls through to an empty list.
    // The reader takes the empty name for no single file and goes on to that list.
    if (description.patchFiles.empty()) {
        nstl::wstring none;
        XmlExchange(saver, "patchFile", none);
    }
    if (!saver->StartChunk("patchFiles", 0))
        return;
    for (std::size_t i = 0; i < description.patchFiles.size(); ++i) {
        if (!saver->StartChunk("Item", static_cast<int>(i) + 1))
            continue;
        saver->DataChunkWString(description.patchFiles[i]);
        saver->FinishChunk();
    }
    saver->FinishChunk();
}

// The old plain form: two blanks, then quoted paths. Only '/' separates folders in it.
Strong<MultiPatch> ReadPlainText(const nstl::string& bytes) {
    // All paths land in one description. The text "p/a.patch" "p/game.version" after the blanks
    // gives one patch file, "p/a.patch", the version "a.patch" and the version file
    // "p/game.version". With several patch files the last one's name stays as the version.
    Strong<MultiPatch> result(new MultiPatch);
    PatchDescription description;
    std::size_t at = 2;
    while (true) {
        const int open = bytes.Find('"', at);
        if (open < 0)
            break;
        const int close = bytes.Find('"', static_cast<std::size_t>(open) + 1);
        if (close < 0)
            break;
        // Takes the text between the quotes: with them at 2 and 10, 7 characters from 3 on.
        const nstl::wstring path = StrProc::ToWide(
            bytes.substr(static_cast<std::size_t>(open) + 1, static_cast<std::size_t>(close - open - 1)));
        at = static_cast<std::size_t>(close) + 1;
        const int slash = path.FindLast(u'/');
        const nstl::wstring name = slash < 0 ? path : path.substr(static_cast<std::size_t>(slash) + 1);
        if (Lower(name) == nstl::wstring(u"game.version")) {
            description.gameVersionFile = path;
        } else {
            description.patchFiles.push_back(path);
            description.version = name;
        }
    }
    result->patches.push_back(description);
    return result;
}

Strong<MultiPatch> ReadMultiPatchXdb(const nstl::string& bytes) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    stream->Write(bytes.data(), bytes.size());
    stream->Seek(0);
    ObjPtr<IXmlSaver> saver = CreateXmlSaver(stream.Get(), kXmlSaverRead);
    if (!saver)
        return nullptr;
    nstl::string format;
    if (!XmlExchange(saver.Get(), "format", format) || !(format == nstl::string("multi")))
        return nullptr;
    if (!saver->StartChunk("patches", 0))
        return nullptr;
    Strong<MultiPatch> result(new MultiPatch);
    const int count = saver->CountChildren();
    for (int i = 1; i <= count; ++i) {
        if (!saver->StartChunk("Item", i))
            continue;
        PatchDescription description;
        ExchangeDescription(saver.Get(), description);
        result->patches.push_back(description);
        saver->FinishChunk();
    }
    saver->FinishChunk();
    if (result->patches.empty())
        return nullptr;
    return result;
}

} // namespace

nstl::wstring PatchingCmdPath(const AppParams& params) {
    return StrProc::ToWide(NFile::JoinPaths(StrProc::ToAnsi(params.patchesPath),
                                            StrProc::ToAnsi(LoadResString(StringId::kJobFileName))));
}

// A description loses at most one file, as the loop over its files ends with the erase.
// "a_1.patch" and "a_2.patch" leave "a_2.patch".
void DropProgressiveParts(MultiPatch& patchSet, bool fullContentWanted) {
    if (fullContentWanted)
        return;
    for (PatchDescription& description : patchSet.patches) {
        for (std::size_t i = 0; i < description.patchFiles.size(); ++i) {
            if (IsFirstPartFile(description.patchFiles[i])) {
                description.patchFiles.erase(description.patchFiles.begin() + i,
                                             description.patchFiles.begin() + i + 1);
                break;
            }
        }
    }
}

bool WritePatchingCmd(IPatchesApplyView* view, const AppParams& params, const MultiPatch& patchSet) {
    MultiPatch job;
    job.patches = patchSet.patches;
    if (ProgressiveDownloadMode()) {
        // The flags of a manual patch, when not 0, decide alone through the bit of value 2: flags
        // 1 drop the first parts, flags 3 keep them. With flags 0 the confirmation in the
        // parameters decides.
        const bool wanted =
            ManualPatchFlags() != 0 ? (ManualPatchFlags() & 2) != 0 : params.IsFullVersionConfirmed();
        DropProgressiveParts(job, wanted);
    }
    const nstl::wstring path = PatchingCmdPath(params);
    const nstl::string narrowPath = StrProc::ToAnsi(path);
    // The document is made in memory first, so that the file on disk is written in one go and only
    // takes its name once every byte is there: a full disk must not hand the applier half a job.
    Strong<CMemoryStream> stream(new CMemoryStream);
    {
        // The saver lives only in this block, so it is gone before the stream is measured and
        // copied to the file.
        ObjPtr<IXmlSaver> saver = CreateXmlSaver(stream.Get(), kXmlSaverWrite, narrowPath.c_str());
        if (!saver)
            return false;
        nstl::string format("multi");
        XmlExchange(saver.Get(), "format", format);
        if (saver->StartChunk("patches", 0)) {
            for (std::size_t i = 0; i < job.patches.size(); ++i) {
                if (!saver->StartChunk("Item", static_cast<int>(i) + 1))
                    continue;
                ExchangeDescription(saver.Get(), job.patches[i]);
                saver->FinishChunk();
            }
            saver->FinishChunk();
        }
    }
    // An empty document fails before the disk is touched, so an earlier job file stays as it was.
    if (stream->GetSize() == 0)
        return false;
    NFile::CreateDirectories(NFile::GetFolder(narrowPath));
    // The name is the launcher's own: a folder that a download made under it goes, or no job could
    // ever be written there.
    if (NFile::Exists(narrowPath) && !NFile::IsRegularFile(narrowPath))
        NFile::RemoveTree(narrowPath);
    NFile::ReplacingFile file(narrowPath);
    if (!file.Write(stream->Data(), stream->GetSize()) || !file.Commit(0644))
        return false;
    // Reached only after the commit. With a null view the file is still written and the result is
    // true.
    if (view != nullptr)
        view->HandOver(path);
    return true;
}

Strong<MultiPatch> ReadPatchingCmd(const nstl::wstring& path, std::size_t maxSize) {
    nstl::string bytes;
    if (!NFile::ReadWholeFile(StrProc::ToAnsi(path), maxSize, &bytes) || bytes.empty())
        return nullptr;
    // Two leading blanks settle the form: such a file is never tried as XML.
    if (bytes.size() >= 2 && bytes[0] == ' ' && bytes[1] == ' ')
        return ReadPlainText(bytes);
    return ReadMultiPatchXdb(bytes);
}
