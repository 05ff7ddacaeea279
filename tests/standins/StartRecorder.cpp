// Stands in for a program ClientForge or the launcher starts (the folder opener, the written launcher,
// a downloaded launcher): writes its arguments beside itself, one NUL-terminated argument after the
// other in "<program>.args", its environment the same way in "<program>.environ", its process id
// in "<program>.pid" and its working folder in "<program>.cwd". When a file "<program>.hold" exists it then
// waits to be killed, as an opener that never ends.

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 2;
    const std::string program(self, static_cast<std::size_t>(length));

    const std::string pidFile = program + ".pid";
    if (FILE* out = std::fopen(pidFile.c_str(), "we")) {
        std::fprintf(out, "%d", static_cast<int>(::getpid()));
        std::fclose(out);
    }
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder)) {
        if (FILE* out = std::fopen((program + ".cwd").c_str(), "we")) {
            std::fputs(folder, out);
            std::fclose(out);
        }
    }
    const std::string environFile = program + ".environ";
    if (FILE* out = std::fopen(environFile.c_str(), "we")) {
        for (char** entry = environ; entry && *entry; ++entry)
            std::fwrite(*entry, 1, std::string(*entry).size() + 1, out);
        std::fclose(out);
    }
    // The arguments last, so that a reader who sees them finds the process id and environment written.
    const std::string argsFile = program + ".args";
    const std::string partFile = argsFile + ".part";
    FILE* out = std::fopen(partFile.c_str(), "we");
    if (!out)
        return 3;
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, out);
    std::fclose(out);
    std::rename(partFile.c_str(), argsFile.c_str());

    if (::access((program + ".hold").c_str(), F_OK) == 0) {
        for (;;)
            ::pause();
    }
    return 0;
}
