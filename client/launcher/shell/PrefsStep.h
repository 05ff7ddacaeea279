#pragma once

// The preferences step: loads the game's and the launcher's settings of the page's settings panel,
// sends them with their defaults and the screen resolutions, applies the page's values, resets them,
// and records the choice to download the full game in the background. Lives under key 1 of the main
// state from command 20 on; its load fixes the progressive-download mode of the run.

#include "basic/Strong.h"
#include "launcher/shell/DisplayModes.h"
#include "launcher/step/AbstractFunctor.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "launcher/step/PageView.h"
#include "nstl/String.h"

#include <optional>

class IMainDialog;

// The panel's values, in the order of the page's apply text and of the loaded data.
struct PrefsRecord {
    bool moveByClick = true;
    bool muteAll = false;
    bool fullScreen = false;
    int quality = 6; // 6: detected automatically
    int screenIndex = 0;
    int patchSaveSize = 1000;
    bool fullUpdates = true;
    bool downloadOnlyRequestedPacks = false;
    bool prepatchDownload = false;
    float prepatchLimitActive = 20;
    float prepatchLimitRun = 100;
};

// The number of values in the page's apply text.
inline constexpr int kPrefsFieldCount = 11;

// The panel's defaults: `screenIndex` is the place of "1280x1024" in the list (0 when absent), and full
// updates are on outside progressive mode.
PrefsRecord DefaultPrefsRecord(bool progressive, const DisplayModeList& modes);

// The page's apply text: eleven ':'-separated values in record order (booleans by the command rule,
// integers as "%i", the two limits as floats). None when the text has fewer values or one of them does
// not read, or the resolution index is negative.
std::optional<PrefsRecord> ParsePrefsApplyText(const nstl::wstring& text);

// The texture level that follows a quality; none leaves it as it is.
std::optional<int> TextureMipForQuality(int quality);

class IPrefsView : public IView {
public:
    // "Prefs.OnLoad" (each field's value then its default, 22 texts, then the mode names),
    // "App.SetDemoState", "App.SetDownloadFullState", "Launcher.SetLogin".
    virtual void OnLoad(const PrefsRecord& current, const PrefsRecord& defaults, const DisplayModeList& modes,
                        bool downloadFull, bool fullVersionConfirmed, const nstl::wstring& login) = 0;
    virtual void OnError() = 0;
    virtual void OnApply() = 0;
    virtual void OnReset() = 0;
    virtual void OnDownloadFullState(bool downloadFull) = 0;
};

class PrefsView final : public IPrefsView, private PageView {
public:
    static Strong<PrefsView> Create(IMainDialog* dialog);

    void OnLoad(const PrefsRecord& current, const PrefsRecord& defaults, const DisplayModeList& modes,
                bool downloadFull, bool fullVersionConfirmed, const nstl::wstring& login) override;
    void OnError() override;
    void OnApply() override;
    void OnReset() override;
    void OnDownloadFullState(bool downloadFull) override;

private:
    explicit PrefsView(IMainDialog* dialog) : PageView(dialog, u"Prefs") {}
};

class IPrefsFunctor : public AbstractFunctor::IAbstractFunctor {
public:
    using AbstractFunctor::IAbstractFunctor::Start;
    virtual void SetDownloadFullBackground(bool flag) = 0;
    virtual bool Start(bool progressive) = 0;
    virtual bool Apply(const PrefsRecord& record) = 0;
    virtual bool Reset() = 0;
};

class PrefsFunctor final : public IPrefsFunctor {
public:
    // Null without a view.
    static Strong<PrefsFunctor> Create(IPrefsView* view);
    // Reads the settings back and writes them once more, except what was only forced for this run.
    ~PrefsFunctor() override;

    using IPrefsFunctor::Start;
    void SetDownloadFullBackground(bool flag) override;
    bool Start(bool progressive) override;
    bool Apply(const PrefsRecord& record) override;
    bool Reset() override;
    void Tick(std::uint64_t) override {}

    const PrefsRecord& GetRecord() const { return record; }

private:
    explicit PrefsFunctor(IPrefsView* view) : view(view) {}

    // What a save leaves alone.
    struct Keep {
        bool downloadChoices = false; // full updates and partial downloads were forced for the run
        bool resolution = false;      // the stored resolution is not one the display offers
    };
    Keep LoadSettings(bool progressive);
    void SaveSettings(const Keep& keep);

    Strong<IPrefsView> view;
    PrefsRecord record;
};

class PrefsState final : public IState {
public:
    explicit PrefsState(IPrefsFunctor* functor) : functor(functor) {}
    // 201 Reset; 202 ParseApply; 5000 download in the background exactly when the text is "1".
    bool HandleMessage(int id, const nstl::wstring& text) override;
    // Applies the page's values; a short or unreadable text is refused and changes nothing.
    bool ParseApply(const nstl::wstring& text);
    IPrefsFunctor* GetFunctor() const { return functor.Get(); }

private:
    Strong<IPrefsFunctor> functor;
};
