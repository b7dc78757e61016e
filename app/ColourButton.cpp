/*
 * A push button that shows its colour as a bordered swatch icon and an upper-case hex name. A
 * click opens QColorDialog. setColour stores the colour with full alpha, repaints, and signals
 * only on a real change.
 */
#include "ColourButton.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kSwatchSide = 14;

}  // namespace

ColourButton::ColourButton(const QString& dialogTitle, QWidget* parent)
    : QPushButton(parent), dialogTitle_(dialogTitle) {
    setFocusPolicy(Qt::StrongFocus);
    // The icon size matches the swatch, so it is drawn unscaled.
    setIconSize(QSize(kSwatchSide, kSwatchSide));
    connect(this, &QPushButton::clicked, this, &ColourButton::onClicked);
    showColour();
}

void ColourButton::setColour(const QColor& colour) {
    QColor opaque = colour;
    opaque.setAlpha(255);
    // Alpha is forced to 255 before comparing, so a colour that differs only in alpha is no
    // change. Invalid colours are ignored.
    if (!opaque.isValid() || opaque.rgba() == colour_.rgba())
        return;
    colour_ = opaque;
    showColour();
    emit sig_colourChanged(colour_);
}

void ColourButton::onClicked() {
    const QColor chosen = QColorDialog::getColor(colour_, this, dialogTitle_);
    // A cancelled dialog returns an invalid colour, and nothing changes.
    if (chosen.isValid())
        setColour(chosen);
}

void ColourButton::showColour() {
    QPixmap swatch(kSwatchSide, kSwatchSide);
    swatch.fill(colour_);
    QPainter painter(&swatch);
    painter.setPen(QColor(0x6E, 0x76, 0x84));
    // A one-pixel border drawn on the swatch's outer edge.
    painter.drawRect(0, 0, kSwatchSide - 1, kSwatchSide - 1);
    painter.end();
    setIcon(QIcon(swatch));
    // E.g. white reads "#FFFFFF".
    const QString name = colour_.name(QColor::HexRgb).toUpper();
    setText(name);
    // Screen readers say what the button is for (its accessible name) and which colour it holds.
    setAccessibleDescription(name);
}
