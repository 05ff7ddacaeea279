#pragma once

#include <wx/string.h>

namespace StringTable {

// The program's own texts by id; empty for an id the table does not hold.
wxString Text(int id);

// The text the window shows for a worker's result code.
inline wxString ErrorText(int code) {
    return Text(256 + code);
}

} // namespace StringTable
