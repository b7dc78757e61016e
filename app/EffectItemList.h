#pragma once

#include <QIcon>
#include <QListWidget>
#include <QVariant>

// A grid of effect entries, each a picture over its label and standing for one value (an
// EffectChoice). A click, or Enter or Space on the current entry, asks for that entry's value
// through sig_onMouseClicked; the list itself never changes what is chosen: the page marks the
// chosen entry with setChosen, so the selection always shows what is in effect while the
// arrow keys move only the focus.
class EffectItemList : public QListWidget {
    Q_OBJECT

public:
    EffectItemList(const QSize& pictureSize, QWidget* parent = nullptr);

    // |name| is what the entry is called (shown, and read by screen readers); |hint| its tool tip.
    void addEntry(const QPixmap& picture, const QString& name, const QString& hint,
                  const QVariant& value);
    QVariant valueAt(int row) const;
    int rowOf(const QVariant& value) const;
    // -1 marks nothing.
    void setChosen(int row);
    int chosenRow() const;

signals:
    void sig_onMouseClicked(QVariant value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    void emitClicked(const QModelIndex& index);
};
