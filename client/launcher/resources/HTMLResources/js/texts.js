// Texts by key. Every locale brings one object of texts; the error tables hold one object of
// HTML texts per locale, keyed by the code the program reports.

var GameStartError = {};
var NetError = {};
var ServerErrorMsg = {};
var RipFileMsg = {};
var RipFileState = {};
var ProgressivePZState = {};
var SysPZStateErrorMsg = {};
var JavaScriptErrorMsg = {};
var PatchErrorMsg = {};

var Locale = {
    // Locale codes in the order of the language selector; the first is the fallback.
    list: [],
    titles: {},
    texts: {},
    // The locale the program reported last; null until it has reported one (an empty report is a
    // locale the page does not know).
    current: null,

    Register: function (code, title, texts) {
        if (!this.texts[code]) {
            this.list.push(code);
        }
        this.titles[code] = title;
        this.texts[code] = texts;
    },

    RegisterTable: function (table, code, entries) {
        table[code] = entries;
    },

    Knows: function (code) {
        return Object.prototype.hasOwnProperty.call(this.texts, code);
    },

    First: function () {
        return this.list.length ? this.list[0] : '';
    },

    // Until the program has named a locale the page speaks its first one, so that the frame is
    // never shown without texts.
    Active: function () {
        return this.current || this.First();
    }
};

function getText(key) {
    var texts = Locale.texts[Locale.Active()];
    if (!texts || !Object.prototype.hasOwnProperty.call(texts, key)) {
        return '';
    }
    return String(texts[key]);
}

// Locale flags are texts "0"/"1"; anything else counts as 0.
function getFlag(key) {
    var value = parseInt(getText(key), 10);
    return isNaN(value) ? 0 : value;
}

function getTableText(table, code) {
    var entries = table[Locale.Active()];
    if (!entries || !Object.prototype.hasOwnProperty.call(entries, String(code))) {
        return '';
    }
    return entries[String(code)];
}

function hasTableText(table, code) {
    return getTableText(table, code) !== '';
}

function escapeHtml(text) {
    return String(text === undefined || text === null ? '' : text)
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;')
        .replace(/'/g, '&#39;');
}

// A text that follows locale changes: every span made here is retranslated by setLocale.
function getDynamicText(key) {
    return '<span class="dynamic-text" data-key="' + escapeHtml(key) + '">' + getText(key) + '</span>';
}

// The support, repair and requirement links of the current locale.
function fillLinks(text) {
    return String(text)
        .replace(/\{1\}/g, escapeHtml(getText('supportURL')))
        .replace(/\{2\}/g, escapeHtml(getText('repairURL')))
        .replace(/\{3\}/g, escapeHtml(getText('requirementURL')));
}
