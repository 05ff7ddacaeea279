// The copy worker against "cp -r" on one generated client tree (many small files, a few large ones),
// one run each, printed as the worker's time over cp's.

#include "clientforge/worker/WorkerSettings.h"
#include "clientforge/worker/WorkerThread.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    std::ofstream(path, std::ios::binary) << bytes;
}

double Seconds(const std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    // mkdtemp overwrites the six X in place, so this has to be a writable array.
    char pattern[] = "/tmp/clientforge-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    const fs::path source = root / "client";
    // 40 folders of 50 files make 2000 small files, from 1024 bytes up to 1024 + 97 * 49 = 5777;
    // the four packs below add 128 MiB.
    for (int folder = 0; folder < 40; ++folder) {
        const fs::path dir = source / "data" / ("folder" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 50; ++file)
            WriteFile(dir / ("file" + std::to_string(file) + ".dat"), 1024 + 97 * std::size_t(file),
                      unsigned(file));
    }
    fs::create_directories(source / "data" / "packs");
    for (int pack = 0; pack < 4; ++pack)
        WriteFile(source / "data" / "packs" / ("pack" + std::to_string(pack) + ".pak"), 32u << 20,
                  unsigned(pack));

    // Everything is copied, nothing is required.
    fs::create_directories(root / "program" / "Filters");
    // The include list holds one rule; the two streams below only create empty files.
    std::ofstream(root / "program" / "Filters" / "IncludeFilters.ftr") << "\\*\r\n";
    std::ofstream(root / "program" / "Filters" / "ExcludeFilters.ftr");
    std::ofstream(root / "program" / "Filters" / "BlackFilters.ftr");

    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn does not search PATH, hence the full path. The strings are named variables
    // because argv points into them. by-cp does not exist yet, so cp makes it the copy itself
    // instead of placing a client folder inside it.
    std::string cp = "/bin/cp", recursive = "-r", from = source.string(), to = (root / "by-cp").string();
    char* argv[] = {cp.data(), recursive.data(), from.data(), to.data(), nullptr};
    int status = 0;
    // A non-zero status covers both an error exit and death by a signal, so a failed copy never
    // gives a time.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || status != 0)
        return 2;
    const double cpSeconds = Seconds(start);

    auto settings = std::make_shared<Worker::Settings::wxWorkerSettings>(
        wxString::FromUTF8((root / "by-worker").string()), nullptr, wxString::FromUTF8(source.string()),
        root / "program");
    settings->SetLauncherBytes(std::vector<char>(4096, 'L'));
    Worker::Thread::wxWorkerThread worker(settings);
    start = std::chrono::steady_clock::now();
    // Entry is called directly, on this thread, and the clock stops when it returns.
    const int code = worker.Entry();
    const double workerSeconds = Seconds(start);

    // Removed before the result is looked at, so a failed worker leaves no tree behind either.
    fs::remove_all(root);
    if (code != 0) {
        std::printf("worker ended with %d\n", code);
        return 3;
    }
    std::printf("cp -r: %.3f s, worker: %.3f s\n", cpSeconds, workerSeconds);
    // Above 1 the worker is slower: 3 s against 2 s for cp prints 1.50.
    std::printf("clientforge_copy_vs_cp: ratio %.2f\n", workerSeconds / cpSeconds);
    return 0;
}
