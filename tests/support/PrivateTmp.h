#pragma once

// A /tmp of a test's own: the machine's "/tmp/<name>" stays untouched while a test takes that name
// first, as another user of the machine might.

#include <functional>

namespace testing_support {

// Runs `body` on a thread of its own that sees an empty /tmp (a tmpfs in a mount namespace made for that
// thread). What the body starts from that thread, programs and threads alike, sees the same /tmp.
// False, without running the body, when the namespace cannot be made (it needs root).
bool RunWithPrivateTmp(const std::function<void()>& body);

} // namespace testing_support
