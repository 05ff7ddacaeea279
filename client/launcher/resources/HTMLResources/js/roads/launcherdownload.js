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
    // With data: no peer and no mirror answered for that many seconds; the server may come back, and
    // the installed game still plays.
    OnTorrentError: function (data) {
        LauncherDownload.Fail();
        if (data.length) {
            Status.clear();
            Progress.hide('progressMain');
            Button.hide('btnPeers');
            Button.hide('btnCancel');
            myMessagePush({ title: getText('launcherDownloadingMsg'), text: getText('launcherNoSourceError'),
                            status: 'error', ok: true, retry: LauncherDownload.Retry });
            return;
        }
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

    // The same download once more, for the same purpose.
    Retry: function () {
        App.exitFlag = false;
        Button.hide('btnExit');
        LauncherDownload.Start(LauncherDownloadAction);
    },

    Fail: function () {
        App.exitFlag = true;
        Button.show('btnExit');
        Button.enable('btnPlay');
    }
});
