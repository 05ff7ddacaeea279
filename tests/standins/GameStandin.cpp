// The game's stand-in, "RAdizo.exe". It records what it received into "RAdizo.record" beside itself,
// then behaves as "RAdizo.mode" beside it says (one line):
//   exit N            end with code N at once
//   crash             die of SIGSEGV
//   hang              run until killed (at most a minute)
//   status N          publish start status N, then run until killed
//   sized N           publish the status object without a size, write "RAdizo.stage1", wait for
//                     "RAdizo.go", then size it, publish N and write "RAdizo.stage2"
//   lock FILE         hold a lock on FILE (relative to its folder) until killed
// It decodes "a_password" with the key of its parent's process id and checks "-launch" against the
// token of this and the previous period, as the game does.

#include "gamebase/LaunchToken.h"
#include "gamebase/TeaCrypt.h"
#include "platform/FileLock.h"
#include "platform/SharedMemory.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kStatusName[] = "LauncherGameMapFile";
constexpr std::uint32_t kDelta = 0x9E3779B9u;

std::int32_t Mx(std::int32_t z, std::int32_t y, std::uint32_t sum, std::uint32_t k) {
    const auto uz = static_cast<std::uint32_t>(z);
    const auto uy = static_cast<std::uint32_t>(y);
    return static_cast<std::int32_t>(((static_cast<std::uint32_t>(z >> 5) ^ (uy << 2)) +
                                      (static_cast<std::uint32_t>(y >> 3) ^ (uz << 4))) ^
                                     ((sum ^ uy) + (k ^ uz)));
}

// The game's side of the scrambler: the decryption that undoes the launcher's encryption.
void Decode(const TeaCrypt::Key& key, std::vector<std::int32_t>& v) {
    const std::size_t n = v.size();
    std::uint32_t rounds = static_cast<std::uint32_t>(6 + 52 / n);
    std::uint32_t sum = rounds * kDelta;
    std::int32_t y = v[0];
    while (rounds-- > 0) {
        const std::uint32_t e = (sum >> 2) & 3;
        for (std::size_t p = n; p-- > 0;) {
            const std::int32_t z = v[(p + n - 1) % n];
            v[p] = static_cast<std::int32_t>(static_cast<std::uint32_t>(v[p]) -
                                             static_cast<std::uint32_t>(Mx(z, y, sum, key[(p & 3) ^ e])));
            y = v[p];
        }
        sum -= kDelta;
    }
}

std::string DecodePassword(const std::string& hex, std::uint32_t parent) {
    if (hex.size() < 16 || hex.size() % 8 != 0)
        return "<bad length>";
    std::vector<std::int32_t> words;
    for (std::size_t i = 0; i < hex.size(); i += 8)
        words.push_back(static_cast<std::int32_t>(std::stoul(hex.substr(i, 8), nullptr, 16)));
    Decode(TeaCrypt::KeyFromProcessId(parent), words);
    std::string text; // UTF-16 units below 0x80 only, as the tests type them
    for (std::size_t i = 0; i < words.size() * 2; ++i) {
        const auto word = static_cast<std::uint32_t>(words[i / 2]);
        const std::uint32_t unit = i % 2 == 0 ? (word & 0xFFFF) : (word >> 16);
        if (unit == 0)
            break;
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

std::string TokenCheck(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] != "-launch")
            continue;
        const std::time_t now = std::time(nullptr);
        for (const std::time_t at : {now, now - LaunchToken::kPeriodSeconds}) {
            const nstl::string token = LaunchToken::BuildLaunchToken("/sys", [at] { return at; });
            if (args[i + 1] == token.c_str())
                return "ok";
        }
        return "bad";
    }
    return "none";
}

void WriteFile(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary);
        out << text;
    }
    fs::rename(temporary, path);
}

// The status is in the object before its name appears, as the game writes it: a reader never meets
// the object sized but still without its status (it would read 0, "the game runs").
void Publish(int status) {
    const std::string name = platform::SharedMemory::SystemName(kStatusName);
    if (name.empty())
        return;
    const std::string temporary = name + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::int32_t value = status;
    const bool written = ::write(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    ::close(fd);
    if (written)
        ::link(temporary.c_str(), name.c_str());
    ::unlink(temporary.c_str());
}

void RunFor(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void WaitForFile(const fs::path& path) {
    for (int i = 0; i < 1200 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace

int main(int argc, char** argv, char** envp) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path folder = self.parent_path();
    const std::vector<std::string> args(argv, argv + argc);
    const std::uint32_t parent = static_cast<std::uint32_t>(::getppid());

    std::ostringstream record;
    for (const std::string& arg : args)
        record << "arg=" << arg << '\n';
    record << "cwd=" << fs::current_path().string() << '\n';
    record << "ppid=" << parent << '\n';
    for (char** entry = envp; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("a_", 0) == 0)
            record << "env=" << text << '\n';
    }
    if (const char* scrambled = std::getenv("a_password"))
        record << "password=" << DecodePassword(scrambled, parent) << '\n';
    record << "token=" << TokenCheck(args) << '\n';
    WriteFile(folder / "RAdizo.record", record.str());

    std::ifstream modeFile(folder / "RAdizo.mode");
    std::string mode;
    std::string argument;
    modeFile >> mode >> argument;

    if (mode == "exit")
        return std::atoi(argument.c_str());
    if (mode == "crash") {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        return 1;
    }
    if (mode == "status") {
        Publish(std::atoi(argument.c_str()));
    } else if (mode == "sized") {
        const std::string name = platform::SharedMemory::SystemName(kStatusName);
        // The object is a file in the user's runtime folder (empty name: no private folder).
        const int fd = name.empty() ? -1 : ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        WriteFile(folder / "RAdizo.stage1", "");
        WaitForFile(folder / "RAdizo.go");
        if (fd >= 0 && ::ftruncate(fd, sizeof(std::int32_t)) == 0) {
            void* data = ::mmap(nullptr, sizeof(std::int32_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (data != MAP_FAILED) {
                const std::int32_t value = std::atoi(argument.c_str());
                std::memcpy(data, &value, sizeof value);
                ::munmap(data, sizeof(std::int32_t));
            }
        }
        WriteFile(folder / "RAdizo.stage2", "");
    } else if (mode == "lock") {
        std::error_code error;
        static platform::FileLock lock = platform::FileLock::Acquire((folder / argument).string(), error);
        WriteFile(folder / "RAdizo.locked", error ? error.message() : "");
    }
    RunFor(std::chrono::seconds(60));
    return 0;
}
