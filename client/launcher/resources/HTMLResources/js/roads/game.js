// The fast check and the game: ready, play, start errors and the portal client's progressive download.

var FastCheck = EventModule(['FastCheck'], {
    Run: function () {
        Status.key('FastChekRun');
    },
    OnSuccess: function () {
        Status.key('ReadyToPlay');
        App.isFullCheckerRun = false;
        appCommand(70);
    },
    OnFail: function () {
        App.exitFlag = true;
        Game.playWanted = false;
        Button.enable('btnPlay');
        autoConfirm(getText(App.isDemo === 2 ? 'FastCheckFailMsgDemo' : 'FastCheckFailMsg'), function () {
            FullCheck.Begin(50);
        });
    }
});

$.extend(FastCheck, {
    Run: function () {
        Status.key('FastChekRun');
        appCommand(40);
    }
});

// Start codes that mean damaged game data: the player is offered the repair.
var DamagedDataCodes = [-3, -4, -5, -9, -10];

var Game = EventModule(['Game'], {
    OnEpayCheck: function (data) {
        if (getFlag('ePay') === 1) {
            appCommand(770);
        } else {
            Game.Ready(data[0]);
        }
    },
    OnReady: function (data) {
        Game.Ready(data[0]);
    },
    OnPreRun: function () {
        Status.key('GameRunMsg');
        showSystemMessage(getDynamicText('GameRunMsg'), true);
    },
    OnRun: function () {
        hideSystemMessage();
        Status.clear();
        var futureWanted = futureUpdatesAvailable && getFlag('UseFuturePatch') === 1 &&
                           (Prefs.Current.prepatchDownload || onetimeFutureUpdate);
        if (futureWanted) {
            appCommand(31);
        } else if (App.isDemo && App.isDownloadFull) {
            App.backgroundDownloading = true;
            Button.hide('loginBox');
            Button.hide('btnPlay');
            Button.show('btnCancel');
            Status.clear();
            appCommand(4001);
        } else {
            App.OnCancel();
        }
    },
    OnStartError: function (data) {
        var code = parseInt(data[0], 10);
        hideSystemMessage();
        App.exitFlag = true;
        if (DamagedDataCodes.indexOf(code) >= 0 && hasTableText(GameStartError, code)) {
            Button.hide('btnPlay');
            Button.show('btnCancel');
            Button.hide('loginBox');
            autoConfirm(getTableText(GameStartError, code), function () {
                FullCheck.Begin(50);
            });
            return;
        }
        var text = hasTableText(GameStartError, code) ? getTableText(GameStartError, code)
                                                      : getTableText(GameStartError, -2);
        myAlert(getText('msgErrorState'), text, 'error');
    },
    OnDownloading: function (data) {
        var state = parseInt(data[1], 10);
        Progress.second(data[0]);
        $('#btnPlay').attr('title', getTableText(ProgressivePZState, state));
        if (state >= 0) {
            Status.key('launcherDownloadingPzMsg');
            if (getFlag('forcePlayButton') === 1) {
                Button.enable('btnPlay');
            }
        } else {
            Status.key('launcherWaitingPzMsg');
        }
    },
    OnDownloadingFinished: function () {
        Progress.hide('progressSecond');
        Status.clear();
        $('#btnPlay').removeAttr('title');
        Button.enable('btnPlay');
    },
    OnPzConnectFail: function () {
        myAlert(getText('msgErrorState'), getText('PzConnectionError'), 'error');
    },
    OnPzConnectionLost: function () {
        Progress.second(100);
        $('#progressSecond').addClass('disconnected');
    },
    ExitGame: function () {
        App.Exit();
    },
    FullInstallationFailed: function () {
        myAlert(getText('msgErrorState'), getText('DemoFullDownloadError'), 'error');
    }
});

$.extend(Game, {
    hasAuthKey: false,
    // A game step is current and takes Play; false after a road ended without one.
    stepCurrent: false,
    // The player pressed Play before the game step was there: it plays once the step is ready.
    playWanted: false,

    Ready: function (authKeyLength) {
        App.exitFlag = true;
        Game.stepCurrent = true;
        Button.hide('btnCancel');
        Button.show('btnPlay');
        Button.enable('btnPlay');
        Game.hasAuthKey = (parseInt(authKeyLength, 10) || 0) !== 0;
        Launcher.UpdateLoginBox();
        if (getFlag('progressiveDownload') === 1) {
            Button.disable('btnPlay');
            if (getFlag('forcePlayButton') === 1) {
                $('#btnPlay').attr('title', getTableText(ProgressivePZState, -1));
                appCommand(77, 'true');
            } else {
                appCommand(77, 'false');
            }
        }
        if (Game.playWanted) {
            Game.playWanted = false;
            Game.Play();
        }
    },

    Play: function () {
        if (!Button.isVisible('btnPlay') || Button.isDisabled('btnPlay')) {
            return;
        }
        if (!Game.stepCurrent) {
            // The fast check first, so that a damaged installation still meets its repair question.
            Game.playWanted = true;
            Button.disable('btnPlay');
            FastCheck.Run();
            return;
        }
        var login = String($('#login').val() || '');
        var password = String($('#password').val() || '');
        if (login !== '' && password !== '') {
            appCommand(700, login + '<=>' + password);
        } else {
            appCommand(700);
        }
    }
});
