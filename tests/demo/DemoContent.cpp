/*
 * Writes the demo publisher's extra content to disk and returns, where a caller needs one, the
 * address or torrent path to use next. Each public function takes a PublisherFixture and keeps no
 * state of its own: what it produces lies in the folders the fixture names. The site, the rip and
 * the launcher release go through WriteBytes, while the files on the patch server go through the
 * fixture's WriteServed. For the rip and the launcher the order matters: the content must be
 * complete in the mirror before its torrent is made from it.
 */
#include "demo/DemoContent.h"

#include "support/TempDir.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace demo {

namespace fs = std::filesystem;
using testing_support::PublisherFixture;

namespace {

// Relative to a release's folder, so PublishRip joins it to the path that release() gives.
constexpr const char* kVersionFile = "Profiles/game.version";
// The rip's names, as the publisher's patch history gives them.
constexpr const char* kRipTorrent = "rip/full.torrent";
// Relative to the patch server's folder, like the two torrent names: WriteServed takes it as it
// stands.
constexpr const char* kRipVersionFile = "rip/game.version";
constexpr const char* kLauncherTorrent = "Launcher.torrent";

// Creates missing parent folders and replaces an existing file whole. Binary mode keeps "\n" and
// program bytes unchanged on Windows.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a late write error, such as a full disk, into the stream's state while
    // it can still be thrown. The destructor would close the file without reporting it.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

// A release's game files below `root`, as the publisher holds them.
void WriteRelease(const PublisherFixture& publisher, const std::string& version, const fs::path& root) {
    // The paths are relative, so a release's folder layout is repeated below `root`. Files already
    // there under other names stay, which is why callers clear the folder first.
    for (const std::string& path : publisher.ReleaseFiles(version))
        WriteBytes(root / path, publisher.ReleaseFile(version, path));
}

// A page of the publisher's site in the launcher's colours. `frame`: the frame name the page reports its
// load with (nullptr: none).
std::string SitePage(const std::string& language, const std::string& title, const std::string& body,
                     const char* frame) {
    // The title and body go in unescaped, the title twice, so callers must pass text that is
    // already valid HTML.
    std::string page = "<!DOCTYPE html>\n<html lang=\"" + language +
                       "\"><head><meta charset=\"utf-8\"><title>" + title +
                       "</title></head>\n"
                       "<body style=\"margin:24px;background:#14161a;color:#c7bda5;font:14px sans-serif\">\n"
                       "<h2 style=\"color:#e0b35a;font-weight:normal\">" +
                       title + "</h2>\n" + body + "\n";
    // The test for window.launcherHost lets the page open in an ordinary browser without a script
    // error. With `frame` "news" the message is 'app:7835@news'.
    if (frame != nullptr)
        page += std::string("<script>if (window.launcherHost) window.launcherHost.postMessage('app:7835@") +
                frame + "');</script>\n";
    return page + "</body></html>\n";
}

} // namespace

std::string PublishSite(const PublisherFixture& publisher) {
    const std::vector<std::string>& versions = publisher.options().versions;
    const std::string server = "127.0.0.1:" + std::to_string(publisher.port());
    std::string notesRus;
    std::string notesEng;
    // Runs from the newest version down to index 1, so the newest notes come first. Index 0 gets
    // no entry, as no earlier version precedes it: with three versions the loop visits 2, then 1.
    for (std::size_t i = versions.size(); i-- > 1;) {
        notesRus += "<h3 id=\"ver" + versions[i] + "\">Версия " + versions[i] +
                    "</h3>\n<p>Обновлены файлы игры в папке Data.</p>\n";
        notesEng += "<h3 id=\"ver" + versions[i] + "\">Version " + versions[i] +
                    "</h3>\n<p>The game's files in the Data folder are updated.</p>\n";
    }
    struct Page {
        const char* file;
        const char* frame;
        std::string rus[2]; // title, body
        std::string eng[2];
    };
    // The strings are copied in as the array is built, so the notes and the server address must be
    // finished before this point.
    const Page pages[] = {
        {"news.html",
         "news",
         {"Новости", "<p>Демо-издатель раздаёт с этого компьютера два патча, полную версию игры для починки "
                     "и выпуск лаунчера.</p>"},
         {"News", "<p>The demo publisher serves two patches, the whole game for a repair and a launcher "
                  "release from this machine.</p>"}},
        {"playhall.html",
         "pzadv",
         {"Игровой зал", "<p>Реклама клиента портала. В демо она выключена.</p>"},
         {"Playhall", "<p>The portal client's advert. The demo keeps it off.</p>"}},
        {"patchnotes.html", nullptr, {"Список изменений", notesRus}, {"Patch notes", notesEng}},
        {"status.html",
         nullptr,
         {"Состояние сервера", "<p>Сервер обновлений демо работает на " + server +
                                   " и предлагает версию игры " + versions.back() + ".</p>"},
         {"Server status", "<p>The demo's update server runs on " + server + " and offers game version " +
                               versions.back() + ".</p>"}},
        {"license.html",
         nullptr,
         {"Лицензионное соглашение",
          "<p>Это демо: файлы игры — байты, которые делает сборка, и соглашаться здесь не с чем.</p>"},
         {"Licence agreement", "<p>This is a demo: the game's files are bytes the build makes, and there is "
                               "nothing to agree to.</p>"}},
        {"registration.html",
         "registration",
         {"Регистрация", "<p>Демо не нужна учётная запись: «Играть» запускает игру без неё.</p>"},
         {"Sign-up", "<p>The demo needs no account: Play starts the game without one.</p>"}},
    };
    const fs::path site = publisher.site() / kSiteFolder;
    for (const Page& page : pages) {
        // Both locales use the same file name and differ only by the "en" folder. The frame name
        // is shared too, since the host's message doesn't depend on the language.
        WriteBytes(site / page.file, SitePage("ru", page.rus[0], page.rus[1], page.frame));
        WriteBytes(site / "en" / page.file, SitePage("en", page.eng[0], page.eng[1], page.frame));
    }
    return publisher.BaseUrl() + "/" + kSiteFolder + "/";
}

std::map<std::string, std::string> ClientLibraries() {
    std::map<std::string, std::string> files;
    for (const char* name : {"zlib1.dll", "libeay32.dll", "ssleay32.dll"})
        files[std::string("bin/") + name] = std::string("demo stand-in for ") + name + "\n";
    return files;
}

void PublishOverride(const PublisherFixture& publisher) {
    // The rule has a single value with max_percent 100. The two empty sections are written out as
    // well, and the launcher's reader returns them as empty lists.
    publisher.WriteServed("GlobalCFG.xdb",
                          testing_support::ChunkDocument(
                              std::string("<version>1.0</version><settings><Item><name>") + kOverrideSetting +
                              "</name><type>1</type><values><Item><max_percent>100</max_percent><value>" +
                              kOverrideValue +
                              "</value></Item></values></Item></settings><hard_settings></hard_settings>"
                              "<soft_settings></soft_settings>"));
}

fs::path PublishRip(const PublisherFixture& publisher) {
    const fs::path content = publisher.mirror() / kRipFolder;
    // Clears what an earlier call left, so that files of a release which is no longer the newest
    // don't stay in the rip.
    fs::remove_all(content);
    WriteRelease(publisher, publisher.options().versions.back(), content);
    // The version file is served beside the torrent rather than put into `content`, so the torrent
    // lists game files only.
    publisher.WriteServed(kRipVersionFile,
                          testing_support::TempDir::read(
                              publisher.release(publisher.options().versions.back()) / kVersionFile));
    // Comes last because the torrent describes the files now lying in `content`.
    publisher.WriteServed(kRipTorrent, publisher.MakeServedTorrent(content, publisher.options().mirrorPath));
    return publisher.patchServerFolder() / kRipTorrent;
}

fs::path PublishLauncher(const PublisherFixture& publisher, const fs::path& program,
                         const std::string& gameVersion) {
    const std::string bytes = testing_support::TempDir::read(program);
    if (bytes.empty())
        throw std::runtime_error("no launcher program at " + program.string());
    // The self-update installs the release's version file as the installation's own: it describes the
    // newest release with this program in it, so the checks after the update still pass.
    const std::string& version = gameVersion.empty() ? publisher.options().versions.back() : gameVersion;
    // A whole release is assembled here only so that the version file can be made from it. It
    // stays outside the mirror's "bin" folder, which receives just the program and that version
    // file.
    const fs::path staging = publisher.root() / "launcher-release";
    fs::remove_all(staging);
    WriteRelease(publisher, version, staging);
    // Written after the release's own files, so this program wins if the release has a file at the
    // same path.
    WriteBytes(staging / "bin/Launcher.exe", bytes);
    const fs::path bin = publisher.mirror() / "bin";
    // The torrent covers the entire folder, so a leftover file would become part of the launcher
    // release.
    fs::remove_all(bin);
    WriteBytes(bin / "Launcher.exe", bytes);
    // Reads the staging folder, so it has to run after the program is in place there and before
    // the folder is removed.
    testing_support::MakeSignedVersionFile(staging, bin / "game.version", version,
                                           {"Data/Optional/*", "bin/Launcher.exe"});
    fs::remove_all(staging);
    publisher.WriteServed(kLauncherTorrent, publisher.MakeServedTorrent(bin, publisher.options().mirrorPath));
    return publisher.patchServerFolder() / kLauncherTorrent;
}

} // namespace demo
