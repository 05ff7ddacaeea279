/*
 * Queries and drives another process's windows over a single Xlib connection. Check ok() after
 * construction, because the window methods use the connection without testing it. AllWindows takes
 * a fresh snapshot from the server, WindowsOf filters it by process and FindTitled filters that by
 * title; the ids found are then passed to RequestClose, Unmap, Placement or Pixels. A window can
 * vanish between those steps, so failed queries come back as empty results. Several Xlib macros
 * are undefined at the end, so code that includes this header cannot use names such as None or
 * True from it.
 */
#pragma once

// The launcher's windows seen from outside, on the test's X display: which top-level windows a
// process shows, their titles and whether they are on screen, what they show, and the window
// manager's close request. The display has no window manager, so top-level windows are children of
// the root window.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdint>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace x_test {

// A snapshot taken by AllWindows; it does not follow later changes of the window.
struct TopWindow {
    Window id = 0;
    pid_t pid = 0;
    std::string title;
    bool viewable = false;
};

// Size and position in pixels, with the origin at the top left of the root window.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One pixel, each channel 0 to 255 as Pixels fills it and SavePng narrows it to a byte.
struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

class XDisplay {
public:
    // A null name makes Xlib use the DISPLAY variable. The error handler belongs to the whole
    // process, not to this connection, and stays in place after the object is gone.
    XDisplay() : display(XOpenDisplay(nullptr)) {
        // A window of the launcher may go between two requests about it: that is no failure of the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XDisplay() {
        if (display) {
            XCloseDisplay(display);
        }
    }
    // The object owns the connection; a copy would close it a second time.
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return display != nullptr; }

    std::vector<TopWindow> WindowsOf(pid_t pid) {
        std::vector<TopWindow> found;
        for (const TopWindow& window : AllWindows()) {
            if (window.pid == pid) {
                found.push_back(window);
            }
        }
        return found;
    }

    // Every top-level window that names its process, of whatever program.
    std::vector<TopWindow> AllWindows() {
        std::vector<TopWindow> found;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            return found;
        }
        for (unsigned i = 0; i < count; ++i) {
            // Windows without a process id are skipped, since they could not be matched to a
            // program.
            const auto owner = Cardinal(children[i], "_NET_WM_PID");
            if (!owner) {
                continue;
            }
            // Zeroed first, so a window that vanished before the query keeps map_state 0, which is
            // IsUnmapped, and is listed as not viewable.
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, children[i], &attributes);
            found.push_back({children[i], pid_t(*owner), Utf8Property(children[i], "_NET_WM_NAME"),
                             attributes.map_state == IsViewable});
        }
        // Xlib allocates the child list and leaves freeing it to the caller.
        if (children) {
            XFree(children);
        }
        return found;
    }

    // The title must match exactly. With several matches the first in the server's order wins,
    // which runs from the bottom of the stack to the top.
    std::optional<TopWindow> FindTitled(pid_t pid, const std::string& title, bool mustBeViewable = true) {
        for (const TopWindow& window : WindowsOf(pid)) {
            if (window.title == title && (window.viewable || !mustBeViewable)) {
                return window;
            }
        }
        return std::nullopt;
    }

    // What the window manager sends when the player closes a window.
    void RequestClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        // Format 32 selects the data.l view of the message, where the protocol atom and the time
        // go.
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        XSendEvent(display, window, False, NoEventMask, &event);
        // Xlib only queues the request; without a flush it could sit in the buffer while the test
        // waits for the window to close.
        XFlush(display);
    }

    void Unmap(Window window) {
        XUnmapWindow(display, window);
        XFlush(display);
    }

    // Where the window lies on the screen; none when it is gone.
    std::optional<Rect> Placement(Window window) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes)) {
            return std::nullopt;
        }
        Rect rect{0, 0, attributes.width, attributes.height};
        Window child = 0;
        // Translates the window's own corner (0, 0) to root coordinates. The x and y in the
        // attributes would point at the outer edge of the border instead: a window at x 100 with a
        // border of 2 gives 102 here.
        if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rect.x, &rect.y,
                                   &child)) {
            return std::nullopt;
        }
        return rect;
    }

    // The window's pixels, row by row; empty when they cannot be read.
    std::vector<Rgb> Pixels(Window window, int& width, int& height) {
        std::vector<Rgb> pixels;
        XWindowAttributes attributes{};
        // The server refuses to read an image from a window that is not viewable. On this return
        // width and height are left as the caller passed them, so test the result for emptiness
        // first.
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
            return pixels;
        }
        width = attributes.width;
        height = attributes.height;
        XImage* image =
            XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) {
            return pixels;
        }
        pixels.reserve(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned long value = XGetPixel(image, x, y);
                // The shifts fit a visual with 8 bits per channel and red in the highest of the
                // three bytes: 0x336699 becomes 51, 102, 153.
                pixels.push_back({int((value & image->red_mask) >> 16), int((value & image->green_mask) >> 8),
                                  int(value & image->blue_mask)});
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    // Needs no display. The pixels must hold width times height entries in row order, as Pixels
    // returns them.
    static bool SavePng(const std::vector<Rgb>& pixels, int width, int height, const std::string& path) {
        if (pixels.empty()) {
            return false;
        }
        GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        guchar* data = gdk_pixbuf_get_pixels(picture);
        const int stride = gdk_pixbuf_get_rowstride(picture);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Rgb& p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                // Rows may be padded, so each starts at a multiple of the stride and not of width
                // times 3. With a width of 3 and a stride of 12, pixel (2, 1) starts at byte 12 +
                // 6 = 18.
                guchar* out = data + y * stride + x * 3;
                out[0] = guchar(p.r);
                out[1] = guchar(p.g);
                out[2] = guchar(p.b);
            }
        }
        // No error object is requested, so a failed save shows up just as false.
        const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr) != FALSE;
        g_object_unref(picture);
        return saved;
    }

private:
    // Reads a property holding a single number; none if it is absent, has another type or the
    // window is gone.
    std::optional<unsigned long> Cardinal(Window window, const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &items, &after, &data) == Success &&
            data && items == 1 && format == 32) {
            // Xlib returns format-32 items as longs, even where a long has 64 bits, so the cast
            // must be to unsigned long and not to a 32-bit type.
            value = *reinterpret_cast<unsigned long*>(data);
        }
        if (data) {
            XFree(data);
        }
        return value;
    }

    // Answers an empty string when the property is missing or not UTF-8 text, so an untitled
    // window and an unreadable title look alike.
    std::string Utf8Property(Window window, const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string text;
        // The length counts 32-bit units: 1024 of them allow up to 4096 bytes, and longer text is
        // cut there.
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                               XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
                               &data) == Success &&
            data && format == 8) {
            text.assign(reinterpret_cast<char*>(data), items);
        }
        if (data) {
            XFree(data);
        }
        return text;
    }

    // Null when the connection could not be opened; closed by the destructor.
    Display* display;
};

} // namespace x_test

// Xlib's short macro names collide with other headers of the tests.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
#undef Always
