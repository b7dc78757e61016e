#pragma once

#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>

#include "PendantCatalog.h"

class ButtonSkin;
class EffectItemList;
class GifMixerEffect;
class PrettifyOptList;
class QLabel;
class QStackedWidget;
class SkinColorEffect;

// The skin looks and the pendants of the effect page: a list of each (one shown at a time),
// the list of chosen effects with a close button on every line, and a clear button. Choosing
// an entry puts its effect into the process-wide pump; at most one look and one pendant are in
// effect. The choices are stored when the view goes (settings sections 0 and 1) and chosen
// again by loadFromDb.
//
// The pendants are read from the skin's pendant folder on a worker thread; a stored pendant is
// chosen once they are in the list.
class PrettifyPendantView : public QWidget {
    Q_OBJECT

public:
    enum ListIndex { SkinLookList = 0, PendantList = 1 };
    static constexpr int SkinLookSection = 0;
    static constexpr int PendantSection = 1;

    // The looks in preset order: an entry's place is its preset id.
    // The looks' names, which also name their preview pictures, and as the user reads them.
    static const QStringList& skinLookNames();
    static QString skinLookLabel(int index);
    // The skin's pendant folder.
    static QString pendantFolder();

    explicit PrettifyPendantView(QWidget* parent = nullptr);
    ~PrettifyPendantView() override;

    void showList(int index);
    int shownList() const;

    EffectItemList* skinLookList() const { return skinLooks_; }
    EffectItemList* pendantList() const { return pendants_; }
    PrettifyOptList* chosenList() const { return chosen_; }
    ButtonSkin* clearButton() const { return clear_; }

    int chosenSkinLook() const { return chosenSkinLook_; }
    int chosenPendant() const { return chosenPendant_; }
    SkinColorEffect* skinEffect() const { return skinEffect_.get(); }
    GifMixerEffect* pendantEffect() const { return pendantEffect_.get(); }
    bool arePendantsRead() const { return pendantsRead_; }
    QString pendantPath(int index) const;

public slots:
    void onButtonClicked();
    void onItemClicked(QVariant value);
    void onRemoveItem(QVariant value);
    void loadFromDb();
    void saveToDb();

signals:
    // The pendant list has been filled (and a stored pendant chosen).
    void sig_pendantsRead();

private:
    void chooseSkinLook(int index);
    void choosePendant(int index);
    void dropSkinLook();
    void dropPendant();
    void readPendants();
    void onPendantsRead(const PendantCatalog& catalog);
    QWidget* buildPendantPage();

    QStackedWidget* lists_;
    EffectItemList* skinLooks_;
    EffectItemList* pendants_;
    QLabel* pendantStatus_;
    PrettifyOptList* chosen_;
    ButtonSkin* clear_;

    int chosenSkinLook_ = -1;
    int chosenPendant_ = -1;
    // A stored pendant waiting for the list to be read; -1 when none.
    int pendingPendant_ = -1;
    bool pendantsRead_ = false;
    // Nothing is stored before the stored choices have been read: they would be lost.
    bool loaded_ = false;
    QList<PendantCatalog::Entry> pendantEntries_;
    std::unique_ptr<SkinColorEffect> skinEffect_;
    std::unique_ptr<GifMixerEffect> pendantEffect_;
};
