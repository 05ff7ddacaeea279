#pragma once

#include <string>

namespace NFile {

// Finds the disk spelling of a name inside a folder when it differs only in letter case (ASCII). Folder
// listings are cached and read again when the folder changes. Both texts are system paths (forward
// slashes). Safe to call from several threads.
bool FindNameIgnoringCase(const std::string& folder, const std::string& name, std::string& spelled);

// Forgets every cached listing.
void ClearFolderListings();

} // namespace NFile
