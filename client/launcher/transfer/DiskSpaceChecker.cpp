/*
 * Answers whether a volume has room for a number of bytes, and writes a buffer to disk only after
 * that answer is yes. Free-space queries go through one process-wide source, looked up anew each
 * time, so a replacement also affects checkers that already exist. A checker's path is narrowed
 * and made full once, at creation.
 */
#include "launcher/transfer/DiskSpaceChecker.h"

#include "basic/StrProc.h"
#include "io/FileCreator.h"
#include "io/FreeSpace.h"
#include "io/NFile.h"
#include "nstl/Report.h"

#include <atomic>

namespace {

constexpr const char* kSource = "DiskSpaceChecker.cpp";
// Room kept above a buffer's own size when it is written.
constexpr double kSaveFactor = 1.3;

class FileSystemSpace final : public IFreeSpaceSource {
public:
    std::optional<std::uint64_t> FreeBytes(const nstl::string& fullPath) override {
        std::uint64_t bytes = 0;
        if (!NFile::GetFreeSpace(fullPath, bytes))
            return std::nullopt;
        return bytes;
    }
};

FileSystemSpace fileSystemSpace;
// Not owned: a replacement must stay alive until it has been swapped out and no query is still
// using it.
std::atomic<IFreeSpaceSource*> replacedSource{nullptr};

IFreeSpaceSource& Source() {
    IFreeSpaceSource* source = replacedSource.load(std::memory_order_acquire);
    return source != nullptr ? *source : fileSystemSpace;
}

} // namespace

void SetFreeSpaceSource(IFreeSpaceSource* source) {
    replacedSource.store(source, std::memory_order_release);
}

Strong<DiskSpaceChecker> DiskSpaceChecker::Create(const nstl::wstring& path) {
    return Strong<DiskSpaceChecker>(new DiskSpaceChecker(NFile::GetFullPath(StrProc::ToAnsi(path))));
}

std::optional<std::uint64_t> DiskSpaceChecker::FreeBytes() const {
    return Source().FreeBytes(path_);
}

bool DiskSpaceChecker::IsEnough(double bytes) {
    const std::optional<std::uint64_t> free = FreeBytes();
    if (!free) {
        nstl::string text("free space query failed: ");
        text += path_;
        nstl::Report(kSource, __LINE__, text.c_str());
        return false;
    }
    // Strict, so exactly 1300 free bytes do not satisfy a request for 1300.
    return static_cast<double>(*free) > bytes;
}

nstl::wstring MakeLongPath(const nstl::wstring& name) {
    if (name.empty())
        return {};
    return StrProc::ToWide(NFile::GetFullPath(StrProc::ToAnsi(name)));
}

bool SaveBuffer(const void* data, std::size_t size, const nstl::wstring& folder, const nstl::string& name) {
    if (folder.empty() || name.empty())
        return false;
    const nstl::string narrowFolder = StrProc::ToAnsi(folder);
    // Tested before the folder is made, so a refused name leaves no new directory behind.
    if (!NFile::StaysInsideRoot(narrowFolder, name))
        return false;
    // A folder that cannot be made shows up below as a file that cannot be created.
    NFile::CreateDirectories(narrowFolder);
    if (!DiskSpaceChecker::Create(folder)->IsEnough(kSaveFactor * static_cast<double>(size)))
        return false;
    Strong<NVFS::IFileCreator> creator = NVFS::CreateWinFileCreator(narrowFolder);
    if (!creator)
        return false;
    Strong<CDataStream> stream = creator->CreateMapped(name);
    if (!stream || !stream->IsWritable())
        return false;
    // An empty buffer skips the write but still gets its file created.
    if (size > 0 && !stream->Write(data, size))
        return false;
    // Flushed before the failure test, so a failure the flush records also turns the result false.
    stream->Flush();
    return !stream->IsFailed();
}
