#pragma once

#include <QColor>
#include <QPushButton>

// A button that shows a colour and lets the user pick another one in the colour dialog.
class ColourButton : public QPushButton {
    Q_OBJECT

public:
    // |dialogTitle| names what the colour is for.
    ColourButton(const QString& dialogTitle, QWidget* parent = nullptr);

    QColor colour() const { return colour_; }
    // Opaque colours only: the dialog offers no alpha. Emits sig_colourChanged on a change.
    void setColour(const QColor& colour);

signals:
    void sig_colourChanged(const QColor& colour);

private:
    void onClicked();
    void showColour();

    QString dialogTitle_;
    QColor colour_ = Qt::black;
};
