#pragma once

#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>

#include "VideoWndOutput.h"

class FramePump;

// The 640 x 480 live view of the main window. It adds its preview output to a pump and starts
// it. While the pump's active source runs, the output asks for a repaint with every frame; while
// none runs (the placeholder shows), drawing is switched off and the view paints the output's
// snapshot on a timer of its own, so that widgets can sit on top of the picture.
class FullVideoView : public QWidget, private VideoWindow {
    Q_OBJECT

public:
    static constexpr int VideoWidth = 640;
    static constexpr int VideoHeight = 480;

    explicit FullVideoView(QWidget* parent = nullptr);
    // For a private pump (tests, preview dialogs): the view uses |pump| instead of the
    // process-wide one.
    FullVideoView(FramePump& pump, QWidget* parent = nullptr);
    ~FullVideoView() override;

    VideoWndOutput& output() { return *output_; }
    bool isSnapshotMode() const { return snapshotTimer_.isActive(); }

public slots:
    // Chooses the drawing mode from whether the pump's active source runs.
    void onVideoSrcChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void frameReady() override;

    FramePump& pump_;
    std::unique_ptr<VideoWndOutput> output_;
    QTimer snapshotTimer_;
    std::atomic<bool> repaintPending_{false};
};
