#include "platform/gui/VfsScheme.h"

#include <string>
#include <webkit2/webkit2.h>

namespace page_host {

namespace {

struct SchemeState {
    bool registered = false;
    std::shared_ptr<IVfsResolver> resolver;
};

SchemeState& State() {
    static SchemeState state;
    return state;
}

void FinishWithError(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void HandleRequest(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const auto paths = VfsLookupPaths(uri ? uri : "");
    if (!paths) {
        FinishWithError(request, G_IO_ERROR_PERMISSION_DENIED, "The path leaves the page archive");
        return;
    }
    // Hold the resolver for the request, in case an answer replaces it.
    const std::shared_ptr<IVfsResolver> resolver = State().resolver;
    std::string content;
    for (const std::string& path : *paths) {
        if (resolver && resolver->Read(path, content)) {
            // Every request gets its own copy of the whole entry, so two loads of one entry never share
            // a read position.
            GBytes* bytes = g_bytes_new(content.data(), content.size());
            GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
            g_bytes_unref(bytes);
            webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(content.size()),
                                             VfsMimeType(path).c_str());
            g_object_unref(stream);
            return;
        }
    }
    FinishWithError(request, G_IO_ERROR_NOT_FOUND, "No such entry in the page archive");
}

} // namespace

bool RegisterVfsScheme(std::shared_ptr<IVfsResolver> resolver) {
    SchemeState& state = State();
    if (!state.registered) {
        WebKitWebContext* context = webkit_web_context_get_default();
        if (!context) {
            return false;
        }
        webkit_web_context_register_uri_scheme(context, "vfs", HandleRequest, nullptr, nullptr);
        // Only pages of local schemes may load the launcher's pages: a remote page (in one of the
        // page's frames) that put one of them into a frame of its own would hand it a document of the
        // launcher's origin, which holds the whole command set.
        webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context),
                                                             "vfs");
        state.registered = true;
    }
    state.resolver = std::move(resolver);
    return true;
}

void UnregisterVfsScheme() {
    State().resolver.reset();
}

bool IsVfsSchemeRegistered() {
    return State().registered && State().resolver != nullptr;
}

} // namespace page_host
