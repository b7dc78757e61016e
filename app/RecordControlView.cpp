#include "RecordControlView.h"

#include <QTimer>

RecordControlView::RecordControlView(QWidget* parent) : QWidget(parent) {
    QTimer::singleShot(0, this, &RecordControlView::loadFromDb);
}

void RecordControlView::loadFromDb() {}

void RecordControlView::saveToDb() {}
