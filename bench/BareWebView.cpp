// The yardstick of the start-up ratio: the least a WebKitGTK program does to show the launcher's page.
// Opens one window with one web view on "vfs://Launcher/res/launcher.htm", answered from the page
// archive's files unpacked into the given folder, and prints "loaded" when the page has finished
// loading; then runs until it is ended.
//
//   bench_BareWebView FOLDER
//
// The page names its scripts, styles and images by root-relative paths ("/HTMLResources/..."): from a
// file: URI they would all point at the file system's root, and the yardstick would time a page without
// them. So the folder is served under the launcher's own scheme, resolved as the launcher resolves it
// (host and path, then the path alone).

#include <cstdio>
#include <cstring>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage = "vfs://Launcher/res/launcher.htm";

std::string g_folder;

const char* MimeType(const std::string& path) {
    static constexpr std::pair<const char*, const char*> kTypes[] = {
        {".htm", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
        {".png", "image/png"}, {".gif", "image/gif"},      {".jpg", "image/jpeg"},
    };
    for (const auto& [extension, type] : kTypes) {
        const std::size_t length = std::strlen(extension);
        if (path.size() >= length && path.compare(path.size() - length, length, extension) == 0)
            return type;
    }
    return "application/octet-stream";
}

void OnRequest(WebKitURISchemeRequest* request, gpointer) {
    // "vfs://Launcher/res/launcher.htm" gives the path "/res/launcher.htm" on the host "Launcher".
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string rest = uri.substr(std::strlen("vfs://"));
    const std::string path = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = path.find('/');
    for (const std::string& candidate : {path, slash == std::string::npos ? path : path.substr(slash + 1)}) {
        gchar* content = nullptr;
        gsize size = 0;
        if (g_file_get_contents((g_folder + "/" + candidate).c_str(), &content, &size, nullptr)) {
            GInputStream* stream =
                g_memory_input_stream_new_from_data(content, static_cast<gssize>(size), g_free);
            webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), MimeType(candidate));
            g_object_unref(stream);
            return;
        }
    }
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) {
        std::printf("loaded\n");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_BareWebView FOLDER\n");
        return 2;
    }
    g_folder = argv[1];
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "vfs", OnRequest, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context),
                                                         "vfs");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 640);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kPage);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
