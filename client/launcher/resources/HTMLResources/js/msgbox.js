// The message box: one box on screen, a stack of requests behind it. The newest request is shown;
// closing it shows the one below. A timed request counts down while it is on top and then presses
// its own OK.

var MessageBox = {
    stack: [],
    timer: null,
    ticksPerRun: 100,
    tickMs: 100,
    // Buttons in the order they appear; a role that replaces another hides it.
    roles: ['ok', 'abort', 'full', 'minimum', 'retry', 'skip', 'cancel'],

    Top: function () {
        return this.stack.length ? this.stack[this.stack.length - 1] : null;
    },

    IsOpen: function () {
        return this.stack.length > 0;
    },

    Push: function (request) {
        this.StopTimer();
        if (request.timed && request.remaining === undefined) {
            request.remaining = this.ticksPerRun;
        }
        this.stack.push(request);
        this.Render();
    },

    Hide: function () {
        this.StopTimer();
        this.stack.pop();
        App.exitConfirm = false;
        this.Render();
    },

    // Takes a request out of the stack wherever it lies; the box follows if it was on top.
    Remove: function (tag) {
        for (var i = this.stack.length - 1; i >= 0; --i) {
            if (this.stack[i].tag === tag) {
                if (i === this.stack.length - 1) {
                    this.Hide();
                } else {
                    this.stack.splice(i, 1);
                }
                return true;
            }
        }
        return false;
    },

    // Closing comes first so that an action may open the next box without losing it.
    Press: function (role) {
        var request = this.Top();
        if (!request) {
            return;
        }
        var action = request[role];
        var checked = request.checkbox ? !!request.checkbox.checked : false;
        this.Hide();
        if (typeof action === 'function') {
            action(checked);
        }
    },

    CancelRole: function (request) {
        if (request.skip) {
            return 'skip';
        }
        if (request.cancel) {
            return 'cancel';
        }
        return this.OkRole(request);
    },

    OkRole: function (request) {
        if (request.abort) {
            return 'abort';
        }
        if (request.full) {
            return 'full';
        }
        return 'ok';
    },

    PressCancel: function () {
        var request = this.Top();
        if (request) {
            this.Press(this.CancelRole(request));
        }
    },

    PressOk: function () {
        var request = this.Top();
        if (request) {
            this.Press(this.OkRole(request));
        }
    },

    TitleOf: function (request) {
        if (request.title) {
            return request.title;
        }
        if (request.timed) {
            return getText({ error: 'msgErrorState', question: 'msgQuestionState' }[request.status] || 'msgWarningState');
        }
        return getText('confirmMsg');
    },

    Visible: function (request, role) {
        switch (role) {
        case 'ok':
            return !request.abort && !request.full && !request.minimum;
        case 'cancel':
            return !!request.cancel && !request.skip;
        default:
            return !!request[role];
        }
    },

    Render: function () {
        var request = this.Top();
        var overlay = $('#msgOverlay');
        if (!request) {
            overlay.addClass('hidden');
            return;
        }
        $('#msgBox').attr('class', 'msgbox status-' + (request.status || 'warning'));
        $('#msgTitle').text(this.TitleOf(request));
        $('#msgText').html(fillLinks(request.text || ''));
        // A request may name its own buttons ({ ok: key, ... }) where the plain words would not say what
        // they do.
        var labels = $.extend({ ok: 'btn_OK', cancel: 'btn_Cancel', abort: 'btn_Abort', retry: 'btn_Retry',
                                skip: 'btn_Skip', full: 'btn_Full', minimum: 'btn_Minimum' }, request.labels || {});
        for (var i = 0; i < this.roles.length; ++i) {
            var role = this.roles[i];
            $('#msgBtn-' + role).text(getText(labels[role])).toggleClass('hidden', !this.Visible(request, role));
        }
        if (request.checkbox) {
            $('#msgCheckRow').removeClass('hidden');
            $('#msgCheckText').text(getText(request.checkbox.key));
            $('#msgCheck').prop('checked', !!request.checkbox.checked);
        } else {
            $('#msgCheckRow').addClass('hidden');
        }
        overlay.removeClass('hidden');
        if (request.timed) {
            this.StartTimer(request);
        } else {
            $('#msgTimer').addClass('hidden').text('');
        }
    },

    ShowCountdown: function (request) {
        $('#msgTimer').removeClass('hidden').text(String(Math.ceil(request.remaining / 10)));
    },

    StartTimer: function (request) {
        var box = this;
        this.StopTimer();
        this.ShowCountdown(request);
        this.timer = window.setInterval(function () {
            if (box.Top() !== request) {
                box.StopTimer();
                return;
            }
            request.remaining -= 1;
            if (request.remaining <= 0) {
                box.StopTimer();
                box.Press('ok');
                return;
            }
            box.ShowCountdown(request);
        }, this.tickMs);
    },

    StopTimer: function () {
        if (this.timer !== null) {
            window.clearInterval(this.timer);
            this.timer = null;
        }
    },

    Init: function () {
        var box = this;
        $.each(this.roles, function (i, role) {
            $('#msgBtn-' + role).on('click', function (event) {
                event.preventDefault();
                box.Press(role);
            });
        });
        $('#msgClose').on('click', function (event) {
            event.preventDefault();
            box.PressCancel();
        });
        $('#msgCheck').on('change', function () {
            var request = box.Top();
            if (request && request.checkbox) {
                request.checkbox.checked = this.checked;
                if (typeof request.checkbox.onChange === 'function') {
                    request.checkbox.onChange(this.checked);
                }
            }
        });
        if ($.fn.draggable) {
            $('#msgBox').draggable({ handle: '.msgbox-head', containment: '#msgOverlay' });
        }
    }
};

function myMessagePush(request) {
    MessageBox.Push(request);
}

function myMessageHide() {
    MessageBox.Hide();
}

// An error or notice with OK only.
function myAlert(title, text, status, ok) {
    myMessagePush({ title: title, text: text, status: status || 'error', ok: ok || true });
}

function myConfirm(text, ok, cancel, title) {
    myMessagePush({ title: title, text: text, status: 'question', ok: ok || true, cancel: cancel || true });
}

function AbortDbl(text, abort, retry, skip, title) {
    myMessagePush({ title: title, text: text, status: 'warning', abort: abort || true, retry: retry || true,
                    skip: skip || true });
}

function myConfirmProgressiveCheck(text, full, minimum, cancel) {
    myMessagePush({ text: text, status: 'question', full: full || true, minimum: minimum || true,
                    cancel: cancel || true });
}

function autoConfirm(text, ok, status) {
    myMessagePush({ text: text, status: status || 'question', timed: true, ok: ok || true, cancel: true });
}

function autoConfirmTwoHandlers(text, ok, cancel, status) {
    myMessagePush({ text: text, status: status || 'question', timed: true, ok: ok || true, cancel: cancel || true });
}

function autoConfirmNoWay(text, ok, status) {
    myMessagePush({ text: text, status: status || 'warning', timed: true, ok: ok || true });
}

// The future-update question with its "always" box; OK receives the box's state.
function autoConfirmFuture(text, ok, cancel) {
    myMessagePush({ text: text, status: 'question', timed: true, ok: ok || true, cancel: cancel || true,
                    checkbox: { key: 'alwaysCheckFutureUpdates', checked: false } });
}

// The patch question; with full updates offered in progressive mode it carries the full-updates box.
function autoConfirmPatch(text, ok, cancel) {
    var request = { text: text, status: 'question', timed: true, ok: ok || true, cancel: cancel || true };
    if (getFlag('DownloadFullPatch') === 1 && getFlag('progressiveDownload') === 1) {
        App.fullDownloadChBoxChecked = !!(Prefs.Current && Prefs.Current.fullUpdates);
        request.checkbox = {
            key: 'prefsFullUpdates',
            checked: App.fullDownloadChBoxChecked,
            onChange: function (checked) {
                App.fullDownloadChBoxChecked = checked;
            }
        };
    }
    myMessagePush(request);
}

// The box shown for any script failure; the failure itself is swallowed.
function showJavaScriptError() {
    myAlert(getText('JavaScriptErrorMessage'), getTableText(JavaScriptErrorMsg, 0), 'error');
}
