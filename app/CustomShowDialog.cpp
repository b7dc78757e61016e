/*
 * Paints a CustomDialog's background as the skin's border picture, stretched nine-slice over the
 * window with fixed edge widths, and gives it a 40-pixel drag strip and 8-pixel content margins.
 */
#include "CustomShowDialog.h"

#include <qdrawutil.h>
#include <QPainter>

#include "SkinStyle.h"

CustomShowDialog::CustomShowDialog(QWidget* parent)
    : CustomDialog(parent)
    , border_(SkinStyle::instance().pixmap(QStringLiteral("dialog_border.png"))) {
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint);
    setContentsMargins(8, 8, 8, 8);
    setTitleHeight(40);
}

void CustomShowDialog::drawBackground(QPainter& painter) {
    if (border_.isNull())
        return;
    const QMargins borders(BorderLeft, BorderTop, BorderRight, BorderBottom);
    qDrawBorderPixmap(&painter, rect(), borders, border_);
}
