/*
 * Looks up a name in a folder without regard to ASCII case, using a cache of sorted folder
 * listings keyed by path. Each lookup stats the folder first and reuses the listing only while
 * device, inode and modification time still match. A miss in a listing marked racy causes one more
 * read before the name is given up. One mutex guards the cache for lookups and clearing alike.
 */
#include "io/FolderListing.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <time.h>
#include <unordered_map>
#include <vector>

namespace NFile {

namespace {

// Enough for the folders of a game installation; beyond it the cache starts over.
constexpr size_t kMaxFolders = 4096;

struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    // The listing was read so soon after the folder last changed that a change in the same clock tick
    // would not show in its time stamp: a miss reads it again.
    bool racy = true;
    std::vector<std::string> names; // sorted, so the choice among case variants is stable
};

std::mutex lock;
std::unordered_map<std::string, Listing> listings;

// Folds only A to Z; other bytes, such as those of UTF-8 letters beyond ASCII, must match exactly.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool SameStamp(const Listing& listing, const struct stat& info) {
    return listing.device == info.st_dev && listing.inode == info.st_ino &&
           listing.changed.tv_sec == info.st_mtim.tv_sec && listing.changed.tv_nsec == info.st_mtim.tv_nsec;
}

// The caller takes `info` before the names are read, so a change during the read leaves a newer
// time on the folder than the one stored, and a later lookup can notice it.
bool Read(const std::string& folder, const struct stat& info, Listing& listing) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        return false;
    listing.names.clear();
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            listing.names.push_back(name);
    }
    std::sort(listing.names.begin(), listing.names.end());
    listing.device = info.st_dev;
    listing.inode = info.st_ino;
    listing.changed = info.st_mtim;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds are compared: a folder changed at 100.9 and read at 101.9 gives 1 and is racy,
    // read at 102.1 it gives 2 and is not. A time stamp in the future counts as racy too.
    listing.racy = now.tv_sec - info.st_mtim.tv_sec < 2;
    return true;
}

// The first match in byte order wins, so "Data" is chosen before "data". The pointer leads into
// the listing and holds only until that is read again or dropped, so use it under the lock.
const std::string* Match(const Listing& listing, const std::string& name) {
    for (const auto& candidate : listing.names) {
        if (EqualIgnoringCase(candidate, name))
            return &candidate;
    }
    return nullptr;
}

} // namespace

bool FindNameIgnoringCase(const std::string& folder, const std::string& name, std::string& spelled) {
    const std::string base = folder.empty() ? std::string(".") : folder;
    struct stat info {};
    if (::stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;

    std::lock_guard guard(lock);
    auto found = listings.find(base);
    bool fresh = false;
    if (found == listings.end() || !SameStamp(found->second, info)) {
        if (listings.size() >= kMaxFolders)
            listings.clear();
        // Filled outside the map, so a failed read stores no empty listing.
        Listing listing;
        if (!Read(base, info, listing))
            return false;
        found = listings.insert_or_assign(base, std::move(listing)).first;
        fresh = true;
    }
    const std::string* match = Match(found->second, name);
    // A hit needs no second read, and a listing read in this very call is not read again.
    if (!match && !fresh && found->second.racy) {
        if (!Read(base, info, found->second))
            return false;
        match = Match(found->second, name);
    }
    if (!match)
        return false;
    spelled = *match;
    return true;
}

void ClearFolderListings() {
    std::lock_guard guard(lock);
    listings.clear();
}

} // namespace NFile
