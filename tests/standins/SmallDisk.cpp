// A nearly full disk for the tests of the real program: runs a program with a small, private file
// system mounted over one folder, so that writes there run out of space as on a full volume
// (ENOSPC, and a free-space query that shows it), while nothing else of the machine is touched.
//
//   small_disk --folder DIR --size BYTES [--keep] -- PROGRAM [ARGUMENTS...]
//
// The folder gets a tmpfs of BYTES in a mount namespace of its own (with --keep, holding a copy of
// what the folder held, so that an installation keeps running from it while its disk fills up), which ends
// with the program and whatever it started; without root, a user namespace that maps the caller's ids makes
// the mount possible. The program then replaces this one (same process, same descriptors), so whoever follows
// the process follows the program. From outside, the small file system is reached through
// /proc/<pid>/root. Exit code 125 when the namespace or the mount cannot be made.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSetUpFailed = 125;

bool WriteFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

int Fail(const char* what) {
    std::fprintf(stderr, "small_disk: %s: %s\n", what, std::strerror(errno));
    return kSetUpFailed;
}

} // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::string size;
    bool keep = false;
    int program = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--folder" && i + 1 < argc) {
            folder = argv[++i];
        } else if (argument == "--size" && i + 1 < argc) {
            size = argv[++i];
        } else if (argument == "--keep") {
            keep = true;
        } else if (argument == "--" && i + 1 < argc) {
            program = i + 1;
            break;
        } else {
            break;
        }
    }
    if (folder.empty() || size.empty() || program < 0 ||
        size.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "usage: small_disk --folder DIR --size BYTES -- PROGRAM [ARGUMENTS...]\n");
        return 2;
    }

    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return Fail("no mount namespace");
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return Fail("no user namespace");
        if (!WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return Fail("no id map");
    }
    // Nothing mounted here may reach the rest of the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Fail("cannot make the mounts private");
    // Opened before the mount, the folder still leads to what it held once the small one covers it.
    const int before = keep ? ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (keep && before < 0)
        return Fail("cannot open the folder");
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return Fail("cannot mount the small file system");
    if (keep) {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path held = "/proc/self/fd/" + std::to_string(before);
        for (fs::directory_iterator entry(held, error), end; !error && entry != end; entry.increment(error))
            fs::copy(entry->path(), fs::path(folder) / entry->path().filename(),
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        ::close(before);
        if (error) {
            errno = error.value();
            return Fail("cannot copy the folder onto the small file system");
        }
    }

    std::vector<char*> arguments(argv + program, argv + argc);
    arguments.push_back(nullptr);
    ::execv(arguments[0], arguments.data());
    return Fail("cannot run the program");
}
