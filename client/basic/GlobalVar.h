#pragma once

// Named settings variables. A setting is defined once, by a static variable that carries its default
// and its store, and any number of further statics bind to it by name; every one of them keeps its
// own copy of the value, and a change made through any of them reaches all of them (and the
// setting's on-change callback). Definitions and bindings may be constructed in any order.
//
// Reading and writing a variable is safe from any thread: the copies are guarded by the registry's
// lock. The on-change callback runs on the thread that made the change, after the lock is released.

#include "basic/GlobalStorage.h"
#include "basic/GlobalValue.h"
#include "nstl/String.h"

#include <cstdint>

namespace Global {
// Called with the setting's name and its new value after every change.
using ChangeCallback = void (*)(const nstl::string& name, const Value& value);
} // namespace Global

class GlobalVar {
public:
    enum Mode : std::int32_t { DEFINING = 0, BOUND = 1 };

    // Binds to the named setting: the value is the definition's when there is one yet, NONE
    // otherwise, and the definition's default arrives when it is constructed later.
    explicit GlobalVar(const char* name);
    // Unbinds and, for a defining variable, then removes the definition.
    virtual ~GlobalVar();

    GlobalVar(const GlobalVar&) = delete;
    GlobalVar& operator=(const GlobalVar&) = delete;

    const nstl::string& GetName() const { return name_; }
    std::int32_t GetMode() const { return mode_; }

    Global::Value GetValue() const;
    bool GetBool() const;
    int GetInt() const;
    double GetDouble() const;
    nstl::wstring GetWString() const;
    nstl::string GetString() const;
    bool EqualsString(const char* text) const;

    // Each builds the value, takes it into this variable and hands it on to every variable of the
    // same name. A text with a line break cannot be written to a configuration file and is refused
    // (reported, nothing changes): the setters return false then.
    bool SetBool(bool value);
    bool SetInt(int value);
    bool SetFloat(double value);
    bool SetString(const nstl::string& value);
    bool SetWString(const nstl::wstring& value);
    bool SetValue(const Global::Value& value);

protected:
    // The defining form, for the typed variables.
    GlobalVar(const char* name, const Global::Value& value, const Global::StorageTag* storage,
              Global::ChangeCallback callback, bool createdByStore);

private:
    friend class GlobalRegistrator;

    std::int32_t mode_;
    nstl::string name_;
    Global::Value value_;
};

namespace Global {

class Bool : public GlobalVar {
public:
    explicit Bool(const char* name) : GlobalVar(name) {}
    Bool(const char* name, bool value, const StorageTag* storage, ChangeCallback callback = nullptr,
         bool createdByStore = false)
        : GlobalVar(name, Value(value), storage, callback, createdByStore) {}

    operator bool() const { return GetBool(); }
    Bool& operator=(bool value) {
        SetBool(value);
        return *this;
    }
};

class Double : public GlobalVar {
public:
    explicit Double(const char* name) : GlobalVar(name) {}
    Double(const char* name, int value, const StorageTag* storage, ChangeCallback callback = nullptr,
           bool createdByStore = false)
        : GlobalVar(name, Value(value), storage, callback, createdByStore) {}
    Double(const char* name, float value, const StorageTag* storage, ChangeCallback callback = nullptr,
           bool createdByStore = false)
        : GlobalVar(name, Value(value), storage, callback, createdByStore) {}
    Double(const char* name, double value, const StorageTag* storage, ChangeCallback callback = nullptr,
           bool createdByStore = false)
        : GlobalVar(name, Value(value), storage, callback, createdByStore) {}

    operator double() const { return GetDouble(); }
    Double& operator=(double value) {
        SetFloat(value);
        return *this;
    }
};

class WString : public GlobalVar {
public:
    explicit WString(const char* name) : GlobalVar(name) {}
    WString(const char* name, const nstl::wstring& value, const StorageTag* storage,
            ChangeCallback callback = nullptr, bool createdByStore = false)
        : GlobalVar(name, Value(value), storage, callback, createdByStore) {}
    WString(const char* name, const char16_t* value, const StorageTag* storage,
            ChangeCallback callback = nullptr, bool createdByStore = false)
        : GlobalVar(name, Value(value), storage, callback, createdByStore) {}
    WString(const char* name, const nstl::string& value, const StorageTag* storage,
            ChangeCallback callback = nullptr, bool createdByStore = false)
        : GlobalVar(name, Value(value), storage, callback, createdByStore) {}
    WString(const char* name, const char* value, const StorageTag* storage, ChangeCallback callback = nullptr,
            bool createdByStore = false)
        : GlobalVar(name, Value(value), storage, callback, createdByStore) {}

    WString& operator=(const nstl::wstring& value) {
        SetWString(value);
        return *this;
    }
};

} // namespace Global
