// Number and size texts. Values are cut, never rounded up, so that a download never shows more
// than it has.

function cutDecimals(value, decimals) {
    var places = Math.max(0, parseInt(decimals, 10) || 0);
    var scale = Math.pow(10, places);
    var cut = (value < 0 ? Math.ceil(value * scale) : Math.floor(value * scale)) / scale;
    return cut === 0 ? 0 : cut;
}

function toNumber(text) {
    var value = parseFloat(text);
    return isFinite(value) ? value : 0;
}

// Groups of three digits separated by `separator`, decimal comma.
function groupDigits(value, separator) {
    var text = String(value);
    var sign = '';
    if (text.charAt(0) === '-') {
        sign = '-';
        text = text.substring(1);
    }
    var point = text.indexOf('.');
    var whole = point < 0 ? text : text.substring(0, point);
    var fraction = point < 0 ? '' : text.substring(point + 1);
    var groups = [];
    while (whole.length > 3) {
        groups.unshift(whole.substring(whole.length - 3));
        whole = whole.substring(0, whole.length - 3);
    }
    groups.unshift(whole);
    return sign + groups.join(separator) + (fraction ? ',' + fraction : '');
}

function formatNumber(value) {
    return groupDigits(value, ' ');
}

function fineSize(bytes, decimals) {
    var value = toNumber(bytes);
    var units = [
        [1024 * 1024 * 1024, 'sizeGB'],
        [1024 * 1024, 'sizeMB'],
        [1024, 'sizeKB']
    ];
    for (var i = 0; i < units.length; ++i) {
        if (value >= units[i][0]) {
            return String(cutDecimals(value / units[i][0], decimals)).replace('.', ',') + getText(units[i][1]);
        }
    }
    return String(cutDecimals(value, decimals)).replace('.', ',') + getText('sizeB');
}

function peerSizeKb(bytes, decimals) {
    return formatNumber(cutDecimals(toNumber(bytes) / 1024, decimals === undefined ? 0 : decimals));
}

function formatBytes(bytes) {
    return groupDigits(Math.floor(toNumber(bytes)), '\u00a0');
}

// Share of `done` in `total` as a percentage with one decimal; `fallback` when the total is unknown.
function percentOf(done, total, fallback) {
    var whole = toNumber(total);
    if (whole === 0) {
        return Math.max(0, Math.min(100, toNumber(fallback)));
    }
    return Math.max(0, Math.min(100, cutDecimals((toNumber(done) / whole) * 100, 1)));
}

// A path as the player reads it: the installation's own names may carry the other separator.
function shownPath(path) {
    return String(path === undefined || path === null ? '' : path).replace(/\\/g, '/');
}
