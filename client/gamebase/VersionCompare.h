#pragma once

// Game versions are dotted texts of decimal numbers ("1.2.10"), ordered numerically part by part; and the
// two version texts that live for the whole run.

#include "nstl/String.h"
#include "nstl/Vector.h"

// Splits at every "." (empty pieces kept) and reads each piece as a decimal number with leading white
// space and a sign allowed; the rest of a piece after its number is ignored. A piece beyond the 32-bit
// range gives the nearest 32-bit value. When any piece holds no number, parts is emptied and the result
// is false; otherwise the parts are appended.
bool ParseVersion(const nstl::string& text, nstl::vector<int>& parts);
// -1, 0 or 1; a missing part counts as 0.
int CompareVersionParts(const nstl::vector<int>& a, const nstl::vector<int>& b);
// A text that does not parse counts as all zeros.
int CompareVersions(const nstl::string& a, const nstl::string& b);
int CompareWithServerVersion(const nstl::string& text);

// The "gameVersion" of the patch server's answer; empty until set.
nstl::string& ServerGameVersion();
// The newest pre-release version the patch server offers for download; empty until set.
nstl::string& PrepatchVersion();
