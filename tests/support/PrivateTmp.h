#pragma once

// A /tmp of a test's own: the machine's "/tmp/<name>" stays untouched while a test takes that name
// first, as another user of the machine might.

#include <functional>
#include <string>

namespace testing_support {

// Runs `body` on a thread of its own that sees an empty /tmp (a tmpfs in a mount namespace made for that
// thread). What the body starts from that thread, programs and threads alike, sees the same /tmp.
// False, without running the body, when the namespace cannot be made (it needs root).
bool RunWithPrivateTmp(const std::function<void()>& body);

// Runs `body` as on a machine without XDG_RUNTIME_DIR where another user (uid 65534) took the
// launcher's "/tmp/launcher-<uid>" first: in a /tmp of its own (RunWithPrivateTmp), with the variable
// out of this process's and the launcher's environment until the body has run. `taken` is that folder.
// False when the /tmp of its own cannot be made.
bool RunBesideAnotherUsersRuntimeFolder(const std::function<void(const std::string& taken)>& body);

} // namespace testing_support
