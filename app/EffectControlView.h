#pragma once

#include <QWidget>

// The control panel's effect page (tab 1): skin looks, pendants and the caption.
class EffectControlView : public QWidget {
    Q_OBJECT

public:
    explicit EffectControlView(QWidget* parent = nullptr);

    // Builds the first sub-page, whose settings set up the effect chain at start-up.
    void createFirstPage();

public slots:
    void loadFromDb();
    void saveToDb();
};
