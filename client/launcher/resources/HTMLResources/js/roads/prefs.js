// The preferences panel: the saved values, the defaults and the panel the player edits.

var PrefsFields = ['moveByClick', 'muteAll', 'fullScreen', 'quality', 'screenIndex', 'patchSaveSize', 'fullUpdates',
                   'downloadOnlyRequestedPacks', 'prepatchDownload', 'prepatchLimitActive', 'prepatchLimitRun'];
var PrefsBooleans = ['moveByClick', 'muteAll', 'fullScreen', 'fullUpdates', 'downloadOnlyRequestedPacks',
                     'prepatchDownload'];
var PrefsControls = {
    moveByClick: 'prefMoveByClick',
    muteAll: 'prefMute',
    fullScreen: 'prefFullScreen',
    quality: 'prefQuality',
    screenIndex: 'prefScreen',
    patchSaveSize: 'prefSaveSize',
    fullUpdates: 'prefFullUpdates',
    downloadOnlyRequestedPacks: 'prefRequested',
    prepatchDownload: 'prefFuture',
    prepatchLimitActive: 'prefLimitActive',
    prepatchLimitRun: 'prefLimitRun'
};
var PrefsQualityKeys = ['gfxQualityLow', 'gfxQualityMiddle', 'gfxQualityNormal', 'gfxQualityHi', 'gfxQualityMax',
                        'gfxQualityUltra', 'gfxQualityAuto'];
var PrefsSaveSizes = [[0, 'saveSizeNone'], [500, 'saveSize500Mb'], [1000, 'saveSize1Gb'], [2000, 'saveSize2Gb'],
                      [-1, 'saveSizeAll']];
var PrefsLimits = [[-1, 'limitWithout'], [0, 'limitPause'], [10, 'limit10kbs'], [20, 'limit20kbs'],
                   [50, 'limit50kbs'], [100, 'limit100kbs'], [200, 'limit200kbs']];

var Prefs = EventModule(['Prefs'], {
    OnLoad: function (data) {
        Prefs.Load(data);
        if (!App.isPZAdvActive) {
            Launcher.StartUpdateCheck();
        }
    },
    OnApply: function () {
        Prefs.Current = Prefs.Copy(Prefs.panel);
        App.fullDownloadChBoxChecked = !!Prefs.Current.fullUpdates;
        Prefs.UpdateButtons();
    },
    OnReset: function () {
        Prefs.Current = Prefs.Copy(Prefs.Default);
        Prefs.panel = Prefs.Copy(Prefs.Default);
        Prefs.Render();
        $.each(['prefsReset', 'prefsApply', 'prefsCancel'], function (i, id) {
            Button.disable(id);
        });
    },
    OnError: function () {
        $.each(['prefsReset', 'prefsApply', 'prefsCancel', 'prefsReinstall'], function (i, id) {
            Button.disable(id);
        });
        Tabs.Show('prefs');
        myAlert(getText('prefsGfxTitle'), getText('GFXError'), 'error');
    }
});

$.extend(Prefs, {
    Current: {},
    Default: {},
    panel: {},
    modes: [],
    loaded: false,

    Copy: function (values) {
        return $.extend({}, values);
    },

    ReadValue: function (field, text) {
        if (PrefsBooleans.indexOf(field) >= 0) {
            return text === '1';
        }
        return parseInt(text, 10) || 0;
    },

    // Each field's saved value then its default, then the screen modes.
    Load: function (data) {
        var current = {};
        var defaults = {};
        $.each(PrefsFields, function (i, field) {
            current[field] = Prefs.ReadValue(field, data[2 * i]);
            defaults[field] = Prefs.ReadValue(field, data[2 * i + 1]);
        });
        Prefs.Current = current;
        Prefs.Default = defaults;
        Prefs.modes = data.slice(2 * PrefsFields.length);
        Prefs.panel = Prefs.Copy(current);
        Prefs.loaded = true;
        App.fullDownloadChBoxChecked = !!current.fullUpdates;
        Prefs.Render();
    },

    FillSelect: function (id, entries, value) {
        var select = $('#' + id).empty();
        var found = false;
        $.each(entries, function (i, entry) {
            select.append($('<option></option>').attr('value', String(entry[0])).text(entry[1]));
            found = found || entry[0] === value;
        });
        if (!found) {
            select.append($('<option></option>').attr('value', String(value)).text(String(value)));
        }
        select.val(String(value));
    },

    Keyed: function (pairs) {
        return $.map(pairs, function (pair) {
            return [[pair[0], getText(pair[1])]];
        });
    },

    Render: function () {
        var panel = Prefs.panel;
        var progressive = getFlag('progressiveDownload') === 1;
        var fullOffered = progressive && getFlag('DownloadFullPatch') === 1;
        var futureOffered = getFlag('UseFuturePatch') === 1;
        if (getFlag('DownloadFullPatch') !== 1) {
            panel.fullUpdates = false;
        }
        $.each(PrefsBooleans, function (i, field) {
            $('#' + PrefsControls[field]).prop('checked', !!panel[field]);
        });
        Prefs.FillSelect('prefQuality', $.map(PrefsQualityKeys, function (key, i) {
            return [[i, getText(key)]];
        }), panel.quality);
        Prefs.FillSelect('prefScreen', $.map(Prefs.modes, function (name, i) {
            return [[i, name]];
        }), panel.screenIndex);
        Prefs.FillSelect('prefSaveSize', Prefs.Keyed(PrefsSaveSizes), panel.patchSaveSize);
        Prefs.FillSelect('prefLimitActive', Prefs.Keyed(PrefsLimits), panel.prepatchLimitActive);
        Prefs.FillSelect('prefLimitRun', Prefs.Keyed(PrefsLimits), panel.prepatchLimitRun);
        Button.setEnabled('prefScreen', !!panel.fullScreen);
        Button.setEnabled('prefFullUpdates', fullOffered);
        Button.setEnabled('prefRequested', progressive);
        Button.setEnabled('prefFuture', futureOffered);
        Button.setEnabled('prefLimitActive', futureOffered);
        Button.setEnabled('prefLimitRun', futureOffered);
        Button.toggle('prefsReinstall', getFlag('PrefsReinstallButtonShow') === 1);
        Prefs.UpdateButtons();
    },

    Differs: function (a, b) {
        for (var i = 0; i < PrefsFields.length; ++i) {
            var field = PrefsFields[i];
            if (PrefsBooleans.indexOf(field) >= 0 ? !!a[field] !== !!b[field] : a[field] !== b[field]) {
                return true;
            }
        }
        return false;
    },

    UpdateButtons: function () {
        Button.setEnabled('prefsReset', Prefs.Differs(Prefs.panel, Prefs.Default));
        var changed = Prefs.Differs(Prefs.panel, Prefs.Current);
        Button.setEnabled('prefsApply', changed);
        Button.setEnabled('prefsCancel', changed);
    },

    // The panel follows every edit of its controls.
    OnControlChange: function (field) {
        var control = $('#' + PrefsControls[field]);
        if (PrefsBooleans.indexOf(field) >= 0) {
            Prefs.panel[field] = control.prop('checked');
        } else {
            Prefs.panel[field] = parseInt(control.val(), 10) || 0;
        }
        if (field === 'fullScreen') {
            Button.setEnabled('prefScreen', !!Prefs.panel.fullScreen);
        }
        Prefs.UpdateButtons();
    },

    ApplyText: function (values) {
        return $.map(PrefsFields, function (field) {
            if (PrefsBooleans.indexOf(field) >= 0) {
                return values[field] ? '1' : '0';
            }
            return String(values[field]);
        }).join(':');
    },

    Apply: function () {
        appCommand(202, Prefs.ApplyText(Prefs.panel));
    },

    Reset: function () {
        appCommand(201);
    },

    // Undo: the panel shows the saved values again.
    Cancel: function () {
        Prefs.panel = Prefs.Copy(Prefs.Current);
        Prefs.Render();
    },

    EnableFutureUpdates: function () {
        Prefs.panel = Prefs.Copy(Prefs.Current);
        Prefs.panel.prepatchDownload = true;
        Prefs.Render();
        Prefs.Apply();
    },

    Init: function () {
        $.each(PrefsFields, function (i, field) {
            $('#' + PrefsControls[field]).on('change', function () {
                Prefs.OnControlChange(field);
            });
        });
        Button.onClick('prefsApply', Prefs.Apply);
        Button.onClick('prefsReset', Prefs.Reset);
        Button.onClick('prefsCancel', Prefs.Cancel);
        Button.onClick('prefsReinstall', LauncherDownload.AskReinstall);
    }
});
