#include "FullVideoView.h"

#include <QImage>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>

#include "BoxSite.h"
#include "BoxSiteListener.h"
#include "ButtonSkin.h"
#include "CameraCatalogue.h"
#include "FramePump.h"

FullVideoView::FullVideoView(QWidget* parent) : FullVideoView(FramePump::instance(), parent) {
    openCameraButton_ = new ButtonSkin(QStringLiteral("video_play/btn_open_camera1.png"), this);
    openCameraButton_->setToolTip(tr("打开摄像头"));
    openCameraButton_->setAccessibleName(tr("打开摄像头"));
    openCameraButton_->setAccessibleDescription(tr("打开主摄像头，在预览中显示它的画面"));
    if (!openCameraButton_->hasImage()) {
        openCameraButton_->setText(tr("打开摄像头"));
        openCameraButton_->adjustSize();
    }
    connect(openCameraButton_, &QPushButton::clicked, this, &FullVideoView::onOpenCameraClicked);
    placeOpenCameraButton();
    connect(&BoxSiteListener::instance(), &BoxSiteListener::sig_videoSrcChange, this,
            &FullVideoView::onVideoSrcChanged);
    onVideoSrcChanged();
}

FullVideoView::FullVideoView(FramePump& pump, QWidget* parent)
    : QWidget(parent)
    , pump_(pump)
    , output_(std::make_unique<VideoWndOutput>(static_cast<VideoWindow*>(this), true)) {
    resize(VideoWidth, VideoHeight);
    // Every pixel is painted by the view itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&snapshotTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    pump_.addOutput(output_.get());
    pump_.start();
    onVideoSrcChanged();
}

FullVideoView::~FullVideoView() {
    // Once removeOutput returns the pump no longer calls the output.
    pump_.removeOutput(output_.get());
}

void FullVideoView::onVideoSrcChanged() {
    if (pump_.isActiveSourceRunning()) {
        snapshotTimer_.stop();
        output_->setDrawingEnabled(true);
    } else {
        output_->setDrawingEnabled(false);
        const int fps = pump_.fps() > 0 ? pump_.fps() : 1;
        snapshotTimer_.start(1000 / fps);
    }
    if (openCameraButton_)
        openCameraButton_->setVisible(isSnapshotMode());
    update();
}

void FullVideoView::onOpenCameraClicked() {
    if (BoxSite::instance().openMainCamera())
        return;
    // Window-modal without a nested event loop: the click returns at once.
    auto* message = new QMessageBox(
        QMessageBox::Warning, tr("错误"),
        CameraCatalogue::openFailureText(BoxSite::instance().cameraSlot(false).deviceIndex),
        QMessageBox::Ok, this);
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
}

void FullVideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOpenCameraButton();
}

void FullVideoView::placeOpenCameraButton() {
    if (!openCameraButton_)
        return;
    // Centred across, and below the placeholder's own headline so that it does not hide it.
    QRect place(QPoint(), openCameraButton_->size());
    place.moveCenter(QPoint(rect().center().x(), height() * 380 / VideoHeight));
    openCameraButton_->move(place.topLeft());
}

void FullVideoView::frameReady() {
    // Called on the pump's thread: post one repaint at a time to the GUI thread.
    if (repaintPending_.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            repaintPending_ = false;
            update();
        },
        Qt::QueuedConnection);
}

void FullVideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    output_->lock();
    const bool snapshotMode = isSnapshotMode();
    // The latest picture as the output holds it (the snapshot is the same picture): a pump's
    // picture comes bottom-up and is turned upright by the painting itself, not by a copy.
    const VideoWndOutput::Picture shown = output_->picture();
    const int w = shown.width;
    const int h = shown.height;
    if (!shown.pixels || w <= 0 || h <= 0) {
        output_->unlock();
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The fourth byte means nothing in the pipeline, so the picture is drawn as opaque RGB.
    const QImage picture(shown.pixels, w, h, w * 4, QImage::Format_RGB32);
    QRect target(0, 0, w, h);
    const VideoWndOutput::DrawMode mode = snapshotMode
                                              ? VideoWndOutput::DrawMode::Copy
                                              : VideoWndOutput::drawMode(w, h, width(), height());
    if (mode != VideoWndOutput::DrawMode::Copy) {
        target = rect();
        painter.setRenderHint(QPainter::SmoothPixmapTransform,
                              mode == VideoWndOutput::DrawMode::Smooth);
    }
    if (shown.bottomUp) {
        painter.translate(0, 2 * target.y() + target.height());
        painter.scale(1, -1);
    }
    painter.drawImage(target, picture);
    output_->unlock();
}
