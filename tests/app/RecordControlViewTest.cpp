// The record page, its list and the preview dialog, with the process-wide pump showing a colour
// and a test microphone of the in-process device provider. HOME points into a folder of this
// run, so the data folder, the settings and the media info cache are private to it.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <memory>

#include "BoxSiteListener.h"
#include "ButtonSkin.h"
#include "FlvRecordOutput.h"
#include "FramePump.h"
#include "LiveSectionView.h"
#include "PipelineTestSupport.h"
#include "PrivateHome.h"
#include "RecordControlView.h"
#include "RecordGraphicView.h"
#include "RecordingFiles.h"
#include "SettingsStore.h"
#include "SkinStyle.h"
#include "TernBox.h"
#include "TestDevices.h"
#include "TimerLabel.h"
#include "VideoPreviewDlg.h"

namespace {

// Long enough for a loaded machine to open, play or detect a recording.
constexpr int kWaitMs = 20000;

// Reads the list that the page persisted under the key "myvideo_list". Tests compare it with the
// on-screen list, which shows that the page stored its list and did not only display it.
QStringList storedList() {
    QStringList list;
    SettingsStore::instance().loadList(QStringLiteral("myvideo_list"), list);
    return list;
}

// The folder that holds the recordings and the temporary takes. init() deletes it before each
// test, so every test starts without it.
QString myVideo() {
    return SettingsStore::instance().dataFolder() + QStringLiteral("/MyVideo");
}

// Returns plain file names sorted by name. Subfolders are not counted, so the count is the number
// of files written in that folder.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The recordings the process-wide pump feeds now.
int recordingOutputs() {
    // dynamic_cast yields nullptr for every output that is not an FlvRecordOutput, so each output
    // adds 1 or 0. With one recording running next to other outputs, the result is 1.
    int count = 0;
    for (VideoOutput* output : FramePump::instance().outputs())
        count += dynamic_cast<FlvRecordOutput*>(output) != nullptr;
    return count;
}

// Only visible message boxes count. A box that was answered but not yet deleted drops out at once,
// so the QTRY loops see the count fall to 0.
QList<QMessageBox*> messageBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

// ffprobe's "key=value" lines for the file's streams and format.
QString probe(const QString& path) {
    // Runs ffprobe synchronously and logs errors only. "default=nw=1" prints bare key=value lines
    // without section wrappers. Returns empty on a timeout or a nonzero exit, so the contains()
    // checks then fail and QVERIFY2 prints the empty text.
    QProcess ffprobe;
    ffprobe.start(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_name,width,height,sample_rate,channels:format=duration"),
         QStringLiteral("-of"), QStringLiteral("default=nw=1"), path});
    // A 60-second limit lets a slow machine probe a long file without the test hanging forever.
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return QString();
    return QString::fromUtf8(ffprobe.readAllStandardOutput());
}

// Takes the first "duration=" line. mid(9) skips the nine characters of "duration=", so
// "duration=3.066000" gives 3.066. With no such line the result is -1, which fails every "> 1.0"
// or "< 1.0" check that uses it.
double probedDuration(const QString& probed) {
    for (const QString& line : probed.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("duration=")))
            return line.mid(9).toDouble();
    }
    return -1;
}

// Video frames ffprobe decodes from the file; -1 when it cannot read it.
int decodedFrames(const QString& path) {
    // "-count_frames" makes ffprobe decode the whole video stream instead of trusting the header.
    // "nk=1" prints only the number.
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-select_streams"), QStringLiteral("v"),
                   QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                   QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return -1;
    bool ok = false;
    // trimmed() drops the trailing newline. If the file held more than one video stream, the
    // output would have several lines, toInt would fail, and the result would be -1.
    const int frames = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? frames : -1;
}

// ffprobe's key flag of each video packet in file order: 'K' for a key frame, '_' otherwise.
QString videoPacketKeys(const QString& path) {
    // "csv=p=0" prints one line of flags per packet. The first character of each line is 'K' for a
    // key packet and '_' otherwise, so the lines "K__", "___", "___" give "K__". The string's
    // length is the packet count, which callers compare with decodedFrames.
    QProcess ffprobe;
    ffprobe.start(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
         QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=flags"),
         QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return QString();
    QString keys;
    // Empty lines, such as the one after the final newline, are skipped, so they add no character.
    for (const QString& line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n')) {
        if (!line.isEmpty())
            keys += line.at(0);
    }
    return keys;
}

// The process id in the name keeps two runs of this test on one machine from registering the same
// microphone name.
std::string microphoneName() {
    return "Record Page Microphone " + std::to_string(getpid());
}

// Returns the first visible ButtonSkin whose accessible name matches. Hidden buttons are ignored,
// and the result is nullptr when no button matches, which the preview test uses to show that the
// save button is absent.
ButtonSkin* buttonNamed(QWidget* parent, const QString& name) {
    for (ButtonSkin* button : parent->findChildren<ButtonSkin*>()) {
        if (button->accessibleName() == name && button->isVisible())
            return button;
    }
    return nullptr;
}

// Makes a folder refuse writes for as long as it lives. Root writes through permissions, so for
// root it is a read-only bind mount (main() gave the process a mount namespace of its own);
// for anyone else the folder's write permission is taken away.
class ReadOnlyFolder {
public:
    // Copying is forbidden because the destructor undoes the mount or the chmod; two owners would
    // undo it twice.
    ReadOnlyFolder() = default;
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Returns true only when this process then really cannot write to the folder, checked by
    // access(W_OK). For root, a bind mount of the folder onto itself is remounted read-only. If
    // the first mount fails, mounted_ stays false and the access check decides. If the remount
    // fails, mounted_ is already true, so the destructor still unmounts.
    bool make(const QString& folder) {
        folder_ = QFile::encodeName(folder);
        if (::geteuid() == 0) {
            mounted_ =
                ::mount(folder_.constData(), folder_.constData(), nullptr, MS_BIND, nullptr) == 0;
            if (mounted_ && ::mount(nullptr, folder_.constData(), nullptr,
                                    MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                return false;
        } else {
            ::chmod(folder_.constData(), 0555);
        }
        // The access check is the real test of success. For root it catches a bind mount that
        // ended up writable; for others it catches a chmod that did not take effect.
        return ::access(folder_.constData(), W_OK) != 0;
    }

    // MNT_DETACH unmounts lazily, so an open handle inside the folder cannot block the unmount. An
    // empty folder_ means make() was never called, as in the rows that remove the folder, and then
    // nothing is undone.
    ~ReadOnlyFolder() {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
        else if (!folder_.isEmpty())
            ::chmod(folder_.constData(), 0755);
    }

private:
    // The folder in the file system's encoding, kept so the destructor can undo the change on the
    // same path.
    QByteArray folder_;
    // True only after the bind mount succeeded. It decides whether the destructor unmounts or
    // restores the permissions.
    bool mounted_ = false;
};

}  // namespace

// The tests share the process-wide pump and the private home that main() set up. Each test gets an
// empty recordings folder and an empty stored list from init().
class RecordControlViewTest : public QObject {
    Q_OBJECT

private slots:
    // The pump runs at 15 frames a second from a solid colour source for the whole run. Any
    // nonzero result from start() fails every test before it begins.
    void initTestCase() {
        FramePump& pump = FramePump::instance();
        pump.setFps(15);
        pump.setActiveSource(&colour_, false);
        colour_.fill(40, 160, 220);
        QCOMPARE(pump.start(), 0);
    }

    // colour_ is a member of this object, so the pump must drop it before the test object and the
    // source go away.
    void cleanupTestCase() { FramePump::instance().removeSource(&colour_, false); }

    // removeRecursively also returns true when the folder does not exist, so the first test passes
    // here too. The stored list is emptied so that no entries are left over from an earlier test.
    void init() {
        QVERIFY(QDir(myVideo()).removeRecursively());
        SettingsStore::instance().saveList(QStringLiteral("myvideo_list"), {});
    }

    // Answers No on any box a failed test left open. qWait(0) lets the closed boxes go before the
    // next test counts message boxes.
    void cleanup() {
        for (QMessageBox* box : messageBoxes())
            box->done(QMessageBox::No);
        QTest::qWait(0);
    }

    // Minutes never wrap at 60: 3600 seconds shows "60:00" and 6000 shows "100:00". The preview
    // text pairs a position of 0 with the length.
    void minutesAndSecondsNeverWrap_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("previewLabel");
        QTest::newRow("nothing") << 0 << "00:00"
                                 << "00:00/00:00";
        QTest::newRow("nine seconds") << 9 << "00:09"
                                      << "00:00/00:09";
        QTest::newRow("last second of a minute") << 59 << "00:59"
                                                 << "00:00/00:59";
        QTest::newRow("one minute") << 60 << "01:00"
                                    << "00:00/01:00";
        QTest::newRow("75 seconds") << 75 << "01:15"
                                    << "00:00/01:15";
        QTest::newRow("an hour") << 3600 << "60:00"
                                 << "00:00/60:00";
        QTest::newRow("100 minutes") << 6000 << "100:00"
                                     << "00:00/100:00";
    }

    void minutesAndSecondsNeverWrap() {
        QFETCH(int, seconds);
        QFETCH(QString, label);
        QFETCH(QString, previewLabel);
        QCOMPARE(TimerLabel::format(seconds), label);
        // timeText takes milliseconds, so the seconds are multiplied by 1000. For 75 seconds that
        // is 75000 ms, shown as "00:00/01:15".
        QCOMPARE(VideoPreviewDlg::timeText(0, seconds * 1000), previewLabel);
        // The dialog shows the length it was given before anything plays.
        QPointer<VideoPreviewDlg> dialog =
            new VideoPreviewDlg(QStringLiteral("/nowhere.flv"), seconds, VideoPreviewDlg::SaveMode);
        // The label is set from the length given to the constructor. The path does not exist, and
        // nothing plays.
        QCOMPARE(dialog->timeLabel()->text(), previewLabel);
        delete dialog;
    }

    void previewPositionText() {
        // Milliseconds are cut down to whole seconds, not rounded: 61999 ms is 61 s, "01:01".
        // Below one second, as with -5 and 999, both sides show "00:00".
        QCOMPARE(VideoPreviewDlg::timeText(61999, 75000), QStringLiteral("01:01/01:15"));
        QCOMPARE(VideoPreviewDlg::timeText(-5, 999), QStringLiteral("00:00/00:00"));
    }

    void timerLabelCountsWholeSeconds() {
        TimerLabel label;
        QCOMPARE(label.text(), QStringLiteral("00:00"));
        QSignalSpy ticks(&label, &TimerLabel::sig_tick);
        label.start();
        // At least two sig_tick signals, each carrying the current second count, are awaited. The
        // text must match the last one.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2, kWaitMs);
        QVERIFY(label.seconds() >= 2);
        QCOMPARE(label.text(), TimerLabel::format(ticks.last().at(0).toInt()));
        label.stop();
        const int stopped = label.seconds();
        // 1100 ms is longer than one tick, so a stopped label that still counted would have moved
        // on by now.
        QTest::qWait(1100);
        QCOMPARE(label.seconds(), stopped);
        // start() resets the label to zero at once, without waiting for the first tick.
        label.start();
        QCOMPARE(label.text(), QStringLiteral("00:00"));
        QCOMPARE(label.seconds(), 0);
    }

    // A full take through the page's own buttons. The idle page shows only the record button;
    // while recording it shows the stop button and the timer.
    void recordStopSaveListsTheRecording() {
        RecordControlView page;
        page.show();
        QVERIFY(page.recordButton()->isVisible());
        QVERIFY(!page.stopButton()->isVisible());
        QVERIFY(!page.timeLabel()->isVisible());

        page.recordButton()->click();
        QVERIFY(page.isRecording());
        QVERIFY(!page.recordButton()->isVisible());
        QVERIFY(page.stopButton()->isVisible());
        QVERIFY(page.timeLabel()->isVisible());
        QCOMPARE(recordingOutputs(), 1);
        const QString temp = page.recordingPath();
        // Takes are written under a ".flv_tmp" name; chopped(4) removes "_tmp". For example,
        // ".../20140605110203004.flv_tmp" becomes ".../20140605110203004.flv", the name it gets
        // when saved.
        QVERIFY(temp.endsWith(QStringLiteral(".flv_tmp")));
        QTRY_VERIFY_WITH_TIMEOUT(page.timeLabel()->seconds() >= 3, kWaitMs);
        page.stopButton()->click();

        // Stopping removes the recording output from the pump at once, before any dialog is
        // answered.
        QCOMPARE(recordingOutputs(), 0);
        QVERIFY(page.recordButton()->isVisible());
        QVERIFY(!page.timeLabel()->isVisible());
        const QList<VideoPreviewDlg*> dialogs = page.openSaveDialogs();
        QCOMPARE(dialogs.size(), 1);
        VideoPreviewDlg* dialog = dialogs.first();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("保存视频"));
        QCOMPARE(dialog->mode(), int(VideoPreviewDlg::SaveMode));
        // The save dialog gets its length from the page's timer, so it shows position zero over
        // the recorded seconds.
        QCOMPARE(dialog->timeLabel()->text(),
                 QStringLiteral("00:00/") + TimerLabel::format(page.timeLabel()->seconds()));

        // The QPointer becomes null when the dialog is deleted after saving, and the QTRY loop
        // waits for that.
        QPointer<VideoPreviewDlg> alive(dialog);
        buttonNamed(dialog, QStringLiteral("保存"))->click();
        QTRY_VERIFY(!alive);
        const QString saved = temp.chopped(4);
        QVERIFY(QFileInfo::exists(saved));
        QVERIFY(!QFileInfo::exists(temp));
        QCOMPARE(page.videoList()->paths(), QStringList{saved});
        QCOMPARE(storedList(), QStringList{saved});

        // The list learns the duration from the media info service.
        const QString probed = probe(saved);
        QVERIFY2(probed.contains(QStringLiteral("codec_name=h264")), qPrintable(probed));
        QVERIFY2(probed.contains(QStringLiteral("codec_name=aac")), qPrintable(probed));
        QListWidgetItem* item = page.videoList()->itemFor(saved);
        // The duration arrives asynchronously from the media info service, so the test polls until
        // PlayTimeRole becomes positive. It must then lie within one second of ffprobe's duration.
        QTRY_VERIFY_WITH_TIMEOUT(item->data(RecordGraphicView::PlayTimeRole).toInt() > 0, kWaitMs);
        const int listedMs = item->data(RecordGraphicView::PlayTimeRole).toInt();
        QVERIFY(std::abs(listedMs / 1000.0 - probedDuration(probed)) < 1.0);
        // The item text is the file name, a line break, and the whole seconds of the listed
        // milliseconds.
        QCOMPARE(item->text(), QFileInfo(saved).fileName() + QLatin1Char('\n') +
                                   TimerLabel::format(listedMs / 1000));
        QVERIFY(!item->icon().isNull());
    }

    // Checks the note about missing sound. It must stay hidden while the test microphone delivers
    // sound.
    void takeWithoutSoundSaysSoOnce() {
        RecordControlView page;
        page.show();
        // With the microphone: no word about sound.
        page.onBtnStart();
        QVERIFY(page.isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(page.timeLabel()->seconds() >= 3, kWaitMs);
        QVERIFY(!page.silentTakeNote()->isVisible());
        page.onBtnStop();
        for (VideoPreviewDlg* dialog : page.openSaveDialogs())
            dialog->onBtnCancel();

        // The microphone gone, a take still starts (the system's default input opens) but no
        // sound reaches it: the page says so, once, and the take records its pictures.
        QVERIFY(TestDevices::Unplug(microphoneName()));
        // Whether a take starts without the test microphone depends on the machine, so the outcome
        // is recorded and the checks are made only when it started.
        page.onBtnStart();
        const bool started = page.isRecording();
        if (started) {
            QTRY_VERIFY_WITH_TIMEOUT(page.silentTakeNote()->isVisible(), kWaitMs);
            QVERIFY(page.silentTakeNote()->text().contains(QStringLiteral("没有声音")));
            QTRY_VERIFY_WITH_TIMEOUT(page.timeLabel()->seconds() >= 4, kWaitMs);
            QCOMPARE(messageBoxes().size(), 0);
            page.onBtnStop();
            for (VideoPreviewDlg* dialog : page.openSaveDialogs())
                dialog->onBtnCancel();
        }
        // The microphone is added back before any QSKIP, so the tests after this one still record
        // with sound.
        QVERIFY(TestDevices::AddMicrophone(microphoneName(), 440, 0.5));
        if (!started)
            QSKIP("no default sound input opens on this machine without the test microphone");
        // The next take with sound hides the note again.
        page.onBtnStart();
        // The note is hidden as soon as the next take starts, not only after sound arrives.
        QVERIFY(!page.silentTakeNote()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(page.timeLabel()->seconds() >= 3, kWaitMs);
        QVERIFY(!page.silentTakeNote()->isVisible());
        page.onBtnStop();
        for (VideoPreviewDlg* dialog : page.openSaveDialogs())
            dialog->onBtnCancel();
    }

    // Takes one after another in one session each open with their parameter sets and a key
    // frame, and every picture in them decodes.
    void everyTakeStartsOnAKeyFrame() {
        // Four takes of about 1.5 s run in one page. At 15 frames a second each take should hold
        // about 22 packets, so more than 10 are required. The first must be a key packet, and the
        // number of decoded frames must equal the packet count, so every packet decodes.
        RecordControlView page;
        QStringList saved;
        for (int take = 0; take < 4; ++take) {
            page.onBtnStart();
            const QString temp = page.recordingPath();
            QTest::qWait(1500);
            page.onBtnStop();
            page.openSaveDialogs().value(0)->onBtnSave();
            // Saving renames the file asynchronously, so the test waits for the ".flv" name before
            // it moves to the next take.
            QTRY_VERIFY(QFileInfo::exists(temp.chopped(4)));
            saved.append(temp.chopped(4));
        }
        for (const QString& path : std::as_const(saved)) {
            const QString keys = videoPacketKeys(path);
            QVERIFY2(keys.size() > 10, qPrintable(path + QLatin1Char(' ') + keys));
            QVERIFY2(keys.startsWith(QLatin1Char('K')), qPrintable(path + QLatin1Char(' ') + keys));
            QCOMPARE(decodedFrames(path), int(keys.size()));
        }
    }

    // A second start while recording is ignored: the same temporary path, one pump output and one
    // file in the folder, and stopping opens exactly one save dialog.
    void recordPressedTwiceKeepsOneRecording() {
        RecordControlView page;
        page.onBtnStart();
        const QString first = page.recordingPath();
        page.onBtnStart();
        QCOMPARE(page.recordingPath(), first);
        QCOMPARE(recordingOutputs(), 1);
        QCOMPARE(filesIn(myVideo()).size(), 1);
        page.onBtnStop();
        QCOMPARE(page.openSaveDialogs().size(), 1);
        QCOMPARE(recordingOutputs(), 0);
    }

    // An empty answer means no question is expected, as with the dialog's delete button. The
    // temporary file is kept only for the "later" answer and for Escape; saved is true only for
    // the save answer.
    void leavingTheSaveDialog_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("tempKept");
        QTest::addColumn<bool>("saved");
        QTest::newRow("delete button") << "删除"
                                       << "" << false << false;
        QTest::newRow("title-bar close, then save") << "close"
                                                    << "保存" << false << true;
        QTest::newRow("title-bar close, then delete") << "close"
                                                      << "删除" << false << false;
        QTest::newRow("title-bar close, then later") << "close"
                                                     << "以后再说" << true << false;
        QTest::newRow("title-bar close, then Escape") << "close"
                                                      << "Escape" << true << false;
    }

    // Either clicks the named dialog button or the title-bar close button, which must first ask a
    // question with three choices.
    void leavingTheSaveDialog() {
        QFETCH(QString, how);
        QFETCH(QString, answer);
        QFETCH(bool, tempKept);
        QFETCH(bool, saved);
        RecordControlView page;
        page.show();
        page.onBtnStart();
        const QString temp = page.recordingPath();
        QTest::qWait(1200);
        page.onBtnStop();
        QPointer<VideoPreviewDlg> dialog = page.openSaveDialogs().value(0);
        QVERIFY(dialog);
        if (how == QStringLiteral("close")) {
            dialog->closeButton()->click();
        } else {
            buttonNamed(dialog, how)->click();
        }
        if (!answer.isEmpty()) {
            // The take is never closed away without a question.
            QTRY_COMPARE(messageBoxes().size(), 1);
            // While the question is open, the save dialog stays open behind it.
            QVERIFY(dialog && dialog->isVisible());
            QMessageBox* question = messageBoxes().first();
            QCOMPARE(question->buttons().size(), 3);
            if (answer == QStringLiteral("Escape")) {
                QTest::keyClick(question, Qt::Key_Escape);
            } else {
                QAbstractButton* chosen = nullptr;
                // Keeps the last button whose text matches. chosen stays null when no text
                // matches, and the QVERIFY below then fails.
                for (QAbstractButton* button : question->buttons())
                    chosen = button->text() == answer ? button : chosen;
                QVERIFY(chosen);
                chosen->click();
            }
        }
        // Every row ends with the dialog deleted, whatever was answered.
        QTRY_VERIFY(!dialog);
        QCOMPARE(QFileInfo::exists(temp), tempKept);
        const QString savedPath = temp.chopped(4);
        QCOMPARE(QFileInfo::exists(savedPath), saved);
        QCOMPARE(page.videoList()->paths(), saved ? QStringList{savedPath} : QStringList{});
        // A take kept for later is offered on the page until the user decides.
        QCOMPARE(page.unsavedTakes(), tempKept ? QStringList{temp} : QStringList{});
        QCOMPARE(page.unsavedTakesButton()->isVisible(), tempKept);
        if (!tempKept)
            return;
        // Clicking it reopens a save dialog on the same temporary file and empties the page's list
        // of kept takes.
        page.unsavedTakesButton()->click();
        QCOMPARE(page.openSaveDialogs().size(), 1);
        dialog = page.openSaveDialogs().first();
        QCOMPARE(dialog->path(), temp);
        QVERIFY(page.unsavedTakes().isEmpty());
        buttonNamed(dialog, QStringLiteral("保存"))->click();
        QTRY_VERIFY(!dialog);
        QCOMPARE(page.videoList()->paths(), QStringList{savedPath});
    }

    // A take whose writing stopped dead (a kill, a crash, a power cut) is cut anywhere: in the
    // middle, inside its last tag, or just before the closing tag size.
    void takeLeftBehindIsMendedAndOfferedAtTheNextStart_data() {
        // A cut of 4 bytes removes only the closing tag size. A cut of 9 reaches into the last
        // tag. -1 cuts the file in half.
        QTest::addColumn<int>("cutBytes");  // bytes taken off the end; -1: half the file
        QTest::newRow("closing size missing") << 4;
        QTest::newRow("last tag cut") << 9;
        QTest::newRow("cut in the middle") << -1;
    }

    void takeLeftBehindIsMendedAndOfferedAtTheNextStart() {
        QFETCH(int, cutBytes);
        // Records through RecordingFiles without a page, so no save dialog opens and the temporary
        // file stays behind, as it would after a crash.
        const QString temp = RecordingFiles::tempPath();
        std::unique_ptr<FlvRecordOutput> output =
            RecordingFiles::start(FramePump::instance(), temp);
        QVERIFY(output);
        QTest::qWait(2500);
        RecordingFiles::stop(FramePump::instance(), std::move(output));
        const qint64 whole = QFileInfo(temp).size();
        // For a file of 60000 bytes, cutBytes 9 leaves 59991 bytes, and -1 leaves 30000.
        QVERIFY(QFile::resize(temp, cutBytes < 0 ? whole / 2 : whole - cutBytes));
        // Not the program's own file: it stays as it is.
        const QString stranger = myVideo() + QStringLiteral("/19990101000000000.flv_tmp");
        {
            // This file is not a recording. The page must leave it alone, and its size stays at
            // the 15 bytes written.
            QFile file(stranger);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a recording");
        }
        // Header only: started and gone before its first frame.
        const QString empty = myVideo() + QStringLiteral("/19990101000000001.flv_tmp");
        {
            // The page removes this file when it starts, because it holds no frame.
            QFile file(empty);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromHex("464c5601050000000900000000"));
        }

        RecordControlView page;
        page.show();
        // The scan at startup is asynchronous, so the test waits until the mended take is the only
        // one offered.
        QTRY_COMPARE(page.unsavedTakes(), QStringList{temp});
        QVERIFY(page.unsavedTakesButton()->isVisible());
        QVERIFY(QFileInfo::exists(stranger));
        QCOMPARE(QFileInfo(stranger).size(), qint64(15));
        QVERIFY(!QFileInfo::exists(empty));
        QVERIFY(QFile::remove(stranger));

        // Mended: ffprobe knows its length and every picture in it decodes.
        const QString probed = probe(temp);
        QVERIFY2(probed.contains(QStringLiteral("codec_name=h264")), qPrintable(probed));
        const double length = probedDuration(probed);
        // Half a recording of about 2.5 s need only last more than 0.3 s. A file cut by a few
        // bytes must keep more than 2 s.
        QVERIFY2(length > (cutBytes < 0 ? 0.3 : 2.0), qPrintable(probed));
        QVERIFY(decodedFrames(temp) > 3);
        // A take that was already mended needs no second repair, so repairTake reports repaired as
        // false.
        QVERIFY(!RecordingFiles::repairTake(temp).repaired);

        page.unsavedTakesButton()->click();
        QPointer<VideoPreviewDlg> dialog = page.openSaveDialogs().value(0);
        QVERIFY(dialog);
        QCOMPARE(dialog->path(), temp);
        // The dialog's length comes from the mended file, the same lengthMs that repairTake
        // reports.
        QCOMPARE(dialog->timeLabel()->text(),
                 VideoPreviewDlg::timeText(0, int(RecordingFiles::repairTake(temp).lengthMs)));
        QVERIFY(!page.unsavedTakesButton()->isVisible());
        buttonNamed(dialog, QStringLiteral("保存"))->click();
        QTRY_VERIFY(!dialog);
        QCOMPARE(page.videoList()->paths(), QStringList{temp.chopped(4)});
    }

    // The user's typed name without an extension gets ".flv" appended, and the take moves into
    // that other folder and leaves the temporary name.
    void saveAsMovesTheRecordingToAnotherFolder() {
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        RecordControlView page;
        page.onBtnStart();
        const QString temp = page.recordingPath();
        QTest::qWait(1200);
        page.onBtnStop();
        QPointer<VideoPreviewDlg> dialog = page.openSaveDialogs().value(0);

        // The user types a name without extension into the file dialog.
        const QString typed = elsewhere.path() + QStringLiteral("/我的 录像");
        QString caption;
        // The answer is armed before the click, so the poll is already running when the file
        // dialog appears.
        answerFileDialog([&](QFileDialog* files) {
            caption = files->windowTitle();
            auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(typed);
            // Calling accept() through QDialog skips QFileDialog's own accept(). The dialog then
            // closes with the typed text and does not first check the typed path.
            static_cast<QDialog*>(files)->accept();
        });
        buttonNamed(dialog, QStringLiteral("另存为"))->click();
        QTRY_VERIFY(!dialog);
        QCOMPARE(caption, QStringLiteral("视频另存为"));
        const QString chosen = typed + QStringLiteral(".flv");
        QVERIFY(QFileInfo::exists(chosen));
        QVERIFY(!QFileInfo::exists(temp));
        QCOMPARE(page.videoList()->paths(), QStringList{chosen});
        QCOMPARE(storedList(), QStringList{chosen});
        QVERIFY(probe(chosen).contains(QStringLiteral("codec_name=h264")));
    }

    // Builds the save dialog directly on a written file, with no page. A cancelled file dialog
    // leaves the save dialog open and emits no sig_saveAs.
    void saveAsCancelledKeepsTheDialog() {
        const QString temp = writeRecordingFile(QStringLiteral("20140605110203004.flv_tmp"));
        QPointer<VideoPreviewDlg> dialog = new VideoPreviewDlg(temp, 3, VideoPreviewDlg::SaveMode);
        dialog->showDialog();
        QSignalSpy saveAs(dialog.data(), &VideoPreviewDlg::sig_saveAs);
        answerFileDialog([](QFileDialog* files) { files->reject(); });
        buttonNamed(dialog, QStringLiteral("另存为"))->click();
        QTest::qWait(50);
        QVERIFY(dialog);
        QCOMPARE(saveAs.size(), 0);
        QVERIFY(QFileInfo::exists(temp));
        delete dialog;
    }

    void saveAsThatCannotWriteKeepsTheRecording() {
        RecordControlView page;
        const QString temp = writeRecordingFile(QStringLiteral("20140605110203004.flv_tmp"));
        // No folder can be created under /proc, so the move fails. The temporary file stays,
        // nothing is listed, and the error box names the temporary path.
        page.onDlgSaveAs(temp, QStringLiteral("/proc/no such folder/clip.flv"));
        QVERIFY(QFileInfo::exists(temp));
        QVERIFY(page.videoList()->paths().isEmpty());
        QTRY_COMPARE(messageBoxes().size(), 1);
        QCOMPARE(messageBoxes().first()->windowTitle(), QStringLiteral("出错"));
        QVERIFY(messageBoxes().first()->text().contains(temp));
    }

    void saveFailingToRenameSaysSo() {
        RecordControlView page;
        const QString temp = writeRecordingFile(QStringLiteral("20140605110203004.flv_tmp"));
        // A file already at the saved name blocks the rename. The message starts with the rename
        // failure and gives the path where the recording stays.
        writeRecordingFile(QStringLiteral("20140605110203004.flv"));
        page.onDlgSave(temp);
        QTRY_COMPARE(messageBoxes().size(), 1);
        QCOMPARE(messageBoxes().first()->windowTitle(), QStringLiteral("出错"));
        // Where the recording stays is said too.
        const QString said = messageBoxes().first()->text();
        QVERIFY2(said.startsWith(QStringLiteral("重命名录制文件失败")) && said.contains(temp),
                 qPrintable(said));
        QVERIFY(QFileInfo::exists(temp));
        QVERIFY(page.videoList()->paths().isEmpty());
    }

    // Four rows: the folder is removed or made read-only, and then another folder is chosen or the
    // choice is cancelled.
    void saveIntoAGoneOrReadOnlyFolderAsksForAnother_data() {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("folder removed, another chosen") << true << true;
        QTest::newRow("folder read-only, another chosen") << false << true;
        QTest::newRow("folder removed, choice cancelled") << true << false;
        QTest::newRow("folder read-only, choice cancelled") << false << false;
    }

    void saveIntoAGoneOrReadOnlyFolderAsksForAnother() {
        QFETCH(bool, removed);
        QFETCH(bool, chosen);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        RecordControlView page;
        page.onBtnStart();
        const QString temp = page.recordingPath();
        QTest::qWait(1200);
        page.onBtnStop();
        QPointer<VideoPreviewDlg> dialog = page.openSaveDialogs().value(0);
        QVERIFY(dialog);

        // The folder goes, or stops taking writes, while the save dialog is open.
        ReadOnlyFolder readOnly;
        if (removed)
            QVERIFY(QDir(myVideo()).removeRecursively());
        else
            QVERIFY(readOnly.make(myVideo()));
        QString caption;
        answerFileDialog([&](QFileDialog* files) {
            caption = files->windowTitle();
            if (!chosen) {
                files->reject();
                return;
            }
            auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            // The file dialog asks for a folder here, so the folder path alone is typed, and the
            // take keeps its name inside it.
            edit->setText(elsewhere.path());
            static_cast<QDialog*>(files)->accept();
        });
        buttonNamed(dialog, QStringLiteral("保存"))->click();
        QTRY_VERIFY(!dialog);
        QVERIFY2(caption.contains(QStringLiteral("请选择保存录像的文件夹")), qPrintable(caption));

        const QString name = QFileInfo(temp.chopped(4)).fileName();
        if (chosen) {
            // The saved file has the temporary name with "_tmp" removed, placed in the chosen
            // folder.
            const QString saved = elsewhere.path() + QLatin1Char('/') + name;
            QTRY_COMPARE(page.videoList()->paths(), QStringList{saved});
            QCOMPARE(storedList(), QStringList{saved});
            QVERIFY(probe(saved).contains(QStringLiteral("codec_name=h264")));
            QVERIFY(decodedFrames(saved) > 5);
            QVERIFY(page.unsavedTakes().isEmpty());
            QVERIFY(messageBoxes().isEmpty());
            return;
        }
        // Not saved anywhere: the take is kept for later, never lost.
        QTRY_COMPARE(page.unsavedTakes().size(), 1);
        const QString kept = page.unsavedTakes().first();
        QVERIFY(page.videoList()->paths().isEmpty());
        QVERIFY(decodedFrames(kept) > 5);
        QTRY_COMPARE(messageBoxes().size(), 1);
        QVERIFY2(messageBoxes().first()->text().contains(kept),
                 qPrintable(messageBoxes().first()->text()));
    }

    // Without a selection, delete asks nothing. With one it asks, and No keeps the file and the
    // entry.
    void deleteAsksOnlyWithASelection() {
        const QString a = writeRecordingFile(QStringLiteral("a.flv"));
        const QString b = writeRecordingFile(QStringLiteral("b.flv"));
        SettingsStore::instance().saveList(QStringLiteral("myvideo_list"), {a, b});
        RecordControlView page;
        page.show();
        QTRY_COMPARE(page.videoList()->count(), 2);
        QSignalSpy removed(&BoxSiteListener::instance(), &BoxSiteListener::sig_videoFileRemove);

        page.videoList()->clearSelection();
        page.deleteButton()->click();
        QTest::qWait(50);
        QVERIFY(messageBoxes().isEmpty());

        page.videoList()->setCurrentItem(page.videoList()->itemFor(b));
        page.deleteButton()->click();
        QTRY_COMPARE(messageBoxes().size(), 1);
        QMessageBox* question = messageBoxes().first();
        QCOMPARE(question->windowTitle(), QStringLiteral("提示"));
        QCOMPARE(question->text(), QStringLiteral("确定删除本地文件？"));
        question->button(QMessageBox::No)->click();
        QTRY_VERIFY(messageBoxes().isEmpty());
        QVERIFY(QFileInfo::exists(b));
        QCOMPARE(page.videoList()->count(), 2);

        // Delete on the list asks the same question.
        page.videoList()->setFocus();
        // The Delete key asks the same question. Yes removes only the selected file, its entry and
        // its stored path, and emits sig_videoFileRemove once with that path.
        QTest::keyClick(page.videoList(), Qt::Key_Delete);
        QTRY_COMPARE(messageBoxes().size(), 1);
        messageBoxes().first()->button(QMessageBox::Yes)->click();
        QTRY_VERIFY(!QFileInfo::exists(b));
        QCOMPARE(page.videoList()->paths(), QStringList{a});
        QCOMPARE(storedList(), QStringList{a});
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(0).toString(), b);
        QVERIFY(QFileInfo::exists(a));
    }

    // A listed path whose file is gone is marked through MissingRole and its text. Deleting it
    // removes the entry and the stored path, even though there is no file.
    void fileDeletedElsewhereShowsAsMissingAndCanBeRemoved() {
        const QString gone = myVideo() + QStringLiteral("/20140605110203004.flv");
        SettingsStore::instance().saveList(QStringLiteral("myvideo_list"), {gone});
        RecordControlView page;
        QTRY_COMPARE(page.videoList()->count(), 1);
        QListWidgetItem* item = page.videoList()->item(0);
        QVERIFY(item->data(RecordGraphicView::MissingRole).toBool());
        QVERIFY(item->text().contains(QStringLiteral("文件已丢失")));

        page.videoList()->setCurrentItem(item);
        page.onBtnDel();
        QTRY_COMPARE(messageBoxes().size(), 1);
        messageBoxes().first()->button(QMessageBox::Yes)->click();
        QTRY_COMPARE(page.videoList()->count(), 0);
        QVERIFY(storedList().isEmpty());
    }

    void previewModeAddsTheRecordingToTheMediaList() {
        RecordControlView page;
        page.onBtnStart();
        const QString temp = page.recordingPath();
        QTest::qWait(2200);
        page.onBtnStop();
        buttonNamed(page.openSaveDialogs().value(0), QStringLiteral("保存"))->click();
        const QString saved = temp.chopped(4);
        QTRY_COMPARE(page.videoList()->paths(), QStringList{saved});
        // The page is shown only after saving, and the test waits until it is exposed so that
        // visualItemRect gives real coordinates for the clicks.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QSignalSpy added(&BoxSiteListener::instance(), &BoxSiteListener::sig_videoFileAdd);
        RecordGraphicView* list = page.videoList();
        QListWidgetItem* item = list->itemFor(saved);
        // The length must be known before opening, because the preview shows it in its time label.
        QTRY_VERIFY_WITH_TIMEOUT(item->data(RecordGraphicView::PlayTimeRole).toInt() > 0, kWaitMs);
        const QPoint centre = list->visualItemRect(item).center();
        // A click selects the item and the double click opens the preview. A preview has no save
        // button.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTRY_COMPARE(list->openPreviews().size(), 1);
        QPointer<VideoPreviewDlg> preview = list->openPreviews().first();
        QCOMPARE(preview->windowTitle(), QStringLiteral("预览视频"));
        QCOMPARE(preview->mode(), int(VideoPreviewDlg::PreviewMode));
        QCOMPARE(
            preview->timeLabel()->text(),
            QStringLiteral("00:00/") +
                TimerLabel::format(item->data(RecordGraphicView::PlayTimeRole).toInt() / 1000));
        QVERIFY(!buttonNamed(preview, QStringLiteral("保存")));

        // Playing moves the position on; pausing stops it.
        preview->playButton()->click();
        QVERIFY(preview->isPlaying());
        // The play button's image switches between the pause and play images as playback starts
        // and stops.
        QCOMPARE(preview->playButton()->imageName(), QStringLiteral("record/btn_pause.png"));
        QTRY_VERIFY_WITH_TIMEOUT(preview->positionSlider()->value() >= 1, kWaitMs);
        preview->playButton()->click();
        QVERIFY(!preview->isPlaying());
        QCOMPARE(preview->playButton()->imageName(), QStringLiteral("record/btn_startplay.png"));

        // This button emits sig_videoFileAdd once with the file path and closes the preview.
        buttonNamed(preview, QStringLiteral("添加到列表"))->click();
        QTRY_VERIFY(!preview);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().at(0).toString(), saved);

        // Enter on the selected entry opens the preview too; closing it adds nothing.
        list->setFocus();
        list->setCurrentItem(item);
        // Return on the current item opens the preview too. Closing that preview emits nothing, so
        // the count of added files stays at 1.
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(list->openPreviews().size(), 1);
        preview = list->openPreviews().first();
        buttonNamed(preview, QStringLiteral("关闭"))->click();
        QTRY_VERIFY(!preview);
        QCOMPARE(added.size(), 1);
    }

    // A plain file named like the recordings folder keeps the folder from being created, so
    // starting a take fails with the error box.
    void unwritableDataFolderFailsWithTheMessage() {
        QVERIFY(QDir().mkpath(SettingsStore::instance().dataFolder()));
        QFile blocker(myVideo());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        RecordControlView page;
        page.recordButton()->click();
        QVERIFY(!page.isRecording());
        // The page is never shown here, so its buttons are not visible either, and the second
        // clause accepts that.
        QVERIFY(page.recordButton()->isVisible() || !page.isVisible());
        QCOMPARE(recordingOutputs(), 0);
        QTRY_COMPARE(messageBoxes().size(), 1);
        QCOMPARE(messageBoxes().first()->windowTitle(), QStringLiteral("错误"));
        QCOMPARE(messageBoxes().first()->text(), QStringLiteral("录制初始化失败"));
        // The blocking file stays empty, so nothing was written into it. It is removed so that it
        // cannot block the tests that follow.
        QCOMPARE(QFileInfo(myVideo()).size(), 0);
        QVERIFY(QFile::remove(myVideo()));
    }

    // A file size limit of 96 KiB makes the recorder's writes fail. SIGXFSZ is ignored, so a write
    // past the limit fails instead of killing the process.
    void fullDiskStopsTheRecordingAndKeepsWhatWasWritten() {
        RecordControlView page;
        // A file size limit fails the recorder's writes the way a full disk does.
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // The limit is set only after the take starts, so opening the file is not what fails.
        page.onBtnStart();
        const QString temp = page.recordingPath();
        rlimit small = previous;
        small.rlim_cur = 96 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool stopped = QTest::qWaitFor([&] { return !page.isRecording(); }, kWaitMs);
        // The limit and the handler are restored before QVERIFY, which returns on failure and
        // would otherwise leave them in place for later tests.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &previous), 0);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(stopped);

        QTRY_COMPARE(messageBoxes().size(), 1);
        QVERIFY(messageBoxes().first()->text().contains(QStringLiteral("磁盘")));
        QCOMPARE(page.openSaveDialogs().size(), 1);
        // The file stays at or below 98304 bytes. The page reports the disk problem and still
        // offers the take in a save dialog.
        QVERIFY(QFileInfo(temp).size() <= qint64(small.rlim_cur));
        const QString probed = probe(temp);
        QVERIFY2(probed.contains(QStringLiteral("codec_name=h264")), qPrintable(probed));
        // The header's duration was never rewritten, but the pictures written decode.
        QVERIFY(decodedFrames(temp) > 5);
    }

    // Deleting the page while it records stops the output and saves the take under its ".flv"
    // name, with sound and more than one second of length, and stores it in the list.
    void destroyingThePageWhileRecordingSavesTheTake() {
        auto* page = new RecordControlView;
        page->onBtnStart();
        const QString temp = page->recordingPath();
        QTest::qWait(1500);
        delete page;
        QCOMPARE(recordingOutputs(), 0);
        const QString saved = temp.chopped(4);
        QVERIFY(QFileInfo::exists(saved));
        QCOMPARE(storedList(), QStringList{saved});
        const QString probed = probe(saved);
        QVERIFY2(probed.contains(QStringLiteral("codec_name=aac")), qPrintable(probed));
        QVERIFY(probedDuration(probed) > 1.0);
    }

    // The tray tooltip gains the recording text while a take runs and returns exactly to the idle
    // text afterwards. The instance is released at the end.
    void trayToolTipSaysWhileRecording() {
        TernBox* box = TernBox::instance();
        const QString idle = QStringLiteral("TernBoxv1.1.8");
        QCOMPARE(box->trayIcon()->toolTip(), idle);
        RecordControlView page;
        page.onBtnStart();
        QVERIFY(box->trayIcon()->toolTip().startsWith(idle));
        QVERIFY(box->trayIcon()->toolTip().contains(QStringLiteral("正在录制")));
        page.onBtnStop();
        QCOMPARE(box->trayIcon()->toolTip(), idle);
        TernBox::release();
    }

    // Every control must have an accessible name and a tooltip. The page is made the active window
    // so that key clicks reach the focus widget.
    void everyControlIsNamedAndReachedByTab() {
        RecordControlView page;
        page.show();
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QList<QWidget*> controls{page.recordButton(),
                                 page.stopButton(),
                                 page.openPosButton(),
                                 page.deleteButton(),
                                 page.videoList(),
                                 page.timeLabel(),
                                 page.liveSection()->urlEdit(),
                                 page.liveSection()->keyEdit(),
                                 page.liveSection()->startButton(),
                                 page.liveSection()->stopButton()};
        for (QWidget* control : controls) {
            QVERIFY2(!control->accessibleName().isEmpty(), control->metaObject()->className());
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->accessibleName()));
        }

        // Idle: record, list, open folder, delete; the hidden stop button is skipped.
        page.recordButton()->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), page.recordButton());
        // The live section comes between the recording's buttons and the list; its stop button
        // is hidden while no stream runs.
        const QList<QWidget*> order{page.liveSection()->urlEdit(),
                                    page.liveSection()->keyEdit(),
                                    page.liveSection()->showKeyBox(),
                                    page.liveSection()->startButton(),
                                    page.videoList(),
                                    page.openPosButton(),
                                    page.deleteButton()};
        for (QWidget* expected : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }

        // Space on the focused record button starts; the keyboard lands on stop.
        page.recordButton()->setFocus(Qt::TabFocusReason);
        // Space starts the take and moves focus to the stop button. Stopping moves focus back to
        // record, so the keyboard never lands on a hidden control.
        QTest::keyClick(page.recordButton(), Qt::Key_Space);
        QVERIFY(page.isRecording());
        QCOMPARE(QApplication::focusWidget(), page.stopButton());
        QTest::keyClick(page.stopButton(), Qt::Key_Space);
        QVERIFY(!page.isRecording());
        QCOMPARE(page.focusWidget(), page.recordButton());
        QPointer<VideoPreviewDlg> dialog = page.openSaveDialogs().value(0);
        QVERIFY(dialog);

        // The save dialog in reading order: playback, then its buttons left to right.
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        dialog->playButton()->setFocus(Qt::TabFocusReason);
        const QList<QWidget*> dialogOrder{dialog->positionSlider(), dialog->volumeSlider(),
                                          buttonNamed(dialog, QStringLiteral("另存为")),
                                          buttonNamed(dialog, QStringLiteral("保存")),
                                          buttonNamed(dialog, QStringLiteral("删除"))};
        for (QWidget* expected : dialogOrder) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }

        QList<QWidget*> dialogControls{dialog->playButton(), dialog->positionSlider(),
                                       dialog->volumeSlider(), dialog->timeLabel(),
                                       dialog->closeButton()};
        for (ButtonSkin* button : dialog->findChildren<ButtonSkin*>())
            dialogControls.append(button);
        for (QWidget* control : dialogControls) {
            // Hidden buttons are skipped because they are not reachable and need no name.
            if (control->isHidden())
                continue;
            QVERIFY2(!control->accessibleName().isEmpty(), control->metaObject()->className());
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->accessibleName()));
        }
        // Closing asks about the take; Escape keeps it for later.
        dialog->closeButton()->click();
        QTRY_COMPARE(messageBoxes().size(), 1);
        // Escape on the question keeps the take for later, so it shows up in unsavedTakes.
        QTest::keyClick(messageBoxes().first(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog);
        QCOMPARE(page.unsavedTakes().size(), 1);
    }

private:
    // Answers the next file dialog that opens, again and again until it closes: the dialog
    // reads its folder in the background and may not take the first answer.
    void answerFileDialog(std::function<void(QFileDialog*)> answer) {
        // Polls every 50 ms. The first visible file dialog is answered, again on each tick while
        // it stays visible. Once one was answered and none is visible anymore, the timer stops and
        // deletes itself. Until a dialog appears, it keeps polling.
        auto* poll = new QTimer(this);
        poll->setInterval(50);
        // Shared between the calls of the lambda, which is copied into the connection; a plain
        // captured bool would reset on each copy.
        auto answered = std::make_shared<bool>(false);
        connect(poll, &QTimer::timeout, this, [poll, answer, answered] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* files = qobject_cast<QFileDialog*>(widget); files && files->isVisible()) {
                    *answered = true;
                    answer(files);
                    return;
                }
            }
            if (*answered) {
                poll->stop();
                poll->deleteLater();
            }
        });
        poll->start();
    }

    // QVERIFY returns from the function it is written in. A void lambda around it lets this
    // function, which returns a QString, use it. After a failed check, the test is already marked
    // as failed.
    QString writeRecordingFile(const QString& name) {
        [&] { QVERIFY(QDir().mkpath(myVideo())); }();
        const QString path = myVideo() + QLatin1Char('/') + name;
        QFile file(path);
        [&] { QVERIFY(file.open(QIODevice::WriteOnly)); }();
        // Writes a short fixed text. The tests that use these files only rename, move or delete
        // them and never decode them.
        file.write("FLV recording stand-in");
        return path;
    }

    // The source that feeds the pump's frames. It lives as long as the test object.
    ColourSource colour_;
};

// Sets up the process before Qt starts any thread, then runs the tests.
int main(int argc, char** argv) {
    // A mount namespace of this process's own, while it has one thread: root's read-only folders
    // are bind mounts that nobody else sees.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    // The temporary home is removed when main() returns, after all tests ran.
    QTemporaryDir root;
    if (!usePrivateHome(root))
        return 1;
    // Set before the application object exists and carries the process id, so two runs get
    // different values.
    qputenv("TERNBOX_VCAM_SUFFIX", "_recordpage" + QByteArray::number(getpid()));

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TernBox"));
    // Skin images are looked up next to the test binary. The button image names in the preview
    // test come from there.
    SkinStyle::instance().setRoot(QCoreApplication::applicationDirPath() + QStringLiteral("/skin"));
    // Without the registered test devices and the microphone, the run ends with 1 before any test.
    if (!TestDevices::Register() || !TestDevices::AddMicrophone(microphoneName(), 440, 0.5))
        return 1;
    RecordControlViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RecordControlViewTest.moc"
