/*
 * Shows effect entries as a wrapping grid of pictures with labels, each entry carrying its value
 * under one item role. A click or Enter/Space emits the entry's value. The selection is never
 * changed by the user's input, only by setChosen, and chosenRow reads it back.
 */
#include "EffectItemList.h"

#include <QKeyEvent>

namespace {

// Each entry's value lives under this role, which valueAt, rowOf and emitClicked read.
constexpr int kValueRole = Qt::UserRole;
// Room for a label of four Chinese characters under the picture.
constexpr int kLabelHeight = 22;
constexpr int kCellPadding = 6;

}  // namespace

EffectItemList::EffectItemList(const QSize& pictureSize, QWidget* parent) : QListWidget(parent) {
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setFlow(QListView::LeftToRight);
    setUniformItemSizes(true);
    setIconSize(pictureSize);
    // For a 64×64 picture the cell is 70×89: 6 across for padding, and down 22 for the label plus
    // 3.
    setGridSize(QSize(pictureSize.width() + kCellPadding,
                      pictureSize.height() + kLabelHeight + kCellPadding / 2));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    // Entries wrap into rows at the view's width, so the list scrolls only up and down.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QAbstractItemView::clicked, this, &EffectItemList::emitClicked);
}

void EffectItemList::addEntry(const QPixmap& picture, const QString& name, const QString& hint,
                              const QVariant& value) {
    auto* item = new QListWidgetItem(QIcon(picture), name);
    item->setData(kValueRole, value);
    item->setToolTip(hint);
    item->setData(Qt::AccessibleTextRole, name);
    item->setData(Qt::AccessibleDescriptionRole, hint);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    addItem(item);
}

QVariant EffectItemList::valueAt(int row) const {
    const QListWidgetItem* entry = item(row);
    // A row outside the list gives an invalid QVariant.
    return entry ? entry->data(kValueRole) : QVariant();
}

int EffectItemList::rowOf(const QVariant& value) const {
    for (int row = 0; row < count(); ++row)
        if (item(row)->data(kValueRole) == value)
            return row;
    return -1;
}

void EffectItemList::setChosen(int row) {
    QItemSelectionModel* selection = selectionModel();
    const QModelIndex index = model()->index(row, 0);
    // The index for -1 or for any row past the end is invalid, and then nothing is left marked.
    if (index.isValid())
        selection->select(index, QItemSelectionModel::ClearAndSelect);
    else
        selection->clearSelection();
}

int EffectItemList::chosenRow() const {
    const QModelIndexList chosen = selectionModel()->selectedIndexes();
    return chosen.isEmpty() ? -1 : chosen.first().row();
}

void EffectItemList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (currentIndex().isValid()) {
                // Enter, Return and Space act like a click on the focused entry. Other keys, the
                // arrows among them, go to QListWidget and move only the current entry.
                emitClicked(currentIndex());
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QListWidget::keyPressEvent(event);
}

// NoUpdate for every click and key keeps the mouse and the keyboard from touching the selection;
// setChosen goes through the selection model directly and is unaffected.
QItemSelectionModel::SelectionFlags EffectItemList::selectionCommand(const QModelIndex&,
                                                                     const QEvent*) const {
    // Only setChosen selects.
    return QItemSelectionModel::NoUpdate;
}

void EffectItemList::emitClicked(const QModelIndex& index) {
    if (index.isValid())
        emit sig_onMouseClicked(index.data(kValueRole));
}
