/*
 * Works on its own copy of the owned stream's state (start, capacity, size, cursor and flags), so
 * the base class can read and write the view directly. TakeState and GiveState keep the two copies
 * in step: state is given before the owned stream reallocates, flushes or finishes, and taken back
 * afterwards, because the view may have moved. Damage to a mapped view is turned into the failed
 * flag after each read and write.
 */
#include "io/FileStream.h"

#include "io/NFile.h"
#include "io/SystemPath.h"
#include "nstl/String.h"

#include <string>

CFileStream::CFileStream(const SystemPath& path, bool write) {
    OpenFile(path, write);
}

CFileStream::CFileStream(const Strong<CDataStream>& opened) : file_(opened) {
    if (!file_) {
        flags_ = kFailed;
        return;
    }
    // Null for a stream of another kind, which then skips the damage checks and Finish.
    mapped_ = dynamic_cast<CMappedStream*>(file_.Get());
    TakeState();
}

void CFileStream::OpenFile(const SystemPath& path, bool write) {
    if (write && !path.IsNull()) {
        const std::string::size_type slash = path.str().rfind('/');
        // For "logs/a.txt" the slash is at 4 and "logs" is created; a slash at 0 means the root,
        // which needs no creating.
        if (slash != std::string::npos && slash != 0)
            NFile::CreateDirectories(nstl::string(path.c_str(), slash));
    }
    Strong<CMemoryMappedFile> mapped(
        new CMemoryMappedFile(path, write ? FileMapping::kReadWrite : FileMapping::kReadOnly));
    mapped_ = mapped.Get();
    file_ = mapped;
    TakeState();
    if (write) {
        if (!IsWritable())
            flags_ |= kFailed;
        // The capacity stays as taken, so writing starts at the front of the existing view.
        size_ = cursor_ = 0;
    } else if (!CanRead()) {
        flags_ |= kFailed;
    }
}

CFileStream::~CFileStream() {
    // Hands over the final size and flags before file_ is released; the owned stream would
    // otherwise end with outdated ones.
    if (file_)
        GiveState();
}

void CFileStream::TakeState() {
    start_ = file_->start_;
    capacity_ = file_->capacity_;
    size_ = file_->size_;
    cursor_ = file_->cursor_;
    flags_ = file_->flags_;
}

void CFileStream::GiveState() {
    file_->start_ = start_;
    file_->capacity_ = capacity_;
    file_->size_ = size_;
    file_->cursor_ = cursor_;
    file_->flags_ = flags_;
}

void CFileStream::NoteDamage() {
    if (mapped_ != nullptr && mapped_->IsDamaged())
        flags_ |= kFailed;
}

bool CFileStream::Write(const void* source, std::size_t length) {
    const bool written = CDataStream::Write(source, length);
    NoteDamage();
    // The view can lose a page during the copy itself, so the base class's success counts only if
    // no damage shows afterwards.
    return written && !(mapped_ != nullptr && mapped_->IsDamaged());
}

std::size_t CFileStream::Read(void* destination, std::size_t length) {
    const std::size_t read = CDataStream::Read(destination, length);
    NoteDamage();
    // The count is returned even when the view is damaged; only the failed flag tells.
    return read;
}

void CFileStream::Reallocate(std::size_t keep, std::size_t capacity) {
    if (!file_) {
        Clear();
        flags_ |= kFailed;
        return;
    }
    GiveState();
    file_->Reallocate(keep, capacity);
    TakeState();
}

void CFileStream::Flush() {
    if (!file_)
        return;
    GiveState();
    file_->Flush();
    TakeState();
}

bool CFileStream::Close() {
    if (!file_)
        return false;
    // Damage is noted before the state is given, so that the owned stream's failed flag, read
    // next, includes it.
    NoteDamage();
    GiveState();
    bool complete = !file_->IsFailed();
    // Finish stands first so that it runs even when the stream has already failed.
    if (mapped_ != nullptr)
        complete = mapped_->Finish() && complete;
    else
        file_->flags_ &= ~static_cast<std::uint32_t>(kReadable | kWritable);
    TakeState();
    Clear();
    return complete;
}
