// Frames, the tool bar, the portal advert and the shared ends of the roads.

// How long the news page may take to say it has loaded before the area says it cannot be shown.
var NewsTimeoutMs = 10000;

var Launcher = {
    updateStarted: false,
    // The publisher's site the frames' pages come from in place of the locale's ("Locale.SetMainSite").
    mainSite: '',
    // Which news load the wait belongs to: a later load starts its own wait.
    newsLoad: 0,

    RunTQdiag: function () {
        appCommand(3800);
    },

    // The launcher-update step opens the start road; it must run once, whichever of the advert's
    // skip, its time-out or the preferences comes first, or a later start would replace the
    // activity already running.
    StartUpdateCheck: function () {
        if (Launcher.updateStarted) {
            return;
        }
        Launcher.updateStarted = true;
        Button.show('btnCancel');
        appCommand(25);
    },

    UpdateLoginBox: function () {
        var playShown = Button.isVisible('btnPlay') || Button.isVisible('btnBigOk');
        var visible = playShown && getFlag('LoginInLauncher') === 1 && !Game.hasAuthKey;
        Button.toggle('loginBox', visible);
    },

    // A download's error box, or with `html` the box of a step that says what exactly is missing
    // (under the status text as its title).
    OnErrorUIHide: function (statusKey, textKey, html) {
        if (futureUpdateState) {
            Patching.Close();
            return;
        }
        App.exitFlag = true;
        Progress.hide('progressMain');
        Button.hide('btnPeers');
        Button.hide('btnCancel');
        Button.hide('btnUpdate');
        Button.show('btnExit');
        Status.key(statusKey);
        if (html) {
            myAlert(getText(statusKey), html, 'error');
        } else {
            myAlert(getText('DownloadErrorTitle'), getText(textKey), 'error');
        }
        appCommand(0);
    },

    // The room a step needs on the game's disk (bytes), and what to do.
    DiskSpaceNeededText: function (bytes, adviceKey) {
        return escapeHtml(getText('DiskSpaceNeededMsg')) + ' ' + escapeHtml(fineSize(bytes, 1)) + '<br>' +
               escapeHtml(getText(adviceKey || 'DiskSpaceNeededAdvice'));
    },

    // The folders a step cannot write, one per line, and what to do.
    FoldersNotWritableText: function (folders, adviceKey) {
        return escapeHtml(getText('FoldersNotWritableMsg')) + '<br>' + $.map(folders, function (folder) {
            return escapeHtml(shownPath(folder));
        }).join('<br>') + '<br>' + escapeHtml(getText(adviceKey || 'FoldersNotWritableAdvice'));
    },

    FrameAddress: function (key, extra) {
        var base = Launcher.SiteAddress(getText(key));
        if (!base) {
            return '';
        }
        return base + App.tempVersion + '&rnd=' + Math.floor(Math.random() * 10000) + (extra || '');
    },

    // A frame page's address on the site the settings name: the locale's address keeps its path and
    // takes the site as its base.
    SiteAddress: function (address) {
        var site = Launcher.mainSite;
        var origin = /^https?:\/\/[^\/?#]*\/?/i.exec(address || '');
        if (!site || !origin) {
            return address;
        }
        return site.replace(/\/*$/, '/') + address.substring(origin[0].length);
    },

    SetMainSite: function (site) {
        // Only a web address: the frames hold remote pages, never the launcher's own or a local file.
        Launcher.mainSite = /^https?:\/\/[^\/?#\s]+/i.test(site || '') ? site : '';
    },

    LoadFrame: function (id, address) {
        if (address) {
            $('#' + id).attr('src', address);
        }
    },

    LoadNews: function () {
        var tail = (App.isDemo === 1 ? '&demo=1' : '') + (App.isDownloadFull === 1 ? '#1' : '');
        var load = ++Launcher.newsLoad;
        $('#newsLoading').removeClass('hidden');
        Button.hide('newsUnavailable');
        Launcher.LoadFrame('frame-news', Launcher.FrameAddress('newsURL', tail));
        // Only the news page itself says it has loaded; offline it never does, and the tool bar must
        // not wait for it for ever.
        window.setTimeout(function () {
            if (load === Launcher.newsLoad) {
                Launcher.OnNewsUnavailable();
            }
        }, NewsTimeoutMs);
    },

    OnNewsUnavailable: function () {
        Launcher.newsLoad += 1;
        $('#newsLoading').addClass('hidden');
        Button.show('newsUnavailable');
        if (!App.isPZAdvActive) {
            Launcher.OpenToolBar();
        }
    },

    // What the news page's load opens when no advert is shown.
    OpenToolBar: function () {
        Launcher.InitToolBar();
        Launcher.SkipPlayhallAdvertising();
        if (!Tabs.OtherActive()) {
            Tabs.Show('news');
        }
    },

    LoadAdvert: function () {
        var tail = (App.PZTransitionMode !== 0 ? '&syspz=' + App.PZTransitionMode : '') +
                   (App.isDemo === 1 ? '&demo=1' : '') + (App.isDownloadFull === 1 ? '#1' : '');
        Launcher.LoadFrame('frame-pzadv', Launcher.FrameAddress('pzAdvURL', tail));
    },

    InitToolBar: function () {
        Launcher.LoadFrame('frame-patchnotes', Launcher.FrameAddress('patchnotesURL', '#ver' + App.currentVersion));
        Launcher.LoadFrame('frame-license', Launcher.SiteAddress(getText('licenseURL')));
        Launcher.LoadFrame('frame-serverstatus', Launcher.SiteAddress(getText('serverstatusURL')));
        if (getFlag('RegistrationInLauncher') === 1) {
            Launcher.LoadFrame('frame-registration', Launcher.SiteAddress(getText('registrationURL')));
        }
    },

    InitPlayhallAdvertising: function () {
        $.each(['tab-news', 'tab-patchnotes', 'tab-diag', 'tab-prefs', 'tab-license', 'tab-serverstatus'],
               function (i, id) {
                   Button.disable(id);
               });
        Button.hide('langBox');
        Button.show('portalPanel');
        $.each(['btnPZHelp', 'btnPZStart'], function (i, id) {
            Button.show(id);
            Button.enable(id);
        });
        Button.toggle('btnPZSkip', App.PZTransitionMode === 1);
        Button.enable('btnPZSkip');
    },

    SkipPlayhallAdvertising: function () {
        App.isPZAdvActive = false;
        Button.hide('view-pzadv');
        Button.hide('portalPanel');
        Button.enable('tab-news');
        Button.enable('tab-prefs');
        if (getFlag('IsAllTabsEnabled') === 1) {
            $.each(['tab-serverstatus', 'tab-patchnotes', 'tab-diag', 'tab-license'], function (i, id) {
                Button.enable(id);
            });
        }
        Button.toggle('langBox', Locale.list.length > 1);
        $.each(['linkBox', 'link-forum', 'link-account'], function (i, id) {
            Button.show(id);
        });
    },

    OnFrameLoad: function (name) {
        if (name === 'pzadv' && App.isPZAdvActive) {
            App.isPZUIInitialized = true;
            Launcher.InitToolBar();
            Launcher.InitPlayhallAdvertising();
            if (!Tabs.OtherActive()) {
                Tabs.Show('pzadv');
            }
            Launcher.LoadNews();
        } else if (name === 'news') {
            Launcher.newsLoad += 1;
            Button.hide('newsUnavailable');
            if (!App.isPZAdvActive) {
                Launcher.OpenToolBar();
            }
        } else if (name === 'registration') {
            Button.enable('tab-registration');
        }
        $('#newsLoading').addClass('hidden');
    },

    FillLockedFiles: function (files) {
        var list = $('#lockedList').empty();
        $.each(files, function (i, path) {
            list.append($('<li></li>').text(shownPath(path)));
        });
    }
};

function ReloadFrames() {
    if (getFlag('RegistrationInLauncher') === 1) {
        Button.disable('tab-registration');
    }
    if (App.isPZAdvActive) {
        Launcher.LoadAdvert();
    } else {
        Launcher.LoadNews();
    }
}

// Locale: the language selector and the locale the program keeps.
$.extend(Locale, {
    Init: function () {
        var select = $('#langSelect').empty();
        if (Locale.list.length > 1) {
            $.each(Locale.list, function (i, code) {
                select.append($('<option></option>').attr('value', code).text(Locale.titles[code]));
            });
            select.val(Locale.Active());
            Button.show('langBox');
        } else {
            Button.hide('langBox');
        }
        Locale.Load();
        Locale.SetData();
    },

    Load: function () {
        appCommand(10);
    },

    SetData: function () {
        appCommand(11, getText('isChn') + '|' + getText('chnSrvlistUrl'));
    },

    Choose: function (code) {
        if (code && code !== Locale.current) {
            appCommand(100, code);
        }
    },

    TranslateMessage: function (name, data) {
        if (name === 'Locale.OnLoad') {
            var code = data[0] || '';
            if (code !== Locale.current) {
                if (Locale.Knows(code)) {
                    setLocale(code);
                    ReloadFrames();
                } else {
                    appCommand(100, Locale.First());
                }
            }
            return true;
        }
        if (name === 'Locale.SetMainSite') {
            Launcher.SetMainSite(data[0] || '');
            return true;
        }
        return false;
    }
});
