#pragma once

#include "basic/Strong.h"
#include "io/MappedFile.h"
#include "io/Streams.h"

#include <cstddef>

// A data stream over a whole file, through a mapped file it owns: reads and writes work directly on the
// shared view, and growing or flushing is left to the mapped file. A file written through it is cut to
// the written size when the stream ends.
class CFileStream : public CDataStream {
public:
    // Writing creates the file's folders and the file, and starts empty; reading maps the whole file.
    // A file that cannot be opened gives a failed stream.
    CFileStream(const SystemPath& path, bool write);
    // Takes over a whole-file stream opened elsewhere (a mapped file, an archive fragment or an inflated
    // entry); without one the stream stays failed.
    explicit CFileStream(const Strong<CDataStream>& opened);
    ~CFileStream() override;

    bool Write(const void* source, std::size_t length) override;
    std::size_t Read(void* destination, std::size_t length) override;
    void Reallocate(std::size_t keep, std::size_t capacity) override;
    void Flush() override;

    // Ends the stream now (unmapping and cutting a written file to its data). True when everything
    // written reached the file; a failed write or a lost page of the view makes it false.
    bool Close();

private:
    void OpenFile(const SystemPath& path, bool write);
    void TakeState();
    void GiveState();
    void NoteDamage();

    Strong<CDataStream> file_;
    // The same object as file_ when it is a mapped stream: asked whether its view lost a page.
    CMappedStream* mapped_ = nullptr;
};
