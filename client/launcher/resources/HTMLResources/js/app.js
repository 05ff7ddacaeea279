// The application object, the event dispatch and the page-wide keys.

var App = {
    exitFlag: false,
    exitConfirm: false,
    isFullCheckerRun: false,
    lastActiveButton: null,
    currentVersion: '',
    tempVersion: '?jsv=2',
    isReady: false,
    isDemo: 0,
    isDownloadFull: 0,
    backgroundDownloading: false,
    fullDownloadChBoxChecked: false,
    isPZAdvActive: true,
    PZTransitionMode: 0,
    PZSkipDate: 0,
    isPZUIInitialized: false,
    patchVersion: undefined,

    Exit: function () {
        appCommand(1002);
    },
    SafeRestart: function () {
        appCommand(1004);
    },
    Terminate: function (restart) {
        appCommand(10002, restart ? 'true' : 'false');
    },
    UnsafeRestart: function () {
        App.Terminate(true);
    },
    Minimize: function () {
        appCommand(2001);
    },
    Break: function () {
        appCommand(0);
    },

    // The window title carries the installed version once it is known.
    ShowTitle: function () {
        var title = getText('windowTitle') + App.currentVersion;
        document.title = title;
        $('#windowTitle').text(title);
    },

    OnCancel: function () {
        if (App.exitFlag) {
            App.Exit();
            return;
        }
        if (App.exitConfirm) {
            return;
        }
        App.exitConfirm = true;
        myConfirm(getText('exitConfirmMsg'), App.Exit);
    },

    SetReady: function () {
        App.isReady = true;
        appCommand(1010);
        if (App.isDemo) {
            ReloadFrames();
        }
        Launcher.UpdateLoginBox();
    },

    // Events that no module claims.
    TranslateMessage: function (name, data) {
        switch (name) {
        case 'AppReady':
            try {
                App.SetReady();
            } finally {
                // The program waits for this answer inside its own call.
                appCommand(666);
            }
            return true;
        case 'App.OnCancel':
            App.OnCancel();
            return true;
        case 'OnWindowActiveStateChanged':
            $('body').toggleClass('inactive', data[0] !== '1');
            return true;
        case 'Launcher.OnFrameLoad':
            Launcher.OnFrameLoad(data[0] || '');
            return true;
        case 'Launcher.OnAccessRightsError':
            Launcher.OnErrorUIHide('NoAccessRightsMsg', 'AccessRightsError',
                                   data.length ? Launcher.FoldersNotWritableText(data) : null);
            return true;
        case 'Launcher.OnDiskSpaceError':
            Launcher.OnErrorUIHide('NoDiskSpaceMsg', 'DiskSpaceError',
                                   data.length ? Launcher.DiskSpaceNeededText(data[0]) : null);
            return true;
        case 'Launcher.OnTQdiagRunError':
            myAlert(getText('RunTQdiagErrorTitle'), escapeHtml(data[0] || ''), 'error');
            return true;
        case 'Launcher.OnLinkOpenError':
            myAlert(getText('linkOpenErrorTitle'),
                    escapeHtml(getText('linkOpenErrorMsg')) + '<br>' + escapeHtml(data[0] || ''), 'error');
            return true;
        case 'Launcher.SetLogin':
            $('#login').val(data[0] || '');
            return true;
        case 'App.SetDemoState':
            App.isDemo = parseInt(data[0], 10) || 0;
            return true;
        case 'App.SetDownloadFullState':
            App.isDownloadFull = parseInt(data[0], 10) || 0;
            return true;
        default:
            return false;
        }
    }
};

// The modules in the order they are offered each event.
var MessageModules = ['Prefs', 'LauncherUpdate', 'LauncherDownload', 'Locale', 'GlobalOverride', 'InitialCheck',
                      'CheckAttributes', 'SysPZRun', 'SysPZDownload', 'SysPZInstall', 'Patching', 'Repair',
                      'Downloader', 'FastCheck', 'FullCheck', 'CheckFullVersion', 'Game'];

function DispatchMessage(name, data) {
    for (var i = 0; i < MessageModules.length; ++i) {
        var module = window[MessageModules[i]];
        if (module && typeof module.TranslateMessage === 'function' && module.TranslateMessage(name, data) === true) {
            return true;
        }
    }
    return App.TranslateMessage(name, data);
}

// The one function the program calls: the event name followed by its data.
function MessageProc(message) {
    var list = Bridge.ToArray(message);
    if (list.length === 0) {
        return false;
    }
    try {
        return DispatchMessage(list[0], list.slice(1));
    } catch (e) {
        showJavaScriptError();
        return false;
    }
}

// A module answers the events "<prefix>.<name>" for which it has a handler.
function EventModule(prefixes, handlers) {
    var module = {
        handlers: handlers,
        TranslateMessage: function (name, data) {
            var dot = name.indexOf('.');
            if (dot < 0 || prefixes.indexOf(name.substring(0, dot)) < 0) {
                return false;
            }
            var handler = module.handlers[name.substring(dot + 1)];
            if (typeof handler !== 'function') {
                return false;
            }
            handler.call(module, data || []);
            return true;
        }
    };
    return module;
}

function setLocale(code) {
    Locale.current = code;
    renderTexts();
}

// Every shown text of the active locale: static texts, tooltips and the texts made by getDynamicText.
function renderTexts() {
    var code = Locale.Active();
    var body = $('body');
    $.each(Locale.list, function (i, known) {
        body.removeClass('locale-' + known);
    });
    body.addClass('locale-' + code);
    $('[data-text]').each(function () {
        $(this).text(getText($(this).attr('data-text')));
    });
    $('[data-title]').each(function () {
        $(this).attr('title', getText($(this).attr('data-title')));
    });
    $('.dynamic-text').each(function () {
        $(this).html(getText($(this).attr('data-key')));
    });
    $('#langSelect').val(code);
    App.ShowTitle();
    var registrationInside = getFlag('RegistrationInLauncher') === 1;
    Button.toggle('tab-registration', registrationInside);
    Button.toggle('link-registration', !registrationInside);
    $('#logo').attr('data-logo', getText('LogoID'));
    Launcher.UpdateLoginBox();
    if (window.Prefs && Prefs.loaded) {
        Prefs.Render();
    }
}

function initKeys() {
    $(document).on('keydown', function (event) {
        var key = event.which || event.keyCode;
        if (key === 27 || key === 115) {
            event.preventDefault();
            if (MessageBox.IsOpen()) {
                MessageBox.PressCancel();
            } else {
                App.OnCancel();
            }
            return;
        }
        if (key === 13) {
            if (MessageBox.IsOpen()) {
                event.preventDefault();
                MessageBox.PressOk();
            } else if ($(event.target).closest('#loginBox').length) {
                event.preventDefault();
                Game.Play();
            }
            return;
        }
        if (key === 65 && event.ctrlKey) {
            event.preventDefault();
        }
    });
    $(document).on('contextmenu', function (event) {
        event.preventDefault();
    });
}

// Web links of the page leave it for the user's browser.
function initLinks() {
    $(document).on('click', 'a[href]', function (event) {
        var href = $(this).attr('href');
        if (/^https?:/i.test(href)) {
            event.preventDefault();
            openHref(href);
        }
    });
}

window.onerror = function () {
    showJavaScriptError();
    return true;
};
