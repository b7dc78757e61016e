/*
 * Each line is a QListWidgetItem that stores its value under kValueRole, with a PrettifyOptItem
 * set as the entry's widget. Removal requests, whether from a line's close button or from Delete
 * or Backspace on the current line, are only passed on as sig_onRemoveItem. The list itself
 * changes only through addLine, removeLine and removeAllLines, and lines are matched by the stored
 * value.
 */
#include "PrettifyOptList.h"

#include <QKeyEvent>

#include "PrettifyOptItem.h"

namespace {

constexpr int kValueRole = Qt::UserRole;
constexpr int kLineHeight = 30;

}  // namespace

PrettifyOptList::PrettifyOptList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void PrettifyOptList::addLine(const QPixmap& picture, const QString& name, const QVariant& value) {
    auto* item = new QListWidgetItem;
    item->setData(kValueRole, value);
    // The line's widget shows the name; screen readers read it from the entry.
    item->setData(Qt::AccessibleTextRole, name);
    item->setData(Qt::AccessibleDescriptionRole, tr("按 Delete 键移除"));
    // Only the height counts: every line is 30 pixels high and as wide as the view makes it.
    item->setSizeHint(QSize(0, kLineHeight));
    addItem(item);
    // Made without a parent; setItemWidget hands it to the view, and that is done after addItem
    // because the entry must already be in the list.
    auto* widget = new PrettifyOptItem(picture, name, value);
    connect(widget, &PrettifyOptItem::sig_onRemove, this, &PrettifyOptList::sig_onRemoveItem);
    setItemWidget(item, widget);
}

bool PrettifyOptList::removeLine(const QVariant& value) {
    for (int row = 0; row < count(); ++row) {
        // Stops at the first match, so when two lines hold the same value each call takes away
        // only one of them.
        if (item(row)->data(kValueRole) == value) {
            // takeItem hands the entry over without deleting it, so it is deleted here.
            delete takeItem(row);
            return true;
        }
    }
    return false;
}

void PrettifyOptList::removeAllLines() {
    clear();
}

PrettifyOptItem* PrettifyOptList::line(int row) const {
    QListWidgetItem* entry = item(row);
    // Null for a row out of range or for a line whose widget is not a PrettifyOptItem.
    return entry ? qobject_cast<PrettifyOptItem*>(itemWidget(entry)) : nullptr;
}

QList<QVariant> PrettifyOptList::values() const {
    QList<QVariant> out;
    for (int row = 0; row < count(); ++row)
        out.append(item(row)->data(kValueRole));
    return out;
}

void PrettifyOptList::keyPressEvent(QKeyEvent* event) {
    // Backspace works like Delete; with no current line the key goes to the base class.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && currentItem()) {
        emit sig_onRemoveItem(currentItem()->data(kValueRole));
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}
