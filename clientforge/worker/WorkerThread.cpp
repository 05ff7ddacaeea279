#include "clientforge/worker/WorkerThread.h"

#include "clientforge/resources/StringTable.h"
#include "clientforge/worker/Descriptor.h"
#include "clientforge/worker/OwnTree.h"
#include "clientforge/worker/PartFiles.h"
#include "clientforge/worker/SourceTree.h"
#include "clientforge/worker/SourceWalk.h"
#include "clientforge/worker/TrueCase.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <wx/log.h>

namespace Worker::Thread {
namespace fs = std::filesystem;

namespace {

// A file being written beside its target under a name of its own; it takes the target's name only
// when it is complete, and is removed when it goes before that. A full disk or a stop never leaves
// a half file under the real name, and a running or read-only target is replaced, not written into.
class TemporaryFile {
public:
    TemporaryFile(const fs::path& target, mode_t mode) : target_(target) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
            path_ = PartFileName(target, ::getpid(), counter++);
            fd_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (fd_)
                break;
            const int error = errno;
            path_.clear(); // not ours: never removed
            if (error != EEXIST)
                break;
        }
    }
    ~TemporaryFile() {
        if (!committed_) {
            fd_.Close();
            if (!path_.empty())
                ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool ok() const { return bool(fd_); }
    int fd() const { return fd_.get(); }

    bool Write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t count = ::write(fd_.get(), data, size);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            data += count;
            size -= static_cast<std::size_t>(count);
        }
        return true;
    }

    bool Commit() {
        if (!fd_.Close() || ::rename(path_.c_str(), target_.c_str()) != 0)
            return false;
        committed_ = true;
        return true;
    }

private:
    fs::path target_;
    fs::path path_;
    Descriptor fd_;
    bool committed_ = false;
};

// Reads what it can; a short count only at the end of the stream.
std::size_t ReadFully(int fd, char* buffer, std::size_t size, bool& failed) {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t count = ::read(fd, buffer + total, size - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            failed = true;
        if (count <= 0)
            break;
        total += static_cast<std::size_t>(count);
    }
    return total;
}

wxString WithoutTrailingSeparator(wxString path) {
    if (!path.empty() && (path.Last() == '\\' || path.Last() == '/'))
        path.RemoveLast();
    return path;
}

// The outermost folder of `folder` that does not exist yet: what making it would add. Empty when it exists.
fs::path FirstMissing(const fs::path& folder) {
    fs::path missing;
    std::error_code error;
    for (fs::path part = folder; !part.empty() && !fs::exists(fs::symlink_status(part, error));
         part = part.parent_path()) {
        missing = part;
        if (part == part.parent_path())
            break;
    }
    return missing;
}

// Removes the folders below `folder` and itself as long as they hold nothing; files, links and the
// folders of other users stay.
void RemoveEmptyFolders(const fs::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return;
    std::error_code error;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        children.push_back(it->path());
    for (const fs::path& child : children)
        RemoveEmptyFolders(child);
    fs::remove(folder, error); // only an empty folder goes
}

enum class Making { Existed, Made, Failed };

// The destination's missing parents, then the destination itself by this run: a folder that someone
// else makes meanwhile is found existing, not taken as made.
Making MakeDestination(const fs::path& destination) {
    std::error_code error;
    if (destination.has_parent_path())
        fs::create_directories(destination.parent_path(), error);
    if (::mkdir(destination.c_str(), 0777) == 0)
        return Making::Made;
    return errno == EEXIST ? Making::Existed : Making::Failed;
}

wxString ForeignDestinationText(const TreeFault& fault) {
    return wxString::Format("%s\n%s: %s", StringTable::ErrorText(kForeignDestination),
                            wxString::FromUTF8(fault.where.string()), wxString::FromUTF8(fault.why));
}

} // namespace

wxWorkerThread::wxWorkerThread(std::shared_ptr<const Settings::IWorkerSettings> settings)
    : settings_(std::move(settings)) {}

wxWorkerThread::~wxWorkerThread() {
    RequestStop();
    Join();
}

bool wxWorkerThread::Run() {
    if (thread_.joinable())
        return false;
    running_ = true;
    try {
        thread_ = std::thread([this] {
            resultCode_ = Entry();
            OnExit();
            running_ = false;
        });
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    return true;
}

void wxWorkerThread::RequestStop() {
    stop_ = true;
    std::lock_guard lock(questionMutex_);
    if (pending_)
        pending_->Release();
}

void wxWorkerThread::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

int wxWorkerThread::Entry() {
    using namespace Settings;
    const fs::path source(WithoutTrailingSeparator(settings_->Path(kSourcePath)).utf8_string());
    const fs::path destination(WithoutTrailingSeparator(settings_->Path(kDestinationPath)).utf8_string());

    // Nothing is written before the source and the destination are known to do: a refused run leaves
    // no folder behind.
    std::error_code error;
    const fs::path realSource = fs::canonical(source, error);
    if (!error && LiesWithin(fs::weakly_canonical(destination, error), realSource)) {
        // A copy onto the client would replace its own launcher; a copy inside it would take its earlier
        // copies along each time.
        resultText_ = wxString::Format(
            wxString::FromUTF8("Ошибка установки! Папка для установки не может быть папкой клиента или "
                               "лежать внутри неё:\n%s"),
            wxString::FromUTF8(destination.string()));
        return kCannotMakeDestination;
    }

    // A folder that another user made, or may change, could have its copy's launcher swapped for theirs
    // before the player starts it.
    if (const auto fault = CheckDestination(destination)) {
        resultText_ = ForeignDestinationText(*fault);
        return kForeignDestination;
    }

    resultText_ = CheckList(kCriticalFilters, source);
    if (!resultText_.empty())
        return kCriticalMissing;

    const wxString missing = CheckList(kIncludeFilters, source);
    if (!missing.empty() && !PostQuestion(missing))
        return kCancelled;
    if (TestDestroy())
        return kCancelled;

    const fs::path made = FirstMissing(destination);
    const Making making = MakeDestination(destination);
    // Looked at again: the folder may have been made, or changed, while the player answered.
    const auto fault = making == Making::Failed ? std::nullopt : CheckDestination(destination);
    if (making == Making::Failed || fault || !fs::is_directory(fs::symlink_status(destination, error))) {
        RemoveEmptyFolders(made);
        if (fault) {
            resultText_ = ForeignDestinationText(*fault);
            return kForeignDestination;
        }
        return kCannotMakeDestination;
    }
    committed_ = 0;
    const int code = CopyInto(source, destination);
    if (code != kSucceeded && committed_ == 0 && !made.empty())
        RemoveEmptyFolders(made);
    return code;
}

int wxWorkerThread::CopyInto(const fs::path& source, const fs::path& destination) {
    // What a killed copy left in the destination goes; a copy that still runs keeps its own.
    RemoveStalePartFiles(destination, ProcessRuns);

    // Held before the walk: the files it lists are read below this very folder.
    SourceTree tree(source);
    const std::vector<SourceFile> files =
        ListSource(source, [](const fs::path& link, const std::string& reason) {
            wxLogWarning("Not copied: the link %s %s", wxString::FromUTF8(link.string()),
                         wxString::FromUTF8(reason));
        });

    free_ = settings_->FreeSpace(destination);
    copied_ = 0;
    int code = kSucceeded;
    bool stopped = false;
    const std::size_t n = files.size();
    for (std::size_t i = 0; i < n && code == kSucceeded; ++i) {
        stopped = stopped || TestDestroy();
        if (stopped) {
            code = kCancelled;
            break;
        }
        const wxString relative = wxString::FromUTF8("/" + files[i].listed.generic_string());
        if (!PassesFilters(relative))
            continue;
        PostProgress(relative, static_cast<int>(100 * i / n));
        code = CopyOneFile(tree, files[i].read, destination / files[i].listed);
        stopped = TestDestroy();
        if (stopped)
            code = kCancelled;
    }

    if (code == kSucceeded && !stopped) {
        code = WriteLauncher(destination);
        if (code != kSucceeded)
            resultText_.clear();
    }
    return code;
}

void wxWorkerThread::OnExit() {
    PostDone();
}

wxString wxWorkerThread::CheckList(int kind, const fs::path& source) const {
    wxString missing;
    const auto filters = settings_->Filters(kind);
    if (!filters)
        return missing;
    for (const wxString& pattern : filters->Patterns()) {
        wxString name = pattern;
        name.Replace("*", "");
        if (!FindAnyCase(source, name.utf8_string()))
            missing += pattern + "\n";
    }
    return missing;
}

bool wxWorkerThread::PassesFilters(const wxString& relative) const {
    if (const auto include = settings_->Filters(Settings::kIncludeFilters);
        include && !include->Matches(relative))
        return false;
    if (const auto exclude = settings_->Filters(Settings::kExcludeFilters);
        exclude && exclude->Matches(relative))
        return false;
    return true;
}

int wxWorkerThread::CopyOneFile(SourceTree& tree, const fs::path& file, const fs::path& target) {
    std::error_code error;
    fs::create_directories(target.parent_path(), error);

    // The walk took only files and links inside the source; a name that became a link or something other
    // than a file since then is not read (nor waited on, as a pipe would be).
    const Descriptor input = tree.OpenFile(file);
    struct stat status {};
    if (!input || ::fstat(input.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return kCannotCreateFile;
    copied_ += static_cast<double>(status.st_size);
    if (free_ - copied_ < kSpaceMargin)
        return kNoSpace;

    TemporaryFile output(target, 0600);
    if (!output.ok())
        return kCannotCreateFile;
    // One buffer for the whole copy: clearing a fresh megabyte per file costs more than small files do.
    std::vector<char>& buffer = buffer_;
    buffer.resize(kChunkSize);
    for (;;) {
        if (TestDestroy())
            return kCancelled;
        bool failed = false;
        const std::size_t count = ReadFully(input.get(), buffer.data(), buffer.size(), failed);
        if (failed || !output.Write(buffer.data(), count))
            return kCannotCreateFile;
        if (count < buffer.size())
            break;
    }
    if (::fchmod(output.fd(), status.st_mode & 0777) != 0 || !output.Commit())
        return kCannotCreateFile;
    ++committed_;
    return kSucceeded;
}

int wxWorkerThread::WriteLauncher(const fs::path& destination) {
    std::error_code error;
    if (!fs::is_directory(destination, error))
        return kNoDestination;
    const auto stream = settings_->LauncherStream();
    const wxFileOffset length = stream ? stream->GetLength() : wxInvalidOffset;
    if (!stream || !stream->IsOk() || length == wxInvalidOffset || length <= 1)
        return kNoLauncher;

    // An existing "BIN/launcher.exe" is the file to replace, not a second one beside it.
    const fs::path path = ResolveAnyCase(destination, StringTable::Text(112).utf8_string());
    fs::create_directories(path.parent_path(), error);
    if (!fs::is_directory(path.parent_path(), error))
        return kCannotCreateFile;

    // Created executable for everyone the umask allows, as a program the player starts.
    TemporaryFile output(path, 0777);
    if (!output.ok())
        return kCannotCreateFile;
    std::vector<char> buffer(kChunkSize);
    wxFileOffset written = 0;
    while (written < length) {
        stream->Read(buffer.data(), buffer.size());
        const std::size_t count = stream->LastRead();
        if (count == 0 || !output.Write(buffer.data(), count))
            break;
        written += static_cast<wxFileOffset>(count);
    }
    if (written < length)
        return kCannotWriteFile;
    if (!output.Commit())
        return kCannotCreateFile;
    resultText_ = wxString::FromUTF8(path.string());
    return kSucceeded;
}

void wxWorkerThread::PostProgress(const wxString& relative, int percent) {
    const auto sink = settings_->EventSink();
    if (!sink)
        return;
    auto event = std::make_unique<wxThreadEvent>(wxEVT_WORKER, kProgressEventId);
    event->SetString(relative);
    event->SetInt(percent);
    sink->Post(std::move(event));
}

bool wxWorkerThread::PostQuestion(const wxString& missing) {
    const auto sink = settings_->EventSink();
    if (!sink)
        return false;
    const auto question = std::make_shared<Question>();
    {
        std::lock_guard lock(questionMutex_);
        pending_ = question;
    }
    // A stop that came before the question was registered has released nothing: look again.
    if (TestDestroy())
        question->Release();
    auto event = std::make_unique<wxThreadEvent>(wxEVT_WORKER, kQuestionEventId);
    event->SetString(missing);
    event->SetPayload(question);
    if (!sink->Post(std::move(event)))
        question->Release();
    const bool proceed = question->Wait();
    std::lock_guard lock(questionMutex_);
    pending_.reset();
    return proceed && !TestDestroy();
}

void wxWorkerThread::PostDone() {
    const auto sink = settings_->EventSink();
    if (!sink)
        return;
    auto event = std::make_unique<wxThreadEvent>(wxEVT_WORKER, kDoneEventId);
    event->SetString(resultText_);
    event->SetInt(resultCode_);
    sink->Post(std::move(event));
}

} // namespace Worker::Thread
