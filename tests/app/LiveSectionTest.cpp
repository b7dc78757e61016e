// The record page's live section and the encoder it shares with recordings, on the
// process-wide pump showing a colour, with a test microphone, publishing to a real RTMP server
// on the loopback (nginx with its RTMP module). HOME points into a folder of this run.
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "BoxSiteListener.h"
#include "FlvRecordOutput.h"
#include "FramePump.h"
#include "LiveSectionView.h"
#include "PipelineTestSupport.h"
#include "PrivateHome.h"
#include "RecordControlView.h"
#include "RtmpServer.h"
#include "SettingsStore.h"
#include "SharedEncoder.h"
#include "SkinStyle.h"
#include "TernBox.h"
#include "TestDevices.h"

namespace {

// This is the upper bound on waits for the server to see a stream start or end and for the state
// label to change.
constexpr int kWaitMs = 20000;
// The stream key must reach the server, yet no visible text may ever contain it.
const QString kKey = QStringLiteral("gui-secret-51ab");

// This counts the pump's outputs that are FlvRecordOutput instances. Tests use it to check that
// live and recording share one output and that none is left after both stop.
int encoderOutputs() {
    int count = 0;
    for (VideoOutput* output : FramePump::instance().outputs())
        count += dynamic_cast<FlvRecordOutput*>(output) != nullptr;
    return count;
}

// Only state and problem are set here, and every other Status field keeps its default.
LiveOutput::Status status(LiveOutput::State state, LiveProblem problem = LiveProblem::None) {
    LiveOutput::Status s;
    s.state = state;
    s.problem = problem;
    return s;
}

// Every text a window of the program shows: titles, labels, tool tips.
QString everyVisibleText() {
    QString all;
    // This gathers the title and tool tip of each top-level window plus the text and tool tip of
    // each QLabel under it. Line edits are not searched, so the key field itself is left out.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        all += window->windowTitle() + window->toolTip();
        for (QLabel* label : window->findChildren<QLabel*>())
            all += label->text() + label->toolTip();
    }
    return all;
}

}  // namespace

class LiveSectionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // On failure the message carries the server's own log.
        QVERIFY2(server_.started(), qPrintable(QString::fromStdString(server_.log())));
        FramePump& pump = FramePump::instance();
        pump.setFps(15);
        pump.setActiveSource(&colour_, false);
        colour_.fill(40, 160, 220);
        // A result of 0 is taken as a successful start of the process-wide pump, which every test
        // below relies on.
        QCOMPARE(pump.start(), 0);
    }

    // The pump outlives this object, so colour_ is removed before it is destroyed.
    void cleanupTestCase() { FramePump::instance().removeSource(&colour_, false); }

    // One millisecond value feeds both liveMs and nextTryMs. 75400 ms reads 01:15 because the
    // extra 400 ms are dropped, and 3723000 ms is 1 h 2 min 3 s, shown as 1:02:03. A wait of 3100
    // ms reads 4 s, so the countdown rounds up, while 0 ms shows '…' instead of a count.
    void stateInWordsAndNumbers_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("problem");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        using S = LiveOutput::State;
        using P = LiveProblem;
        QTest::newRow("stopped") << int(S::Stopped) << int(P::None) << qint64(0)
                                 << QStringLiteral("未直播");
        QTest::newRow("not an rtmp url")
            << int(S::Stopped) << int(P::BadUrl) << qint64(0)
            << QStringLiteral("直播已停止：地址须以 rtmp:// 或 rtmps:// 开头，并带应用名");
        QTest::newRow("connecting")
            << int(S::Connecting) << int(P::None) << qint64(0) << QStringLiteral("正在连接服务器…");
        QTest::newRow("live 75 s") << int(S::Live) << int(P::None) << qint64(75400)
                                   << QStringLiteral("直播中 01:15 · 812 kb/s · 丢帧 3");
        QTest::newRow("live past an hour") << int(S::Live) << int(P::None) << qint64(3723000)
                                           << QStringLiteral("直播中 1:02:03 · 812 kb/s · 丢帧 3");
        QTest::newRow("reconnecting, 4 s to go")
            << int(S::Reconnecting) << int(P::ServerClosed) << qint64(3100)
            << QStringLiteral("正在重新连接（服务器断开了连接），4 秒后重试");
        QTest::newRow("reconnecting, trying")
            << int(S::Reconnecting) << int(P::NoAnswer) << qint64(0)
            << QStringLiteral("正在重新连接（服务器没有响应）…");
        QTest::newRow("key refused")
            << int(S::Reconnecting) << int(P::PublishRefused) << qint64(10000)
            << QStringLiteral("正在重新连接（服务器不接受推流，请检查推流码），10 秒后重试");
        QTest::newRow("rtmps refused")
            << int(S::Reconnecting) << int(P::SecureRefused) << qint64(1000)
            << QStringLiteral("正在重新连接（服务器证书不可信，或不接受推流码），1 秒后重试");
    }

    void stateInWordsAndNumbers() {
        QFETCH(int, state);
        QFETCH(int, problem);
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        // State and problem pass through the data table as ints and are cast back here.
        LiveOutput::Status s = status(LiveOutput::State(state), LiveProblem(problem));
        s.liveMs = ms;
        s.nextTryMs = ms;
        // Bit rate and dropped frames are fixed, so every live row shows 812 kb/s and 3 dropped
        // frames.
        s.kbps = 812;
        s.framesDropped = 3;
        QCOMPARE(LiveSectionView::stateText(s), text);
    }

    void keyIsMaskedUnlessShown() {
        SharedEncoder encoder(FramePump::instance());
        LiveSectionView section(encoder);
        section.keyEdit()->setText(kKey);
        QCOMPARE(section.keyEdit()->echoMode(), QLineEdit::Password);
        // displayText is checked rather than text, since text always holds the key and only
        // displayText reflects the mask. Each click on the box toggles the mask.
        QVERIFY(!section.keyEdit()->displayText().contains(kKey));
        section.showKeyBox()->click();
        QCOMPARE(section.keyEdit()->displayText(), kKey);
        section.showKeyBox()->click();
        QVERIFY(!section.keyEdit()->displayText().contains(kKey));
    }

    void aWrongUrlShowsWhyAndStartsNothing() {
        SharedEncoder encoder(FramePump::instance());
        LiveSectionView section(encoder);
        QTest::qWait(0);
        section.urlEdit()->setText(QStringLiteral("http://127.0.0.1/live"));
        section.keyEdit()->setText(kKey);
        // An http URL is refused before anything starts, so no encoder output appears, the label
        // gives the reason and the start button stays available.
        QVERIFY(!section.onBtnStartLive());
        QVERIFY(!encoder.isLive());
        QCOMPARE(encoderOutputs(), 0);
        QVERIFY(section.stateLabel()->text().startsWith(QStringLiteral("直播已停止：")));
        QVERIFY(section.startButton()->isVisibleTo(&section));
    }

    // From the page as a user does it: the stored server and key fill the fields, the stream
    // goes live, the tray says so, and the key shows nowhere.
    void goesLiveFromThePageAndStops() {
        // The server address and key are stored before the page exists, because the page fills its
        // fields from the store. QTRY allows for the fields being filled after construction.
        SettingsStore& store = SettingsStore::instance();
        store.setValue(QLatin1String(LiveSectionView::UrlKey),
                       QString::fromStdString(server_.url()));
        store.setValue(QLatin1String(LiveSectionView::StreamKeyKey), kKey);
        TernBox* box = TernBox::instance();
        auto page = std::make_unique<RecordControlView>();
        page->show();
        LiveSectionView* live = page->liveSection();
        QTRY_COMPARE(live->keyEdit()->text(), kKey);
        QCOMPARE(live->urlEdit()->text(), QString::fromStdString(server_.url()));

        live->startButton()->click();
        // The server reports publishing under the key, so this checks from the server's side that
        // the key arrived.
        QTRY_VERIFY_WITH_TIMEOUT(server_.isPublishing(kKey.toStdString()), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(live->stateLabel()->text().startsWith(QStringLiteral("直播中")),
                                 kWaitMs);
        QVERIFY(!live->startButton()->isVisible());
        QVERIFY(live->stopButton()->isVisible());
        QVERIFY(!live->keyEdit()->isEnabled());
        QVERIFY(box->trayIcon()->toolTip().contains(QStringLiteral("正在直播")));
        // A take while live: the tray says both.
        page->onBtnStart();
        QVERIFY(page->isRecording());
        QVERIFY(box->trayIcon()->toolTip().contains(QStringLiteral("正在录制和直播")));
        QCOMPARE(encoderOutputs(), 1);
        // The 1.5 s wait lets status updates reach labels and tool tips before the key is searched
        // for.
        QTest::qWait(1500);
        QVERIFY(!everyVisibleText().contains(kKey));

        live->stopButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!server_.isPublishing(kKey.toStdString()), kWaitMs);
        QCOMPARE(live->stateLabel()->text(), QStringLiteral("未直播"));
        // Stopping the stream leaves the recording running, and the tray then mentions recording
        // only.
        QVERIFY(page->isRecording());
        QVERIFY(box->trayIcon()->toolTip().contains(QStringLiteral("正在录制")));
        QVERIFY(!box->trayIcon()->toolTip().contains(QStringLiteral("直播")));
        // Destroying the page ends the recording, and with it the last encoder output.
        page.reset();
        QCOMPARE(encoderOutputs(), 0);
        TernBox::release();
    }

    // Streaming first, then a take, then the take ends and the stream goes on: one encoder,
    // and the take is a whole file of its own.
    void aTakeDuringAStreamIsAFileOfItsOwn() {
        SharedEncoder encoder(FramePump::instance());
        QVERIFY(encoder.startLive(QString::fromStdString(server_.url()), kKey));
        QTRY_VERIFY_WITH_TIMEOUT(server_.isPublishing(kKey.toStdString()), kWaitMs);
        QCOMPARE(encoderOutputs(), 1);

        QTemporaryDir folder;
        const QString take = folder.filePath(QStringLiteral("take.flv"));
        QVERIFY(encoder.startRecording(take));
        // Starting a take while live must not add a second output.
        QCOMPARE(encoderOutputs(), 1);
        QTest::qWait(3000);
        encoder.stopRecording();
        QVERIFY(!encoder.isRecording());
        QVERIFY(encoder.isLive());
        // The size is read after the take stops and again a second later. An unchanged size shows
        // that writing to the take ended while the stream went on.
        const qint64 size = QFileInfo(take).size();
        QTest::qWait(1000);
        QCOMPARE(QFileInfo(take).size(), size);
        QVERIFY(server_.isPublishing(kKey.toStdString()));
        QCOMPARE(encoder.liveStatus().connections, 1);

        QFile file(take);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The header, then the AVC sequence header; the first frame tag of video is a key frame.
        QVERIFY(bytes.startsWith(QByteArray("FLV\x01\x05", 5)));
        // The 9-byte header plus the 4-byte size of the absent previous tag place the first tag at
        // offset 13.
        int at = 13;
        bool sawVideoFrame = false;
        // Each tag has an 11-byte header: a type byte, then a 24-bit data size. In a video tag
        // (type 9), byte 12 is the AVC packet type, 0 for the sequence header and 1 for frames,
        // and byte 11 must be 0x17 for an AVC key frame. The next tag starts after 11 + size + 4
        // bytes, so a 100-byte tag at 13 moves at to 128.
        while (at + 11 <= bytes.size() && !sawVideoFrame) {
            const int type = quint8(bytes[at]);
            const int size = (quint8(bytes[at + 1]) << 16) | (quint8(bytes[at + 2]) << 8) |
                             quint8(bytes[at + 3]);
            if (type == 9 && quint8(bytes[at + 12]) == 0x01) {
                QCOMPARE(quint8(bytes[at + 11]), quint8(0x17));
                sawVideoFrame = true;
            }
            at += 11 + size + 4;
        }
        QVERIFY(sawVideoFrame);

        // Stopping the stream removes the last output at once, but the server sees the end later,
        // hence the timed wait.
        encoder.stopLive();
        QCOMPARE(encoderOutputs(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!server_.isPublishing(kKey.toStdString()), kWaitMs);
    }

private:
    RtmpServer server_;
    ColourSource colour_;
};

int main(int argc, char** argv) {
    QTemporaryDir root;
    // usePrivateHome points HOME into root, and the run ends with 1 if that fails, before any
    // application object exists.
    if (!usePrivateHome(root))
        return 1;
    // The suffix includes the process id, so concurrent runs get distinct values.
    qputenv("TERNBOX_VCAM_SUFFIX", "_livesection" + QByteArray::number(getpid()));

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TernBox"));
    SkinStyle::instance().setRoot(QCoreApplication::applicationDirPath() + QStringLiteral("/skin"));
    // The microphone name also carries the process id, and a failure to register or add it ends
    // the run with 1.
    if (!TestDevices::Register() ||
        !TestDevices::AddMicrophone("Live Section Microphone " + std::to_string(getpid()), 440,
                                    0.5))
        return 1;
    LiveSectionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LiveSectionTest.moc"
