#include "EffectControlView.h"

#include <QTimer>

EffectControlView::EffectControlView(QWidget* parent) : QWidget(parent) {
    QTimer::singleShot(0, this, &EffectControlView::loadFromDb);
}

void EffectControlView::createFirstPage() {}

void EffectControlView::loadFromDb() {}

void EffectControlView::saveToDb() {}
