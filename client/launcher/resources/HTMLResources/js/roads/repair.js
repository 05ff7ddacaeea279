// The full check and repair road, and the list of checked files.

var RepairList = {
    StateKey: function (state) {
        switch (parseInt(state, 10)) {
        case 0:
            return 'ripErrorOK';
        case 3:
            return 'ripErrorNotFound';
        case 4:
        case 5:
            return 'ripErrorBroken';
        default:
            return '';
        }
    },

    // Long paths may break after each folder separator.
    SoftBreaks: function (path) {
        return escapeHtml(path).replace(/([\/\\])/g, '$1<wbr>');
    },

    Clear: function () {
        $('#ripList').empty();
        $('#ripCount').text('');
        $('#ripTotal').text('');
    },

    // Four texts per file: path, size in bytes, state and one the page does not use.
    Fill: function (data) {
        var body = $('#ripList').empty();
        var count = 0;
        var total = 0;
        for (var i = 0; i + 2 < data.length; i += 4) {
            var key = RepairList.StateKey(data[i + 2]);
            var row = $('<tr></tr>');
            row.append($('<td class="rip-name"></td>').html(RepairList.SoftBreaks(shownPath(data[i]))));
            row.append($('<td class="rip-size"></td>').text(formatBytes(data[i + 1])));
            row.append($('<td class="rip-state"></td>').attr('data-state', data[i + 2])
                           .html(key ? getDynamicText(key) : escapeHtml(data[i + 2])));
            body.append(row);
            count += 1;
            total += toNumber(data[i + 1]);
        }
        $('#ripCount').text(getText('ripsTotalCount') + count);
        $('#ripTotal').text(getText('ripsTotalSize') + fineSize(total, 1));
    }
};

var FullCheck = EventModule(['FullCheck'], {
    OnStart: function () {
        Progress.main(0);
        Button.enable('tab-ripfiles');
        Status.key('consistencyCheckMsg');
        RepairList.Clear();
    },
    OnProgress: function (data) {
        Progress.main(data[0]);
    },
    OnSuccess: function () {
        App.exitFlag = true;
        App.isFullCheckerRun = false;
        Progress.hide('progressMain');
        Button.show('btnPlay');
        Status.key('consistensyOkMsg');
        appCommand(70);
    },
    OnComplete: function (data) {
        Tabs.Show('ripfiles');
        RepairList.Fill(data);
        appCommand(60);
    },
    OnSystemCrash: function (data) {
        App.exitFlag = true;
        App.isFullCheckerRun = false;
        Button.show('btnExit');
        RepairList.Fill(data);
        myAlert(getText('SystemErrorTitle'), getText('SystemError'), 'error');
    },
    OnFailGameVersion: function () {
        App.exitFlag = true;
        autoConfirm(getText(App.isDemo === 2 ? 'FastCheckFailMsgDemo' : 'FastCheckFailMsg'), function () {
            appCommand(6);
        });
    }
});

$.extend(FullCheck, {
    // The tool-bar button: a question when no check runs, else just the list.
    OnButton: function () {
        if (App.isFullCheckerRun) {
            Tabs.Show('ripfiles');
            return;
        }
        var text = getText('startCheckQuestion');
        if (getFlag('progressiveDownload') === 1) {
            myConfirmProgressiveCheck(text, function () {
                FullCheck.Choose(501);
            }, function () {
                FullCheck.Choose(502);
            });
        } else {
            myConfirm(text, function () {
                FullCheck.Choose(50);
            });
        }
    },

    // A choice made in the question counts only while no check has started meanwhile.
    Choose: function (command) {
        if (!App.isFullCheckerRun) {
            FullCheck.Begin(command);
        }
    },

    Begin: function (command) {
        App.isFullCheckerRun = true;
        App.exitFlag = false;
        Tabs.Show('ripfiles');
        Button.hide('btnPlay');
        Button.hide('loginBox');
        Button.show('btnCancel');
        Progress.hide('progressSecond');
        appCommand(command);
    },

    // The end of a check or repair, whatever its outcome.
    End: function () {
        App.exitFlag = true;
        App.isFullCheckerRun = false;
        Progress.hide('progressMain');
        Button.hide('btnCancel');
    }
});

var Repair = EventModule(['Repair'], {
    OnGameVersionRepaired: function () {
        FullCheck.Begin(50);
    },
    OnRequest: function () {
        Status.key('FastChekRun');
    },
    OnAnswer: function () {
        appCommand(600);
    },
    OnServerError: function (data) {
        RoadError.Net(data[0]);
    },
    OnLogicError: function (data) {
        RoadError.Server(data[0]);
    },
    OnError: function () {
        FullCheck.End();
        myAlert(getText('repairMsgCaption'), getText('DownloadError'), 'error');
    },
    OnSaveError: function () {},
    OnDownloadStart: function () {
        App.patchVersion = undefined;
        var demo = App.isDemo === 2 || App.backgroundDownloading;
        var key = demo ? 'upgradeDemoDataLoadingMsg' : 'ripDataLoadingMsg';
        Downloader.Start(demo ? 'demo' : 'rip', getDynamicText(key));
    },
    OnLauncherRepair: function () {
        autoConfirmNoWay(getText('launcherRepairOffer'), LauncherDownload.Update);
        Tabs.Show('news');
        Status.clear();
        Progress.hide('progressMain');
        Button.show('btnExit');
    },
    OnDownloadComplete: function () {
        Downloader.Complete();
        if (App.backgroundDownloading && App.isDemo) {
            appCommand(4002);
        } else {
            appCommand(6000);
        }
    },
    OnApply: function () {
        Progress.hide('progressMain');
        Status.key('DownloadComplete');
    },
    OnProgress: function () {},
    OnSuccess: function (data) {
        RepairList.Fill(data);
        FullCheck.End();
        Status.key('repairCompleteSuccessMsg');
        myAlert(getText('RepairCompleteTitle'), getText('repairCompleteSuccessMsg'), 'info');
        appCommand(70);
    },
    // The code, for code 3 the file that cannot be written, then the list.
    OnFail: function (data) {
        var code = parseInt(data[0], 10);
        var notWritable = code === 3;
        RepairList.Fill(data.slice(notWritable ? 2 : 1));
        FullCheck.End();
        Button.show('btnExit');
        Status.key('repairCompleteMsg');
        if (notWritable) {
            myAlert(getText('repairMsgCaption'), escapeHtml(getText('repairNotWritableMsg')) + '<br>' +
                    escapeHtml(shownPath(data[1])) + '<br>' + escapeHtml(getText('repairNotWritableAdvice')),
                    'error');
            return;
        }
        var key = code === 1 ? 'DiskSpaceError' : code === 2 ? 'errorRepairLocked' : 'errorInUpdateMsg';
        myAlert(getText('repairMsgCaption'), getText(key), 'error');
    },
    OnLockedFile: function (data) {
        var text = escapeHtml(getText('lockedFileMsg')) + '<br>' + escapeHtml(shownPath(data[0])) + '<br>' +
                   escapeHtml(shownPath(data[1]));
        var giveUp = function () {
            appCommand(8000);
        };
        AbortDbl(text, giveUp, function () {
            appCommand(800);
        }, giveUp);
    }
});
