// The full check against what the machine allows: over an installation it generates (about 1.5 GB by
// default; the size in MB is the second argument), it measures the checker's MD5 on one core, the
// disk's read rate, the full check and `find | xargs -P md5sum` on the same files, each with the page
// cache warm and cold, and prints the rates and the ratios
//   full check / xargs,   full check / min(disk, MD5 on all cores at once),
//   warm: full check / every file opened, read, hashed and closed on all cores (nothing else done),
//   and, last,            full check / min(disk, cores x MD5).
// Not part of the test suite: run it by hand from the build folder.
//
//   bench/bench_FullCheckRate [FOLDER] [SIZE_MB]

#include "CheckBenchModel.h"
#include "io/ZipWriter.h"
#include "launcher/update/check/CheckFlags.h"
#include "launcher/update/check/FullCheckRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tomcrypt.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Mb(std::uint64_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

// Drops every file from the page cache; false when the cache kept them (no cold reads then).
bool DropCache(const std::vector<fs::path>& files) {
    ::sync();
    for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    // Look at the largest file: are its pages gone?
    const fs::path& probe =
        *std::max_element(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
            return fs::file_size(a) < fs::file_size(b);
        });
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    const std::size_t size = fs::file_size(probe);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED)
        return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident((size + page - 1) / page);
    const bool known = ::mincore(view, size, resident.data()) == 0;
    ::munmap(view, size);
    const auto kept = std::count_if(resident.begin(), resident.end(), [](unsigned char c) { return c & 1; });
    return known && kept * 10 < long(resident.size());
}

double Md5Rate() {
    std::vector<unsigned char> buffer(64 << 20, 0x5A);
    hash_state state;
    unsigned char digest[16];
    const auto start = Clock::now();
    md5_init(&state);
    md5_process(&state, buffer.data(), buffer.size());
    md5_done(&state, digest);
    return Mb(buffer.size()) / Seconds(start);
}

// MD5 on every core at once, each over a buffer of its own already in memory: what the cores give
// together, which on a machine whose cores share caches, memory bandwidth or a host is less than
// cores x the rate of one.
double Md5RateAllCores(unsigned threads) {
    std::vector<std::vector<unsigned char>> buffers(threads, std::vector<unsigned char>(64 << 20, 0x5A));
    double best = 0;
    for (int round = 0; round < 3; ++round) { // the best of three: a thread started late only lowers it
        const auto start = Clock::now();
        std::vector<std::thread> hashers;
        for (unsigned t = 0; t < threads; ++t) {
            hashers.emplace_back([&buffers, t] {
                hash_state state;
                unsigned char digest[16];
                md5_init(&state);
                md5_process(&state, buffers[t].data(), buffers[t].size());
                md5_done(&state, digest);
            });
        }
        for (std::thread& hasher : hashers)
            hasher.join();
        best = std::max(best, threads * Mb(buffers[0].size()) / Seconds(start));
    }
    return best;
}

// Every file opened, read whole and closed, on `threads` threads taking the next file in turn; with
// `digest`, each read is also hashed: the least any check of these files does, with nothing of its own.
double DiskRate(const std::vector<fs::path>& files, std::uint64_t total, unsigned threads,
                bool digest = false) {
    std::atomic<std::size_t> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < threads; ++t) {
        readers.emplace_back([&] {
            std::vector<unsigned char> buffer(4 << 20);
            for (std::size_t i = next++; i < files.size(); i = next++) {
                const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
                hash_state state;
                if (digest)
                    md5_init(&state);
                ssize_t got = 0;
                while (fd >= 0 && (got = ::read(fd, buffer.data(), buffer.size())) > 0) {
                    if (digest)
                        md5_process(&state, buffer.data(), static_cast<unsigned long>(got));
                }
                unsigned char sum[16];
                if (digest)
                    md5_done(&state, sum);
                if (fd >= 0)
                    ::close(fd);
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    return Mb(total) / Seconds(start);
}

class CountingChecker final : public IChecker {
public:
    void OnProgress(int) override {}
    void OnSuccess() override { ok = true; }
    void OnFail(Rip* rip) override { failures = rip->files.size(); }
    bool ok = false;
    std::size_t failures = 0;
};

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double FullCheckRate(bench_model::Installation& installation, const char* name) {
    CountingChecker checker;
    CheckerSlot slot(&checker);
    FullCheckJob job{installation.model, (installation.root.string() + "/").c_str(), false};
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    RunFullCheck(job, slot, std::stop_token());
    const double seconds = Seconds(start);
    // Processor time does not depend on what else the machine runs, so it tells a change in the check's
    // own work apart from noise when the machine is not idle.
    std::printf("full check %s: %.2f s, %.2f processor seconds\n", name, seconds, CpuSeconds() - cpuBefore);
    if (!checker.ok)
        std::printf("full check found %zu damaged files (expected none)\n", checker.failures);
    return Mb(installation.totalBytes) / seconds;
}

double XargsRate(const fs::path& root, std::uint64_t total, unsigned threads) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return 0;
    const std::string parallel = "-P" + std::to_string(threads);
    const std::string folder = root.string();
    const char* findArgs[] = {"/usr/bin/find", folder.c_str(), "-type", "f", "-print0", nullptr};
    const char* xargsArgs[] = {"/usr/bin/xargs", "-0", parallel.c_str(), "/usr/bin/md5sum", nullptr};
    posix_spawn_file_actions_t findActions, xargsActions;
    posix_spawn_file_actions_init(&findActions);
    posix_spawn_file_actions_adddup2(&findActions, pipeFds[1], 1);
    posix_spawn_file_actions_init(&xargsActions);
    posix_spawn_file_actions_adddup2(&xargsActions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&xargsActions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t finder = 0, hasher = 0;
    const bool started = posix_spawn(&finder, findArgs[0], &findActions, nullptr,
                                     const_cast<char**>(findArgs), environ) == 0 &&
                         posix_spawn(&hasher, xargsArgs[0], &xargsActions, nullptr,
                                     const_cast<char**>(xargsArgs), environ) == 0;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    posix_spawn_file_actions_destroy(&findActions);
    posix_spawn_file_actions_destroy(&xargsActions);
    int status = 0;
    if (finder > 0)
        ::waitpid(finder, &status, 0);
    if (hasher > 0)
        ::waitpid(hasher, &status, 0);
    return started ? Mb(total) / Seconds(start) : 0;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "bench-installation";
    const std::uint64_t sizeMb = argc > 2 ? std::stoull(argv[2]) : 1536;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    std::printf("generating %llu MB under %s\n", (unsigned long long)sizeMb, folder.c_str());
    bench_model::Installation installation = bench_model::Generate(folder, sizeMb);
    std::printf("%zu files, %.0f MB\n", installation.files.size(), Mb(installation.totalBytes));

    const double md5 = Md5Rate();
    std::printf("MD5 one core: %.0f MB/s\n", md5);
    const double md5AllCores = Md5RateAllCores(cores);
    std::printf("MD5 on all %u cores at once: %.0f MB/s (%.2f of %u x one core)\n", cores, md5AllCores,
                md5AllCores / (cores * md5), cores);

    const bool cold = DropCache(installation.files);
    if (!cold)
        std::printf("cold reads not possible: the page cache kept the files\n");
    const double diskCold = DiskRate(installation.files, installation.totalBytes, cores);
    const double diskWarm = DiskRate(installation.files, installation.totalBytes, cores);
    std::printf("disk read %s: %.0f MB/s, warm: %.0f MB/s\n", cold ? "cold" : "(not cold)", diskCold,
                diskWarm);

    struct Result {
        const char* name;
        double check;
        double xargs;
        double disk;
    };
    std::vector<Result> results;
    for (const bool wantCold : {true, false}) {
        if (wantCold)
            DropCache(installation.files);
        const double check = FullCheckRate(installation, wantCold && cold ? "cold" : "warm");
        if (wantCold)
            DropCache(installation.files);
        const double xargs = XargsRate(installation.root, installation.totalBytes, cores);
        results.push_back({wantCold && cold ? "cold" : "warm", check, xargs, wantCold ? diskCold : diskWarm});
    }
    // Warm, the best of three: what the machine gives a check that only opens, reads, hashes and closes.
    double readAndDigest = 0;
    for (int round = 0; round < 3; ++round)
        readAndDigest =
            std::max(readAndDigest, DiskRate(installation.files, installation.totalBytes, cores, true));
    std::printf("open, read, MD5 and close of every file on %u cores, warm: %.0f MB/s\n", cores,
                readAndDigest);
    for (const Result& r : results) {
        const double bound = std::min(r.disk, cores * md5);
        std::printf("%s: full check %.0f MB/s, xargs md5sum %.0f MB/s, bound min(disk %.0f, %u x MD5 %.0f) = "
                    "%.0f MB/s\n",
                    r.name, r.check, r.xargs, r.disk, cores, md5, bound);
        std::printf("FullCheck_vs_xargs_%s: ratio %.2f\n", r.name, r.check / r.xargs);
        std::printf("FullCheck_vs_all_cores_md5_%s: ratio %.2f\n", r.name,
                    r.check / std::min(r.disk, md5AllCores));
        if (std::strcmp(r.name, "warm") == 0)
            std::printf("FullCheck_vs_read_and_md5_warm: ratio %.2f\n", r.check / readAndDigest);
        std::printf("FullCheck_vs_bound_%s: ratio %.2f\n", r.name, r.check / bound);
    }
    return 0;
}
