/*
 * Forwards named settings variables to the process-wide GlobalRegistrator. The constructors and
 * the destructor attach and detach a variable there, the typed getters convert one fetched value,
 * and the typed setters wrap their argument in a Global::Value and go through SetValue. Nothing
 * here takes a lock or touches value_ after construction.
 */
#include "basic/GlobalVar.h"

#include "basic/GlobalRegistrator.h"
#include "basic/StrProc.h"

GlobalVar::GlobalVar(const char* name) : mode_(BOUND), name_(name) {
    // Reaching the registry here creates it before this variable is complete, which makes it
    // outlive the variable at exit. The binding fills in the value.
    GlobalRegistrator::Instance().BindVar(this, name_);
}

GlobalVar::GlobalVar(const char* name, const Global::Value& value, const Global::StorageTag* storage,
                     Global::ChangeCallback callback, bool createdByStore)
    : mode_(DEFINING), name_(name), value_(value) {
    GlobalRegistrator::Instance().RegisterVar(this, name_, value, callback, storage, createdByStore);
}

GlobalVar::~GlobalVar() {
    GlobalRegistrator& registrator = GlobalRegistrator::Instance();
    registrator.UnbindVar(this, name_);
    if (mode_ == DEFINING)
        registrator.UnregisterVar(this, name_);
}

// Returns by value, so the getters below convert their own copy rather than the shared state.
Global::Value GlobalVar::GetValue() const {
    return GlobalRegistrator::ReadVar(this);
}

bool GlobalVar::GetBool() const {
    return GetValue().AsBool();
}

int GlobalVar::GetInt() const {
    return GetValue().AsInt();
}

double GlobalVar::GetDouble() const {
    return GetValue().number;
}

nstl::wstring GlobalVar::GetWString() const {
    return GetValue().text;
}

nstl::string GlobalVar::GetString() const {
    return StrProc::ToAnsi(GetValue().text);
}

// Compares the narrowed text, which for a number is its "%g" form: 30000 matches "30000", but
// 1048576 has the text "1.04858e+06" and does not match "1048576".
bool GlobalVar::EqualsString(const char* text) const {
    return GetString() == nstl::string(text);
}

bool GlobalVar::SetBool(bool value) {
    return SetValue(Global::Value(value));
}

bool GlobalVar::SetInt(int value) {
    return SetValue(Global::Value(value));
}

bool GlobalVar::SetFloat(double value) {
    return SetValue(Global::Value(value));
}

bool GlobalVar::SetString(const nstl::string& value) {
    return SetValue(Global::Value(value));
}

bool GlobalVar::SetWString(const nstl::wstring& value) {
    return SetValue(Global::Value(value));
}

bool GlobalVar::SetValue(const Global::Value& value) {
    return GlobalRegistrator::Instance().AssignVar(this, value);
}
