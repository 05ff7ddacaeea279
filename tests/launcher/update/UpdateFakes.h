#pragma once

// Stand-ins for the update road's tests: patch folders on the disk as the publisher ships them (patch
// files, the applier stand-in and its signed version file), a file dialog and a message box that answer
// from a script and record what they were shown.

#include "basic/StrProc.h"
#include "gamebase/RsaSign.h"
#include "gamebase/TestKeys.h"
#include "launcher/step/StringTable.h"
#include "launcher/update/CheckFakes.h"
#include "platform/gui/FileDialog.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/VersionFileFormat.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace update_test {

namespace fs = std::filesystem;

inline const gamebase_testing::KeyPair& Keys() {
    return gamebase_testing::TestKeys();
}

inline const gamebase_testing::KeyPair& OtherKeys() {
    return gamebase_testing::OtherTestKeys();
}

inline std::span<const std::uint8_t> Key() {
    return std::span<const std::uint8_t>(Keys().publicKey);
}

inline nstl::wstring Wide(const fs::path& path) {
    return StrProc::ToWide(path.string().c_str());
}

inline std::string Narrow(const nstl::wstring& text) {
    return StrProc::ToAnsi(text).c_str();
}

// A layout-5 version file of `version` that records "bin\Upkeeper.exe" with the applier's size and MD5,
// signed with `keys`.
inline std::string SignedVersionFile(const std::string& version, const std::string& applier,
                                     const gamebase_testing::KeyPair& keys = Keys()) {
    namespace vf = version_format;
    vf::Record record;
    record.name = "Upkeeper.exe";
    record.size = static_cast<std::uint32_t>(applier.size());
    record.fullDigest = check_test::Md5(applier);
    const std::string payload = vf::Payload5(version, vf::Compress(vf::FolderList({{"bin\\", {record}}}, 5)));
    return gamebase_testing::SignedFile5(payload, keys);
}

// One patch folder as the publisher ships it, with what a case may spoil.
struct PatchFolder {
    std::string name;
    std::vector<std::string> patchFiles;
    // The version its "game.version" names; empty: no such file.
    std::string version;
    int versionCode = 7;
    bool signedByOtherKey = false;
    // The applier's bytes differ from what the version file records.
    bool applierChanged = false;
    bool hangs = false;
};

inline fs::path MakePatchFolder(const testing_support::TempDir& dir, const fs::path& parent,
                                const PatchFolder& spec) {
    const fs::path folder = dir / parent / spec.name;
    fs::create_directories(folder);
    for (const std::string& file : spec.patchFiles)
        dir.write(folder / file, "put data/" + file + " 1\nx");
    fs::copy_file(testing_support::StandInPath("upkeeper_standin"), folder / "Upkeeper.exe");
    fs::permissions(folder / "Upkeeper.exe", fs::perms::owner_all);
    const std::string applier = testing_support::TempDir::read(folder / "Upkeeper.exe");
    if (!spec.version.empty()) {
        dir.write(folder / "game.version",
                  SignedVersionFile(spec.version, applier, spec.signedByOtherKey ? OtherKeys() : Keys()));
    }
    if (spec.applierChanged) {
        // Same program, one more byte: the version file no longer vouches for it.
        std::string changed = applier;
        changed.push_back('\0');
        fs::remove(folder / "Upkeeper.exe");
        dir.write(folder / "Upkeeper.exe", changed);
        fs::permissions(folder / "Upkeeper.exe", fs::perms::owner_all);
    }
    dir.write(folder / "upkeeper-version.txt", std::to_string(spec.versionCode));
    if (spec.hangs)
        dir.write(folder / "upkeeper-hang", "");
    return folder;
}

// What the applier of a folder was started with: one line per run.
inline std::vector<std::string> Runs(const fs::path& folder) {
    std::vector<std::string> runs;
    if (!fs::exists(folder / "upkeeper-runs.log"))
        return runs;
    const std::string log = testing_support::TempDir::read(folder / "upkeeper-runs.log");
    std::size_t start = 0;
    for (std::size_t end = log.find('\n'); end != std::string::npos; end = log.find('\n', start)) {
        runs.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    return runs;
}

class ScriptedFileDialog final : public page_host::IFileDialog {
public:
    std::optional<nstl::wstring> ChooseFile(const nstl::wstring& title, const nstl::wstring& filterName,
                                            const nstl::wstring& fileName) override {
        titles.push_back(Narrow(title));
        filters.push_back(Narrow(filterName) + "|" + Narrow(fileName));
        if (answers.empty())
            return std::nullopt;
        const fs::path chosen = answers.front();
        answers.pop_front();
        return Wide(chosen);
    }

    // The files the player picks, in turn; then the player cancels.
    std::deque<fs::path> answers;
    std::vector<std::string> titles;
    std::vector<std::string> filters;
};

struct ShownMessage {
    std::string text;
    std::string caption;
    unsigned style = 0;
};

class RecordingMessageBox final : public IMessageBox {
public:
    int Show(const nstl::wstring& text, const nstl::wstring& caption, unsigned style) override {
        shown.push_back(ShownMessage{Narrow(text), Narrow(caption), style});
        return (style & 0xF) == MessageBoxStyle::kYesNo ? yesNoAnswer : MessageBoxAnswer::kOk;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const ShownMessage& message : shown)
            texts.push_back(message.text);
        return texts;
    }

    int yesNoAnswer = MessageBoxAnswer::kYes;
    std::vector<ShownMessage> shown;
};

} // namespace update_test
