/*
 * Turns the lines of a configuration file or memory block into registry settings and command
 * calls, and writes one tag's settings back to the file. LoadFile and LoadMemory both go through
 * ReadLines, which hands each line to ExecuteLine; that ends in a typed setter or in the
 * registrator. The values live in the registry, so Save also sees what other code changed.
 * LoadFile has to come first, because LoadMemory and Save refuse to work without the path it
 * stores.
 */
#include "basic/StorageLoader.h"

#include "basic/ConfigLine.h"
#include "basic/GlobalRegistrator.h"
#include "basic/StrProc.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace {

void IgnoreChange(const nstl::string&, const Global::Value&) {}

// A fresh installation may not have the store's folder yet. Makes what is missing of it and
// answers the folders made, the deepest last.
std::vector<std::filesystem::path> CreateFolderOf(const nstl::string& path) {
    // parent_path splits at '/' on every platform but at '\' only on Windows, so elsewhere a path
    // such as a\b.cfg would have no folder part.
    nstl::string system = path;
    for (char& c : system) {
        if (c == '\\')
            c = '/';
    }
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    // Runs from the deepest folder upwards: for a/b/c.cfg with nothing there, a/b and then a. A
    // relative path ends at the empty parent; a root is its own parent and would loop forever
    // without the break.
    for (auto folder = std::filesystem::path(system.c_str()).parent_path();
         !folder.empty() && !std::filesystem::exists(folder, error); folder = folder.parent_path()) {
        missing.push_back(folder);
        if (folder == folder.parent_path())
            break;
    }
    std::vector<std::filesystem::path> made;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Makes one level only, hence the reversed walk. A failure just ends it; Save fails when
        // the writer does not open.
        if (!std::filesystem::create_directory(*it, error))
            break;
        made.push_back(*it);
    }
    return made;
}

} // namespace

template <class Var>
class StorageLoader::VarWrap : public IVarWrap {
public:
    explicit VarWrap(std::unique_ptr<Var> var) : var_(std::move(var)) {}

private:
    std::unique_ptr<Var> var_;
};

StorageLoader::StorageLoader(const Global::StorageTag* storage) : storage_(storage) {
    // Reaching the registry creates it before this store, so it is destroyed after the store and
    // the settings the store created.
    GlobalRegistrator::Instance().IsVarInStorage("UniqueVarName", storage_);
}

StorageLoader::~StorageLoader() = default;

bool StorageLoader::LoadFile(const nstl::string& path) {
    // Stored before the file is opened, so a store whose file does not exist yet can still be
    // saved.
    path_ = path;
    Strong<Config::ILineReader> reader = Config::CreateFileLineReader(path);
    if (!reader)
        return false;
    return ReadLines(reader);
}

bool StorageLoader::LoadMemory(const void* data, std::size_t length) {
    if (path_.empty())
        return false;
    Strong<Config::ILineReader> reader = Config::CreateMemStreamLineReader(data, length);
    if (!reader)
        return true;
    return ReadLines(reader);
}

bool StorageLoader::ReadLines(Config::ILineReader* reader) {
    if (!reader)
        return false;
    std::size_t read = 0;
    std::size_t succeeded = 0;
    bool badText = false;
    nstl::wstring line;
    while (reader->ReadLine(&badText, &line)) {
        ++read;
        StrProc::TrimRight(line, StrProc::kTrimSet);
        if (ExecuteLine(line, true))
            ++succeeded;
    }
    return read > 0 && succeeded == read;
}

bool StorageLoader::ExecuteLine(const nstl::wstring& text, bool aliasesAllowed) {
    Config::Line line;
    Config::ParseLine(text, &line);
    if (line.isComment)
        return true;

    const nstl::string name = StrProc::ToAnsi(line.name);
    if (line.isAssignment) {
        Global::Value value;
        switch (Config::TypeValue(line.value, &value)) {
        case Config::ValueType::Text:
            SetWString(name, value.text);
            return true;
        case Config::ValueType::Boolean:
            SetBool(name, value.AsBool());
            return true;
        case Config::ValueType::Number:
            SetDouble(name, value.number);
            return true;
        case Config::ValueType::Invalid:
            break;
        }
        return false;
    }

    GlobalRegistrator& registrator = GlobalRegistrator::Instance();
    // A setting's name is refused before aliases and commands are looked at, so it hides both.
    if (registrator.IsVarDefined(name))
        return false;
    if (aliasesAllowed && registrator.IsAlias(name)) {
        // With the alias text "x 1" and the argument 2 this gives "x 1 2"; without arguments the
        // joining space is trimmed again.
        nstl::wstring expanded = registrator.GetAliasText(name) + u" " + line.value;
        StrProc::TrimRight(expanded, u" ");
        // Passing false keeps an alias that expands to itself from recursing without end.
        return ExecuteLine(expanded, false);
    }
    GlobalCommandCall call;
    call.line = line.raw;
    call.name = name;
    call.args = line.value;
    call.tokens = line.tokens;
    // The line counts as succeeded whatever the command does.
    registrator.ExecuteCommand(call);
    return true;
}

template <class Var, class T>
void StorageLoader::Set(const nstl::string& name, const T& value) {
    // Only a setting of this store's own tag is updated here. A new key repeated in the file takes
    // this branch the second time, so its last value wins.
    if (GlobalRegistrator::Instance().IsVarInStorage(name, storage_)) {
        SetGlobalVarValue(name, Global::Value(value));
        return;
    }
    auto var = std::make_unique<Var>(name.c_str(), value, storage_, IgnoreChange, true);
    // created_ keeps the setting alive; without it the setting would be destroyed on return.
    created_.push_back(Strong<IVarWrap>(new VarWrap<Var>(std::move(var))));
}

void StorageLoader::SetWString(const nstl::string& name, const nstl::wstring& value) {
    Set<Global::WString>(name, value);
}

void StorageLoader::SetBool(const nstl::string& name, bool value) {
    Set<Global::Bool>(name, value);
}

void StorageLoader::SetDouble(const nstl::string& name, double value) {
    Set<Global::Double>(name, value);
}

bool StorageLoader::Save() {
    if (path_.empty())
        return false;
    const std::vector<std::filesystem::path> made = CreateFolderOf(path_);
    Strong<Config::FileLineWriter> writer = Config::CreateFileLineWriter(path_);
    if (!writer->IsOpen())
        return false;

    nstl::vector<nstl::string> names;
    GlobalRegistrator::Instance().CollectVarNames(storage_, &names);
    std::sort(names.begin(), names.end(),
              [](const nstl::string& a, const nstl::string& b) { return a.view() < b.view(); });
    for (const nstl::string& name : names) {
        const nstl::wstring line = Config::FormatLine(GetGlobalVarValue(name), StrProc::ToWide(name));
        if (!line.empty())
            writer->WriteLine(line);
    }
    if (!writer->Commit())
        return false;
    // A folder made here lasts only once the folder holding its name has reached the disk too.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        // Goes from the deepest folder up: when a and a/b were made, it syncs a, then the current
        // folder, since a has no parent in its path.
        const auto parent = it->has_parent_path() ? it->parent_path() : std::filesystem::path(".");
        if (!Config::SyncFolder(nstl::string(parent.c_str())))
            return false;
    }
    return true;
}

StorageLoader& GetUserConfigStorage() {
    static StorageLoader store(GetUserStorage());
    return store;
}

StorageLoader& GetHostConfigStorage() {
    static StorageLoader store(GetHostStorage());
    return store;
}
