#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The program's file dialogs: each one starts where the same dialog (same operation, same
// caption) was last left, and remembers a non-empty choice for next time.
class CustomFileDialog {
public:
    static QString getExistingDirectory(QWidget* parent, const QString& caption);
    static QStringList getOpenFileNames(QWidget* parent, const QString& caption,
                                        const QString& filter);
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter);
    // |suggested|: the path offered the first time (its folder and its name); later the folder
    // last chosen, with the suggested name.
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                   const QString& suggested = QString());
};
