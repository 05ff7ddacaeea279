// Loads the launcher's pages from the built page archive into a DOM, with a command sink that
// records every "app:" text and a hand-driven clock in place of the page's timers.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');

const repoRoot = path.resolve(__dirname, '..', '..', '..');
const modules = process.env.PAGE_MODULES || path.join(repoRoot, 'client', 'launcher', 'resources', 'node_modules');
const { JSDOM, ResourceLoader, VirtualConsole } = require(path.join(modules, 'jsdom'));

// The entries of a zip archive, read from its central directory.
function readZip(bytes) {
    const eocd = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
    if (eocd < 0) {
        throw new Error('no end of central directory');
    }
    const count = bytes.readUInt16LE(eocd + 10);
    let offset = bytes.readUInt32LE(eocd + 16);
    const entries = new Map();
    for (let i = 0; i < count; ++i) {
        if (bytes.readUInt32LE(offset) !== 0x02014b50) {
            throw new Error('bad central directory entry');
        }
        const method = bytes.readUInt16LE(offset + 10);
        const packed = bytes.readUInt32LE(offset + 20);
        const nameLength = bytes.readUInt16LE(offset + 28);
        const extraLength = bytes.readUInt16LE(offset + 30);
        const commentLength = bytes.readUInt16LE(offset + 32);
        const local = bytes.readUInt32LE(offset + 42);
        const name = bytes.toString('utf8', offset + 46, offset + 46 + nameLength);
        const dataStart = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
        const data = bytes.subarray(dataStart, dataStart + packed);
        entries.set(name, method === 8 ? zlib.inflateRawSync(data) : Buffer.from(data));
        offset += 46 + nameLength + extraLength + commentLength;
    }
    return { entries, comment: bytes.readUInt16LE(eocd + 20) };
}

let archiveCache = null;

// The archive the build made, or a fresh one packed from the sources when run outside the build.
function archive() {
    if (archiveCache) {
        return archiveCache;
    }
    let file = process.env.PAGE_ARCHIVE;
    if (!file || !fs.existsSync(file)) {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pages-'));
        file = path.join(dir, 'LauncherResources.pak');
        execFileSync(path.join(repoRoot, 'scripts', 'pack-resources'),
                     [path.join(repoRoot, 'client', 'launcher', 'resources'), file]);
    }
    archiveCache = readZip(fs.readFileSync(file));
    return archiveCache;
}

// Resolves a vfs: address the way the host does: host and path first, then the path alone.
function entryFor(url) {
    const parsed = new URL(url);
    if (parsed.protocol !== 'vfs:') {
        return null;
    }
    const pathName = decodeURIComponent(parsed.pathname).replace(/^\/+/, '');
    const { entries } = archive();
    return entries.get(parsed.host + '/' + pathName) || entries.get(pathName) || null;
}

class ArchiveLoader extends ResourceLoader {
    constructor(requests) {
        super();
        this.requests = requests;
    }

    fetch(url) {
        this.requests.push(url);
        const entry = entryFor(url);
        // Remote frames are pages outside the launcher: nothing is fetched.
        return entry ? Promise.resolve(entry) : null;
    }
}

// A clock the test moves by hand; intervals run as often as their period fits.
class FakeClock {
    constructor() {
        this.now = 0;
        this.nextId = 1;
        this.timers = new Map();
    }

    install(window) {
        window.setTimeout = (fn, ms) => this.add(fn, ms, false);
        window.setInterval = (fn, ms) => this.add(fn, ms, true);
        window.clearTimeout = (id) => this.timers.delete(id);
        window.clearInterval = (id) => this.timers.delete(id);
    }

    add(fn, ms, repeat) {
        const id = this.nextId++;
        const period = Math.max(0, Number(ms) || 0);
        this.timers.set(id, { fn, due: this.now + period, period, repeat });
        return id;
    }

    tick(ms) {
        const end = this.now + ms;
        for (;;) {
            let nextId = null;
            let next = null;
            for (const [id, timer] of this.timers) {
                if (timer.due <= end && (next === null || timer.due < next.due)) {
                    nextId = id;
                    next = timer;
                }
            }
            if (next === null) {
                break;
            }
            this.now = next.due;
            if (next.repeat) {
                next.due += Math.max(1, next.period);
            } else {
                this.timers.delete(nextId);
            }
            if (typeof next.fn === 'function') {
                next.fn();
            }
        }
        this.now = end;
    }
}

// Loads a page of the archive. `channel`: "host" (the host's page object takes every command) or
// "refusing" (the object answers false, so the page falls back to navigating).
async function loadPage(name, { channel = 'host' } = {}) {
    const requests = [];
    const sent = [];
    const navigations = [];
    const consoleErrors = [];
    const clock = new FakeClock();
    const virtualConsole = new VirtualConsole();
    virtualConsole.on('jsdomError', (error) => consoleErrors.push(error));
    const html = archive().entries.get('Launcher/res/' + name);
    if (!html) {
        throw new Error('page missing from the archive: ' + name);
    }
    const dom = new JSDOM(html, {
        url: 'vfs://Launcher/res/' + name,
        runScripts: 'dangerously',
        resources: new ArchiveLoader(requests),
        pretendToBeVisual: false,
        virtualConsole,
        beforeParse(window) {
            clock.install(window);
            if (channel === 'host') {
                window.launcherHost = { postMessage: (text) => { sent.push(String(text)); return true; } };
            } else if (channel === 'refusing') {
                window.launcherHost = { postMessage: () => false };
            }
        }
    });
    const { window } = dom;
    await new Promise((resolve) => window.addEventListener('load', resolve));
    const scriptErrors = [];
    if (typeof window.showJavaScriptError === 'function') {
        const shown = window.showJavaScriptError;
        window.showJavaScriptError = function () {
            scriptErrors.push(new Error('script error box'));
            return shown.apply(this, arguments);
        };
    }
    return new Page(dom, { sent, requests, clock, consoleErrors, scriptErrors, navigations });
}

class Page {
    constructor(dom, parts) {
        Object.assign(this, parts);
        this.dom = dom;
        this.window = dom.window;
        this.document = dom.window.document;
    }

    $(selector) {
        return this.window.jQuery(selector);
    }

    // Sends one event the way the program does: one array, the name first.
    event(name, ...data) {
        return this.window.MessageProc([name, ...data.map(String)]);
    }

    // Events sent in order; returns the commands they caused.
    commandsOf(fn) {
        const start = this.sent.length;
        fn();
        return this.sent.slice(start);
    }

    clear() {
        this.sent.length = 0;
    }

    visible(id) {
        const el = this.document.getElementById(id);
        if (!el) {
            return false;
        }
        for (let node = el; node && node.classList; node = node.parentElement) {
            if (node.classList.contains('hidden')) {
                return false;
            }
        }
        return true;
    }

    enabled(id) {
        const el = this.document.getElementById(id);
        return !!el && !el.classList.contains('disabled');
    }

    text(id) {
        const el = this.document.getElementById(id);
        return el ? el.textContent : '';
    }

    // The open message box, or null.
    box() {
        if (!this.visible('msgOverlay')) {
            return null;
        }
        const buttons = ['ok', 'abort', 'full', 'minimum', 'retry', 'skip', 'cancel'].filter((role) =>
            this.visible('msgBtn-' + role));
        return {
            title: this.text('msgTitle'),
            text: this.text('msgText'),
            html: this.document.getElementById('msgText').innerHTML,
            buttons,
            timer: this.visible('msgTimer') ? this.text('msgTimer') : null,
            checkbox: this.visible('msgCheckRow') ? this.text('msgCheckText') : null,
            depth: this.window.MessageBox.stack.length
        };
    }

    press(role) {
        this.click('msgBtn-' + role);
    }

    click(id) {
        const el = this.document.getElementById(id);
        if (!el) {
            throw new Error('no element ' + id);
        }
        el.dispatchEvent(new this.window.MouseEvent('click', { bubbles: true, cancelable: true }));
    }

    key(code, options = {}) {
        const target = options.target ? this.document.getElementById(options.target) : this.document.body;
        const event = new this.window.KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true },
                                                                              options));
        Object.defineProperty(event, 'keyCode', { get: () => code });
        Object.defineProperty(event, 'which', { get: () => code });
        target.dispatchEvent(event);
        return event;
    }

    t(key) {
        return this.window.getText(key);
    }

    // Closing also checks that no script failed unnoticed; tests that provoke a failure say so.
    close({ scriptErrorsExpected = false } = {}) {
        this.window.close();
        if (!scriptErrorsExpected && (this.scriptErrors.length || this.consoleErrors.length)) {
            const first = this.consoleErrors[0];
            throw new Error('script failures on the page: ' + (this.scriptErrors.length + this.consoleErrors.length) +
                            (first ? ' ' + first.message + ' ' + (first.detail && first.detail.stack) : ''));
        }
    }
}

module.exports = { loadPage, archive, readZip, FakeClock, JSDOM };
