// Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/ (the folder named as the
// argument), each as "seed-<name>", from the tests' own fixture builders and the program's own writers:
// a valid archive, a signed version file, a real answer of each record, a torrent. Inputs that once made
// a fault lie beside them under their own names and are left alone.
#include "RecordRoundTrip.h"
#include "ZipWriter.h"
#include "basic/StrProc.h"
#include "launcher/game/InterComClient.h"
#include "launcher/step/AppParams.h"
#include "launcher/step/VersionMark.h"
#include "launcher/update/patch/PatchJob.h"
#include "launcher/update/server/ServerVersion.h"
#include "support/TorrentFixtures.h"
#include "support/VersionFileFormat.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

// Set by main from the command line before the first builder runs; Seed puts each target's folder
// under it.
fs::path gRoot;

// Creates the target's folder on first use and replaces a seed of the same name, so a second run
// refreshes the seeds in place.
void Seed(const char* target, const std::string& name, const std::string& bytes) {
    const fs::path folder = gRoot / target;
    fs::create_directories(folder);
    // Binary mode and the string's own length keep CR LF pairs and embedded NULs as they are; the
    // temporary stream closes at the end of the statement, so the file is on disk when Seed
    // returns.
    std::ofstream(folder / ("seed-" + name), std::ios::binary) << bytes;
}

// The length comes from the stream and not from a terminator, so a NUL inside the data does not
// cut the copy.
std::string Bytes(const CMemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.Data()), stream.GetSize());
}

// The flag is turned round on the way: raw = true calls Deflate with false, raw = false with true.
std::string ZlibOf(const std::string& data, bool raw) {
    return zip_testing::Deflate(data, !raw);
}

// Both archives go to both archive targets. Between them they hold stored entries (method 0) and
// deflated ones (method 8).
void Archives() {
    zip_testing::Archive pages;
    pages.entries.push_back(
        zip_testing::Entry{.name = "res/page.htm", .data = "<html>page</html>", .method = 0});
    pages.entries.push_back(zip_testing::Entry{
        .name = "res/app.js", .data = std::string(300, 'x') + "function f(){}", .method = 8});
    pages.entries.push_back(zip_testing::Entry{.name = "revision", .data = "42", .method = 0});
    zip_testing::Archive packed;
    // The body goes through Pack first and is then stored, so its packing belongs to the entry's
    // data and not to the ZIP method.
    packed.entries.push_back(zip_testing::Entry{
        .name = "data/packed.bin", .data = zip_testing::Pack("packed file body"), .method = 0});
    packed.entries.push_back(zip_testing::Entry{.name = "Folder\\File.txt", .data = "back", .method = 8});
    for (const char* target : {"ZipArchive", "VfsMount"}) {
        Seed(target, "pages.zip", zip_testing::Build(pages));
        Seed(target, "packed.zip", zip_testing::Build(packed));
    }
    const std::string text = "Text that compresses: text that compresses, text that compresses.";
    // An Inflate seed is one leading byte and then the compressed stream; the leading byte differs
    // between the zlib form and the raw one.
    Seed("Inflate", "zlib", std::string(1, '\x10') + ZlibOf(text, false));
    Seed("Inflate", "raw", std::string(1, '\x01') + ZlibOf(text, true));
}

void Xml() {
    // One small document with a declaration, a comment, both kinds of quotes, entities, a
    // self-closed element and an empty one.
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<!-- a comment -->\r\n"
                                 "<Base a=\"1\" b='two &amp; three'>\r\n\t<Item>x &lt; y</Item>\r\n"
                                 "\t<Item href=\"other.xdb#id\" />\r\n\t<Empty></Empty>\r\n</Base>\r\n";
    Seed("XmlDocument", "document.xml", document);
    Seed("XmlReader", "document.xml", document);

    // Written through the record's own Serialize, the method ReadRecord also calls, so the seed
    // follows the record's layout when fields change.
    CurrentVersion current;
    current.gameVersion = u"1.2.3.4";
    current.prepatchVersion = u"1.2.3.5";
    current.launcherVersion = u"1.0.0";
    Seed("CurrentVersion", "CurrentVersion.xdb", Bytes(*fuzz_support::WriteRecord(current)));

    PatchesTree tree;
    tree.ripTorrentFile = u"rip/rip.torrent";
    tree.versionFile = u"game.version";
    tree.repairInstallerFile = u"repair.exe";
    tree.oldVersionNumber = u"1.0.0.0";
    for (const char16_t* number : {u"1.0.0.0", u"1.1.0.0"}) {
        PatchesTree::VersionItem version;
        version.versionNumber = number;
        version.isCritical = true;
        PatchesTree::UpdateItem update;
        update.upkeeperID = 3;
        update.weight = 10;
        update.patchedTo = u"1.1.0.0";
        update.torrentFile = u"patches/1.0-1.1.torrent";
        version.updates.push_back(update);
        tree.versions.push_back(version);
    }
    Seed("PatchesHistory", "PatchesHistory.xdb", Bytes(*fuzz_support::WriteRecord(tree)));

    // Written by hand, with differing items: the first number value has a max_percent and the
    // second none, and the soft setting carries no type.
    Seed("GlobalOverride", "GlobalCFG.xdb",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Base><version>1.0</version>"
         "<settings><Item><name>fuzz_number</name><type>1</type><values><Item><max_percent>50</max_percent>"
         "<value>9</value></Item><Item><value>3</value></Item></values></Item></settings>"
         "<hard_settings><Item><name>fuzz_text</name><type>2</type><values><Item><value>a &amp; b</value>"
         "</Item></values></Item></hard_settings><soft_settings><Item><name>fuzz_soft</name><values><Item>"
         "<value>1</value></Item></values></Item></soft_settings></Base>\r\n");
}

// Makes the chunk form by letting the program write a real job file into the scratch folder and
// reading it back, so the folder must exist before the call.
void JobFiles(const fs::path& scratch) {
    Strong<AppParams> params(new AppParams);
    params->patchesPath = StrProc::ToWide(nstl::string(scratch.string().c_str()));
    MultiPatch job;
    PatchDescription one;
    one.version = u"1.1.0.0";
    one.gameVersionFile = u"/game/patches/game.version";
    one.patchFiles.push_back(u"/game/patches/1.0-1.1.pak");
    // Starts as a copy of the first description, so it lists two patch files, 1.0-1.1.pak and
    // 1.1-1.2.pak, beside the first one's single file.
    PatchDescription two = one;
    two.patchFiles.push_back(u"/game/patches/1.1-1.2.pak");
    job.patches.push_back(one);
    job.patches.push_back(two);
    // If the writer fails, this seed is left out and the plain one below is still made.
    if (WritePatchingCmd(nullptr, *params, job)) {
        const nstl::string path = StrProc::ToAnsi(PatchingCmdPath(*params));
        std::ifstream file(path.c_str(), std::ios::binary);
        // Stream buffer iterators take the bytes unformatted; formatted reading would skip white
        // space.
        Seed("JobFile", "patching.cmd", std::string(std::istreambuf_iterator<char>(file), {}));
    }
    // The plain form: quoted paths on one line, with leading blanks and a CR LF end.
    Seed("JobFile", "plain.cmd", "  \"/game/patches/1.0-1.1.pak\" \"/game/patches/game.version\"\r\n");
}

void Settings() {
    const std::string config = "; settings\r\nname = \"text\"\r\nflag = true\r\nnumber = 12.5\r\n"
                               "command argument \"quoted\" 3\r\n// comment\r\n";
    Seed("ConfigLine", "Global.cfg", config);
    // The same settings behind a UTF-8 byte order mark.
    Seed("ConfigStore", "Global.cfg", "\xEF\xBB\xBF" + config);
    Seed("RegistryStore", "registry.ini",
         "; Registry keys\n\n[Software\\Korvel\\PatchSystem\\MainPatchDlg]\n\"hPos\"=dword:00000064\n"
         "@=\"default\"\n\n[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Game]\n"
         "\"DisplayIcon\"=\"C:\\\\Game\\\\Game.exe,0\"\n");
    const std::string arguments[] = {"/update", "/tmp/switch", "-authkey", "KEY", "/UAC", "-rip"};
    // Joins the arguments with single NULs: six arguments give five separators and no NUL at the
    // end. The separator is built by count, because a "\0" literal would convert to an empty
    // string.
    std::string joined;
    for (const std::string& argument : arguments)
        joined += (joined.empty() ? "" : std::string(1, '\0')) + argument;
    Seed("CommandLine", "switches", joined);
    // By the usual Windows quoting rules d\"e is the argument d"e, and in \\"f g" the two
    // backslashes give one before the quote opens, so the last argument is \f g.
    Seed("WinCommandLine", "line", "\"C:\\Program Files\\Game\\Game.exe\" -a \"b c\" d\\\"e \\\\\"f g\"");
    // The explicit length 4 keeps the three NULs. The target copies these bytes into an int, 5 on
    // a little-endian machine, and takes the rest as the argument, so it writes "5@text with %20
    // escapes".
    Seed("PageCommand", "command", std::string("\x05\x00\x00\x00", 4) + "text with %20 escapes");
    Seed("PageCommand", "link", "OPEN_HREF:https://example.invalid/page");
    Seed("VfsRequest", "page", "vfs://Launcher/res/page.htm");
    Seed("VfsRequest", "encoded", "vfs://Launcher/res/a%20b.js?x=1#y");
    Seed("FilterList", "filters.ftr", "\\bin\\*\r\n*.log\r\n  Data\\Cache\\?\\*  \r\n");
}

// Three answers: a body with its exact length, a body whose end is marked by the close of the
// connection alone, and an error with no body.
void Answers() {
    const std::string body = "<?xml version=\"1.0\"?>\r\n<Base><gameVersion>1.2.3.4</gameVersion></Base>\r\n";
    Seed("HttpAnswer", "ok",
         "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nContent-Type: text/xml\r\n\r\n" + body);
    Seed("HttpAnswer", "no-length", "HTTP/1.1 200 OK\r\nServer: test\r\n\r\n" + body);
    Seed("HttpAnswer", "missing", "HTTP/1.0 404 Not Found\r\n\r\n");
}

void Torrents(const fs::path& scratch) {
    // Must come first: both torrents are made from these files, one from the whole folder with its
    // subfolder and one from a.bin alone.
    testing_support::WriteRandomFiles(scratch / "content", {{"a.bin", 1000}, {"sub/b.bin", 3000}}, 7);
    testing_support::TorrentOptions options;
    options.webSeeds.push_back("http://127.0.0.1:1/");
    options.creationDate = false;
    Seed("TorrentFile", "folder.torrent", testing_support::MakeTorrent(scratch / "content", options));
    Seed("TorrentFile", "single.torrent",
         testing_support::MakeTorrent(scratch / "content" / "a.bin", options));
}

void VersionFiles() {
    version_format::Folder data{.name = "Data\\", .records = {}, .skipped = 0};
    data.records.push_back(version_format::Record{.name = "File.pak", .size = 100, .flags = 3});
    data.records.push_back(version_format::Record{.name = "Sub\\Other.bin", .size = 7, .flags = 0});
    version_format::Folder bin{.name = "bin\\", .records = {}, .skipped = 1};
    bin.records.push_back(version_format::Record{.name = "Game.exe", .size = 5000, .flags = 2});
    for (const int layout : {4, 5}) {
        const std::string list = version_format::FolderList({data, bin}, layout);
        const std::string version = "1.2.3.4";
        Seed("VersionFileSigned", "layout" + std::to_string(layout),
             std::string(1, layout == 4 ? '\x01' : '\x00') +
                 std::string(1, static_cast<char>(version.size())) + version + list);
        // The unchecked target gets the framing with a damaged check: what it can reach without a key.
        const std::string packed = version_format::Compress(list);
        // The check fields are constant filler, 20 bytes in layout 4 and 128 in layout 5, not
        // computed from the payload.
        const std::string file =
            layout == 4
                ? version_format::File4(version_format::Payload4(version, packed), std::string(20, '\0'))
                : version_format::File5(version_format::Payload5(version, packed), std::string(128, '\x55'));
        Seed("VersionFile", "layout" + std::to_string(layout),
             std::string(1, layout == 4 ? '\x01' : '\x00') + file);
    }
}

// The message seeds carry no final NUL, since the target appends one itself.
void InterCom() {
    const std::string message = "<GetProgressOut ReadyTotal=\"100\" ReadyDone=\"50\" />";
    Seed("InterComMessages", "progress", message);
    Seed("InterComMessages", "pack-infos",
         "<GetPackInfosOut><Pack Name=\"base\" Size=\"10\" ReadyDone=\"5\" /></GetPackInfosOut>");
    std::string packets;
    const PZInterCom::Bytes bytes(message.begin(), message.end());
    // The message is 50 bytes long, so packets of at most 24 bytes split it into at least three
    // and the assembler has to join them.
    for (const PZInterCom::Bytes& packet : PZInterCom::FramePackets(bytes, 24)) {
        // Low byte first, as the target reads the length: 24 is written as 18 00 in hex.
        packets.push_back(static_cast<char>(packet.size() & 0xFF));
        packets.push_back(static_cast<char>(packet.size() >> 8));
        packets.append(packet.begin(), packet.end());
    }
    Seed("InterComPackets", "fragments", packets);
}

// A program as the launcher download delivers it: bytes around the version mark and its text, read in
// blocks of the first byte's size (plus one).
void LauncherPrograms() {
    const std::string mark = LAUNCHER_VERSION_MARK;
    // The literal is split after \x7f because E is a hex digit and would otherwise be taken into
    // the escape. The mark starts at offset 48 (4 + 40 + 4), and the NUL after 1.2.3 ends the
    // version text.
    const std::string program = std::string("\x7f"
                                            "ELF") +
                                std::string(40, '\0') + "code" + mark + "1.2.3" + std::string(1, '\0') +
                                "more code";
    // 0x3f is 63, so the program is read in blocks of 64 bytes.
    Seed("LauncherVersionMark", "program", std::string(1, '\x3f') + program);
    // Blocks of three bytes: the mark and its text cut across blocks.
    Seed("LauncherVersionMark", "cut-marks", std::string(1, '\x02') + program);
    // The reading program's own copy of the mark stands without a text; two texts that differ name none.
    Seed("LauncherVersionMark", "copy-and-two-texts",
         std::string(1, '\x0f') + mark + std::string(1, '\0') + program + mark + "1.2.4" +
             std::string(1, '\0'));
}

// The loader's signature: the publisher's own (no bit laid over it), with one bit changed, cut short, one
// byte longer, and bytes of the server's choosing, of a signature's length and far longer.
void LoaderSignatures() {
    // Has to follow the key size in the target: with another length the zeros below no longer
    // yield the genuine signature, which needs input of exactly that length.
    constexpr std::size_t kSignatureBytes = 128; // the target's key of 1024 bits
    const std::string over = std::string(1, '\x01');
    const std::string zeros(kSignatureBytes, '\0');
    // Exclusive or with zeros leaves the signature as it is; chunks of 64 bytes deliver it in two
    // halves.
    Seed("LoaderSignature", "genuine", over + '\x3f' + zeros);
    std::string flipped = zeros;
    // Changes one bit of byte 57, which arrives in the fourth chunk of 16 bytes (48 to 63).
    flipped[57] = '\x04';
    Seed("LoaderSignature", "one-bit", over + '\x0f' + flipped);
    // 127 zeros drop the signature's last byte; with chunks of 256 it arrives in a single piece.
    Seed("LoaderSignature", "cut", over + '\xff' + zeros.substr(1));
    // 129 bytes in chunks of one: the genuine signature whole, then a NUL too many.
    Seed("LoaderSignature", "longer", over + '\x00' + zeros + '\0');
    const std::string raw = std::string(1, '\x00');
    Seed("LoaderSignature", "raw", raw + '\x3f' + std::string(kSignatureBytes, 'S'));
    // 1100 bytes in chunks of 256: four progress calls, then the last 76 bytes as the final data.
    Seed("LoaderSignature", "oversized", raw + '\xff' + std::string(1100, 'S'));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz/corpus folder>\n", argv[0]);
        return 2;
    }
    fuzz_support::QuietReports();
    gRoot = argv[1];
    // The process id keeps the scratch folders of runs going on at the same time apart.
    const fs::path scratch = fs::temp_directory_path() / ("fuzz-corpus-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    Archives();
    Xml();
    JobFiles(scratch);
    Settings();
    Answers();
    Torrents(scratch);
    VersionFiles();
    InterCom();
    LauncherPrograms();
    LoaderSignatures();
    // Comes after the builders because the job file and the torrents are made from files in this
    // folder; the seeds themselves lie under gRoot.
    fs::remove_all(scratch);
    return 0;
}
