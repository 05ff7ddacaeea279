/*
 * Gives configuration lines the alias and noalias commands, and ties each command object's
 * lifetime to an entry in the registry. Construction registers the handler, destruction takes it
 * out again, and registered_ remembers whether the registry accepted it. The handlers of the two
 * static commands write to the registry's alias table.
 */
#include "basic/GlobalCommand.h"

#include "basic/GlobalRegistrator.h"
#include "basic/StrFmt.h"
#include "basic/StrProc.h"
#include "nstl/Report.h"

namespace {

constinit const bool kAlwaysOn = true;

// alias <name> = <text>: the text runs in place of <name> when a configuration line starts with it.
void AliasCommand(const GlobalCommandCall& call, void*) {
    if (call.tokens.size() < 3 || call.tokens[1] != nstl::wstring(u"="))
        return;
    const int equals = call.args.Find(u'=');
    if (equals < 0)
        return;
    // Taken from the raw argument text rather than the tokens, so inner spacing and further equals
    // signs survive: "q = say a=b" gives "say a=b".
    nstl::wstring text = call.args.Substr(static_cast<std::size_t>(equals) + 1);
    StrProc::Trim(text);
    if (!text.empty())
        GlobalRegistrator::Instance().RegisterAlias(StrProc::ToAnsi(call.tokens[0]), text);
}

// noalias <name>
void NoAliasCommand(const GlobalCommandCall& call, void*) {
    if (!call.tokens.empty())
        GlobalRegistrator::Instance().RemoveAlias(StrProc::ToAnsi(call.tokens[0]));
}

GlobalCommand gAlias("alias", AliasCommand, nullptr, &kAlwaysOn);
GlobalCommand gNoAlias("noalias", NoAliasCommand, nullptr, &kAlwaysOn);

} // namespace

const bool* GetAlwaysOnCommandFilter() {
    return &kAlwaysOn;
}

GlobalCommand::GlobalCommand(const char* name, GlobalCommandHandler handler, void* userValue,
                             const bool* filter)
    : name_(name), handler_(handler), userValue_(userValue), filter_(filter) {
    Register();
}

GlobalCommand::~GlobalCommand() {
    // A refused command was never listed, so there is nothing to take out.
    if (registered_)
        GlobalRegistrator::Instance().UnregisterCommand(this, name_);
}

void GlobalCommand::Register() {
    if (registered_) {
        nstl::Report("GlobalCommand", __LINE__,
                     StrFmt::Format("global command already registered: %s", name_.c_str()).c_str());
        return;
    }
    // A refusal leaves registered_ false, so Register may be called again later.
    registered_ = GlobalRegistrator::Instance().RegisterCommand(this, name_, handler_, userValue_, filter_);
}
