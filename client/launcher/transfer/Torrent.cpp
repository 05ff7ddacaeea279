// Torrent and TorrentSession are one unit, the wrapper over the engine, split for length: the session
// makes its torrents and hands each the engine's alerts for it, and a torrent reaches the engine through
// the session that made it.

#include "launcher/transfer/Torrent.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"
#include "nstl/Report.h"

#include <chrono>
#include <cmath>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/download_priority.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Lower-cases one UTF-16 unit at a time, so that names from different sources can be compared
// without regard to case.
nstl::wstring LowerWide(const nstl::string& utf8) {
    nstl::wstring wide;
    StrProc::Utf8ToWide(&wide, utf8);
    nstl::wstring lower;
    for (std::size_t i = 0; i < wide.size(); ++i)
        lower += StrProc::ToLowerW(wide[i]);
    return lower;
}

// Runs one engine call and turns an exception into the fallback, because a torrent handle throws
// once its torrent is gone. The fallback has the call's own return type, which cannot be void;
// that is why the setters below return a dummy true.
template <class Call>
auto Guarded(Call&& call, decltype(call()) fallback) {
    try {
        return call();
    } catch (const std::exception&) {
        // A handle whose torrent the engine no longer has.
        return fallback;
    }
}

} // namespace

std::shared_ptr<const lt::torrent_info> ReadTorrentFile(const nstl::string& path) {
    std::vector<char> bytes;
    if (!NFile::ReadFileBlocks(path,
                               [&bytes](const char* block, std::size_t size) {
                                   bytes.insert(bytes.end(), block, block + size);
                                   return true;
                               }) ||
        bytes.empty())
        return nullptr;
    lt::load_torrent_limits limits;
    limits.max_decode_depth = 1000;
    // The constructor throws on bytes that are not a valid torrent; callers see the same null as
    // for an unreadable file.
    try {
        return std::make_shared<const lt::torrent_info>(lt::span<const char>(bytes.data(), bytes.size()),
                                                        limits, lt::from_span);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Clears the list before anything can fail, so a false answer comes with an empty list, not with
// entries from an earlier call.
bool ListTorrentFiles(const nstl::wstring& torrentPath, nstl::vector<nstl::string>& out) {
    out.clear();
    nstl::string path;
    if (!StrProc::WideToUtf8(&path, torrentPath))
        return false;
    const auto metadata = ReadTorrentFile(path);
    if (!metadata)
        return false;
    const lt::file_storage& files = metadata->files();
    for (const lt::file_index_t index : files.file_range())
        if (!files.pad_file_at(index))
            out.push_back(nstl::string(files.file_path(index).c_str()));
    return true;
}

// Stops at the first file that is missing. Pad files are skipped because they only fill up pieces
// and hold no content to look for, and a path that would leave the folder counts as missing.
bool Torrent::AllFilesExist(const lt::torrent_info& metadata, const nstl::string& folder) {
    const lt::file_storage& files = metadata.files();
    for (const lt::file_index_t index : files.file_range()) {
        if (files.pad_file_at(index))
            continue;
        nstl::string full;
        if (!NFile::StaysInsideRoot(folder, nstl::string(files.file_path(index).c_str()), &full))
            return false;
        if (!NFile::Exists(full))
            return false;
    }
    return true;
}

// Reads the metadata, optionally checks the files on disk, fills in the engine's parameters and
// adds the torrent. The Torrent object is made only after the engine has given a valid handle, so
// each early return leaves nothing to undo.
Strong<Torrent> Torrent::Add(TorrentSession* session, const nstl::string& torrentPath,
                             const nstl::string& resumePath, const nstl::string& saveFolder, bool checkFiles,
                             int uploadLimit) {
    auto metadata = ReadTorrentFile(torrentPath);
    if (!metadata) {
        nstl::Report(__FILE__, __LINE__, "Cannot read the torrent file");
        return nullptr;
    }
    if (checkFiles && !AllFilesExist(*metadata, saveFolder))
        return nullptr;

    lt::add_torrent_params params;
    // The engine gets a copy of its own; the Torrent keeps the const original for its file lists
    // and sizes.
    params.ti = std::make_shared<lt::torrent_info>(*metadata);
    params.save_path = std::string(saveFolder.c_str(), saveFolder.size());
    params.storage_mode = lt::storage_mode_sparse;
    // Paused and not managed by the engine: the step resumes it once its subscriptions are in place.
    params.flags |= lt::torrent_flags::paused;
    // An auto-managed torrent could be resumed by the engine's queue on its own, which would
    // defeat the paused start.
    params.flags &= ~lt::torrent_flags::auto_managed;
    // With this flag cleared, adding a torrent the session already has gives back the existing
    // handle instead of an error.
    params.flags &= ~lt::torrent_flags::duplicate_is_error;
    params.max_connections = 100;
    params.max_uploads = -1;
    params.upload_limit = uploadLimit;
    params.download_limit = -1;
    for (const std::string& seed : session->GetConfig().webSeeds)
        params.url_seeds.push_back(seed);

    // This overload of add_torrent reports a refusal through the error code instead of throwing,
    // so no guard is needed here.
    lt::error_code error;
    lt::torrent_handle handle = session->Engine().add_torrent(std::move(params), error);
    if (error || !handle.is_valid()) {
        nstl::Report(__FILE__, __LINE__, error.message().c_str());
        return nullptr;
    }
    return Strong<Torrent>(new Torrent(session, handle, std::move(metadata), torrentPath, resumePath));
}

Torrent::Torrent(TorrentSession* session, lt::torrent_handle handle,
                 std::shared_ptr<const lt::torrent_info> metadata, const nstl::string& torrentPath,
                 const nstl::string& resumePath)
    : session_(session), handle_(std::move(handle)), metadata_(std::move(metadata)), resumePath_(resumePath),
      torrentPath_(LowerWide(torrentPath)) {
    // Until SelectFiles is called every file counts as wanted. The size leaves out padding: files
    // of 10 and 20 bytes with a pad file of 6 give 30. The wanted_ list still has a slot for pad
    // files, so that it can be indexed by the engine's file index.
    const lt::file_storage& files = metadata_->files();
    wanted_.assign(static_cast<std::size_t>(files.num_files()), true);
    for (const lt::file_index_t index : files.file_range())
        if (!files.pad_file_at(index))
            totalSize_ += static_cast<std::uint64_t>(files.file_size(index));
}

Torrent::~Torrent() {
    // The strong session_ reference keeps the session alive until this call is done; members are
    // released only after the destructor's body.
    session_->Forget(handle_);
}

// Answers from wanted_, the selection recorded here, and does not ask the engine, so it works even
// when the handle is no longer valid.
bool Torrent::GetWantedFiles(nstl::vector<nstl::string>& out) {
    out.clear();
    const lt::file_storage& files = metadata_->files();
    for (const lt::file_index_t index : files.file_range()) {
        if (files.pad_file_at(index) || !wanted_[static_cast<std::size_t>(static_cast<int>(index))])
            continue;
        out.push_back(nstl::string(files.file_path(index).c_str()));
    }
    return true;
}

int Torrent::GetState() {
    // The empty flag set leaves out the status fields that cost the engine extra work. The
    // fallback -1 is kUnknown.
    return Guarded([&] { return static_cast<int>(handle_.status({}).state); }, -1);
}

void Torrent::GetStatus(TransferStatus& out) {
    // Reset first, so a torrent the engine no longer has yields a default status rather than the
    // caller's old figures.
    out = TransferStatus{};
    const std::optional<lt::torrent_status> status =
        Guarded([&] { return std::optional<lt::torrent_status>(handle_.status({})); },
                std::optional<lt::torrent_status>());
    if (!status)
        return;
    out.done = VerifiedWantedBytes(*status, totalSize_);
    // Measured against the wanted size, not the whole torrent, and cut down, not rounded: 999 of
    // 1000 bytes is 99. The zero test avoids a division by zero when no bytes are wanted.
    out.percent = totalSize_ == 0 ? 0
                                  : static_cast<std::uint32_t>(static_cast<double>(out.done) * 100.0 /
                                                               static_cast<double>(totalSize_));
    out.peers = static_cast<std::uint32_t>(status->num_peers);
    out.downloadRate = status->download_payload_rate;
    out.uploadRate = status->upload_payload_rate;
    out.uploaded = static_cast<std::uint32_t>(status->total_payload_upload);
}

void Torrent::GetPeers(nstl::vector<PeerRecord>& out) {
    session_->GetPeersOf(handle_, out);
}

bool Torrent::IsPaused() {
    return Guarded([&] { return static_cast<bool>(handle_.flags() & lt::torrent_flags::paused); }, false);
}

void Torrent::SetPaused(bool paused) {
    Guarded(
        [&] {
            if (paused)
                handle_.pause();
            else
                handle_.resume();
            return true;
        },
        false);
}

void Torrent::SetDownloadRate(float kilobytesPerSecond) {
    // A rate of about 0 has to become a pause, because the engine reads a limit of 0 as unlimited.
    // The limit set earlier stays as it was.
    if (std::fabs(kilobytesPerSecond) <= 0.0001f) {
        SetPaused(true);
        return;
    }
    if (IsPaused())
        SetPaused(false);
    // The engine counts in bytes per second: 512 becomes 524288, and a negative rate becomes 0,
    // which lifts the limit.
    const int limit = static_cast<int>((kilobytesPerSecond < 0 ? 0.0f : kilobytesPerSecond) * 1024.0f);
    Guarded(
        [&] {
            handle_.set_download_limit(limit);
            return true;
        },
        false);
}

// The reverse of SetDownloadRate: 524288 gives 512. A limit of 0 or below is unlimited and gives
// -1, and so does a handle that throws while its limit is read.
float Torrent::GetDownloadRate() {
    if (IsPaused())
        return 0;
    const int limit = Guarded([&] { return handle_.download_limit(); }, 0);
    return limit > 0 ? static_cast<float>(limit) / 1024.0f : -1.0f;
}

int Torrent::GetUploadLimit() {
    return Guarded([&] { return handle_.upload_limit(); }, -1);
}

int Torrent::GetMaxConnections() {
    return Guarded([&] { return handle_.max_connections(); }, -1);
}

// Maps the wanted names to one priority per file, records the selection, and waits until the
// engine has taken it on. An empty list succeeds without touching the current selection but sets
// wantedSize to 0, so a caller that wants everything should take GetTotalSize instead.
bool Torrent::SelectFiles(const nstl::vector<nstl::string>& wanted, std::uint64_t& wantedSize) {
    wantedSize = 0;
    if (wanted.empty())
        return true;
    const lt::file_storage& files = metadata_->files();
    if (files.num_files() == 0)
        return false;
    std::vector<nstl::wstring> names;
    for (const nstl::string& name : wanted)
        names.push_back(LowerWide(name));

    // Starts with every file switched off, pad files included; the loop then turns on only the
    // matches. The list needs an entry for each file index, since the engine assigns priorities by
    // position.
    std::vector<lt::download_priority_t> priorities(static_cast<std::size_t>(files.num_files()),
                                                    lt::dont_download);
    bool first = true;
    // Counted afresh: a second selection replaces the first.
    std::uint64_t selected = 0;
    for (const lt::file_index_t index : files.file_range()) {
        if (files.pad_file_at(index))
            continue;
        const nstl::string path(files.file_path(index).c_str());
        const nstl::wstring lower = LowerWide(path);
        const int slash = lower.Find(u'/');
        // The first file that is not padding decides the top folder, in its original case and with
        // the slash kept. For "Game/Data/a.pak" the slash is at 4, topFolder_ becomes "Game/" and
        // the short form below is "data/a.pak". A path without a slash gives an empty top folder.
        if (first) {
            nstl::wstring wide;
            StrProc::Utf8ToWide(&wide, path);
            topFolder_ = slash < 0 ? nstl::wstring()
                                   : nstl::wstring(wide.c_str(), static_cast<std::size_t>(slash) + 1);
            first = false;
        }
        const nstl::wstring shortForm =
            slash < 0 ? lower
                      : nstl::wstring(lower.c_str() + slash + 1,
                                      lower.size() - static_cast<std::size_t>(slash) - 1);
        bool isWanted = false;
        // A wanted name may be given with or without the top folder. A name that matches no file
        // does not fail the call; wantedSize counts only what was matched.
        for (const nstl::wstring& name : names)
            if (name == lower || name == shortForm)
                isWanted = true;
        const auto i = static_cast<std::size_t>(static_cast<int>(index));
        wanted_[i] = isWanted;
        if (isWanted) {
            priorities[i] = lt::default_priority;
            selected += static_cast<std::uint64_t>(files.file_size(index));
        }
    }
    // From here on GetTotalSize and the percentage in GetStatus refer to the selection.
    totalSize_ = selected;
    Guarded(
        [&] {
            handle_.prioritize_files(priorities);
            return true;
        },
        false);
    WaitForPriorities(priorities);
    wantedSize = totalSize_;
    session_->SetWantedSize(handle_, totalSize_);
    return true;
}

void Torrent::WaitForPriorities(const std::vector<lt::download_priority_t>& priorities) {
    // The engine hands new file priorities to its disk thread and takes them on only when that answers.
    // A torrent resumed before then downloads by the old ones: it can report itself finished with a
    // wanted file missing, or write that file's data into the engine's part file. Callers resume right
    // after selecting, so the selection is in force before this returns.
    const auto deadline = std::chrono::steady_clock::now() + kPriorityWait;
    while (std::chrono::steady_clock::now() < deadline) {
        // Compares the whole list, which is why pad files must have their entry too. If the handle
        // throws, the fallback true ends the wait at once instead of using up the full time.
        const bool applied = Guarded([&] { return handle_.get_file_priorities() == priorities; }, true);
        if (applied)
            return;
        // Blocks the calling thread between polls; after kPriorityWait, 10 seconds, the method
        // gives up with a report and the caller goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    nstl::Report(__FILE__, __LINE__, "The file selection was not applied in time");
}

void Torrent::ForceReannounce() {
    Guarded(
        [&] {
            handle_.force_reannounce();
            return true;
        },
        false);
}

void Torrent::ClearError() {
    Guarded(
        [&] {
            // Clearing the error does not lift a pause by itself, so the resume follows. Both
            // stand in one guard: if the first throws, the second is skipped.
            handle_.clear_error();
            handle_.resume();
            return true;
        },
        false);
}

void Torrent::SaveResumeData(const lt::add_torrent_params& params) {
    // A failed write is only reported, not returned; the torrent itself is left as it is.
    if (const std::vector<char> resume = lt::write_resume_data_buf(params);
        !NFile::WriteWholeFile(resumePath_, resume.data(), resume.size()))
        nstl::Report(__FILE__, __LINE__, "Cannot write the resume data");
}
