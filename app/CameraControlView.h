#pragma once

#include <QWidget>

// The control panel's camera page (tab 0): the cameras and the face stretch.
class CameraControlView : public QWidget {
    Q_OBJECT

public:
    explicit CameraControlView(QWidget* parent = nullptr);

public slots:
    void loadFromDb();
    void saveToDb();
};
