#pragma once

// A session of its own for a program under test: its cache, data, settings and runtime folders and
// its registry store below one folder of the test, and no desktop accessibility bus, so runs side by
// side share nothing and leave nothing in the user's folders.

#include "platform/Environment.h"

#include <filesystem>

namespace testing_support {

// Makes the folders below `folder` and answers this process's environment pointed at them.
platform::Environment PrivateSessionEnvironment(const std::filesystem::path& folder);

} // namespace testing_support
