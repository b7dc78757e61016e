#pragma once

#include <QString>

class QWidget;

// Shows a file in the desktop's file manager, its folder open and the file selected: the
// org.freedesktop.FileManager1 ShowItems call on the session bus. When no file manager answers
// (no session bus, no such service, an error), the folder is opened the ordinary way instead;
// when that fails too, a message over |parent| says where the file is.
class FolderOpener {
public:
    // Returns at once; the answer is awaited on the event loop.
    static void showFile(const QString& path, QWidget* parent = nullptr);

    static constexpr int kCallTimeoutMs = 10000;
};
