// A player's account for the tests of the real program, which run as root: runs a program with the
// same ids but without the rights that let root pass over file permissions, for it and for every
// program it starts. A folder of another user is then as closed to the launcher as to a player.
//
//   player_account -- PROGRAM [ARGUMENTS...]
//
// The rights leave the bounding set, so no program started later (the downloaded launcher, the
// applier) gets them back. The program then replaces this one (same process, same descriptors). Exit
// code 125 when the rights cannot be dropped.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3 || std::string_view(argv[1]) != "--") {
        std::fprintf(stderr, "usage: player_account -- PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        if (::prctl(PR_CAPBSET_DROP, right, 0, 0, 0) != 0) {
            std::fprintf(stderr, "player_account: cannot drop right %d: %s\n", right, std::strerror(errno));
            return 125;
        }
    }
    std::vector<char*> arguments(argv + 2, argv + argc);
    arguments.push_back(nullptr);
    ::execv(arguments[0], arguments.data());
    std::fprintf(stderr, "player_account: cannot run %s: %s\n", argv[2], std::strerror(errno));
    return 125;
}
