#include "PicControlView.h"

#include <QTimer>

PicControlView::PicControlView(QWidget* parent) : QWidget(parent) {
    QTimer::singleShot(0, this, &PicControlView::loadFromDb);
}

void PicControlView::loadFromDb() {}

void PicControlView::saveToDb() {}
