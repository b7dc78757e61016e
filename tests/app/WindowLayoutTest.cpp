// The main window's layout with the fonts and the language in use: on every page the control panel
// keeps right of the preview's divider and inside the window, and no label or button is narrower
// than its text. Each case runs in a child process of this binary ("--layout-probe LANGUAGE") with
// a font configuration of its own: the system's, and one where Debian's URW fonts (Nimbus Sans,
// a metric twin of Helvetica) stand in for every family the program asks for. The program's own
// look (font, style, style sheet) is in force, as main sets it.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>

#include "AppLook.h"
#include "ButtonSkin.h"
#include "ControlView.h"
#include "EffectControlView.h"
#include "PlayerDisplayView.h"
#include "SkinStyle.h"
#include "TernBox.h"
#include "UiLanguage.h"

namespace {

// What a visible widget of the panel does wrong, if anything: reaching over the divider or out of
// the window, or showing less width than its one-line text needs.
QString fault(QWidget* widget, QWidget* window, int divider) {
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const QString what =
        QStringLiteral("%1 \"%2\" at %3..%4")
            .arg(QString::fromLatin1(widget->metaObject()->className()), widget->accessibleName())
            .arg(area.left())
            .arg(area.right());
    if (area.left() < divider)
        return what + QStringLiteral(" starts left of the divider at %1").arg(divider);
    if (area.right() >= window->width() - window->contentsMargins().right())
        return what + QStringLiteral(" reaches past the window's edge at %1").arg(window->width());
    if (area.bottom() >= window->height() - window->contentsMargins().bottom())
        return what +
               QStringLiteral(" reaches past the window's bottom at %1").arg(window->height());
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap())
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    if (!text.isEmpty() && !text.contains(QLatin1Char('<')) &&
        widget->sizeHint().width() > widget->width())
        return what + QStringLiteral(" is %1 wide, its text \"%2\" needs %3")
                          .arg(widget->width())
                          .arg(text)
                          .arg(widget->sizeHint().width());
    return QString();
}

QStringList faults(TernBox* window) {
    QStringList found;
    auto* preview = window->findChild<PlayerDisplayView*>();
    const int divider = preview->mapTo(window, QPoint(preview->width(), 0)).x();
    ControlView* panel = window->controlView();
    QList<QWidget*> widgets = panel->findChildren<QWidget*>();
    widgets.prepend(panel);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        const QString problem = fault(widget, window, divider);
        if (!problem.isEmpty())
            found.append(problem);
    }
    // The entries of lists in a grid (the looks, the pendants) show their whole name: the view
    // would elide one wider than its cell.
    for (auto* list : panel->findChildren<QListView*>()) {
        if (!list->isVisibleTo(window) || list->viewMode() != QListView::IconMode)
            continue;
        const QFontMetrics metrics(list->font());
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            const QString name = index.data(Qt::DisplayRole).toString();
            const int cell = list->gridSize().isValid() ? list->gridSize().width()
                                                        : list->visualRect(index).width();
            if (!name.isEmpty() && metrics.horizontalAdvance(name) > cell)
                found.append(QStringLiteral("entry \"%1\" needs %2 px in a cell %3 wide")
                                 .arg(name)
                                 .arg(metrics.horizontalAdvance(name))
                                 .arg(cell));
        }
    }
    return found;
}

// Opens every page and effect section in turn and prints every fault; the exit code says
// whether there was one.
int runLayoutProbe(int argc, char** argv, bool english) {
    QApplication app(argc, argv);
    std::unique_ptr<UiLanguage> language;
    SkinStyle::instance().setRoot(QCoreApplication::applicationDirPath() + QStringLiteral("/skin"));
    AppLook::apply(app, SkinStyle::instance());
    if (english) {
        language = std::make_unique<UiLanguage>(UiLanguage::English);
        SkinStyle::instance().setLanguageFolder(QStringLiteral("en"));
    }
    TernBox* window = TernBox::instance();
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 2;
    window->loadFromDb();
    QStringList found;
    ControlView* panel = window->controlView();
    for (int id = 0; id < ControlView::PageCount; ++id) {
        panel->tab(id)->click();
        auto* effects = qobject_cast<EffectControlView*>(panel->page(id));
        for (int section = 0; section < (effects ? EffectControlView::ButtonCount : 1); ++section) {
            if (effects)
                effects->button(section)->click();
            QTest::qWait(50);
            for (const QString& problem : faults(window))
                found.append(QStringLiteral("page %1/%2: %3").arg(id).arg(section).arg(problem));
        }
    }
    std::printf("window %d x %d, font %d px\n", window->width(), window->height(),
                QApplication::font().pixelSize());
    for (const QString& problem : found)
        std::printf("%s\n", qUtf8Printable(problem));
    TernBox::release();
    return found.isEmpty() ? 0 : 1;
}

// A font configuration that keeps the system's and makes Nimbus Sans the face of every family
// the program asks for, as a system with fonts-urw-base35 may.
QString writeUrwConfig(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("fonts.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray prefer;
    for (const char* family :
         {"sans-serif", "Sans", "宋体", "微软雅黑", "DejaVu Sans", "Noto Sans CJK SC"})
        prefer += QByteArray("<alias binding=\"strong\"><family>") + family +
                  "</family><prefer><family>Nimbus Sans</family></prefer></alias>\n";
    file.write(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
        "<fontconfig>\n<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n" +
        prefer + "</fontconfig>\n");
    return path;
}

}  // namespace

class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void panelKeepsRightOfThePreview_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("urwFonts");
        for (const char* language : {"zh", "en"}) {
            QTest::addRow("%s, system fonts", language) << QString::fromLatin1(language) << false;
            QTest::addRow("%s, URW fonts", language) << QString::fromLatin1(language) << true;
        }
    }

    void panelKeepsRightOfThePreview() {
        QFETCH(QString, language);
        QFETCH(bool, urwFonts);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TERNBOX_VCAM_SUFFIX"),
                   QStringLiteral("-layout-%1").arg(QCoreApplication::applicationPid()));
        if (urwFonts) {
            if (!QFile::exists(QStringLiteral("/usr/share/fonts/opentype/urw-base35")))
                QSKIP("fonts-urw-base35 is not installed (scripts/setup installs it)");
            const QString config = writeUrwConfig(dir);
            QVERIFY(!config.isEmpty());
            env.insert(QStringLiteral("FONTCONFIG_FILE"), config);
        }
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--layout-probe"), language});
        QVERIFY(probe.waitForFinished(120000));
        const QString output = QString::fromUtf8(probe.readAll());
        QVERIFY2(probe.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("window ")), qPrintable(output));
    }
};

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--layout-probe") == 0)
        return runLayoutProbe(argc, argv, std::strcmp(argv[2], "en") == 0);
    QCoreApplication app(argc, argv);
    WindowLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowLayoutTest.moc"
