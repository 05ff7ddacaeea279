// own_network PROGRAM [ARGUMENTS...]: runs PROGRAM (a path, never looked up on PATH) in a network of
// its own that holds nothing but loopback, so that the demo's servers, its launcher and whatever they
// start neither meet another launcher on the machine nor send a packet off it. Where the machine
// gives no rights for one, or the display lies on another host, PROGRAM runs in the machine's network
// and one line on standard error says so.

#include "support/OwnNetwork.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: own_network PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    if (!testing_support::IsolateNetwork())
        std::fprintf(stderr,
                     "own_network: no network of its own here (no rights to make one, or a display on "
                     "another host); the run shares the machine's network\n");
    ::execv(argv[1], argv + 1);
    std::fprintf(stderr, "own_network: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
