#pragma once

#include <QWidget>

// The control panel's picture page (tab 3): the list of pictures that play as a slideshow.
class PicControlView : public QWidget {
    Q_OBJECT

public:
    explicit PicControlView(QWidget* parent = nullptr);

public slots:
    void loadFromDb();
    void saveToDb();
};
