/*
 * An initially hidden widget that lets mouse events pass through.
 */
#include "SmallVideoView.h"

SmallVideoView::SmallVideoView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}
