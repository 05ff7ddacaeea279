#pragma once

// The address of one of the publisher's servers, as the server clients use it.

#include "nstl/String.h"

#include <cstdint>

struct ServerConfig {
    // The kinds of server a record names: the patch server, or any other.
    static constexpr int kPatchServer = 1;
    static constexpr int kOtherServer = 2;

    nstl::string host;
    nstl::string basePath;
    std::uint16_t port = 0;
    int timeout = 0; // milliseconds
    int hostType = kOtherServer;
};
