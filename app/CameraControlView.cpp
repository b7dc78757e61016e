#include "CameraControlView.h"

#include <QTimer>

CameraControlView::CameraControlView(QWidget* parent) : QWidget(parent) {
    QTimer::singleShot(0, this, &CameraControlView::loadFromDb);
}

void CameraControlView::loadFromDb() {}

void CameraControlView::saveToDb() {}
