#pragma once

#include "platform/UniqueFd.h"

#include <sys/types.h>

namespace platform {

// Takes over children whose Process object went while they still ran, and reaps each one by its
// own pid when its pidfd says it has ended, so that no zombie stays behind and no other part of
// the program (GLib's child watches, the web engine's helpers) loses a child to a catch-all wait.
namespace ChildReaper {
void Adopt(pid_t pid, UniqueFd pidfd);
// How many adopted children have not been reaped yet.
std::size_t PendingCount();
} // namespace ChildReaper

} // namespace platform
