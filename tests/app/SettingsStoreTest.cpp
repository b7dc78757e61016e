// The settings store against a real settings file in a folder of the test's own (HOME and
// XDG_CONFIG_HOME point there). A restart is a child process of this binary ("--read-back")
// that prints what its store loads.
#include <sys/stat.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>

#include "SettingsStore.h"

namespace {

using StringMap = QMap<QString, QString>;

// The child side of a restart. Its own QApplication and store read whatever the settings file
// under the inherited XDG_CONFIG_HOME holds. It prints three lines: section 3's map as key=value
// pairs, each followed by a comma (QMap iterates in key order, so {faceopen:1, cam1:0} prints
// "map:cam1=0,faceopen=1,"); the "Pics" list joined by '|'; and section 0's value, or "null". The
// parent compares this text exactly, so the format must not change.
int runReadBack(int argc, char** argv) {
    QApplication app(argc, argv);
    SettingsStore& store = SettingsStore::instance();
    StringMap map;
    store.loadMap(3, map);
    QString mapText;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        mapText += it.key() + QLatin1Char('=') + it.value() + QLatin1Char(',');
    QStringList pics;
    store.loadList(QStringLiteral("Pics"), pics);
    QVariant section;
    store.loadSection(0, section);
    std::printf("map:%s\npics:%s\nsection0:%s\n", qUtf8Printable(mapText),
                qUtf8Printable(pics.join(QLatin1Char('|'))),
                section.isNull() ? "null" : qUtf8Printable(section.toString()));
    // The parent expects exit code 0. A crash shows up there as -1 through readBack, so a 0 means
    // the child got this far.
    return 0;
}

// Writes and ends without an explicit sync: leaving the process must write the values out.
int runWriteAndExit(int argc, char** argv) {
    QApplication app(argc, argv);
    // One path holds a ';', so reading it back after the exit also checks that the list escaping
    // survives the file.
    SettingsStore::instance().saveList(QStringLiteral("Pics"),
                                       {QStringLiteral("/p/x;y.png"), QStringLiteral("/q/z.jpg")});
    return 0;
}

// The raw text the platform store holds under a key, read without the store.
QVariant rawValue(const QString& key) {
    // Syncing first puts the store's pending writes on disk, so this second QSettings object on
    // the same file sees them and not older text. The organization and application names must be
    // the ones the store uses, or this would read another file. Under XDG_CONFIG_HOME that is the
    // <org>/<app>.conf path that damagedFileGivesDefaults builds by hand.
    SettingsStore::instance().sync();
    QSettings raw(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TernBox"),
                  QStringLiteral("Tern"));
    return raw.value(key);
}

}  // namespace

// Every slot in this process shares the one store singleton, so values one slot writes are still
// there for later slots. Slots that need a fresh file use their own config folder and a child
// process instead.
class SettingsStoreTest : public QObject {
    Q_OBJECT

public:
    // root_ is the temporary folder main made. HOME is root_/home and this process's
    // XDG_CONFIG_HOME is root_/config.
    explicit SettingsStoreTest(QString root) : root_(std::move(root)) {}

private slots:
    void dataFolderIsCreatedOnFirstRequest();
    void mapIsStoredExactly_data();
    void mapIsStoredExactly();
    void storedMapReadsBack_data();
    void storedMapReadsBack();
    void listIsStoredEscaped_data();
    void listIsStoredEscaped();
    void plainListReadsBack_data();
    void plainListReadsBack();
    void sectionValues();
    void restartRestoresValues();
    void leavingTheProcessWritesTheValues();
    void dialogLocations();
    void damagedFileGivesDefaults_data();
    void damagedFileGivesDefaults();
    void fileIsReadableByItsUserOnly_data();
    void fileIsReadableByItsUserOnly();

private:
    // Runs this binary again with mode as its only argument and configHome as XDG_CONFIG_HOME, so
    // the child's store opens the file under configHome. Every other variable, HOME included, is
    // this process's.
    QString readBack(const QString& configHome, int* exitCode,
                     const QString& mode = QStringLiteral("--read-back"));

    QString root_;
};

QString SettingsStoreTest::readBack(const QString& configHome, int* exitCode, const QString& mode) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    child.setProcessEnvironment(env);
    // main dispatches on argv[1], so the child runs runReadBack or runWriteAndExit and never the
    // tests.
    child.start(QCoreApplication::applicationFilePath(), {mode});
    // Allows 60 s. A hung child is killed and then waited for, so the QProcess is not destroyed
    // while the child still runs.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return QString::fromUtf8(child.readAllStandardOutput());
}

// Slots run in declaration order, so nothing has asked for the data folder yet and the folder
// under HOME's Documents must not exist.
void SettingsStoreTest::dataFolderIsCreatedOnFirstRequest() {
    const QString expected = root_ + QStringLiteral("/home/Documents/TernBox");
    QVERIFY(!QFileInfo::exists(expected));
    // The first request creates the folder and returns its path.
    QCOMPARE(SettingsStore::instance().dataFolder(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    QVERIFY(QDir(expected).isEmpty());
    // A second request on the now existing folder gives the same path.
    QCOMPARE(SettingsStore::instance().dataFolder(), expected);
}

// The rows fix the stored text. Entries are "key:value;" in key order, with ':' written as "&nbcp"
// and ';' as "&nbco" in both keys and values. An empty map stores an empty string.
void SettingsStoreTest::mapIsStoredExactly_data() {
    QTest::addColumn<StringMap>("map");
    QTest::addColumn<QString>("stored");
    // QMap sorts its keys, so cam1 is stored before faceopen whatever order the initializer uses.
    QTest::newRow("key order") << StringMap{{QStringLiteral("faceopen"), QStringLiteral("1")},
                                            {QStringLiteral("cam1"), QStringLiteral("0")}}
                               << QStringLiteral("cam1:0;faceopen:1;");
    // Traced: "a:b;c" becomes "a" + "&nbcp" + "b" + "&nbco" + "c", so the separators inside the
    // value cannot split the entry.
    QTest::newRow("separators in value")
        << StringMap{{QStringLiteral("k"), QStringLiteral("a:b;c")}}
        << QStringLiteral("k:a&nbcpb&nbcoc;");
    QTest::newRow("separators in key") << StringMap{{QStringLiteral("a;b:"), QStringLiteral("1")}}
                                       << QStringLiteral("a&nbcob&nbcp:1;");
    QTest::newRow("empty map") << StringMap{} << QString();
}

// The target map starts with a stale entry. Equality with the saved map then shows that loadMap
// replaces the contents instead of merging into them.
void SettingsStoreTest::mapIsStoredExactly() {
    QFETCH(StringMap, map);
    QFETCH(QString, stored);
    SettingsStore& store = SettingsStore::instance();
    store.saveMap(3, map);
    // The expected raw key shows that section 3 is stored as "effect_3".
    QCOMPARE(rawValue(QStringLiteral("effect_3")).toString(), stored);
    StringMap loaded{{QStringLiteral("stale"), QStringLiteral("9")}};
    store.loadMap(3, loaded);
    QCOMPARE(loaded, map);
}

// The raw text goes in through saveSection, so these rows exercise loadMap's parser. Entries are
// split on ';', and an entry is kept only as exactly one key and one value, both non-empty.
// Traced: "x:1;;y:;:2;z:3" keeps "x:1", drops the empty entry, "y:" (empty value) and ":2" (empty
// key), and keeps "z:3" without a closing ';'.
void SettingsStoreTest::storedMapReadsBack_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<StringMap>("map");
    QTest::newRow("malformed entries skipped")
        << QVariant(QStringLiteral("x:1;;y:;:2;z:3"))
        << StringMap{{QStringLiteral("x"), QStringLiteral("1")},
                     {QStringLiteral("z"), QStringLiteral("3")}};
    // Both entries parse and the second overwrites the first in the map.
    QTest::newRow("later duplicate wins") << QVariant(QStringLiteral("a:1;a:2;"))
                                          << StringMap{{QStringLiteral("a"), QStringLiteral("2")}};
    // "a:1:2" splits into three pieces and is dropped; the next entry still loads.
    QTest::newRow("three pieces ignored") << QVariant(QStringLiteral("a:1:2;b:3;"))
                                          << StringMap{{QStringLiteral("b"), QStringLiteral("3")}};
    QTest::newRow("unset section") << QVariant() << StringMap{};
}

// saveSection(5) writes under the same key that loadMap(5) reads, so hand-made text reaches the
// parser. Even for the unset row the stale entry must vanish.
void SettingsStoreTest::storedMapReadsBack() {
    QFETCH(QVariant, stored);
    QFETCH(StringMap, map);
    SettingsStore& store = SettingsStore::instance();
    store.saveSection(5, stored);
    StringMap loaded{{QStringLiteral("stale"), QStringLiteral("9")}};
    store.loadMap(5, loaded);
    QCOMPARE(loaded, map);
}

// A list is stored as its items joined by ';', with ';' written as "&nbco" and '&' as "&nbca". An
// empty list stores an empty string, and an empty item leaves two ';' in a row.
void SettingsStoreTest::listIsStoredEscaped_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty list") << QStringList{} << QString();
    QTest::newRow("empty item kept")
        << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}
        << QStringLiteral("a;;b");
    QTest::newRow("semicolon and ampersand in paths")
        << QStringList{QStringLiteral("/p/a;b.jpg"), QStringLiteral("/q/c&d.png")}
        << QStringLiteral("/p/a&nbcob.jpg;/q/c&nbcad.png");
    // Because '&' itself is escaped, escape text already inside an item survives. "&nbco" becomes
    // "&nbcanbco", and loading gives back the literal "&nbco" and not ';'. Non-ASCII text is
    // stored unchanged.
    QTest::newRow("escape text inside an item")
        << QStringList{QStringLiteral("/p/&nbco&nbca.jpg"), QStringLiteral("/照片/一.png")}
        << QStringLiteral("/p/&nbcanbco&nbcanbca.jpg;/照片/一.png");
}

void SettingsStoreTest::listIsStoredEscaped() {
    QFETCH(QStringList, list);
    QFETCH(QString, stored);
    SettingsStore& store = SettingsStore::instance();
    store.saveList(QStringLiteral("Videos"), list);
    const QVariant raw = rawValue(QStringLiteral("Videos"));
    // The value must exist even for the empty list, so saving an empty list stores an empty string
    // and does not remove the key.
    QVERIFY(raw.isValid());
    QCOMPARE(raw.toString(), stored);
    QStringList loaded{QStringLiteral("stale")};
    store.loadList(QStringLiteral("Videos"), loaded);
    QCOMPARE(loaded, list);
}

// The text is written straight with setValue, with no escaping. A plain '&' comes back as it is,
// while every ';' still splits: "/q/&amp;c.png" gives "/q/&amp" and "c.png".
void SettingsStoreTest::plainListReadsBack_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("list");
    QTest::newRow("missing key") << QVariant() << QStringList{};
    QTest::newRow("empty parts kept")
        << QVariant(QStringLiteral("a;;b"))
        << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("plain ampersands")
        << QVariant(QStringLiteral("/p/a&b.jpg;/q/&amp;c.png"))
        << QStringList{QStringLiteral("/p/a&b.jpg"), QStringLiteral("/q/&amp"),
                       QStringLiteral("c.png")};
}

void SettingsStoreTest::plainListReadsBack() {
    QFETCH(QVariant, stored);
    QFETCH(QStringList, list);
    SettingsStore& store = SettingsStore::instance();
    // Removing the key makes the null row a truly missing key, not one holding an empty value.
    if (stored.isNull())
        store.remove(QStringLiteral("myvideo_list"));
    else
        store.setValue(QStringLiteral("myvideo_list"), stored);
    QStringList loaded{QStringLiteral("stale")};
    store.loadList(QStringLiteral("myvideo_list"), loaded);
    QCOMPARE(loaded, list);
}

// Section 9 is never written here, so its load must give a null QVariant.
void SettingsStoreTest::sectionValues() {
    SettingsStore& store = SettingsStore::instance();
    QVariant value;
    store.loadSection(9, value);
    QVERIFY(value.isNull());

    store.saveSection(1, 4);
    store.loadSection(1, value);
    QCOMPARE(value.toInt(), 4);

    // Saving a null QVariant clears the section: the next load is null, not the 4 saved before.
    store.saveSection(1, QVariant());
    store.loadSection(1, value);
    QVERIFY(value.isNull());

    // Section values are not map-escaped: a string with '|' and non-ASCII text comes back exactly.
    store.saveSection(2, QStringLiteral("字幕|12"));
    store.loadSection(2, value);
    QCOMPARE(value.toString(), QStringLiteral("字幕|12"));
}

void SettingsStoreTest::restartRestoresValues() {
    SettingsStore& store = SettingsStore::instance();
    store.saveMap(3, {{QStringLiteral("cam1"), QStringLiteral("0")},
                      {QStringLiteral("faceopen"), QStringLiteral("1")}});
    store.saveList(QStringLiteral("Pics"),
                   {QStringLiteral("/p/a;b.jpg"), QStringLiteral("/p/图.png")});
    store.saveSection(0, 2);
    // The child reads from disk, so the values are synced and the status is checked before it
    // starts.
    store.sync();
    QCOMPARE(store.status(), QSettings::NoError);

    int exitCode = 0;
    // root_/config is this process's own config home, so the child opens the file just written.
    const QString output = readBack(root_ + QStringLiteral("/config"), &exitCode);
    QCOMPARE(exitCode, 0);
    // The map comes back in key order, the list unescaped with its ';' restored, and section 0 as
    // the int 2 printed as "2".
    QCOMPARE(output, QStringLiteral("map:cam1=0,faceopen=1,\npics:/p/a;b.jpg|/p/图.png\n"
                                    "section0:2\n"));
}

void SettingsStoreTest::leavingTheProcessWritesTheValues() {
    // A config folder no other slot uses, so the file holds only what the writer child left.
    const QString configHome = root_ + QStringLiteral("/exit");
    int exitCode = -1;
    // Only the writer's exit code matters here; its output is empty and is ignored.
    readBack(configHome, &exitCode, QStringLiteral("--write-and-exit"));
    QCOMPARE(exitCode, 0);
    const QString output = readBack(configHome, &exitCode);
    QCOMPARE(exitCode, 0);
    // The writer saved only "Pics", so the map is empty and section 0 is null.
    QCOMPARE(output, QStringLiteral("map:\npics:/p/x;y.png|/q/z.jpg\nsection0:null\n"));
}

// The dialog places are static calls. The key is the operation followed by the caption, and the
// value lives in the application's default settings, not the store's file.
void SettingsStoreTest::dialogLocations() {
    const QString operation = QStringLiteral("getOpenFileName_");
    const QString caption = QStringLiteral("打开图片");
    QCOMPARE(SettingsStore::dialogLocation(operation, caption), QString());

    SettingsStore::saveDialogLocation(operation, caption, QStringLiteral("/media/pics"));
    // Saving an empty location leaves the place stored before in place.
    SettingsStore::saveDialogLocation(operation, caption, QString());
    QCOMPARE(SettingsStore::dialogLocation(operation, caption), QStringLiteral("/media/pics"));
    // Another operation with the same caption is another key, and it has nothing stored.
    QCOMPARE(SettingsStore::dialogLocation(QStringLiteral("getSaveFileName_"), caption), QString());

    // A default-constructed QSettings uses the organization and application names main set.
    // Reading the key there shows where dialog places go, and the file-name check shows it is not
    // the store's file.
    QSettings defaults;
    QCOMPARE(defaults.value(operation + caption).toString(), QStringLiteral("/media/pics"));
    QVERIFY(defaults.fileName() != SettingsStore::instance().fileName());
}

void SettingsStoreTest::damagedFileGivesDefaults_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("asFolder");
    QByteArray garbage;
    // 4096 bytes computed the same way on every run, so a failure can be repeated.
    for (int i = 0; i < 4096; ++i)
        garbage.append(static_cast<char>((i * 131 + 7) % 256));
    QTest::newRow("binary garbage") << garbage << false;
    // Besides the broken header and bytes that are not valid UTF-8, the text has lines that look
    // like real entries. The expected output is all defaults, so none of them may be loaded.
    QTest::newRow("broken section header")
        << QByteArray("[General\neffect_0=3\neffect_3=cam1:5;\nPics=/a.jpg\n\xff\xfe[[=\n")
        << false;
    // A folder in the file's place cannot be opened as a file at all.
    QTest::newRow("unreadable (a folder)") << QByteArray() << true;
}

void SettingsStoreTest::damagedFileGivesDefaults() {
    QFETCH(QByteArray, content);
    QFETCH(bool, asFolder);
    // The data tag gives each row its own folder, so no row sees another row's file.
    const QString configHome = root_ + QStringLiteral("/damaged-") + QTest::currentDataTag();
    const QString file = configHome + QStringLiteral("/TernBox/Tern.conf");
    if (asFolder) {
        QVERIFY(QDir().mkpath(file));
    } else {
        QVERIFY(QDir().mkpath(configHome + QStringLiteral("/TernBox")));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(content), content.size());
    }

    int exitCode = -1;
    const QString output = readBack(configHome, &exitCode);
    // Exit code 0 means the child ran to its end on damaged input and did not crash.
    QCOMPARE(exitCode, 0);
    QCOMPARE(output, QStringLiteral("map:\npics:\nsection0:null\n"));
}

void SettingsStoreTest::fileIsReadableByItsUserOnly_data() {
    QTest::addColumn<bool>("earlierFile");
    QTest::newRow("new file") << false;
    QTest::newRow("file of an earlier version, open to all") << true;
}

// The file holds the stream key: after the store's first write it is the user's alone, and an
// earlier file keeps what it held.
void SettingsStoreTest::fileIsReadableByItsUserOnly() {
    QFETCH(bool, earlierFile);
    const QString configHome = root_ + QStringLiteral("/mode-") + QTest::currentDataTag();
    const QString file = configHome + QStringLiteral("/TernBox/Tern.conf");
    // The earlier file holds a section 0 value and is left at mode 0644: owner read and write,
    // group and others read.
    if (earlierFile) {
        QVERIFY(QDir().mkpath(configHome + QStringLiteral("/TernBox")));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[General]\neffect_0=2\n");
        out.close();
        QVERIFY(out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                   QFile::ReadOther));
    }
    int exitCode = -1;
    readBack(configHome, &exitCode, QStringLiteral("--write-and-exit"));
    QCOMPARE(exitCode, 0);
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
    // Only the permission bits are compared. After the writer child they must be 0600 whether the
    // store created the file or found it at 0644.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    const QString output = readBack(configHome, &exitCode);
    // For the earlier file, its effect_0=2 survives the write, so section 0 prints 2. A new file
    // has no section 0 and prints null.
    QCOMPARE(output, QStringLiteral("map:\npics:/p/x;y.png|/q/z.jpg\nsection0:%1\n")
                         .arg(earlierFile ? QStringLiteral("2") : QStringLiteral("null")));
}

int main(int argc, char** argv) {
    // The child modes are dispatched before the temporary folder and environment are set up, so a
    // child keeps the HOME and XDG_CONFIG_HOME the parent passed. Passing argc 1 leaves
    // QApplication only the program name.
    if (argc > 1 && std::strcmp(argv[1], "--read-back") == 0)
        return runReadBack(1, argv);
    if (argc > 1 && std::strcmp(argv[1], "--write-and-exit") == 0)
        return runWriteAndExit(1, argv);

    // Settings, dialog places and the documents folder all live in a folder of this run.
    QTemporaryDir root;
    // Without the folder, every path below would point outside the test's own files, so the run
    // stops with 1 before any test.
    if (!root.isValid())
        return 1;
    QDir().mkpath(root.path() + QStringLiteral("/home"));
    // Both variables are set before QApplication and before the store singleton exists, so every
    // path they resolve lies inside root. The children inherit them through systemEnvironment in
    // readBack.
    qputenv("HOME", QFile::encodeName(root.path() + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));

    QApplication app(argc, argv);
    // These names pick the default QSettings file that dialogLocations reads. That file lies under
    // root_/config too.
    QCoreApplication::setOrganizationName(QStringLiteral("TernBoxTest"));
    QCoreApplication::setApplicationName(QStringLiteral("SettingsStoreTest"));
    SettingsStoreTest test(root.path());
    // root is destroyed after qExec returns, which deletes the folder with everything the tests
    // wrote.
    return QTest::qExec(&test, argc, argv);
}

#include "SettingsStoreTest.moc"
