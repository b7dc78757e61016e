#include "VideoControlView.h"

#include <QTimer>

VideoControlView::VideoControlView(QWidget* parent) : QWidget(parent) {
    QTimer::singleShot(0, this, &VideoControlView::loadFromDb);
}

void VideoControlView::loadFromDb() {}

void VideoControlView::saveToDb() {}
