#pragma once

#include <QWidget>

class FullVideoView;
class SmallVideoView;

// The preview area of the main window: the live view with a 5-pixel frame around it and the
// picture-in-picture area.
class PlayerDisplayView : public QWidget {
    Q_OBJECT

public:
    static constexpr int Frame = 5;

    explicit PlayerDisplayView(QWidget* parent = nullptr);

    FullVideoView* fullVideoView() const { return fullView_; }
    SmallVideoView* smallVideoView() const { return smallView_; }

private:
    FullVideoView* fullView_;
    SmallVideoView* smallView_;
};
