// The page's furniture: buttons, the status line, progress bars, tabs and panels.

var Button = {
    el: function (id) {
        return $('#' + id);
    },
    show: function (id) {
        this.el(id).removeClass('hidden');
    },
    hide: function (id) {
        this.el(id).addClass('hidden');
    },
    toggle: function (id, visible) {
        this.el(id).toggleClass('hidden', !visible);
    },
    enable: function (id) {
        this.el(id).removeClass('disabled').prop('disabled', false);
    },
    disable: function (id) {
        this.el(id).addClass('disabled').prop('disabled', true);
    },
    setEnabled: function (id, enabled) {
        if (enabled) {
            this.enable(id);
        } else {
            this.disable(id);
        }
    },
    isVisible: function (id) {
        var el = this.el(id);
        return el.length > 0 && !el.hasClass('hidden');
    },
    isDisabled: function (id) {
        return this.el(id).hasClass('disabled');
    },
    // A disabled button ignores clicks; the down look lasts while the mouse is pressed.
    onClick: function (id, handler) {
        var el = this.el(id);
        el.on('click', function (event) {
            event.preventDefault();
            if (!$(this).hasClass('disabled')) {
                handler.call(this, event);
            }
        });
        el.on('mousedown', function () {
            if (!$(this).hasClass('disabled')) {
                $(this).addClass('down');
            }
        });
        el.on('mouseup mouseleave', function () {
            $(this).removeClass('down');
        });
    }
};

var Status = {
    set: function (html) {
        $('#statusLine').html(html).removeClass('hidden');
    },
    key: function (key, suffix) {
        this.set(getDynamicText(key) + (suffix ? escapeHtml(suffix) : ''));
    },
    clear: function () {
        $('#statusLine').html('').addClass('hidden');
    }
};

var Progress = {
    set: function (id, percent) {
        var value = Math.max(0, Math.min(100, toNumber(percent)));
        var bar = $('#' + id);
        bar.removeClass('hidden');
        bar.find('.bar-fill').css('width', value + '%');
        bar.find('.bar-text').text(String(value).replace('.', ',') + '%');
        bar.attr('data-percent', String(value));
    },
    hide: function (id) {
        $('#' + id).addClass('hidden').removeClass('disconnected');
    },
    main: function (percent) {
        this.set('progressMain', percent);
    },
    second: function (percent) {
        this.set('progressSecond', percent);
    }
};

function showSystemMessage(text, animated) {
    $('#systemText').html(text);
    $('#systemDots').toggleClass('hidden', !animated);
    $('#systemMessage').removeClass('hidden');
}

function hideSystemMessage() {
    $('#systemMessage').addClass('hidden');
}

var Tabs = {
    toolbar: ['news', 'patchnotes', 'serverstatus', 'prefs', 'license', 'ripfiles', 'registration'],
    current: null,

    Show: function (name) {
        if ($('#view-' + name).length === 0) {
            return;
        }
        $('.view').addClass('hidden');
        $('#view-' + name).removeClass('hidden');
        $('.tab').removeClass('active');
        $('#tab-' + (name === 'pzadv' ? 'news' : name)).addClass('active');
        this.current = name;
        if (name !== 'peers') {
            App.lastActiveButton = name;
        }
        $('#btnPeers').toggleClass('active', name === 'peers');
        if (name === 'prefs') {
            this.FitScroll($('#prefsScroll'));
        }
    },

    // The preferences scroll with their own bar; the plug-in needs the panel laid out to measure it.
    FitScroll: function (area) {
        if (!$.fn.jScrollPane || !(area.height() > 0)) {
            return;
        }
        var api = area.data('jsp');
        if (api) {
            api.reinitialise();
        } else {
            area.jScrollPane({ verticalGutter: 6 });
        }
    },

    // True when the player has moved away from the start view.
    OtherActive: function () {
        var last = App.lastActiveButton;
        return last !== null && last !== 'news' && last !== 'pzadv';
    },

    TogglePeers: function () {
        if (this.current === 'peers') {
            this.Show(App.lastActiveButton || 'news');
        } else {
            this.Show('peers');
        }
    },

    ShowLast: function () {
        if (this.current === 'peers' || this.current === null) {
            this.Show(App.lastActiveButton || 'news');
        }
    }
};
