#pragma once

// Path and file helpers shared by the virtual file system, the streams, the logs and the update steps.
//
// Paths are UTF-8 `nstl::string`s. The backslash and the forward slash are both separators everywhere,
// and comparisons ignore (ASCII) letter case and treat the two separators as equal: the paths the launcher
// handles come from a world of case-insensitive file names. Helpers that compose a path keep the separator
// style it already uses (its last separator; a backslash when it has none). A path that starts with a
// separator is absolute and stays absolute through every helper.
//
// Names are resolved against the disk case-insensitively (GetTrueCasePath, ToSystemPath): the disk
// spelling of each component is found in a cached listing of its folder, so "Profiles/GAME.version" opens
// "profiles/game.version". Every helper that touches the disk resolves its path that way first.

#include "nstl/String.h"

namespace NFile {

inline bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Index of the last separator, or -1.
int FindLastSeparator(const nstl::string& path);
// Index of the first separator at or after pos, or -1.
int FindSeparatorFrom(int pos, const nstl::string& path);
bool HasSeparatorFrom(int pos, const nstl::string& path);
// The last separator character in the path; a backslash when there is none.
char GetSeparatorStyle(const nstl::string& path);
// False for a path that starts with a separator or names a drive ("C:"); true otherwise.
bool IsRelative(const nstl::string& path);

void ReplaceChar(nstl::string& path, char from, char to);
void ToForwardSlashes(nstl::string& out, const nstl::string& path);
// Appends the separator unless the path is empty or already ends with either separator.
void AddTrailingSeparator(nstl::string& path, char separator);
// The path up to and including its last separator; empty when there is none.
nstl::string GetFolder(const nstl::string& path);
// The part after the last separator; the whole path when there is none.
nstl::string GetFileName(const nstl::string& path);
// a and b with exactly one separator between them (a's style, else b's, else a backslash); one of them
// alone when the other is empty.
nstl::string JoinPaths(const nstl::string& a, const nstl::string& b);

// Removes "name/.." pairs and doubled separators. ".." steps left over at the start of a relative path
// stay; at the start of an absolute path they are dropped (the root is its own parent). "." components
// stay. The result has no trailing separator.
nstl::string CollapseDots(const nstl::string& path, char separator);
// CollapseDots in the path's own style, only when it contains "..".
void CollapseDotsIfAny(nstl::string& path);

// A path that came from outside (a server answer, a torrent, an archive, a version file, a command)
// meant to name something below `root`. True when, collapsed, it stays strictly inside the root: it is
// not absolute, names no drive, holds no NUL and does not climb out with "..". `full` (when given)
// receives the root joined with the collapsed path, "." components left out.
bool StaysInsideRoot(const nstl::string& root, const nstl::string& path, nstl::string* full = nullptr);

// Whether length characters at the two positions are equal, ignoring case and separator kind. False
// when either range leaves its string.
bool PathRangeEqual(const nstl::string& a, int aPos, const nstl::string& b, int bPos, int length);
// Whether the path lies inside the folder: anywhere below it (recursive) or as a direct child. A folder
// is never its own prefix; the empty folder is the root of relative paths.
bool IsPathPrefix(const nstl::string& path, const nstl::string& folder, bool recursive);
// The order of folder listings: separators sort before other characters so that a folder's own files
// come before anything inside its sub-folders; otherwise upper-cased characters, then length.
bool PathLess(const nstl::string& a, const nstl::string& b);
// "*" matches any run of characters (also none), "?" any one character. Without exact case, letters
// compare ignoring case.
bool WildcardMatch(const char* mask, const char* name, bool exactCase);

// The path relative to the base, both full paths: ".." for every folder of the base beyond what they
// share, then the rest of the path. Empty when they name the same folder.
nstl::string MakeRelative(const nstl::string& path, const nstl::string& base);

// ---- the disk ----

// The path with every existing component spelled as on the disk, the given separator between them.
// A component that is not found ends the lookup: the rest is kept as written. A two-character drive
// ("c:") gets its letter upper-cased.
nstl::string GetTrueCasePath(const nstl::string& path, char separator);
// The path as the system calls want it: resolved as above, with forward slashes only.
nstl::string ToSystemPath(const nstl::string& path);
// The current folder in front of a relative path, collapsed, spelled as on the disk; a trailing
// separator is kept.
nstl::string GetFullPath(const nstl::string& path);
// MakeRelative of the full forms of the path and the base (the current folder when base is empty).
void RelativePath(nstl::string& out, const nstl::string& path, const nstl::string& base);
// A path relative to the base's folder, collapsed; unless keep is set, spelled as on the disk and with
// forward slashes when the file exists.
void NormalizeRelative(nstl::string& out, const nstl::string& path, const nstl::string& base, bool keep);

// Whether a file or folder exists under the path.
bool Exists(const nstl::string& path);
// Creates every missing folder of the path, each component as a folder (also the last one when there is
// no trailing separator). Stops at an empty component (a doubled separator) or at the first folder that
// cannot be created; true when the whole tree exists afterwards.
bool CreateDirectories(const nstl::string& path);
// CreateDirectories, then the last folder is given mode 0700 (when it is a folder of the calling user's
// own, not a link): downloads that are about to be checked and installed lie where no other user can
// change them. True when the folder exists with that mode afterwards.
bool CreatePrivateDirectories(const nstl::string& path);

// The folder for temporary files ($TMPDIR, else /tmp) with a trailing separator.
nstl::string GetTempPath();
// Creates a new empty file with an unpredictable unique name in the folder (exclusively, so no other
// program can have made it first) and returns its path; empty on failure. Up to three characters of the
// prefix begin the name.
nstl::string GetTempFileName(const nstl::string& folder, const nstl::string& prefix);

// Creates a new empty folder in the folder, named by up to three characters of the prefix, four
// hexadecimal digits and ".tmp" ("LAU0F3A.tmp"), and returns its path; empty on failure. Made by mkdir
// alone, so a name another program took first is never reused: the digits go on from a random start
// until a name is free. The folder is the owner's alone (0700): what is downloaded into it is used
// later, and no other user may put or swap files there in between.
nstl::string CreateTempFolder(const nstl::string& folder, const nstl::string& prefix);
// The same, trying the digits from `first` on (the random start, chosen by the caller).
nstl::string CreateTempFolder(const nstl::string& folder, const nstl::string& prefix, unsigned first);

// The current folder; empty when it cannot be read.
nstl::wstring GetCurrentDirectoryW();
// The program's own file, read once. A program file replaced while it runs (a self-update) still gives
// the path it was started from.
nstl::wstring GetModuleFileName();

} // namespace NFile
