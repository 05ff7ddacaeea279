// A nearly full disk for the tests of the real program: runs a program with a small, private file
// system mounted over one folder, so that writes there run out of space as on a full volume
// (ENOSPC, and a free-space query that shows it), while nothing else of the machine is touched.
//
//   small_disk --folder DIR --size BYTES [--keep] -- PROGRAM [ARGUMENTS...]
//
// The folder gets a tmpfs of BYTES in a mount namespace of its own, which ends with the program and
// whatever it started; without root, a user namespace that maps the caller's ids makes the mount
// possible. With --keep the small file system starts with a copy of what the folder held (a whole
// installation on a small disk); otherwise it starts empty. The program then replaces this one (same process,
// same descriptors), so whoever follows the process follows the program. From outside, the small file system
// is reached through /proc/<pid>/root. Exit code 125 when the namespace or the mount cannot be made.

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
#include <system_error>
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

// Everything below `from` into the folder `to`: folders with their modes, files with theirs, links as
// links.
void CopyTree(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) {
        const fs::path target = to / entry.path().filename();
        const fs::file_status status = entry.symlink_status(error);
        if (error)
            return;
        if (fs::is_symlink(status)) {
            fs::copy_symlink(entry.path(), target, error);
        } else if (fs::is_directory(status)) {
            fs::create_directory(target, error);
            if (!error)
                CopyTree(entry.path(), target, error);
            if (!error)
                fs::permissions(target, status.permissions(), error);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), target, error);
        }
        if (error)
            return;
    }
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
    // Held open, the folder below stays reachable once the small file system covers its name.
    const int below = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (below < 0)
        return Fail("cannot open the folder");
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return Fail("cannot mount the small file system");
    if (keep) {
        std::error_code error;
        CopyTree("/proc/self/fd/" + std::to_string(below), folder, error);
        if (error) {
            std::fprintf(stderr, "small_disk: cannot copy the folder: %s\n", error.message().c_str());
            return kSetUpFailed;
        }
    }
    ::close(below);

    std::vector<char*> arguments(argv + program, argv + argc);
    arguments.push_back(nullptr);
    ::execv(arguments[0], arguments.data());
    return Fail("cannot run the program");
}
