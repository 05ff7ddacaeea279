// The page frame: event dispatch, the handshake, message boxes, texts, locales and number texts.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { loadPage, archive, JSDOM } = require('./harness.js');

const moduleOrder = ['Prefs', 'LauncherUpdate', 'LauncherDownload', 'Locale', 'GlobalOverride', 'InitialCheck',
                     'CheckAttributes', 'SysPZRun', 'SysPZDownload', 'SysPZInstall', 'Patching', 'Repair',
                     'Downloader', 'FastCheck', 'FullCheck', 'CheckFullVersion', 'Game'];

test('events are offered to the modules in order and the first taker ends the dispatch', async () => {
    const page = await loadPage('launcher.htm');
    const w = page.window;
    for (let taker = -1; taker < moduleOrder.length; ++taker) {
        const calls = [];
        for (const [index, name] of moduleOrder.entries()) {
            w[name].TranslateMessage = (event) => {
                calls.push(name);
                return index === taker;
            };
        }
        const frameTook = w.App.TranslateMessage;
        let frameCalled = false;
        w.App.TranslateMessage = (...args) => {
            frameCalled = true;
            return frameTook.apply(w.App, args);
        };
        page.event('Some.Event', 'x');
        w.App.TranslateMessage = frameTook;
        const expected = taker < 0 ? moduleOrder : moduleOrder.slice(0, taker + 1);
        assert.deepEqual(calls, expected, 'taker ' + taker);
        assert.equal(frameCalled, taker < 0, 'frame asked after taker ' + taker);
    }
    page.close();
});

test('an event nobody knows is dropped without a command, a box or an error', async () => {
    const page = await loadPage('launcher.htm');
    for (const message of [['Nobody.Knows', 'x'], ['Patching.OnNothing'], ['NoDot'], []]) {
        const commands = page.commandsOf(() => page.window.MessageProc(message));
        assert.deepEqual(commands, [], JSON.stringify(message));
    }
    assert.equal(page.box(), null);
    assert.deepEqual(page.scriptErrors, []);
    assert.deepEqual(page.consoleErrors, []);
    page.close();
});

test('the event may arrive as an object with a length and numbered texts', async () => {
    const page = await loadPage('launcher.htm');
    page.window.MessageProc({ length: 2, 0: 'Launcher.SetLogin', 1: 'bob' });
    assert.equal(page.document.getElementById('login').value, 'bob');
    page.window.MessageProc({ length: '2', '0': 'Launcher.SetLogin', '1': 'alice' });
    assert.equal(page.document.getElementById('login').value, 'alice');
    page.close();
});

test('AppReady asks for the override and answers 666 within the call', async () => {
    const page = await loadPage('launcher.htm');
    assert.deepEqual(page.commandsOf(() => page.event('AppReady')), ['app:1010', 'app:666']);
    assert.equal(page.window.App.isReady, true);

    // The answer also goes out when the page's own preparation fails.
    const broken = await loadPage('launcher.htm');
    broken.window.Launcher.UpdateLoginBox = () => {
        throw new Error('broken');
    };
    assert.deepEqual(broken.commandsOf(() => broken.event('AppReady')), ['app:1010', 'app:666']);
    assert.equal(broken.box().title, broken.t('JavaScriptErrorMessage'));
    page.close();
    broken.close({ scriptErrorsExpected: true });
});

test('a command the host object refuses leaves the page as a navigation', async () => {
    const page = await loadPage('launcher.htm', { channel: 'refusing' });
    page.window.appCommand(1002);
    // The DOM has no navigation of its own: it reports the attempt instead of making it.
    assert.equal(page.consoleErrors.length, 1);
    assert.match(page.consoleErrors[0].message, /navigation/);
    page.close({ scriptErrorsExpected: true });
});

test('closing asks once; Esc presses the open confirmation\'s Cancel', async () => {
    const page = await loadPage('launcher.htm');
    page.key(27);
    let box = page.box();
    assert.equal(box.text, page.t('exitConfirmMsg'));
    assert.deepEqual(box.buttons, ['ok', 'cancel']);
    assert.equal(page.window.App.exitConfirm, true);

    page.click('winClose');
    assert.equal(page.box().depth, 1, 'a second close shows nothing new');

    assert.deepEqual(page.commandsOf(() => page.key(27)), []);
    assert.equal(page.box(), null);
    assert.equal(page.window.App.exitConfirm, false);

    page.key(115);
    assert.deepEqual(page.commandsOf(() => page.key(13)), ['app:1002'], 'Enter presses OK');

    page.window.App.exitFlag = true;
    assert.deepEqual(page.commandsOf(() => page.key(27)), ['app:1002'], 'no question once a road has ended');
    assert.equal(page.key(65, { ctrlKey: true }).defaultPrevented, true, 'no select-all');
    assert.equal(page.key(65, { ctrlKey: true, target: 'login' }).defaultPrevented, true);
    assert.equal(page.key(65).defaultPrevented, false, 'typing goes on');
    const menu = new page.window.MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    page.document.body.dispatchEvent(menu);
    assert.equal(menu.defaultPrevented, true, 'no context menu');
    page.close();
});

test('a timed question counts down ten seconds and then runs its OK', async () => {
    const page = await loadPage('launcher.htm');
    page.window.App.isPZAdvActive = false;
    page.event('FastCheck.OnFail');
    assert.equal(page.box().timer, '10');
    const steps = [[100, '10'], [800, '10'], [100, '9'], [8050, '1'], [949, '1']];
    for (const [ms, shown] of steps) {
        assert.deepEqual(page.commandsOf(() => page.clock.tick(ms)), []);
        assert.equal(page.box().timer, shown, 'after ' + page.clock.now + ' ms');
    }
    assert.deepEqual(page.commandsOf(() => page.clock.tick(1)), ['app:50']);
    assert.equal(page.box(), null);
    page.close();
});

test('a timed question waits while another box covers it', async () => {
    const page = await loadPage('launcher.htm');
    page.window.App.isPZAdvActive = false;
    page.event('FastCheck.OnFail');
    page.clock.tick(3000);
    page.event('Launcher.OnTQdiagRunError', 'missing <file>');
    let box = page.box();
    assert.equal(box.depth, 2);
    assert.equal(box.title, page.t('RunTQdiagErrorTitle'));
    assert.equal(box.text, 'missing <file>', 'the description is shown as text');
    assert.deepEqual(page.commandsOf(() => page.clock.tick(20000)), []);
    page.press('ok');
    box = page.box();
    assert.equal(box.timer, '7');
    assert.deepEqual(page.commandsOf(() => page.clock.tick(7000)), ['app:50']);
    page.close();
});

test('box buttons: replacements, the close button and the keys', async () => {
    const page = await loadPage('launcher.htm');
    const w = page.window;
    const cases = [
        { open: () => w.AbortDbl('t', () => w.appCommand(1), () => w.appCommand(2), () => w.appCommand(3)),
          buttons: ['abort', 'retry', 'skip'], close: ['app:3'], enter: ['app:1'] },
        { open: () => w.myConfirmProgressiveCheck('t', () => w.appCommand(4), () => w.appCommand(5),
                                                 () => w.appCommand(6)),
          buttons: ['full', 'minimum', 'cancel'], close: ['app:6'], enter: ['app:4'] },
        { open: () => w.myConfirm('t', () => w.appCommand(7), () => w.appCommand(8)),
          buttons: ['ok', 'cancel'], close: ['app:8'], enter: ['app:7'] },
        { open: () => w.myAlert('', 't', 'error', () => w.appCommand(9)),
          buttons: ['ok'], close: ['app:9'], enter: ['app:9'] }
    ];
    for (const c of cases) {
        c.open();
        assert.deepEqual(page.box().buttons, c.buttons);
        assert.deepEqual(page.commandsOf(() => page.click('msgClose')), c.close);
        c.open();
        assert.deepEqual(page.commandsOf(() => page.key(13)), c.enter);
        assert.equal(page.box(), null);
    }
    w.myAlert('', 'untitled');
    assert.equal(page.box().title, page.t('confirmMsg'));
    page.press('ok');
    for (const [status, key] of [['error', 'msgErrorState'], ['question', 'msgQuestionState'],
                                 [undefined, 'msgWarningState']]) {
        w.myMessagePush({ text: 't', status, timed: true });
        assert.equal(page.box().title, page.t(key));
        page.press('ok');
    }
    page.close();
});

test('an action may open the next box; closing shows the one below', async () => {
    const page = await loadPage('launcher.htm');
    const w = page.window;
    w.myAlert('first', 'one');
    w.myConfirm('two', () => w.myAlert('third', 'three'));
    page.press('ok');
    assert.equal(page.box().title, 'third');
    assert.equal(page.box().depth, 2);
    page.press('ok');
    assert.equal(page.box().title, 'first');
    page.press('ok');
    assert.equal(page.box(), null);
    page.close();
});

test('support, repair and requirement links are filled in and leave the page', async () => {
    const page = await loadPage('launcher.htm');
    const w = page.window;
    w.myAlert('', '<a href="{1}">a</a><a href="{2}">b</a><a href="{3}">c</a>');
    const links = [...page.document.querySelectorAll('#msgText a')].map((a) => a.getAttribute('href'));
    assert.deepEqual(links, [page.t('supportURL'), page.t('repairURL'), page.t('requirementURL')]);
    const opened = [];
    w.openHref = (url) => opened.push(url);
    page.document.querySelector('#msgText a').dispatchEvent(new w.MouseEvent('click', { bubbles: true,
                                                                                        cancelable: true }));
    assert.deepEqual(opened, [page.t('supportURL')]);
    page.close();
});

test('a script error shows the error box and the page keeps running', async () => {
    const page = await loadPage('launcher.htm');
    page.window.Downloader.handlers.OnProgress = () => {
        throw new Error('boom');
    };
    page.event('Downloader.OnProgress', '1', '2', '3', '4', '5', '6');
    const box = page.box();
    assert.equal(box.title, page.t('JavaScriptErrorMessage'));
    assert.ok(box.text.includes('4.1'));
    assert.ok(box.html.includes(page.t('supportURL')));
    page.press('ok');
    assert.deepEqual(page.commandsOf(() => page.event('LauncherUpdate.OnNoNeedUpdate')), ['app:80']);
    page.close({ scriptErrorsExpected: true });
});

test('locales: unknown ones ask for the first, known ones retranslate the page', async () => {
    const page = await loadPage('launcher.htm');
    assert.deepEqual(page.commandsOf(() => page.event('Locale.OnLoad', 'klingon')), ['app:100@rus']);
    assert.deepEqual(page.commandsOf(() => page.event('Locale.OnLoad', '')), ['app:100@rus']);
    page.window.App.isPZAdvActive = false;
    page.event('Patching.OnRequest', '2.4.1');
    assert.deepEqual(page.commandsOf(() => page.event('Locale.OnLoad', 'rus')), []);
    assert.equal(page.text('windowTitle'), 'Талворы Онлайн 2.4.1');
    assert.equal(page.text('tab-news'), 'Новости');
    assert.ok(page.document.getElementById('frame-news').getAttribute('src').startsWith(page.t('newsURL')));
    page.window.Status.key('ReadyToPlay');
    page.event('Locale.OnLoad', 'eng');
    assert.equal(page.text('tab-news'), 'News');
    assert.equal(page.text('statusLine'), 'Ready to play', 'dynamic texts follow the locale');
    assert.equal(page.text('windowTitle'), 'Talvor Online 2.4.1', 'the title keeps the version');
    assert.equal(page.document.title, 'Talvor Online 2.4.1');
    assert.ok(page.document.body.classList.contains('locale-eng'));
    assert.ok(!page.document.body.classList.contains('locale-rus'));
    assert.ok(page.document.getElementById('frame-news').getAttribute('src').includes('/en/news.html'));
    assert.equal(page.window.getText('no-such-key'), '');
    assert.deepEqual(page.commandsOf(() => page.event('Locale.SetMainSite', 'x')), []);
    page.close();
});

test('the language selector asks the program for the chosen locale', async () => {
    const page = await loadPage('launcher.htm');
    const commands = page.commandsOf(() => page.window.Locale.Init());
    assert.deepEqual(commands, ['app:10', 'app:11@|']);
    assert.ok(page.visible('langBox'));
    const select = page.document.getElementById('langSelect');
    assert.deepEqual([...select.options].map((o) => o.value), ['rus', 'eng']);
    select.value = 'eng';
    const chosen = page.commandsOf(() => select.dispatchEvent(new page.window.Event('change', { bubbles: true })));
    assert.deepEqual(chosen, ['app:100@eng']);
    page.window.Locale.list = ['rus'];
    assert.deepEqual(page.commandsOf(() => page.window.Locale.Init()), ['app:10', 'app:11@|']);
    assert.ok(!page.visible('langBox'), 'one language needs no selector');
    page.close();
});

test('frame events: window activity, demo and download states, the login and the error ends', async () => {
    const page = await loadPage('launcher.htm');
    page.event('OnWindowActiveStateChanged', '0', '1');
    assert.ok(page.document.body.classList.contains('inactive'));
    page.event('OnWindowActiveStateChanged', '1', '0');
    assert.ok(!page.document.body.classList.contains('inactive'));
    page.event('App.SetDemoState', '2');
    page.event('App.SetDownloadFullState', '1');
    assert.equal(page.window.App.isDemo, 2);
    assert.equal(page.window.App.isDownloadFull, 1);

    for (const [event, status, text] of [['Launcher.OnDiskSpaceError', 'NoDiskSpaceMsg', 'DiskSpaceError'],
                                         ['Launcher.OnAccessRightsError', 'NoAccessRightsMsg', 'AccessRightsError']]) {
        const errorPage = await loadPage('launcher.htm');
        errorPage.window.Button.show('btnCancel');
        assert.deepEqual(errorPage.commandsOf(() => errorPage.event(event)), ['app:0']);
        assert.equal(errorPage.text('statusLine'), errorPage.t(status));
        assert.deepEqual([errorPage.box().title, errorPage.box().text],
                         [errorPage.t('DownloadErrorTitle'), errorPage.t(text)]);
        assert.ok(errorPage.visible('btnExit') && !errorPage.visible('btnCancel'));
        assert.equal(errorPage.window.App.exitFlag, true);
        errorPage.close();
    }
    page.close();
});

test('a step that knows what is missing says so: the room it needs, the folders it cannot write', async () => {
    const cases = [['Launcher.OnDiskSpaceError', ['5242880'], 'NoDiskSpaceMsg',
                    (p) => p.t('DiskSpaceNeededMsg') + ' 5' + p.t('sizeMB') + p.t('DiskSpaceNeededAdvice')],
                   ['Launcher.OnAccessRightsError', ['/games/Talvor/Data/Packs', 'C:\\Talvor\\bin'], 'NoAccessRightsMsg',
                    (p) => p.t('FoldersNotWritableMsg') + '/games/Talvor/Data/PacksC:/Talvor/bin' +
                           p.t('FoldersNotWritableAdvice')]];
    for (const [event, data, status, text] of cases) {
        const page = await loadPage('launcher.htm');
        page.event('Locale.OnLoad', 'eng');
        assert.deepEqual(page.commandsOf(() => page.event(event, ...data)), ['app:0']);
        assert.equal(page.text('statusLine'), page.t(status));
        assert.deepEqual([page.box().title, page.box().text], [page.t(status), text(page)], event);
        assert.ok(page.visible('btnExit'));
        page.close();
    }
});

test('a link no program opens is told in a box, in the page\'s locale', async () => {
    for (const locale of ['rus', 'eng']) {
        const page = await loadPage('launcher.htm');
        page.event('Locale.OnLoad', locale);
        const texts = page.window.Locale.texts[locale];
        assert.ok(texts.linkOpenErrorTitle && texts.linkOpenErrorMsg, locale);
        assert.deepEqual(page.commandsOf(() => page.event('Launcher.OnLinkOpenError', 'https://a.example/?a=<b>')),
                         []);
        const box = page.box();
        assert.equal(box.title, texts.linkOpenErrorTitle, locale);
        assert.equal(box.text, texts.linkOpenErrorMsg + 'https://a.example/?a=<b>', locale);
        assert.deepEqual(box.buttons, ['ok']);
        page.press('ok');
        assert.equal(page.box(), null);
        page.close();
    }
});

test('the access-rights error tells what is wrong with the folder, not to run as an administrator', async () => {
    const page = await loadPage('launcher.htm');
    for (const code of page.window.Locale.list) {
        const text = page.window.Locale.texts[code].AccessRightsError;
        assert.ok(text, code);
        assert.doesNotMatch(text, /administrat|администратор/i, code);
    }
    page.close();
});

test('helper commands of the frame', async () => {
    const page = await loadPage('launcher.htm');
    const w = page.window;
    const cases = [
        [() => w.App.Exit(), 'app:1002'], [() => w.App.SafeRestart(), 'app:1004'],
        [() => w.App.Terminate(false), 'app:10002@false'], [() => w.App.UnsafeRestart(), 'app:10002@true'],
        [() => w.App.Minimize(), 'app:2001'], [() => w.App.Break(), 'app:0'],
        [() => w.Launcher.RunTQdiag(), 'app:3800'], [() => w.Downloader.ReserveChannel(true), 'app:12@true'],
        [() => w.Downloader.ReserveChannel(true, 150), 'app:12@true:150'],
        [() => w.Downloader.ReserveChannel(false), 'app:12@false']
    ];
    for (const [run, command] of cases) {
        assert.deepEqual(page.commandsOf(run), [command]);
    }
    page.close();
});

test('size and number texts are cut, grouped and written with a decimal comma', async () => {
    const page = await loadPage('launcher.htm');
    const w = page.window;
    const KiB = 1024;
    const MiB = KiB * KiB;
    const GiB = MiB * KiB;
    const fine = [
        [0, 0, '0 Б'], [1023, 0, '1023 Б'], [1024, 0, '1 КБ'], [1536, 1, '1,5 КБ'], [1535, 1, '1,4 КБ'],
        [MiB - 1, 0, '1023 КБ'], [MiB, 0, '1 МБ'], [2.75 * GiB, 2, '2,75 ГБ'], [5 * 1024 * GiB, 0, '5120 ГБ'],
        ['1099511627776', 1, '1024 ГБ'], [GiB - 1, 1, '1023,9 МБ']
    ];
    for (const [bytes, decimals, expected] of fine) {
        assert.equal(w.fineSize(bytes, decimals), expected, `fineSize(${bytes}, ${decimals})`);
    }
    const peer = [
        [0, undefined, '0'], [1023, undefined, '0'], [1234567 * KiB, undefined, '1 234 567'], [1536, 1, '1,5'],
        [1234.56 * KiB, 1, '1 234,5'], ['2048', 0, '2'], [999999 * KiB, 1, '999 999']
    ];
    for (const [bytes, decimals, expected] of peer) {
        assert.equal(w.peerSizeKb(bytes, decimals), expected, `peerSizeKb(${bytes}, ${decimals})`);
    }
    const grouped = [[0, '0'], [999, '999'], [1000, '1\u00a0000'], [1234567, '1\u00a0234\u00a0567'],
                     ['4294967296', '4\u00a0294\u00a0967\u00a0296']];
    for (const [bytes, expected] of grouped) {
        assert.equal(w.formatBytes(bytes), expected, `formatBytes(${bytes})`);
    }
    page.close();
});

test('every text key the page uses exists in every locale', async () => {
    const page = await loadPage('launcher.htm');
    const { entries } = archive();
    const used = new Set();
    const patterns = [/getText\('([A-Za-z0-9_]+)'\)/g, /getDynamicText\('([A-Za-z0-9_]+)'\)/g,
                      /Status\.key\('([A-Za-z0-9_]+)'/g, /data-(?:text|title)="([A-Za-z0-9_]+)"/g,
                      /'(btn_[A-Za-z_]+|size[A-Z][A-Za-z]*|limit[A-Z0-9][A-Za-z0-9]*|saveSize[A-Z0-9][A-Za-z0-9]*|gfxQuality[A-Z][A-Za-z]*|ripError[A-Za-z]+|msg[A-Z][A-Za-z]*State|[A-Za-z]+URL)'/g];
    for (const [name, bytes] of entries) {
        if (!/^(Launcher\/res\/launcher\.htm|HTMLResources\/js\/(?!lib\/|locale\/|firewall)[^/]+\.js|HTMLResources\/js\/roads\/)/.test(name)) {
            continue;
        }
        const text = bytes.toString('utf8');
        for (const pattern of patterns) {
            for (const match of text.matchAll(pattern)) {
                used.add(match[1]);
            }
        }
    }
    assert.ok(used.size > 100, 'keys found: ' + used.size);
    const locales = page.window.Locale.texts;
    const rusKeys = Object.keys(locales.rus).sort();
    assert.deepEqual(Object.keys(locales.eng).sort(), rusKeys, 'both locales have the same keys');
    // Flags the shipped locales leave out on purpose: they read as empty.
    const absent = ['ePay', 'isChn', 'chnSrvlistUrl'];
    for (const key of used) {
        assert.ok(rusKeys.includes(key) || absent.includes(key), 'missing text ' + key);
    }
    for (const key of absent) {
        assert.equal(page.window.getText(key), '', key);
    }
    for (const table of ['GameStartError', 'NetError', 'ServerErrorMsg', 'JavaScriptErrorMsg', 'RipFileMsg',
                         'RipFileState', 'ProgressivePZState', 'SysPZStateErrorMsg', 'PatchErrorMsg']) {
        const t = page.window[table];
        assert.deepEqual(Object.keys(t.eng).sort(), Object.keys(t.rus).sort(), table);
    }
    assert.deepEqual(Object.keys(page.window.GameStartError.rus).map(Number).sort((a, b) => a - b),
                     [-13, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1]);
    assert.deepEqual(Object.keys(page.window.NetError.rus).map(Number).sort((a, b) => a - b),
                     [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    page.close();
});

test('the Russian texts the program ships with', async () => {
    const page = await loadPage('launcher.htm');
    const shipped = {
        exitConfirmMsg: 'Вы действительно хотите выйти?',
        updateReadyMsg: 'Получено обновление. Выполнить установку?',
        startCheckQuestion: 'Запустить процесс проверки и починки?',
        FastCheckFailMsg: 'Обнаружено повреждение версии. Произвести починку?',
        DownloadError: 'Торрент поврежден или не содержит нужных файлов.',
        connectionWaitingMsg: 'Ожидание соединения',
        checkInCachMsg: 'Проверка кэша...'
    };
    for (const [key, text] of Object.entries(shipped)) {
        assert.equal(page.window.Locale.texts.rus[key], text, key);
    }
    assert.ok(page.window.ServerErrorMsg.rus['-4'].replace(/<[^>]+>/g, '').startsWith(
        'Запрашиваемый файл не найден на сервере'));
    const flags = { progressiveDownload: '0', forcePlayButton: '0', IsAllTabsEnabled: '1', RegistrationInLauncher: '1',
                    LoginInLauncher: '1', UseLocalPatch: '1', DownloadFullPatch: '1', UseFuturePatch: '1',
                    PrefsReinstallButtonShow: '1', isJpn: '0' };
    for (const [key, value] of Object.entries(flags)) {
        assert.equal(page.window.Locale.texts.rus[key], value, key);
    }
    assert.equal(page.window.Locale.titles.rus, 'Русский');
    page.close();
});

test('firewall pages: the double ready, the locale and the two answers', async () => {
    for (const [name, agree, close, key] of [['Firewall.htm', 'fwAccept', 'fwCancel', 'mainHeaderText'],
                                             ['FirewallPost.htm', 'fwOk', 'fwExit', 'post']]) {
        const page = await loadPage(name);
        assert.deepEqual(page.sent, [], name + ': one ready alone asks nothing');
        assert.deepEqual(page.commandsOf(() => page.event('AppReady')), ['app:10', 'app:666']);
        assert.deepEqual(page.commandsOf(() => page.event('AppReady')), ['app:666'], 'locale asked once');
        page.event('FWLocale.OnLoad', 'eng');
        const english = page.document.querySelector(`[data-text="${key}"]`).textContent;
        page.event('FWLocale.OnLoad', 'RUS-unknown');
        const fallback = page.document.querySelector(`[data-text="${key}"]`).textContent;
        assert.notEqual(english, fallback);
        assert.equal(fallback, page.window.FirewallTexts.texts.rus[key]);
        assert.deepEqual(page.commandsOf(() => page.click(agree)), ['app:77']);
        assert.deepEqual(page.commandsOf(() => page.click(close)), ['app:1002']);
        assert.deepEqual(page.commandsOf(() => page.click('fwClose')), ['app:1002']);
        assert.deepEqual(page.commandsOf(() => page.event('Other.Event')), []);
        page.close();
    }
});

test('the archive holds what the pages reference', async () => {
    const { entries, comment } = archive();
    assert.equal(comment, 0);
    for (const name of ['launcher.htm', 'Firewall.htm', 'FirewallPost.htm']) {
        const html = entries.get('Launcher/res/' + name).toString('utf8');
        for (const match of html.matchAll(/(?:src|href)="\/([^"]+)"/g)) {
            assert.ok(entries.has(match[1]), `${name} references missing ${match[1]}`);
        }
    }
    const css = entries.get('HTMLResources/css/launcher.css').toString('utf8');
    for (const match of css.matchAll(/url\(\/([^)]+)\)/g)) {
        assert.ok(entries.has(match[1]), 'launcher.css references missing ' + match[1]);
    }
    assert.ok(fs.existsSync(__filename));
});

test('every frame of the pages is sandboxed: scripts, forms and popups, never the whole window', async () => {
    const { entries } = archive();
    let frames = 0;
    for (const name of ['launcher.htm', 'Firewall.htm', 'FirewallPost.htm']) {
        const html = entries.get('Launcher/res/' + name).toString('utf8');
        const dom = new JSDOM(html);
        for (const frame of dom.window.document.querySelectorAll('iframe, frame')) {
            ++frames;
            const id = name + '#' + frame.id;
            assert.ok(frame.hasAttribute('sandbox'), id + ' has no sandbox');
            const tokens = frame.getAttribute('sandbox').toLowerCase().split(/\s+/).filter(Boolean);
            for (const needed of ['allow-scripts', 'allow-forms', 'allow-popups']) {
                assert.ok(tokens.includes(needed), id + ' lacks ' + needed);
            }
            for (const refused of ['allow-top-navigation', 'allow-top-navigation-by-user-activation',
                                   'allow-top-navigation-to-custom-protocols', 'allow-popups-to-escape-sandbox']) {
                assert.ok(!tokens.includes(refused), id + ' allows ' + refused);
            }
        }
        dom.window.close();
    }
    assert.equal(frames, 6);
});
