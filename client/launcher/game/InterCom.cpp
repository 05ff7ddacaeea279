/*
 * Turns requests to the portal client into XML text and its answers into callback calls, on top of
 * the packet transport in CInterComClient. Going out, a Send method prints a document and queues
 * its bytes. Coming in, the owner calls ReceiveOne, which pops one message and has Dispatch parse
 * it and pick a handler by the name of the root element. The handlers fill plain structures from
 * attributes and call the owner's table, all on the thread that called ReceiveOne. The CInterCom
 * constructor settles socket names, delays and hello values before it creates the link, because
 * the link's worker thread starts at once.
 */
#include "launcher/game/InterCom.h"

#include "basic/StrProc.h"
#include "io/NFile.h"
#include "platform/Environment.h"
#include "platform/IniFile.h"

#include <cstdio>
#include <cstdlib>
#include <tinyxml.h>

namespace PZInterCom {

namespace {

// How long the worker goes without a connection before it starts the client program; the shorter
// delay applies when PZ_PROJECT_ID is set and not empty.
constexpr unsigned kLaunchDelayMs = 1000;
constexpr unsigned kProjectLaunchDelayMs = 500;
constexpr int kTriesPerName = 3;

// A missing attribute, or one that does not begin with a number, leaves the initial 0, so callers
// cannot tell it from a real 0.
int ReadInt(const TiXmlElement& element, const char* name) {
    int value = 0;
    if (const char* text = element.Attribute(name))
        std::sscanf(text, "%d", &value);
    return value;
}

std::int64_t ReadInt64(const TiXmlElement& element, const char* name) {
    long long value = 0;
    if (const char* text = element.Attribute(name))
        std::sscanf(text, "%lld", &value);
    return static_cast<std::int64_t>(value);
}

bool ReadBool(const TiXmlElement& element, const char* name) {
    return ReadInt(element, name) != 0;
}

// A std::string must not be built from a null pointer, so a missing attribute becomes empty text
// here.
std::string ReadText(const TiXmlElement& element, const char* name) {
    const char* text = element.Attribute(name);
    return text != nullptr ? std::string(text) : std::string();
}

// Used for the roots of the pack messages and for the "Packs" element inside "Progress": the
// caller passes whichever element holds the Pack children and the totals.
GameBuildInfo ReadBuildInfo(const TiXmlElement& element) {
    GameBuildInfo info;
    for (const TiXmlElement* pack = element.FirstChildElement("Pack"); pack != nullptr;
         pack = pack->NextSiblingElement("Pack")) {
        PackInfo entry;
        entry.Name = ReadText(*pack, "Name");
        entry.ReadyBuild = ReadInt(*pack, "ReadyBuild");
        entry.ServerBuild = ReadInt(*pack, "ServerBuild");
        entry.Enabled = ReadBool(*pack, "Enabled");
        entry.Priority = ReadInt(*pack, "Priority");
        // The presence of ReadyDone alone decides; the other three counters read as 0 if absent.
        // Without it Progress stays empty, which is not the same as progress at zero.
        if (pack->Attribute("ReadyDone") != nullptr) {
            entry.Progress =
                PackProgress{ReadInt64(*pack, "ReadyTotal"), ReadInt64(*pack, "ReadyDone"),
                             ReadInt64(*pack, "DownloadTotal"), ReadInt64(*pack, "DownloadDone")};
        }
        info.Packs.push_back(std::move(entry));
    }
    info.ApiVersion = ReadInt(element, "ApiVersion");
    info.PlayhallBuild = ReadInt(element, "PlayhallBuild");
    info.ServerBuild = ReadInt(element, "ServerBuild");
    info.FullPackSet = ReadBool(element, "FullPackSet");
    info.BuildInfo = ReadText(element, "BuildInfo");
    info.LastServerVerified = ReadInt64(element, "LastServerVerified");
    return info;
}

// A Progress child can travel beside a message's own content, so handlers call this first and the
// owner hears of progress before the message's own callback. Nothing is parsed when no progress
// callback is set.
void ReadProgressPart(const IntercomCallbacks& callbacks, const TiXmlElement& root) {
    if (callbacks.progress == nullptr)
        return;
    const TiXmlElement* element = root.FirstChildElement("Progress");
    if (element == nullptr)
        return;
    DownloadProgress progress{ReadInt64(*element, "ReadyTotal"),        ReadInt64(*element, "ReadyDone"),
                              ReadInt64(*element, "DownloadTotal"),     ReadInt64(*element, "DownloadDone"),
                              ReadInt64(*element, "AlreadyDownloaded"), ReadInt64(*element, "DownloadRate")};
    const TiXmlElement* packs = element->FirstChildElement("Packs");
    if (packs != nullptr) {
        // This object lives only until the callback returns, so a callback that needs the packs
        // later has to copy them.
        const GameBuildInfo info = ReadBuildInfo(*packs);
        callbacks.progress(callbacks.userData, progress, &info);
    } else {
        // The null pointer says that no pack list came, as opposed to a list with no packs in it.
        callbacks.progress(callbacks.userData, progress, nullptr);
    }
}

// Returning true means the message was recognised, whether or not a callback is set; a handler
// that returned false would make Dispatch report a protocol error.
bool OnPackInfos(CInterComClientEx&, const IntercomCallbacks& callbacks, const TiXmlElement& root) {
    ReadProgressPart(callbacks, root);
    if (callbacks.packInfos != nullptr)
        callbacks.packInfos(callbacks.userData, ReadBuildInfo(root));
    return true;
}

bool OnProgress(CInterComClientEx&, const IntercomCallbacks& callbacks, const TiXmlElement& root) {
    ReadProgressPart(callbacks, root);
    return true;
}

bool OnNewBuildInfo(CInterComClientEx&, const IntercomCallbacks& callbacks, const TiXmlElement& root) {
    ReadProgressPart(callbacks, root);
    if (callbacks.newBuildInfo != nullptr)
        callbacks.newBuildInfo(callbacks.userData, ReadBuildInfo(root));
    return true;
}

bool OnNewBuildDetected(CInterComClientEx&, const IntercomCallbacks& callbacks, const TiXmlElement& root) {
    ReadProgressPart(callbacks, root);
    if (callbacks.newBuildDetected != nullptr)
        callbacks.newBuildDetected(callbacks.userData, ReadInt(root, "NewBuild"),
                                   ReadText(root, "BuildInfo"));
    return true;
}

bool OnNetworkParams(CInterComClientEx&, const IntercomCallbacks& callbacks, const TiXmlElement& root) {
    if (callbacks.networkParams != nullptr) {
        NetworkParams params;
        params.UploadRateLimit = ReadInt(root, "UploadRateLimit");
        params.DownloadRateLimit = ReadInt(root, "DownloadRateLimit");
        // The lookup goes by this exact spelling with three n; any other name would silently read
        // as 0 unless the client sends it.
        params.MaxConnnectionCount = ReadInt(root, "MaxConnnectionCount");
        callbacks.networkParams(callbacks.userData, params);
    }
    return true;
}

bool OnPackagesFileError(CInterComClientEx&, const IntercomCallbacks& callbacks, const TiXmlElement& root) {
    if (callbacks.packagesFileError != nullptr)
        callbacks.packagesFileError(callbacks.userData, ReadInt(root, "ErrorCode"));
    return true;
}

bool OnSetParams(CInterComClientEx& link, const IntercomCallbacks& callbacks, const TiXmlElement& root) {
    const bool lightMode = ReadBool(root, "LightMode");
    // Stored on the link before the callback runs, and also when there is none, so GetLightMode
    // already gives the new value inside the callback.
    link.SetLightMode(lightMode);
    if (callbacks.parameters != nullptr) {
        callbacks.parameters(callbacks.userData, ReadInt64(root, "ProcessId"), ReadInt(root, "ApiVersion"),
                             lightMode, ReadInt(root, "ClientAccepted"));
    }
    return true;
}

std::string Print(const TiXmlDocument& document) {
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document.Accept(&printer);
    return printer.Str();
}

std::string PrintRoot(const char* name) {
    TiXmlDocument document;
    // LinkEndChild hands the element to the document, which deletes it; the same holds for the
    // other elements created with new in this file.
    document.LinkEndChild(new TiXmlElement(name));
    return Print(document);
}

// The leading decimal number of a text, as the client's configuration is read.
std::uint32_t LeadingNumber(const std::string& text) {
    return static_cast<std::uint32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Splits at the first dot: "12.34" gives 12 and 34, and "12.34.5" gives the same, since the number
// ends at the second dot. Without a dot both values get the same number, so "12" gives 12 and 12.
void ApplyGameId(const std::string& text, HelloValues& hello) {
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) {
        hello[0] = LeadingNumber(text);
        hello[1] = LeadingNumber(text);
    } else if (dot == 0) {
        hello[1] = LeadingNumber(text);
    } else {
        hello[0] = LeadingNumber(text.substr(0, dot));
        hello[1] = LeadingNumber(text.substr(dot + 1));
    }
}

} // namespace

std::string PrintTerminate() {
    return PrintRoot("TerminatePZIn");
}

std::string PrintGetPackInfos() {
    return PrintRoot("GetPackInfosIn");
}

std::string PrintSetPackStateEx(const std::vector<PackState>& states) {
    TiXmlDocument document;
    auto* root = new TiXmlElement("SetPackStateExIn");
    document.LinkEndChild(root);
    // An empty list still prints the bare root element, so a message is sent in that case too.
    for (const PackState& state : states) {
        auto* entry = new TiXmlElement("ps");
        entry->SetAttribute("Name", state.name);
        entry->SetAttribute("Enable", state.enable);
        entry->SetAttribute("Priority", state.priority);
        root->LinkEndChild(entry);
    }
    return Print(document);
}

std::string PrintSetClientAcceptedBuild(int build) {
    TiXmlDocument document;
    auto* root = new TiXmlElement("SetClientAcceptedBuildIn");
    root->SetAttribute("AcceptedBuild", build);
    document.LinkEndChild(root);
    return Print(document);
}

// The returned pointer refers into the map; it stays valid while the entry exists, as a std::map
// does not move its entries.
const CInterComClientEx::Handler* CInterComClientEx::Find(const std::string& root) const {
    const auto found = handlers.find(root);
    return found == handlers.end() ? nullptr : &found->second;
}

// Tries the two configuration files in order and stops once the second value is not 0. With "12.0"
// in the first file, hello holds 12 and 0 and the second file is still read. If neither has a
// GameId, hello keeps what the caller passed in.
void ReadClientGameId(const nstl::wstring& clientPath, HelloValues& hello) {
    const nstl::string path = StrProc::ToAnsi(clientPath);
    const std::string folder = NFile::GetFolder(path).c_str();
    for (const char* name : {"PlayhallKorvel.ini", "PlayhallLight.ini"}) {
        // The file name is appended directly, so this relies on GetFolder leaving the trailing
        // separator on the folder.
        const std::string file = NFile::ToSystemPath((folder + name).c_str()).c_str();
        const std::string text = platform::ReadIniString(file, "WS", "GameId", "");
        if (!text.empty())
            ApplyGameId(text, hello);
        if (hello[1] != 0)
            break;
    }
}

bool Dispatch(CInterComClientEx& link, const IntercomCallbacks& callbacks, const std::uint8_t* bytes,
              std::size_t count) {
    TiXmlDocument document;
    // PacketAssembler::Add puts a zero byte behind every message; it is cut off here. The check on
    // count keeps an empty buffer from wrapping to a huge length.
    const std::string text(reinterpret_cast<const char*>(bytes), count > 0 ? count - 1 : 0);
    document.Parse(text.c_str());
    const TiXmlElement* root = document.Error() ? nullptr : document.RootElement();
    // Stays null for a parse error, a missing root and an unknown root name alike, so all three
    // end in the one protocol-error path below.
    const CInterComClientEx::Handler* handler = root != nullptr ? link.Find(root->ValueStr()) : nullptr;
    if (handler != nullptr && (*handler)(link, callbacks, *root))
        return true;
    // The callback gets the raw bytes as received, including the closing zero byte, and they are
    // valid only during the call.
    if (callbacks.protocolError != nullptr)
        callbacks.protocolError(callbacks.userData, bytes, count);
    return false;
}

CInterCom::CInterCom(HelloValues helloValues, const nstl::wstring& clientPath,
                     const nstl::wstring& installRoot, const IntercomCallbacks& table,
                     const std::string& runtimeFolder, LinkSeams seams)
    : callbacks(table), hello(helloValues) {
    LinkSettings settings;
    // With an empty client path there are no socket names and no program, so the worker neither
    // connects nor starts anything, and sends return false.
    if (!clientPath.empty()) {
        settings.paths = PipeNames(installRoot, runtimeFolder);
        settings.clientProgram = NFile::GetFullPath(StrProc::ToAnsi(clientPath)).c_str();
    }
    const std::optional<std::string> project = platform::LauncherEnvironment::Get("PZ_PROJECT_ID");
    environmentFlag = project.has_value() && !project->empty();
    // Has to come before the hello values are copied into the settings, since the worker sends
    // that copy as its first packet. A second value that is already set wins over the client's
    // files.
    if (hello[1] == 0)
        ReadClientGameId(clientPath, hello);
    settings.launchDelayMs = environmentFlag ? kProjectLaunchDelayMs : kLaunchDelayMs;
    settings.triesPerName = kTriesPerName;
    settings.bufferSize = kBufferSize;
    settings.hello = hello;
    link = std::make_unique<CInterComClientEx>(std::move(settings), std::move(seams));
    // The worker is already running here, but it does not touch the handler map; only Dispatch
    // looks handlers up, from ReceiveOne. Registration therefore just has to be finished before
    // the first ReceiveOne, which the constructor guarantees.
    link->Register("GetPackInfosOut", &OnPackInfos);
    link->Register("GetProgressOut", &OnProgress);
    link->Register("NewGameBuildInfoOut", &OnNewBuildInfo);
    link->Register("NewGameBuildDetectedOut", &OnNewBuildDetected);
    link->Register("GetNetworkParamsOut", &OnNetworkParams);
    link->Register("NotifyPackagesFileErrorOut", &OnPackagesFileError);
    link->Register("SetParams", &OnSetParams);
}

bool CInterCom::SendText(const std::string& text) {
    return link->QueueMessage(Bytes(text.begin(), text.end()));
}

bool CInterCom::SendTerminate() {
    // Comes before the message so that the worker does not start the client again once it has
    // ended. It stays in force even if the send fails for want of a connection.
    link->SetNoStart();
    return SendText(PrintTerminate());
}

bool CInterCom::SendGetPackInfos() {
    return SendText(PrintGetPackInfos());
}

bool CInterCom::SendSetPackStateEx(const std::vector<PackState>& states) {
    return SendText(PrintSetPackStateEx(states));
}

bool CInterCom::SendSetClientAcceptedBuild(int build) {
    return SendText(PrintSetClientAcceptedBuild(build));
}

// Handles at most one message per call, so the owner can loop until it returns false. A new
// connection is announced first, even when no message is waiting.
bool CInterCom::ReceiveOne() {
    bool reconnected = false;
    const std::optional<Bytes> message = link->PopMessage(reconnected);
    if (reconnected && callbacks.reconnected != nullptr)
        callbacks.reconnected(callbacks.userData);
    if (!message)
        return false;
    // The result is ignored on purpose of the loop: a message that could not be handled has still
    // been consumed, and true tells the caller that more may follow.
    Dispatch(*link, callbacks, message->data(), message->size());
    return true;
}

} // namespace PZInterCom
