#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An environment as a program receives it: "NAME=value" entries, one per name. Names compare
// exactly, as Linux programs read them.
class Environment {
public:
    Environment() = default;
    explicit Environment(std::vector<std::string> entries);

    // The calling process's environment as it was at this moment.
    static Environment FromCurrentProcess();

    std::optional<std::string> Get(std::string_view name) const;
    // False (and nothing changes) for a name that is empty or holds '=' or a NUL, or a value with a NUL.
    bool Set(std::string_view name, std::string_view value);
    void Unset(std::string_view name);

    const std::vector<std::string>& entries() const { return entries_; }

private:
    std::vector<std::string>::iterator Find(std::string_view name);
    std::vector<std::string>::const_iterator Find(std::string_view name) const;

    std::vector<std::string> entries_;
};

// The environment the launcher hands to the programs it starts. It begins as a copy of the process's
// own environment; variables the launcher sets for its children (the game's login) go here instead
// of into the process environment, which cannot be changed safely while other threads run. Safe to
// use from any thread.
namespace LauncherEnvironment {
std::optional<std::string> Get(std::string_view name);
bool Set(std::string_view name, std::string_view value);
void Unset(std::string_view name);
Environment Snapshot();
} // namespace LauncherEnvironment

// A variable of the process's own environment as it is now, for a setting read where it is needed.
std::optional<std::string> ProcessVariable(std::string_view name);

// Reads a variable of the process's own environment and removes it there and from
// LauncherEnvironment, so that no program started later receives it. It changes the process
// environment: call it only while no other thread runs (at the start of main).
std::optional<std::string> TakeProcessVariable(std::string_view name);

} // namespace platform
