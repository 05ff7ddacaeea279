/*
 * Turns inotify events below one folder into a list of changed names. The constructor sets up the
 * watches and then starts the thread; Run sleeps in poll until events or the stop event arrive,
 * and HandleEvents maps each watch number back to its folder, gathers the names and adds watches
 * for new folders. The lock guards the gathered names, which the thread fills and GetChanges
 * empties. The atomic flag can also be tested without the lock.
 */
#include "io/FileNotifier.h"

#include "io/NFile.h"

#include <cerrno>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NVFS {

namespace {

// Last-write, attribute and name changes.
constexpr std::uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;
// Must hold at least one event with the longest name, 16 + 255 + 1 = 272 bytes, or read fails
// instead of returning it.
constexpr std::size_t kBufferSize = 32768;

} // namespace

FileNotifier::FileNotifier(const nstl::string& folder) : folder_(folder) {
    systemFolder_ = NFile::ToSystemPath(folder).c_str();
    // Paths are joined with a "/" of their own, so trailing ones go; a lone "/" stays.
    while (systemFolder_.size() > 1 && systemFolder_.back() == '/')
        systemFolder_.pop_back();
    struct stat info {};
    if (systemFolder_.empty() || stat(systemFolder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    watchHandle_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stopEvent_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (watchHandle_ < 0 || stopEvent_ < 0)
        return;
    // Runs before the thread exists, so folders_ needs no lock here; later only the thread touches
    // it.
    WatchTree("", false);
    if (folders_.empty())
        return;
    thread_ = std::thread([this] { Run(); });
}

FileNotifier::~FileNotifier() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // A non-zero counter makes the stop event readable, which wakes poll in Run. The
        // descriptors are closed only after the join, since the thread uses them until then.
        while (write(stopEvent_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (watchHandle_ >= 0)
        close(watchHandle_);
    if (stopEvent_ >= 0)
        close(stopEvent_);
}

// The watch is added before the folder is listed: an entry created in between is then listed,
// reported as an event or both, and Collect drops the duplicate. The other order would leave a
// gap.
void FileNotifier::WatchTree(const std::string& relative, bool collect) {
    const std::string path = relative.empty() ? systemFolder_ : systemFolder_ + "/" + relative;
    const int watch = inotify_add_watch(watchHandle_, path.c_str(), kWatchMask);
    if (watch < 0)
        return;
    // inotify gives the same number for a folder it already watches, so a folder moved within the
    // tree gets its new path here.
    folders_[watch] = relative.empty() ? std::string() : relative + "/";
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr)
        return;
    std::vector<std::string> subFolders;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (collect)
            Collect(relative + "/" + name);
        struct stat info {};
        // Some file systems leave the type unknown, and lstat then decides without following a
        // link.
        if (entry->d_type == DT_DIR ||
            (entry->d_type == DT_UNKNOWN && lstat((path + "/" + name).c_str(), &info) == 0 &&
             S_ISDIR(info.st_mode)))
            subFolders.push_back(relative.empty() ? name : relative + "/" + name);
    }
    closedir(listing);
    // Recursing after closedir keeps one listing open at a time, however deep the tree is.
    for (const std::string& sub : subFolders)
        WatchTree(sub, collect);
}

void FileNotifier::Run() {
    alignas(inotify_event) char buffer[kBufferSize];
    pollfd waits[2] = {{stopEvent_, POLLIN, 0}, {watchHandle_, POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[0].revents != 0)
            return;
        if (waits[1].revents == 0)
            continue;
        for (;;) {
            // The descriptor does not block: reading goes on until the queue is empty, then poll
            // waits again.
            const ssize_t length = read(watchHandle_, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                break;
            HandleEvents(buffer, static_cast<std::size_t>(length));
        }
    }
}

void FileNotifier::HandleEvents(const char* buffer, std::size_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t offset = 0;
    // Events vary in size, a header plus len bytes of padded name. offset never passes length, so
    // the unsigned subtraction cannot wrap.
    while (length - offset >= sizeof(inotify_event)) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        const std::size_t size = sizeof(inotify_event) + event->len;
        if (size > length - offset)
            break;
        offset += size;
        // The kernel has dropped this watch, for instance because its folder was deleted, and its
        // number means nothing any more.
        if (event->mask & IN_IGNORED) {
            folders_.erase(event->wd);
            continue;
        }
        // Names were lost; the flag at least tells the reader to look again.
        if (event->mask & IN_Q_OVERFLOW)
            continue;
        const auto folder = folders_.find(event->wd);
        // An event without a name concerns the watched folder itself.
        if (folder == folders_.end() || event->len == 0)
            continue;
        // "maps/" and "a.txt" give "maps/a.txt", which GetChanges hands out as "/maps/a.txt".
        const std::string name = folder->second + std::string(event->name);
        Collect(name);
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)))
            WatchTree(name, true); // what was put inside before the watch took hold counts too
    }
    // Raised for every batch, even one that added no name, and under the lock, so GetChanges sees
    // the flag and the names together.
    changed_.store(true);
}

void FileNotifier::Collect(const std::string& name) {
    // The set rejects repeats while the vector keeps the order of first appearance.
    if (pending_.insert(name).second)
        names_.push_back(name);
}

bool FileNotifier::GetChanges(nstl::vector<nstl::string>& changes) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!changed_.exchange(false))
        return false;
    // Names are appended; what the caller's list already holds stays.
    for (const std::string& name : names_) {
        nstl::string change("/");
        change.append(name.c_str(), name.size());
        NFile::ReplaceChar(change, '\\', '/');
        changes.push_back(change);
    }
    names_.clear();
    pending_.clear();
    return true;
}

bool FileNotifier::HasPendingChange(const nstl::string& name) {
    // Names are stored without the leading slash, so it is required here and cut off for the
    // lookup.
    if (name.empty() || name[0] != '/')
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    return pending_.count(std::string(name.c_str() + 1)) != 0;
}

bool FileNotifier::TestAndClearChanged() {
    // Lowers the flag only: gathered names stay, and GetChanges hands them out once a new batch
    // raises it again.
    return changed_.exchange(false);
}

} // namespace NVFS
