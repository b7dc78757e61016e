// The window's language: chosen from the locale as Qt reads it from the environment (in child
// processes of this binary, "--language-probe", each with an environment of its own), overridden
// by the setting "ui/language", and the English translation the build makes, in force over every
// page of the window.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ButtonSkin.h"
#include "ControlView.h"
#include "EffectControlView.h"
#include "SettingsStore.h"
#include "SkinStyle.h"
#include "TernBox.h"
#include "UiLanguage.h"

Q_DECLARE_METATYPE(UiLanguage::Language)

namespace {

int runLanguageProbe(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("%s\n", UiLanguage::current() == UiLanguage::Chinese ? "zh" : "en");
    return 0;
}

const QRegularExpression& han() {
    static const QRegularExpression pattern(QStringLiteral("\\p{Han}"));
    return pattern;
}

// Every text a user or a screen reader meets on |widget|'s visible descendants that holds Chinese,
// as "class 'text'".
QStringList chineseTexts(QWidget* root) {
    QStringList found;
    auto check = [&](QWidget* widget, const QString& text) {
        if (text.contains(han()))
            found.append(QStringLiteral("%1 '%2'").arg(widget->metaObject()->className(), text));
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(root))
            continue;
        check(widget, widget->accessibleName());
        check(widget, widget->accessibleDescription());
        check(widget, widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget))
            check(widget, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            check(widget, button->text());
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            check(widget, edit->placeholderText());
        // Font names are the fonts' own: the caption's font box lists what is installed.
        if (auto* box = qobject_cast<QComboBox*>(widget); box && !box->inherits("QFontComboBox"))
            for (int i = 0; i < box->count(); ++i)
                check(widget, box->itemText(i));
    }
    return found;
}

}  // namespace

class UiLanguageTest : public QObject {
    Q_OBJECT

private slots:
    void localeChoosesTheLanguage_data() {
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<UiLanguage::Language>("expected");
        QTest::newRow("zh_CN") << QStringList{QStringLiteral("zh-CN")} << UiLanguage::Chinese;
        QTest::newRow("zh_CN.UTF-8")
            << QStringList{QStringLiteral("zh_CN.UTF-8")} << UiLanguage::Chinese;
        QTest::newRow("zh_TW") << QStringList{QStringLiteral("zh-TW")} << UiLanguage::Chinese;
        QTest::newRow("zh-Hans-CN")
            << QStringList{QStringLiteral("zh-Hans-CN"), QStringLiteral("zh-CN")}
            << UiLanguage::Chinese;
        QTest::newRow("en_US") << QStringList{QStringLiteral("en-US")} << UiLanguage::English;
        QTest::newRow("de_DE") << QStringList{QStringLiteral("de-DE")} << UiLanguage::English;
        QTest::newRow("ja_JP") << QStringList{QStringLiteral("ja-JP")} << UiLanguage::English;
        QTest::newRow("C") << QStringList{QStringLiteral("C")} << UiLanguage::English;
        QTest::newRow("POSIX") << QStringList{QStringLiteral("POSIX")} << UiLanguage::English;
        QTest::newRow("nothing") << QStringList{} << UiLanguage::English;
        // The first language the user named decides.
        QTest::newRow("en before zh")
            << QStringList{QStringLiteral("en"), QStringLiteral("zh")} << UiLanguage::English;
        QTest::newRow("zh before en")
            << QStringList{QStringLiteral("zh"), QStringLiteral("en")} << UiLanguage::Chinese;
    }

    void localeChoosesTheLanguage() {
        QFETCH(QStringList, uiLanguages);
        QFETCH(UiLanguage::Language, expected);
        QCOMPARE(UiLanguage::fromLocale(uiLanguages), expected);
        QCOMPARE(UiLanguage::resolve(QStringLiteral("auto"), uiLanguages), expected);
        // A value this version does not know follows the locale too.
        QCOMPARE(UiLanguage::resolve(QStringLiteral("fr"), uiLanguages), expected);
        QCOMPARE(UiLanguage::resolve(QStringLiteral("zh_CN"), uiLanguages), UiLanguage::Chinese);
        QCOMPARE(UiLanguage::resolve(QStringLiteral("en"), uiLanguages), UiLanguage::English);
    }

    // The environment as a desktop session sets it, read by Qt in a fresh process, with the
    // setting stored in the settings store of a configuration folder of the test.
    void environmentAndSettingChooseTheLanguage_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        const QString none;
        QTest::newRow("LANG zh") << QStringList{"LANG=zh_CN.UTF-8"} << none << "zh";
        QTest::newRow("LANG en") << QStringList{"LANG=en_US.UTF-8"} << none << "en";
        QTest::newRow("LANG de") << QStringList{"LANG=de_DE.UTF-8"} << none << "en";
        QTest::newRow("LANG C") << QStringList{"LANG=C"} << none << "en";
        QTest::newRow("LANG POSIX") << QStringList{"LANG=POSIX"} << none << "en";
        QTest::newRow("LC_ALL over LANG")
            << QStringList{"LANG=en_US.UTF-8", "LC_ALL=zh_CN.UTF-8"} << none << "zh";
        QTest::newRow("LC_MESSAGES over LANG")
            << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"} << none << "zh";
        QTest::newRow("LANGUAGE first")
            << QStringList{"LANG=zh_CN.UTF-8", "LANGUAGE=en_GB:zh_CN"} << none << "en";
        QTest::newRow("setting zh_CN over en locale") << QStringList{"LANG=en_US.UTF-8"} << "zh_CN"
                                                      << "zh";
        QTest::newRow("setting en over zh locale") << QStringList{"LANG=zh_CN.UTF-8"} << "en"
                                                   << "en";
        QTest::newRow("setting auto") << QStringList{"LANG=zh_CN.UTF-8"} << "auto"
                                      << "zh";
    }

    void environmentAndSettingChooseTheLanguage() {
        QFETCH(QStringList, environment);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QTemporaryDir config;
        QVERIFY(config.isValid());
        if (!setting.isEmpty()) {
            QSettings file(config.filePath(QStringLiteral("TernBox/Tern.conf")),
                           QSettings::IniFormat);
            file.setValue(UiLanguage::SettingKey, setting);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        for (const QString& entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--language-probe")});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), expected);
    }

    // The placeholder picture, which the preview and other programs show, has an English twin:
    // the same picture with other words.
    void placeholderHasItsEnglishTwin() {
        const QImage chinese(QStringLiteral(":/placeholder.png"));
        const QImage english(QStringLiteral(":/placeholder_en.png"));
        QVERIFY(!chinese.isNull() && !english.isNull());
        QCOMPARE(english.size(), chinese.size());
        const QImage a = chinese.convertToFormat(QImage::Format_RGB32);
        const QImage b = english.convertToFormat(QImage::Format_RGB32);
        int differentRows = 0;
        for (int y = 0; y < a.height(); ++y)
            differentRows +=
                std::memcmp(a.constScanLine(y), b.constScanLine(y), a.width() * 4) != 0;
        // Only the two lines of words differ: the mark, the frame and the name stay.
        QVERIFY2(differentRows > 20 && differentRows < a.height() / 4,
                 qPrintable(QString::number(differentRows)));
    }

    // The last case of this test: it installs the English translation for the whole process.
    void englishReachesEveryPage() {
        {
            // Without the translation the same walk finds the texts as written.
            ControlView panel;
            panel.show();
            QVERIFY(!chineseTexts(&panel).isEmpty());
        }
        const UiLanguage english(UiLanguage::English);
        QVERIFY2(english.installed(), qPrintable(UiLanguage::folder()));
        QCOMPARE(UiLanguage::shown(), UiLanguage::English);
        QCOMPARE(ControlView::tabName(ControlView::RecordPage), QStringLiteral("Record"));

        TernBox* window = TernBox::instance();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        ControlView* panel = window->controlView();
        for (int id = 0; id < ControlView::PageCount; ++id) {
            panel->tab(id)->click();
            QTRY_COMPARE(panel->stack()->currentWidget(), panel->page(id));
            auto* effects = qobject_cast<EffectControlView*>(panel->page(id));
            // The effect page's sections one after the other.
            for (int section = 0; section < (effects ? EffectControlView::ButtonCount : 1);
                 ++section) {
                if (effects)
                    effects->button(section)->click();
                const QStringList chinese = chineseTexts(window);
                QVERIFY2(chinese.isEmpty(),
                         qPrintable(QStringLiteral("%1/%2: ").arg(id).arg(section) +
                                    chinese.join(QStringLiteral("; "))));
            }
        }
        TernBox::release();
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--language-probe") == 0)
        return runLanguageProbe(argc, argv);
    // The settings of this run, and a virtual camera out of reach of a TernBox the user runs.
    QTemporaryDir configHome;
    if (!configHome.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    if (qEnvironmentVariableIsEmpty("TERNBOX_VCAM_SUFFIX"))
        qputenv("TERNBOX_VCAM_SUFFIX", "-langtest-" + QByteArray::number(::getpid()));
    QApplication app(argc, argv);
    SkinStyle::instance().setRoot(QCoreApplication::applicationDirPath() + QStringLiteral("/skin"));
    UiLanguageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UiLanguageTest.moc"
