/*
 * Checks one file against its layout-4 record in order of cost, record type, opening, size and
 * then the CRC-32 over the contents, and returns the code of the first test that fails.
 */
#include "gamebase/CRCChecker4.h"

#include "gamebase/IGameVersion.h"
#include "io/CheckedFile.h"

#include <algorithm>
#include <vector>
#include <zlib.h>

namespace Game {

namespace {

std::uint32_t CrcFile(const CheckedFile& file, std::uint64_t size, std::uint32_t bufferSize) {
    thread_local std::vector<std::uint8_t> buffer;
    // At least 1 and at most bufferSize, so a small file takes a small buffer: 1,000 bytes under a
    // 64 MiB limit give a chunk of 1,000.
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, std::max<std::uint64_t>(size, 1)));
    if (buffer.size() < chunk)
        buffer.resize(chunk);
    uLong crc = crc32(0, Z_NULL, 0);
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - done));
        const std::size_t got = file.ReadAt(done, buffer.data(), want);
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
        // A short read ends the loop, which would otherwise spin when no more bytes come; the CRC
        // then covers only the bytes read.
        if (got != want)
            break;
        done += got;
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace

int CRCChecker4::Check(const nstl::string& folderPath, const GameFolder::Content* record) {
    const auto* content = dynamic_cast<const Content4*>(record);
    if (content == nullptr)
        return kCheckFullDiffers;
    CheckedFile file(folderPath, content->name);
    if (!file.IsOpen() || file.IsWriteLockedByOther())
        return kCheckCannotOpen;
    const std::uint64_t size = file.Size();
    if (size != content->size)
        return kCheckSizeDiffers;
    if (content->HasFlag(kFlagFullDigest) && CrcFile(file, size, bufferSize_) != content->crc)
        return kCheckFullDiffers;
    return kCheckMatch;
}

Strong<ICRCChecker> CreateCRCChecker4(std::uint32_t bufferSize) {
    return Strong<ICRCChecker>(new CRCChecker4(bufferSize));
}

} // namespace Game
