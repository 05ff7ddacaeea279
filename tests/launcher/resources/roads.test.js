// The start, update and game roads: which event leads to which command and which box.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');

// Default preferences as the program sends them: each value then its default, then the modes.
const prefsLoad = ['1', '1', '0', '0', '0', '0', '6', '6', '1', '0', '1000', '1000', '1', '1', '0', '0', '0', '0',
                   '20', '20', '100', '100', '1920x1080', '1280x1024'];

// A page past the handshake, the override (no advert) and the locale, with its flags changed.
async function startedPage(flags = {}, { advertMode = 0 } = {}) {
    const page = await loadPage('launcher.htm');
    Object.assign(page.window.Locale.texts.rus, flags);
    page.event('AppReady');
    page.event('GlobalOverride.OnSuccess', String(advertMode), '0');
    page.event('Locale.OnLoad', 'rus');
    page.event('Prefs.OnLoad', ...prefsLoad);
    page.clear();
    return page;
}

test('the override decides the advert and starts locale and preferences', async () => {
    const now = Math.floor(Date.now() / 1000);
    const cases = [
        { mode: 0, skip: 0, advert: false },
        { mode: 2, skip: now + 86400, advert: true },
        { mode: 1, skip: now - 60, advert: true },
        { mode: 1, skip: now + 86400, advert: false }
    ];
    for (const c of cases) {
        const page = await loadPage('launcher.htm');
        page.event('AppReady');
        page.clear();
        const commands = page.commandsOf(() => page.event('GlobalOverride.OnSuccess', String(c.mode), String(c.skip)));
        assert.deepEqual(commands, ['app:10', 'app:11@|', 'app:20@false'], JSON.stringify(c));
        assert.equal(page.window.App.isPZAdvActive, c.advert, JSON.stringify(c));
        assert.equal(page.window.App.PZTransitionMode, c.mode);
        page.event('Locale.OnLoad', 'rus');
        const frame = page.document.getElementById(c.advert ? 'frame-pzadv' : 'frame-news').getAttribute('src');
        const base = page.t(c.advert ? 'pzAdvURL' : 'newsURL');
        const tail = c.advert && c.mode ? '&syspz=' + c.mode : '';
        assert.match(frame, new RegExp('^' + base.replace(/[.?]/g, '\\$&') + '\\?jsv=2&rnd=\\d{1,4}' +
                                       tail.replace(/[.?]/g, '\\$&') + '$'));
        const prefs = page.commandsOf(() => page.event('Prefs.OnLoad', ...prefsLoad));
        assert.deepEqual(prefs, c.advert ? [] : ['app:25'], 'launcher update ' + JSON.stringify(c));
        page.close();
    }
});

test('progressive locales ask for the preferences with the progressive flag', async () => {
    const page = await loadPage('launcher.htm');
    page.window.Locale.texts.rus.progressiveDownload = '1';
    const commands = page.commandsOf(() => page.event('GlobalOverride.OnSuccess', '0', '0'));
    assert.deepEqual(commands.slice(-1), ['app:20@true']);
    page.close();
});

test('demo and full-download states mark the frame addresses', async () => {
    const page = await loadPage('launcher.htm');
    page.event('App.SetDemoState', '1');
    page.event('App.SetDownloadFullState', '1');
    page.window.App.isPZAdvActive = false;
    const commands = page.commandsOf(() => page.event('AppReady'));
    assert.deepEqual(commands, ['app:1010', 'app:666']);
    assert.match(page.document.getElementById('frame-news').getAttribute('src'), /&rnd=\d+&demo=1#1$/);
    page.close();
});

test('the advert: loading, the portal panel, the skip and the ten-second fallback', async () => {
    const page = await loadPage('launcher.htm');
    page.event('AppReady');
    page.event('GlobalOverride.OnSuccess', '1', '0');
    page.event('Locale.OnLoad', 'rus');
    page.event('Prefs.OnLoad', ...prefsLoad);
    page.clear();
    page.event('Launcher.OnFrameLoad', 'pzadv');
    assert.equal(page.window.App.isPZUIInitialized, true);
    assert.ok(page.visible('portalPanel') && page.visible('view-pzadv'));
    assert.ok(page.visible('btnPZSkip') && page.visible('btnPZStart') && page.visible('btnPZHelp'));
    for (const tab of ['tab-news', 'tab-patchnotes', 'tab-diag', 'tab-prefs', 'tab-license', 'tab-serverstatus']) {
        assert.ok(!page.enabled(tab), tab);
    }
    assert.ok(page.document.getElementById('frame-patchnotes').getAttribute('src').includes('#ver'));
    assert.ok(page.document.getElementById('frame-news').getAttribute('src').startsWith(page.t('newsURL')));
    assert.deepEqual(page.commandsOf(() => page.clock.tick(10000)), [], 'the advert has loaded');

    const skipped = page.commandsOf(() => page.click('btnPZSkip'));
    assert.equal(skipped.length, 2);
    assert.match(skipped[0], /^app:3703@\d{10}$/);
    assert.equal(skipped[1], 'app:25');
    assert.ok(!page.visible('portalPanel') && page.visible('view-news'));
    assert.ok(page.enabled('tab-prefs') && page.enabled('tab-license'));
    page.close();

    const silent = await loadPage('launcher.htm');
    silent.event('AppReady');
    silent.event('GlobalOverride.OnSuccess', '2', '0');
    silent.event('Prefs.OnLoad', ...prefsLoad);
    silent.clear();
    assert.deepEqual(silent.commandsOf(() => silent.clock.tick(9999)), []);
    assert.deepEqual(silent.commandsOf(() => silent.clock.tick(1)), ['app:25']);
    // A skip after the fallback must not restart the road that already runs.
    silent.event('Launcher.OnFrameLoad', 'pzadv');
    assert.ok(!silent.visible('btnPZSkip'), 'no skip in the forced mode');
    silent.window.App.PZTransitionMode = 1;
    silent.window.Launcher.InitPlayhallAdvertising();
    const late = silent.commandsOf(() => silent.click('btnPZSkip'));
    assert.equal(late.length, 1);
    assert.match(late[0], /^app:3703@/);
    silent.close();
});

test('the news frame opens the tool bar when there is no advert', async () => {
    const page = await startedPage({ IsAllTabsEnabled: '0' });
    page.event('Launcher.OnFrameLoad', 'news');
    assert.ok(page.enabled('tab-news') && page.enabled('tab-prefs'));
    assert.ok(!page.enabled('tab-license') && !page.enabled('tab-serverstatus'), 'only with all tabs enabled');
    assert.ok(page.visible('link-forum') && page.visible('link-account'));
    assert.ok(!page.visible('newsLoading'));
    page.click('tab-prefs');
    page.event('Launcher.OnFrameLoad', 'news');
    assert.ok(page.visible('view-prefs'), 'the player\'s tab stays active');
    page.close();
});

test('launcher update, initial check and attribute check lead on', async () => {
    const page = await startedPage();
    const cases = [
        ['LauncherUpdate.OnNoNeedUpdate', [], ['app:80']],
        ['LauncherUpdate.OnUpdated', [], ['app:26']],
        ['InitialCheck.OnReadyToUpdate', [], ['app:45@false']],
        ['CheckAttributes.OnSuccessChecking', [], ['app:30']],
        ['InitialCheck.OnNeedRepair', [], ['app:50']]
    ];
    for (const [event, data, commands] of cases) {
        assert.deepEqual(page.commandsOf(() => page.event(event, ...data)), commands, event);
    }
    assert.ok(page.visible('view-ripfiles') && !page.visible('btnPlay') && page.visible('btnCancel'));
    for (const [event, status] of [['LauncherUpdate.OnNeedUpdate', 'LauncherUpdating'],
                                   ['InitialCheck.OnCheckRequest', 'CheckRequest']]) {
        page.event(event);
        assert.equal(page.text('statusLine'), page.t(status), event);
    }
    page.close();
});

test('an update the applier did not finish: the cause it can see, then the repair or the update again', async () => {
    const cases = [
        { name: 'no cause seen', data: ['1.0.2', ''], cause: () => '' },
        { name: 'a full disk', data: ['1.0.2', 'space', '31457280'],
          cause: (p) => p.t('DiskSpaceNeededMsg') + ' 30' + p.t('sizeMB') + p.t('updateNotAppliedSpaceAdvice') },
        { name: 'folders of another user', data: ['1.0.2', 'rights', '/games/Talvor/Data/<Packs>', 'C:\\Talvor\\bin'],
          cause: (p) => p.t('FoldersNotWritableMsg') + '/games/Talvor/Data/<Packs>C:/Talvor/bin' +
                        p.t('updateNotAppliedRightsAdvice') }
    ];
    for (const c of cases) {
        for (const [role, commands] of [['ok', ['app:50']], ['cancel', ['app:45@false']]]) {
            const page = await startedPage();
            page.event('InitialCheck.OnCheckRequest');
            assert.deepEqual(page.commandsOf(() => page.event('InitialCheck.OnUpdateNotApplied', ...c.data)), [],
                             c.name);
            const box = page.box();
            assert.equal(box.title, page.t('updateNotAppliedTitle'), c.name);
            assert.equal(box.text, page.t('updateNotAppliedMsg') + '1.0.2' + c.cause(page) + page.t('updateNotAppliedChoice'),
                         c.name);
            assert.ok(!box.html.includes('<Packs>'), 'folder names are shown as text');
            assert.deepEqual(box.buttons, ['ok', 'cancel']);
            assert.deepEqual([page.text('msgBtn-ok'), page.text('msgBtn-cancel')],
                             [page.t('btn_Repair'), page.t('btn_Update')]);
            assert.ok(!page.visible('statusLine'));
            // The player chooses: no countdown answers for them.
            assert.equal(box.timer, null);
            assert.deepEqual(page.commandsOf(() => page.clock.tick(60000)), []);
            assert.deepEqual(page.commandsOf(() => page.press(role)), commands, c.name + ' ' + role);
            if (role === 'ok') {
                assert.ok(page.visible('view-ripfiles') && page.visible('btnCancel') && !page.visible('btnPlay'));
            } else {
                assert.deepEqual(page.commandsOf(() => page.event('CheckAttributes.OnSuccessChecking')), ['app:30']);
            }
            // The next box has the plain words again.
            page.window.myConfirm('t');
            assert.deepEqual([page.text('msgBtn-ok'), page.text('msgBtn-cancel')],
                             [page.t('btn_OK'), page.t('btn_Cancel')]);
            page.close();
        }
    }
    // The background run for future patches asks nothing and goes on; Escape takes the update again.
    const background = await startedPage();
    background.event('Global.OnFutureUpdateState');
    assert.deepEqual(background.commandsOf(() => background.event('InitialCheck.OnUpdateNotApplied', '1.0.2', '')),
                     ['app:45@false']);
    assert.equal(background.box(), null);
    background.close();
    const escaped = await startedPage();
    escaped.event('InitialCheck.OnUpdateNotApplied', '1.0.2', 'space', '1024');
    assert.deepEqual(escaped.commandsOf(() => escaped.key(27)), ['app:45@false']);
    escaped.close();
});

test('launcher update failures end with a box; locked files show their list', async () => {
    const page = await startedPage();
    page.event('LauncherUpdate.OnNotUpdated');
    assert.deepEqual([page.box().title, page.box().text], [page.t('LauncherUpdateErrorTitle'), page.t('LauncherUpdateError')]);
    assert.ok(page.visible('btnExit'));
    page.press('ok');
    // A cause found before anything was copied is named, with what to do.
    page.event('LauncherUpdate.OnDiskSpaceError', '31457280');
    assert.deepEqual([page.box().title, page.box().text],
                     [page.t('LauncherUpdateErrorTitle'),
                      page.t('DiskSpaceNeededMsg') + ' 30' + page.t('sizeMB') + page.t('DiskSpaceNeededAdvice')]);
    page.press('ok');
    page.event('LauncherUpdate.OnAccessRightsError', '/games/Talvor/bin', '/games/Talvor/<Profiles>');
    assert.equal(page.box().text, page.t('FoldersNotWritableMsg') + '/games/Talvor/bin/games/Talvor/<Profiles>' +
                 page.t('FoldersNotWritableAdvice'));
    assert.ok(page.box().html.includes('/games/Talvor/bin<br>/games/Talvor/&lt;Profiles&gt;<br>'), page.box().html);
    assert.ok(page.visible('btnExit'));
    assert.equal(page.window.App.exitFlag, true);
    page.press('ok');
    page.event('LauncherUpdate.OnLockedFiles', '../bin/Launcher', '..\\bin\\<lib>.so');
    assert.deepEqual([...page.document.querySelectorAll('#lockedList li')].map((li) => li.textContent),
                     ['../bin/Launcher', '../bin/<lib>.so']);
    assert.equal(page.box().text, page.t('LauncherLockedFilesError'));
    page.press('ok');
    assert.ok(page.visible('view-lockedfiles'));
    assert.deepEqual(page.commandsOf(() => page.window.App.OnCancel()), ['app:1002'], 'closing needs no question');
    page.close();
});

test('a failed attribute reset asks; OK exits and Cancel goes on', async () => {
    const page = await startedPage();
    page.event('InitialCheck.OnReadyToUpdate');
    page.event('CheckAttributes.OnFailedChecking_ResetAttrError', 'Data', 'Bin<b>');
    const box = page.box();
    assert.ok(box.text.includes('Data') && box.text.includes('Bin<b>'), 'folder names are shown as text');
    assert.ok(box.text.startsWith(page.t('CheckAttributesDirsResetAttrFailed')));
    assert.ok(box.text.endsWith(page.t('CheckAttributesDirsResetAttrFailed_End')));
    assert.deepEqual(page.commandsOf(() => page.press('cancel')), ['app:30']);
    page.event('CheckAttributes.OnFailedChecking_UnknownError');
    assert.ok(!page.box().text.includes(page.t('CheckAttributesDirsResetAttrFailed_Start')));
    assert.deepEqual(page.commandsOf(() => page.press('ok')), ['app:1002']);
    page.close();
});

test('the patch question: download, local patch and the full-version road', async () => {
    const cases = [
        { name: 'plain download', flags: {}, tick: false, link: false, commands: ['app:45@true', 'app:300'] },
        { name: 'timed out', flags: {}, tick: true, link: false, commands: ['app:45@true', 'app:300'] },
        { name: 'local patch', flags: {}, tick: false, link: true, commands: ['app:45@true', 'app:3001@1.0.7'] },
        { name: 'full updates', flags: { progressiveDownload: '1' }, tick: false, link: false, full: true,
          commands: ['app:45@true', 'app:500'] },
        { name: 'local full patch', flags: { progressiveDownload: '1' }, tick: false, link: true, full: true,
          commands: ['app:45@true', 'app:3001@1.0.7@isfullupdate'] }
    ];
    for (const c of cases) {
        const page = await startedPage(c.flags);
        page.event('Patching.OnRequest', '1.0.5');
        assert.equal(page.document.title, page.t('windowTitle') + '1.0.5');
        page.event('Patching.OnAnswer', 'false', '1.0.6', '1.0.7');
        const box = page.box();
        assert.ok(box.text.startsWith(page.t('NewVersionAvailable') + '1.0.7'), c.name);
        assert.equal(box.timer, '10');
        assert.equal(box.checkbox !== null, !!c.full, c.name + ': full-updates box');
        assert.ok(page.text('statusLine').includes('1.0.7'));
        if (c.full) {
            const check = page.document.getElementById('msgCheck');
            check.checked = true;
            check.dispatchEvent(new page.window.Event('change', { bubbles: true }));
        }
        const commands = page.commandsOf(() => {
            if (c.link) {
                page.document.querySelector('#msgText .local-patch-link')
                    .dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true }));
            } else if (c.tick) {
                page.clock.tick(10000);
            } else {
                page.press('ok');
            }
            page.event('CheckAttributes.OnStartChecking');
            page.event('CheckAttributes.OnSuccessChecking');
        });
        assert.deepEqual(commands, c.commands, c.name);
        assert.equal(page.box(), null, c.name);
        page.close();
    }
});

test('an installation too old to patch is asked about a reinstall first', async () => {
    const page = await startedPage();
    page.event('Patching.OnAnswer', 'true', '2.0.0');
    assert.equal(page.box().text, page.t('gameReinstallSuggestion'));
    // The server alone decides that the game is too old: its files go only on the player's own OK.
    assert.equal(page.box().timer, null);
    assert.deepEqual(page.commandsOf(() => page.clock.tick(60000)), []);
    assert.equal(page.box().text, page.t('gameReinstallSuggestion'));
    assert.deepEqual(page.commandsOf(() => page.press('ok')), ['app:2700']);
    assert.equal(page.window.LauncherDownloadAction, 2);
    assert.ok(!page.enabled('btnReinstall'));
    page.close();

    const declined = await startedPage();
    declined.event('Patching.OnAnswer', 'true', '2.0.0');
    declined.press('cancel');
    assert.ok(declined.box().text.startsWith(declined.t('NewVersionAvailable') + '2.0.0'));
    declined.close();
});

test('the player\'s own reinstall asks without a countdown and says what goes', async () => {
    const page = await startedPage();
    page.click('btnReinstall');
    assert.equal(page.box().text, page.t('launcherReinstallConfirmation'));
    assert.equal(page.box().timer, null);
    assert.deepEqual(page.commandsOf(() => page.clock.tick(60000)), []);
    assert.deepEqual(page.commandsOf(() => page.press('ok')), ['app:2700']);
    page.close();
});

test('the full-version check leads to the patch download', async () => {
    const page = await startedPage();
    page.window.App.fullDownloadChBoxChecked = true;
    page.event('CheckFullVersion.OnStart');
    assert.equal(page.text('statusLine'), page.t('CheckFullVersionStart'));
    assert.deepEqual(page.commandsOf(() => page.event('CheckFullVersion.OnSuccess')), ['app:300']);
    assert.equal(page.window.App.fullDownloadChBoxChecked, false);
    page.event('CheckFullVersion.OnComplete');
    assert.equal(page.box().text, page.t('CheckFullVersionFailMsg'));
    assert.deepEqual(page.commandsOf(() => page.press('ok')), ['app:300']);
    page.close();
});

test('future updates: the question, the preference and the request after the game starts', async () => {
    const once = await startedPage();
    assert.deepEqual(once.commandsOf(() => once.event('Patching.OnResponse', 'false')), ['app:40']);
    once.event('Patching.OnResponse', 'true');
    assert.equal(once.box().checkbox, once.t('alwaysCheckFutureUpdates'));
    assert.deepEqual(once.commandsOf(() => once.press('ok')), ['app:40']);
    assert.equal(once.window.onetimeFutureUpdate, true);
    assert.deepEqual(once.commandsOf(() => once.event('Game.OnRun')), ['app:31']);
    once.close();

    const always = await startedPage();
    always.event('Patching.OnResponse', 'true');
    const check = always.document.getElementById('msgCheck');
    check.checked = true;
    check.dispatchEvent(new always.window.Event('change', { bubbles: true }));
    const commands = always.commandsOf(() => always.press('ok'));
    assert.deepEqual(commands, ['app:202@1:0:0:6:1:1000:1:0:1:20:100', 'app:40']);
    always.event('Prefs.OnApply');
    assert.equal(always.window.Prefs.Current.prepatchDownload, true);
    always.close();

    const off = await startedPage({ UseFuturePatch: '0' });
    assert.deepEqual(off.commandsOf(() => off.event('Patching.OnResponse', 'true')), ['app:40']);
    assert.equal(off.box(), null);
    off.close();
});

test('patch road errors show their box and end the road', async () => {
    const cases = [
        ['Patching.OnServerError', ['8'], 'NetErrorMessage', (w) => w.NetError.rus['8']],
        ['Patching.OnServerError', ['77'], 'NetErrorMessage', (w) => w.NetError.rus['0']],
        ['Patching.OnLogicError', ['-4'], 'ServerErrorMessage', (w) => w.ServerErrorMsg.rus['-4']],
        ['Patching.OnTorrentError', [], 'repairMsgCaption', (w) => w.Locale.texts.rus.DownloadError]
    ];
    for (const [event, data, title, html] of cases) {
        const page = await startedPage();
        page.window.Status.key('RequestVersionUpdate');
        page.window.Button.show('btnCancel');
        assert.deepEqual(page.commandsOf(() => page.event(event, ...data)), []);
        const box = page.box();
        assert.equal(box.title, page.t(title), event);
        assert.equal(box.html, page.window.fillLinks(html(page.window)), event + ' ' + data);
        assert.ok(!page.visible('statusLine') && !page.visible('btnCancel') && page.visible('btnPlay'));
        assert.equal(page.window.App.exitFlag, true);
        page.close();
    }
});

test('Play after a road error starts the game through the fast check', async () => {
    const ends = [['Patching.OnServerError', '2'], ['Patching.OnLogicError', '-4'], ['Patching.OnTorrentError'],
                  ['Repair.OnServerError', '6'], ['Repair.OnLogicError', '-1']];
    for (const [event, ...data] of ends) {
        const page = await startedPage();
        page.event(event, ...data);
        page.press('ok');
        assert.ok(page.visible('btnPlay') && page.enabled('btnPlay'), event);
        page.document.getElementById('login').value = 'bob';
        page.document.getElementById('password').value = 'pw';
        assert.deepEqual(page.commandsOf(() => page.click('btnPlay')), ['app:40'], event);
        assert.equal(page.text('statusLine'), page.t('FastChekRun'));
        assert.deepEqual(page.commandsOf(() => page.click('btnPlay')), [], 'one press, one check');
        assert.deepEqual(page.commandsOf(() => page.event('FastCheck.OnSuccess')), ['app:70'], event);
        assert.deepEqual(page.commandsOf(() => page.event('Game.OnEpayCheck', '0')), ['app:700@bob<=>pw'], event);
        // The game step is current now: Play goes to it directly.
        assert.deepEqual(page.commandsOf(() => page.click('btnPlay')), ['app:700@bob<=>pw'], event);
        page.close();
    }

    const damaged = await startedPage();
    damaged.event('Patching.OnServerError', '2');
    damaged.press('ok');
    damaged.click('btnPlay');
    damaged.event('FastCheck.OnFail');
    assert.equal(damaged.box().text, damaged.t('FastCheckFailMsg'), 'the repair question');
    assert.deepEqual(damaged.commandsOf(() => damaged.press('ok')), ['app:50']);
    damaged.event('FullCheck.OnSuccess');
    assert.deepEqual(damaged.commandsOf(() => damaged.event('Game.OnReady', '0')), [],
                     'the repair does not play by itself');
    damaged.close();

    const declined = await startedPage();
    declined.event('Repair.OnLogicError', '-2');
    declined.press('ok');
    declined.click('btnPlay');
    declined.event('FastCheck.OnFail');
    declined.press('cancel');
    assert.deepEqual(declined.commandsOf(() => declined.click('btnPlay')), ['app:40'], 'Play asks again');
    declined.close();
});

test('a cancelled local patch returns to the update offer', async () => {
    const page = await startedPage();
    page.event('Patching.OnAnswer', 'false', '1.0.7');
    page.document.querySelector('#msgText .local-patch-link')
        .dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true }));
    page.event('CheckAttributes.OnStartChecking');
    assert.equal(page.text('statusLine'), page.t('CheckAttributesRun'));
    assert.deepEqual(page.commandsOf(() => page.event('CheckAttributes.OnSuccessChecking')), ['app:3001@1.0.7']);
    page.event('Patching.OnManualPatchCancel');
    assert.equal(page.text('statusLine'), page.t('patchAvailableMsg') + '1.0.7');
    const box = page.box();
    assert.ok(box.text.startsWith(page.t('NewVersionAvailable') + '1.0.7'), box.text);
    assert.deepEqual(box.buttons, ['ok', 'cancel']);
    assert.ok(page.visible('btnUpdate'));
    assert.deepEqual(page.commandsOf(() => page.press('ok')), ['app:45@true']);
    assert.deepEqual(page.commandsOf(() => page.event('CheckAttributes.OnSuccessChecking')), ['app:300']);
    page.close();

    const later = await startedPage();
    later.event('Patching.OnAnswer', 'false', '1.0.7');
    later.press('cancel');
    later.event('Patching.OnManualPatchCancel');
    later.press('cancel');
    assert.deepEqual(later.commandsOf(() => later.click('btnUpdate')), ['app:300'], 'the Update button downloads');
    later.close();
});

test('the news frame that never says it loaded gives way after a bounded wait', async () => {
    const page = await startedPage();
    assert.ok(page.visible('newsLoading') && !page.enabled('tab-prefs'));
    page.clock.tick(9999);
    assert.ok(page.visible('newsLoading') && !page.visible('newsUnavailable'));
    page.clock.tick(1);
    assert.ok(!page.visible('newsLoading'));
    assert.ok(page.visible('newsUnavailable'));
    assert.equal(page.text('newsUnavailable'), page.t('newsUnavailableMsg'));
    for (const tab of ['tab-news', 'tab-prefs', 'tab-serverstatus', 'tab-license', 'tab-patchnotes']) {
        assert.ok(page.enabled(tab), tab);
    }
    page.click('tab-prefs');
    assert.ok(page.visible('view-prefs'));
    page.click('tab-license');
    assert.ok(page.visible('view-license'));
    // A page that answers late still takes its place.
    page.event('Launcher.OnFrameLoad', 'news');
    assert.ok(!page.visible('newsUnavailable') && page.visible('view-license'), 'the player\'s tab stays');
    page.close();

    const loaded = await startedPage();
    loaded.clock.tick(5000);
    loaded.event('Launcher.OnFrameLoad', 'news');
    loaded.clock.tick(10000);
    assert.ok(!loaded.visible('newsUnavailable'), 'a page that loaded in time is not covered');
    loaded.close();

    // Behind the portal advert the tabs stay closed; only the news area says it has nothing.
    const advert = await startedPage({}, { advertMode: 2 });
    advert.event('Launcher.OnFrameLoad', 'pzadv');
    advert.clock.tick(10000);
    assert.ok(advert.visible('view-pzadv') && !advert.enabled('tab-prefs'));
    assert.ok(!advert.visible('newsLoading'));
    advert.close();
});

test('the settings\' site takes the place of the locale\'s frame addresses', async () => {
    const page = await loadPage('launcher.htm');
    page.event('AppReady');
    page.event('GlobalOverride.OnSuccess', '0', '0');
    page.event('Locale.SetMainSite', 'http://127.0.0.1:8123/site/');
    page.event('Locale.OnLoad', 'rus');
    assert.match(page.document.getElementById('frame-news').getAttribute('src'),
                 /^http:\/\/127\.0\.0\.1:8123\/site\/news\.html\?jsv=2&rnd=\d+$/);
    page.event('Launcher.OnFrameLoad', 'news');
    assert.equal(page.document.getElementById('frame-license').getAttribute('src'),
                 'http://127.0.0.1:8123/site/license.html');
    assert.match(page.document.getElementById('frame-patchnotes').getAttribute('src'),
                 /^http:\/\/127\.0\.0\.1:8123\/site\/patchnotes\.html\?/);
    page.close();

    for (const site of ['vfs://Launcher/res/', 'file:///etc/', 'javascript:alert(1)', '']) {
        const other = await loadPage('launcher.htm');
        other.event('AppReady');
        other.event('GlobalOverride.OnSuccess', '0', '0');
        other.event('Locale.SetMainSite', site);
        other.event('Locale.OnLoad', 'rus');
        assert.ok(other.document.getElementById('frame-news').getAttribute('src').startsWith(other.t('newsURL')),
                  'only a web site: ' + site);
        other.close();
    }
});

test('in the future-update state every end closes the launcher without a box', async () => {
    const ends = [['Patching.OnServerError', '8'], ['Patching.OnLogicError', '-1'], ['Patching.OnTorrentError'],
                  ['Patching.OnResponse', 'true'], ['Patching.OnDownloadComplete'],
                  ['Patching.OnDownloadCompleteTimeout'], ['Launcher.OnDiskSpaceError']];
    for (const [event, ...data] of ends) {
        const page = await startedPage();
        page.event('Global.OnFutureUpdateState');
        assert.ok(!page.visible('btnPlay') && page.visible('btnExit') && !page.visible('loginBox'));
        assert.deepEqual(page.commandsOf(() => page.event(event, ...data)), ['app:1002'], event);
        assert.equal(page.box(), null, event);
        page.close();
    }
    const page = await startedPage();
    page.event('Global.OnFutureUpdateState');
    page.event('Patching.OnAnswer', 'false', '3.0.0');
    assert.equal(page.box(), null, 'downloads at once');
    assert.deepEqual(page.sent, ['app:300'], 'the game step takes the download itself');
    assert.deepEqual(page.commandsOf(() => page.event('Patching.OnDownloadStart')), ['app:2001']);
    page.close();
});

test('patch download: start, completion, the time-out question and the Update button', async () => {
    const page = await startedPage();
    page.event('Patching.OnAnswer', 'false', '1.1.0');
    page.press('cancel');
    assert.deepEqual(page.commandsOf(() => page.click('btnUpdate')), ['app:300']);
    page.event('Patching.OnDownloadStart');
    assert.equal(page.window.updateBtnState, 1);
    assert.ok(page.visible('btnCancel') && !page.visible('btnUpdate') && page.visible('btnPeers'));
    assert.equal(page.text('peersTitle'), page.t('patchLoadingMsg') + '1.1.0');
    page.event('Patching.OnDownloadCompleteTimeout');
    assert.equal(page.box().text, page.t('downloadCompleteTimeoutMsg'));
    page.event('Patching.OnDownloadComplete');
    const box = page.box();
    assert.equal(box.text, page.t('updateReadyMsg'), 'the time-out question is gone');
    assert.equal(box.depth, 1);
    assert.equal(page.text('statusLine'), page.t('DownloadComplete') + '1.1.0');
    assert.equal(page.document.getElementById('progressMain').getAttribute('data-percent'), '100');
    assert.deepEqual(page.commandsOf(() => page.press('ok')), ['app:3000']);
    assert.deepEqual(page.commandsOf(() => page.click('btnUpdate')), ['app:3000']);
    page.event('Patching.OnDownloadCompleteTimeout');
    assert.deepEqual(page.commandsOf(() => page.clock.tick(10000)), ['app:1004']);
    page.close();
});

test('launcher update offered by the patch server', async () => {
    const page = await startedPage();
    page.event('Patching.OnUpdateLauncher');
    assert.equal(page.box().text, page.t('launcherUpdateConfirmation'));
    assert.deepEqual(page.commandsOf(() => page.clock.tick(10000)), ['app:2700']);
    assert.equal(page.window.LauncherDownloadAction, 1);
    page.close();
});

test('a declined launcher update leaves Play to the fast check and its repair question', async () => {
    const page = await startedPage();
    page.event('Patching.OnRequest', '1.0.2');
    page.event('Patching.OnUpdateLauncher');
    assert.deepEqual(page.commandsOf(() => page.press('cancel')), []);
    assert.deepEqual(page.commandsOf(() => page.clock.tick(20000)), [], 'nothing starts by itself');
    assert.ok(page.visible('btnPlay') && page.enabled('btnPlay'), 'Play is offered');
    assert.ok(!page.visible('statusLine'), 'no step is under way');
    assert.deepEqual(page.commandsOf(() => page.click('btnPlay')), ['app:40']);
    page.event('FastCheck.OnFail');
    assert.equal(page.box().text, page.t('FastCheckFailMsg'), 'the repair question');
    assert.deepEqual(page.commandsOf(() => page.press('ok')), ['app:50']);
    page.close();
});

test('fast check and game ready', async () => {
    const page = await startedPage();
    assert.deepEqual(page.commandsOf(() => page.event('FastCheck.OnSuccess')), ['app:70']);
    assert.equal(page.text('statusLine'), page.t('ReadyToPlay'));
    page.event('Game.OnReady', '0');
    assert.ok(page.visible('btnPlay') && page.visible('loginBox') && !page.visible('btnCancel'));
    assert.equal(page.window.App.exitFlag, true);
    page.event('Game.OnReady', '12');
    assert.ok(!page.visible('loginBox'), 'an auth key needs no login');
    assert.deepEqual(page.commandsOf(() => page.event('Game.OnEpayCheck', '0')), []);
    page.close();

    const shop = await startedPage({ ePay: '1' });
    assert.deepEqual(shop.commandsOf(() => shop.event('Game.OnEpayCheck', '0')), ['app:770']);
    shop.close();

    for (const [force, command] of [['1', 'app:77@true'], ['0', 'app:77@false']]) {
        const progressive = await startedPage({ progressiveDownload: '1', forcePlayButton: force });
        assert.deepEqual(progressive.commandsOf(() => progressive.event('Game.OnReady', '0')), [command]);
        assert.ok(!progressive.enabled('btnPlay'));
        progressive.event('Game.OnDownloading', '42.125', '0');
        assert.equal(progressive.enabled('btnPlay'), force === '1');
        assert.equal(progressive.text('statusLine'), progressive.t('launcherDownloadingPzMsg'));
        assert.equal(progressive.document.getElementById('btnPlay').getAttribute('title'),
                     progressive.window.ProgressivePZState.rus['0']);
        progressive.event('Game.OnDownloading', '0', '-1');
        assert.equal(progressive.text('statusLine'), progressive.t('launcherWaitingPzMsg'));
        progressive.event('Game.OnPzConnectionLost');
        assert.ok(progressive.document.getElementById('progressSecond').classList.contains('disconnected'));
        progressive.event('Game.OnDownloadingFinished');
        assert.ok(progressive.enabled('btnPlay') && !progressive.visible('progressSecond'));
        progressive.close();
    }
});

test('Play sends the login and password only when both are filled', async () => {
    const cases = [['bob', 'secret', 'app:700@bob<=>secret'], ['bob', '', 'app:700'], ['', 'secret', 'app:700'],
                   ['b@b:c', 'p|w', 'app:700@b@b:c<=>p|w']];
    for (const [login, password, command] of cases) {
        const page = await startedPage();
        page.event('Game.OnReady', '0');
        page.document.getElementById('login').value = login;
        page.document.getElementById('password').value = password;
        assert.deepEqual(page.commandsOf(() => page.click('btnPlay')), [command]);
        assert.deepEqual(page.commandsOf(() => page.key(13, { target: 'password' })), [command], 'Enter in the box');
        page.close();
    }
});

test('game start errors: damaged data offers the repair, others show their text', async () => {
    const cases = [
        { code: '-7', key: '-7', question: false },
        { code: '-13', key: '-13', question: false },
        { code: '-42', key: '-2', question: false },
        { code: 'junk', key: '-2', question: false },
        { code: '-3', key: '-3', question: true },
        { code: '-10', key: '-10', question: true }
    ];
    for (const c of cases) {
        const page = await startedPage();
        page.event('Game.OnReady', '0');
        page.event('Game.OnStartError', c.code);
        const box = page.box();
        assert.equal(box.html, page.window.fillLinks(page.window.GameStartError.rus[c.key]), c.code);
        assert.equal(box.timer !== null, c.question, c.code);
        if (c.question) {
            assert.ok(!page.visible('btnPlay') && page.visible('btnCancel'));
            assert.deepEqual(page.commandsOf(() => page.press('ok')), ['app:50']);
        }
        page.close();
    }
});

test('after the game has started the launcher closes, downloads the full game or the future patch', async () => {
    const page = await startedPage();
    page.event('Game.OnReady', '0');
    page.event('Game.OnPreRun');
    assert.equal(page.text('statusLine'), page.t('GameRunMsg'));
    assert.ok(page.visible('systemMessage') && page.visible('systemDots'), 'work in progress is marked');
    assert.equal(page.text('systemText'), page.t('GameRunMsg'));
    assert.deepEqual(page.commandsOf(() => page.event('Game.OnRun')), ['app:1002']);
    assert.ok(!page.visible('systemMessage'));
    page.close();

    const demo = await startedPage();
    demo.event('App.SetDemoState', '1');
    demo.event('App.SetDownloadFullState', '1');
    demo.event('Game.OnReady', '0');
    assert.deepEqual(demo.commandsOf(() => demo.event('Game.OnRun')), ['app:4001']);
    assert.ok(!demo.visible('btnPlay') && demo.visible('btnCancel'));
    assert.equal(demo.window.App.backgroundDownloading, true);
    demo.close();

    const others = await startedPage();
    assert.deepEqual(others.commandsOf(() => others.event('Game.ExitGame')), ['app:1002']);
    for (const [event, key] of [['Game.OnPzConnectFail', 'PzConnectionError'],
                                ['Game.FullInstallationFailed', 'DemoFullDownloadError']]) {
        others.event(event);
        assert.equal(others.box().text, others.t(key));
        others.press('ok');
    }
    others.close();
});
