#pragma once

// The layering of the source tree, checked from the sources themselves: every folder includes only
// headers of the libraries its DEPENDS names, a header includes only what its library exposes to its
// consumers, and only the file and platform layers call the operating system.

#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace layers {

// One library as launcher_library recorded it.
struct Layer {
    std::string name;   // the CMake target
    std::string folder; // its sources, relative to the source root: "client/launcher/step"
    std::string prefix; // the folder its headers are included by: "launcher/step"
    std::vector<std::string> publicDeps;
    std::vector<std::string> privateDeps;
};

// The manifest the build writes: one library a line, "name|folder|prefix|public,deps|private,deps".
// Nothing (and `error` set) on a malformed line.
std::optional<std::vector<Layer>> ReadManifest(std::istream& in, std::string& error);

// An outside library's headers: those that start with `include` (a folder ending in '/', or one
// header's name), of the target `target`.
struct ExternalHeaders {
    std::string include;
    std::string target;
};

// A call of the operating system that a file may make all the same, and why.
struct AllowedCall {
    std::string file; // relative to the source root
    std::string name;
    std::string reason;
};

struct Rules {
    // Every C and C++ source below these folders belongs to a recorded library.
    std::vector<std::string> ownedRoots;
    // The libraries below these folders reach the operating system only through the layers below.
    std::vector<std::string> osCallScope;
    // The layers that may call the operating system: these folders and everything below them.
    std::vector<std::string> osLayers;
    std::vector<ExternalHeaders> externals;
    std::vector<AllowedCall> allowed;
};

// This project's rules.
Rules ProjectRules();

struct Finding {
    std::string file; // relative to the source root
    int line = 0;     // 0: the finding is about the whole file or the rules
    std::string text;
};

std::vector<Finding> CheckTree(const std::filesystem::path& sourceRoot, const std::vector<Layer>& layers,
                               const Rules& rules);

// The names of the system-call wrappers and the C library's file and process functions that count as
// calls of the operating system when called as free functions.
const std::vector<std::string>& OsCallNames();

// A source text with its comments blanked (`code`) and, in `bare`, its literals' contents blanked too
// and its #include lines emptied; both keep every line break where it was.
struct StrippedSource {
    std::string code;
    std::string bare;
};
StrippedSource Strip(const std::string& text);

// The free calls of the operating system in a stripped text: each name with its line.
struct OsCall {
    std::string name;
    int line = 0;
};
std::vector<OsCall> FindOsCalls(const std::string& bare);

} // namespace layers
