#pragma once

#include <QWidget>

// The control panel's media file page (tab 2): the list of media files that play as a source.
class VideoControlView : public QWidget {
    Q_OBJECT

public:
    explicit VideoControlView(QWidget* parent = nullptr);

public slots:
    void loadFromDb();
    void saveToDb();
};
