#pragma once

#include "basic/Strong.h"
#include "io/BinaryArchive.h"
#include "io/Streams.h"
#include "io/ZipPacker.h"

// Whole files read and written compressed. Paths take either separator; wide paths are UTF-16.

// A packer writing a zlib stream at the default level into a new file; null when the file cannot be
// created. Call Finish to learn whether the file is complete.
Strong<ZipPacker> CreateZipPackerFile(const char* path);
Strong<ZipPacker> CreateZipPackerFile(const char16_t* path);

// Inflates a whole file that holds a zlib stream. A file that does not open gives a reader that reads
// nothing.
Strong<IFileReader> CreateZipFileReader(const char* path);
Strong<IFileReader> CreateZipFileReader(const char16_t* path);

// Reads a whole file through a sliding window.
Strong<IRawFileReader> CreateRawFileReader(const char* path);
Strong<IRawFileReader> CreateRawFileReader(const char16_t* path);

// Inflates the zlib stream held in the data of a data stream.
Strong<IFileReader> CreateZipMemoryReader(const Strong<CDataStream>& data);
