/*
 * Keeps an environment as a list of NAME=value strings and finds names by linear search. One
 * shared instance sits behind a mutex, and each LauncherEnvironment function locks it for a single
 * operation. Changes there do not reach the process's own variables, which ProcessVariable and
 * TakeProcessVariable read through getenv; TakeProcessVariable removes the name from both.
 */
#include "platform/Environment.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace platform {
namespace {

bool MatchesName(const std::string& entry, std::string_view name) {
    // The '=' must stand right after the name: for PATH, "PATH=/bin" matches but "PATHEXT=x" has
    // an 'E' at index 4. The size test comes first to keep that index in range.
    return entry.size() > name.size() && entry[name.size()] == '=' &&
           std::string_view(entry).starts_with(name);
}

bool ValidName(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

struct SharedEnvironment {
    std::mutex lock;
    // Copied when Shared() is first called, so later changes to the process environment do not
    // show up here.
    Environment environment = Environment::FromCurrentProcess();
};

SharedEnvironment& Shared() {
    static SharedEnvironment shared;
    return shared;
}

} // namespace

Environment::Environment(std::vector<std::string> entries) {
    // Later entries win, as with setenv; entries without '=' cannot be passed on and are dropped.
    for (auto& entry : entries) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        const std::string name = entry.substr(0, equals);
        // A repeated name replaces the entry in its first place: A=1, B=2, A=3 becomes A=3, B=2.
        auto existing = Find(name);
        if (existing != entries_.end())
            *existing = std::move(entry);
        else
            entries_.push_back(std::move(entry));
    }
}

Environment Environment::FromCurrentProcess() {
    std::vector<std::string> entries;
    // The array ends with a null pointer, and environ itself may be null once the environment has
    // been cleared.
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return Environment(std::move(entries));
}

std::vector<std::string>::iterator Environment::Find(std::string_view name) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const auto& e) { return MatchesName(e, name); });
}

std::vector<std::string>::const_iterator Environment::Find(std::string_view name) const {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const auto& e) { return MatchesName(e, name); });
}

std::optional<std::string> Environment::Get(std::string_view name) const {
    const auto found = Find(name);
    if (found == entries_.end())
        return std::nullopt;
    // Skips the name and its '='; "A=" therefore gives an empty value, not nullopt.
    return found->substr(name.size() + 1);
}

bool Environment::Set(std::string_view name, std::string_view value) {
    // A NUL would cut the entry short once it is passed on as a C string.
    if (!ValidName(name) || value.find('\0') != std::string_view::npos)
        return false;
    std::string entry = std::string(name) + "=" + std::string(value);
    auto found = Find(name);
    if (found != entries_.end())
        *found = std::move(entry);
    else
        entries_.push_back(std::move(entry));
    return true;
}

void Environment::Unset(std::string_view name) {
    std::erase_if(entries_, [&](const auto& e) { return MatchesName(e, name); });
}

namespace LauncherEnvironment {

std::optional<std::string> Get(std::string_view name) {
    auto& shared = Shared();
    std::lock_guard guard(shared.lock);
    return shared.environment.Get(name);
}

bool Set(std::string_view name, std::string_view value) {
    auto& shared = Shared();
    std::lock_guard guard(shared.lock);
    return shared.environment.Set(name, value);
}

void Unset(std::string_view name) {
    auto& shared = Shared();
    std::lock_guard guard(shared.lock);
    shared.environment.Unset(name);
}

Environment Snapshot() {
    auto& shared = Shared();
    std::lock_guard guard(shared.lock);
    // The copy is made before the guard unlocks, so the caller can read it without the lock.
    return shared.environment;
}

} // namespace LauncherEnvironment

std::optional<std::string> ProcessVariable(std::string_view name) {
    if (!ValidName(name))
        return std::nullopt;
    // getenv needs a terminated string, which a string_view does not promise.
    const char* found = ::getenv(std::string(name).c_str());
    return found ? std::optional<std::string>(found) : std::nullopt;
}

std::optional<std::string> TakeProcessVariable(std::string_view name) {
    if (!ValidName(name))
        return std::nullopt;
    const std::string key(name);
    std::optional<std::string> value;
    // Copied before unsetenv, after which the pointer may no longer be valid.
    if (const char* found = ::getenv(key.c_str()))
        value = found;
    ::unsetenv(key.c_str());
    // The shared copy may have been made while the variable was still set, so it is removed there
    // as well.
    LauncherEnvironment::Unset(name);
    return value;
}

} // namespace platform
