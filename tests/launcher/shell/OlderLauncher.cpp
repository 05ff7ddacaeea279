// Stands in for an older launcher that starts the new one and then keeps running: it starts the
// program given as its first argument (in that program's folder), writes the child's process id to
// the file given as its second argument and then stays for as many milliseconds as its third says.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <thread>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: older_launcher <program> <pid file> <stay ms>\n");
        return 2;
    }
    const std::filesystem::path program = std::filesystem::absolute(argv[1]);
    if (::chdir(program.parent_path().c_str()) != 0) {
        return 3;
    }
    char* childArgv[] = {argv[1], nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, childArgv, environ) != 0) {
        return 4;
    }
    {
        std::ofstream out(std::string(argv[2]) + ".part");
        out << child;
    }
    std::rename((std::string(argv[2]) + ".part").c_str(), argv[2]);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    return 0;
}
