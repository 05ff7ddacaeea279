// The portal client's messages, each handed to the facade's dispatch as the link delivers it (the text
// with a NUL after it): every message either reaches its handler or is reported as a protocol error,
// never both, never neither.
#include "FuzzSupport.h"
#include "launcher/game/InterCom.h"

#include <vector>

namespace {

struct Seen {
    int protocolErrors = 0;
    int handled = 0;
};

PZInterCom::IntercomCallbacks Callbacks(Seen* seen) {
    PZInterCom::IntercomCallbacks callbacks;
    callbacks.userData = seen;
    callbacks.protocolError = [](void* user, const std::uint8_t*, std::size_t) {
        ++static_cast<Seen*>(user)->protocolErrors;
    };
    callbacks.packInfos = [](void* user, const PZInterCom::GameBuildInfo&) {
        ++static_cast<Seen*>(user)->handled;
    };
    callbacks.newBuildInfo = [](void* user, const PZInterCom::GameBuildInfo&) {
        ++static_cast<Seen*>(user)->handled;
    };
    callbacks.newBuildDetected = [](void* user, int, const std::string&) {
        ++static_cast<Seen*>(user)->handled;
    };
    callbacks.networkParams = [](void* user, const PZInterCom::NetworkParams&) {
        ++static_cast<Seen*>(user)->handled;
    };
    callbacks.progress = [](void* user, const PZInterCom::DownloadProgress&,
                            const PZInterCom::GameBuildInfo*) { ++static_cast<Seen*>(user)->handled; };
    callbacks.packagesFileError = [](void* user, int) { ++static_cast<Seen*>(user)->handled; };
    callbacks.parameters = [](void* user, std::int64_t, int, bool, int) {
        ++static_cast<Seen*>(user)->handled;
    };
    return callbacks;
}

// A facade without a client program: its link never connects, only its handlers are used.
PZInterCom::CInterCom& Facade() {
    static PZInterCom::CInterCom facade(PZInterCom::HelloValues{1, 1, 0, 0, 0}, nstl::wstring(),
                                        nstl::wstring(), PZInterCom::IntercomCallbacks(), "/nonexistent");
    return facade;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    std::vector<std::uint8_t> message(data, data + size);
    message.push_back(0);
    Seen seen;
    const bool handled =
        PZInterCom::Dispatch(Facade().GetLink(), Callbacks(&seen), message.data(), message.size());
    FUZZ_CHECK(handled != (seen.protocolErrors == 1));
    FUZZ_CHECK(seen.protocolErrors <= 1);
    return 0;
}
