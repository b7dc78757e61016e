#pragma once

#include <QPixmap>

#include "CustomDialog.h"

// A frameless CustomDialog framed by the skin's border picture, stretched as a nine-slice.
class CustomShowDialog : public CustomDialog {
    Q_OBJECT

public:
    static constexpr int BorderTop = 46;
    static constexpr int BorderRight = 12;
    static constexpr int BorderBottom = 12;
    static constexpr int BorderLeft = 12;

    explicit CustomShowDialog(QWidget* parent = nullptr);

protected:
    void drawBackground(QPainter& painter) override;

private:
    QPixmap border_;
};
