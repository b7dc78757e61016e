#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

// The language of TernBox's window. Its texts are written in Chinese; every other language reads
// them in English. The user's locale decides unless the setting "ui/language" names a language.
class UiLanguage {
public:
    enum Language { Chinese, English };

    static const QString SettingKey;
    // The values of the setting: follow the locale, or one language.
    static const QString Automatic;
    static const QString ChineseCode;
    static const QString EnglishCode;

    // Chinese when the first of the locale's interface languages (LANGUAGE, else LC_ALL,
    // LC_MESSAGES, LANG) is Chinese; English otherwise, "C" and "POSIX" included.
    static Language fromLocale(const QStringList& uiLanguages);
    // The language a setting value asks for; an unknown value follows the locale.
    static Language resolve(const QString& setting, const QStringList& uiLanguages);
    // The setting stored in the settings store, "auto" when none is.
    static QString storedSetting();
    static void storeSetting(const QString& setting);

    // The language the stored setting and the system locale choose.
    static Language current();

    // Installs the translations for |language| into the application: TernBox's own English
    // texts, or Qt's Chinese texts for its standard dialogs. Returns false when a file is
    // missing; the window then shows its texts as written.
    explicit UiLanguage(Language language);
    ~UiLanguage();
    UiLanguage(const UiLanguage&) = delete;
    UiLanguage& operator=(const UiLanguage&) = delete;

    Language language() const { return language_; }
    // The language the window shows: the one last installed, Chinese (the texts as written)
    // when none is.
    static Language shown();
    bool installed() const { return installed_; }

    // Where the translation files lie: "lang" beside the program.
    static QString folder();

private:
    bool load(const QString& file);

    Language language_;
    bool installed_ = true;
    std::unique_ptr<QTranslator> own_;
    std::unique_ptr<QTranslator> qt_;
};
