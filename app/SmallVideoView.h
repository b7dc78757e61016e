#pragma once

#include <QWidget>

// The picture-in-picture area beside the live view. The second camera's small picture is drawn
// into the frame itself by the pipeline; this area holds the controls that belong to it.
class SmallVideoView : public QWidget {
    Q_OBJECT

public:
    explicit SmallVideoView(QWidget* parent = nullptr);
};
