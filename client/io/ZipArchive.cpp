/*
 * Opens a zip archive from a file or a memory block, checks its central directory once in the
 * constructor and then hands out entries as streams or readers. entries_ holds pointers into the
 * mapped directory_, and an index into it names an entry in the other methods. LocateData turns an
 * index into the place, sizes and method of the data, which ReadEntry, OpenReader and
 * OpenRawReader start from. ArchiveLock guards headerStream_, the window that LocateData and
 * Inflate share. A directory that fails its checks leaves the archive without entries.
 */
#include "io/ZipArchive.h"

#include "basic/StrFmt.h"
#include "basic/StrProc.h"
#include "io/MemoryStream.h"
#include "io/ZipFormat.h"
#include "io/ZipReader.h"
#include "nstl/Report.h"

#include <atomic>
#include <mutex>

namespace NVFS {

namespace {

constexpr const char* kSource = "ZipArchive";

// Deflate cannot expand data by more than about 1032 times; a larger claimed size is a lie, and must not
// become an allocation.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kDeflateSlack = 1024;

// One lock serves all archives in the process. It is not recursive, so code that holds it must not
// call ReadEntry, OpenReader or OpenRawReader, which take it themselves.
std::mutex& ArchiveLock() {
    static std::mutex lock;
    return lock;
}

void Report(unsigned line, const nstl::string& text) {
    nstl::Report(kSource, line, text.c_str());
}

// Counts from 1, and the atomic increment gives archives made on different threads different
// numbers.
std::uint32_t NextSerial() {
    static std::atomic<std::uint32_t> serial{0};
    return ++serial;
}

// The block only points into the vector's storage, so a change that moves the vector's elements
// would leave it dangling. A null or empty vector gives an unset block.
MemoryBlock BlockOf(const nstl::vector<std::uint8_t>* memory) {
    MemoryBlock block;
    if (memory != nullptr && !memory->empty()) {
        block.begin = memory->data();
        block.end = memory->data() + memory->size();
    }
    return block;
}

// Both separators count, so "a/b\c.zip" gives "c.zip". The path must not be null.
nstl::string FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return nstl::string(name);
}

nstl::string Narrow(const char16_t* path) {
    nstl::string narrow;
    if (path != nullptr)
        StrProc::WideToAnsi(narrow, nstl::wstring(path));
    return narrow;
}

} // namespace

// block_ has to be initialised before source_, which is given its address. A null path or an
// unusable source leaves the archive empty without a report from here.
ZipArchive::ZipArchive(const char* path, const nstl::vector<std::uint8_t>* memory)
    : block_(BlockOf(memory)), source_(path, FileMapping::kReadOnly, block_.IsSet() ? &block_ : nullptr),
      serial_(NextSerial()) {
    // An empty block is still a block: it must not make the path be opened as a file.
    const bool emptyBlock = memory != nullptr && !block_.IsSet();
    if (path == nullptr || (!source_.IsUsable() && !emptyBlock))
        return;
    // Set before any further check because the reports print it.
    name_ = FileNamePart(path);
    if (emptyBlock) {
        Report(__LINE__,
               StrFmt::Format("Processing archive %s: invalid archive header offset", name_.c_str()));
        return;
    }
    ReadDirectory();
}

// The narrowed temporary lives until the delegated constructor has returned. A null path is passed
// on as null so that it is refused there and not treated as an empty name.
ZipArchive::ZipArchive(const char16_t* path, const nstl::vector<std::uint8_t>* memory)
    : ZipArchive(path != nullptr ? Narrow(path).c_str() : nullptr, memory) {}

// entries_ goes before directory_, which it points into. The streams and the directory are
// released here while source_, a member, still exists.
ZipArchive::~ZipArchive() {
    entries_.clear();
    headerStream_.Reset();
    binaryArchive_.Reset();
    directory_.Reset();
}

// Expects the end record to be the very last bytes of the archive, so one with a trailing comment
// is not recognised. The directory is walked by its byte size; the entry count in the end record
// is not consulted.
void ZipArchive::ReadDirectory() {
    archiveSize_ = source_.GetSize();
    binaryArchive_ = CreateBinaryArchive(source_.File());
    if (archiveSize_ < zip::kEndRecordSize) {
        Report(__LINE__,
               StrFmt::Format("Processing archive %s: invalid archive header offset", name_.c_str()));
        return;
    }
    Strong<CMemoryMappedFileFragment> end(
        new CMemoryMappedFileFragment(source_, archiveSize_ - zip::kEndRecordSize, zip::kEndRecordSize));
    const std::uint8_t* record = end->Data();
    if (end->IsFailed() || record == nullptr || end->GetSize() < zip::kEndRecordSize) {
        Report(__LINE__,
               StrFmt::Format("Processing archive %s: CentralDirHeader is invalid.", name_.c_str()));
        return;
    }
    if (zip::Read32(record) != zip::kEndSignature) {
        Report(__LINE__,
               StrFmt::Format("Processing archive %s: Can't recognize zip dir header", name_.c_str()));
        return;
    }
    const std::uint64_t directorySize = zip::Read32(record + 12);
    const std::uint64_t directoryOffset = zip::Read32(record + 16);
    // Both numbers have been copied out; record must not be read from here on.
    end.Reset();

    // The directory lies before the end record; anything else is a damaged or hostile archive.
    const std::uint64_t endOffset = archiveSize_ - zip::kEndRecordSize;
    // Testing the offset first keeps the subtraction from wrapping. With the end record at 1000
    // and a directory offset of 900, a size of 200 exceeds the 100 bytes left and is refused. A
    // size of 0 is an archive without entries and returns without a report.
    if (directorySize == 0 || directoryOffset > endOffset || directorySize > endOffset - directoryOffset) {
        if (directorySize != 0)
            Report(__LINE__, "CMemoryMappedFileFragment is invalid");
        return;
    }
    directory_ = new CMemoryMappedFileFragment(source_, directoryOffset, directorySize);
    if (directory_->IsFailed() || directory_->Data() == nullptr || directory_->GetSize() != directorySize) {
        Report(__LINE__, "CMemoryMappedFileFragment is invalid");
        directory_.Reset();
        return;
    }
    // Checking all records before the first is stored means that one bad record leaves no entries
    // at all, not a part of them.
    if (!CheckDirectory(directory_->Data(), directorySize)) {
        directory_.Reset();
        return;
    }
    // Second pass: every record has been checked to lie wholly inside the directory.
    const std::uint8_t* data = directory_->Data();
    std::uint64_t walked = 0;
    while (walked < directorySize) {
        entries_.push_back(data + walked);
        walked += zip::CentralRecordLength(data + walked);
    }
}

// Each record must first have room for its fixed part, and only then are its signature and
// variable lengths read. With the zip format's 46-byte fixed part, a directory of 100 bytes and a
// first record of 60, the 40 left are too few and the directory is refused.
bool ZipArchive::CheckDirectory(const std::uint8_t* directory, std::uint64_t size) {
    std::uint64_t walked = 0;
    for (int number = 0; walked < size; ++number) {
        const std::uint8_t* record = directory + walked;
        const std::uint64_t left = size - walked;
        if (left < zip::kCentralRecordSize || zip::Read32(record) != zip::kCentralSignature) {
            // A record cut off by the end of the directory has no name to show.
            const nstl::string name =
                left < zip::kCentralRecordSize ? nstl::string() : zip::CentralName(record, left);
            Report(__LINE__, StrFmt::Format("Entry %d (%s) has wrong signature", number, name.c_str()));
            return false;
        }
        const std::uint64_t length = zip::CentralRecordLength(record);
        if (length > left) {
            Report(__LINE__, "Out of bounds");
            return false;
        }
        const std::uint16_t method = zip::Read16(record + 10);
        // One entry with another method refuses the whole archive, not just that entry.
        if (method != zip::kStored && method != zip::kDeflated) {
            const nstl::string name = zip::CentralName(record, left);
            Report(__LINE__, StrFmt::Format("Entry %d (%s) has wrong compression %d (only STORE and DEFLATE "
                                            "supported (options -0 and -9 in zip.exe clu) )",
                                            number, name.c_str(), static_cast<int>(method)));
            return false;
        }
        walked += length;
    }
    return true;
}

// Null for an index out of range, which the size, attribute and time getters turn into 0. Takes no
// lock, as entries_ does not change between the constructor and the destructor.
const std::uint8_t* ZipArchive::Record(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size())
        return nullptr;
    return entries_[static_cast<std::size_t>(index)];
}

void ZipArchive::GetEntryName(int index, nstl::string* name) const {
    if (name == nullptr) {
        Report(__LINE__, "NULL pointer to get file name");
        return;
    }
    const std::uint8_t* record = Record(index);
    if (record == nullptr)
        return;
    // The name follows the fixed part without a terminator, so its length comes from the record.
    // An index out of range has already returned with the caller's string unchanged.
    name->assign(reinterpret_cast<const char*>(record + zip::kCentralRecordSize), zip::Read16(record + 28));
}

std::uint32_t ZipArchive::GetEntrySize(int index) const {
    const std::uint8_t* record = Record(index);
    return record ? zip::Read32(record + 24) : 0;
}

std::uint32_t ZipArchive::GetExternalAttributes(int index) const {
    const std::uint8_t* record = Record(index);
    return record ? zip::Read32(record + 38) : 0;
}

// Reads two neighbouring 16-bit fields at once: the DOS time in the low half and the date in the
// high half.
std::uint32_t ZipArchive::GetEntryDosTime(int index) const {
    const std::uint8_t* record = Record(index);
    return record ? zip::Read32(record + 12) : 0;
}

// Call with ArchiveLock held: MapAt may move the shared window, and header is only good until the
// next move, so the fields are copied into data. The range check at the end covers the compressed
// bytes; the uncompressed size is left for ReadEntry and Inflate to judge.
bool ZipArchive::LocateData(int index, EntryData& data) {
    const std::uint8_t* record = Record(index);
    if (record == nullptr) {
        Report(__LINE__, StrFmt::Format("index (%d) is too large, totally %d files in archive", index,
                                        GetEntryCount()));
        return false;
    }
    const std::uint64_t headerOffset = zip::Read32(record + 42);
    if (headerOffset > archiveSize_ || archiveSize_ - headerOffset < zip::kLocalHeaderSize) {
        Report(__LINE__, "can't recognize zip local header");
        return false;
    }
    std::size_t available = 0;
    const std::uint8_t* header = binaryArchive_->MapAt(headerStream_, headerOffset, &available);
    if (header == nullptr || available < zip::kLocalHeaderSize) {
        Report(__LINE__, "can't recognize zip local header");
        return false;
    }
    if (zip::Read32(header) != zip::kLocalSignature)
        Report(__LINE__, "can't recognize zip local header");
    // With this flag the writer put the sizes after the data, so the local header cannot be relied
    // on for them and the directory record is used.
    const bool sizesFollowData = (zip::Read16(header + 6) & zip::kFlagDataDescriptor) != 0;
    data.method = zip::Read16(header + 8);
    data.compressedSize = sizesFollowData ? zip::Read32(record + 20) : zip::Read32(header + 18);
    data.uncompressedSize = sizesFollowData ? zip::Read32(record + 24) : zip::Read32(header + 22);
    // The name and extra lengths come from the local header because its extra field may differ in
    // length from the directory's. A header at 100 with 30 fixed bytes, a name of 8 and no extra
    // field puts the data at 138.
    data.offset = headerOffset + zip::kLocalHeaderSize + zip::Read16(header + 26) + zip::Read16(header + 28);
    if (data.offset > archiveSize_ || data.compressedSize > archiveSize_ - data.offset) {
        Report(__LINE__, "Out of bounds");
        return false;
    }
    return true;
}

Strong<CDataStream> ZipArchive::ReadEntry(int index) {
    std::lock_guard<std::mutex> guard(ArchiveLock());
    EntryData data;
    if (!LocateData(index, data))
        return nullptr;
    if (data.method == zip::kStored) {
        // Stored data is its own uncompressed form: sizes that disagree describe no data at all.
        if (data.uncompressedSize != data.compressedSize) {
            Report(__LINE__, "Out of bounds");
            return nullptr;
        }
        // An empty entry gets an empty memory stream, so no mapping of zero bytes is attempted.
        if (data.uncompressedSize == 0)
            return Strong<CDataStream>(new CMemoryStream());
        Strong<CDataStream> fragment(
            new CMemoryMappedFileFragment(source_, data.offset, data.uncompressedSize));
        if (fragment->IsFailed())
            return nullptr;
        return fragment;
    }
    if (data.method != zip::kDeflated)
        Report(__LINE__, "Can support only STORE and DEFLAT compression methods");
    return Inflate(data);
}

// Call with ArchiveLock held, since the reader works through headerStream_. The size limit is
// checked before the buffer is allocated: 10 packed bytes may claim up to 10 * 1032 + 1024 =
// 11344. The cast keeps the product in 64 bits, where 5,000,000 packed bytes would already
// overflow 32.
Strong<CDataStream> ZipArchive::Inflate(const EntryData& data) {
    if (data.uncompressedSize >
        static_cast<std::uint64_t>(data.compressedSize) * kMaxDeflateRatio + kDeflateSlack) {
        Report(__LINE__, "Out of bounds");
        return nullptr;
    }
    Strong<CMemoryStream> memory(new CMemoryStream());
    memory->ResetBuffer(data.uncompressedSize);
    if (memory->IsFailed())
        return nullptr;
    // Read to the end under the archive lock, so the window the local header was read through serves here
    // too, usually without being moved.
    Strong<IFileReader> reader =
        binaryArchive_->OpenZipReader(data.offset, data.compressedSize, true, headerStream_);
    std::size_t delivered = 0;
    // An entry of size 0 skips the read and yields an empty stream; otherwise a missing reader
    // counts as 0 bytes delivered and fails below.
    if (data.uncompressedSize != 0) {
        delivered = reader ? reader->Read(memory->GetBuffer(), data.uncompressedSize) : 0;
        // Fewer bytes than the directory promises means damaged data, not a short file.
        if (delivered != data.uncompressedSize)
            return nullptr;
    }
    if (memory->IsFailed())
        return nullptr;
    return Strong<CDataStream>(memory.Get());
}

// Stored data is read in place through the caller's holder, not the shared window, so reading it
// later needs no archive lock. Deflated data is unpacked in full here, and holder is left as it
// was. The lock can be dropped between the two steps because data is a local copy.
Strong<IFileReader> ZipArchive::OpenReader(int index, Strong<MappedStream>& holder) {
    EntryData data;
    {
        std::lock_guard<std::mutex> guard(ArchiveLock());
        if (!LocateData(index, data))
            return nullptr;
    }
    if (data.method == zip::kStored)
        return binaryArchive_->OpenZipReader(data.offset, data.compressedSize, false, holder);
    if (data.method != zip::kDeflated)
        return nullptr;
    Strong<CDataStream> packed;
    {
        std::lock_guard<std::mutex> guard(ArchiveLock());
        packed = Inflate(data);
    }
    if (!packed)
        return nullptr;
    // The bytes are already unpacked, so this reader is told not to inflate, as for a stored
    // entry.
    return Strong<IFileReader>(
        new ZipReader<ZipMemoryStream>(ZipMemoryStream(packed), packed->GetSize(), false));
}

// Delivers the bytes as they lie in the archive. For a stored entry that is its content; a
// deflated one stays packed, so the caller has to ask for it with force.
Strong<IRawFileReader> ZipArchive::OpenRawReader(int index, bool force) {
    EntryData data;
    {
        std::lock_guard<std::mutex> guard(ArchiveLock());
        if (!LocateData(index, data))
            return nullptr;
    }
    if (data.method != zip::kStored && !force)
        return nullptr;
    // Each raw reader slides its own window: it may be read on another thread than the next lookup.
    Strong<MappedStream> window;
    return binaryArchive_->OpenRawReader(data.offset, data.compressedSize, window);
}

// Caches the number held by the first entry named exactly "revision"; 0 in revision_ means not
// looked up yet. The -1 is set beforehand so that a missing entry, unreadable data or text that is
// not a number leaves it as the answer. Must not be called with ArchiveLock held, because
// ReadEntry takes it.
int ZipArchive::GetRevision() {
    if (revision_ != 0)
        return revision_;
    revision_ = -1;
    nstl::string name;
    for (int i = 0; i < GetEntryCount(); ++i) {
        GetEntryName(i, &name);
        if (!(name == "revision"))
            continue;
        Strong<CDataStream> data = ReadEntry(i);
        if (!data || data->Data() == nullptr)
            break;
        const nstl::string text(reinterpret_cast<const char*>(data->Data()), data->GetSize());
        bool ok = false;
        const int value = StrProc::StrToInt(text, &ok);
        if (ok)
            revision_ = value;
        break;
    }
    return revision_;
}

} // namespace NVFS
