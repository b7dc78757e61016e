// The application font and style sheet. The font rule runs in child processes of this binary
// ("--font-probe"), each with a font configuration of its own made at test time.
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "AppLook.h"
#include "SkinStyle.h"

namespace {

// Runs only in the child process. It prints the family and then the pixel size on separate lines,
// which is what the parent splits and compares.
int runFontProbe(int argc, char** argv) {
    QApplication app(argc, argv);
    const QFont font = AppLook::applicationFont();
    std::printf("%s\n%d\n", qUtf8Printable(font.family()), font.pixelSize());
    return 0;
}

// Some font file of the system, to be seen under a name of the test's choosing.
QString anyFontFile() {
    // A fixed path is tried first. Otherwise the first font file found under /usr/share/fonts is
    // used, and an empty result makes the test skip.
    const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (QFileInfo::exists(dejavu))
        return dejavu;
    QDirIterator it(QStringLiteral("/usr/share/fonts"),
                    {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc")},
                    QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

}  // namespace

class AppLookTest : public QObject {
    Q_OBJECT

private slots:
    // fontFamily(bool) is checked for both values of the flag without any font configuration.
    void fontRule() {
        QCOMPARE(AppLook::fontFamily(true), QStringLiteral("微软雅黑"));
        QCOMPARE(AppLook::fontFamily(false), QStringLiteral("宋体"));
    }

    // Each row says whether the test's only font is renamed to the first family. It also gives the
    // family the probe is expected to print.
    void fontFollowsTheInstalledFaces_data() {
        QTest::addColumn<bool>("installYahei");
        QTest::addColumn<QString>("family");
        QTest::newRow("微软雅黑 installed") << true << QStringLiteral("微软雅黑");
        QTest::newRow("微软雅黑 absent") << false << QStringLiteral("宋体");
    }

    void fontFollowsTheInstalledFaces() {
        QFETCH(bool, installYahei);
        QFETCH(QString, family);

        // The font file is linked, not copied, into a private fonts folder. The configuration
        // below lists only that folder.
        const QString fontFile = anyFontFile();
        if (fontFile.isEmpty())
            QSKIP("no font file on this system");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("fonts")));
        QVERIFY(QFile::link(
            fontFile, dir.filePath(QStringLiteral("fonts/") + QFileInfo(fontFile).fileName())));
        // The only font there is; when asked, it is seen as "微软雅黑".
        const QString rename = QStringLiteral(
            "<match target=\"scan\"><edit name=\"family\" mode=\"assign_replace\">"
            "<string>微软雅黑</string></edit></match>");
        // The cache is placed inside the temporary folder, so it goes away with the folder. When
        // installYahei is false, the rename rule is left out and the font keeps its own family.
        const QString config =
            QStringLiteral(
                "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                "<fontconfig>\n<dir>%1</dir>\n<cachedir>%2</cachedir>\n%3\n</fontconfig>\n")
                .arg(dir.filePath(QStringLiteral("fonts")), dir.filePath(QStringLiteral("cache")),
                     installYahei ? rename : QString());
        QFile configFile(dir.filePath(QStringLiteral("fonts.conf")));
        QVERIFY(configFile.open(QIODevice::WriteOnly));
        configFile.write(config.toUtf8());
        configFile.close();

        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // FONTCONFIG_FILE is set only for the child, so this process keeps its own fonts. The
        // offscreen platform lets the child start a QApplication without a display.
        env.insert(QStringLiteral("FONTCONFIG_FILE"), configFile.fileName());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        probe.setProcessEnvironment(env);
        // The child's error output goes straight to the test's output. Its standard output stays
        // captured for reading.
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--font-probe")});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Besides the family, the probe must report a pixel size of 13 in both rows.
        QCOMPARE(lines, (QStringList{family, QStringLiteral("13")}));
    }

    // The expected text is compared exactly, including its runs of tabs and double spaces. The
    // skin root must appear in every url() of the sheet.
    void styleSheetText() {
        SkinStyle& skin = SkinStyle::instance();
        skin.setRoot(QStringLiteral("/opt/tern/skin"));
        const QString expected = QStringLiteral(
            "QComboBox{border: 1px solid gray; background: transparent; border-image: "
            "url(/opt/tern/skin/main/bg_combox.png) 0 27px 0 27px stretch stretch; padding: 2px "
            "10px 2px 10px; }\t\t\t\t\t\t\t\tQComboBox::drop-down{border:0px; background: "
            "transparent;} \t\t\t\t\t\t\t\tQComboBox::down-arrow{image: "
            "url(/opt/tern/skin/main/btn_combox_on.png); margin: 2px 10px 0 "
            "0;}\t\t\t\t\t\t\t\tQComboBox::down-arrow:on{image: "
            "url(/opt/tern/skin/main/btn_combox_off.png); margin: 2px 10px 0 0;}"
            "QScrollBar:vertical {border: 0; background: transparent; width: 12px; margin: 0 0 0 "
            "0;}\t\t\t\t\t\t\t\t\tQScrollBar::handle:vertical {border: 0; image: "
            "url(/opt/tern/skin/main/img_scroll_bar.png); min-height: 20px; margin: 0 0 0 "
            "0;}\t\t\t\t\t\t\t\t\tQScrollBar::add-line:vertical, QScrollBar::sub-line:vertical "
            "{border: 0; background: transparent; height: 0; width: 0; subcontrol-position: "
            "bottom; subcontrol-origin: margin;}\t\t\t\t\t\t\t\t\tQScrollBar::up-arrow:vertical, "
            "QScrollBar::down-arrow:vertical,  QScrollBar::add-page:vertical, "
            "QScrollBar::sub-page:vertical {border:0; background: transparent; height: 0;width: "
            "0;}");
        QCOMPARE(AppLook::styleSheet(skin), expected);
    }

    void styleSheetParses() {
        QTemporaryDir emptySkin;
        // An empty skin folder means none of the sheet's images exist. The check is only about
        // whether the sheet parses.
        SkinStyle::instance().setRoot(emptySkin.path());
        // Any parse warning from the style sheet fails this test function.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Cc]ould not parse")));
        qApp->setStyleSheet(AppLook::styleSheet(SkinStyle::instance()));
        QComboBox combo;
        combo.addItems({QStringLiteral("随机播放"), QStringLiteral("列表循环")});
        QListWidget list;
        for (int i = 0; i < 100; ++i)
            list.addItem(QString::number(i));
        list.resize(100, 100);
        combo.show();
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The 12-pixel width comes from the vertical scroll bar rule in the sheet.
        QCOMPARE(list.verticalScrollBar()->width(), 12);
        // The application-wide sheet is cleared, so later test functions run without it.
        qApp->setStyleSheet(QString());
    }
};

int main(int argc, char** argv) {
    // The probe mode is chosen before QTest sees the arguments. Exactly one argument equal to
    // "--font-probe" selects it.
    if (argc == 2 && std::strcmp(argv[1], "--font-probe") == 0)
        return runFontProbe(argc, argv);
    QApplication app(argc, argv);
    AppLookTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AppLookTest.moc"
