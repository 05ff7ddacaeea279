#pragma once

// The container of the update road (command 80): it takes the road's page commands and makes one child
// step per command, handing results on through its CurrentStep slots. Command 3001 is the
// manual patch: the player picks the applier of a patch folder on the disk, the chain of folders beside
// it is followed, and after a confirmation the collected set goes to the apply step.

#include "basic/Strong.h"
#include "gamebase/key/BuiltInKey.h"
#include "launcher/step/ActivityFactories.h"
#include "launcher/step/CurrentStep.h"
#include "launcher/step/IState.h"
#include "launcher/update/patch/LocalPatches.h"
#include "launcher/update/patch/PatchJob.h"
#include "launcher/update/patch/PatchesDownload.h"
#include "launcher/update/patch/PatchesRequest.h"
#include "launcher/update/patch/RunForExitCode.h"
#include "nstl/String.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class PatchInfos;
namespace page_host {
class IFileDialog;
}

// Makes the request step of command 30, typed: the download takes its answer.
using PatchesRequestFactory =
    std::function<TypedStep<PatchesRequestState>(const StepContext& context, const nstl::wstring& text)>;
// Makes the patches download step over the request's patch list; an empty state when it refuses. The
// step's start begins the torrents, all of them or only what the progressive download needs first.
using PatchesDownloadFactory = std::function<TypedStep<PatchesDownloadState>(
    const StepContext& context, PatchInfos* patches, bool downloadAll)>;
// The patch set of a finished download step (the container's current download); null for none.
using PatchesDownloadResult = std::function<Strong<CumulativePatch>(PatchesDownloadState* download)>;

// The steps and outside services the container uses. The program's defaults; tests put in their own.
struct VersionUpdateSetup {
    StepFactory initialCheck;
    StepFactory checkAttributes;
    PatchesRequestFactory patchesRequest;
    StepFactory checkFullVersion;
    PatchesDownloadFactory patchesDownload;
    PatchesDownloadResult patchesDownloadResult;
    std::shared_ptr<page_host::IFileDialog> fileDialog;
    // Where the applier is installed, and the key its version file must be signed with.
    nstl::wstring binFolder{u"./"};
    std::span<const std::uint8_t> publicKey = Game::BuiltInPublicKey();
    ProcessWait versionQueryWait = WaitForProcess;

    // The launcher's own steps; the file dialog stays empty (the program puts in the desktop's).
    static VersionUpdateSetup Default();
};

// The request step of command 30 over the installed version (an empty state without one).
TypedStep<PatchesRequestState> MakePatchesRequestStep(const StepContext& context, const nstl::wstring& text);
// The initial check of command 80 (an empty state when it refuses).
NewStep MakeInitialCheckStep(const StepContext& context, const nstl::wstring& text);

class VersionUpdateState final : public SingleState {
public:
    VersionUpdateState(const StepContext& context, VersionUpdateSetup setup);
    ~VersionUpdateState() override;

    // Offers the command to the current step first; then its own commands. The result is the started
    // step's start (false when nothing could be made).
    bool HandleMessage(int id, const nstl::wstring& text) override;

    bool StartPatchesDownload();
    bool ApplyDownloadedPatches();
    bool StartPatchesApply(CumulativePatch* patchSet);
    bool ApplyPatchManually(const nstl::wstring& text);

private:
    // Releases the current step, then makes and starts the new one.
    bool StartStep(const StepFactory& factory, const nstl::wstring& text);
    bool StartPatchesRequest(const nstl::wstring& text);
    // The first patch folder the player confirms, or false when the player cancels.
    bool ChoosePatchFile(nstl::wstring* folder, LocalPatch* patch);
    int ShowMessage(const nstl::wstring& text, unsigned style) const;
    // Tells the page that no manual patch follows: the player cancelled the chooser or declined.
    void ReportManualPatchCancel() const;
    LocalPatchCheck Check() const;

    StepContext context_;
    VersionUpdateSetup setup_;
    // The request of the last command 30, kept for command 300 after another step took its place.
    Strong<PatchesRequestState> savedRequest_;
    CurrentStep<PatchesRequestState> request_{*this};
    CurrentStep<PatchesDownloadState> download_{*this};
};
