#include "launcher/update/check/FullCheckRun.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "gamebase/CreateGameVersion.h"
#include "gamebase/ICRCChecker.h"
#include "io/CheckedFile.h"
#include "io/NFile.h"
#include "launcher/step/AppParams.h"
#include "launcher/update/check/CheckFlags.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <tbb/concurrent_vector.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <vector>

namespace {

// Files from this size on are started longest first; the smaller ones follow in the version file's order.
constexpr std::uint64_t kLargeFile = 0x400000;
// A cold check asks for this many records per worker ahead of the one taken, and for at most the first
// this many bytes of each (a large file's digest reads its own next chunk ahead).
constexpr std::size_t kRecordsAheadPerWorker = 16;
constexpr std::uint64_t kBytesAheadPerFile = 0x100000;

struct SizedRecord {
    const Game::GameFolder* folder;
    Game::GameFolder::Content* record;
    const nstl::string* folderPath;
    std::uint64_t size; // as recorded
};

Global::Bool& FullVersionConfirmed() {
    static Global::Bool value("full_version_confirmed");
    return value;
}

nstl::wstring EntryName(const nstl::string& folderName, const nstl::string& recordName) {
    nstl::string name = folderName + recordName;
    if (!name.empty() && NFile::IsSeparator(name.front()))
        name.erase(0, 1);
    return StrProc::ToWide(name);
}

class FullCheck {
public:
    FullCheck(const FullCheckJob& job, CheckerSlot& slot, const std::stop_token& stop)
        : job_(job), slot_(slot), stop_(stop) {}

    void Run() {
        // A check that breaks down itself (no memory, no worker left) says nothing about the files it has
        // not reached: it ends as a system error with what it found so far, never as a repairable list.
        try {
            Check();
        } catch (const std::exception&) {
            crashed_ = true;
        }
        Finish();
    }

private:
    void Check() {
        // The build's layout decides the checker, as it decides the loader.
        checker_ =
            Game::kGameVersionFormat == 4 ? Game::CreateCRCChecker4(0x4000000) : Game::CreateCRCChecker5(0);
        total_ = job_.model->GetContentCount();
        const auto& folders = job_.model->GetFolders();
        folderPaths_.reserve(folders.size());
        for (const Strong<Game::GameFolder>& folder : folders)
            folderPaths_.push_back(job_.root + folder->name);
        for (std::size_t i = 0; i < folders.size(); ++i)
            Collect(*folders[i], folderPaths_[i]);
        CheckLargestFirst();
    }

    bool Stopped() const { return FullCheckStopFlag().load() || stop_.stop_requested(); }

    void Collect(const Game::GameFolder& folder, const nstl::string& folderPath) {
        for (const auto& content : folder.contents)
            records_.push_back(SizedRecord{&folder, content.Get(), &folderPath, content->size});
    }

    // The check lasts as long as its longest file: start the large files first, longest first, and let
    // the small ones fill the other cores around them. The small ones keep the version file's order,
    // which is the order they were written in, so a cold disk reads neighbours one after the other
    // instead of jumping about; none of them is long enough to hold up the end. The recorded sizes give
    // the order: asking the disk for every file's size first would cost a lookup per file, and a file of
    // another size fails at once anyway. Every worker takes the next record until none is left, so no
    // core idles while records remain, and a large file is never queued behind another.
    void CheckLargestFirst() {
        const auto key = [](const SizedRecord& record) {
            return record.size >= kLargeFile ? record.size : 0;
        };
        std::stable_sort(records_.begin(), records_.end(),
                         [&](const SizedRecord& a, const SizedRecord& b) { return key(a) > key(b); });
        std::atomic<std::size_t> next{0};
        const int workers = std::max(1, tbb::this_task_arena::max_concurrency());
        const std::size_t ahead = kRecordsAheadPerWorker * static_cast<std::size_t>(workers);
        const std::uint64_t diskWaits = CheckedFile::DiskWaits();
        tbb::parallel_for(
            0, workers,
            [&](int) {
                for (std::size_t i = next.fetch_add(1); i < records_.size(); i = next.fetch_add(1)) {
                    // Once reads wait for the disk, each worker alone would leave it idle while digesting:
                    // the next records' files are asked for ahead, so the disk always has work queued.
                    if (CheckedFile::DiskWaits() != diskWaits)
                        ReadAhead(i, ahead);
                    CheckRecord(records_[i]);
                }
            },
            tbb::simple_partitioner());
    }

    // Hints the files of the records after the one just taken, up to `ahead` of them, each once.
    void ReadAhead(std::size_t taken, std::size_t ahead) {
        const std::size_t until = std::min(records_.size(), taken + 1 + ahead);
        std::size_t from = readAhead_.load();
        for (;;) {
            const std::size_t at = std::max(from, taken + 1);
            if (at >= until || Stopped())
                return;
            if (!readAhead_.compare_exchange_weak(from, at + 1))
                continue;
            const SizedRecord& entry = records_[at];
            if (!job_.minimumMode || entry.record->HasFlag(Game::kFlagMinimumClient))
                CheckedFile::WillNeed(*entry.folderPath, entry.record->name,
                                      std::min(entry.size, kBytesAheadPerFile));
            from = at + 1;
        }
    }

    void CheckRecord(const SizedRecord& entry) {
        if (Stopped())
            return;
        Game::GameFolder::Content& record = *entry.record;
        if (!job_.minimumMode || record.HasFlag(Game::kFlagMinimumClient)) {
            // The full check always compares the full digest; the mark stays on the model.
            record.AddFlags(Game::kFlagFullDigest);
            const int code = checker_->Check(*entry.folderPath, &record);
            // A file the launcher has mapped (its own program among them) is listed like any other: the
            // repair puts the new one in place by a rename, the mapping keeps the old one, and the next
            // start uses the new.
            if (code != Game::kCheckMatch)
                results_.push_back(
                    FileCheckEntry{EntryName(entry.folder->name, record.name), record.size, code});
        }
        const std::uint64_t done = done_.fetch_add(1) + 1;
        slot_.OnProgress(total_ > 0 ? static_cast<int>(std::min<std::uint64_t>(done * 100 / total_, 100))
                                    : 100);
    }

    void Finish() {
        if (Stopped()) {
            FullVersionConfirmed().SetBool(false);
            return;
        }
        Strong<Rip> rip(new Rip);
        rip->crashFlag = crashed_;
        for (const FileCheckEntry& entry : results_)
            rip->files.push_back(entry);
        const bool confirmed = !crashed_ && rip->files.empty() && done_.load() == records_.size() &&
                               (!job_.minimumMode || FullVersionConfirmed().GetBool());
        FullVersionConfirmed().SetBool(confirmed);
        if (!crashed_ && rip->files.empty())
            slot_.OnSuccess();
        else
            slot_.OnFail(rip);
    }

    const FullCheckJob& job_;
    CheckerSlot& slot_;
    const std::stop_token& stop_;
    Strong<Game::ICRCChecker> checker_;
    std::uint64_t total_ = 0;
    std::vector<nstl::string> folderPaths_;
    std::vector<SizedRecord> records_;
    tbb::concurrent_vector<FileCheckEntry> results_;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::size_t> readAhead_{0};
    bool crashed_ = false;
};

} // namespace

void RunFullCheck(const FullCheckJob& job, CheckerSlot& slot, const std::stop_token& stop) {
    if (!job.model)
        return;
    FullCheck(job, slot, stop).Run();
}
