// A version file of either layout as it lies on disk (the first byte chooses the layout), read from
// memory as the loaders read the file. Without the publisher's key almost no file passes the check
// of layout 5; VersionFileSigned reaches past it.
#include "VersionWalk.h"
#include "gamebase/GameVersion4.h"
#include "gamebase/GameVersion5.h"
#include "io/MemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    if (size == 0)
        return 0;
    const bool layout4 = (data[0] & 1) != 0;
    ++data;
    --size;
    if (layout4) {
        Strong<Game::GameVersion4> version(new Game::GameVersion4("/game/"));
        if (version->Load(data, size))
            fuzz_support::WalkVersion(*version, size);
        return 0;
    }
    Strong<CMemoryStream> stream(new CMemoryStream);
    if (size != 0)
        stream->Write(data, size);
    stream->Seek(0);
    Strong<Game::GameVersion5> version(new Game::GameVersion5("/game/"));
    if (version->Load(*stream))
        fuzz_support::WalkVersion(*version, size);
    return 0;
}
