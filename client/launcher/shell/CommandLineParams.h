#pragma once

// The launcher's command-line object. Building it makes the launcher's own folder the current folder
// and fills AppParams with the defaults (string table, "Profiles/Launcher.cfg", "Personal/Global.cfg");
// then each argument is handed to ParseParam.
//
// Switches ("update", "reinstall", "droptemp" with a folder; "authkey" with a key; "r" or "rip") are
// given with '/' or '-' and compared exactly, letter case included; "UAC" is recognised with or without
// a prefix. A word that follows no switch becomes the auth key (AppParams::authKey); without one the
// key stays as the caller set it: the key a launcher that started this one handed over.

#include "basic/Strong.h"
#include "launcher/step/AppParams.h"
#include "nstl/String.h"

#include <string>
#include <vector>

class CommandLineParams : public RefCounter {
public:
    // What the next argument without a prefix is.
    enum Pending { kNothing = 0, kAuthKey = 1, kSwitchFolder = 2 };

    // Set-up with the launcher's own program path.
    explicit CommandLineParams(AppParams* params);
    // Set-up as if the launcher's program were `exePath` (its folder becomes the current folder).
    CommandLineParams(AppParams* params, const nstl::wstring& exePath);

    // One argument: `isSwitch` when it began with '/' or '-', which `text` no longer holds.
    void ParseParam(const nstl::wstring& text, bool isSwitch, bool isLast);
    // Every argument after the program name, in order.
    void ParseCommandLine(const std::vector<std::string>& arguments);

    AppParams* GetParams() const { return params.Get(); }
    int GetPending() const { return pending; }

private:
    void SetUp(const nstl::wstring& exePath);

    Strong<AppParams> params;
    int pending = kNothing;
};

// Makes the folder of the program `exePath` the current folder. The launcher does it first of all, so
// that its files (logs, settings) go below its own installation whatever folder it was started from.
void MoveToProgramFolder(const nstl::wstring& exePath);
