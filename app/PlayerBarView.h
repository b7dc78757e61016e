#pragma once

#include <QWidget>

class QLabel;

// The bar under the preview area with the play time of the media file source.
class PlayerBarView : public QWidget {
    Q_OBJECT

public:
    explicit PlayerBarView(QWidget* parent = nullptr);

    QLabel* timeLabel() const { return timeLabel_; }

public slots:
    void onVideoSrcChanged();

private:
    QLabel* timeLabel_;
};
