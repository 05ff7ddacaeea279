#pragma once

#include "clientforge/worker/Descriptor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace Worker {

// Another local user must not be able to put a program where the player will start it: the copy goes
// only into a folder the player alone may change, and its launcher is started only from such a tree.

// Whether only the player (the process's user) may change the entry: it is the player's own, others may
// not write it, and its group may not either unless that group is the player's private one (named as
// the player, the player's primary group, no other members), as a umask of 002 leaves it.
bool OnlyPlayerMayChange(const struct stat& status);

// A part of a tree that fails the test, and why.
struct TreeFault {
    std::filesystem::path where;
    std::string why;
};

// The existing destination is a real folder that only the player may change, or does not exist yet;
// otherwise the fault.
std::optional<TreeFault> CheckDestination(const std::filesystem::path& destination);

// A file reached through folders held open.
struct HeldFile {
    Descriptor folder; // the folder holding the file
    std::string name;  // the file's name in it
};

// Opens `root` (not through a link at its last part) and every part of `relative` below it, never
// following a link; every folder on the way and the file at its end must pass OnlyPlayerMayChange and
// the end must be a regular file. The held folder is what the file is then started from, so that no
// path is read again after the check.
std::optional<HeldFile> OpenOwnFile(const std::filesystem::path& root, const std::filesystem::path& relative,
                                    TreeFault& fault);

} // namespace Worker
