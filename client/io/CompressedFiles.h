#pragma once

#include "basic/Strong.h"
#include "io/BinaryArchive.h"
#include "io/Streams.h"
#include "io/SystemPath.h"
#include "io/ZipPacker.h"

// Whole files read and written compressed.

// A packer writing a zlib stream at the default level into a new file; null when the file cannot be
// created. Call Finish to learn whether the file is complete.
Strong<ZipPacker> CreateZipPackerFile(const SystemPath& path);

// Inflates a whole file that holds a zlib stream. A file that does not open gives a reader that reads
// nothing.
Strong<IFileReader> CreateZipFileReader(const SystemPath& path);

// Reads a whole file through a sliding window.
Strong<IRawFileReader> CreateRawFileReader(const SystemPath& path);

// Inflates the zlib stream held in the data of a data stream.
Strong<IFileReader> CreateZipMemoryReader(const Strong<CDataStream>& data);
