/*
 * Plays one file through the dialog's own FramePump into a FullVideoView, with a play button, a
 * seek slider in whole seconds, a time label and a volume slider. The VideoFileSource is created
 * on the first play and kept across pauses; a 500 ms timer then polls its position and duration to
 * move the label and slider. A seek or stop while nothing plays is stored in resumeAtMs_ and
 * applied by the next play. Every exit button goes through leave, which stops playback, hides the
 * dialog and schedules its deletion before the matching signal is emitted. In save mode, a close
 * that is not part of leaving routes through a three-way question.
 */
#include "VideoPreviewDlg.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include "AppLook.h"
#include "ButtonSkin.h"
#include "CustomFileDialog.h"
#include "FramePump.h"
#include "FullVideoView.h"
#include "RecordingFiles.h"
#include "SkinStyle.h"
#include "VideoFileSource.h"

namespace {

// Pads to at least two digits: 5 gives "05", while 75 stays "75".
QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Both sliders share this one sheet; the three placeholders take full skin file paths, so the
// images follow the skin root.
QString sliderStyle(const SkinStyle& skin) {
    return QStringLiteral(
               "QSlider::groove:horizontal{border-image:url(%1) 0 2 0 2 stretch "
               "stretch;height:4px;}"
               "QSlider::sub-page:horizontal{border-image:url(%2) 0 2 0 2 stretch stretch;}"
               "QSlider::handle:horizontal{image:url(%3);width:14px;margin:-5px 0;}"
               "QSlider:focus{background: rgba(44, 201, 176, 40);}")
        .arg(skin.skinPath(QStringLiteral("video_play/bg_video_bar.png")),
             skin.skinPath(QStringLiteral("video_play/img_video_bar_progress.png")),
             skin.skinPath(QStringLiteral("video_play/img_video_con.png")));
}

}  // namespace

// A negative length counts as 0. lengthMs_ starts from the caller's seconds and is replaced by the
// source's own duration once onTimer reads one.
VideoPreviewDlg::VideoPreviewDlg(const QString& path, int lengthSeconds, int mode)
    : CustomShowDialog(nullptr)
    , path_(path)
    , mode_(mode)
    , lengthMs_(qMax(0, lengthSeconds) * 1000)
    , pump_(std::make_unique<FramePump>(PumpFps, false)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(mode_ == SaveMode ? tr("保存视频") : tr("预览视频"));
    closeButton()->setToolTip(tr("关闭"));
    closeButton()->setAccessibleName(tr("关闭"));

    // The view holds the pump by reference; the destructor deletes the view while pump_ still
    // exists.
    videoView_ = new FullVideoView(*pump_, this);
    videoView_->setFixedSize(FullVideoView::VideoWidth, FullVideoView::VideoHeight);
    videoView_->setAccessibleName(tr("视频画面"));

    const SkinStyle& skin = SkinStyle::instance();
    playBtn_ = new ButtonSkin(QStringLiteral("record/btn_startplay.png"), this);
    playBtn_->setFocusPolicy(Qt::TabFocus);
    connect(playBtn_, &QPushButton::clicked, this, &VideoPreviewDlg::onPlayClicked);

    positionSlider_ = new QSlider(Qt::Horizontal, this);
    // The range is in whole seconds: a 95-second length gives 0 to 95.
    positionSlider_->setRange(0, lengthMs_ / 1000);
    // Seek once the handle is let go, not at every pixel of a drag.
    positionSlider_->setTracking(false);
    AppLook::jumpToClick(positionSlider_);
    positionSlider_->setAccessibleName(tr("播放进度"));
    positionSlider_->setToolTip(tr("播放进度"));
    connect(positionSlider_, &QSlider::valueChanged, this, &VideoPreviewDlg::onPlayPosChanged);

    // The label starts at position 0 against the caller's length, for example "00:00/01:35".
    timeLabel_ = new QLabel(timeText(0, lengthMs_), this);
    timeLabel_->setAccessibleName(tr("播放时间"));
    timeLabel_->setToolTip(tr("当前位置/总时长"));

    auto* volumeLabel = new QLabel(tr("音量"), this);
    volumeSlider_ = new QSlider(Qt::Horizontal, this);
    volumeSlider_->setRange(0, 100);
    volumeSlider_->setValue(volume_);
    volumeSlider_->setFixedWidth(90);
    volumeSlider_->setAccessibleName(tr("音量"));
    volumeSlider_->setToolTip(tr("音量"));
    volumeLabel->setBuddy(volumeSlider_);
    connect(volumeSlider_, &QSlider::valueChanged, this, &VideoPreviewDlg::onVolPosChanged);

    const QString sliders = sliderStyle(skin);
    positionSlider_->setStyleSheet(sliders);
    volumeSlider_->setStyleSheet(sliders);
    for (QLabel* label : {timeLabel_, volumeLabel})
        label->setStyleSheet(QStringLiteral("color: #E6E9EE;"));

    auto* playRow = new QHBoxLayout;
    playRow->setSpacing(10);
    playRow->addWidget(playBtn_);
    playRow->addWidget(positionSlider_, 1);
    playRow->addWidget(timeLabel_);
    playRow->addSpacing(6);
    playRow->addWidget(volumeLabel);
    playRow->addWidget(volumeSlider_);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(10);
    buttonRow->addStretch();
    // Save mode gets save as, save and delete; preview mode gets add and close. Each button's
    // click leads into leave.
    if (mode_ == SaveMode) {
        connect(addButton(buttonRow, QStringLiteral("record/btn_saveas.png"), tr("另存为"),
                          tr("把视频保存到其他位置")),
                &QPushButton::clicked, this, &VideoPreviewDlg::onBtnSaveAs);
        connect(addButton(buttonRow, QStringLiteral("record/btn_save.png"), tr("保存"),
                          tr("保存视频到录制列表")),
                &QPushButton::clicked, this, &VideoPreviewDlg::onBtnSave);
        connect(addButton(buttonRow, QStringLiteral("record/btn_del.png"), tr("删除"),
                          tr("不保存，删除这段视频")),
                &QPushButton::clicked, this, &VideoPreviewDlg::onBtnCancel);
    } else {
        connect(addButton(buttonRow, QStringLiteral("record/btn_addvideolist.png"),
                          tr("添加到列表"), tr("添加到视频播放列表")),
                &QPushButton::clicked, this, &VideoPreviewDlg::onBtnAdd);
        connect(addButton(buttonRow, QStringLiteral("record/btn_close.png"), tr("关闭"),
                          tr("关闭预览")),
                &QPushButton::clicked, this, &VideoPreviewDlg::onBtnClose);
    }
    auto* column = new QVBoxLayout;
    column->setContentsMargins(12, 6, 12, 10);
    column->setSpacing(10);
    column->addWidget(videoView_, 0, Qt::AlignHCenter);
    column->addLayout(playRow);
    column->addLayout(buttonRow);
    contentsLayout()->addLayout(column);

    // Reading order: playback, then the buttons, then the title bar's close.
    QWidget* previous = playBtn_;
    for (QWidget* next :
         {static_cast<QWidget*>(positionSlider_), static_cast<QWidget*>(volumeSlider_)}) {
        setTabOrder(previous, next);
        previous = next;
    }
    // Only items holding a widget join the chain, so the leading stretch is skipped, and the
    // buttons follow in layout order.
    for (int i = 0; i < buttonRow->count(); ++i) {
        if (QWidget* button = buttonRow->itemAt(i)->widget()) {
            setTabOrder(previous, button);
            previous = button;
        }
    }

    // The timer runs only between onBtnPlay and onBtnStop.
    timer_.setInterval(TimerIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &VideoPreviewDlg::onTimer);
    showPlayState();
}

VideoPreviewDlg::~VideoPreviewDlg() {
    timer_.stop();
    // The view's output and the source leave the pump before either goes, and the pump stops
    // before the source it reads is destroyed.
    if (source_)
        pump_->removeSource(source_.get(), false);
    pump_->stop();
    // The view is a child widget, but QWidget would delete it only after pump_ is gone, so it is
    // deleted here while the pump still exists.
    delete videoView_;
    source_.reset();
    pump_.reset();
}

// Negative inputs count as 0 and milliseconds are cut off: (65999, 600000) gives "01:05/10:00".
QString VideoPreviewDlg::timeText(int positionMs, int lengthMs) {
    const int position = qMax(0, positionMs) / 1000;
    const int length = qMax(0, lengthMs) / 1000;
    return QStringLiteral("%1:%2/%3:%4")
        .arg(twoDigits(position / 60), twoDigits(position % 60), twoDigits(length / 60),
             twoDigits(length % 60));
}

ButtonSkin* VideoPreviewDlg::addButton(QHBoxLayout* row, const QString& image, const QString& name,
                                       const QString& tip) {
    auto* button = new ButtonSkin(image, this);
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(name);
    button->setToolTip(tip);
    // When the skin image did not load, the name shown as text keeps the button usable.
    if (!button->hasImage())
        button->setText(name);
    row->addWidget(button);
    return button;
}

void VideoPreviewDlg::onPlayClicked() {
    if (playing_)
        onBtnStop();
    else
        onBtnPlay();
}

// A second call while playing does nothing. If the source does not run after it is made active,
// the label shows the unplayable text, and playing_ stays false with the timer stopped.
void VideoPreviewDlg::onBtnPlay() {
    if (playing_)
        return;
    if (!source_) {
        source_ = std::make_unique<VideoFileSource>();
        source_->addFile(path_.toStdWString().c_str());
        // In order: the one file, not a random pick.
        source_->setPlayMode(1);
    }
    pump_->setActiveSource(source_.get(), true);
    if (!source_->isRunning()) {
        timeLabel_->setText(tr("无法播放"));
        return;
    }
    source_->setVolume(volume_);
    // A stored position of 0 or -1 is not sought. The reset to -1 means only a later stop or seek
    // sets a resume point again.
    if (resumeAtMs_ > 0)
        source_->setPlayTime(resumeAtMs_);
    resumeAtMs_ = -1;
    playing_ = true;
    pump_->start();
    timer_.start();
    showPlayState();
    // The view is told after each play and each stop.
    videoView_->onVideoSrcChanged();
}

void VideoPreviewDlg::onBtnStop() {
    timer_.stop();
    // The check lets leave call this before any play, or after a source that never ran.
    if (source_ && source_->isRunning()) {
        int position = 0;
        int duration = 0;
        // If no time info comes back, resumeAtMs_ keeps whatever it held before.
        if (source_->getPlayTimeInfo(&position, &duration))
            resumeAtMs_ = position;
        source_->stop();
    }
    playing_ = false;
    showPlayState();
    videoView_->onVideoSrcChanged();
}

void VideoPreviewDlg::onBtnCancel() {
    leave();
    // The signal can still carry path_, because leave only schedules the deletion.
    emit sig_discard(path_);
}

void VideoPreviewDlg::onBtnAdd() {
    leave();
    emit sig_addVideo(path_);
}

void VideoPreviewDlg::onBtnClose() {
    leave();
}

void VideoPreviewDlg::onBtnSave() {
    leave();
    emit sig_save(path_);
}

void VideoPreviewDlg::onBtnSaveAs() {
    // Offered: the recordings folder (or the folder last chosen) and the take's own name.
    QString name = CustomFileDialog::getSaveFileName(this, tr("视频另存为"), tr("视频文件 (*.flv)"),
                                                     RecordingFiles::savedPath(path_));
    // An empty name means the user cancelled, and the dialog stays open.
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty()) {
        // The file dialog asked about the name as typed, not about the one with the extension.
        name += QStringLiteral(".flv");
        // For example, "take" becomes "take.flv". Declining the replacement leaves the dialog open
        // with nothing emitted, and a name typed with any suffix is kept as typed.
        if (QFileInfo::exists(name) &&
            QMessageBox::question(
                this, tr("视频另存为"),
                tr("%1 已存在。\n要替换它吗？").arg(QFileInfo(name).fileName())) !=
                QMessageBox::Yes)
            return;
    }
    leave();
    emit sig_saveAs(path_, name);
}

void VideoPreviewDlg::onVolPosChanged(int value) {
    // The volume is stored even when nothing plays, so onBtnPlay applies it to the next playback.
    volume_ = qBound(0, value, 100);
    if (source_ && source_->isRunning())
        source_->setVolume(volume_);
    onTimer();
}

void VideoPreviewDlg::onPlayPosChanged(int value) {
    const int ms = qMax(0, value) * 1000;
    if (source_ && source_->isRunning())
        source_->setPlayTime(ms);
    else
        resumeAtMs_ = ms;
    onTimer();
}

void VideoPreviewDlg::onTimer() {
    // While stopped, the label and slider show the stored resume point, or 0.
    int position = resumeAtMs_ > 0 ? resumeAtMs_ : 0;
    int duration = 0;
    if (source_ && source_->isRunning())
        source_->getPlayTimeInfo(&position, &duration);
    // Only a change in whole seconds updates the length. For example, a caller's 0 s against a
    // 95000 ms file raises the slider maximum to 95.
    if (duration > 0 && duration / 1000 != lengthMs_ / 1000) {
        lengthMs_ = duration;
        // Blocked, so the clamping and moving done here never feed back into onPlayPosChanged as a
        // seek.
        const QSignalBlocker block(positionSlider_);
        positionSlider_->setMaximum(lengthMs_ / 1000);
    }
    timeLabel_->setText(timeText(position, lengthMs_));
    // While the user holds the handle, the polled position does not pull it away.
    if (!positionSlider_->isSliderDown()) {
        const QSignalBlocker block(positionSlider_);
        positionSlider_->setValue(position / 1000);
    }
}

void VideoPreviewDlg::showPlayState() {
    playBtn_->setImage(playing_ ? QStringLiteral("record/btn_pause.png")
                                : QStringLiteral("record/btn_startplay.png"));
    // The button offers the opposite action, so it names pause while playing and play otherwise.
    const QString name = playing_ ? tr("暂停") : tr("播放");
    playBtn_->setAccessibleName(name);
    playBtn_->setToolTip(name);
    if (!playBtn_->hasImage())
        playBtn_->setText(name);
}

void VideoPreviewDlg::closeDialog() {
    // leaving_ lets the close that leave starts go through without asking again.
    if (mode_ == SaveMode && !leaving_)
        askWhatToDoWithTheTake();
    else
        CustomShowDialog::closeDialog();
}

void VideoPreviewDlg::closeEvent(QCloseEvent* event) {
    // The window manager's close (its button, Alt+F4) asks as the title bar's button does;
    // the program closing its windows as it quits lets the take stay for the next start.
    if (mode_ == SaveMode && !leaving_ && event->spontaneous()) {
        event->ignore();
        askWhatToDoWithTheTake();
        return;
    }
    CustomShowDialog::closeEvent(event);
}

void VideoPreviewDlg::askWhatToDoWithTheTake() {
    // The object name finds a question already open, so a repeated close never stacks a second
    // one.
    if (findChild<QMessageBox*>(QStringLiteral("takeQuestion")))
        return;
    auto* question =
        new QMessageBox(QMessageBox::Question, tr("保存视频"),
                        tr("这段录像还没有保存。\n保存到录制列表、删除，还是留到以后再决定？"),
                        QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("takeQuestion"));
    question->setInformativeText(tr("留到以后的录像会在录制页上再次提供。"));
    QPushButton* save = question->addButton(tr("保存"), QMessageBox::AcceptRole);
    QPushButton* discard = question->addButton(tr("删除"), QMessageBox::DestructiveRole);
    QPushButton* keep = question->addButton(tr("以后再说"), QMessageBox::RejectRole);
    question->setDefaultButton(save);
    // Escape clicks keep, so it lands in the last branch together with any other ending that is
    // neither save nor delete.
    question->setEscapeButton(keep);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this, question, save, discard] {
        QAbstractButton* clicked = question->clickedButton();
        if (clicked == save) {
            onBtnSave();
        } else if (clicked == discard) {
            onBtnCancel();
        } else {
            leave();
            emit sig_keep(path_);
        }
    });
    // open() returns at once and is modal to this dialog; the answer arrives through finished.
    question->open();
}

void VideoPreviewDlg::leave() {
    // Set first, so that any close triggered during teardown passes through closeDialog and
    // closeEvent without asking.
    leaving_ = true;
    onBtnStop();
    hide();
    deleteLater();
}

// The title is drawn over the base background, left-aligned in a band 8 px from the top and
// BorderTop - 12 px high.
void VideoPreviewDlg::drawBackground(QPainter& painter) {
    CustomShowDialog::drawBackground(painter);
    // The frameless window shows its title in the border's title band.
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(0xE6, 0xE9, 0xEE));
    painter.drawText(QRect(24, 8, width() - 120, BorderTop - 12), Qt::AlignVCenter | Qt::AlignLeft,
                     windowTitle());
}
