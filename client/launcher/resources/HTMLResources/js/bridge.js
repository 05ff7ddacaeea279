// How the page talks to the program. A command is the text "app:" + number ["@" + argument].
// The host's page object takes it and answers true; a navigation is the last resort, because
// navigations made in one script run are merged and all but the last lost.

var Bridge = {
    Post: function (text) {
        var host = window.launcherHost;
        if (host && typeof host.postMessage === 'function') {
            try {
                if (host.postMessage(text) === true) {
                    return;
                }
            } catch (e) {
                // the navigation below still carries the command
            }
        }
        window.location.href = text;
    },

    // The program delivers events as an array; some hosts can only pass an object with "length"
    // and numbered keys, so both shapes are read into a plain array of texts.
    ToArray: function (data) {
        if (data === undefined || data === null) {
            return [];
        }
        if (typeof data === 'string') {
            return [data];
        }
        var count = parseInt(data.length, 10);
        if (isNaN(count) || count < 0) {
            return [];
        }
        var list = [];
        for (var i = 0; i < count; ++i) {
            var item = data[i];
            if (item === undefined) {
                item = data[String(i)];
            }
            list.push(item === undefined || item === null ? '' : String(item));
        }
        return list;
    }
};

function appCommand(number, argument) {
    var text = 'app:' + number;
    if (argument !== undefined && argument !== null) {
        text += '@' + argument;
    }
    Bridge.Post(text);
}

// Web links leave the page: the host opens them in the user's browser.
function openHref(url) {
    if (!url) {
        return;
    }
    window.location.href = 'OPEN_HREF:' + url;
}
