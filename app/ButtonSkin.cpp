/*
 * Paints a push button from one horizontal strip of state pictures. setImage loads the strip and
 * fixes the button to one state's size. stateIndex picks the slice from the enabled, down, checked
 * and hover state, and paintEvent copies that slice. The plain button paints instead when no strip
 * loaded.
 */
#include "ButtonSkin.h"

#include <QKeyEvent>
#include <QPainter>

#include "SkinStyle.h"

ButtonSkin::ButtonSkin(QWidget* parent) : QPushButton(parent) {
    // Hover changes the picture, so entering and leaving must repaint.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

ButtonSkin::ButtonSkin(const QString& imageName, QWidget* parent) : ButtonSkin(parent) {
    setImage(imageName);
}

void ButtonSkin::setImage(const QString& imageName) {
    imageName_ = imageName;
    strip_ = SkinStyle::instance().pixmap(imageName);
    if (strip_.isNull()) {
        // Lifts size limits left by an earlier image, so the plain button sizes itself again.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // Each state is a quarter of the strip: a 200 × 40 strip makes a 50 × 40 button.
        setFixedSize(strip_.width() / StateCount, strip_.height());
    }
    update();
}

int ButtonSkin::stateIndex() const {
    // A checkable button has no disabled slice, because place 3 shows checked; a disabled checked
    // button shows Selected and a disabled unchecked one shows Normal.
    if (isCheckable()) {
        if (isEnabled() && isDown())
            return Pressed;
        if (isChecked())
            return Selected;
        return isEnabled() && underMouse() ? Hover : Normal;
    }
    if (!isEnabled())
        return Disabled;
    if (isDown())
        return Pressed;
    return underMouse() ? Hover : Normal;
}

void ButtonSkin::paintEvent(QPaintEvent* event) {
    if (strip_.isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    // Example: state 2 in a 200-wide strip copies columns 100 to 149, scaled to the widget.
    const int stateWidth = strip_.width() / StateCount;
    QPainter painter(this);
    painter.drawPixmap(rect(), strip_,
                       QRect(stateIndex() * stateWidth, 0, stateWidth, strip_.height()));
    // A button that takes keyboard focus shows where it is: a light ring inside a dark one, so
    // that it stands out on the teal buttons as on the dark ones.
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0x0B, 0x0E, 0x12), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
    }
}

void ButtonSkin::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is dropped so the keypad's Enter counts as having no modifier.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled() &&
        modifiers == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
