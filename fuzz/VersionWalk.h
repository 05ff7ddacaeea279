#pragma once

// What the program does with a loaded version file: walk every folder and record. Every record a model
// kept must name a path the program's own confinement keeps inside the installation.

#include "FuzzSupport.h"
#include "gamebase/IGameVersion.h"

#include <string>

namespace fuzz_support {

inline void WalkVersion(const Game::IGameVersion& version, std::size_t inputSize) {
    int kept = 0;
    for (const Strong<Game::GameFolder>& folder : version.GetFolders()) {
        for (const Strong<Game::GameFolder::Content>& record : folder->contents) {
            const nstl::string joined = folder->name + record->name;
            const std::string path(joined.c_str(), joined.size());
            FUZZ_CHECK_SHOW(CheckConfined("/game", path), path);
            ++kept;
        }
    }
    FUZZ_CHECK(kept == version.GetContentCount());
    FUZZ_CHECK(version.GetVersion().size() <= inputSize);
}

} // namespace fuzz_support
