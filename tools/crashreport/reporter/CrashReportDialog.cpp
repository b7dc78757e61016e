/*
 * Shows a crash report in a dialog built from a summary sentence, the report text and the report's
 * path. The layout stacks the summary, a line naming the saved file, a read-only monospace view of
 * the text and a row of buttons. The copy button puts the shown text on the clipboard. The folder
 * button passes the report's folder, computed once in the constructor, to the folder opener.
 * Closing accepts the dialog, and summary() and reportText() read back what the widgets hold.
 */
#include "CrashReportDialog.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

CrashReportDialog::CrashReportDialog(const QString& summary, const QString& reportText,
                                     const QString& reportPath, QWidget* parent,
                                     std::function<void(const QString&)> folderOpener)
    : QDialog(parent)
    , summary_(new QLabel(summary, this))
    , text_(new QPlainTextEdit(reportText, this))
    , copy_(new QPushButton(QStringLiteral("复制报告"), this))
    , folder_(QFileInfo(reportPath).absolutePath())
    , folderOpener_(std::move(folderOpener)) {
    // Calling an empty std::function throws std::bad_function_call, so a missing opener is
    // replaced by one that asks the desktop to open the folder as a local file URL.
    if (!folderOpener_)
        folderOpener_ = [](const QString& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        };
    setWindowTitle(QStringLiteral("TernBox 崩溃报告"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("ternbox")));
    resize(760, 520);

    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont emphasis = summary_->font();
    emphasis.setBold(true);
    summary_->setFont(emphasis);

    auto* where =
        new QLabel(QStringLiteral("报告已保存在 %1 。把它发给开发者，可以帮助找到并修复问题。")
                       .arg(QDir::toNativeSeparators(reportPath)),
                   this);
    where->setWordWrap(true);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);

    text_->setReadOnly(true);
    // Without wrapping, stack lines and source snippets keep their columns, and long lines scroll
    // sideways instead.
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* openFolder = new QPushButton(QStringLiteral("打开所在文件夹"), this);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    // As the default button, Close is what Enter triggers, not Copy.
    close->setDefault(true);
    connect(copy_, &QPushButton::clicked, this, &CrashReportDialog::onCopyClicked);
    connect(openFolder, &QPushButton::clicked, this, &CrashReportDialog::onOpenFolderClicked);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy_);
    buttons->addWidget(openFolder);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(where);
    // Stretch factor 1 gives the report view all the extra height when the dialog is resized.
    layout->addWidget(text_, 1);
    layout->addLayout(buttons);
}

QString CrashReportDialog::summary() const {
    return summary_->text();
}

QString CrashReportDialog::reportText() const {
    return text_->toPlainText();
}

void CrashReportDialog::onCopyClicked() {
    QGuiApplication::clipboard()->setText(text_->toPlainText());
    // The label keeps this text for the rest of the dialog's life, and later clicks copy again
    // without resetting it.
    copy_->setText(QStringLiteral("已复制"));
}

void CrashReportDialog::onOpenFolderClicked() {
    folderOpener_(folder_);
}
