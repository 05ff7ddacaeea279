// The outside patch applier, as the tests copy it into an installation's bin folder under the name
// "Upkeeper.exe". Started from bin with the job file's path (and "-authkey K"), it applies the job's
// patches to the installation above bin and installs the last description's version file. Started with
// "-version" it answers the number in "upkeeper-version.txt" beside it (1 without one); "beside" is the
// folder of its absolute argv[0] when it has one, else its own. With
// "upkeeper-hang" beside it, it never ends. With "upkeeper-hold" beside it, a job run waits until that
// file is gone (at most two minutes) before it touches the installation, so that a test can change the
// installation under a running applier. With "upkeeper-restart" beside it, a successful run starts
// "./Launcher.exe" again once the launcher that started it has ended, as a publisher's applier brings
// the player back to the launcher. Every run is appended to "upkeeper-runs.log" beside it. A write that
// fails stops the run midway, as a real applier's does: what was written stays, the version file is not
// installed.
//
// A patch here is a test format: lines "put <path> <size>" each followed by exactly that many bytes,
// and lines "del <path>"; paths are relative to the game root, and absolute ones or ".." are refused.

#include "io/MemoryStream.h"
#include "io/XmlSaver.h"
#include "platform/Process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SafeRelative(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return false;
    for (const fs::path& part : fs::path(path))
        if (part == "..")
            return false;
    return path.find('\\') == std::string::npos;
}

bool ApplyPatch(const fs::path& patch, const fs::path& root) {
    bool ok = false;
    const std::string bytes = ReadFile(patch, &ok);
    if (!ok)
        return false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            return false;
        std::istringstream line(bytes.substr(at, end - at));
        at = end + 1;
        std::string verb, path;
        line >> verb >> path;
        if (!SafeRelative(path))
            return false;
        if (verb == "del") {
            std::error_code ignored;
            fs::remove(root / path, ignored);
        } else if (verb == "put") {
            std::size_t size = 0;
            if (!(line >> size) || bytes.size() - at < size)
                return false;
            fs::create_directories((root / path).parent_path());
            std::ofstream out(root / path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data() + at, static_cast<std::streamsize>(size));
            // The bytes may still sit in the stream's buffer: a full disk shows only when they leave it.
            out.close();
            if (!out)
                return false;
            at += size;
        } else if (!verb.empty()) {
            return false;
        }
    }
    return true;
}

struct Description {
    std::string gameVersionFile;
    std::vector<std::string> files;
};

std::string Text(IXmlSaver* saver, const char* name) {
    nstl::string value;
    XmlExchange(saver, name, value);
    return value.c_str();
}

bool ReadJob(const fs::path& job, std::vector<Description>* out) {
    bool ok = false;
    const std::string bytes = ReadFile(job, &ok);
    if (!ok)
        return false;
    Strong<CMemoryStream> stream(new CMemoryStream);
    stream->Write(bytes.data(), bytes.size());
    stream->Seek(0);
    ObjPtr<IXmlSaver> saver = CreateXmlSaver(stream.Get(), kXmlSaverRead);
    if (!saver || Text(saver.Get(), "format") != "multi" || !saver->StartChunk("patches", 0))
        return false;
    const int count = saver->CountChildren();
    for (int i = 1; i <= count; ++i) {
        if (!saver->StartChunk("Item", i))
            return false;
        Description d;
        d.gameVersionFile = Text(saver.Get(), "gameVersionFile");
        const std::string single = Text(saver.Get(), "patchFile");
        if (!single.empty()) {
            d.files.push_back(single);
        } else if (saver->StartChunk("patchFiles", 0)) {
            const int files = saver->CountChildren();
            for (int k = 1; k <= files; ++k) {
                if (!saver->StartChunk("Item", k))
                    return false;
                nstl::string file;
                saver->DataChunkString(file);
                d.files.push_back(file.c_str());
                saver->FinishChunk();
            }
            saver->FinishChunk();
        }
        out->push_back(d);
        saver->FinishChunk();
    }
    saver->FinishChunk();
    return !out->empty();
}

// Waits while `marker` exists; false when it is still there after the bound.
bool WaitWhileHeld(const fs::path& marker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::error_code error;
    while (fs::exists(marker, error)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "still held by %s\n", marker.c_str());
            return false;
        }
        ::usleep(20 * 1000);
    }
    return true;
}

// Whether a process runs `program` (its program file as /proc shows it).
bool Runs(const fs::path& program) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code gone;
        if (fs::read_symlink(entry.path() / "exe", gone) == program)
            return true;
    }
    return false;
}

// The launcher allows one running copy: the new one starts only after the one that handed over ended.
// That one is looked for by its program, not as this process's parent: once it has ended, this
// process belongs to another parent, and after a long job it has always ended.
bool RestartLauncher(const fs::path& beside) {
    const fs::path program = beside / "Launcher.exe";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Runs(program)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the launcher that started the applier did not end\n");
            return false;
        }
        ::usleep(50 * 1000);
    }
    std::error_code error;
    platform::ProcessStartInfo info;
    info.program = "./Launcher.exe";
    platform::Process launcher = platform::Process::Start(info, error);
    if (!launcher) {
        std::fprintf(stderr, "cannot start the launcher again\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // The launcher runs a checked private copy under the name of the file it checked: "beside" is the
    // folder that name points into.
    const fs::path shown = argc > 0 ? fs::path(argv[0]) : fs::path();
    const fs::path beside = shown.is_absolute() ? shown.parent_path() : self.parent_path();
    {
        std::ofstream log(beside / "upkeeper-runs.log", std::ios::app);
        for (int i = 0; i < argc; ++i)
            log << (i ? " " : "") << argv[i];
        log << "\t" << fs::current_path(error).string() << "\n";
    }
    if (fs::exists(beside / "upkeeper-hang")) {
        for (;;)
            pause();
    }
    if (argc >= 2 && std::string(argv[1]) == "-version") {
        bool ok = false;
        const std::string text = ReadFile(beside / "upkeeper-version.txt", &ok);
        return ok ? std::atoi(text.c_str()) : 1;
    }
    if (argc < 2)
        return 2;
    if (!WaitWhileHeld(beside / "upkeeper-hold"))
        return 7;
    std::vector<Description> job;
    if (!ReadJob(argv[1], &job)) {
        std::fprintf(stderr, "unreadable job %s\n", argv[1]);
        return 3;
    }
    const fs::path root = fs::current_path() / "..";
    for (const Description& d : job) {
        for (const std::string& file : d.files) {
            if (!ApplyPatch(file, root)) {
                std::fprintf(stderr, "patch %s failed\n", file.c_str());
                return 4;
            }
        }
    }
    fs::create_directories(root / "Profiles");
    if (!fs::copy_file(job.back().gameVersionFile, root / "Profiles/game.version",
                       fs::copy_options::overwrite_existing, error)) {
        std::fprintf(stderr, "version file not installed\n");
        return 5;
    }
    if (fs::exists(beside / "upkeeper-restart"))
        return RestartLauncher(beside) ? 0 : 6;
    return 0;
}
