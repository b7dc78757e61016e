#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class ButtonSkin;
class LiveSectionView;
class FlvRecordOutput;
class QAbstractButton;
class QLabel;
class QPushButton;
class QMessageBox;
class RecordGraphicView;
class SharedEncoder;
class TimerLabel;
class VideoPreviewDlg;

// The control panel's record page (tab 4): records what the pipeline shows with the
// microphone's sound, shows the elapsed time while it runs, offers each finished recording in
// the save dialog, and lists the saved ones ("myvideo_list"), whose folder it opens and which
// it deletes. Its live section streams from the same encoder. A recording still running when
// the page goes is finished and saved, so that quitting never loses a take.
class RecordControlView : public QWidget {
    Q_OBJECT

public:
    explicit RecordControlView(QWidget* parent = nullptr);
    ~RecordControlView() override;

    bool isRecording() const;
    // The temporary file of the running recording; empty while idle.
    QString recordingPath() const { return recordingPath_; }

    ButtonSkin* recordButton() const { return recordBtn_; }
    ButtonSkin* stopButton() const { return stopBtn_; }
    ButtonSkin* openPosButton() const { return openPosBtn_; }
    ButtonSkin* deleteButton() const { return delBtn_; }
    TimerLabel* timeLabel() const { return timeLabel_; }
    QLabel* silentTakeNote() const { return silentNote_; }
    RecordGraphicView* videoList() const { return list_; }
    LiveSectionView* liveSection() const { return live_; }
    // The save dialogs opened after recordings that are still open.
    QList<VideoPreviewDlg*> openSaveDialogs() const;
    // Takes not yet saved or deleted (kept for later, or left by a crash), offered on the page.
    QStringList unsavedTakes() const { return unsavedTakes_; }
    QAbstractButton* unsavedTakesButton() const;

public slots:
    void loadFromDb();
    void saveToDb();

    void onBtnStart();
    void onBtnStop();
    void onBtnOpenPos();
    void onBtnDel();
    void onDlgSave(const QString& path);
    void onDlgSaveAs(const QString& path, const QString& newPath);
    void onDlgDiscard(const QString& path);
    // Stops the recording as the stop button does, but saves it at once under the name the save
    // dialog would offer and lists it (a recording stopped from the command line).
    void stopAndSave();
    void onDlgKeep(const QString& path);
    // Opens the save dialog for the oldest unsaved take.
    void offerUnsavedTake();

private:
    ButtonSkin* makeButton(const QString& image, const QString& name, const QString& tip);
    bool startRecording();
    // Returns where the finished take now is.
    QString stopRecording();
    void showRecordingState(bool recording);
    // Called every second while recording: a recording whose file can no longer be written
    // (a full disk) is stopped and offered for saving with what it holds.
    void onRecordTick();
    void showMessage(const QString& title, const QString& text);
    void addSaved(const QString& path);
    void openSaveDialog(const QString& path, int seconds);
    // A save failed because the take's folder is gone or cannot be written: asks for another
    // folder at once and saves there, or keeps the take for later where it can be kept.
    void saveElsewhere(const QString& path);
    void releaseTake(const QString& path);
    // Takes a previous run left in the folder: mended where their end was cut, then offered.
    void findLeftBehindTakes();
    void showUnsavedTakes();

    ButtonSkin* recordBtn_;
    ButtonSkin* stopBtn_;
    ButtonSkin* openPosBtn_;
    ButtonSkin* delBtn_;
    QLabel* recordingMark_;
    // Says once a take that no sound reaches is recorded without it.
    QLabel* silentNote_;
    QWidget* unsavedRow_;
    QLabel* unsavedNote_;
    QPushButton* unsavedButton_;
    TimerLabel* timeLabel_;
    RecordGraphicView* list_;

    // Declared before the live section, which refers to it.
    std::unique_ptr<SharedEncoder> encoder_;
    LiveSectionView* live_;
    bool loaded_ = false;
    QString recordingPath_;
    // The take held open after its folder was removed (RecordingFiles::keepRemoved), or -1.
    int keptRecording_ = -1;
    bool folderLossSaid_ = false;
    QList<QPointer<VideoPreviewDlg>> saveDialogs_;
    // Takes whose save dialog is open, held by a descriptor each (RecordingFiles::holdTake).
    QHash<QString, int> heldTakes_;
    QStringList unsavedTakes_;
};
