#include "io/Log.h"
#include "io/NFile.h"
#include "nstl/Report.h"

#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Listeners {

namespace {

// Longer bases would not leave room for the folders and a file name in the old path buffers that the
// folder layout was designed around.
constexpr size_t kMaxBaseLength = 245;

std::mutex lock;
nstl::string logFolder; // empty while not set

nstl::string CurrentFolder() {
    std::string buffer(1024, '\0');
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return nstl::string();
        buffer.resize(buffer.size() * 2);
    }
    return nstl::string(buffer.c_str());
}

} // namespace

void CreateLogFolders(const nstl::string& base, nstl::string& out) {
    if (base.size() >= kMaxBaseLength) {
        nstl::Report("Listeners", 245, "Too long baseFolderName");
        return;
    }
    const nstl::string personal = base + "/Personal";
    ::mkdir(NFile::ToSystemPath(personal).c_str(), 0777);
    const nstl::string logs = personal + "/Logs";
    ::mkdir(NFile::ToSystemPath(logs).c_str(), 0777);
    out = logs;
}

nstl::string LogFilePath(const nstl::string& name) {
    std::lock_guard guard(lock);
    if (logFolder.empty())
        CreateLogFolders(CurrentFolder() + "/..", logFolder);
    return logFolder + "/" + name;
}

} // namespace Listeners
