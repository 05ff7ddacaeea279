/*
 * A walk works on a snapshot: First splits the pattern into folder and mask, reads the whole
 * folder and keeps a sorted list of the matches with their attributes, and Next only moves an
 * index through it. Changes on disk after First are therefore not seen. The entry getters read
 * through Current, so they answer with empty values unless a walk is open. Close leaves folder and
 * mask as they were.
 */
#include "io/FileFinder.h"

#include "io/NFile.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

bool FileFinder::First(const nstl::string& pattern) {
    Close();
    nstl::string slashed;
    NFile::ToForwardSlashes(slashed, pattern);
    folder_ = NFile::GetFolder(slashed);
    mask_ = NFile::GetFileName(slashed);
    if (mask_.empty())
        return false;
    // The old find-file calls let "*.*" select names without an extension too; walks rely on it.
    const char* mask = mask_ == "*.*" ? "*" : mask_.c_str();

    const nstl::string system = folder_.empty() ? nstl::string("./") : NFile::ToSystemPath(folder_);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(system.c_str()), &::closedir);
    if (!dir)
        return false;
    while (const dirent* found = ::readdir(dir.get())) {
        const char* name = found->d_name;
        if ((name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0'))
            continue;
        if (!NFile::WildcardMatch(mask, name, false))
            continue;
        Entry entry;
        entry.name = name;
        const nstl::string full = system + entry.name;
        struct stat info {};
        // stat follows links, so a link shows its target's attributes. When it fails, as for a
        // dangling link, the entry stays listed with the zero and false defaults.
        if (::stat(full.c_str(), &info) == 0) {
            entry.directory = S_ISDIR(info.st_mode);
            entry.readOnly = (info.st_mode & S_IWUSR) == 0;
            entry.size = entry.directory ? 0 : uint64_t(info.st_size);
            entry.writeTime = int64_t(info.st_mtim.tv_sec);
        }
        entries_.push_back(entry);
    }
    if (entries_.empty())
        return false;
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // An empty folder stays empty, so GetPath gives "a.pak" and not "./a.pak".
    folder_ = folder_.empty() ? folder_ : system;
    current_ = 0;
    open_ = true;
    return true;
}

bool FileFinder::Next() {
    if (!open_)
        return false;
    // With two entries the index goes 0, 1, 2: the second call reaches the size and closes the
    // walk.
    if (++current_ < entries_.size())
        return true;
    Close();
    return false;
}

void FileFinder::Close() {
    open_ = false;
    entries_.clear();
    current_ = 0;
}

const FileFinder::Entry& FileFinder::Current() const {
    static const Entry none;
    // While a walk is open the reference points into the list, so the next First or Close ends its
    // life.
    return open_ ? entries_[current_] : none;
}

const nstl::string& FileFinder::GetFileName() const {
    return Current().name;
}
nstl::string FileFinder::GetPath() const {
    return folder_ + Current().name;
}
bool FileFinder::IsDirectory() const {
    return Current().directory;
}
bool FileFinder::IsReadOnly() const {
    return Current().readOnly;
}
uint64_t FileFinder::GetSize() const {
    return Current().size;
}
int64_t FileFinder::GetWriteTime() const {
    return Current().writeTime;
}
