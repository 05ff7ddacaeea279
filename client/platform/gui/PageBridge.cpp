/*
 * Holds the script texts that link page and host in both directions. Outward, the page's object
 * fires a cancelable DOM event, which the bridge script catches from its own world and posts to a
 * message channel; cancelling the event is how it reports that the text was taken. Inward, one
 * function body serves every call.
 */
#include "platform/gui/PageBridge.h"

namespace page_host {

// Without a channel no listener is added, so postMessage in the page answers false. The click
// listener sits on the window in the bubbling phase, so a page handler that cancelled the click
// first is respected. Leading blanks are cut: " app:7" is posted as "app:7".
const char kBridgeWorldScript[] = R"JS((function () {
    // The whole command set belongs to the launcher's own pages, told by the document's origin: a frame's
    // place in the page says nothing about whose document it holds. This world's view of the location
    // and of the built-in functions is its own; the page's scripts cannot change either.
    var ownPage = false;
    try {
        ownPage = String(window.origin).toLowerCase() === 'vfs://launcher' &&
                  location.protocol === 'vfs:' && location.host.toLowerCase() === 'launcher';
    } catch (e) {
        ownPage = false;
    }
    var handlers = window.webkit && window.webkit.messageHandlers;
    var channel = handlers && (ownPage ? handlers.launcherPage : handlers.launcherFrame);
    if (!channel) {
        return;
    }
    document.addEventListener('launcher-command', function (event) {
        if (typeof event.detail !== 'string') {
            return;
        }
        event.preventDefault();
        channel.postMessage(event.detail);
    }, true);
    window.addEventListener('click', function (event) {
        if (event.defaultPrevented || event.button !== 0) {
            return;
        }
        for (var node = event.target; node; node = node.parentNode) {
            if (node.nodeName === 'A' || node.nodeName === 'AREA') {
                var href = node.getAttribute('href');
                if (href && /^\s*app:/i.test(href)) {
                    event.preventDefault();
                    channel.postMessage(href.replace(/^\s+/, ''));
                }
                return;
            }
        }
    }, false);
})();)JS";

// dispatchEvent returns false once a listener has cancelled the event, hence the negation.
// String() matters because the bridge ignores a detail that is not a string.
const char kPageWorldScript[] = R"JS((function () {
    var host = {
        postMessage: function (text) {
            var event = document.createEvent('CustomEvent');
            event.initCustomEvent('launcher-command', false, true, String(text));
            return !document.dispatchEvent(event);
        }
    };
    try {
        Object.defineProperty(window, 'launcherHost', { value: host, configurable: false, writable: false });
    } catch (e) {
    }
})();)JS";

// For texts "a" and "b", spread 1 calls f("a", "b") and spread 0 calls f(["a", "b"]). The
// function's own result is dropped; a throw makes the call finish with an error.
const char kCallFunctionBody[] = R"JS(var target = window[name];
if (typeof target !== 'function') {
    throw new Error('Unknown name.');
}
var list = [];
for (var i = 0; i < count; ++i) {
    list.push(String(args[String(i)]));
}
if (spread) {
    target.apply(window, list);
} else {
    target.call(window, list);
}
return true;)JS";

} // namespace page_host
