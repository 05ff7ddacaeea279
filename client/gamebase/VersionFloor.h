#pragma once

// The lowest game version an installation may hold: the highest version that a signed installed version
// file ever named, kept by the launcher in the installation's "Personal/version.floor". A server may
// replay the publisher's own older signed files at will, and they verify; what it cannot do is lower
// this record. A version file below it is taken for a damaged one, and nothing below it is installed.
//
// Beside the floor the file keeps the last hand-over to the patch applier: the version installed then,
// the version the job leads to and the room it needed on the disk, so that a later start can tell
// whether the job took the installation there, and whether a full disk is the likely reason it did not.
//
// The file is the launcher's alone: written whole through a temporary, owner-only, and never by a
// download. A missing or unreadable record counts as the installed version; removing it therefore only
// lets the floor fall back to whatever installed version file loads.

#include "nstl/String.h"

#include <cstdint>
#include <optional>

namespace Game {

// Where the record lives below the installation's root.
inline constexpr char kVersionFloorFile[] = "Personal/version.floor";

struct HandOverRecord {
    // The version installed when the job was handed to the applier.
    nstl::string installed;
    // The version the job leads to.
    nstl::string target;
    // The room the job needed free on the installation's disk when it was handed over (bytes); 0 when
    // not known.
    std::uint64_t roomNeeded = 0;
};

class VersionFloor {
public:
    // The record of the installation at `root` (a folder path, with or without its trailing separator).
    explicit VersionFloor(const nstl::string& root);

    const nstl::string& Path() const { return path_; }

    // The recorded floor; empty when there is none or it cannot be read.
    nstl::string Recorded() const;
    // The floor in force for an installation whose installed version file names `installed` (empty when
    // none loads): the higher of the recorded floor and the installed version.
    nstl::string InForce(const nstl::string& installed) const;
    // Whether `version` lies below the floor in force.
    bool IsBelow(const nstl::string& version, const nstl::string& installed) const;

    // Raises the recorded floor to `version` when that is higher. False when the version is no version
    // text, or when the record had to be written and could not be.
    bool Raise(const nstl::string& version);

    // The last hand-over; none when there was none or the record cannot be read.
    std::optional<HandOverRecord> LastHandOver() const;
    // Records a hand-over in place of the last one and raises the floor to its installed version. False,
    // and the file as it was, when either version is no version text or the record cannot be written.
    bool RecordHandOver(const HandOverRecord& record);
    // Forgets the last hand-over; the floor stays. False when the record could not be written.
    bool ClearHandOver();

    // Whether a text may stand in the record: a version text (it parses) of printable characters
    // without '=' or blanks.
    static bool IsRecordableVersion(const nstl::string& version);

private:
    struct Contents {
        nstl::string floor;
        std::optional<HandOverRecord> handOver;
    };
    Contents Read() const;
    bool Write(const Contents& contents) const;

    nstl::string path_;
};

} // namespace Game
