#pragma once

#include <QTimer>
#include <QWidget>

class ButtonSkin;
class QLabel;
class QSlider;

// The bar under the preview: switches the main and the second camera, mutes the media file
// source, sets its volume, shows its play position and seeks. Everything goes through the
// controller; the bar holds no pipeline object of its own.
class PlayerBarView : public QWidget {
    Q_OBJECT

public:
    enum ButtonId {
        MuteButton = 0,
        MainCameraButton = 1,
        SecondCameraButton = 2,
        // Shown only while a play list of media files plays.
        PreviousButton = 3,
        PauseButton = 4,
        NextButton = 5,
        ButtonCount
    };
    static constexpr int RefreshMs = 1000;

    explicit PlayerBarView(QWidget* parent = nullptr);

    ButtonSkin* button(int id) const { return buttons_[id]; }
    QSlider* volumeSlider() const { return volumeSlider_; }
    QSlider* playSlider() const { return playSlider_; }
    QLabel* timeLabel() const { return timeLabel_; }
    bool isUpdating() const { return updating_; }

    // "mm:ss/mm:ss"; minutes do not wrap at an hour.
    static QString timeText(int positionSeconds, int durationSeconds);

public slots:
    void onButtonClick();
    void onVolumeChanged(int value);
    void onPlayTimeChanged(int seconds);
    void onVideoSrcChanged();
    void updateInfo();

private:
    ButtonSkin* makeButton(int id);
    void refreshButtons();
    void refreshTimeLabel();

    ButtonSkin* buttons_[ButtonCount] = {};
    QSlider* volumeSlider_ = nullptr;
    QSlider* playSlider_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    // Set while the bar itself moves a slider, so that the change is not sent back.
    bool updating_ = false;
    QTimer refreshTimer_;
};
