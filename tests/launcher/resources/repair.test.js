// The repair, self-update, portal-client and preferences roads, and the shared download view.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./harness.js');

const prefsLoad = ['1', '1', '0', '0', '1', '0', '3', '6', '0', '0', '500', '1000', '1', '1', '0', '0', '0', '0',
                   '20', '20', '100', '100', '1920x1080', '1280x1024', '1024x768'];

async function startedPage(flags = {}) {
    const page = await loadPage('launcher.htm');
    Object.assign(page.window.Locale.texts.rus, flags);
    page.event('AppReady');
    page.event('GlobalOverride.OnSuccess', '0', '0');
    page.event('Locale.OnLoad', 'rus');
    page.event('Prefs.OnLoad', ...prefsLoad);
    page.clear();
    return page;
}

function rows(page, body) {
    return [...page.document.querySelectorAll('#' + body + ' tr')].map((tr) =>
        [...tr.querySelectorAll('td')].map((td) => td.textContent));
}

test('the repair button asks first; the choice starts the check once', async () => {
    const cases = [
        { flags: {}, buttons: ['ok', 'cancel'], press: 'ok', command: 'app:50' },
        { flags: { progressiveDownload: '1' }, buttons: ['full', 'minimum', 'cancel'], press: 'full',
          command: 'app:501' },
        { flags: { progressiveDownload: '1' }, buttons: ['full', 'minimum', 'cancel'], press: 'minimum',
          command: 'app:502' }
    ];
    for (const c of cases) {
        const page = await startedPage(c.flags);
        page.event('Game.OnReady', '0');
        assert.deepEqual(page.commandsOf(() => page.click('tab-ripfiles')), []);
        assert.deepEqual(page.box().buttons, c.buttons);
        assert.equal(page.box().text, page.t('startCheckQuestion'));
        assert.deepEqual(page.commandsOf(() => page.press(c.press)), [c.command]);
        assert.equal(page.window.App.isFullCheckerRun, true);
        assert.equal(page.window.App.exitFlag, false);
        assert.ok(page.visible('view-ripfiles') && !page.visible('btnPlay') && page.visible('btnCancel'));
        page.click('tab-news');
        assert.deepEqual(page.commandsOf(() => page.click('tab-ripfiles')), [], 'a running check only shows its list');
        assert.equal(page.box(), null);
        assert.ok(page.visible('view-ripfiles'));
        page.close();
    }

    const page = await startedPage();
    page.click('tab-ripfiles');
    page.event('InitialCheck.OnNeedRepair');
    assert.deepEqual(page.commandsOf(() => page.press('ok')), [], 'a check started meanwhile wins');
    page.close();
});

test('the repair list shows states, sizes and totals', async () => {
    const page = await startedPage();
    const list = ['data/a.pak', '1234567', '3', '0', 'data\\maps\\b.pak', '10', '4', '1', 'c.pak', '0', '5', '2',
                  'bin/game', '2048', '0', '3'];
    page.event('FullCheck.OnStart');
    assert.equal(page.text('statusLine'), page.t('consistencyCheckMsg'));
    assert.deepEqual(page.commandsOf(() => page.event('FullCheck.OnComplete', ...list)), ['app:60']);
    assert.deepEqual(rows(page, 'ripList'), [
        ['data/a.pak', '1\u00a0234\u00a0567', page.t('ripErrorNotFound')],
        ['data/maps/b.pak', '10', page.t('ripErrorBroken')],
        ['c.pak', '0', page.t('ripErrorBroken')],
        ['bin/game', '2\u00a0048', page.t('ripErrorOK')]
    ]);
    assert.equal(page.document.querySelectorAll('#ripList wbr').length, 4, 'a soft break after each separator');
    assert.equal(page.text('ripCount'), page.t('ripsTotalCount') + '4');
    assert.equal(page.text('ripTotal'), page.t('ripsTotalSize') + '1,1 МБ');
    assert.ok(page.visible('view-ripfiles'));
    page.event('FullCheck.OnStart');
    assert.deepEqual(rows(page, 'ripList'), [], 'a new check empties the list');
    page.close();
});

test('full check outcomes', async () => {
    const page = await startedPage();
    page.event('FullCheck.OnProgress', '37');
    assert.equal(page.document.getElementById('progressMain').getAttribute('data-percent'), '37');
    assert.deepEqual(page.commandsOf(() => page.event('FullCheck.OnSuccess')), ['app:70']);
    assert.equal(page.text('statusLine'), page.t('consistensyOkMsg'));
    assert.ok(page.visible('btnPlay') && !page.visible('progressMain'));
    page.event('FullCheck.OnSystemCrash', 'x.pak', '1', '5', '0');
    assert.deepEqual([page.box().title, page.box().text], [page.t('SystemErrorTitle'), page.t('SystemError')]);
    assert.equal(rows(page, 'ripList').length, 1);
    page.press('ok');
    page.event('FullCheck.OnFailGameVersion');
    assert.equal(page.box().text, page.t('FastCheckFailMsg'));
    assert.deepEqual(page.commandsOf(() => page.press('ok')), ['app:6']);
    assert.deepEqual(page.commandsOf(() => page.event('Repair.OnGameVersionRepaired')), ['app:50']);
    page.event('App.SetDemoState', '2');
    page.event('FullCheck.OnFailGameVersion');
    assert.equal(page.box().text, page.t('FastCheckFailMsgDemo'));
    page.close();
});

test('the rip request, its download and the repair', async () => {
    const page = await startedPage();
    page.event('Repair.OnRequest');
    assert.equal(page.text('statusLine'), page.t('FastChekRun'));
    assert.deepEqual(page.commandsOf(() => page.event('Repair.OnAnswer')), ['app:600']);
    page.window.App.patchVersion = '9.9';
    page.event('Repair.OnDownloadStart');
    assert.equal(page.window.App.patchVersion, undefined);
    assert.equal(page.text('peersTitle'), page.t('ripDataLoadingMsg'));
    page.click('btnPeers');
    assert.ok(page.visible('view-peers'));
    assert.deepEqual(page.commandsOf(() => page.event('Repair.OnDownloadComplete')), ['app:6000']);
    assert.ok(!page.visible('view-peers') && !page.visible('btnPeers'), 'the download view gives way');
    assert.equal(page.document.getElementById('progressMain').getAttribute('data-percent'), '100');
    page.event('Repair.OnApply');
    assert.equal(page.text('statusLine'), page.t('DownloadComplete'));
    assert.deepEqual(page.commandsOf(() => page.event('Repair.OnProgress', '50')), []);
    assert.deepEqual(page.commandsOf(() => page.event('Repair.OnSaveError')), []);
    assert.deepEqual(page.commandsOf(() => page.event('Repair.OnSuccess', 'a', '1', '0', '0')), ['app:70']);
    assert.equal(page.box().text, page.t('repairCompleteSuccessMsg'));
    assert.equal(page.document.getElementById('msgBox').className, 'msgbox status-info', 'good news, not a warning');
    assert.equal(page.window.App.exitFlag, true);
    page.close();

    const demo = await startedPage();
    demo.event('App.SetDemoState', '1');
    demo.window.App.backgroundDownloading = true;
    demo.event('Repair.OnDownloadStart');
    assert.equal(demo.text('peersTitle'), demo.t('upgradeDemoDataLoadingMsg'));
    assert.deepEqual(demo.commandsOf(() => demo.event('Repair.OnDownloadComplete')), ['app:4002']);
    demo.close();
});

test('a failed repair names its cause', async () => {
    for (const [code, key] of [['1', 'DiskSpaceError'], ['2', 'errorRepairLocked'], ['0', 'errorInUpdateMsg'],
                               ['9', 'errorInUpdateMsg']]) {
        const page = await startedPage();
        page.window.Button.show('btnCancel');
        assert.deepEqual(page.commandsOf(() => page.event('Repair.OnFail', code, 'a.pak', '5', '4', '0')), []);
        assert.deepEqual([page.box().title, page.box().text], [page.t('repairMsgCaption'), page.t(key)], code);
        assert.deepEqual(rows(page, 'ripList'), [['a.pak', '5', page.t('ripErrorBroken')]]);
        assert.equal(page.text('statusLine'), page.t('repairCompleteMsg'));
        assert.ok(page.visible('btnExit') && !page.visible('btnCancel'));
        assert.equal(page.window.App.exitFlag, true);
        page.close();
    }
});

test('a file the repair cannot write is named, with what to do, and nothing is to be retried', async () => {
    const page = await startedPage();
    page.window.Button.show('btnCancel');
    page.event('Repair.OnFail', '3', '/games/Talvor/Data/Packs/<b>.pak', 'Data/Packs/<b>.pak', '5', '4', '0');
    const box = page.box();
    assert.equal(box.title, page.t('repairMsgCaption'));
    assert.deepEqual(box.buttons, ['ok']);
    assert.equal(box.text, page.t('repairNotWritableMsg') + '/games/Talvor/Data/Packs/<b>.pak' +
                 page.t('repairNotWritableAdvice'));
    assert.deepEqual(rows(page, 'ripList'), [['Data/Packs/<b>.pak', '5', page.t('ripErrorBroken')]]);
    assert.ok(page.visible('btnExit') && !page.visible('btnCancel'));
    assert.deepEqual(page.commandsOf(() => page.press('ok')), []);
    page.close();
});

test('a locked file: Abort and Skip give up, Retry tries again', async () => {
    const page = await startedPage();
    for (const [action, command] of [['abort', 'app:8000'], ['skip', 'app:8000'], ['retry', 'app:800'],
                                     ['close', 'app:8000']]) {
        page.event('Repair.OnLockedFile', 'Patches/Temp/a<1>.pak', 'data\\a.pak');
        const box = page.box();
        assert.deepEqual(box.buttons, ['abort', 'retry', 'skip']);
        assert.ok(box.text.includes('Patches/Temp/a<1>.pak') && box.text.includes('data/a.pak'), box.text);
        const commands = page.commandsOf(() => (action === 'close' ? page.click('msgClose') : page.press(action)));
        assert.deepEqual(commands, [command], action);
    }
    page.close();
});

test('repair errors from the servers end the check', async () => {
    const page = await startedPage();
    page.event('Repair.OnServerError', '6');
    assert.equal(page.box().html, page.window.fillLinks(page.window.NetError.rus['6']));
    page.press('ok');
    page.event('Repair.OnLogicError', '-5');
    assert.equal(page.box().html, page.window.fillLinks(page.window.ServerErrorMsg.rus['-5']));
    page.press('ok');
    page.event('Repair.OnError');
    assert.deepEqual([page.box().title, page.box().text], [page.t('repairMsgCaption'), page.t('DownloadError')]);
    page.close();
});

test('a damaged launcher found by the repair is downloaded again', async () => {
    const page = await startedPage();
    page.event('Repair.OnLauncherRepair');
    assert.deepEqual(page.box().buttons, ['ok']);
    assert.ok(page.visible('view-news') && page.visible('btnExit'));
    assert.deepEqual(page.commandsOf(() => page.clock.tick(10000)), ['app:2700']);
    assert.equal(page.window.LauncherDownloadAction, 1);
    page.close();
});

test('the launcher download: torrent, files and the hand-over with its purpose', async () => {
    for (const [start, action] of [[(p) => p.window.LauncherDownload.Update(), '1'],
                                   [(p) => { p.click('btnReinstall'); p.press('ok'); }, '2'],
                                   [(p) => { p.click('tab-prefs'); p.click('prefsReinstall'); p.press('ok'); }, '2']]) {
        const page = await startedPage();
        page.event('Game.OnReady', '0');
        assert.deepEqual(page.commandsOf(() => start(page)), ['app:2700']);
        assert.ok(!page.enabled('btnReinstall') && !page.enabled('prefsReinstall'));
        assert.ok(!page.enabled('btnPlay'), 'the download replaced the game step');
        assert.deepEqual(page.commandsOf(() => page.click('btnPlay')), []);
        page.event('LauncherDownload.OnStartTorrentDownload');
        assert.equal(page.text('statusLine'), page.t('LauncherUpdating'));
        assert.deepEqual(page.commandsOf(() => page.event('LauncherDownload.OnFinishTorrentDownload')), ['app:2701']);
        page.event('LauncherDownload.OnStartFilesDownload');
        assert.equal(page.text('peersTitle'), page.t('launcherDownloadingMsg'));
        assert.ok(page.visible('btnCancel'));
        assert.deepEqual(page.commandsOf(() => page.event('LauncherDownload.OnFinishFilesDownload')),
                         ['app:2702@' + action]);
        page.close();
    }
});

test('launcher download failures', async () => {
    const cases = [['LauncherDownload.OnServerError', ['8'], 'NetErrorMessage'],
                   ['LauncherDownload.OnLogicError', ['-4'], 'ServerErrorMessage'],
                   ['LauncherDownload.OnTorrentError', [], 'launcherDownloadingMsg']];
    for (const [event, data, title] of cases) {
        const page = await startedPage();
        page.event('Game.OnReady', '0');
        page.window.LauncherDownload.Update();
        page.event(event, ...data);
        assert.equal(page.box().title, page.t(title), event);
        assert.ok(page.visible('btnExit'));
        page.press('ok');
        assert.deepEqual(page.commandsOf(() => page.click('btnPlay')), ['app:40'], 'Play goes through the fast check');
        assert.deepEqual(page.commandsOf(() => page.window.App.OnCancel()), ['app:1002']);
        page.close();
    }
    const page = await startedPage();
    page.event('LauncherDownload.OnDownloadCompleteTimeout');
    assert.deepEqual(page.commandsOf(() => page.press('ok')), ['app:1004']);
    page.close();
});

test('a launcher download that nothing answers any more can be retried, or the game played', async () => {
    for (const [start, action] of [[(p) => p.window.LauncherDownload.Update(), '1'],
                                   [(p) => p.window.LauncherDownload.Reinstall(), '2']]) {
        const page = await startedPage();
        start(page);
        page.event('LauncherDownload.OnStartTorrentDownload');
        page.event('LauncherDownload.OnFinishTorrentDownload');
        page.event('LauncherDownload.OnStartFilesDownload');
        page.event('Downloader.OnPeersLost');
        page.event('LauncherDownload.OnTorrentError', '60');
        const box = page.box();
        assert.deepEqual([box.title, box.text], [page.t('launcherDownloadingMsg'), page.t('launcherNoSourceError')]);
        assert.deepEqual(box.buttons, ['ok', 'retry']);
        assert.ok(!page.visible('btnCancel') && !page.visible('btnPeers'));
        // Retry: the same download again, for the same purpose.
        assert.deepEqual(page.commandsOf(() => page.press('retry')), ['app:2700']);
        assert.equal(page.window.LauncherDownloadAction, Number(action));
        page.event('LauncherDownload.OnStartTorrentDownload');
        page.event('LauncherDownload.OnFinishTorrentDownload');
        page.event('LauncherDownload.OnStartFilesDownload');
        assert.deepEqual(page.commandsOf(() => page.event('LauncherDownload.OnFinishFilesDownload')),
                         ['app:2702@' + action]);
        page.close();
    }
    // OK: the installed game plays, through the fast check.
    const page = await startedPage();
    page.event('Game.OnReady', '0');
    page.window.LauncherDownload.Update();
    page.event('LauncherDownload.OnTorrentError', '60');
    assert.deepEqual(page.commandsOf(() => page.press('ok')), []);
    assert.deepEqual(page.commandsOf(() => page.click('btnPlay')), ['app:40']);
    page.close();
});

test('portal client: start, the missing client, its download and install', async () => {
    const page = await startedPage();
    page.window.App.PZTransitionMode = 1;
    page.window.Launcher.InitPlayhallAdvertising();
    assert.deepEqual(page.commandsOf(() => page.click('btnPZStart')), ['app:3700']);
    page.event('SysPZRun.OnStart');
    assert.ok(!page.enabled('btnPZStart') && !page.enabled('btnPZSkip'));
    assert.deepEqual(page.commandsOf(() => page.click('btnPZStart')), [], 'disabled while starting');
    page.event('SysPZRun.OnStartStateError', '2');
    assert.equal(page.box().html, page.window.fillLinks(page.window.SysPZStateErrorMsg.rus['2']));
    page.press('cancel');
    assert.ok(page.enabled('btnPZStart'));
    page.event('SysPZRun.OnStartStateError', '2');
    assert.deepEqual(page.commandsOf(() => page.clock.tick(10000)), ['app:3701']);
    page.event('SysPZDownload.OnStart');
    assert.ok(!page.visible('portalPanel') && page.visible('btnCancel') && !page.visible('btnPeers'));
    page.event('Downloader.OnProgress', '0', '512', '2048', '0', '0', '0');
    assert.equal(page.text('statusLine'), page.t('SysPZDownloadingMsg') + '25%');
    assert.deepEqual(page.commandsOf(() => page.event('SysPZDownload.OnComplete')), ['app:3702']);
    assert.ok(page.visible('portalPanel'));
    assert.equal(page.window.SysPZDownload.isDownloading, false);
    assert.deepEqual(page.commandsOf(() => page.event('SysPZInstall.OnStart')), []);
    assert.deepEqual(page.commandsOf(() => page.event('SysPZInstall.OnReady')), ['app:1002']);
    assert.deepEqual(page.commandsOf(() => page.event('SysPZRun.OnReady')), ['app:1002']);
    page.close();
});

test('portal client errors return to the panel', async () => {
    const cases = [
        ['SysPZRun.OnStartStateError', ['3'], 'RunSysPZErrorMessage', (w) => w.SysPZStateErrorMsg.rus['3']],
        ['SysPZInstall.OnStartStateError', ['2'], 'RunSysPZErrorMessage', (w) => w.SysPZStateErrorMsg.rus['4']],
        ['SysPZInstall.OnStartStateError', ['4'], 'RunSysPZErrorMessage', (w) => w.SysPZStateErrorMsg.rus['4']],
        ['SysPZDownload.OnLogicError', ['-4'], 'ServerErrorMessage', (w) => w.ServerErrorMsg.rus['-4']],
        ['SysPZDownload.OnServerError', ['9'], 'NetErrorMessage', (w) => w.NetError.rus['9']]
    ];
    for (const [event, data, title, html] of cases) {
        const page = await startedPage();
        page.window.Launcher.InitPlayhallAdvertising();
        page.event('SysPZRun.OnStart');
        if (event.startsWith('SysPZDownload')) {
            page.event('SysPZDownload.OnStart');
        }
        page.event(event, ...data);
        assert.equal(page.box().title, page.t(title), event);
        assert.equal(page.box().html, page.window.fillLinks(html(page.window)), event + ' ' + data);
        assert.ok(page.visible('portalPanel') && page.enabled('btnPZStart'), event);
        page.close();
    }
});

test('download view: progress, peers and the uncorrectable error', async () => {
    const page = await startedPage();
    page.window.App.patchVersion = '1.2';
    page.event('Patching.OnDownloadStart');
    page.event('Downloader.OnConnecting');
    assert.equal(page.text('peersState'), page.t('peersState') + page.t('connectionWaitingMsg'));
    page.event('Downloader.OnChecking');
    assert.equal(page.text('peersState'), page.t('peersState') + page.t('checkInCachMsg'));

    const progress = [
        { data: ['10', '1536', '3072', '2560', '1024', '5242880'], percent: '50', size: '3 КБ' },
        { data: ['10', '1', '3', '0', '0', '0'], percent: '33.3', size: '3 Б' },
        { data: ['42', '0', '0', '0', '0', '0'], percent: '42', size: '0 Б' },
        { data: ['0', '5368709120', '10737418240', '0', '0', '0'], percent: '50', size: '10 ГБ' }
    ];
    for (const p of progress) {
        page.event('Downloader.OnProgress', ...p.data);
        assert.equal(page.document.getElementById('progressMain').getAttribute('data-percent'), p.percent,
                     p.data.join(','));
        assert.equal(page.text('sizeText'), p.size);
        assert.equal(page.text('statusLine'), page.t('patchLoadingMsg') + '1.2');
    }
    page.event('Downloader.OnProgress', '10', '1536', '3072', '2560', '1024', '5242880');
    assert.equal(page.text('peersLoaded'), page.t('loadedMsg') + '1' + page.t('sizeFormMsg') + '3' + page.t('sizeKB'));
    assert.equal(page.text('peersRateIn'), page.t('peersTotalLoadRate') + '2,5' + page.t('rateMsg'));
    assert.equal(page.text('peersRateOut'), page.t('peersTotalDownloadRate') + '1' + page.t('rateMsg'));
    assert.equal(page.text('peersUploaded'), page.t('peersTotalDownloaded') + '5 120' + page.t('sizeKB'));

    page.event('Downloader.OnPeersInfo', '10.0.0.1 : 6881', '2048', '1536', '1048576', '0',
               '10.0.0.2:6882', '0', '0', '0', '0', 'stray');
    assert.deepEqual(rows(page, 'peersList'), [['10.0.0.1:6881', '2', '1,5', '1 024', '0'],
                                               ['10.0.0.2:6882', '0', '0', '0', '0']]);
    page.event('Downloader.OnPeersLost');
    assert.deepEqual(rows(page, 'peersList'), []);
    assert.equal(page.text('sizeText'), '');
    assert.equal(page.text('peersState'), page.t('peersState') + page.t('connectionSearchMsg'));

    page.click('btnPeers');
    assert.ok(page.visible('view-peers'));
    page.click('btnPeers');
    assert.ok(page.visible('view-news'), 'the peers button toggles back to the last tab');

    page.event('Downloader.OnUncorrectableError');
    assert.equal(page.box().text, page.t('LibTorrentErrorMessage'));
    assert.deepEqual(page.commandsOf(() => page.press('ok')), ['app:10002@true']);
    page.close();
});

test('preferences: the panel, its buttons and the values it applies', async () => {
    const page = await startedPage();
    const w = page.window;
    page.click('tab-prefs');
    const $ = (id) => page.document.getElementById(id);
    assert.equal($('prefMoveByClick').checked, true);
    assert.equal($('prefFullScreen').checked, true);
    assert.equal($('prefQuality').value, '3');
    assert.equal($('prefScreen').value, '0');
    assert.deepEqual([...$('prefScreen').options].map((o) => o.textContent), ['1920x1080', '1280x1024', '1024x768']);
    assert.equal($('prefSaveSize').value, '500');
    assert.equal($('prefFullUpdates').checked, true, 'shown as saved, read-only outside the progressive mode');
    assert.ok(!page.enabled('prefFullUpdates') && !page.enabled('prefRequested'));
    assert.ok(page.enabled('prefFuture') && page.enabled('prefLimitActive'));
    assert.ok(page.enabled('prefScreen'), 'the screen mode follows full screen');
    assert.ok(page.enabled('prefsReset'), 'the saved values differ from the defaults');
    assert.ok(!page.enabled('prefsApply') && !page.enabled('prefsCancel'));

    const change = (id, value) => {
        const el = $(id);
        if (el.type === 'checkbox') {
            el.checked = value;
        } else {
            el.value = value;
        }
        el.dispatchEvent(new w.Event('change', { bubbles: true }));
    };
    change('prefFullScreen', false);
    assert.ok(!page.enabled('prefScreen'));
    change('prefQuality', '6');
    change('prefLimitRun', '-1');
    assert.ok(page.enabled('prefsApply') && page.enabled('prefsCancel'));
    assert.deepEqual(page.commandsOf(() => page.click('prefsApply')), ['app:202@1:0:0:6:0:500:1:0:0:20:-1']);
    page.event('Prefs.OnApply');
    assert.ok(!page.enabled('prefsApply'));
    assert.equal(w.Prefs.Current.quality, 6);

    change('prefMute', true);
    page.click('prefsCancel');
    assert.equal($('prefMute').checked, false, 'Cancel shows the saved values again');
    assert.ok(!page.enabled('prefsCancel'));

    assert.deepEqual(page.commandsOf(() => page.click('prefsReset')), ['app:201']);
    page.event('Prefs.OnReset');
    assert.equal($('prefQuality').value, '6');
    assert.equal($('prefSaveSize').value, '1000');
    assert.ok(!page.enabled('prefsReset') && !page.enabled('prefsApply') && !page.enabled('prefsCancel'));
    assert.deepEqual(page.commandsOf(() => page.click('prefsReset')), [], 'a disabled button ignores clicks');

    page.event('Prefs.OnError');
    assert.deepEqual([page.box().title, page.box().text], [page.t('prefsGfxTitle'), page.t('GFXError')]);
    assert.ok(!page.enabled('prefsReinstall'));
    page.close();
});

test('preferences in the progressive mode and without future updates', async () => {
    const progressive = await startedPage({ progressiveDownload: '1' });
    assert.ok(progressive.enabled('prefFullUpdates') && progressive.enabled('prefRequested'));
    progressive.close();
    const noFull = await startedPage({ progressiveDownload: '1', DownloadFullPatch: '0' });
    assert.ok(!noFull.enabled('prefFullUpdates') && noFull.enabled('prefRequested'));
    assert.equal(noFull.document.getElementById('prefFullUpdates').checked, false);
    noFull.close();
    const noFuture = await startedPage({ UseFuturePatch: '0', PrefsReinstallButtonShow: '0' });
    assert.ok(!noFuture.enabled('prefFuture') && !noFuture.enabled('prefLimitActive') &&
              !noFuture.enabled('prefLimitRun'));
    assert.ok(!noFuture.visible('prefsReinstall'));
    noFuture.close();
});
