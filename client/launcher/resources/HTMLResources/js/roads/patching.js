// The patch road: the patch question, the full-version check, the download and its hand-over.

// Network and server failures share one ending: in the future-update mode the launcher just closes.
var RoadError = {
    // Prepares the page for an error box; false when the launcher closes instead.
    Prepare: function () {
        if (futureUpdateState) {
            Patching.Close();
            return false;
        }
        App.exitFlag = true;
        Status.clear();
        Button.hide('btnCancel');
        // No game step follows an error: Play starts one through the fast check.
        Game.stepCurrent = false;
        Button.show('btnPlay');
        Button.enable('btnPlay');
        App.isFullCheckerRun = false;
        Launcher.UpdateLoginBox();
        return true;
    },

    ShowNet: function (code) {
        var text = getTableText(NetError, code) || getTableText(NetError, 0);
        myAlert(getText('NetErrorMessage'), text, 'error');
    },

    ShowServer: function (code) {
        var text = getTableText(ServerErrorMsg, code) || getTableText(ServerErrorMsg, -1);
        myAlert(getText('ServerErrorMessage'), text, 'error');
    },

    Net: function (code) {
        if (RoadError.Prepare()) {
            RoadError.ShowNet(code);
        }
    },

    Server: function (code) {
        if (RoadError.Prepare()) {
            RoadError.ShowServer(code);
        }
    }
};

var Patching = EventModule(['Patching', 'Global'], {
    OnRequest: function (data) {
        App.currentVersion = data[0] || '';
        App.ShowTitle();
        Status.key('RequestVersionUpdate');
    },
    OnAnswer: function (data) {
        var tooOld = data[0] === 'true';
        updateBtnState = 0;
        Status.clear();
        Button.show('btnUpdate');
        App.patchVersion = data.length > 1 ? data[data.length - 1] : undefined;
        if (tooOld) {
            // A reinstall removes the installed game: only the player's own OK starts it, never a countdown.
            myConfirm(getText('gameReinstallSuggestion'), LauncherDownload.Reinstall, Patching.Offer);
        } else {
            Patching.Offer();
        }
    },
    OnResponse: function (data) {
        if (futureUpdateState) {
            Patching.Close();
            return;
        }
        futureUpdatesAvailable = data[0] === 'true';
        if (futureUpdatesAvailable && getFlag('UseFuturePatch') === 1 && !Prefs.Current.prepatchDownload) {
            autoConfirmFuture(getText('futureUpdateAvailableMsg'), function (always) {
                if (always) {
                    Prefs.EnableFutureUpdates();
                } else {
                    onetimeFutureUpdate = true;
                }
                FastCheck.Run();
            }, FastCheck.Run);
        } else {
            FastCheck.Run();
        }
    },
    OnUpdateLauncher: function () {
        autoConfirmTwoHandlers(getText('launcherUpdateConfirmation'), LauncherDownload.Update,
                               Patching.KeepLauncher);
    },
    OnServerError: function (data) {
        RoadError.Net(data[0]);
    },
    OnLogicError: function (data) {
        RoadError.Server(data[0]);
    },
    OnGlobalCfgError: function () {
        if (RoadError.Prepare()) {
            myAlert(getText('ServerErrorMessage'), getText('globalCfgOverrideError'), 'error');
        }
    },
    OnTorrentError: function () {
        if (RoadError.Prepare()) {
            Button.show('btnExit');
            myAlert(getText('repairMsgCaption'), getText('DownloadError'), 'error');
        }
    },
    OnDownloadStart: function () {
        updateBtnState = 1;
        if (futureUpdateState) {
            App.Minimize();
        } else {
            Button.show('btnCancel');
            Button.hide('btnUpdate');
        }
        Downloader.Start('patch', getDynamicText('patchLoadingMsg') + escapeHtml(App.patchVersion || ''));
    },
    OnDownloadComplete: function () {
        if (downloadCompleteTimeout) {
            MessageBox.Remove('downloadCompleteTimeout');
            downloadCompleteTimeout = false;
        }
        if (futureUpdateState) {
            Patching.Close();
            return;
        }
        Downloader.Complete();
        Status.key('DownloadComplete', App.patchVersion || '');
        Button.show('btnUpdate');
        autoConfirm(getText('updateReadyMsg'), Patching.Apply);
    },
    OnDownloadCompleteTimeout: function () {
        if (futureUpdateState) {
            Patching.Close();
            return;
        }
        downloadCompleteTimeout = true;
        myMessagePush({
            tag: 'downloadCompleteTimeout',
            text: getText('downloadCompleteTimeoutMsg'),
            status: 'question',
            timed: true,
            ok: App.SafeRestart,
            cancel: function () {
                downloadCompleteTimeout = false;
            }
        });
    },
    // The player closed the local patch's file chooser or declined its patches: the offer again.
    OnManualPatchCancel: function () {
        updateBtnState = 0;
        Button.show('btnUpdate');
        Patching.Offer();
    },
    OnFutureUpdateState: function () {
        futureUpdateState = true;
        Status.clear();
        Button.hide('loginBox');
        Button.hide('btnPlay');
        Button.show('btnExit');
    }
});

$.extend(Patching, {
    // The player keeps the launcher as it is: the road ends there as after an error, without a box, and
    // Play checks the installation first, so that a launcher the version file does not record meets the
    // repair question.
    KeepLauncher: function () {
        RoadError.Prepare();
    },

    // Closing in the background mode needs no confirmation.
    Close: function () {
        App.exitFlag = true;
        App.OnCancel();
    },

    Offer: function () {
        var version = App.patchVersion || '';
        Status.set(getDynamicText('patchAvailableMsg') + escapeHtml(version));
        if (futureUpdateState) {
            Patching.Download();
            return;
        }
        var text = escapeHtml(getText('NewVersionAvailable') + version);
        if (getFlag('UseLocalPatch') === 1) {
            text += '<br><a href="#" class="local-patch-link">' + escapeHtml(getText('localPatchLink')) + '</a>';
        }
        autoConfirmPatch(text, Patching.Download);
    },

    Download: function () {
        // The game step takes the future patches' download itself while the game runs; they are
        // applied on a later start, which checks the attributes on its own road.
        if (futureUpdateState) {
            appCommand(300);
            return;
        }
        var full = getFlag('progressiveDownload') === 1 && App.fullDownloadChBoxChecked;
        CheckAttributes.Run(true, full ? 1 : 2);
    },

    ApplyLocal: function () {
        patchNameForManuallyApply = App.patchVersion || '';
        CheckAttributes.Run(true, 3);
    },

    Apply: function () {
        appCommand(3000);
    },

    OnUpdateButton: function () {
        appCommand(updateBtnState === 1 ? 3000 : 300);
    }
});

var CheckFullVersion = EventModule(['CheckFullVersion'], {
    OnStart: function () {
        Status.key('CheckFullVersionStart');
    },
    OnSuccess: function () {
        Status.clear();
        App.fullDownloadChBoxChecked = false;
        appCommand(300);
    },
    OnComplete: function () {
        Status.clear();
        App.fullDownloadChBoxChecked = false;
        autoConfirm(getText('CheckFullVersionFailMsg'), function () {
            appCommand(300);
        });
    }
});
