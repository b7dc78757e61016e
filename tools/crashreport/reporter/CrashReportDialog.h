#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Shows a crash report to the user: one sentence on what happened, the report text, and buttons
// to copy the text (to pass it on) and to open the folder the report lies in.
class CrashReportDialog : public QDialog {
    Q_OBJECT
public:
    // |folderOpener| opens a folder for the user; the desktop's file manager by default.
    CrashReportDialog(const QString& summary, const QString& reportText, const QString& reportPath,
                      QWidget* parent = nullptr,
                      std::function<void(const QString&)> folderOpener = {});

    QString summary() const;
    QString reportText() const;

private slots:
    void onCopyClicked();
    void onOpenFolderClicked();

private:
    QLabel* summary_;
    QPlainTextEdit* text_;
    QPushButton* copy_;
    QString folder_;
    std::function<void(const QString&)> folderOpener_;
};
