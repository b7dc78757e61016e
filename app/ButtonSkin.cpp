#include "ButtonSkin.h"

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
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(strip_.width() / StateCount, strip_.height());
    }
    update();
}

int ButtonSkin::stateIndex() const {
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
    const int stateWidth = strip_.width() / StateCount;
    QPainter painter(this);
    painter.drawPixmap(rect(), strip_,
                       QRect(stateIndex() * stateWidth, 0, stateWidth, strip_.height()));
    // Buttons reached by Tab show where the keyboard is; the skin itself has no focus state.
    if (hasFocus() && focusPolicy() & Qt::TabFocus) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x2C, 0xC9, 0xB0), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}
