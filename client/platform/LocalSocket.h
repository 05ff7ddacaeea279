#pragma once

// Local stream sockets between the user's own processes: connecting to a name in the abstract Unix
// namespace (where NamedMutex binds its lock), accepting without blocking, the peer's user, and short
// exchanges with a time limit. Every descriptor is made close-on-exec.

#include "platform/UniqueFd.h"

#include <string_view>

namespace platform {

// Connects to the socket listening under `name`; invalid when the name is unusable or nobody listens.
UniqueFd ConnectAbstract(std::string_view name);

// Makes a bound socket listen with `backlog`, and accepting on it never block. False when it cannot.
bool ListenWithoutBlocking(int fd, int backlog);

// Takes one waiting connection; invalid when none waits.
UniqueFd AcceptWaiting(int listenFd);

// True when the process at the other end of a connected socket runs as our effective user: the
// credentials are those the kernel recorded for it, which the peer cannot choose.
bool PeerIsSameUser(int fd);

// Reads exactly `expected` within `waitMs` for each piece; anything else (less, more, other bytes,
// silence) fails.
bool ReceiveExactly(int fd, std::string_view expected, int waitMs);

// Sends all of `text` without blocking and without a broken-pipe signal; false when it cannot.
bool SendAll(int fd, std::string_view text);

} // namespace platform
