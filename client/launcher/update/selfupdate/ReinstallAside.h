#pragma once

// A reinstall that can always be taken back. The installation's files are not deleted at once: they are
// renamed into a folder "Reinstall.aside" inside the installation root, and the launcher, its version
// file and the server settings stay where they are until the new launcher and version file replace the
// first two (each in one rename, a copy of the old one put aside first). Only then is the folder
// renamed "Reinstall.done", the point of no return, and deleted. So a kill at any moment leaves a
// launcher that starts, and the next start (RecoverReinstall) either deletes a "Reinstall.done" or puts
// everything of a "Reinstall.aside" back.

#include "nstl/String.h"

#include <functional>

class ReinstallAside {
public:
    // `keepFolder` tells the folders that stay whatever happens: the player's content and the running
    // launcher's own folder.
    ReinstallAside(const nstl::string& root, std::function<bool(const nstl::string&)> keepFolder);

    // Moves every entry of the installation aside but the kept folders, the folders that hold one, and
    // the three files that stay in place. False when anything could not be moved (Undo then puts back
    // what was), or when an earlier reinstall's folder is still there.
    bool SetAside();
    // Copies a file that stays in place into the aside folder before it is replaced, so that an undo
    // brings the old one back. A missing file needs no copy.
    bool Save(const char* relative);
    // The new files are in place: the aside folder becomes done, then goes.
    bool Commit();
    // Everything aside goes back to its place; the saved copies replace what took their place. False
    // when something stays aside (it is tried again at the next start).
    bool Undo();

    static constexpr char kAsideName[] = "Reinstall.aside";
    static constexpr char kDoneName[] = "Reinstall.done";

private:
    bool MoveAside(const nstl::string& relative);
    bool MoveBack(const nstl::string& relative);
    bool HoldsKept(const nstl::string& folder) const;
    bool StaysInPlace(const nstl::string& relative) const;
    nstl::string InRoot(const nstl::string& relative) const;
    nstl::string InAside(const nstl::string& relative) const;

    nstl::string root_;
    nstl::string aside_;
    std::function<bool(const nstl::string&)> keepFolder_;
};

// At every start: finishes a committed reinstall of the installation (deletes its done folder) and
// takes back a half-done one (puts its aside folder back).
void RecoverReinstall(const nstl::string& root);
