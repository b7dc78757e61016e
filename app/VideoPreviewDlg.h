#pragma once

#include <QString>
#include <QTimer>
#include <memory>

#include "CustomShowDialog.h"

class ButtonSkin;
class FramePump;
class FullVideoView;
class QHBoxLayout;
class QLabel;
class QSlider;
class VideoFileSource;

// Plays one recording in a window of its own, through a private 15-frames-a-second pump, so
// that the main preview and the virtual camera go on undisturbed. In save mode (after a
// recording) the user saves, saves under another name or discards the file; in preview mode (a
// listed recording) the user adds it to the media file list or closes. Every way out stops
// playback and deletes the dialog. Closing a take's save dialog by its title bar asks whether
// to save it, delete it or keep it for later; a take kept for later stays as it is.
class VideoPreviewDlg : public CustomShowDialog {
    Q_OBJECT

public:
    enum Mode { SaveMode = 0, PreviewMode = 1 };
    static constexpr int PumpFps = 15;
    static constexpr int TimerIntervalMs = 500;

    VideoPreviewDlg(const QString& path, int lengthSeconds, int mode);
    ~VideoPreviewDlg() override;

    QString path() const { return path_; }
    int mode() const { return mode_; }
    bool isPlaying() const { return playing_; }

    // "%1:%2/%3:%4": position minutes and seconds, length minutes and seconds.
    static QString timeText(int positionMs, int lengthMs);

    QLabel* timeLabel() const { return timeLabel_; }
    ButtonSkin* playButton() const { return playBtn_; }
    QSlider* positionSlider() const { return positionSlider_; }
    QSlider* volumeSlider() const { return volumeSlider_; }
    FullVideoView* videoView() const { return videoView_; }

signals:
    void sig_saveAs(QString szold, QString sznew);
    void sig_save(QString path);
    void sig_discard(QString path);
    void sig_addVideo(QString path);
    // The user keeps the take to decide about it later.
    void sig_keep(QString path);

public slots:
    void closeDialog() override;
    void onBtnPlay();
    void onBtnStop();
    void onBtnCancel();
    void onBtnAdd();
    void onBtnClose();
    void onBtnSave();
    void onBtnSaveAs();
    void onVolPosChanged(int value);
    void onPlayPosChanged(int value);

protected:
    void drawBackground(QPainter& painter) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ButtonSkin* addButton(QHBoxLayout* row, const QString& image, const QString& name,
                          const QString& tip);
    void onPlayClicked();
    void onTimer();
    void showPlayState();
    // Stops playback, then deletes the dialog once the event loop comes back.
    void leave();
    // A take is never closed away silently: save, delete or keep it for later.
    void askWhatToDoWithTheTake();

    QString path_;
    int mode_;
    int lengthMs_;
    bool playing_ = false;
    bool leaving_ = false;
    // Where a paused playback resumes; -1 when it resumes nowhere in particular.
    int resumeAtMs_ = -1;
    int volume_ = 100;

    std::unique_ptr<FramePump> pump_;
    std::unique_ptr<VideoFileSource> source_;
    FullVideoView* videoView_;
    ButtonSkin* playBtn_;
    QSlider* positionSlider_;
    QSlider* volumeSlider_;
    QLabel* timeLabel_;
    QTimer timer_;
};
