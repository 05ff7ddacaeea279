// The portal client's stand-in, "PlayhallKorvel.exe". It writes its arguments, folder and pid into
// "PlayhallKorvel.record" beside itself, holds its instance lock (named from its ini, as the client
// does) in the runtime folder, and serves the installation's intercom socket: it sends "SetParams",
// answers pack-info requests from its scenario and records every message it receives, one line each,
// in "PlayhallKorvel.messages" (with "accepted" for each link made). It ends on "TerminatePZIn" or after a
// minute.
//
// "PlayhallKorvel.mode" beside it holds one directive per line:
//   nolock            hold no lock
//   exit              end at once after recording
//   plain             serve the plain name instead of the "_sys" one
//   api N             the API version in "SetParams" (3)
//   version TEXT      the game version its answers name
//   build N           the server build of its answers (41)
//   pack NAME K       a pack that is ready from the K-th answer on (0: at once)
//   drop              close the link right after "SetParams"
//   badsize           send a packet with a wrong size field before "SetParams"
//   endless           send fragments without end instead of "SetParams"
//   badxml            send text that is no XML before "SetParams"
//   unknownroot       send a document of an unknown root before "SetParams"

#include "platform/FileLock.h"
#include "platform/IniFile.h"
#include "platform/RuntimeFolder.h"
#include "platform/SeqPacketSocket.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <openssl/evp.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Pack {
    std::string name;
    int readyFrom = 0;
};

struct Mode {
    bool lock = true;
    bool exitAtOnce = false;
    bool plain = false;
    int api = 3;
    std::string version = "2.0.1";
    int build = 41;
    std::vector<Pack> packs;
    bool drop = false;
    bool badSize = false;
    bool endless = false;
    bool badXml = false;
    bool unknownRoot = false;
};

Mode ReadMode(const fs::path& file) {
    Mode mode;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "nolock")
            mode.lock = false;
        else if (word == "exit")
            mode.exitAtOnce = true;
        else if (word == "plain")
            mode.plain = true;
        else if (word == "api")
            words >> mode.api;
        else if (word == "version")
            words >> mode.version;
        else if (word == "build")
            words >> mode.build;
        else if (word == "pack") {
            Pack pack;
            words >> pack.name >> pack.readyFrom;
            mode.packs.push_back(pack);
        } else if (word == "drop")
            mode.drop = true;
        else if (word == "badsize")
            mode.badSize = true;
        else if (word == "endless")
            mode.endless = true;
        else if (word == "badxml")
            mode.badXml = true;
        else if (word == "unknownroot")
            mode.unknownRoot = true;
    }
    return mode;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The client's own naming of an installation's socket.
std::string SocketName(std::string root) {
    for (char& c : root) {
        if (c == '\\')
            c = '/';
    }
    bool removed = false;
    while (!root.empty()) {
        const char last = root.back();
        if (last == '/')
            removed = true;
        else if (removed)
            break;
        root.pop_back();
    }
    std::string units;
    for (char c : root) {
        units.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        units.push_back('\0');
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(units.data(), units.size(), digest, &length, EVP_md5(), nullptr);
    std::string name = "PlayhallV4_";
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        name += pair;
    }
    return name;
}

Bytes PacketOf(std::uint8_t kind, const std::string& payload, int sizeField = -1) {
    const std::size_t size = sizeField < 0 ? payload.size() : static_cast<std::size_t>(sizeField);
    Bytes packet(4 + payload.size());
    packet[0] = 2;
    packet[1] = kind;
    packet[2] = static_cast<std::uint8_t>(size & 0xFF);
    packet[3] = static_cast<std::uint8_t>(size >> 8);
    std::copy(payload.begin(), payload.end(), packet.begin() + 4);
    return packet;
}

bool SendPacket(platform::SeqPacketSocket& socket, const Bytes& packet) {
    for (int i = 0; i < 2000; ++i) {
        const ssize_t sent = socket.Send(packet.data(), packet.size());
        if (sent > 0)
            return true;
        if (sent < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// One message in the client's framing: fragments of at most 32764 bytes.
bool SendMessage(platform::SeqPacketSocket& socket, const std::string& text) {
    std::size_t offset = 0;
    do {
        const std::size_t size = std::min<std::size_t>(32764, text.size() - offset);
        const bool last = offset + size == text.size();
        if (!SendPacket(socket, PacketOf(last ? 2 : 1, text.substr(offset, size))))
            return false;
        offset += size;
    } while (offset < text.size());
    return true;
}

std::string RootName(const std::string& message) {
    std::size_t start = message.find('<');
    if (start == std::string::npos)
        return "?";
    ++start;
    std::size_t end = start;
    while (end < message.size() && message[end] != ' ' && message[end] != '>' && message[end] != '/' &&
           message[end] != '\n')
        ++end;
    return message.substr(start, end - start);
}

std::string PackAnswer(const Mode& mode, int answer) {
    std::ostringstream out;
    out << "<GetPackInfosOut ApiVersion=\"" << mode.api << "\" ServerBuild=\"" << mode.build
        << "\" FullPackSet=\"1\" BuildInfo=\"" << mode.version << "\">";
    for (const Pack& pack : mode.packs) {
        const int ready = answer >= pack.readyFrom ? mode.build : mode.build - 1;
        out << "<Pack Name=\"" << pack.name << "\" ReadyBuild=\"" << ready << "\" ServerBuild=\""
            << mode.build << "\" Enabled=\"1\"/>";
    }
    out << "</GetPackInfosOut>";
    return out.str();
}

void Append(const fs::path& file, const std::string& line) {
    std::ofstream out(file, std::ios::app);
    out << line << '\n';
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    {
        std::ofstream record(folder / "PlayhallKorvel.record.tmp");
        for (int i = 0; i < argc; ++i)
            record << "arg=" << argv[i] << '\n';
        record << "cwd=" << fs::current_path().string() << '\n';
        // Whoever started it only indirectly can still end it by its pid.
        record << "pid=" << ::getpid() << '\n';
    }
    fs::rename(folder / "PlayhallKorvel.record.tmp", folder / "PlayhallKorvel.record");
    const Mode mode = ReadMode(folder / "PlayhallKorvel.mode");
    if (mode.exitAtOnce)
        return 0;

    // The launcher's runtime folder, by the launcher's own rule: also one it made for itself and handed
    // down in the environment.
    const std::string runtime = platform::UserRuntimeFolder();
    if (runtime.empty())
        return 2;
    std::string lockName = "PlayhallKorvelApp";
    const fs::path ini = folder / "PlayhallKorvel.ini";
    const std::string instance = platform::ReadIniString(ini, "ExtCfg", "ExtInstanceName", "");
    if (!instance.empty())
        lockName += "-" + instance;
    const std::string debug = platform::ReadIniString(ini, "ExtCfg", "DebugMode", "");
    if (!debug.empty())
        lockName += "Dbg" + debug;
    std::error_code error;
    platform::FileLock lock;
    if (mode.lock)
        lock = platform::FileLock::Acquire(runtime + "/" + lockName + ".lock", error);

    std::string root = (folder.parent_path().parent_path() / "").string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t at = arg.find("/clientpath=");
        if (at != std::string::npos)
            root = Unescape(arg.substr(at + 12));
    }
    const std::string path = runtime + "/" + SocketName(root) + (mode.plain ? "" : "_sys");
    platform::SeqPacketListener listener = platform::SeqPacketListener::Listen(path, error);
    Append(folder / "PlayhallKorvel.messages", "listening");

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int answers = 0;
    while (std::chrono::steady_clock::now() < end) {
        platform::SeqPacketSocket peer = listener.Accept(200);
        if (!peer.valid())
            continue;
        Append(folder / "PlayhallKorvel.messages", "accepted");
        if (mode.badSize)
            SendPacket(peer, PacketOf(2, "<SetParams ApiVersion=\"9\"/>", 3));
        if (mode.badXml)
            SendMessage(peer, "<<not xml");
        if (mode.unknownRoot)
            SendMessage(peer, "<SomethingElse/>");
        if (mode.endless) {
            while (SendPacket(peer, PacketOf(1, std::string(32764, 'e'))) &&
                   std::chrono::steady_clock::now() < end) {
            }
            continue;
        }
        std::ostringstream params;
        params << "<SetParams ProcessId=\"" << ::getpid() << "\" ApiVersion=\"" << mode.api
               << "\" LightMode=\"1\" ClientAccepted=\"1\"/>";
        SendMessage(peer, params.str());
        if (mode.drop)
            continue;
        std::string assembled;
        std::vector<std::uint8_t> buffer(70000);
        while (std::chrono::steady_clock::now() < end) {
            bool truncated = false;
            bool wouldBlock = false;
            const ssize_t count = peer.Receive(buffer.data(), buffer.size(), truncated, wouldBlock);
            if (count < 0 && wouldBlock) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (count <= 0)
                break;
            if (count < 4 || buffer[0] != 2 || buffer[1] == 0)
                continue;
            assembled.append(buffer.begin() + 4, buffer.begin() + count);
            if (buffer[1] != 2)
                continue;
            const std::string message = assembled;
            assembled.clear();
            std::string line = message;
            for (char& c : line) {
                if (c == '\n')
                    c = ' ';
            }
            Append(folder / "PlayhallKorvel.messages", line);
            const std::string root = RootName(message);
            if (root == "TerminatePZIn")
                return 0;
            if (root == "GetPackInfosIn")
                SendMessage(peer, PackAnswer(mode, answers++));
        }
    }
    return 0;
}
