/*
 * Lays out one row: a fixed square for the picture, the name stretching over the free width, and a
 * close button at the end. A click on the close button only emits sig_onRemove with the value
 * given at construction; whoever listens decides whether the line goes.
 */
#include "PrettifyOptItem.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ButtonSkin.h"

namespace {

constexpr int kPictureSide = 24;

}  // namespace

PrettifyOptItem::PrettifyOptItem(const QPixmap& picture, const QString& name, const QVariant& value,
                                 QWidget* parent)
    : QWidget(parent), value_(value) {
    auto* pictureLabel = new QLabel(this);
    pictureLabel->setFixedSize(kPictureSide, kPictureSide);
    // A null picture leaves an empty box of the same size, so the names of all lines stay aligned.
    if (!picture.isNull())
        pictureLabel->setPixmap(picture.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation));
    pictureLabel->setAlignment(Qt::AlignCenter);
    // The picture label carries the effect's name for screen readers.
    pictureLabel->setAccessibleName(name);

    name_ = new QLabel(name, this);
    name_->setObjectName(QStringLiteral("chosenEffectName"));

    close_ = new ButtonSkin(QStringLiteral("effect/btn_close.png"), this);
    close_->setAccessibleName(tr("移除“%1”").arg(name));
    close_->setToolTip(tr("移除“%1”").arg(name));
    // Without the skin picture the button shows a cross as its text.
    if (!close_->hasImage())
        close_->setText(QStringLiteral("×"));
    connect(close_, &ButtonSkin::clicked, this, [this] { emit sig_onRemove(value_); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(8);
    row->addWidget(pictureLabel);
    row->addWidget(name_, 1);
    row->addWidget(close_, 0, Qt::AlignVCenter);
}

QString PrettifyOptItem::name() const {
    // Read back from the label, so the name is the one given at construction.
    return name_->text();
}
