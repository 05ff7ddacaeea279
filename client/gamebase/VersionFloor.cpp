/*
 * Keeps a version floor and the last hand-over in a small text file of key=value lines. Nothing
 * but the path is held in memory, so each query reads the file again. The methods that change the
 * record read it, alter their part and write everything back, which is how the floor survives a
 * change to the hand-over and the other way round. Lines with unknown keys are lost at the next
 * write.
 */
#include "gamebase/VersionFloor.h"

#include "basic/StrProc.h"
#include "gamebase/VersionCompare.h"
#include "io/NFile.h"
#include "io/ReplacingFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Game {

namespace {

// A few lines of text; anything larger was not written by the launcher.
constexpr std::size_t kMaxRecordSize = 4096;

// Read and Write share these names; after changing one, a value stored under the old name is no
// longer found.
constexpr char kFloorKey[] = "floor";
constexpr char kHandOverFromKey[] = "handed_over_from";
constexpr char kHandOverToKey[] = "handed_over_to";
constexpr char kHandOverRoomKey[] = "handed_over_room";
// Digits of the largest 64-bit count.
constexpr std::size_t kMaxRoomDigits = 20;

// A byte count as the record writes it: decimal digits only, within 64 bits.
std::optional<std::uint64_t> ParseRoom(const nstl::string& text) {
    if (text.empty() || text.size() > kMaxRoomDigits)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying, so the sum below cannot wrap: after 1844674407370955161 a
        // digit 5 still fits and a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// On a tie the first argument is returned, so "1.2" against "1.2.0" gives "1.2".
nstl::string Higher(const nstl::string& a, const nstl::string& b) {
    return CompareVersions(a, b) < 0 ? b : a;
}

} // namespace

VersionFloor::VersionFloor(const nstl::string& root) {
    // An empty root would put the record beside whatever the current folder is.
    if (!root.empty())
        path_ = NFile::JoinPaths(root, kVersionFloorFile);
}

bool VersionFloor::IsRecordableVersion(const nstl::string& version) {
    if (version.empty())
        return false;
    for (const char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        // ParseVersion ignores what follows a number, so on its own it would accept a line break
        // and further text after "1.2", which would add a line to the record.
        if (byte <= ' ' || byte >= 0x7F || c == '=')
            return false;
    }
    nstl::vector<int> parts;
    return ParseVersion(version, parts);
}

VersionFloor::Contents VersionFloor::Read() const {
    Contents contents;
    nstl::string bytes;
    // A failed read looks the same to callers as a record with nothing in it.
    if (path_.empty() || !NFile::ReadWholeFile(path_, kMaxRecordSize, &bytes))
        return contents;
    nstl::vector<nstl::string> lines;
    StrProc::Split(bytes, "\n", lines);
    nstl::string from;
    nstl::string to;
    std::uint64_t room = 0;
    for (nstl::string line : lines) {
        // Without this, a file with "\r\n" line ends would lose its values, since '\r' is refused
        // in a version and in a count.
        if (!line.empty() && line[line.size() - 1] == '\r')
            line.erase(line.size() - 1, 1);
        const int equals = line.Find('=');
        if (equals <= 0)
            continue;
        const nstl::string key = line.substr(0, static_cast<std::size_t>(equals));
        const nstl::string value = line.substr(static_cast<std::size_t>(equals) + 1);
        if (key == nstl::string(kHandOverRoomKey)) {
            // A room that is not a plain count becomes 0, meaning not known, and the hand-over
            // itself is kept.
            room = ParseRoom(value).value_or(0);
            continue;
        }
        // A value that is no version counts as not there: the record is read as far as it makes sense.
        if (!IsRecordableVersion(value))
            continue;
        // When a key appears more than once, the last acceptable value wins.
        if (key == nstl::string(kFloorKey))
            contents.floor = value;
        else if (key == nstl::string(kHandOverFromKey))
            from = value;
        else if (key == nstl::string(kHandOverToKey))
            to = value;
    }
    // A hand-over needs both versions; one without the other is dropped, together with its room.
    if (!from.empty() && !to.empty())
        contents.handOver = HandOverRecord{from, to, room};
    return contents;
}

bool VersionFloor::Write(const Contents& contents) const {
    if (path_.empty())
        return false;
    nstl::string text;
    if (!contents.floor.empty()) {
        text += kFloorKey;
        text += "=";
        text += contents.floor;
        text += "\n";
    }
    if (contents.handOver) {
        text += kHandOverFromKey;
        text += "=";
        text += contents.handOver->installed;
        text += "\n";
        text += kHandOverToKey;
        text += "=";
        text += contents.handOver->target;
        text += "\n";
        // Zero is left out because a missing line reads back as 0.
        if (contents.handOver->roomNeeded > 0) {
            text += kHandOverRoomKey;
            text += "=";
            text += std::to_string(contents.handOver->roomNeeded).c_str();
            text += "\n";
        }
    }
    NFile::CreateDirectories(NFile::GetFolder(path_));
    NFile::ReplacingFile file(path_);
    // Commit runs only after a complete write, so a partial text does not replace the record.
    return file.Write(text.data(), text.size()) && file.Commit(0600);
}

nstl::string VersionFloor::Recorded() const {
    return Read().floor;
}

nstl::string VersionFloor::InForce(const nstl::string& installed) const {
    // With "2.1" recorded and "2.0" installed this gives "2.1". An empty text compares as zeros,
    // so without a record the installed version wins.
    return Higher(Recorded(), installed);
}

bool VersionFloor::IsBelow(const nstl::string& version, const nstl::string& installed) const {
    // A version equal to the floor is not below it.
    return CompareVersions(version, InForce(installed)) < 0;
}

bool VersionFloor::Raise(const nstl::string& version) {
    if (!IsRecordableVersion(version))
        return false;
    Contents contents = Read();
    // A floor already as high counts as success without a write. The test for an empty floor lets
    // "0.0" be recorded too, as it would otherwise compare equal to nothing.
    if (!contents.floor.empty() && CompareVersions(version, contents.floor) <= 0)
        return true;
    contents.floor = version;
    return Write(contents);
}

std::optional<HandOverRecord> VersionFloor::LastHandOver() const {
    return Read().handOver;
}

bool VersionFloor::RecordHandOver(const HandOverRecord& record) {
    if (!IsRecordableVersion(record.installed) || !IsRecordableVersion(record.target))
        return false;
    Contents contents = Read();
    // The floor rises to the installed version and not to the target, which the job has yet to
    // reach.
    contents.floor = contents.floor.empty() ? record.installed : Higher(contents.floor, record.installed);
    contents.handOver = record;
    return Write(contents);
}

bool VersionFloor::ClearHandOver() {
    Contents contents = Read();
    // With no hand-over to forget, the file is not rewritten.
    if (!contents.handOver)
        return true;
    contents.handOver.reset();
    return Write(contents);
}

} // namespace Game
