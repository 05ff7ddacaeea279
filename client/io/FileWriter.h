#pragma once

#include "basic/Strong.h"
#include "io/SystemPath.h"
#include "io/WinHandle.h"
#include "io/ZipPacker.h"

#include <cstddef>

// Writes to a file that it creates (or empties) when it is made.
class FileWriter : public IWriter {
public:
    explicit FileWriter(const SystemPath& path);

    bool IsOpen() const { return file_ && file_->HasDescriptor(); }
    // Writes everything or reports in `written` how far it got; nothing without a file.
    bool Write(const void* buffer, std::size_t length, std::size_t* written) override;

private:
    Strong<WinHandle> file_;
};
