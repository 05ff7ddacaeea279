#pragma once

// The process-wide registry of named settings, global commands and aliases.
//
// One lock guards everything in it, so that a setting may be written from a worker thread (the full
// check confirms the full version from its own thread) while the UI thread reads. On-change
// callbacks and command handlers run after the lock has been released, on the calling thread, so
// they may use the registry themselves and may wait for other threads.
//
// Misuse is an internal report (source "GlobalRegistrator") and leaves the registry unchanged.

#include "basic/GlobalCommand.h"
#include "basic/GlobalVar.h"
#include "nstl/HashMap.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstddef>
#include <mutex>

class GlobalRegistrator {
public:
    // Created on first use (the first variable's construction), destroyed at exit.
    static GlobalRegistrator& Instance();
    // The lock of every registry operation and of every variable's copy of its value. It is never
    // destroyed, so variables that go away late at exit can still take it. It is recursive because
    // reports are made while it is held, and a report sink may read a setting.
    static std::recursive_mutex& Lock();

    GlobalRegistrator();
    ~GlobalRegistrator();
    GlobalRegistrator(const GlobalRegistrator&) = delete;
    GlobalRegistrator& operator=(const GlobalRegistrator&) = delete;

    // ---- variables ----

    // Defines the name with the variable's value as its default. Only the first definition of a
    // name counts; every variable bound before it receives the value.
    void RegisterVar(GlobalVar* var, const nstl::string& name, const Global::Value& value,
                     Global::ChangeCallback callback, const Global::StorageTag* storage, bool createdByStore);
    // Binds the variable to the name and gives it the definition's value, or NONE when there is none
    // yet; returns that value.
    Global::Value BindVar(GlobalVar* var, const nstl::string& name);
    void UnbindVar(GlobalVar* var, const nstl::string& name);
    void UnregisterVar(GlobalVar* var, const nstl::string& name);
    // Hands the variable's own value on to every other variable of its name, then runs the callback.
    void SetVar(GlobalVar* var, const nstl::string& name);
    // Takes value into the variable and hands it on as SetVar does. A text with a line break is
    // refused (reported): false.
    bool AssignVar(GlobalVar* var, const Global::Value& value);
    // The variable's own copy, read under the lock.
    static Global::Value ReadVar(const GlobalVar* var);

    // The first bound variable's value; NONE when the name is unknown or has no store.
    Global::Value GetValue(const nstl::string& name);
    // For a name with a store: every bound variable takes the value and the callback runs once per
    // bound variable. A text with a line break is refused (reported): false.
    bool SetValue(const nstl::string& name, const Global::Value& value);
    bool IsVarInStorage(const nstl::string& name, const Global::StorageTag* storage);
    bool IsVarDefined(const nstl::string& name);
    // The variable that defines the name, null when none does. It stays valid only as long as that
    // variable lives.
    const GlobalVar* GetDefiningVar(const nstl::string& name);
    // Appends the names of the settings of this store, in hash-map order.
    void CollectVarNames(const Global::StorageTag* storage, nstl::vector<nstl::string>* names);

    // ---- commands ----

    // Adds a handler to the name; false when refused. A name already registered with another filter
    // keeps it and takes no further handlers.
    bool RegisterCommand(GlobalCommand* command, const nstl::string& name, GlobalCommandHandler handler,
                         void* userValue, const bool* filter);
    void UnregisterCommand(GlobalCommand* command, const nstl::string& name);
    // Runs every handler of the call's command in registration order; false when the command is
    // unknown, filtered out or has no handlers.
    bool ExecuteCommand(const GlobalCommandCall& call);
    // Whether a command of that name is registered.
    bool IsCommand(const nstl::string& name);

    // ---- aliases ----

    void RegisterAlias(const nstl::string& name, const nstl::wstring& text);
    std::size_t RemoveAlias(const nstl::string& name);
    bool IsAlias(const nstl::string& name);
    nstl::wstring GetAliasText(const nstl::string& name);

private:
    using Guard = std::lock_guard<std::recursive_mutex>;

    struct VarEntry {
        GlobalVar* definer = nullptr;
        const Global::StorageTag* storage = nullptr;
        nstl::vector<GlobalVar*> bound;
        Global::ChangeCallback callback = nullptr;
        bool defined = false;
        bool createdByStore = false;
    };
    struct CommandItem {
        GlobalCommand* command;
        GlobalCommandHandler handler;
        void* userValue;
    };
    struct CommandEntry {
        const bool* filter = nullptr;
        nstl::vector<CommandItem> items;
    };
    // A callback owed to the change just made, run once the lock is released.
    struct PendingCallback {
        Global::ChangeCallback callback = nullptr;
        nstl::string name;
        Global::Value value;
        std::size_t times = 0;
        void Run() const;
    };

    bool PropagateLocked(GlobalVar* var, PendingCallback* pending);
    // Call with the lock held. The entry `var` is to leave under `name`; null, reported (the unknown
    // name through `unknownFormat`), when there is no var or no such entry.
    VarEntry* EntryToLeaveLocked(GlobalVar* var, const nstl::string& name, const char* unknownFormat);
    void CheckUndefinedLocked();

    nstl::hash_map<nstl::string, VarEntry> vars_;
    nstl::hash_map<nstl::string, CommandEntry> commands_;
    nstl::hash_map<nstl::string, nstl::wstring> aliases_;
    bool undefinedChecked_ = false;
};

// The same operations on the process-wide registry.
Global::Value GetGlobalVarValue(const nstl::string& name);
bool SetGlobalVarValue(const nstl::string& name, const Global::Value& value);
bool ExecuteGlobalCommand(const GlobalCommandCall& call);
bool IsGlobalAlias(const nstl::string& name);
nstl::wstring GetGlobalAliasText(const nstl::string& name);
