#pragma once

// The publisher's release of a launcher, as the launcher's own download fetches it: a folder "bin"
// holding "Launcher.exe" and the "game.version" that names it, signed by make-game-version (the
// stand-in of the publisher's tool, which must be built), and the torrent of that folder.
//
//   TempDir dir;
//   ASSERT_TRUE(MakeVersionKeyPair(dir / "private.der", dir / "public.der"));
//   ASSERT_TRUE(WriteLauncherRelease(dir / "seed", ReadProgram(StandInPath("start_recorder")),
//                                    dir / "private.der"));
//   dir.write("www/Launcher.torrent", MakeLauncherTorrent(dir / "seed", {}));

#include "support/TorrentFixtures.h"

#include <filesystem>
#include <string>

namespace testing_support {

// A key pair for version files: the private half as DER RSAPrivateKey, the public one as the DER
// RSAPublicKey the launcher's check takes.
bool MakeVersionKeyPair(const std::filesystem::path& privateKey, const std::filesystem::path& publicKey);

// Writes <seed>/bin/Launcher.exe with the program's bytes (mode 0644: a torrent carries no mode) and
// <seed>/bin/game.version over the seed folder, every record with its full digest, signed with the key.
bool WriteLauncherRelease(const std::filesystem::path& seedFolder, const std::string& program,
                          const std::filesystem::path& privateKey, const std::string& version = "1.0.0.0");

// Signs a version file of everything below the root (but the file itself) into `out`.
bool WriteVersionFile(const std::filesystem::path& root, const std::filesystem::path& out,
                      const std::filesystem::path& privateKey, const std::string& version = "1.0.0.0");

// The torrent of <seed>/bin: its top folder is "bin".
std::string MakeLauncherTorrent(const std::filesystem::path& seedFolder, const TorrentOptions& options);

// The program with a launcher's version mark naming `version` appended, as a launcher built with that
// version text carries it (an ELF program runs with bytes after its end).
std::string WithVersionMark(const std::string& program, const std::string& version);

// A whole file; empty when it cannot be read.
std::string ReadProgram(const std::filesystem::path& file);

} // namespace testing_support
