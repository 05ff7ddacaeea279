#pragma once

// The open-file dialog through which the player picks a file of the local disk. Steps hold the
// interface; the program puts in the GTK chooser, tests a fake.

#include "nstl/String.h"

#include <optional>

namespace page_host {

class IFileDialog {
public:
    virtual ~IFileDialog() = default;
    // A modal dialog titled `title` that offers only files named `fileName` (in any letter case), under
    // the filter's name `filterName`. The chosen file, which exists; nothing when the player cancels.
    virtual std::optional<nstl::wstring> ChooseFile(const nstl::wstring& title,
                                                    const nstl::wstring& filterName,
                                                    const nstl::wstring& fileName) = 0;
};

class GtkFileDialog final : public IFileDialog {
public:
    std::optional<nstl::wstring> ChooseFile(const nstl::wstring& title, const nstl::wstring& filterName,
                                            const nstl::wstring& fileName) override;
};

} // namespace page_host
