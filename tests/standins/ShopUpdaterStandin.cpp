// The shop module's updater stand-in, "autoupdate.exe": writes its arguments and working folder into
// "autoupdate.record" beside itself and ends.

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path temporary = folder / "autoupdate.record.tmp";
    {
        std::ofstream out(temporary);
        for (int i = 0; i < argc; ++i)
            out << "arg=" << argv[i] << '\n';
        out << "cwd=" << fs::current_path().string() << '\n';
    }
    fs::rename(temporary, folder / "autoupdate.record");
    return 0;
}
