#pragma once

#include <QListWidget>
#include <QVariant>

class PrettifyOptItem;

// The list of chosen effects, one PrettifyOptItem line per effect. A line's close button, or
// Delete on the current line, asks for its removal through sig_onRemoveItem; the page decides
// and takes the line away with removeLine.
class PrettifyOptList : public QListWidget {
    Q_OBJECT

public:
    explicit PrettifyOptList(QWidget* parent = nullptr);

    void addLine(const QPixmap& picture, const QString& name, const QVariant& value);
    // False when no line holds |value|.
    bool removeLine(const QVariant& value);
    void removeAllLines();
    int lineCount() const { return count(); }
    PrettifyOptItem* line(int row) const;
    QList<QVariant> values() const;

signals:
    void sig_onRemoveItem(QVariant value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
