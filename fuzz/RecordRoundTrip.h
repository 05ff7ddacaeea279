#pragma once

// Records the program reads from outside through the chunk saver: read from the bytes, written again
// and read back, a record must come back field for field.

#include "FuzzSupport.h"
#include "basic/Strong.h"
#include "io/MemoryStream.h"
#include "io/XmlSaver.h"

#include <string>

namespace fuzz_support {

inline Strong<CMemoryStream> StreamOf(const std::uint8_t* data, std::size_t size) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    if (size != 0)
        stream->Write(data, size);
    stream->Seek(0);
    return stream;
}

// Reads `record` from the stream's document; false when the bytes are no chunk document.
template <class Record>
bool ReadRecord(CMemoryStream* stream, Record& record) {
    ObjPtr<IXmlSaver> saver = CreateXmlSaver(stream, kXmlSaverRead);
    if (!saver)
        return false;
    record.Serialize(saver.Get());
    return true;
}

template <class Record>
Strong<CMemoryStream> WriteRecord(Record& record) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    {
        ObjPtr<IXmlSaver> saver = CreateXmlSaver(stream.Get(), kXmlSaverWrite);
        FUZZ_CHECK(saver);
        record.Serialize(saver.Get());
    }
    stream->Seek(0);
    return stream;
}

inline std::string Shown(CMemoryStream* stream) {
    return std::string(reinterpret_cast<const char*>(stream->Data()), stream->GetSize());
}

} // namespace fuzz_support
