#include "launcher/update/check/FullCheckRun.h"

#include "basic/GlobalVar.h"
#include "basic/StrProc.h"
#include "gamebase/ICRCChecker.h"
#include "io/NFile.h"
#include "io/VfsTypes.h"
#include "launcher/shell/AppParams.h"
#include "launcher/update/check/CheckFlags.h"
#include "platform/MappedFiles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <tbb/blocked_range.h>
#include <tbb/concurrent_vector.h>
#include <tbb/parallel_for.h>

namespace {

struct BucketEntry {
    const Game::GameFolder* folder;
    Game::GameFolder::Content* record;
};

constexpr std::size_t kBucketCount = 5;
// Upper bounds (exclusive) of the size buckets; the last bucket takes everything above.
constexpr std::array<std::uint64_t, kBucketCount - 1> kBucketLimits{0x400000, 0x1000000, 0x4000000,
                                                                    0x8000000};

std::size_t BucketOf(std::uint64_t size) {
    std::size_t bucket = 0;
    while (bucket < kBucketLimits.size() && size >= kBucketLimits[bucket])
        ++bucket;
    return bucket;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string Lowered(const char* begin, const char* end) {
    std::string text(begin, end);
    std::transform(text.begin(), text.end(), text.begin(), AsciiLower);
    return text;
}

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
        : job_(job), slot_(slot), stop_(stop), modules_(LoadedModulesBelow(job.root)) {}

    void Run() {
        // The build's layout decides the checker, as it decides the loader.
        checker_ = kGameVersionFormat == 4 ? Game::CreateCRCChecker4(0x4000000) : Game::CreateCRCChecker5(0);
        total_ = job_.model->GetContentCount();
        for (const Strong<Game::GameFolder>& folder : job_.model->GetFolders())
            Bucket(*folder);
        for (tbb::concurrent_vector<BucketEntry>& bucket : buckets_) {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bucket.size()),
                              [&](const tbb::blocked_range<std::size_t>& range) {
                                  for (std::size_t i = range.begin(); i != range.end(); ++i)
                                      CheckRecord(bucket[i]);
                              });
        }
        Finish();
    }

private:
    bool Stopped() const { return FullCheckStopFlag().load() || stop_.stop_requested(); }

    void Bucket(const Game::GameFolder& folder) {
        const nstl::string folderPath = job_.root + folder.name;
        bucketed_.fetch_add(folder.contents.size());
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, folder.contents.size()),
                          [&](const tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                  Game::GameFolder::Content* record = folder.contents[i].Get();
                                  const std::uint64_t size =
                                      NVFS::GetFileSizeByName(folderPath + record->name);
                                  buckets_[BucketOf(size)].push_back(BucketEntry{&folder, record});
                              }
                          });
    }

    void CheckRecord(const BucketEntry& entry) {
        if (Stopped())
            return;
        Game::GameFolder::Content& record = *entry.record;
        if (!job_.minimumMode || record.HasFlag(Game::kFlagMinimumClient)) {
            // The full check always compares the full digest; the mark stays on the model.
            record.AddFlags(Game::kFlagFullDigest);
            const int code = checker_->Check(job_.root + entry.folder->name, &record);
            if (code != Game::kCheckMatch) {
                results_.push_back(
                    FileCheckEntry{EntryName(entry.folder->name, record.name), record.size, code});
                // Once a loaded module is among the damaged files the flag stays set, whatever the
                // other damaged files are.
                if (crash_.load() == 0 && IsLoadedModule(entry.folder->name, record.name)) {
                    int expected = 0;
                    crash_.compare_exchange_strong(expected, 1);
                }
            }
        }
        const std::uint64_t done = done_.fetch_add(1) + 1;
        slot_.OnProgress(total_ > 0 ? static_cast<int>(std::min<std::uint64_t>(done * 100 / total_, 100))
                                    : 100);
    }

    bool IsLoadedModule(const nstl::string& folderName, const nstl::string& recordName) const {
        if (modules_.empty())
            return false;
        const std::string key = ModuleKey(folderName, recordName);
        return std::find(modules_.begin(), modules_.end(), key) != modules_.end();
    }

    void Finish() {
        if (Stopped()) {
            FullVersionConfirmed().SetBool(false);
            return;
        }
        Strong<Rip> rip(new Rip);
        rip->crashFlag = crash_.load() == 1;
        for (const FileCheckEntry& entry : results_)
            rip->files.push_back(entry);
        const bool confirmed = rip->files.empty() && done_.load() == bucketed_.load() &&
                               (!job_.minimumMode || FullVersionConfirmed().GetBool());
        FullVersionConfirmed().SetBool(confirmed);
        if (rip->files.empty())
            slot_.OnSuccess();
        else
            slot_.OnFail(rip);
    }

    const FullCheckJob& job_;
    CheckerSlot& slot_;
    const std::stop_token& stop_;
    const std::vector<std::string> modules_;
    Strong<Game::ICRCChecker> checker_;
    std::uint64_t total_ = 0;
    std::array<tbb::concurrent_vector<BucketEntry>, kBucketCount> buckets_;
    tbb::concurrent_vector<FileCheckEntry> results_;
    std::atomic<std::uint64_t> bucketed_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<int> crash_{0};
};

} // namespace

void RunFullCheck(const FullCheckJob& job, CheckerSlot& slot, const std::stop_token& stop) {
    if (!job.model)
        return;
    FullCheck(job, slot, stop).Run();
}

std::vector<std::string> LoadedModulesBelow(const nstl::string& root) {
    std::string base = platform::CanonicalPath(NFile::ToSystemPath(root).c_str());
    std::vector<std::string> modules;
    if (base.empty())
        return modules;
    if (base.back() != '/')
        base.push_back('/');
    for (const std::string& file : platform::MappedFiles()) {
        if (file.size() > base.size() && file.compare(0, base.size(), base) == 0)
            modules.push_back(Lowered(file.data() + base.size(), file.data() + file.size()));
    }
    return modules;
}

std::string ModuleKey(const nstl::string& folderName, const nstl::string& recordName) {
    nstl::string joined = folderName + recordName;
    NFile::ReplaceChar(joined, '\\', '/');
    joined = NFile::CollapseDots(joined, '/');
    const char* begin = joined.begin();
    while (begin != joined.end() && *begin == '/')
        ++begin;
    return Lowered(begin, joined.end());
}
