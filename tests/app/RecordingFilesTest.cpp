// Recording file names, the save rename and starting a recording on a pump, with the data folder
// under a home folder of this run and a test microphone of the in-process device provider.
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "FlvRecordOutput.h"
#include "FramePump.h"
#include "PipelineTestSupport.h"
#include "PrivateHome.h"
#include "RecordingFiles.h"
#include "SettingsStore.h"
#include "TestDevices.h"

namespace {

// A fixed stamp lets the expected names be spelled out in full; its millisecond field of 4 appears
// zero-padded as 004 at the end of the seventeen-digit name.
const QDateTime kStamp(QDate(2014, 6, 5), QTime(11, 2, 3, 4));

// True only when the file opens and every byte is written, so a short write fails the check like a
// failed open.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file that cannot be opened reads as an empty array, which then compares unequal to any
// non-empty expected content.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Removes a file or a folder with everything in it; true when nothing is left.
bool removeAny(const QString& path) {
    if (QFileInfo(path).isDir())
        return QDir(path).removeRecursively();
    // A path that is already absent counts as removed, so init can call this whether or not an
    // earlier test left something behind.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

// Searches a copy of the pump's output list for this exact pointer.
bool hasOutput(FramePump& pump, VideoOutput* output) {
    const auto outputs = pump.outputs();
    return std::find(outputs.begin(), outputs.end(), output) != outputs.end();
}

}  // namespace

class RecordingFilesTest : public QObject {
    Q_OBJECT

public:
    // The home folder that every expected full path below starts with; main passes the home
    // subfolder of its temporary root.
    explicit RecordingFilesTest(QString home) : home_(std::move(home)) {}

private slots:
    // Qt Test calls this before every test function, so no test depends on the order of the
    // others.
    void init() {
        // Each test starts with the data folder in place and no MyVideo folder.
        QVERIFY(removeAny(myVideo()));
        // A plain file left where the data folder belongs, as the blocked-folder test leaves one,
        // is removed so mkpath can create the folder; an existing folder is kept and mkpath does
        // nothing.
        if (!QFileInfo(dataFolder()).isDir())
            QVERIFY(removeAny(dataFolder()));
        QVERIFY(QDir().mkpath(dataFolder()));
    }

    void tempPathIsTheTimeStampInMyVideo() {
        QCOMPARE(RecordingFiles::tempPath(kStamp),
                 home_ + QStringLiteral("/Documents/TernBox/MyVideo/20140605110203004.flv_tmp"));
        // Asking for a temp path creates MyVideo as a side effect.
        QVERIFY(QFileInfo(myVideo()).isDir());

        const QDateTime before = QDateTime::currentDateTime();
        const QString now = RecordingFiles::tempPath();
        const QDateTime after = QDateTime::currentDateTime();
        // Seventeen digits are exactly the yyyyMMddhhmmsszzz form parsed back below.
        const auto match = QRegularExpression(QStringLiteral("^%1/(\\d{17})\\.flv_tmp$")
                                                  .arg(QRegularExpression::escape(myVideo())))
                               .match(now);
        QVERIFY2(match.hasMatch(), qPrintable(now));
        const QDateTime stamped =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMddhhmmsszzz"));
        // The stamp must fall between clock readings taken just before and just after the call,
        // with one millisecond of slack below.
        QVERIFY(stamped >= before.addMSecs(-1) && stamped <= after);
    }

    void tempPathMakesMissingParents() {
        // With the whole data folder gone, tempPath has to create both it and MyVideo.
        QVERIFY(QDir(dataFolder()).removeRecursively());
        const QString path = RecordingFiles::tempPath(kStamp);
        QVERIFY(QFileInfo(myVideo()).isDir());
        QVERIFY(writeFile(path, "FLV"));
    }

    void saveRenamesToFlv() {
        const QString temp = RecordingFiles::tempPath(kStamp);
        QVERIFY(writeFile(temp, "recorded"));
        // The saved name is the temp name without its _tmp suffix.
        QCOMPARE(RecordingFiles::savedPath(temp),
                 home_ + QStringLiteral("/Documents/TernBox/MyVideo/20140605110203004.flv"));
        QVERIFY(RecordingFiles::save(temp));
        // Saving is a rename: the temp file must be gone, not copied.
        QVERIFY(!QFile::exists(temp));
        QCOMPARE(readFile(myVideo() + QStringLiteral("/20140605110203004.flv")),
                 QByteArray("recorded"));
    }

    void saveFailureLeavesFilesAlone_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("folder vanished") << QStringLiteral("vanish");
        QTest::newRow("saved name taken") << QStringLiteral("taken");
        QTest::newRow("not a temporary file") << QStringLiteral("plain");
    }

    // Each row sets up one reason for save to refuse, then checks that nothing on disk changed.
    void saveFailureLeavesFilesAlone() {
        QFETCH(QString, setup);
        QString temp = RecordingFiles::tempPath(kStamp);
        const QString saved = RecordingFiles::savedPath(temp);
        if (setup == QStringLiteral("plain"))
            temp = myVideo() + QStringLiteral("/clip.mp4");
        QVERIFY(writeFile(temp, "recorded"));
        if (setup == QStringLiteral("taken"))
            QVERIFY(writeFile(saved, "earlier"));
        // Removing MyVideo after writing also removes the temp file inside it.
        if (setup == QStringLiteral("vanish"))
            QVERIFY(QDir(myVideo()).removeRecursively());

        QVERIFY(!RecordingFiles::save(temp));
        if (setup == QStringLiteral("vanish")) {
            // A failed save must not recreate the vanished folder.
            QVERIFY(!QFileInfo::exists(myVideo()));
        } else {
            QCOMPARE(readFile(temp), QByteArray("recorded"));
            // Taken leaves the temp file and the earlier file (2); plain leaves only clip.mp4 (1).
            QCOMPARE(QDir(myVideo()).entryList(QDir::Files).size(),
                     setup == QStringLiteral("taken") ? 2 : 1);
        }
        if (setup == QStringLiteral("taken"))
            QCOMPARE(readFile(saved), QByteArray("earlier"));
    }

    void moveToReplacesOnlyWithAWholeFile_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("moved");
        QTest::newRow("new name") << QStringLiteral("new") << true;
        QTest::newRow("name taken, replacing confirmed") << QStringLiteral("taken") << true;
        QTest::newRow("source gone") << QStringLiteral("gone") << false;
        QTest::newRow("target folder missing") << QStringLiteral("nofolder") << false;
    }

    void moveToReplacesOnlyWithAWholeFile() {
        QFETCH(QString, setup);
        QFETCH(bool, moved);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString from = RecordingFiles::tempPath(kStamp);
        if (setup != QStringLiteral("gone"))
            QVERIFY(writeFile(from, "recorded"));
        // A non-ASCII target name exercises moving to a Unicode file name.
        QString to = elsewhere.path() + QStringLiteral("/片段.flv");
        if (setup == QStringLiteral("taken"))
            QVERIFY(writeFile(to, "earlier"));
        if (setup == QStringLiteral("nofolder"))
            to = elsewhere.path() + QStringLiteral("/missing/clip.flv");

        QCOMPARE(RecordingFiles::moveTo(from, to), moved);
        if (moved) {
            QCOMPARE(readFile(to), QByteArray("recorded"));
            QVERIFY(!QFileInfo::exists(from));
        } else if (setup != QStringLiteral("gone")) {
            QCOMPARE(readFile(from), QByteArray("recorded"));
            QVERIFY(!QFileInfo::exists(to));
        }
        // Only files are counted: one after a move, including the taken row where the earlier file
        // was replaced, and none after a failure.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files).size(), moved ? 1 : 0);
    }

    void recordingStartsInThePumpAndSaves() {
        ColourPump colour(15, 10, 200, 90);
        FramePump& pump = colour.pump;
        // A start result of 0 is what this test expects on success.
        QCOMPARE(pump.start(), 0);

        const QString temp = RecordingFiles::tempPath();
        std::unique_ptr<FlvRecordOutput> output = RecordingFiles::start(pump, temp);
        QVERIFY(output);
        QVERIFY(hasOutput(pump, output.get()));
        // Runs for a second so the output receives frames before it is stopped.
        QTest::qWait(1000);
        // The raw pointer is kept because stop takes ownership, yet the check below still needs to
        // look for it in the pump's list.
        FlvRecordOutput* started = output.get();
        RecordingFiles::stop(pump, std::move(output));
        QVERIFY(!hasOutput(pump, started));
        pump.stop();

        QVERIFY(RecordingFiles::save(temp));
        const QByteArray saved = readFile(RecordingFiles::savedPath(temp));
        // An FLV header announcing audio and video, then tags.
        QVERIFY(saved.size() > 1000);
        QCOMPARE(saved.left(3), QByteArray("FLV"));
        // Byte 4 of an FLV header holds the flags, where 4 marks audio and 1 marks video, so 5
        // means both.
        QCOMPARE(int(saved.at(4)), 5);
    }

    // The recordings folder removed in the middle of a take: the take is kept open, and once
    // finished it is put back where it was, whole.
    void aTakeWhoseFolderIsRemovedIsKeptAndPutBack() {
        ColourPump colour(15, 10, 200, 90);
        FramePump& pump = colour.pump;
        QCOMPARE(pump.start(), 0);
        const QString temp = RecordingFiles::tempPath();
        std::unique_ptr<FlvRecordOutput> output = RecordingFiles::start(pump, temp);
        QVERIFY(output);
        QTest::qWait(700);
        // The recording is still being written when its folder, and with it the temp file, is
        // removed.
        QVERIFY(removeAny(myVideo()));
        QVERIFY(!QFileInfo::exists(temp));
        // A non-negative handle means the removed take is held open; the last check shows a
        // negative result for a file still in place.
        const int kept = RecordingFiles::keepRemoved(temp);
        QVERIFY(kept >= 0);
        QTest::qWait(700);
        RecordingFiles::stop(pump, std::move(output));
        pump.stop();

        QTemporaryDir elsewhere;
        // Although a second folder is offered, the take is expected back at its original temp
        // path.
        QCOMPARE(RecordingFiles::restoreRemoved(kept, temp, elsewhere.path()), temp);
        const QByteArray restored = readFile(temp);
        QCOMPARE(restored.left(3), QByteArray("FLV"));
        QVERIFY(restored.size() > 1000);
        // Both halves of the take are in it: ffprobe finds more than a second.
        QProcess probe;
        // The flv format is forced because the .flv_tmp extension does not name it; csv=p=0 prints
        // the bare duration in seconds.
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("format=duration"), QStringLiteral("-of"),
                     QStringLiteral("csv=p=0"), QStringLiteral("-f"), QStringLiteral("flv"), temp});
        QVERIFY(probe.waitForFinished(60000));
        // Empty or non-numeric output converts to 0, which fails the check below.
        const double seconds = probe.readAllStandardOutput().trimmed().toDouble();
        QVERIFY2(seconds > 1.0, qPrintable(QString::number(seconds)));
        QVERIFY2(RecordingFiles::keepRemoved(temp) < 0, "a file in place is not held");
    }

    // Each row puts a regular file where a folder is needed, one at each level of the path.
    void unusableDataFolderFailsTheStartAndThePumpRunsOn_data() {
        QTest::addColumn<QString>("blocked");
        QTest::newRow("data folder is a file") << dataFolder();
        QTest::newRow("MyVideo is a file") << myVideo();
    }

    void unusableDataFolderFailsTheStartAndThePumpRunsOn() {
        QFETCH(QString, blocked);
        QVERIFY(removeAny(blocked));
        // The parent folder is created first so the blocking file can be written.
        QVERIFY(QDir().mkpath(QFileInfo(blocked).path()));
        QVERIFY(writeFile(blocked, "in the way"));

        ColourPump colour(15, 10, 200, 90);
        FramePump& pump = colour.pump;
        CapturingOutput watcher;
        pump.addOutput(&watcher);
        QCOMPARE(pump.start(), 0);
        // Frames must already be flowing before the recording start is attempted.
        QVERIFY(watcher.waitForMore(2));

        const QString temp = RecordingFiles::tempPath();
        QVERIFY(!RecordingFiles::start(pump, temp));
        // A failed start leaves exactly the watcher attached, with no half-added recorder.
        QCOMPARE(pump.outputs(), std::vector<VideoOutput*>{&watcher});
        // The pump keeps delivering frames after the failed start.
        QVERIFY(watcher.waitForMore(3));
        pump.stop();
        QVERIFY(!QFileInfo::exists(temp));
        // The file in the way must not be overwritten or removed.
        QCOMPARE(readFile(blocked), QByteArray("in the way"));
    }

private:
    // Read from the settings singleton, so it depends on the private home that main sets up.
    QString dataFolder() const { return SettingsStore::instance().dataFolder(); }
    QString myVideo() const { return dataFolder() + QStringLiteral("/MyVideo"); }

    QString home_;
};

int main(int argc, char** argv) {
    QTemporaryDir root;
    // The private home is set before QApplication is built, so the settings and data folder of
    // this run resolve inside the temporary root.
    if (!usePrivateHome(root))
        return 1;

    QApplication app(argc, argv);
    // The process id in the microphone name keeps devices from runs in parallel apart; either
    // failure ends the run with 1.
    if (!TestDevices::Register() ||
        !TestDevices::AddMicrophone("Recording Files Microphone " + std::to_string(getpid()), 440,
                                    0.5))
        return 1;
    RecordingFilesTest test(root.path() + QStringLiteral("/home"));
    return QTest::qExec(&test, argc, argv);
}

#include "RecordingFilesTest.moc"
