#pragma once

#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>

#include "VideoWndOutput.h"

class ButtonSkin;
class FramePump;

// The 640 x 480 live view of the main window. It adds its preview output to a pump and starts
// it. While the pump's active source runs, the output asks for a repaint with every frame; while
// none runs (the placeholder shows), drawing is switched off and the view paints the output's
// snapshot on a timer of its own, so that widgets can sit on top of the picture. The view on the
// process-wide pump shows an open-camera button over the placeholder in that mode.
class FullVideoView : public QWidget, private VideoWindow {
    Q_OBJECT

public:
    static constexpr int VideoWidth = 640;
    static constexpr int VideoHeight = 480;

    explicit FullVideoView(QWidget* parent = nullptr);
    // For a private pump (tests, preview dialogs): the view uses |pump| instead of the
    // process-wide one, and has no open-camera button.
    FullVideoView(FramePump& pump, QWidget* parent = nullptr);
    ~FullVideoView() override;

    VideoWndOutput& output() { return *output_; }
    bool isSnapshotMode() const { return snapshotTimer_.isActive(); }
    // Null on a view of a private pump.
    ButtonSkin* openCameraButton() const { return openCameraButton_; }

public slots:
    // Chooses the drawing mode from whether the pump's active source runs.
    void onVideoSrcChanged();
    // Opens the main camera; tells the user when it does not start.
    void onOpenCameraClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void frameReady() override;
    void placeOpenCameraButton();

    FramePump& pump_;
    std::unique_ptr<VideoWndOutput> output_;
    QTimer snapshotTimer_;
    ButtonSkin* openCameraButton_ = nullptr;
    std::atomic<bool> repaintPending_{false};
};
