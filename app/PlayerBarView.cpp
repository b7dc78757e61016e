/*
 * Builds the bar and keeps it in line with the controller (BoxSite) in both directions. A timer
 * calls updateInfo every RefreshMs to move the sliders and the time label to the controller's
 * values, while user changes to the sliders go back through onVolumeChanged and onPlayTimeChanged.
 * The updating_ flag keeps these two directions apart: while updateInfo moves a slider, the slots
 * send nothing back. The buttons are made once, and refreshButtons redraws their pictures, names
 * and tips from kLooks after a click, on a change of video source, and at start-up.
 */
#include "PlayerBarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QVBoxLayout>

#include "AppLook.h"
#include "BoxSite.h"
#include "BoxSiteListener.h"
#include "ButtonSkin.h"
#include "CameraCatalogue.h"
#include "DebugOutput.h"
#include "SkinStyle.h"

namespace {

// Pictures, names and tips of a button in its two states (index 1: muted, camera open, paused).
struct ButtonLook {
    const char* image[2];
    const char* name[2];
    const char* tip[2];
};

// Indexed by ButtonId, so the six entries must keep the enum's order; previous and next use the
// same look in both states.
const ButtonLook kLooks[PlayerBarView::ButtonCount] = {
    {{"video_play/btn_volume_open.png", "video_play/btn_volume_muse.png"},
     {QT_TRANSLATE_NOOP("PlayerBarView", "静音"), QT_TRANSLATE_NOOP("PlayerBarView", "取消静音")},
     {QT_TRANSLATE_NOOP("PlayerBarView", "关闭视频文件的声音"),
      QT_TRANSLATE_NOOP("PlayerBarView", "打开视频文件的声音")}},
    {{"video_play/btn_open_camera1.png", "video_play/btn_close_camera1.png"},
     {QT_TRANSLATE_NOOP("PlayerBarView", "打开摄像头1"),
      QT_TRANSLATE_NOOP("PlayerBarView", "关闭摄像头1")},
     {QT_TRANSLATE_NOOP("PlayerBarView", "打开主摄像头"),
      QT_TRANSLATE_NOOP("PlayerBarView", "关闭主摄像头")}},
    {{"video_play/btn_open_camera2.png", "video_play/btn_close_camera2.png"},
     {QT_TRANSLATE_NOOP("PlayerBarView", "打开摄像头2"),
      QT_TRANSLATE_NOOP("PlayerBarView", "关闭摄像头2")},
     {QT_TRANSLATE_NOOP("PlayerBarView", "打开第二摄像头，画面以画中画显示"),
      QT_TRANSLATE_NOOP("PlayerBarView", "关闭第二摄像头（画中画）")}},
    {{"video_play/btn_previous.png", "video_play/btn_previous.png"},
     {QT_TRANSLATE_NOOP("PlayerBarView", "上一个"), QT_TRANSLATE_NOOP("PlayerBarView", "上一个")},
     {QT_TRANSLATE_NOOP("PlayerBarView", "播放列表中的上一个视频文件"),
      QT_TRANSLATE_NOOP("PlayerBarView", "播放列表中的上一个视频文件")}},
    {{"video_play/btn_pause.png", "video_play/btn_resume.png"},
     {QT_TRANSLATE_NOOP("PlayerBarView", "暂停"), QT_TRANSLATE_NOOP("PlayerBarView", "继续播放")},
     {QT_TRANSLATE_NOOP("PlayerBarView", "暂停视频文件，画面停在当前帧"),
      QT_TRANSLATE_NOOP("PlayerBarView", "从暂停处继续播放")}},
    {{"video_play/btn_next.png", "video_play/btn_next.png"},
     {QT_TRANSLATE_NOOP("PlayerBarView", "下一个"), QT_TRANSLATE_NOOP("PlayerBarView", "下一个")},
     {QT_TRANSLATE_NOOP("PlayerBarView", "播放列表中的下一个视频文件"),
      QT_TRANSLATE_NOOP("PlayerBarView", "播放列表中的下一个视频文件")}},
};

QString twoDigits(int value) {
    // A field width of 2 is only a minimum: 7 gives "07", but 125 stays "125".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

PlayerBarView::PlayerBarView(QWidget* parent) : QWidget(parent) {
    setStyleSheet(AppLook::sliderStyleSheet(SkinStyle::instance()) +
                  QStringLiteral("QLabel { color: #E4E8EE; }"));

    playSlider_ = new QSlider(Qt::Horizontal, this);
    // An empty range until the controller reports a duration, so the slider sits at 0 and cannot
    // be moved to a position.
    playSlider_->setRange(0, 0);
    playSlider_->setFocusPolicy(Qt::StrongFocus);
    playSlider_->setAccessibleName(tr("播放进度"));
    playSlider_->setToolTip(tr("视频文件的播放进度，拖动可跳到别处"));
    AppLook::jumpToClick(playSlider_);

    for (int id = 0; id < ButtonCount; ++id)
        buttons_[id] = makeButton(id);

    volumeSlider_ = new QSlider(Qt::Horizontal, this);
    volumeSlider_->setRange(0, 100);
    volumeSlider_->setFixedWidth(100);
    volumeSlider_->setFocusPolicy(Qt::StrongFocus);
    volumeSlider_->setAccessibleName(tr("音量"));
    volumeSlider_->setToolTip(tr("视频文件的音量，0到100"));
    // The volume the user set, kept while nothing plays.
    int volume = 0;
    // If the controller reports no volume, the slider starts at 0; the slider's signal is not yet
    // connected here, so this value is not sent back.
    BoxSite::instance().getVolume(&volume);
    volumeSlider_->setValue(volume);

    timeLabel_ = new QLabel(this);
    timeLabel_->setAccessibleName(tr("播放时间"));
    timeLabel_->setToolTip(tr("已播放时间/总时长"));

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(buttons_[PreviousButton]);
    controls->addWidget(buttons_[PauseButton]);
    controls->addWidget(buttons_[NextButton]);
    controls->addWidget(buttons_[MuteButton]);
    controls->addWidget(volumeSlider_);
    controls->addSpacing(12);
    controls->addWidget(timeLabel_);
    controls->addStretch(1);
    controls->addWidget(buttons_[MainCameraButton]);
    controls->addWidget(buttons_[SecondCameraButton]);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    column->addWidget(playSlider_);
    column->addLayout(controls);
    column->addStretch(1);

    // Reading order: the position first, then the bar from left to right.
    setTabOrder(playSlider_, buttons_[PreviousButton]);
    setTabOrder(buttons_[PreviousButton], buttons_[PauseButton]);
    setTabOrder(buttons_[PauseButton], buttons_[NextButton]);
    setTabOrder(buttons_[NextButton], buttons_[MuteButton]);
    setTabOrder(buttons_[MuteButton], volumeSlider_);
    setTabOrder(volumeSlider_, buttons_[MainCameraButton]);
    setTabOrder(buttons_[MainCameraButton], buttons_[SecondCameraButton]);

    // Connected only after the sliders hold their first values, so that setting them up sends
    // nothing to the controller.
    connect(volumeSlider_, &QSlider::valueChanged, this, &PlayerBarView::onVolumeChanged);
    connect(playSlider_, &QSlider::valueChanged, this, &PlayerBarView::onPlayTimeChanged);

    // The controller gives the pump its placeholder picture; it must exist from start-up on.
    BoxSite::instance();
    connect(&BoxSiteListener::instance(), &BoxSiteListener::sig_videoSrcChange, this,
            &PlayerBarView::onVideoSrcChanged);
    refreshButtons();
    refreshTimeLabel();

    connect(&refreshTimer_, &QTimer::timeout, this, &PlayerBarView::updateInfo);
    // The first poll comes one RefreshMs after start-up; until then the bar shows what the
    // constructor read.
    refreshTimer_.start(RefreshMs);
}

ButtonSkin* PlayerBarView::makeButton(int id) {
    auto* button = new ButtonSkin(this);
    button->setProperty("id", id);
    // Skinned buttons are reached by the keyboard here: the bar is how cameras are switched.
    button->setFocusPolicy(Qt::TabFocus);
    connect(button, &QPushButton::clicked, this, &PlayerBarView::onButtonClick);
    return button;
}

QString PlayerBarView::timeText(int positionSeconds, int durationSeconds) {
    // For example, 75 and 3725 seconds give "01:15/62:05".
    return QStringLiteral("%1:%2/%3:%4")
        .arg(twoDigits(positionSeconds / 60), twoDigits(positionSeconds % 60),
             twoDigits(durationSeconds / 60), twoDigits(durationSeconds % 60));
}

void PlayerBarView::onButtonClick() {
    BoxSite& site = BoxSite::instance();
    bool failed = false;
    // Without a sender the id is -1 and the default case returns without refreshing.
    switch (sender() ? sender()->property("id").toInt() : -1) {
        case MuteButton:
            site.toggleMute();
            break;
        case MainCameraButton: {
            const bool wasOpen = site.isMainCameraOpen();
            site.toggleMainCamera();
            // Failure counts only when the camera was closed and is still closed after the toggle;
            // closing a camera never counts as a failure.
            failed = !wasOpen && !site.isMainCameraOpen();
            break;
        }
        case SecondCameraButton: {
            const bool wasOpen = site.isSecondCameraOpen();
            site.toggleSecondCamera();
            failed = !wasOpen && !site.isSecondCameraOpen();
            break;
        }
        case PreviousButton:
            site.playPreviousMedia();
            break;
        case PauseButton:
            site.toggleMediaPause();
            break;
        case NextButton:
            site.playNextMedia();
            break;
        default:
            return;
    }
    refreshButtons();
    if (failed) {
        // Window-modal without a nested event loop: the click returns at once.
        const bool second = buttons_[SecondCameraButton] == sender();
        auto* message =
            new QMessageBox(QMessageBox::Warning, tr("错误"),
                            CameraCatalogue::openFailureText(site.cameraSlot(second).deviceIndex),
                            QMessageBox::Ok, this);
        // The box deletes itself when closed, so no pointer to it is kept.
        message->setAttribute(Qt::WA_DeleteOnClose);
        message->open();
    }
}

void PlayerBarView::onVolumeChanged(int value) {
    if (!updating_)
        BoxSite::instance().setVolume(value);
}

void PlayerBarView::onPlayTimeChanged(int seconds) {
    if (updating_)
        return;
    refreshTimeLabel();
    debugOutput("play time slider, value changed, pos %d", seconds);
    // The slider counts seconds and the controller milliseconds: a value of 42 seeks to 42000.
    BoxSite::instance().setPlayTime(seconds * 1000);
}

void PlayerBarView::onVideoSrcChanged() {
    refreshButtons();
}

void PlayerBarView::updateInfo() {
    BoxSite& site = BoxSite::instance();
    int volume = 0;
    // Skipped while the user holds the handle, so the slider does not jump under the mouse;
    // updating_ keeps onVolumeChanged from sending the controller's own value back to it.
    if (!volumeSlider_->isSliderDown() && site.getVolume(&volume)) {
        updating_ = true;
        volumeSlider_->setValue(volume);
        updating_ = false;
    }
    // Same for the position: no update while it is being dragged.
    if (playSlider_->isSliderDown())
        return;
    int position = 0;
    int duration = 0;
    updating_ = true;
    if (site.getPlayTime(&position, &duration)) {
        // Milliseconds are turned into whole seconds: a duration of 95500 ms gives a maximum of 95
        // and a page step of 9; below 10 seconds the page step is 0.
        playSlider_->setMaximum(duration / 1000);
        playSlider_->setValue(position / 1000);
        playSlider_->setPageStep(playSlider_->maximum() / 10);
        refreshTimeLabel();
    } else if (playSlider_->maximum() != 0) {
        playSlider_->setRange(0, 0);
        refreshTimeLabel();
    }
    updating_ = false;
}

void PlayerBarView::refreshButtons() {
    BoxSite& site = BoxSite::instance();
    const bool playList = site.isMediaPlaying();
    // In ButtonId order; previous and next have no second state, so false stands for them.
    const bool state[ButtonCount] = {
        site.isMuted(), site.isMainCameraOpen(), site.isSecondCameraOpen(),
        false,          site.isMediaPaused(),    false};
    // Previous, pause and next are shown only while a play list plays.
    for (int id : {PreviousButton, PauseButton, NextButton})
        buttons_[id]->setVisible(playList);
    for (int id = 0; id < ButtonCount; ++id) {
        const ButtonLook& look = kLooks[id];
        const int on = state[id] ? 1 : 0;
        ButtonSkin* button = buttons_[id];
        button->setImage(QString::fromLatin1(look.image[on]));
        const QString name = tr(look.name[on]);
        // Without a skin picture the name is shown as text.
        if (!button->hasImage())
            button->setText(name);
        button->setAccessibleName(name);
        button->setToolTip(tr(look.tip[on]));
    }
}

void PlayerBarView::refreshTimeLabel() {
    // Read from the slider rather than the controller, so the label also follows a drag before the
    // seek is done.
    timeLabel_->setText(timeText(playSlider_->value(), playSlider_->maximum()));
}
