/*
 * Writes a page script with an observer added below an installation's bin folder, and answers the
 * requests that observer makes over loopback, so that a test can follow the page and press its
 * elements. The thread started by the constructor runs Serve, which reads each request and passes
 * its target to Answer. Answer stores events, views and press results under lock_ and signals
 * changed_, on which NextEvent, WaitForMore and Run wait in the test's thread. Presses go the
 * other way: Run queues one, and the page fetches it with its next poll.
 */
#include "support/PageProbe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// The page's last script: everything it wraps exists once it runs.
constexpr const char* kObservedScript = "js/init.js";

// The observer's first line: which process's probe wrote the script.
constexpr std::string_view kOwnerMark = "/* page probe of process ";

// Appended to the page's own script. Reports go one at a time so that the listener hears them in
// the order the page got them; an image needs no permission from the listener to be loaded. Each
// report has a number of its own, so that no two addresses are the same (an engine may answer a
// repeated image address without asking), and one that got no answer is sent again; the listener
// takes each number once. What the player reads and can press at the foot of the page is reported when
// it changes, once painted (two frames on; a window that paints nothing reports after a while all the
// same), with the event being handled.
constexpr const char* kObserver = R"JS(
/* page probe of process %PID% */
(function () {
    var probe = 'http://127.0.0.1:%PORT%';
    var page = String(Date.now()) + '-' + String(Math.floor(Math.random() * 1000000000));
    var queue = [];
    var busy = false;
    var reports = 0;
    var tries = 0;
    var polls = 0;
    function send() {
        if (busy || queue.length === 0) {
            return;
        }
        busy = true;
        var answered = false;
        var image = new Image();
        var retry = setTimeout(function () {
            if (!answered) {
                answered = true;
                busy = false;
                send();
            }
        }, 2000);
        image.onload = image.onerror = function () {
            if (answered) {
                return;
            }
            answered = true;
            clearTimeout(retry);
            queue.shift();
            busy = false;
            send();
        };
        image.src = probe + queue[0] + '&try=' + (++tries);
    }
    function report(path) {
        queue.push(path + '&seq=' + (++reports));
        send();
    }
    var lastEvent = '';
    function shownText(id, holder) {
        var element = document.getElementById(id);
        var around = holder ? document.getElementById(holder) : element;
        return element && around && around.getClientRects().length > 0 ? element.innerText : '';
    }
    function shownButtons() {
        var shown = [];
        var all = document.querySelectorAll('#buttons .btn');
        for (var n = 0; n < all.length; ++n) {
            if (all[n].getClientRects().length > 0) {
                shown.push(all[n].id);
            }
        }
        return shown.join(' ');
    }
    function shownNow() {
        return { status: shownText('statusLine'), box: shownText('msgText', 'msgOverlay'),
                 notice: shownText('systemText', 'systemMessage'), buttons: shownButtons() };
    }
    var shown = shownNow();
    function afterPaint(then) {
        var done = false;
        var once = function () {
            if (!done) {
                done = true;
                then();
            }
        };
        setTimeout(once, 300);
        if (window.requestAnimationFrame) {
            window.requestAnimationFrame(function () {
                window.requestAnimationFrame(once);
            });
        }
    }
    function look(origin) {
        var now = shownNow();
        if (now.status === shown.status && now.box === shown.box && now.notice === shown.notice &&
            now.buttons === shown.buttons) {
            return;
        }
        shown = now;
        var query = '/shown?page=' + page + '&event=' + encodeURIComponent(origin);
        for (var key in now) {
            query += '&' + key + '=' + encodeURIComponent(now[key]);
        }
        afterPaint(function () {
            report(query);
        });
    }
    if (window.MutationObserver) {
        var watched = new MutationObserver(function () {
            look(lastEvent);
        });
        var ids = ['statusLine', 'msgOverlay', 'systemMessage', 'buttons'];
        for (var n = 0; n < ids.length; ++n) {
            var element = document.getElementById(ids[n]);
            if (element) {
                watched.observe(element, { attributes: true, childList: true, characterData: true, subtree: true });
            }
        }
    }
    var handle = window.MessageProc;
    window.MessageProc = function (message) {
        var list = Bridge.ToArray(message);
        var query = '/event?page=' + page;
        for (var i = 0; i < list.length; ++i) {
            query += '&v=' + encodeURIComponent(list[i]);
        }
        report(query);
        lastEvent = list.length > 0 ? String(list[0]) : '';
        try {
            return handle.apply(this, arguments);
        } finally {
            look(lastEvent);
        }
    };
    window.pageProbeRun = function (id, action, selector) {
        var target = document.querySelector(selector);
        var shown = !!target && target.getClientRects().length > 0;
        var text = '';
        if (shown && action === 'click') {
            target.click();
        } else if (shown) {
            text = target.innerText;
        }
        report('/done?id=' + id + '&shown=' + (shown ? 1 : 0) + '&text=' + encodeURIComponent(text));
    };
    function poll() {
        var script = document.createElement('script');
        var finished = false;
        var next = function () {
            if (!finished) {
                finished = true;
                clearTimeout(watch);
                script.parentNode.removeChild(script);
                setTimeout(poll, 50);
            }
        };
        // A request that never ends must not end the polling.
        var watch = setTimeout(next, 2000);
        script.src = probe + '/press?page=' + page + '&n=' + (++polls);
        script.onload = script.onerror = next;
        document.head.appendChild(script);
    }
    poll();
})();
)JS";

// A file that doesn't open throws, so no caller takes it for an empty one.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("PageProbe: cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where a probe puts the observed script below an installation's bin folder.
fs::path ScriptBelow(const fs::path& installationBin) {
    return installationBin / "Resources" / "HTMLResources" / kObservedScript;
}

// The folders between the bin folder and the script, deepest first.
std::vector<fs::path> FoldersBelow(const fs::path& installationBin) {
    std::vector<fs::path> folders;
    fs::path folder = installationBin;
    // An empty base leaves just the relative part, Resources/HTMLResources/js. Each step adds one
    // folder and inserts it at the front, so the result is bin/Resources/HTMLResources/js, then
    // bin/Resources/HTMLResources, then bin/Resources.
    for (const fs::path& part : fs::path(ScriptBelow("")).parent_path()) {
        folder /= part;
        folders.insert(folders.begin(), folder);
    }
    return folders;
}

// The process whose probe wrote `file`; none when it holds no probe.
std::optional<pid_t> ProbeOwner(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    const std::size_t at = bytes.rfind(kOwnerMark);
    if (at == std::string::npos)
        return std::nullopt;
    return static_cast<pid_t>(std::atol(bytes.c_str() + at + kOwnerMark.size()));
}

bool ProcessRuns(pid_t pid) {
    // Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it
    // does but belongs to another user. Zero and negative numbers are ruled out first, as kill
    // would take them for process groups.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Removes `file` when it still holds the probe of `owner`, then the folders of `folders` (deepest first)
// that are empty.
void RemoveProbe(const fs::path& file, pid_t owner, const std::vector<fs::path>& folders) {
    std::error_code error;
    // The owner is read again from the file, so a script that another process's probe has written
    // in the meantime stays.
    if (ProbeOwner(file) == owner)
        fs::remove(file, error);
    // The order matters: removing the deepest folder is what can leave its parent empty for the
    // next step. A folder that doesn't exist sets the error and is passed over.
    for (const fs::path& folder : folders) {
        if (fs::is_empty(folder, error) && !error)
            fs::remove(folder, error);
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns each %XX into one byte, so a UTF-8 character sent as "%D0%A2" comes back as its two bytes.
// A '%' that isn't followed by two hexadecimal digits is copied as it stands.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The query's pairs in their order (a key may repeat).
std::vector<std::pair<std::string, std::string>> QueryPairs(std::string_view target) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::size_t mark = target.find('?');
    if (mark == std::string_view::npos)
        return pairs;
    // The query is split before anything is unescaped, so an encoded '&' or '=' inside a value
    // can't cut it: "/event?page=7&v=a%26b&v=c" gives page=7, v=a&b and v=c. A part without '='
    // becomes a key with an empty value.
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            pairs.emplace_back(Unescape(pair), std::string());
        else
            pairs.emplace_back(Unescape(pair.substr(0, equals)), Unescape(pair.substr(equals + 1)));
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return pairs;
}

// The first pair with the key wins. A key that is absent gives the same empty text as one with no
// value.
std::string QueryValue(std::string_view target, std::string_view key) {
    for (auto& [name, value] : QueryPairs(target))
        if (name == key)
            return value;
    return {};
}

// A JavaScript string literal of `text`.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

// Builds a whole reply. The length counts bytes, not characters, and "no-store" keeps an engine
// from answering a later request out of its cache. Serve ends the connection after the last byte,
// as the header announces.
std::string Response(std::string_view type, std::string_view body) {
    std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: ";
    reply += type;
    reply += "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: ";
    reply += std::to_string(body.size());
    reply += "\r\n\r\n";
    reply += body;
    return reply;
}

} // namespace

PageProbe::PageProbe(const fs::path& installationBin) {
    // The listener doesn't block, so the accept loop in Serve ends when no connection is waiting
    // instead of hanging there.
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, which lets the kernel choose a free one, so several
    // probes can run at once. getsockname then reads back the port chosen.
    socklen_t length = sizeof address;
    if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 64) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("PageProbe: no listener on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Serve waits in poll without a time limit; this descriptor is what the destructor uses to
    // wake it.
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_)
        throw std::runtime_error("PageProbe: no eventfd");

    // The text comes from the page's source folder and not from the installation, so an observer
    // left there by an earlier run isn't carried into the new script.
    std::string text = ReadAll(fs::path(PAGE_SOURCE_FOLDER) / kObservedScript);
    std::string observer = kObserver;
    // Each placeholder stands in the observer exactly once, and only its first occurrence is
    // replaced. A placeholder taken out of the script would make find return npos and replace
    // throw.
    for (const auto& [placeholder, value] :
         {std::pair<std::string, std::string>{"%PORT%", std::to_string(port_)},
          {"%PID%", std::to_string(::getpid())}})
        observer.replace(observer.find(placeholder), placeholder.size(), value);
    text += observer;
    script_ = ScriptBelow(installationBin);
    // This must run before create_directories: only the folders missing now are recorded, and the
    // destructor removes no others. They stay in the order deepest first, which RemoveProbe needs.
    for (const fs::path& folder : FoldersBelow(installationBin)) {
        if (!fs::exists(folder))
            madeFolders_.push_back(folder);
    }
    fs::create_directories(script_.parent_path());
    {
        std::ofstream out(script_, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            throw std::runtime_error("PageProbe: cannot write " + script_.string());
    }
    // The thread starts last, when the sockets and the script are ready, so none of the exceptions
    // thrown above can leave it running. A page that connects earlier waits in the listener's
    // queue.
    thread_ = std::thread([this] { Serve(); });
}

PageProbe::~PageProbe() {
    {
        // The flag is set before the wake-up is written, so the woken thread is sure to see it at
        // the top of its loop.
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    // The thread is joined before the script is removed and before the members it uses are
    // destroyed.
    if (thread_.joinable())
        thread_.join();
    RemoveProbe(script_, ::getpid(), madeFolders_);
}

// True means that no probe is left: either there was none, or its process has ended and the script
// could be removed. While the owner still runs, nothing is touched and the answer is false.
bool PageProbe::RemoveLeftovers(const fs::path& installationBin) {
    const fs::path script = ScriptBelow(installationBin);
    const std::optional<pid_t> owner = ProbeOwner(script);
    if (!owner)
        return true;
    if (ProcessRuns(*owner))
        return false;
    // The folders a probe makes when the installation has none of its own; one that holds anything else
    // stays.
    RemoveProbe(script, *owner, FoldersBelow(installationBin));
    return !ProbeOwner(script);
}

// Returns a copy taken under the lock, so the caller can walk through it while the thread goes on
// adding events.
std::vector<PageEvent> PageProbe::Events() const {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
}

std::vector<PageEvent> PageProbe::EventsNamed(std::string_view name) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<PageEvent> found;
    for (const PageEvent& event : events_)
        if (event.name == name)
            found.push_back(event);
    return found;
}

std::vector<PageView> PageProbe::Views() const {
    std::lock_guard<std::mutex> guard(lock_);
    return views_;
}

// The two arguments are the counts the caller has already seen. With 3 events and 1 view seen, a
// fourth event or a second view ends the wait, and one that has already arrived ends it at once.
bool PageProbe::WaitForMore(std::size_t events, std::size_t views, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return events_.size() > events || views_.size() > views; });
}

// The count taken before an action can be passed as `from` to NextEvent or WaitForEvent, which
// then skip everything that came earlier. This works because events are only ever appended.
std::size_t PageProbe::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return events_.size();
}

bool PageProbe::WaitForEvent(std::string_view name, std::chrono::milliseconds limit, std::size_t from) {
    return NextEvent(name, limit, from).has_value();
}

std::optional<PageEvent> PageProbe::NextEvent(std::string_view name, std::chrono::milliseconds limit,
                                              std::size_t from) {
    std::unique_lock<std::mutex> guard(lock_);
    std::optional<PageEvent> found;
    // The condition is tested before the first wait, so an event that has already arrived at or
    // after `from` is returned at once. Otherwise the search starts again from `from` at each
    // wake-up, and `found` stays empty when the limit passes.
    changed_.wait_for(guard, limit, [&] {
        for (std::size_t i = from; i < events_.size(); ++i) {
            if (events_[i].name == name) {
                found = events_[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::string PageProbe::Transcript() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text;
    // Times are relative to the first event, which therefore shows +0ms. An event with the data a
    // and b, 120 ms later, reads "+120ms name [a|b]".
    const auto start = events_.empty() ? std::chrono::steady_clock::time_point() : events_.front().at;
    for (const PageEvent& event : events_) {
        const auto offset = std::chrono::duration_cast<std::chrono::milliseconds>(event.at - start);
        text += "  +" + std::to_string(offset.count()) + "ms " + event.name;
        if (!event.items.empty())
            text += " [" + event.arguments + "]";
        text += "\n";
    }
    return text;
}

std::string PageProbe::LocaleText(std::string_view locale, std::string_view key) {
    const std::string text =
        ReadAll(fs::path(PAGE_SOURCE_FOLDER) / "js" / "locale" / (std::string(locale) + ".js"));
    // Lines of the form "    key: 'text'," with '\'' escaped inside the text.
    const std::string start = "\n    " + std::string(key) + ": '";
    // The line break, the four spaces and the colon make the whole key match: looking for "title"
    // finds neither "subtitle" nor "titleText". An unknown key gives an empty text.
    const std::size_t at = text.find(start);
    if (at == std::string::npos)
        return {};
    std::string value;
    // The text ends at the first quote without a backslash before it. A backslash is dropped and
    // the character after it is taken as it is, so it\'s becomes it's.
    for (std::size_t i = at + start.size(); i < text.size() && text[i] != '\''; ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        value.push_back(text[i]);
    }
    return value;
}

// True means that the page found the element visible and called its click method, not that the
// click had its effect. Wait for an event or a view to see that.
bool PageProbe::Press(std::string_view selector, std::chrono::milliseconds limit) {
    return Run("click", selector, limit).has_value();
}

std::optional<std::string> PageProbe::Text(std::string_view selector, std::chrono::milliseconds limit) {
    return Run("text", selector, limit);
}

std::optional<std::string> PageProbe::Run(std::string_view action, std::string_view selector,
                                          std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock_);
    // Each press gets a number of its own, so a late answer to an earlier one can't be taken for
    // this one's.
    const int id = nextPress_++;
    presses_[id].action = std::string(action);
    presses_[id].selector = std::string(selector);
    // The wait releases the lock; without that, Answer could neither hand out the press nor store
    // its result. `shown` gets a value for a hidden element too, so that case ends the wait early
    // instead of using up the limit.
    changed_.wait_for(guard, limit, [&] { return presses_[id].shown.has_value(); });
    const PressState press = presses_[id];
    // One never taken must not run later; one taken stays, so that its late answer finds it.
    if (!press.taken)
        presses_.erase(id);
    // No answer within the limit and an element that is missing or hidden both give no value. A
    // visible element with no text gives an empty string, and so does a successful click.
    if (!press.shown || !*press.shown)
        return std::nullopt;
    return press.text;
}

std::string PageProbe::Answer(const std::string& target) {
    const std::string path = target.substr(0, target.find('?'));
    // Held for the whole answer, so a waiting test sees an event, a view or a press result only
    // when it is complete.
    std::lock_guard<std::mutex> guard(lock_);
    // A report sent again after its answer went astray counts once.
    if ((path == "/event" || path == "/done" || path == "/shown") &&
        !reports_.insert(QueryValue(target, "page") + "#" + QueryValue(target, "seq")).second)
        return Response("text/plain", "");
    if (path == "/event") {
        PageEvent event;
        event.at = std::chrono::steady_clock::now();
        bool named = false; // the first value is the event's name, the rest its data
        // For "v=state&v=5&v=9" the name becomes "state", the items are 5 and 9, and the arguments
        // read "5|9". The separator depends on the items and not on the joined text, so an empty
        // first value still gets one after it.
        for (auto& [key, value] : QueryPairs(target)) {
            if (key == "page") {
                event.page = value;
            } else if (key == "v") {
                if (!named) {
                    event.name = value;
                    named = true;
                    continue;
                }
                if (!event.items.empty())
                    event.arguments += "|";
                event.arguments += value;
                event.items.push_back(value);
            }
        }
        events_.push_back(std::move(event));
        changed_.notify_all();
        return Response("text/plain", "");
    }
    if (path == "/shown") {
        PageView view;
        view.at = std::chrono::steady_clock::now();
        view.page = QueryValue(target, "page");
        view.event = QueryValue(target, "event");
        view.status = QueryValue(target, "status");
        view.box = QueryValue(target, "box");
        view.notice = QueryValue(target, "notice");
        view.buttons = QueryValue(target, "buttons");
        views_.push_back(std::move(view));
        changed_.notify_all();
        return Response("text/plain", "");
    }
    if (path == "/press") {
        // One press is handed out per poll, and marking it as taken keeps the next poll from
        // running it twice. The reply is a script the page executes, such as pageProbeRun(3,
        // "click", "#start"); its outcome comes back as a separate "/done" report.
        for (auto& [id, press] : presses_) {
            if (!press.taken) {
                press.taken = true;
                return Response("text/javascript", "pageProbeRun(" + std::to_string(id) + ", " +
                                                       Quoted(press.action) + ", " + Quoted(press.selector) +
                                                       ");\n");
            }
        }
        // With nothing to press the page gets an empty script, and it polls again 50 ms after that
        // has loaded.
        return Response("text/javascript", "");
    }
    if (path == "/done") {
        const auto press = presses_.find(std::atoi(QueryValue(target, "id").c_str()));
        // A press that is no longer in the map has nobody waiting for it, so its answer is
        // dropped. Run keeps the ones the page has taken, which is why a late answer normally
        // still finds its entry.
        if (press != presses_.end()) {
            press->second.shown = QueryValue(target, "shown") == "1";
            press->second.text = QueryValue(target, "text");
            changed_.notify_all();
        }
        return Response("text/plain", "");
    }
    // Reached for a path the observer doesn't use, and for the "/" that Serve puts in place of a
    // request line it can't split.
    return "HTTP/1.0 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

// Reads until the socket has nothing more to give, so a request that arrives in pieces is gathered
// over several calls. The result says whether more may follow: false after the peer has closed its
// side, after an error, or once more than 4194304 bytes (1 << 22) have come in.
bool PageProbe::ReadRequest(Connection& connection) {
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::recv(connection.socket.get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            connection.request.append(buffer, std::size_t(got));
            if (connection.request.size() > (1u << 22))
                return false;
            continue;
        }
        if (got == 0)
            return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

void PageProbe::Serve() {
    std::vector<Connection> connections;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_)
                return;
        }
        // The list is rebuilt for each round: entry 0 is the wake-up, entry 1 the listener, and
        // connection i stands at i + 2. A connection with no reply yet waits for input, and one
        // that has a reply waits for room to send it.
        std::vector<pollfd> watched;
        watched.push_back({wake_.get(), POLLIN, 0});
        watched.push_back({listener_.get(), POLLIN, 0});
        for (const Connection& connection : connections)
            watched.push_back(
                {connection.socket.get(), short(connection.reply.empty() ? POLLIN : POLLOUT), 0});
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            return;
        // The wake-up is never read, so it stays readable; only the destructor writes it, and the
        // check at the top then ends the loop.
        if (watched[0].revents)
            continue; // the stop request is checked at the top
        if (watched[1].revents & POLLIN) {
            // All waiting connections are taken in one round, until accept4 finds none and fails.
            for (;;) {
                const int accepted =
                    ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (accepted < 0)
                    break;
                connections.push_back(Connection{platform::UniqueFd(accepted), {}, {}, 0});
            }
        }
        std::vector<Connection> kept;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            // Connections accepted in this round have no poll entry yet. With two polled ones the
            // list has 4 entries, so a new third one (i = 2, entry 4) gets no events and waits for
            // the next poll.
            const short events = i + 2 < watched.size() ? watched[i + 2].revents : 0;
            bool keep = true;
            if (connection.reply.empty() && (events & (POLLIN | POLLHUP | POLLERR))) {
                keep = ReadRequest(connection);
                // The blank line ends the headers, and a GET has no body, so the request is
                // complete there. Until then the connection stays in the reading phase.
                const std::size_t end = connection.request.find("\r\n\r\n");
                if (end != std::string::npos) {
                    // "GET <target> HTTP/1.1"
                    const std::size_t first = connection.request.find(' ');
                    const std::size_t second = connection.request.find(' ', first + 1);
                    const std::string target = first == std::string::npos || second == std::string::npos
                                                   ? std::string("/")
                                                   : connection.request.substr(first + 1, second - first - 1);
                    connection.reply = Answer(target);
                    // A peer may close its sending side right after the request, which makes
                    // ReadRequest return false; a complete request is answered all the same.
                    keep = true;
                }
            }
            if (!connection.reply.empty() && (events & (POLLOUT | POLLIN | POLLHUP | POLLERR))) {
                // The first attempt follows in the same round the request was read. What the
                // socket doesn't take stays behind the `sent` offset and goes out when poll
                // reports room. MSG_NOSIGNAL turns a write to a closed peer into an error; without
                // it SIGPIPE could end the whole test process.
                const ssize_t sent =
                    ::send(connection.socket.get(), connection.reply.data() + connection.sent,
                           connection.reply.size() - connection.sent, MSG_NOSIGNAL);
                if (sent > 0)
                    connection.sent += std::size_t(sent);
                else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    keep = false;
                if (connection.sent == connection.reply.size())
                    keep = false; // the reply says the connection closes
            }
            // Only the connections moved into `kept` are polled again; finished and failed ones
            // drop out when it replaces the list.
            if (keep)
                kept.push_back(std::move(connection));
        }
        connections = std::move(kept);
    }
}

} // namespace testing_support
