#pragma once

#include "PlayListPage.h"

class PicGraphicView;

// The control panel's picture page (tab 3): the list of pictures that play as a slideshow.
class PicControlView : public PlayListPage {
    Q_OBJECT

public:
    explicit PicControlView(QWidget* parent = nullptr);
    ~PicControlView() override;

    PicGraphicView* view() const { return view_; }
    QComboBox* ratioBox() const { return ratio_; }

public slots:
    // 0 shows the pictures at random, any other index in list order.
    void onPlayChanged(int index);
    // 0 keeps each picture's proportions, any other index stretches it over the picture.
    void onRatioChanged(int index);
    void loadFromDb();
    void saveToDb();

private:
    PicGraphicView* view_;
    QComboBox* ratio_;
};
