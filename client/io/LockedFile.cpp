#include "io/LockedFile.h"

#include "io/NFile.h"
#include "nstl/Report.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace NVFS {

namespace {

bool WriteAll(int descriptor, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(descriptor, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

TemporaryFile::~TemporaryFile() {
    if (!path_.empty())
        unlink(path_.c_str());
}

Strong<ILockedFile> ExtractToTemporaryFile(CDataStream* data) {
    if (data == nullptr || data->IsFailed())
        return nullptr;
    // The name is made with the file itself (exclusive creation, owner-only access), so another user of
    // the shared temporary folder can neither predict it nor have put a link there first.
    const nstl::string path = NFile::GetTempFileName(NFile::GetTempPath(), "gam");
    if (path.empty())
        return nullptr;
    Strong<ILockedFile> file(new TemporaryFile(path));
    const int descriptor = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return nullptr;
    bool complete = data->GetSize() == 0 ||
                    (data->Data() != nullptr && WriteAll(descriptor, data->Data(), data->GetSize()));
    if (close(descriptor) != 0)
        complete = false;
    if (!complete) {
        nstl::Report("WinVFS", __LINE__, "Can't write to temporary file");
        return nullptr;
    }
    return file;
}

} // namespace NVFS
