/*
 * Carries calls from the program into the page's script. Each public call ends in Call, which
 * queues it while no view is bound and otherwise hands it to Send; SetScript binds a view and
 * drains the queue. Send packs the texts into a GVariant and starts the asynchronous run, and
 * CHtmlScriptCallFinished later records a failure and runs the completion. The object and its
 * calls in flight meet in the Shared record, which the calls hold only weakly, so a late callback
 * can tell that the object is gone.
 */
#include "platform/gui/HtmlScript.h"

#include "nstl/Report.h"
#include "platform/gui/GuiText.h"
#include "platform/gui/PageBridge.h"

#include <utility>
#include <webkit2/webkit2.h>

// The view and the cancellable are owned references. The struct has no destructor, so ~CHtmlScript
// releases them.
struct CHtmlScript::Shared {
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = nullptr;
    nstl::wstring lastError;
    std::function<void()> beforeCompletion;
};

namespace {

// One call in flight. The weak owner lets the engine finish a call after the CHtmlScript is
// destroyed without keeping its state alive.
struct CallRecord {
    std::weak_ptr<CHtmlScript::Shared> owner;
    CHtmlScript::Completion done;
};

// Builds the dictionary whose keys become the variables of kCallFunctionBody. The texts sit in a
// nested dictionary under their index: "a", "b" become args {"0": "a", "1": "b"} with count 2.
GVariant* BuildArguments(const std::string& name, const nstl::vector<nstl::wstring>& strings, bool spread) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const std::string key = std::to_string(i);
        g_variant_builder_add(&args, "{sv}", key.c_str(),
                              g_variant_new_string(page_host::ToUtf8(strings[i]).c_str()));
    }
    GVariantBuilder call;
    g_variant_builder_init(&call, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&call, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&call, "{sv}", "count", g_variant_new_int32(static_cast<gint32>(strings.size())));
    g_variant_builder_add(&call, "{sv}", "args", g_variant_builder_end(&args));
    // The engine takes neither arrays nor booleans as arguments.
    g_variant_builder_add(&call, "{sv}", "spread", g_variant_new_int32(spread ? 1 : 0));
    return g_variant_builder_end(&call);
}

} // namespace

// Declared outside the anonymous namespace so it may name the private Shared record.
void CHtmlScriptCallFinished(GObject* source, GAsyncResult* result, gpointer data);

CHtmlScript::CHtmlScript() : shared(std::make_shared<Shared>()) {}

CHtmlScript::~CHtmlScript() {
    // Calls still queued are dropped, and their completions do not run.
    pending.clear();
    if (shared->cancellable) {
        // Asks the engine to give up the calls in flight. Their callbacks still have to free their
        // records, but once the Shared record is gone they run no completion.
        g_cancellable_cancel(shared->cancellable);
        g_object_unref(shared->cancellable);
    }
    if (shared->view) {
        g_object_unref(shared->view);
    }
}

bool CHtmlScript::SetScript(WebKitWebView* view) {
    if (!view) {
        nstl::Report("HtmlScript.cpp", __LINE__, "HTML Script Is NULL");
        return false;
    }
    // The new reference is taken before the old one is released, so binding the same view again
    // cannot destroy it in between.
    g_object_ref(view);
    if (shared->view) {
        g_object_unref(shared->view);
    }
    shared->view = view;
    // One cancellable serves every call of this object. Binding another view keeps it, so calls
    // already running in the old view are not cancelled.
    if (!shared->cancellable) {
        shared->cancellable = g_cancellable_new();
    }
    // The queue is emptied before anything is sent, so a kept call cannot go out twice. The view
    // is already set here, so a new call goes straight to Send.
    std::vector<PendingCall> calls;
    calls.swap(pending);
    for (PendingCall& call : calls) {
        Send(call.form, call.name, call.strings, std::move(call.done));
    }
    return true;
}

bool CHtmlScript::IsBound() const {
    return shared->view != nullptr;
}

bool CHtmlScript::CallFunction(const nstl::wstring& name, const nstl::vector<nstl::wstring>& strings) {
    return Call(Form::Spread, name, strings, {});
}

bool CHtmlScript::CallFunctionWithArray(const nstl::wstring& name,
                                        const nstl::vector<nstl::wstring>& strings) {
    return Call(Form::Array, name, strings, {});
}

bool CHtmlScript::CallFunction(const nstl::wstring& name, const nstl::vector<nstl::wstring>& strings,
                               Completion done) {
    return Call(Form::Spread, name, strings, std::move(done));
}

bool CHtmlScript::CallFunctionWithArray(const nstl::wstring& name, const nstl::vector<nstl::wstring>& strings,
                                        Completion done) {
    return Call(Form::Array, name, strings, std::move(done));
}

bool CHtmlScript::CallMessageProc(const nstl::wstring& event, const nstl::vector<nstl::wstring>& strings,
                                  Completion done) {
    // The event name takes the first place of the array: event "E" with "a", "b" reaches
    // MessageProc as ["E", "a", "b"].
    nstl::vector<nstl::wstring> all;
    all.reserve(strings.size() + 1);
    all.push_back(event);
    for (const nstl::wstring& text : strings) {
        all.push_back(text);
    }
    // This only reports; the Call below still keeps the event for later.
    if (!shared->view) {
        nstl::Report("HtmlScript.cpp", __LINE__, "HTML Script is not ready");
    }
    return Call(Form::Array, nstl::wstring(u"MessageProc"), all, std::move(done));
}

bool CHtmlScript::CallMessageProc(const nstl::wstring& event, Completion done) {
    return CallMessageProc(event, nstl::vector<nstl::wstring>(), std::move(done));
}

const nstl::wstring& CHtmlScript::lastError() const {
    return shared->lastError;
}

void CHtmlScript::SetBeforeCompletion(std::function<void()> hook) {
    shared->beforeCompletion = std::move(hook);
}

std::size_t CHtmlScript::PendingCount() const {
    return pending.size();
}

bool CHtmlScript::Call(Form form, const nstl::wstring& name, const nstl::vector<nstl::wstring>& strings,
                       Completion done) {
    if (!shared->view) {
        pending.push_back(PendingCall{form, name, strings, std::move(done)});
        return true;
    }
    Send(form, name, strings, std::move(done));
    return true;
}

void CHtmlScript::Send(Form form, const nstl::wstring& name, const nstl::vector<nstl::wstring>& strings,
                       Completion done) {
    // The view must be bound by now. The null world name below selects the page's own script
    // world, where its functions are defined, and the length -1 marks the body as NUL-terminated.
    auto record = std::make_unique<CallRecord>(CallRecord{shared, std::move(done)});
    GVariant* arguments = BuildArguments(page_host::ToUtf8(name), strings, form == Form::Spread);
    // The record travels through the engine as the callback's data; the callback takes it back.
    webkit_web_view_call_async_javascript_function(shared->view, page_host::kCallFunctionBody, -1, arguments,
                                                   nullptr, nullptr, shared->cancellable,
                                                   CHtmlScriptCallFinished, record.release());
}

void CHtmlScriptCallFinished(GObject* source, GAsyncResult* result, gpointer data) {
    // Taking ownership first frees the record on every way out.
    std::unique_ptr<CallRecord> record(static_cast<CallRecord*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        g_object_unref(value);
    }
    // The locked pointer keeps the Shared record alive to the end, even if the hook or the
    // completion destroys the CHtmlScript.
    const std::shared_ptr<CHtmlScript::Shared> owner = record->owner.lock();
    if (!owner) {
        if (error) {
            g_error_free(error);
        }
        return;
    }
    // The hook runs before this call's error is stored, so during it lastError still holds the
    // previous failure.
    if (owner->beforeCompletion) {
        owner->beforeCompletion();
    }
    // A success leaves lastError untouched, so it is meaningful only after a completion got false.
    const bool succeeded = error == nullptr;
    if (error) {
        nstl::wstring text(kScriptErrorPrefix);
        text += page_host::ToWide(error->message ? error->message : "");
        owner->lastError = text;
        g_error_free(error);
    }
    if (record->done) {
        record->done(succeeded);
    }
}
