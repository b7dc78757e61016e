/*
 * Picks the window's language from a stored setting or from the locale's first interface language.
 * While an instance lives, it keeps the matching translator installed in the application. A
 * file-wide value records the language shown and goes back to Chinese when an instance is
 * destroyed.
 */
#include "UiLanguage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include "SettingsStore.h"

const QString UiLanguage::SettingKey = QStringLiteral("ui/language");
const QString UiLanguage::Automatic = QStringLiteral("auto");
const QString UiLanguage::ChineseCode = QStringLiteral("zh_CN");
const QString UiLanguage::EnglishCode = QStringLiteral("en");

UiLanguage::Language UiLanguage::fromLocale(const QStringList& uiLanguages) {
    for (const QString& name : uiLanguages) {
        // Empty names are skipped, so the first non-empty name decides.
        if (name.isEmpty())
            continue;
        // "zh_CN.UTF-8", "zh-Hans-CN", "zh": only the first language the user named counts.
        return QLocale(name.section(QLatin1Char('.'), 0, 0)).language() == QLocale::Chinese
                   ? Chinese
                   : English;
    }
    return English;
}

UiLanguage::Language UiLanguage::resolve(const QString& setting, const QStringList& uiLanguages) {
    if (setting == ChineseCode)
        return Chinese;
    if (setting == EnglishCode)
        return English;
    return fromLocale(uiLanguages);
}

QString UiLanguage::storedSetting() {
    const QString value = SettingsStore::instance().value(SettingKey).toString();
    // Any other stored value, or none, reads as "auto", so resolve() then follows the locale.
    return value == ChineseCode || value == EnglishCode ? value : Automatic;
}

void UiLanguage::storeSetting(const QString& setting) {
    SettingsStore::instance().setValue(SettingKey, setting);
    SettingsStore::instance().sync();
}

UiLanguage::Language UiLanguage::current() {
    return resolve(storedSetting(), QLocale::system().uiLanguages());
}

QString UiLanguage::folder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/lang");
}

namespace {
UiLanguage::Language g_shown = UiLanguage::Chinese;
}

UiLanguage::Language UiLanguage::shown() {
    return g_shown;
}

UiLanguage::UiLanguage(Language language) : language_(language) {
    if (language == English)
        installed_ = load(QStringLiteral("ternbox_en.qm"));
    else
        installed_ = load(QStringLiteral("qt_zh_CN.qm"));
    // A failed Chinese load still counts as Chinese shown, because the texts are written in
    // Chinese; a failed English load leaves the previous value.
    if (installed_ || language == Chinese)
        g_shown = language;
}

UiLanguage::~UiLanguage() {
    g_shown = Chinese;
}

bool UiLanguage::load(const QString& file) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(folder() + QLatin1Char('/') + file))
        return false;
    QCoreApplication::installTranslator(translator.get());
    (language_ == English ? own_ : qt_) = std::move(translator);
    return true;
}
