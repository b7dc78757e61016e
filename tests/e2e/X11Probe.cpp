/*
 * Wraps one Xlib connection, opened from a display name, and answers questions about what is on
 * that display. It finds windows by title among the root's children or by class through the whole
 * window tree, reports whether they are viewable and where they sit in root coordinates, and
 * copies their pixels from the root window. It also sends close requests and synthetic pointer and
 * key input through XTest. The helpers in the anonymous namespace take the connection as an
 * argument. The members use display_, which stays null when the connection failed and is passed to
 * Xlib unchecked. Xlib buffers are copied into standard containers and freed before each function
 * returns.
 */
#include "X11Probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <opencv2/imgproc.hpp>
#include <thread>

namespace {

// Tries the UTF-8 _NET_WM_NAME property first, asking for up to 1024 32-bit units without deleting
// it, and falls back to the legacy name from XFetchName. It returns nullopt when neither is set.
std::optional<std::string> titleOf(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        // For an 8-bit property, count is the number of bytes returned, so the title is built from
        // exactly those bytes and needs no terminator.
        std::string title(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return std::nullopt;
}

// The windows right below the root: the top-level windows and pop-ups.
std::vector<Window> topLevelWindows(Display* display) {
    // Only children and count are used; root and parent are required out-parameters of XQueryTree.
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return {};
    // The children are copied before XFree so that the returned vector outlives the Xlib buffer.
    // XQueryTree lists them in stacking order, bottom first.
    std::vector<Window> windows(children, children + count);
    if (children)
        XFree(children);
    return windows;
}

// Whether the window's class (WM_CLASS, name or class) is |windowClass|.
bool hasClass(Display* display, Window window, const std::string& windowClass) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    // Either half of WM_CLASS may match. For a window with instance "app" and class "App", both
    // "app" and "App" return true.
    const bool match = (hint.res_class && windowClass == hint.res_class) ||
                       (hint.res_name && windowClass == hint.res_name);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

}  // namespace

// XOpenDisplay yields null on failure. The probe then reports isOpen false, and the destructor
// skips XCloseDisplay.
X11Probe::X11Probe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

X11Probe::~X11Probe() {
    if (display_)
        XCloseDisplay(display_);
}

std::vector<XID> X11Probe::windowsNamed(const std::string& title) {
    std::vector<XID> found;
    for (Window window : topLevelWindows(display_)) {
        // The optional compares unequal to any string when the window has no title, so untitled
        // windows are never found. The comparison is exact, byte for byte.
        if (titleOf(display_, window) == title)
            found.push_back(window);
    }
    return found;
}

bool X11Probe::isViewable(XID window) {
    XWindowAttributes attributes;
    // A window that cannot be queried, for example one already destroyed, counts as not viewable.
    // IsViewable also requires every ancestor to be mapped.
    if (!XGetWindowAttributes(display_, window, &attributes))
        return false;
    return attributes.map_state == IsViewable;
}

// Width and height come from the window attributes and exclude the border. The window's own origin
// (0, 0) is translated into root coordinates, so nested windows get absolute positions. A failed
// query gives an all-zero Rect, which grab treats as nothing to take.
X11Probe::Rect X11Probe::geometry(XID window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes))
        return {};
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

// Sends the WM_DELETE_WINDOW protocol message straight to the window with an empty event mask, so
// the client that selected the window receives it. That client decides whether to close. The flush
// sends the request at once, since nothing else on this connection may flush soon.
void X11Probe::requestClose(XID window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

cv::Mat X11Probe::grab(XID window) {
    // Because the pixels are read from the root at the window's screen position, whatever overlaps
    // the window on screen appears in the picture too.
    const Rect r = geometry(window);
    if (r.width <= 0 || r.height <= 0)
        return {};
    // Read from the root so that what is on screen is what we get.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), r.x, r.y, unsigned(r.width),
                              unsigned(r.height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    cv::Mat picture;
    // Only 32-bit pixels are converted. Any other pixel size leaves picture empty, just like a
    // failed read.
    if (image->bits_per_pixel == 32) {
        // The Mat wraps the XImage buffer without copying, using bytes_per_line as its row stride.
        // cvtColor writes a new buffer and drops the fourth byte, so picture stays valid after
        // XDestroyImage.
        const cv::Mat view(r.height, r.width, CV_8UC4, image->data, size_t(image->bytes_per_line));
        cv::cvtColor(view, picture, cv::COLOR_BGRA2BGR);
    }
    XDestroyImage(image);
    return picture;
}

bool X11Probe::hasSystemTray() {
    // A tray manager owns a selection named after the screen number. Screen 0, for example, gives
    // _NET_SYSTEM_TRAY_S0. The atom is created if it is missing, and a fresh atom has no owner, so
    // the result is false.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_));
    return XGetSelectionOwner(display_, XInternAtom(display_, selection.c_str(), False)) != None;
}

std::vector<XID> X11Probe::smallWindowsOfClass(const std::string& windowClass, int maxSide) {
    std::vector<XID> found;
    // The recursion starts at the root, so windows at any depth are visited.
    collectSmallWindows(DefaultRootWindow(display_), windowClass, maxSide, found);
    return found;
}

void X11Probe::collectSmallWindows(XID window, const std::string& windowClass, int maxSide,
                                   std::vector<XID>& found) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    // If a window disappears during the walk, XQueryTree fails and that branch is skipped without
    // an error.
    if (!XQueryTree(display_, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        if (hasClass(display_, children[i], windowClass)) {
            const Rect r = geometry(children[i]);
            if (isViewable(children[i]) && r.width <= maxSide && r.height <= maxSide)
                found.push_back(children[i]);
        }
        // Descends into every child, including matches, so a matching window nested inside another
        // match is reported as well, parents first.
        collectSmallWindows(children[i], windowClass, maxSide, found);
    }
    if (children)
        XFree(children);
}

std::vector<XID> X11Probe::popupsOfClass(const std::string& windowClass) {
    std::vector<XID> found;
    for (Window window : topLevelWindows(display_)) {
        XWindowAttributes attributes{};
        // Only direct children of the root are checked. override_redirect marks windows placed
        // without a window manager, as menus are.
        if (XGetWindowAttributes(display_, window, &attributes) &&
            attributes.map_state == IsViewable && attributes.override_redirect &&
            hasClass(display_, window, windowClass))
            found.push_back(window);
    }
    return found;
}

void X11Probe::click(int x, int y, int button) {
    // Screen -1 means the current screen. The pointer moves first, and the 100 ms pause lets the
    // target see the motion before the press. The press and the release are 50 ms apart, and each
    // step is flushed so that the server handles them in real time.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(display_, unsigned(button), True, CurrentTime);
    XFlush(display_);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(display_, unsigned(button), False, CurrentTime);
    XFlush(display_);
}

void X11Probe::pressKey(const char* keysymName) {
    // Takes a keysym name such as "Return". An unknown name, or a keysym missing from the keymap,
    // gives keycode 0. No modifier is pressed along with the key.
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XFlush(display_);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
}
