// The download view shared by the patch, repair, launcher and portal-client downloads.

var Downloader = EventModule(['Downloader'], {
    OnConnecting: function () {
        Downloader.SetPeersState('connectionWaitingMsg');
    },
    OnChecking: function () {
        Downloader.SetPeersState('checkInCachMsg');
    },
    // progress, loaded, total, download rate, upload rate, uploaded
    OnProgress: function (data) {
        var loaded = data[1];
        var total = data[2];
        var percent = percentOf(loaded, total, data[0]);
        Progress.main(percent);
        Status.set(Downloader.StatusText(percent));
        $('#sizeText').text(fineSize(total, 0));
        $('#peersLoaded').text(getText('loadedMsg') + peerSizeKb(loaded) + getText('sizeFormMsg') + peerSizeKb(total) +
                               getText('sizeKB'));
        $('#peersRateIn').text(getText('peersTotalLoadRate') + peerSizeKb(data[3], 1) + getText('rateMsg'));
        $('#peersRateOut').text(getText('peersTotalDownloadRate') + peerSizeKb(data[4], 1) + getText('rateMsg'));
        $('#peersUploaded').text(getText('peersTotalDownloaded') + peerSizeKb(data[5]) + getText('sizeKB'));
    },
    // Five texts per peer: address, loaded, download rate, uploaded, upload rate.
    OnPeersInfo: function (data) {
        var body = $('#peersList').empty();
        for (var i = 0; i + 4 < data.length; i += 5) {
            var row = $('<tr></tr>');
            row.append($('<td class="peer-ip"></td>').text(String(data[i]).replace(/\s+/g, '')));
            for (var j = 1; j < 5; ++j) {
                row.append($('<td class="peer-num"></td>').text(peerSizeKb(data[i + j], 1)));
            }
            body.append(row);
        }
    },
    OnPeersLost: function () {
        Downloader.SetPeersState('connectionSearchMsg');
        $('#sizeText').text('');
        $('#peersList').empty();
    },
    OnUncorrectableError: function () {
        myAlert(getText('DownloadErrorTitle'), getText('LibTorrentErrorMessage'), 'error', function () {
            App.Terminate(true);
        });
    }
});

$.extend(Downloader, {
    // What runs: "patch", "rip", "demo", "launcher" or "syspz"; it names the status line.
    kind: '',

    Start: function (kind, title) {
        Downloader.kind = kind;
        $('#peersTitle').html(title || '');
        $('#peersList').empty();
        Downloader.SetPeersState('');
        Progress.main(0);
        Button.show('btnPeers');
    },

    StatusText: function (percent) {
        switch (Downloader.kind) {
        case 'launcher':
            return getDynamicText('launcherDownloadingMsg');
        case 'syspz':
            return getDynamicText('SysPZDownloadingMsg') + escapeHtml(String(percent).replace('.', ',') + '%');
        case 'patch':
            return getDynamicText('patchLoadingMsg') + escapeHtml(App.patchVersion || '');
        case 'demo':
            return getDynamicText('upgradeDemoDataLoadingMsg');
        default:
            return getDynamicText('ripDataLoadingMsg');
        }
    },

    SetPeersState: function (key) {
        $('#peersState').html(key ? getDynamicText('peersState') + getDynamicText(key) : '');
    },

    Complete: function () {
        $('#sizeText').text('');
        Progress.main(100);
        Tabs.ShowLast();
        Button.hide('btnPeers');
    },

    // `Downloader.ReserveChannel`: the speed the page asks the patch download to leave free.
    ReserveChannel: function (enabled, speed) {
        var text = enabled ? 'true' : 'false';
        if (speed !== undefined && speed !== null) {
            text += ':' + speed;
        }
        appCommand(12, text);
    }
});
