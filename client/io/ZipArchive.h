#pragma once

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "io/BinaryArchive.h"
#include "io/FileMapping.h"
#include "io/MappedFragment.h"
#include "io/MappedStream.h"
#include "io/Streams.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstdint>

namespace NVFS {

// A zip archive read in place, from a file or from a memory block that holds the whole archive. Only
// stored (0) and deflated (8) entries, no comment, no ZIP64, no encryption. The archive is never written.
//
// The archive is untrusted input: every offset and size taken from it is checked against the archive in
// 64-bit arithmetic before anything is mapped or allocated. A damaged archive has no entries, a damaged
// entry reads as null; both are reported ("ZipArchive"), neither stops the program.
class ZipArchive : public RefCounter {
public:
    // `memory`, when given, holds the whole archive and must outlive the archive and every stream read
    // from it; `path` then only names it. A file that does not open gives an empty archive, unreported.
    explicit ZipArchive(const char* path, const nstl::vector<std::uint8_t>* memory = nullptr);
    explicit ZipArchive(const char16_t* path, const nstl::vector<std::uint8_t>* memory = nullptr);
    ~ZipArchive() override;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    int GetEntryCount() const { return static_cast<int>(entries_.size()); }
    // The stored name bytes of the entry; nothing for an index outside the table.
    void GetEntryName(int index, nstl::string* name) const;
    // From the central record; 0 for an index outside the table.
    std::uint32_t GetEntrySize(int index) const;
    std::uint32_t GetExternalAttributes(int index) const;
    std::uint32_t GetEntryDosTime(int index) const;

    // The whole uncompressed data of the entry, or null. Serialised over all archives of the process, so
    // entries may be read from several threads.
    Strong<CDataStream> ReadEntry(int index);
    // A sequential reader that inflates a zlib-format file stored in the entry (as the file creator's
    // packed files are), or null. The reader reads through `holder`'s window.
    Strong<IFileReader> OpenReader(int index, Strong<MappedStream>& holder);
    // The entry's bytes as stored; null for a deflated entry unless `force` is set.
    Strong<IRawFileReader> OpenRawReader(int index, bool force);
    // The number held by the entry named exactly "revision", -1 when there is none or it holds no number.
    int GetRevision();

    const nstl::string& GetName() const { return name_; }
    // A number that tells this archive from every other one made in this run.
    std::uint32_t GetSerial() const { return serial_; }
    std::uint64_t GetArchiveSize() const { return archiveSize_; }

private:
    // Where an entry's data lies, as its local header tells.
    struct EntryData {
        std::uint16_t method = 0;
        std::uint64_t offset = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
    };

    void ReadDirectory();
    bool CheckDirectory(const std::uint8_t* directory, std::uint64_t size);
    const std::uint8_t* Record(int index) const;
    // Reads and checks the local header of an entry; false (reported) when its data cannot be reached.
    // Call with the archive lock held.
    bool LocateData(int index, EntryData& data);
    Strong<CDataStream> Inflate(const EntryData& data);

    // The memory block in place of the file (unset for a file); the mapping record copies it.
    MemoryBlock block_;
    FileMapping source_;
    Strong<CMemoryMappedFileFragment> directory_;
    nstl::vector<const std::uint8_t*> entries_;
    std::uint64_t archiveSize_ = 0;
    Strong<IBinaryArchive> binaryArchive_;
    Strong<MappedStream> headerStream_;
    int revision_ = 0;
    nstl::string name_;
    std::uint32_t serial_;
};

} // namespace NVFS
