/*
 * Keeps the variables of one name in step and runs named command handlers, with three hash maps
 * behind one recursive lock. A variable joins its name's entry through RegisterVar or BindVar, in
 * either order, and the entry goes once it has neither a definer nor a bound variable. A change
 * reaches the bound variables under the lock, counts the callbacks owed in a PendingCallback, and
 * runs them after the lock is released. ExecuteCommand likewise copies the handler list under the
 * lock and calls it outside. Variables and commands share one name space; aliases are separate.
 */
#include "basic/GlobalRegistrator.h"

#include "basic/StrFmt.h"
#include "nstl/Report.h"

#include <algorithm>
#include <new>

namespace {

constexpr const char kSource[] = "GlobalRegistrator";
// Ten buckets asked for at start, as the tables of names are small.
constexpr std::size_t kStartBuckets = 10;

void ReportName(unsigned line, const char* format, const nstl::string& name) {
    nstl::Report(kSource, line, StrFmt::Format(format, name.c_str()).c_str());
}

bool IsBound(const nstl::vector<GlobalVar*>& bound, const GlobalVar* var) {
    return std::find(bound.begin(), bound.end(), var) != bound.end();
}

bool Refused(const nstl::string& name, const Global::Value& value) {
    if (value.kind != Global::Value::STRING || Global::IsSingleLine(value.text))
        return false;
    // Every value may end up in a configuration file, one statement a line: a line break inside
    // it would let the text add statements of its own.
    ReportName(__LINE__, "global var: %s: text with a line break refused", name);
    return true;
}

} // namespace

void GlobalRegistrator::PendingCallback::Run() const {
    // Each turn passes the same stored name and value, so the callback sees the change it is owed
    // for even if another thread has since set a new one.
    for (std::size_t i = 0; i < times && callback; ++i)
        callback(name, value);
}

std::recursive_mutex& GlobalRegistrator::Lock() {
    // Built in raw static storage through placement new, so no destructor is scheduled for exit;
    // the static pointer makes the first call construct it exactly once, even with several
    // threads.
    alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
    static std::recursive_mutex* const mutex = ::new (storage) std::recursive_mutex;
    return *mutex;
}

GlobalRegistrator& GlobalRegistrator::Instance() {
    Lock(); // the lock first, so that it exists before and after the registry
    static GlobalRegistrator registrator;
    return registrator;
}

GlobalRegistrator::GlobalRegistrator()
    : vars_(kStartBuckets), commands_(kStartBuckets), aliases_(kStartBuckets) {}

GlobalRegistrator::~GlobalRegistrator() {
    Guard guard(Lock());
    if (!vars_.empty())
        nstl::Report(kSource, __LINE__, "not all global vars were unregistered");
}

// ---- variables ----

void GlobalRegistrator::RegisterVar(GlobalVar* var, const nstl::string& name, const Global::Value& value,
                                    Global::ChangeCallback callback, const Global::StorageTag* storage,
                                    bool createdByStore) {
    Guard guard(Lock());
    if (!var) {
        ReportName(__LINE__, "empty global var: %s", name);
        return;
    }
    // RegisterCommand makes the opposite check, so a name is either a variable or a command,
    // whichever came first.
    if (commands_.Find(name)) {
        ReportName(__LINE__, "can't register global var with same name as command: %s", name);
        return;
    }
    // A value coming in through a definition (also one a settings file makes) meets the same check
    // as one set later: the text is refused and the setting starts empty.
    const Global::Value accepted = Refused(name, value) ? Global::Value(u"") : value;
    var->value_ = accepted;
    VarEntry& entry = vars_[name];
    // A later definition leaves the definer, store and callback alone, but its value is still
    // handed to the bound variables below.
    if (!entry.definer) {
        entry.definer = var;
        entry.storage = storage;
        entry.callback = callback;
        entry.createdByStore = createdByStore;
        entry.defined = true;
    }
    if (IsBound(entry.bound, var)) {
        ReportName(__LINE__, "global var: %s already binded", name);
        return;
    }
    // Two variables bound before the definition hold NONE; defining the name with 5 turns both
    // into 5 before the new one joins the list.
    for (GlobalVar* other : entry.bound)
        other->value_ = accepted;
    entry.bound.push_back(var);
}

Global::Value GlobalRegistrator::BindVar(GlobalVar* var, const nstl::string& name) {
    Guard guard(Lock());
    if (!var) {
        ReportName(__LINE__, "empty global var: %s", name);
        return Global::Value();
    }
    if (commands_.Find(name)) {
        ReportName(__LINE__, "can't register global var with same name as command: %s", name);
        return Global::Value();
    }
    // Binding ahead of the definition is allowed: the fresh entry has no definer and no store, so
    // until RegisterVar runs, GetValue gives NONE and SetValue returns false.
    VarEntry& entry = vars_[name];
    if (IsBound(entry.bound, var)) {
        ReportName(__LINE__, "global var: %s already binded", name);
        return Global::Value();
    }
    entry.bound.push_back(var);
    // Filled in here, under the lock: a change made by another thread from now on reaches it.
    var->value_ = entry.definer && entry.definer != var ? entry.definer->value_ : Global::Value();
    return var->value_;
}

GlobalRegistrator::VarEntry* GlobalRegistrator::EntryToLeaveLocked(GlobalVar* var, const nstl::string& name,
                                                                   const char* unknownFormat) {
    if (!var) {
        ReportName(__LINE__, "empty global var: %s", name);
        return nullptr;
    }
    auto* node = vars_.Find(name);
    if (!node) {
        ReportName(__LINE__, unknownFormat, name);
        return nullptr;
    }
    return &node->value;
}

void GlobalRegistrator::UnbindVar(GlobalVar* var, const nstl::string& name) {
    Guard guard(Lock());
    VarEntry* found = EntryToLeaveLocked(var, name, "can't unbind unknown global var: %s");
    if (!found)
        return;
    VarEntry& entry = *found;
    GlobalVar** it = std::find(entry.bound.begin(), entry.bound.end(), var);
    if (it == entry.bound.end()) {
        ReportName(__LINE__, "can't unbind global var: %s", name);
        return;
    }
    entry.bound.erase(it);
    // A defined name keeps its entry even with nothing bound, as the definer still has to call
    // UnregisterVar; whichever of the two calls comes last erases it.
    if (!entry.definer && entry.bound.empty())
        vars_.Erase(name);
}

void GlobalRegistrator::UnregisterVar(GlobalVar* var, const nstl::string& name) {
    Guard guard(Lock());
    VarEntry* found = EntryToLeaveLocked(var, name, "can't unregister unknown global var: %s");
    if (!found)
        return;
    VarEntry& entry = *found;
    // A variable whose definition came second is not the definer, so its call ends here without a
    // report and the first definition stands.
    if (entry.definer != var)
        return;
    // Whatever stays bound no longer has a definition: it reads as not defined and has no store.
    entry.definer = nullptr;
    entry.storage = nullptr;
    entry.callback = nullptr;
    entry.defined = false;
    entry.createdByStore = false;
    if (entry.bound.empty())
        vars_.Erase(name);
}

void GlobalRegistrator::CheckUndefinedLocked() {
    if (undefinedChecked_)
        return;
    // Set before the loop: a report sink may use the registry under the recursive lock, and a
    // change made there would otherwise start the scan again.
    undefinedChecked_ = true;
    for (const auto& node : vars_) {
        if (!node.value.bound.empty() && !node.value.defined)
            ReportName(__LINE__, "Unregistered global var: %s", node.key);
    }
}

// Call with the lock held, and run pending only after releasing it. The variable's own value_ must
// already be the new one, since it is the source copied to the others.
bool GlobalRegistrator::PropagateLocked(GlobalVar* var, PendingCallback* pending) {
    CheckUndefinedLocked();
    if (!var) {
        nstl::Report(kSource, __LINE__, "empty param");
        return false;
    }
    auto* node = vars_.Find(var->name_);
    if (!node) {
        ReportName(__LINE__, "global var: %s not found", var->name_);
        return false;
    }
    VarEntry& entry = node->value;
    for (GlobalVar* other : entry.bound) {
        if (other != var)
            other->value_ = var->value_;
    }
    if (entry.callback) {
        // The first call records name and value, later ones only raise the count: SetValue on a
        // name with three bound variables ends with times at 3 and one recorded value.
        if (pending->times == 0) {
            pending->callback = entry.callback;
            pending->name = var->name_;
            pending->value = var->value_;
        }
        ++pending->times;
    }
    return true;
}

void GlobalRegistrator::SetVar(GlobalVar* var, const nstl::string& name) {
    PendingCallback pending;
    {
        // The inner block releases the lock before pending runs; a caller that already holds the
        // recursive lock would still keep it during the callback.
        Guard guard(Lock());
        if (var && var->name_ != name) {
            ReportName(__LINE__, "global var: %s not found", name);
            return;
        }
        PropagateLocked(var, &pending);
    }
    pending.Run();
}

bool GlobalRegistrator::AssignVar(GlobalVar* var, const Global::Value& value) {
    PendingCallback pending;
    {
        Guard guard(Lock());
        if (!var) {
            nstl::Report(kSource, __LINE__, "empty param");
            return false;
        }
        // Checked before the write, so a refused text leaves the old value in place.
        if (Refused(var->name_, value))
            return false;
        var->value_ = value;
        PropagateLocked(var, &pending);
    }
    pending.Run();
    return true;
}

Global::Value GlobalRegistrator::ReadVar(const GlobalVar* var) {
    Guard guard(Lock());
    // Copied while locked, since the value holds a string that another thread may be replacing.
    // var must not be null.
    return var->value_;
}

Global::Value GlobalRegistrator::GetValue(const nstl::string& name) {
    Guard guard(Lock());
    const auto* node = vars_.Find(name);
    if (!node || !node->value.storage)
        return Global::Value();
    if (node->value.bound.empty()) {
        ReportName(__LINE__, "error: can't get value for global var: %s", name);
        return Global::Value();
    }
    return node->value.bound.front()->value_;
}

bool GlobalRegistrator::SetValue(const nstl::string& name, const Global::Value& value) {
    PendingCallback pending;
    {
        Guard guard(Lock());
        auto* node = vars_.Find(name);
        if (!node || !node->value.storage)
            return false;
        if (Refused(name, value))
            return false;
        // A copy of the list: the callbacks are counted here and run later, but the variables
        // themselves are all updated before the lock goes.
        const nstl::vector<GlobalVar*> bound = node->value.bound;
        // Every pass hands the same value to the whole list again; the repeat is what counts one
        // callback per bound variable.
        for (GlobalVar* var : bound) {
            var->value_ = value;
            PropagateLocked(var, &pending);
        }
    }
    pending.Run();
    return true;
}

bool GlobalRegistrator::IsVarInStorage(const nstl::string& name, const Global::StorageTag* storage) {
    Guard guard(Lock());
    const auto* node = vars_.Find(name);
    // The tags are compared by address, so a null storage matches a known name that has no store.
    return node && node->value.storage == storage;
}

bool GlobalRegistrator::IsVarDefined(const nstl::string& name) {
    Guard guard(Lock());
    const auto* node = vars_.Find(name);
    return node && node->value.defined;
}

const GlobalVar* GlobalRegistrator::GetDefiningVar(const nstl::string& name) {
    Guard guard(Lock());
    const auto* node = vars_.Find(name);
    return node ? node->value.definer : nullptr;
}

void GlobalRegistrator::CollectVarNames(const Global::StorageTag* storage,
                                        nstl::vector<nstl::string>* names) {
    Guard guard(Lock());
    if (!names) {
        nstl::Report(kSource, __LINE__, "empty param");
        return;
    }
    for (const auto& node : vars_) {
        if (node.value.storage == storage)
            names->push_back(node.key);
    }
}

// ---- commands ----

bool GlobalRegistrator::RegisterCommand(GlobalCommand* command, const nstl::string& name,
                                        GlobalCommandHandler handler, void* userValue, const bool* filter) {
    Guard guard(Lock());
    if (!handler) {
        ReportName(__LINE__, "empty pHandler param for global command: %s", name);
        return false;
    }
    if (!filter) {
        ReportName(__LINE__, "empty pFilter param for global command: %s", name);
        return false;
    }
    if (vars_.Find(name)) {
        ReportName(__LINE__, "can't register global command with same name as var: %s", name);
        return false;
    }
    CommandEntry& entry = commands_[name];
    // A new entry has a null filter and passes; afterwards the first handler's filter address is
    // fixed, and a different address is refused without a report, even if both flags hold the same
    // value.
    if (entry.filter && entry.filter != filter)
        return false;
    entry.filter = filter;
    entry.items.push_back(CommandItem{command, handler, userValue});
    return true;
}

void GlobalRegistrator::UnregisterCommand(GlobalCommand* command, const nstl::string& name) {
    Guard guard(Lock());
    auto* node = commands_.Find(name);
    if (!node) {
        ReportName(__LINE__, "can't unregister unknown command: %s", name);
        return;
    }
    nstl::vector<CommandItem>& items = node->value.items;
    for (CommandItem* it = items.begin(); it != items.end(); ++it) {
        if (it->command == command) {
            items.erase(it);
            break;
        }
    }
    // Dropping the empty entry also frees the name for a variable or for another filter.
    if (items.empty())
        commands_.Erase(name);
}

bool GlobalRegistrator::ExecuteCommand(const GlobalCommandCall& call) {
    nstl::vector<CommandItem> items;
    {
        Guard guard(Lock());
        const auto* node = commands_.Find(call.name);
        if (!node)
            return false;
        // Read anew on each call, so the flag can switch a command on and off while it stays
        // registered; it must outlive the entry.
        if (!*node->value.filter)
            return false;
        if (node->value.items.empty()) {
            ReportName(__LINE__, "can't execute global command (no items): %s", call.name);
            return false;
        }
        items = node->value.items;
    }
    // Handlers may register or remove commands here, as the loop walks its own copy. One removed
    // meanwhile still runs in this round, so its userValue must stay valid until then.
    for (const CommandItem& item : items)
        item.handler(call, item.userValue);
    return true;
}

// ---- aliases ----

void GlobalRegistrator::RegisterAlias(const nstl::string& name, const nstl::wstring& text) {
    Guard guard(Lock());
    if (name.empty()) {
        nstl::Report(kSource, __LINE__, "Can't register empty alias");
        return;
    }
    aliases_[name] = text;
}

std::size_t GlobalRegistrator::RemoveAlias(const nstl::string& name) {
    Guard guard(Lock());
    return aliases_.Erase(name) ? 1 : 0;
}

bool GlobalRegistrator::IsCommand(const nstl::string& name) {
    Guard guard(Lock());
    return commands_.Find(name) != nullptr;
}

bool GlobalRegistrator::IsAlias(const nstl::string& name) {
    Guard guard(Lock());
    return aliases_.Find(name) != nullptr;
}

nstl::wstring GlobalRegistrator::GetAliasText(const nstl::string& name) {
    Guard guard(Lock());
    const auto* node = aliases_.Find(name);
    // An unknown name and an alias stored with empty text look alike here; IsAlias tells them
    // apart.
    return node ? node->value : nstl::wstring();
}

// ---- the process-wide registry ----

Global::Value GetGlobalVarValue(const nstl::string& name) {
    return GlobalRegistrator::Instance().GetValue(name);
}

bool SetGlobalVarValue(const nstl::string& name, const Global::Value& value) {
    return GlobalRegistrator::Instance().SetValue(name, value);
}

bool ExecuteGlobalCommand(const GlobalCommandCall& call) {
    return GlobalRegistrator::Instance().ExecuteCommand(call);
}

bool IsGlobalAlias(const nstl::string& name) {
    return GlobalRegistrator::Instance().IsAlias(name);
}

nstl::wstring GetGlobalAliasText(const nstl::string& name) {
    // Locks separately from IsGlobalAlias, so an alias seen there may have been removed by another
    // thread before this call; the text is then empty.
    return GlobalRegistrator::Instance().GetAliasText(name);
}
