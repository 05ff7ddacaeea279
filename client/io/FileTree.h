#pragma once

// Folder walks that replace and delete parts of an installation (the replacing itself: FileMove.h). Links are
// entries of their own here: they are listed, removed and replaced as links, never followed, so that a link
// planted in a folder can make no walk touch what lies behind it. Paths are system paths (forward slashes,
// spelled as on the disk); callers that start from a name of any letter case resolve it first (ToSystemPath).

#include "nstl/String.h"

#include <optional>
#include <sys/types.h>
#include <vector>

namespace NFile {

// What makes a file or folder the same object on disk, whatever path names it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what the path names; with `followLinks` false a link gives its own identity. None
// when the path does not exist.
std::optional<FileIdentity> GetFileIdentity(const nstl::string& path, bool followLinks);

enum class EntryKind { Missing, File, Folder, Link, Other };

// The kind of the path itself (a link is a link, whatever it points at).
EntryKind GetEntryKind(const nstl::string& path);

struct FolderEntry {
    nstl::string name;
    EntryKind kind = EntryKind::Missing;
};

// The entries of a real folder ("." and ".." left out) in byte order of their names. False when the
// path is no folder, is a link, or cannot be read.
bool ListFolder(const nstl::string& folder, std::vector<FolderEntry>* entries);

// Removes a file or a link (the link itself). True when the entry is gone.
bool RemoveFileEntry(const nstl::string& path);
// Removes an empty folder.
bool RemoveEmptyFolder(const nstl::string& path);
// The permission bits of a regular file itself (no link followed); none when there is no such file.
std::optional<mode_t> GetFileMode(const nstl::string& path);
// Creates one folder; a folder or file already there under the name counts as success.
bool CreateOneFolder(const nstl::string& path);

// Whether this process may add, replace and remove entries in the folder: it grants write and search to
// this process's own account and rights, on a file system that takes writes. A folder that does not
// exist answers as the nearest existing folder above it, where it would be made. Nothing is written.
bool CanChangeFolder(const nstl::string& folder);

// Whether another program keeps the file from being written: opening it for writing fails because it
// is a running program (ETXTBSY) or a folder (EISDIR), as IsWriteOpenRefused (FileMove.h) tells, or
// another open file description holds a lock on it. A read-only regular file is made writable first (the
// owner-write bit). A link or a missing entry is not locked: replacing it never writes through it.
bool IsLockedForWriting(const nstl::string& path);

} // namespace NFile
