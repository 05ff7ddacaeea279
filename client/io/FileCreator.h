#pragma once

#include "basic/EventList.h"
#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "io/Streams.h"
#include "io/ZipPacker.h"
#include "nstl/String.h"

namespace NVFS {

// Writes files below a base folder and tells its subscribers the full path of every file it touches.
// A name given to it never leads outside the base: a name that would (a ".." that climbs out, a drive
// path) is refused, and nothing is written, moved or deleted for it.
class IFileCreator : public RefCounter {
public:
    // An empty, writable stream over a new mapped file (folders are created); null when it cannot be made.
    virtual Strong<CDataStream> CreateMapped(const nstl::string& path) = 0;
    // A packer writing a zlib-format file; null when it cannot be made. Call its Finish.
    virtual Strong<ZipPacker> CreatePacked(const nstl::string& path) = 0;
    virtual bool Delete(const nstl::string& path) = 0;
    // Replaces an existing target.
    virtual bool Move(const nstl::string& from, const nstl::string& to) = 0;
    // The path resolved against the base; a drive path as it is; empty for a name that leaves the base.
    virtual void GetFullPath(nstl::string* full, const nstl::string& path) = 0;
    virtual int Reserved() { return 0; }
};

class CWinFileCreator : public IFileCreator {
public:
    // Use CreateWinFileCreator.
    explicit CWinFileCreator(const nstl::string& base);

    Strong<CDataStream> CreateMapped(const nstl::string& path) override;
    Strong<ZipPacker> CreatePacked(const nstl::string& path) override;
    bool Delete(const nstl::string& path) override;
    bool Move(const nstl::string& from, const nstl::string& to) override;
    void GetFullPath(nstl::string* full, const nstl::string& path) override;

    // Fired with the full path of every file created, deleted or moved (both ends).
    EventList<const nstl::string&> changed;

private:
    // The full path of a name that stays inside the base; false for any other name.
    bool Target(const nstl::string& path, nstl::string* full) const;
    bool PrepareFolder(const nstl::string& full) const;

    nstl::string base_;
};

// A creator writing below `base`. When the process-wide file system is a CWinVFS it hears of every
// change, so that it compares those paths with the disk again; it is held only weakly.
Strong<IFileCreator> CreateWinFileCreator(const nstl::string& base);

} // namespace NVFS
