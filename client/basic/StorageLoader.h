#pragma once

// A store of settings: one storage tag of the registry tied to one configuration file. Loading runs
// the file's lines into the registry; saving rewrites the file whole with the current values of all
// settings of the tag, in byte order of their names.
//
// A key in a file that no part of the program defines becomes a setting of the store (owned by it),
// so it survives the next save. A key defined under another tag takes effect for the run, but is
// never written back by this store.
//
// A store is used on the UI thread; only the settings themselves may be written from other threads.

#include "basic/ConfigFile.h"
#include "basic/GlobalStorage.h"
#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstddef>

// A setting created by a store; it goes with the store.
class IVarWrap : public RefCounter {};

class StorageLoader {
public:
    explicit StorageLoader(const Global::StorageTag* storage);
    ~StorageLoader();
    StorageLoader(const StorageLoader&) = delete;
    StorageLoader& operator=(const StorageLoader&) = delete;

    // Remembers the path and reads the file; false when it does not open, or when it was empty or
    // had a line that failed (all other lines still take effect).
    bool LoadFile(const nstl::string& path);
    // Reads lines from memory into a store that has loaded its file before (false otherwise, with
    // nothing read); true for no data.
    bool LoadMemory(const void* data, std::size_t length);

    // Runs one line: an assignment sets the value, a command runs (through an alias when allowed
    // and one of that name exists, expanded once). False for an assignment whose value has no type,
    // and for a defined setting's name without "=".
    bool ExecuteLine(const nstl::wstring& line, bool aliasesAllowed);
    // Runs every line of the reader; true when there was at least one and all succeeded.
    bool ReadLines(Config::ILineReader* reader);

    void SetWString(const nstl::string& name, const nstl::wstring& value);
    void SetBool(const nstl::string& name, bool value);
    void SetDouble(const nstl::string& name, double value);

    // Rewrites the remembered file (creating its folder when missing). The old file stays as it was
    // when the new one cannot be written whole. False when nothing was written.
    bool Save();

    const Global::StorageTag* GetStorage() const { return storage_; }
    const nstl::string& GetPath() const { return path_; }

private:
    template <class Var>
    class VarWrap;
    template <class Var, class T>
    void Set(const nstl::string& name, const T& value);

    const Global::StorageTag* storage_;
    nstl::vector<Strong<IVarWrap>> created_;
    nstl::string path_;
};

// The player's store, "Personal/Global.cfg", created on first use.
StorageLoader& GetUserConfigStorage();
// The server settings of the installation, "Profiles/Launcher.cfg", created on first use; loaded
// at start-up before the user store and never saved.
StorageLoader& GetHostConfigStorage();
