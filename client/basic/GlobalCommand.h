#pragma once

// Named global commands: handlers that configuration lines (and the global override) run by name.
// A `GlobalCommand` is a static object that registers its handler while it lives.

#include "nstl/String.h"
#include "nstl/Vector.h"

// What a handler receives: one command line taken apart.
struct GlobalCommandCall {
    nstl::wstring line;                 // the whole line
    nstl::string name;                  // the command's name
    nstl::wstring args;                 // the argument text after the name
    nstl::vector<nstl::wstring> tokens; // the argument text split into tokens
};

using GlobalCommandHandler = void (*)(const GlobalCommandCall& call, void* userValue);

class GlobalCommand {
public:
    // Registers at once. The command runs only while *filter is true; filter and handler must be
    // given (a missing one is reported and nothing is registered).
    GlobalCommand(const char* name, GlobalCommandHandler handler, void* userValue, const bool* filter);
    ~GlobalCommand();

    GlobalCommand(const GlobalCommand&) = delete;
    GlobalCommand& operator=(const GlobalCommand&) = delete;

    // Registers the command; a second registration of the same object is reported.
    void Register();
    bool IsRegistered() const { return registered_; }
    const nstl::string& GetName() const { return name_; }

private:
    nstl::string name_;
    bool registered_ = false;
    GlobalCommandHandler handler_;
    void* userValue_;
    const bool* filter_;
};

// The filter of commands that can always run.
const bool* GetAlwaysOnCommandFilter();
