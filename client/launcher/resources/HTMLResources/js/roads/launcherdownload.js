// The launcher's own download, for an update or a reinstall.

var LauncherDownload = EventModule(['LauncherDownload'], {
    OnStartTorrentDownload: function () {
        Status.clear();
        Button.hide('loginBox');
        Status.key('LauncherUpdating');
    },
    OnFinishTorrentDownload: function () {
        appCommand(2701);
    },
    OnStartFilesDownload: function () {
        updateBtnState = 1;
        Button.show('btnCancel');
        Downloader.Start('launcher', getDynamicText('launcherDownloadingMsg'));
    },
    OnFinishFilesDownload: function () {
        Downloader.Complete();
        appCommand(2702, String(LauncherDownloadAction));
    },
    OnServerError: function (data) {
        LauncherDownload.Fail();
        RoadError.ShowNet(data[0]);
    },
    OnLogicError: function (data) {
        LauncherDownload.Fail();
        RoadError.ShowServer(data[0]);
    },
    OnTorrentError: function () {
        LauncherDownload.Fail();
        myAlert(getText('launcherDownloadingMsg'), getText('DownloadError'), 'error');
    },
    OnDownloadCompleteTimeout: function () {
        autoConfirm(getText('downloadCompleteTimeoutMsg'), App.SafeRestart);
    }
});

$.extend(LauncherDownload, {
    Start: function (action) {
        Button.disable('btnReinstall');
        Button.disable('prefsReinstall');
        // The download replaces the game step: Play would reach nothing until the road ends.
        Game.stepCurrent = false;
        Button.disable('btnPlay');
        LauncherDownloadAction = action;
        appCommand(2700);
    },

    Update: function () {
        LauncherDownload.Start(1);
    },

    Reinstall: function () {
        LauncherDownload.Start(2);
    },

    AskReinstall: function () {
        myConfirm(getText('launcherReinstallConfirmation'), LauncherDownload.Reinstall);
    },

    Fail: function () {
        App.exitFlag = true;
        Button.show('btnExit');
        Button.enable('btnPlay');
    }
});
