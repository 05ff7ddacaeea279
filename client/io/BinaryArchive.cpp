/*
 * Gives out addresses and readers over ranges of one file. Each call first has Window fit the
 * caller's cache holder to this file, so later calls with the same holder reuse its MappedStream.
 */
#include "io/BinaryArchive.h"

#include "io/RawReader.h"
#include "io/ZipReader.h"

MappedStream* BinaryArchive::Window(Strong<MappedStream>& cache) {
    // Handles are compared as objects: the same file behind a second WinHandle still gets a new
    // window.
    if (!cache || cache->File().Get() != file_.Get())
        cache = new MappedStream(file_);
    return cache.Get();
}

const std::uint8_t* BinaryArchive::MapAt(Strong<MappedStream>& cache, std::uint64_t position,
                                         std::size_t* available) {
    MappedStream* window = Window(cache);
    const std::uint8_t* address = window->MoveTo(position);
    if (available != nullptr)
        *available = address ? window->Available() : 0;
    return address;
}

Strong<IFileReader> BinaryArchive::OpenZipReader(std::uint64_t position, std::uint64_t compressedSize,
                                                 bool raw, Strong<MappedStream>& cache) {
    // Called for its effect on the holder, which may be empty or belong to another file until now.
    Window(cache);
    return Strong<IFileReader>(
        new ZipReader<MappedStream>(MappedStreamSource(cache, position), compressedSize, raw));
}

Strong<IRawFileReader> BinaryArchive::OpenRawReader(std::uint64_t position, std::uint64_t size,
                                                    Strong<MappedStream>& cache) {
    Window(cache);
    return Strong<IRawFileReader>(new RawReader<MappedStream>(cache, position, size));
}

Strong<IBinaryArchive> CreateBinaryArchive(const Strong<WinHandle>& file) {
    return Strong<IBinaryArchive>(new BinaryArchive(file));
}
