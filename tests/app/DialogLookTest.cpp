// The standard dialogs under the program's look (the skin's style sheet, palette and font, as
// main sets them): message boxes, file and colour dialogs are legible on every page, the save-as
// dialog offers the take where recordings live, and the program's own dialogs open over the
// window they belong to.
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "AppLook.h"
#include "CustomShowDialog.h"
#include "DevicePropertyDialog.h"
#include "Legibility.h"
#include "PrivateHome.h"
#include "RecordingFiles.h"
#include "SettingsStore.h"
#include "SkinStyle.h"
#include "VideoPreviewDlg.h"

namespace {

// The lowest contrast each measured text area must reach; every check below compares with >= and
// puts the measured value in its failure message, so a miss shows how far off it was.
constexpr double kLegible = 4.5;

// The rule pages set for their labels on the panel's dark ground.
const QString kPanelLabels = QStringLiteral("QLabel, QCheckBox { color: #E4E8EE; }");

// Where a combo box draws its current text.
QRect textField(QComboBox* box) {
    // Builds the option the combo box would paint with, including whether it is editable and its
    // current text, so the style reports the edit-field rectangle for this box's actual state.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.currentText = box->currentText();
    // The rectangle is in the box's own coordinates, which matches the box->grab() image the
    // caller measures it in.
    return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                        box);
}

// Answers the next file dialog that opens with |answer| (polled: it may open in a nested loop).
void answerFileDialog(QObject* owner, std::function<void(QFileDialog*)> answer) {
    // The timer is parented to owner, so it goes away with owner even if no dialog ever appears;
    // it polls every 50 ms because the caller's next call blocks in its own event loop, and only a
    // timer running inside that loop can reach the dialog.
    auto* poll = new QTimer(owner);
    poll->setInterval(50);
    // Using owner as the context object ends the connection when owner is destroyed; poll and
    // answer are captured by value so the lambda does not depend on this function's frame.
    QObject::connect(poll, &QTimer::timeout, owner, [poll, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Only a visible file dialog counts, so an earlier hidden one still listed among the
            // top-level widgets is skipped.
            if (auto* files = qobject_cast<QFileDialog*>(widget); files && files->isVisible()) {
                // Stopping before answer runs means the answer is given at most once, even if
                // answer turns the event loop; deleteLater is used because the timer is still
                // emitting this very signal.
                poll->stop();
                poll->deleteLater();
                answer(files);
                return;
            }
        }
    });
    // Must start before the caller makes its blocking call, since that call returns only after the
    // dialog is answered.
    poll->start();
}

}  // namespace

class DialogLookTest : public QObject {
    Q_OBJECT

private slots:
    // Two rows: a box with no parent, and one parented to a page whose style sheet colours every
    // QLabel light, a rule that cascades into the box's own label.
    void messageBoxesAreLegible_data() {
        QTest::addColumn<bool>("onAPage");
        QTest::newRow("on its own") << false;
        QTest::newRow("over a page with light labels") << true;
    }

    void messageBoxesAreLegible() {
        QFETCH(bool, onAPage);
        QWidget page;
        page.setStyleSheet(kPanelLabels);
        page.show();
        // With onAPage the page's kPanelLabels rule reaches the box's label; without it only the
        // application's look applies.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("错误"),
                        QStringLiteral("打开摄像头失败：没有找到摄像头"), QMessageBox::Ok,
                        onAPage ? &page : nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // One grab of the whole box; the label and button areas are both measured in it, so they
        // must be in box coordinates.
        const QImage shot = box.grab().toImage();
        // Found by object name; the test stops here if the box has no such child.
        auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(text);
        const double label = drawnContrast(shot, text->geometry());
        QVERIFY2(label >= kLegible, qPrintable(QString::number(label)));
        QAbstractButton* ok = box.button(QMessageBox::Ok);
        // The button's rectangle mapped into the box's coordinates and shrunk by 4 px on each
        // side, so the frame and the ground around it stay out; an 80x30 button is measured as
        // 72x22.
        const QRect button = QRect(ok->mapTo(&box, QPoint()), ok->size()).adjusted(4, 4, -4, -4);
        const double buttonText = drawnContrast(shot, button);
        QVERIFY2(buttonText >= kLegible, qPrintable(QString::number(buttonText)));
    }

    // The folder and file-type boxes, the name field and the list of the file dialog.
    void fileDialogIsLegible() {
        // The page is never shown; it only passes its style sheet on to the dialog as its parent.
        QWidget page;
        page.setStyleSheet(kPanelLabels);
        QFileDialog dialog(&page, QStringLiteral("视频另存为"), QDir::tempPath(),
                           QStringLiteral("视频文件 (*.flv)"));
        // Without this the platform's own dialog could be used, which has none of the named child
        // widgets looked up below and does not draw with the program's look.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Save mode gives the dialog an editable name field to measure.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        // The field gets text so there is something drawn to measure; qWait then lets the dialog
        // react and repaint before the grabs.
        edit->setText(QStringLiteral("录像 20141213.flv"));
        QTest::qWait(50);
        for (const char* name : {"lookInCombo", "fileTypeCombo"}) {
            auto* box = dialog.findChild<QComboBox*>(QLatin1String(name));
            QVERIFY2(box, name);
            // Each box is grabbed on its own and measured only inside its edit field, so the arrow
            // and frame do not count.
            const double contrast = drawnContrast(box->grab().toImage(), textField(box));
            QVERIFY2(contrast >= kLegible, qPrintable(QStringLiteral("%1: %2").arg(
                                               QLatin1String(name), QString::number(contrast))));
        }
        // Inset by 3 px to leave out the field's frame.
        const double name =
            drawnContrast(edit->grab().toImage(), edit->rect().adjusted(3, 3, -3, -3));
        QVERIFY2(name >= kLegible, qPrintable(QString::number(name)));
    }

    void colourDialogIsLegible() {
        QWidget page;
        page.setStyleSheet(kPanelLabels);
        QColorDialog dialog(Qt::red, &page);
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage shot = dialog.grab().toImage();
        int measured = 0;
        // Each label with visible text is measured; blank or hidden labels have no text to
        // contrast and are skipped.
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->text().trimmed().isEmpty() || !label->isVisible())
                continue;
            // Mapped into the dialog's coordinates because labels sit inside nested layouts while
            // the shot is of the whole dialog.
            const QRect area(label->mapTo(&dialog, QPoint()), label->size());
            const double contrast = drawnContrast(shot, area);
            QVERIFY2(contrast >= kLegible,
                     qPrintable(label->text() + QLatin1Char(' ') + QString::number(contrast)));
            ++measured;
        }
        // A floor on how many labels were measured, so the test cannot pass by measuring nothing.
        QVERIFY(measured >= 5);
    }

    // The take's name in the recordings folder, even after another dialog of the program
    // visited a media folder elsewhere.
    void saveAsOffersTheTakeWhereRecordingsLive() {
        QTemporaryDir media;
        QVERIFY(media.isValid());
        // The responder is armed before getOpenFileName, which blocks until the responder rejects
        // its dialog.
        answerFileDialog(this, [](QFileDialog* files) { files->reject(); });
        QFileDialog::getOpenFileName(nullptr, QStringLiteral("选择视频"), media.path());

        // The take being previewed; its folder is the folder save-as is expected to open in.
        const QString temp = RecordingFiles::tempPath();
        // A QPointer, so QVERIFY(dialog) below fails instead of touching a dialog that deleted
        // itself during save-as.
        QPointer<VideoPreviewDlg> dialog = new VideoPreviewDlg(temp, 3, VideoPreviewDlg::SaveMode);
        dialog->showDialog();
        QString folder;
        QString name;
        // Captures the locals by reference; this is safe because the lambda runs inside
        // onBtnSaveAs's nested loop, before that call returns.
        answerFileDialog(this, [&](QFileDialog* files) {
            folder = files->directory().absolutePath();
            if (auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name = edit->text();
            files->reject();
        });
        // Opens the file dialog; the responder reads its folder and proposed name, then rejects,
        // so nothing is written.
        dialog->onBtnSaveAs();
        QCOMPARE(folder, QFileInfo(temp).absolutePath());
        // The proposed name must be the file name savedPath derives from the take's path.
        QCOMPARE(name, QFileInfo(RecordingFiles::savedPath(temp)).fileName());
        QVERIFY(dialog);
        delete dialog;
    }

    // A dialog without a parent opens centred over the open window, not at a screen corner.
    void dialogsOpenOverTheMainWindow() {
        CustomShowDialog main;
        main.setFixedSize(360, 260);
        main.move(380, 300);
        // showDialog rather than show, because the placement being tested happens there.
        main.showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Made the active window so the parentless dialog has a window to open over.
        QApplication::setActiveWindow(&main);

        CustomShowDialog dialog;
        dialog.setFixedSize(200, 140);
        dialog.showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Frame centres are compared, so title bars count on both; a Manhattan length of at most 2
        // allows rounding, e.g. an offset of (1,1) passes and (2,1) fails.
        const QPoint offset = dialog.frameGeometry().center() - main.frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));

        // Moved by the user, it stays where it was put the next time it shows.
        dialog.hide();
        // Hidden, then moved as a user would; the next showDialog must keep that spot rather than
        // centre again.
        dialog.move(10, 20);
        dialog.showDialog();
        QCOMPARE(dialog.pos(), QPoint(10, 20));

        // Never beyond the screen, even over a window at its edge.
        main.move(main.screen()->availableGeometry().bottomRight() - QPoint(100, 80));
        // At 300x200 the dialog is larger than main's 100x80 visible corner, so centring it on
        // main would cross the screen edge.
        CustomShowDialog edge;
        edge.setFixedSize(300, 200);
        edge.showDialog();
        QVERIFY(main.screen()->availableGeometry().contains(edge.frameGeometry()));
    }

    // Raw control names as the device gives them, and the text the dialog shows: known names get
    // their fixed words, unknown ones become sentence case with underscores as spaces, e.g.
    // "ROLL_ABSOLUTE" gives "Roll absolute" and "LED1 Mode" gives "Led1 mode".
    void deviceControlsReadAsWords_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("capitals") << "BRIGHTNESS"
                                  << "亮度";
        QTest::newRow("words") << "Contrast"
                               << "对比度";
        QTest::newRow("words with a comma") << "White Balance Temperature, Auto"
                                            << "自动白平衡";
        QTest::newRow("capitals with underscores") << "WHITE_BALANCE"
                                                   << "白平衡";
        QTest::newRow("unknown capitals") << "ROLL_ABSOLUTE"
                                          << "Roll absolute";
        QTest::newRow("unknown words") << "LED1 Mode"
                                       << "Led1 mode";
    }

    void deviceControlsReadAsWords() {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        QCOMPARE(DevicePropertyDialog::displayName(raw), shown);
    }
};

int main(int argc, char** argv) {
    // The private home lives in root for the whole run; if usePrivateHome fails the run ends with
    // 1 before any application object exists.
    QTemporaryDir root;
    if (!usePrivateHome(root))
        return 1;
    QApplication app(argc, argv);
    // Set before the skin is chosen and the look applied, and so before any test runs.
    QCoreApplication::setOrganizationName(QStringLiteral("TernBox"));
    SkinStyle& skin = SkinStyle::instance();
    // The skin is read from a "skin" folder beside the test binary.
    skin.setRoot(QCoreApplication::applicationDirPath() + QStringLiteral("/skin"));
    // The look has to be in place before qExec, because every test judges dialogs drawn under it.
    AppLook::apply(app, skin);
    DialogLookTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DialogLookTest.moc"
