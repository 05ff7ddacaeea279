// The start road: global override, locale and preferences, launcher update, initial check and the
// attribute check with what follows it.

var updateBtnState = 0;
var futureUpdateState = false;
var futureUpdatesAvailable = false;
var onetimeFutureUpdate = false;
var downloadCompleteTimeout = false;
var patchNameForManuallyApply = '';
var afterCheckingState = 0;
var isFullChecking = true;
var LauncherDownloadAction = 0;

// How long the portal advert may take to load before the start road goes on without it.
var AdvertTimeoutMs = 10000;

function armAdvertTimeout() {
    window.setTimeout(function () {
        if (App.isPZAdvActive && !App.isPZUIInitialized) {
            Launcher.StartUpdateCheck();
        }
    }, AdvertTimeoutMs);
}

var GlobalOverride = EventModule(['GlobalOverride'], {
    OnSuccess: function (data) {
        App.PZTransitionMode = parseInt(data[0], 10) || 0;
        App.PZSkipDate = parseInt(data[1], 10) || 0;
        var now = Math.floor(new Date().getTime() / 1000);
        App.isPZAdvActive = App.PZTransitionMode === 2 || (App.PZTransitionMode === 1 && now > App.PZSkipDate);
        Locale.Init();
        appCommand(20, getFlag('progressiveDownload') === 1 ? 'true' : 'false');
    }
});

var LauncherUpdate = EventModule(['LauncherUpdate'], {
    OnNoNeedUpdate: function () {
        appCommand(80);
    },
    OnDeleteTempDir: function () {
        Status.key('LauncherUpdating');
    },
    OnNeedUpdate: function () {
        Status.key('LauncherUpdating');
        showSystemMessage(getDynamicText('LauncherUpdating'), true);
    },
    OnUpdated: function () {
        hideSystemMessage();
        Status.clear();
        appCommand(26);
    },
    OnNotUpdated: function () {
        LauncherUpdate.Fail(getText('LauncherUpdateError'));
    },
    // Checked before anything was copied: the room the update needs on the game's disk (bytes).
    OnDiskSpaceError: function (data) {
        LauncherUpdate.Fail(Launcher.DiskSpaceNeededText(data[0]));
    },
    // The installation's folders the update cannot write.
    OnAccessRightsError: function (data) {
        LauncherUpdate.Fail(Launcher.FoldersNotWritableText(data));
    },
    OnLockedFiles: function (data) {
        hideSystemMessage();
        Launcher.FillLockedFiles(data);
        Button.show('btnExit');
        App.exitFlag = true;
        myAlert(getText('LauncherUpdateErrorTitle'), getText('LauncherLockedFilesError'), 'error', function () {
            Tabs.Show('lockedfiles');
        });
    }
});

$.extend(LauncherUpdate, {
    Fail: function (html) {
        hideSystemMessage();
        Button.show('btnExit');
        App.exitFlag = true;
        myAlert(getText('LauncherUpdateErrorTitle'), html, 'error');
    }
});

var InitialCheck = EventModule(['InitialCheck'], {
    OnCheckRequest: function () {
        Status.key('CheckRequest');
    },
    OnNeedRepair: function () {
        FullCheck.Begin(50);
    },
    OnReadyToUpdate: function () {
        CheckAttributes.Run(false, 0);
    },
    // The last update handed to the applier did not take the game to its version (data: that version,
    // then the likely cause: "space" and the room needed, "rights" and the folders, or nothing).
    OnUpdateNotApplied: function (data) {
        InitialCheck.AskAfterFailedUpdate(data[0] || '', data[1] || '', data.slice(2));
    }
});

$.extend(InitialCheck, {
    FailedUpdateText: function (version, cause, details) {
        var html = escapeHtml(getText('updateNotAppliedMsg') + version);
        if (cause === 'space') {
            html += '<br>' + Launcher.DiskSpaceNeededText(details[0], 'updateNotAppliedSpaceAdvice');
        } else if (cause === 'rights') {
            html += '<br>' + Launcher.FoldersNotWritableText(details, 'updateNotAppliedRightsAdvice');
        }
        return html + '<br>' + escapeHtml(getText('updateNotAppliedChoice'));
    },

    // The applier stopped midway and may have changed some files: the player chooses between the repair
    // (the full check lists what no longer matches the installed version) and the update offer again.
    // Neither choice is made for the player by a countdown.
    AskAfterFailedUpdate: function (version, cause, details) {
        var update = function () {
            CheckAttributes.Run(false, 0);
        };
        // The background run only fetches future patches; a later start of the player's own tells.
        if (futureUpdateState) {
            update();
            return;
        }
        Status.clear();
        myMessagePush({
            title: getText('updateNotAppliedTitle'),
            text: InitialCheck.FailedUpdateText(version, cause, details),
            status: 'warning',
            ok: function () {
                FullCheck.Begin(50);
            },
            cancel: update,
            labels: { ok: 'btn_Repair', cancel: 'btn_Update' }
        });
    }
});

var CheckAttributes = EventModule(['CheckAttributes'], {
    OnStartChecking: function () {
        if (isFullChecking) {
            Status.key('CheckAttributesRun');
        }
    },
    OnSuccessChecking: function () {
        CheckAttributes.Next();
    },
    OnFailedChecking_UnknownError: function () {
        CheckAttributes.AskAfterFailure(null);
    },
    OnFailedChecking_ResetAttrError: function (data) {
        CheckAttributes.AskAfterFailure(data);
    }
});

$.extend(CheckAttributes, {
    Run: function (full, next) {
        isFullChecking = !!full;
        afterCheckingState = next;
        appCommand(45, full ? 'true' : 'false');
    },

    Next: function () {
        switch (afterCheckingState) {
        case 1:
            appCommand(500);
            break;
        case 2:
            appCommand(300);
            break;
        case 3:
            var full = getFlag('progressiveDownload') === 1 && App.fullDownloadChBoxChecked;
            appCommand(3001, patchNameForManuallyApply + (full ? '@isfullupdate' : ''));
            break;
        default:
            appCommand(30);
            break;
        }
    },

    AskAfterFailure: function (folders) {
        var text = escapeHtml(getText('CheckAttributesDirsResetAttrFailed'));
        if (folders) {
            text += '<br>' + escapeHtml(getText('CheckAttributesDirsResetAttrFailed_Start')) + '<br>' +
                    $.map(folders, escapeHtml).join('<br>') + '<br>...<br>' +
                    escapeHtml(getText('CheckAttributesDirsResetAttrFailed_Content'));
        }
        text += '<br>' + escapeHtml(getText('CheckAttributesDirsResetAttrFailed_End'));
        myConfirm(text, App.Exit, CheckAttributes.Next);
    }
});
