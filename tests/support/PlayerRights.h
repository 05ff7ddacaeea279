#pragma once

// A player's account in tests that run as the administrator: the tests run as root, which passes over
// every file permission, so "a folder that belongs to another user" closes nothing to them. While a
// PlayerRights lives, the thread that made it, and every thread it starts meanwhile, keeps its ids but
// loses the rights to pass over file permissions: a folder of another user is then as closed to the code
// under test as to a player. They come back when it goes.
//
//   testing_support::PlayerRights player;
//   if (!player.active())
//       GTEST_SKIP() << "needs root";
//   ASSERT_TRUE(testing_support::GiveToOtherUser(dir / "bin"));
//   ... the code under test meets a folder it cannot write ...

#include <filesystem>

namespace testing_support {

class PlayerRights {
public:
    PlayerRights();
    ~PlayerRights();
    PlayerRights(const PlayerRights&) = delete;
    PlayerRights& operator=(const PlayerRights&) = delete;

    // False when the process had no such rights to lose (not root) or could not drop them.
    bool active() const { return active_; }

private:
    bool active_ = false;
};

// The account "nobody": it owns nothing a test makes, and no test runs as it.
inline constexpr unsigned kOtherUser = 65534;

// Gives the file or folder itself (not what lies below it) to the other user, its mode left as it is:
// for the folder's owner writable, for anyone else readable only. False without the right to do so.
bool GiveToOtherUser(const std::filesystem::path& path);

} // namespace testing_support
