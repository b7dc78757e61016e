#pragma once

#include <QPointer>

#include "PlayListPage.h"

class QMessageBox;
class VideoGraphicView;

// The control panel's media file page (tab 2): the list of media files that play, one after
// the other or at random, as the pipeline's media file source.
class VideoControlView : public PlayListPage {
    Q_OBJECT

public:
    explicit VideoControlView(QWidget* parent = nullptr);
    ~VideoControlView() override;

    VideoGraphicView* view() const { return view_; }
    // The message shown when every file of the list failed, while it is open.
    QMessageBox* failureMessage() const { return failureMessage_; }

public slots:
    // 0 plays at random, any other index in list order.
    void onPlayChanged(int index);
    void loadFromDb();
    void saveToDb();

private:
    void onAllFilesFailed(int count);

    VideoGraphicView* view_;
    QPointer<QMessageBox> failureMessage_;
};
