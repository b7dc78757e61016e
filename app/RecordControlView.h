#pragma once

#include <QWidget>

// The control panel's record page (tab 4): recordings of what the pipeline shows.
class RecordControlView : public QWidget {
    Q_OBJECT

public:
    explicit RecordControlView(QWidget* parent = nullptr);

public slots:
    void loadFromDb();
    void saveToDb();
};
