#pragma once

// The locale step: tells the page the stored locale choice and stores a new one. Lives under key 2 of
// the main state from command 10 on, so that command 100 reaches it at any time.

#include "basic/Strong.h"
#include "launcher/step/AbstractFunctor.h"
#include "launcher/step/IState.h"
#include "launcher/step/IView.h"
#include "nstl/String.h"

class IMainDialog;

class ILocaleView : public IView {
public:
    // "Locale.SetMainSite" with the site when it is not empty, then "Locale.OnLoad" with the locale.
    virtual void OnLoad(const nstl::wstring& locale, const nstl::wstring& mainSite) = 0;
};

class LocaleView final : public ILocaleView {
public:
    static Strong<LocaleView> Create(IMainDialog* dialog);
    void OnLoad(const nstl::wstring& locale, const nstl::wstring& mainSite) override;

private:
    explicit LocaleView(IMainDialog* dialog) : dialog(dialog) {}
    IMainDialog* dialog;
};

class ILocaleFunctor : public AbstractFunctor::IAbstractFunctor {
public:
    virtual bool SetLocale(const nstl::wstring& locale) = 0;
};

class LocaleFunctor final : public ILocaleFunctor {
public:
    // Null without a view.
    static Strong<LocaleFunctor> Create(ILocaleView* view);

    // Tells the page the stored locale.
    bool Start() override;
    // Stores the locale as it comes (any text), saves the player's settings and tells the page.
    bool SetLocale(const nstl::wstring& locale) override;
    void Tick(std::uint64_t) override {}

private:
    explicit LocaleFunctor(ILocaleView* view) : view(view) {}
    Strong<ILocaleView> view;
};

class LocaleState final : public IState {
public:
    explicit LocaleState(ILocaleFunctor* functor) : functor(functor) {}
    // 100: SetLocale with the text; everything else is not taken.
    bool HandleMessage(int id, const nstl::wstring& text) override;
    ILocaleFunctor* GetFunctor() const { return functor.Get(); }

private:
    Strong<ILocaleFunctor> functor;
};
