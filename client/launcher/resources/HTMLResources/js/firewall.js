// The firewall pages: a question before the rule is made and an explanation when making it failed.

var FirewallTexts = {
    list: [],
    texts: {},
    current: '',

    Register: function (code, title, texts) {
        if (!this.texts[code]) {
            this.list.push(code);
        }
        this.texts[code] = texts;
    },

    Get: function (key) {
        var texts = this.texts[this.current || this.list[0]];
        return texts && Object.prototype.hasOwnProperty.call(texts, key) ? texts[key] : '';
    }
};

var FirewallPage = {
    readyCount: 0,

    Send: function (number) {
        Bridge.Post('app:' + number);
    },

    // Ready once at document load and once at "AppReady"; the second asks for the locale.
    Ready: function () {
        FirewallPage.readyCount += 1;
        if (FirewallPage.readyCount === 2) {
            FirewallPage.Send(10);
        }
    },

    SetLocale: function (code) {
        FirewallTexts.current = Object.prototype.hasOwnProperty.call(FirewallTexts.texts, code) ? code
                                                                                              : FirewallTexts.list[0];
        var nodes = document.querySelectorAll('[data-text]');
        for (var i = 0; i < nodes.length; ++i) {
            nodes[i].textContent = FirewallTexts.Get(nodes[i].getAttribute('data-text'));
        }
        document.body.className = 'firewall locale-' + FirewallTexts.current;
    },

    Agree: function () {
        FirewallPage.Send(77);
    },

    Close: function () {
        FirewallPage.Send(1002);
    },

    Init: function () {
        var bind = function (selector, handler) {
            var nodes = document.querySelectorAll(selector);
            for (var i = 0; i < nodes.length; ++i) {
                nodes[i].addEventListener('click', function (event) {
                    event.preventDefault();
                    handler();
                });
            }
        };
        bind('.fw-agree', FirewallPage.Agree);
        bind('.fw-close', FirewallPage.Close);
        document.addEventListener('keydown', function (event) {
            if (event.keyCode === 27) {
                event.preventDefault();
                FirewallPage.Close();
            }
        });
        document.addEventListener('contextmenu', function (event) {
            event.preventDefault();
        });
        FirewallPage.SetLocale('');
        FirewallPage.Ready();
    }
};

function MessageProc(message) {
    var list = Bridge.ToArray(message);
    switch (list[0]) {
    case 'AppReady':
        FirewallPage.Ready();
        FirewallPage.Send(666);
        return true;
    case 'FWLocale.OnLoad':
        FirewallPage.SetLocale(list[1] || '');
        return true;
    default:
        return false;
    }
}

if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', FirewallPage.Init);
} else {
    FirewallPage.Init();
}
