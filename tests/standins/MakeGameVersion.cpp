// The publisher's version-file tool, for the tests and the demo installation:
//
//   make-game-version keygen PRIVATE PUBLIC
//       a 1024-bit RSA pair: PRIVATE as DER RSAPrivateKey, PUBLIC as the 140-byte DER RSAPublicKey
//   make-game-version make --key PRIVATE --version TEXT [--layout 4] [--full GLOB]... [--minimum GLOB]...
//                          ROOT OUT
//       walks ROOT (leaving out OUT) and writes OUT: folders in the stored form ("Data\Textures\"),
//       flag bit 0 for files matching a --full glob and bit 1 for a --minimum glob (globs match the path
//       below ROOT with "/" separators, "*" across folders too); layout 5 is signed with the key
//   make-game-version check --key PUBLIC [--layout 4] [--progressive] ROOT FILE
//       loads ROOT + FILE, checks the installation and prints "version V records N result R [path P]";
//       exit 0 when R is 0, 1 when not, 2 when the file gives no model
//   make-game-version sign --key PRIVATE FILE OUT
//       writes OUT, the detached signature of FILE's bytes that a downloaded program travels with
//       (RSA-PSS over their SHA-256, as the launcher checks the portal client's loader)

#include "basic/StrProc.h"
#include "gamebase/GameVersion4.h"
#include "gamebase/GameVersion5.h"
#include "gamebase/QuickDigest.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TomCrypt.h"
#include "io/NFile.h"
#include "support/VersionFileFormat.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <openssl/evp.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace vf = version_format;

int Usage() {
    std::fprintf(stderr,
                 "usage: make-game-version keygen PRIVATE PUBLIC\n"
                 "       make-game-version make --key PRIVATE --version TEXT [--layout 4] [--full GLOB]..."
                 " [--minimum GLOB]... ROOT OUT\n"
                 "       make-game-version check --key PUBLIC [--layout 4] [--progressive] ROOT FILE\n"
                 "       make-game-version sign --key PRIVATE FILE OUT\n");
    // Code 64 stays apart from the 0, 1 and 2 that the commands return, so a script can tell a
    // malformed command line from a verdict of check.
    return 64;
}

// Replaces the whole content of bytes. An empty file counts as success and gives an empty string;
// when the file cannot be opened, bytes keeps what it held.
bool ReadFile(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Replaces an existing file but creates no folders. One test at the end is enough: a failed open
// or write leaves the stream in its failed state, and the flush brings out errors that were still
// waiting in the buffer.
bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

int KeyGen(const std::vector<std::string>& args) {
    if (args.size() != 2)
        return Usage();
    // find_prng below looks up "sprng" by name among the registered generators, so the library has
    // to be set up first.
    Game::InitTomCrypt();
    rsa_key key;
    // The size is given in bytes: 128 * 8 = 1024 bits. 65537 is the public exponent. The generator
    // state may be null because "sprng" keeps none.
    if (rsa_make_key(nullptr, find_prng("sprng"), 128, 65537, &key) != CRYPT_OK) {
        std::fprintf(stderr, "make-game-version: no key made\n");
        return 1;
    }
    std::string privateKey(4096, '\0');
    std::string publicKey(4096, '\0');
    // The lengths work both ways: rsa_export reads them as the room in the buffer and writes back
    // the bytes used, which the resize calls below cut the strings to.
    unsigned long privateLength = privateKey.size();
    unsigned long publicLength = publicKey.size();
    const bool ok = rsa_export(reinterpret_cast<unsigned char*>(privateKey.data()), &privateLength,
                               PK_PRIVATE, &key) == CRYPT_OK &&
                    rsa_export(reinterpret_cast<unsigned char*>(publicKey.data()), &publicLength, PK_PUBLIC,
                               &key) == CRYPT_OK;
    // Freed before ok is looked at, so that the failure path releases the key too; from here on
    // only the exported bytes are needed.
    rsa_free(&key);
    privateKey.resize(privateLength);
    publicKey.resize(publicLength);
    if (!ok || !WriteFile(args[0], privateKey) || !WriteFile(args[1], publicKey)) {
        std::fprintf(stderr, "make-game-version: the key pair was not written\n");
        return 1;
    }
    // Sets the mode to exactly 0600, whatever the umask gave. The public file keeps its default
    // mode.
    fs::permissions(args[0], fs::perms::owner_read | fs::perms::owner_write);
    return 0;
}

// Gives the 16 raw digest bytes, not hex text, as the record stores them.
std::string Md5Of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// Gives 20 raw bytes; layout 4 uses them over its payload where layout 5 carries a signature.
std::string Sha1Of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// One matching glob is enough. An empty list matches nothing, so without --full or --minimum no
// file gets that flag.
bool Matches(const std::vector<std::string>& globs, const std::string& relative) {
    return std::any_of(globs.begin(), globs.end(), [&](const std::string& glob) {
        return NFile::WildcardMatch(glob.c_str(), relative.c_str(), false);
    });
}

// Shared by make, check and sign. The two positional entries mean ROOT and OUT, ROOT and FILE, or
// FILE and OUT, depending on the command.
struct Options {
    std::string key;
    std::string version;
    int layout = 5;
    bool progressive = false;
    std::vector<std::string> full;
    std::vector<std::string> minimum;
    std::vector<std::string> positional;
};

// Accepts the options of all three commands without checking that the running one uses them.
// Options and positional arguments may be mixed in any order.
bool ParseOptions(const std::vector<std::string>& args, Options& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--progressive") {
            options.progressive = true;
        } else if (arg == "--key" && hasValue) {
            // The next argument is taken as the value whatever it looks like: "--key --layout 4"
            // gives the key "--layout" and the positional "4".
            options.key = args[++i];
        } else if (arg == "--version" && hasValue) {
            options.version = args[++i];
        } else if (arg == "--layout" && hasValue) {
            options.layout = StrProc::StrToIntDec(args[++i].c_str());
        } else if (arg == "--full" && hasValue) {
            options.full.push_back(args[++i]);
        } else if (arg == "--minimum" && hasValue) {
            // An unknown option ends up here, and so does a known one that stands last without its
            // value, because hasValue is then false and its own branch was passed over.
            options.minimum.push_back(args[++i]);
        } else if (arg.rfind("--", 0) == 0) {
            return false;
        } else {
            options.positional.push_back(arg);
        }
    }
    return options.positional.size() == 2 && (options.layout == 4 || options.layout == 5);
}

int Make(const std::vector<std::string>& args) {
    Options options;
    // Only layout 5 is signed, so layout 4 does without a key.
    if (!ParseOptions(args, options) || (options.layout == 5 && options.key.empty()))
        return Usage();
    // Both paths are made absolute and normalised so that the walk can recognise OUT by plain
    // comparison, even when it was given as "./x" or through "..".
    const fs::path root = fs::absolute(options.positional[0]).lexically_normal();
    const fs::path out = fs::absolute(options.positional[1]).lexically_normal();

    // Folder (relative, "/" separated, "" for the root) -> its files, both in name order.
    std::map<std::string, std::map<std::string, fs::path>> tree;
    // The walk comes in no fixed order; the sorted maps make the order of the records independent
    // of it.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // An OUT left inside ROOT by an earlier run must not be listed in its own successor.
        // Folders are skipped as entries, so an empty folder leaves no trace in the list.
        if (!entry.is_regular_file() || entry.path().lexically_normal() == out)
            continue;
        // For ROOT/Data/Textures/a.dds the folder is "Data/Textures" and the file name "a.dds"; a
        // file directly in ROOT has the folder "".
        const fs::path relative = entry.path().lexically_relative(root);
        const std::string folder = relative.parent_path().generic_string();
        tree[folder][relative.filename().string()] = entry.path();
    }

    std::vector<vf::Folder> folders;
    for (const auto& [folder, files] : tree) {
        vf::Folder stored;
        // "Data/Textures" becomes "Data\Textures\", while the root keeps the empty name and gets
        // no separator.
        if (!folder.empty()) {
            stored.name = folder + "/";
            std::replace(stored.name.begin(), stored.name.end(), '/', '\\');
        }
        for (const auto& [name, path] : files) {
            std::string bytes;
            if (!ReadFile(path, bytes)) {
                std::fprintf(stderr, "make-game-version: cannot read %s\n", path.c_str());
                return 1;
            }
            // Globs are matched against this "/" form, not against the stored name with
            // backslashes.
            const std::string relative = folder.empty() ? name : folder + "/" + name;
            vf::Record record;
            record.name = name;
            record.size = static_cast<std::uint32_t>(bytes.size());
            record.fullDigest = Md5Of(bytes);
            // The quick digest reads the file through its own handle; the other sums use the bytes
            // already in memory.
            CheckedFile file(SystemPath(path.c_str()));
            const Game::Digest quick = Game::QuickDigest(file, bytes.size(), true);
            record.quickDigest.assign(reinterpret_cast<const char*>(quick.bytes), 16);
            record.crc = static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
            // The two tests are independent: a file that matches both kinds of glob gets 1 | 2 =
            // 3.
            record.flags = static_cast<std::uint8_t>(
                (Matches(options.full, relative) ? Game::kFlagFullDigest : 0) |
                (Matches(options.minimum, relative) ? Game::kFlagMinimumClient : 0));
            stored.records.push_back(record);
        }
        folders.push_back(stored);
    }

    // The list is compressed before it goes into the payload, so the signature or SHA-1 is
    // computed with the compressed form inside.
    const std::string list = vf::Compress(vf::FolderList(folders, options.layout));
    std::string file;
    if (options.layout == 5) {
        std::string key;
        if (!ReadFile(options.key, key)) {
            std::fprintf(stderr, "make-game-version: cannot read the key %s\n", options.key.c_str());
            return 1;
        }
        Strong<IRsaSign> signer =
            RsaSign::Create(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
        const std::string payload = vf::Payload5(options.version, list);
        std::vector<std::uint8_t> signature;
        if (!signer ||
            !signer->Sign(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(), signature)) {
            std::fprintf(stderr, "make-game-version: cannot sign with %s\n", options.key.c_str());
            return 1;
        }
        file = vf::File5(payload, std::string(signature.begin(), signature.end()));
    } else {
        const std::string payload = vf::Payload4(options.version, list);
        file = vf::File4(payload, Sha1Of(payload));
    }
    // WriteFile creates no folders. As out is absolute, its parent path is never empty, even for a
    // bare file name.
    fs::create_directories(out.parent_path());
    if (!WriteFile(out, file)) {
        std::fprintf(stderr, "make-game-version: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int Check(const std::vector<std::string>& args) {
    Options options;
    if (!ParseOptions(args, options) || (options.layout == 5 && options.key.empty()))
        return Usage();
    nstl::string root(options.positional[0].c_str());
    // FILE is named relative to ROOT, so the root has to end in a separator before the two are
    // joined.
    NFile::AddTrailingSeparator(root, '/');
    const nstl::string file(options.positional[1].c_str());
    Strong<Game::IGameVersion> model;
    if (options.layout == 5) {
        std::string key;
        if (!ReadFile(options.key, key)) {
            std::fprintf(stderr, "make-game-version: cannot read the key %s\n", options.key.c_str());
            // 2 and not 1, since 1 is kept for an installation that was checked and did not pass.
            return 2;
        }
        model = Game::LoadGameVersion5(
            root, file, 0, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    } else {
        model = Game::LoadGameVersion4(root, file, 0);
    }
    if (!model) {
        std::printf("no model\n");
        return 2;
    }
    // Printed only for a result other than 0, when there is a path to report.
    nstl::string failed;
    const int result = model->CheckFiles(failed, options.progressive);
    std::printf("version %s records %d result %d", StrProc::ToAnsi(model->GetVersion()).c_str(),
                model->GetContentCount(), result);
    if (result != 0)
        std::printf(" path %s", failed.c_str());
    std::printf("\n");
    return result == 0 ? 0 : 1;
}

// Unlike make, this needs a key whatever --layout says; the layout has no effect here.
int SignProgram(const std::vector<std::string>& args) {
    Options options;
    if (!ParseOptions(args, options) || options.key.empty())
        return Usage();
    std::string key;
    std::string bytes;
    if (!ReadFile(options.key, key)) {
        std::fprintf(stderr, "make-game-version: cannot read the key %s\n", options.key.c_str());
        return 1;
    }
    if (!ReadFile(options.positional[0], bytes)) {
        std::fprintf(stderr, "make-game-version: cannot read %s\n", options.positional[0].c_str());
        return 1;
    }
    // The scheme is named here, whereas Make leaves it at the default: program signatures and
    // version-file signatures are made differently, so one cannot stand for the other.
    Strong<IRsaSign> signer = RsaSign::Create(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(),
                                              SignatureScheme::kProgram);
    std::vector<std::uint8_t> signature;
    if (!signer ||
        !signer->Sign(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), signature)) {
        std::fprintf(stderr, "make-game-version: cannot sign with %s\n", options.key.c_str());
        return 1;
    }
    // OUT holds the bare signature bytes with no header; FILE itself is not changed.
    if (!WriteFile(options.positional[1], std::string(signature.begin(), signature.end()))) {
        std::fprintf(stderr, "make-game-version: cannot write %s\n", options.positional[1].c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    // With a command alone, argc is 2 and the range is empty; the test above keeps argv + 2 from
    // passing the end. Each command checks its own argument count.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "keygen")
        return KeyGen(args);
    if (command == "make")
        return Make(args);
    if (command == "check")
        return Check(args);
    if (command == "sign")
        return SignProgram(args);
    return Usage();
}
