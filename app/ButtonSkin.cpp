#include "ButtonSkin.h"

#include <QPainter>
#include <QPen>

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
    // A button reached by the keyboard shows where the focus is; the strip has no such state.
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        painter.setPen(QPen(QColor(0x5B, 0xDC, 0xC7), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
