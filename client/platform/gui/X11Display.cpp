/*
 * Asks the X server two separate questions, each over a connection that is opened for the call and
 * closed by its handle on every return path. The mode list comes from the XRandR resources of the
 * default root window. The active process is found in two steps, both through ReadProperty: the
 * root window names the active window, and that window names its process.
 */
#include "platform/gui/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <memory>

namespace desktop {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Xlib's default error handler ends the process; a window that vanished between two requests must not.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

DisplayHandle OpenDisplay() {
    return DisplayHandle(XOpenDisplay(nullptr));
}

// One CARDINAL or WINDOW value of a window property.
std::optional<unsigned long> ReadProperty(Display* display, Window window, const char* name, Atom type) {
    // True asks for an existing atom only; when the server has none of this name, no window can
    // carry the property.
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return std::nullopt;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Offset 0 and length 1 count 32-bit units, so a single item is requested however long the
    // property is.
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType,
                                          &actualFormat, &count, &remaining, &data);
    std::optional<unsigned long> value;
    // A missing property reports type None, so it fails the type test here and yields no value.
    if (status == Success && data != nullptr && actualType == type && actualFormat == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data); // Xlib hands 32-bit items as longs
    if (data != nullptr)
        XFree(data);
    return value;
}

} // namespace

std::vector<ScreenMode> XRandrScreenModes() {
    std::vector<ScreenMode> modes;
    DisplayHandle display = OpenDisplay();
    if (!display)
        return modes;
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display.get(), &eventBase, &errorBase))
        return modes;
    XRRScreenResources* resources = XRRGetScreenResources(display.get(), DefaultRootWindow(display.get()));
    if (resources == nullptr)
        return modes;
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        modes.push_back(ScreenMode{static_cast<int>(mode.width), static_cast<int>(mode.height)});
    }
    // The sizes were copied into the vector, so nothing returned points into the resources freed
    // here.
    XRRFreeScreenResources(resources);
    return modes;
}

std::optional<pid_t> ActiveWindowProcessId() {
    DisplayHandle display = OpenDisplay();
    if (!display)
        return std::nullopt;
    // The handler is process-wide, so the toolkit's own one is kept and put back before returning.
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    std::optional<pid_t> pid;
    const std::optional<unsigned long> active =
        ReadProperty(display.get(), DefaultRootWindow(display.get()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active && *active != None) {
        const std::optional<unsigned long> value =
            ReadProperty(display.get(), static_cast<Window>(*active), "_NET_WM_PID", XA_CARDINAL);
        if (value && *value != 0)
            pid = static_cast<pid_t>(*value);
    }
    // Errors arrive asynchronously; waiting for the server here delivers late ones while
    // IgnoreXError is still installed.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return pid;
}

} // namespace desktop
