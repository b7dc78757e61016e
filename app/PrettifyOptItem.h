#pragma once

#include <QVariant>
#include <QWidget>

class ButtonSkin;
class QLabel;

// One line of the chosen-effects list: the effect's small picture, its name and a close button
// that asks for the line's removal.
class PrettifyOptItem : public QWidget {
    Q_OBJECT

public:
    PrettifyOptItem(const QPixmap& picture, const QString& name, const QVariant& value,
                    QWidget* parent = nullptr);

    QVariant value() const { return value_; }
    QString name() const;
    ButtonSkin* closeButton() const { return close_; }

signals:
    void sig_onRemove(QVariant value);

private:
    QVariant value_;
    QLabel* name_;
    ButtonSkin* close_;
};
