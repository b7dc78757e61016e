/*
 * Places the live view Frame pixels in from the top-left corner of a widget 2 * Frame pixels wider
 * and taller than the video (10 pixels with Frame at 5), which leaves the frame around it. The
 * picture-in-picture view is a child of the live view, so it is drawn over the live picture.
 */
#include "PlayerDisplayView.h"

#include "FullVideoView.h"
#include "SmallVideoView.h"

PlayerDisplayView::PlayerDisplayView(QWidget* parent)
    : QWidget(parent)
    , fullView_(new FullVideoView(this))
    , smallView_(new SmallVideoView(fullView_)) {
    fullView_->setFixedSize(FullVideoView::VideoWidth, FullVideoView::VideoHeight);
    fullView_->move(Frame, Frame);
    setFixedSize(FullVideoView::VideoWidth + 2 * Frame, FullVideoView::VideoHeight + 2 * Frame);
}
