#pragma once

// The program's side of the page's event direction: calls of page functions (above all
// `MessageProc`), kept in order until the page can take them.
//
// Calls into the page are asynchronous: a call answers true when it was sent (or kept for later), and
// a failure of the page function (missing, or throwing) is learnt when the call completes; it then
// fills `lastError` and is passed to the call's completion. Texts reach the page as arguments, never
// as script text. UI thread only.

#include "nstl/String.h"
#include "nstl/Vector.h"

#include <functional>
#include <memory>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

class IHtmlScript {
public:
    virtual bool CallFunction(const nstl::wstring& name, const nstl::vector<nstl::wstring>& strings) = 0;
    virtual bool CallFunctionWithArray(const nstl::wstring& name,
                                       const nstl::vector<nstl::wstring>& strings) = 0;
    virtual ~IHtmlScript() = default;
};

class CHtmlScript : public IHtmlScript {
public:
    // Runs when the call has completed in the page; `succeeded` is false when the page function was
    // missing or threw (then `lastError` holds why).
    using Completion = std::function<void(bool succeeded)>;

    CHtmlScript();
    ~CHtmlScript() override;
    CHtmlScript(const CHtmlScript&) = delete;
    CHtmlScript& operator=(const CHtmlScript&) = delete;

    // Binds the page and makes every kept call, in the order made, each once. A null view is reported
    // and changes nothing.
    bool SetScript(WebKitWebView* view);
    bool IsBound() const;

    bool CallFunction(const nstl::wstring& name, const nstl::vector<nstl::wstring>& strings) override;
    bool CallFunctionWithArray(const nstl::wstring& name,
                               const nstl::vector<nstl::wstring>& strings) override;
    bool CallFunction(const nstl::wstring& name, const nstl::vector<nstl::wstring>& strings, Completion done);
    bool CallFunctionWithArray(const nstl::wstring& name, const nstl::vector<nstl::wstring>& strings,
                               Completion done);

    // One page event: `MessageProc` gets one array, the event name followed by its data.
    bool CallMessageProc(const nstl::wstring& event, const nstl::vector<nstl::wstring>& strings,
                         Completion done = {});
    bool CallMessageProc(const nstl::wstring& event, Completion done = {});

    const nstl::wstring& lastError() const;

    // Runs before any completion is passed on. The page host delivers the commands the page sent
    // while it ran the call, so a completion sees them as already handled.
    void SetBeforeCompletion(std::function<void()> hook);

    // Calls kept because the page was not ready yet.
    std::size_t PendingCount() const;

    // Internal state shared with the calls in flight, which may outlive this object.
    struct Shared;

private:
    enum class Form { Spread = 0, Array = 1 };
    struct PendingCall {
        Form form;
        nstl::wstring name;
        nstl::vector<nstl::wstring> strings;
        Completion done;
    };

    bool Call(Form form, const nstl::wstring& name, const nstl::vector<nstl::wstring>& strings,
              Completion done);
    void Send(Form form, const nstl::wstring& name, const nstl::vector<nstl::wstring>& strings,
              Completion done);

    std::shared_ptr<Shared> shared;
    std::vector<PendingCall> pending;
};

// Start of `lastError` after a failed call; the engine's reason follows.
inline constexpr const char16_t kScriptErrorPrefix[] = u"Applicaion script error:\n";
