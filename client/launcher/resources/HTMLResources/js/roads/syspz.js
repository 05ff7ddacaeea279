// The portal client: its panel over the advert, its start, the download of its loader and its install.

var PortalPanel = {
    SetEnabled: function (enabled) {
        Button.setEnabled('btnPZStart', enabled);
        Button.setEnabled('btnPZSkip', enabled);
    },

    Start: function () {
        appCommand(3700);
    },

    // Leaves the advert for this and the following days the server allows, then goes on with the start.
    Skip: function () {
        Launcher.SkipPlayhallAdvertising();
        Tabs.Show('news');
        appCommand(3703, String(Math.floor(new Date().getTime() / 1000)));
        Launcher.StartUpdateCheck();
    },

    Help: function () {
        openHref(getText('helpPZURL'));
    },

    // The download view gives the place back to the panel.
    Restore: function () {
        SysPZDownload.isDownloading = false;
        Progress.hide('progressMain');
        $('#sizeText').text('');
        Status.clear();
        Button.hide('btnCancel');
        Button.show('portalPanel');
        Button.hide('btnPeers');
        PortalPanel.SetEnabled(true);
    },

    ShowError: function (code) {
        var text = getTableText(SysPZStateErrorMsg, code) || escapeHtml(getText('RunSysPZUnknownError'));
        myAlert(getText('RunSysPZErrorMessage'), text, 'error');
    }
};

var SysPZRun = EventModule(['SysPZRun'], {
    OnStart: function () {
        Status.key('SysPZRunMsg');
        showSystemMessage(getDynamicText('SysPZRunMsg'), true);
        PortalPanel.SetEnabled(false);
    },
    OnReady: function () {
        App.Exit();
    },
    OnStartStateError: function (data) {
        var code = parseInt(data[0], 10);
        Status.clear();
        hideSystemMessage();
        if (code === 2) {
            autoConfirmTwoHandlers(getTableText(SysPZStateErrorMsg, 2), function () {
                appCommand(3701);
            }, function () {
                PortalPanel.SetEnabled(true);
            });
            return;
        }
        PortalPanel.ShowError(code);
        PortalPanel.SetEnabled(true);
    }
});

var SysPZDownload = EventModule(['SysPZDownload'], {
    OnStart: function () {
        SysPZDownload.isDownloading = true;
        Button.hide('portalPanel');
        Button.show('btnCancel');
        Downloader.Start('syspz', getDynamicText('SysPZDownloadMsg'));
        Button.hide('btnPeers');
    },
    OnAbort: function () {
        PortalPanel.SetEnabled(true);
    },
    OnComplete: function () {
        PortalPanel.Restore();
        appCommand(3702);
    },
    OnServerError: function (data) {
        PortalPanel.Restore();
        RoadError.ShowNet(data[0]);
    },
    OnLogicError: function (data) {
        PortalPanel.Restore();
        RoadError.ShowServer(data[0]);
    }
});
SysPZDownload.isDownloading = false;

var SysPZInstall = EventModule(['SysPZInstall'], {
    OnReady: function () {
        App.Exit();
    },
    OnStartStateError: function (data) {
        var code = parseInt(data[0], 10);
        PortalPanel.ShowError(code === 2 ? 4 : code);
        PortalPanel.SetEnabled(true);
    },
    OnStart: function () {}
});
