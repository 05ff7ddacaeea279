// Stands in for pkexec in the elevation tests. It grants every request at once and replaces itself
// with the program it is given, as pkexec does once the user has agreed; the environment is passed on
// (pkexec would clear it) so that the tests can tell the started program where to report. With
// FAKE_PKEXEC_REFUSE set it ends with 126, as pkexec does when the user dismisses the dialog.

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    if (std::getenv("FAKE_PKEXEC_REFUSE"))
        return 126;
    if (argc < 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "pkexec: the program must be an absolute path\n");
        return 127;
    }
    ::execv(argv[1], argv + 1);
    std::perror("pkexec");
    return 127;
}
