/*
 * Builds packers and readers for whole files, or for a data stream, by stacking a compressor or
 * reader on a byte source. File readers cover the range from offset 0 to the size the window
 * reports at creation. The inflating ones pass false for raw, so they expect a zlib header.
 */
#include "io/CompressedFiles.h"

#include "io/FileWriter.h"
#include "io/MappedStream.h"
#include "io/RawReader.h"
#include "io/SystemPath.h"
#include "io/WinHandle.h"
#include "io/ZipReader.h"

#include <string>

namespace {

Strong<ZipPacker> PackerOver(const Strong<FileWriter>& writer) {
    // Tested before the packer exists, so a null result means the file could not be opened.
    if (!writer->IsOpen())
        return nullptr;
    return Strong<ZipPacker>(new ZipPacker(Strong<IWriter>(writer.Get())));
}

Strong<MappedStream> OpenWindow(const std::string& systemPath) {
    // The open is not checked here: a window is made either way, and callers get a non-null reader
    // even for a file that failed to open.
    Strong<WinHandle> file(new WinHandle(WinHandle::OpenForReading(systemPath.c_str())));
    return Strong<MappedStream>(new MappedStream(file));
}

Strong<IFileReader> ZipFileReader(const std::string& systemPath) {
    Strong<MappedStream> window = OpenWindow(systemPath);
    const std::uint64_t compressedSize = window->GetFileSize();
    return Strong<IFileReader>(
        new ZipReader<MappedStream>(MappedStreamSource(window, 0), compressedSize, false));
}

Strong<IRawFileReader> RawFileReader(const std::string& systemPath) {
    Strong<MappedStream> window = OpenWindow(systemPath);
    const std::uint64_t size = window->GetFileSize();
    return Strong<IRawFileReader>(new RawReader<MappedStream>(window, 0, size));
}

} // namespace

Strong<ZipPacker> CreateZipPackerFile(const SystemPath& path) {
    return PackerOver(Strong<FileWriter>(new FileWriter(path)));
}

Strong<IFileReader> CreateZipFileReader(const SystemPath& path) {
    return ZipFileReader(path.str());
}

Strong<IRawFileReader> CreateRawFileReader(const SystemPath& path) {
    return RawFileReader(path.str());
}

Strong<IFileReader> CreateZipMemoryReader(const Strong<CDataStream>& data) {
    // A null stream counts as zero compressed bytes, and a reader is still returned.
    const std::uint64_t compressedSize = data ? data->GetSize() : 0;
    return Strong<IFileReader>(new ZipReader<ZipMemoryStream>(ZipMemoryStream(data), compressedSize, false));
}
