#pragma once

// The launcher program carries its own version text behind this fixed mark, ended by a NUL byte, so
// that a downloaded release can be judged by its bytes without being run (LauncherVersionMark.h reads
// it). The mark's bytes are covered by the program's signed digest like every other byte of it.

#define LAUNCHER_VERSION_MARK                                                                                \
    "\x7f"                                                                                                   \
    "LauncherVersion\x1f"
