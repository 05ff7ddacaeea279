#pragma once

// A network of the run's own, holding nothing but a loopback interface: the launcher's machine-wide
// single-instance name (an abstract socket) is then this run's alone, so another launcher on the
// machine (a player's, another test's) neither stands in its way nor is reached by it, and no
// traffic can leave the loopback interface. Everything started afterwards from the calling thread,
// and every socket that thread opens, lives in it; a local X display stays reachable through its
// socket file, and so does one started afterwards when there is none yet. Without the rights to make
// one (no root and no user namespaces), or with a display on another host, the run shares the
// machine's network and the answer is false.

namespace testing_support {

bool IsolateNetwork();

} // namespace testing_support
