#pragma once

// The game step: the "Play" screen's commands. It handles its own commands and offers none to a child.

#include "basic/Strong.h"
#include "launcher/game/GameFunctor.h"
#include "launcher/step/CurrentStep.h"
#include "launcher/step/IState.h"
#include "launcher/step/PageView.h"
#include "launcher/update/check/IChecker.h"
#include "launcher/update/check/SignedFiles.h"
#include "launcher/update/patch/PatchesRequest.h"
#include "launcher/update/repair/RipRequestStep.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

class IMainDialog;

class GameState final : public SingleState, private PageView {
public:
    // The subfolder of the patches folder that receives the full version.
    static constexpr char16_t kFullSubfolder[] = u"Full/";

    // `authKey`: the player's key, which the game's start passes on.
    GameState(IGameFunctor* functor, IMainDialog* dialog, const nstl::wstring& authKey)
        : PageView(dialog, u"Game"), functor(functor), authKey(authKey) {}

    bool HandleMessage(int id, const nstl::wstring& text) override;

    bool RunGame(const nstl::wstring& text);
    // The pre-download of the next patches: the request, then the download over its answer. Both live
    // in a slot of their own, beside the full-version road's current child.
    bool StartFutureUpdateRequest();
    bool StartFutureUpdateDownload();
    // The full version: asked for as a rip, downloaded into the patches folder's "Full/", moved in.
    bool StartFullVersionRequest();
    bool StartFullVersionDownload();
    bool FinishFullInstall();
    // Every file of the installed version outside the minimum set.
    void MakeFullVersionRip();

    IGameFunctor* GetFunctor() const { return functor.Get(); }
    IState* GetFutureUpdateStep() const { return futureUpdate.Get(); }
    const nstl::vector<nstl::wstring>& GetFullVersionNames() const { return fullVersionNames; }
    const nstl::wstring& GetFullVersionFolder() const { return fullVersionFolder; }

private:
    nstl::wstring FullFolder() const;

    Strong<IGameFunctor> functor;
    nstl::wstring authKey;
    Strong<IState> futureUpdate;
    // The pre-download's step while it is the request (the same state), for the download's answer.
    Strong<PatchesRequestState> futureRequest;
    CurrentStep<RipRequestState> ripRequest{*this};
    Strong<Rip> fullVersionRip;
    nstl::vector<nstl::wstring> fullVersionNames;
    // What the installed version file records for each of them: the move lets in only those bytes.
    SignedFiles fullVersionSigned;
    nstl::wstring fullVersionFolder;
};

// Splits the 700 text at its first "<=>"; without one both are empty.
void SplitLogin(const nstl::wstring& text, nstl::wstring& login, nstl::wstring& password);
