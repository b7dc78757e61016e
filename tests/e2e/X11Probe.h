#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

typedef struct _XDisplay Display;
typedef unsigned long XID;

// What a user sees on an X display, read and driven the way a user would: windows by their
// title, their pictures, clicks and keys through the XTest extension.
class X11Probe {
public:
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };

    explicit X11Probe(const std::string& display);
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool isOpen() const { return display_ != nullptr; }

    // Top-level windows (children of the root) whose title is |title|.
    std::vector<XID> windowsNamed(const std::string& title);
    bool isViewable(XID window);
    Rect geometry(XID window);  // in root coordinates
    // Asks the window to close, as a window manager's close button does.
    void requestClose(XID window);
    // The window's picture as 8-bit blue, green, red, top-down.
    cv::Mat grab(XID window);

    // Viewable windows anywhere in the tree whose class (WM_CLASS) is |windowClass| and whose
    // sides are at most |maxSide| pixels: a program's tray icon, embedded in the tray.
    std::vector<XID> smallWindowsOfClass(const std::string& windowClass, int maxSide);
    // True when some program owns the system tray selection of the default screen.
    bool hasSystemTray();
    // Viewable top-level windows of class |windowClass| that no window manager handles (override-
    // redirect): a program's open pop-up menus.
    std::vector<XID> popupsOfClass(const std::string& windowClass);

    void click(int x, int y, int button);
    void pressKey(const char* keysymName);

private:
    void collectSmallWindows(XID window, const std::string& windowClass, int maxSide,
                             std::vector<XID>& found);

    Display* display_ = nullptr;
};
