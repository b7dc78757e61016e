/*
 * Records the main picture and the microphone through a shared encoder into a temporary file. When
 * a take stops, a preview dialog lets the user save it, save it elsewhere, discard it or keep it
 * for later. Kept takes and takes left by a crash are queued in unsavedTakes_ and offered one at a
 * time. While a dialog is open, the take's file is held as a descriptor in heldTakes_, which lets
 * it be copied or restored if its path vanishes. The list of saved recordings is stored in
 * settings under one key after every change and at destruction, and each timer-label tick checks
 * for a lost folder, silence and write failures.
 */
#include "RecordControlView.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include "BoxSiteListener.h"
#include "ButtonSkin.h"
#include "CustomFileDialog.h"
#include "DebugOutput.h"
#include "FolderOpener.h"
#include "FramePump.h"
#include "LiveSectionView.h"
#include "RecordGraphicView.h"
#include "RecordingFiles.h"
#include "SettingsStore.h"
#include "SharedEncoder.h"
#include "TimerLabel.h"
#include "VideoPreviewDlg.h"

namespace {

// Settings key of the stored list of saved recordings.
const QString kListKey = QStringLiteral("myvideo_list");
// Seconds into a take after which a microphone that sent nothing is taken as silent.
constexpr int kSilenceSeconds = 2;

}  // namespace

RecordControlView::RecordControlView(QWidget* parent)
    : QWidget(parent), encoder_(std::make_unique<SharedEncoder>(FramePump::instance())) {
    recordBtn_ = makeButton(QStringLiteral("record/btn_record.png"), tr("开始录制"),
                            tr("开始录制主画面和麦克风的声音"));
    stopBtn_ = makeButton(QStringLiteral("record/btn_stoprecord.png"), tr("停止录制"),
                          tr("停止录制并预览"));
    openPosBtn_ = makeButton(QStringLiteral("record/btn_openfilepos.png"), tr("打开位置"),
                             tr("在文件管理器中显示选中的录制文件"));
    delBtn_ =
        makeButton(QStringLiteral("record/btn_del.png"), tr("删除"), tr("删除选中的录制文件"));
    connect(recordBtn_, &QPushButton::clicked, this, &RecordControlView::onBtnStart);
    connect(stopBtn_, &QPushButton::clicked, this, &RecordControlView::onBtnStop);
    connect(openPosBtn_, &QPushButton::clicked, this, &RecordControlView::onBtnOpenPos);
    connect(delBtn_, &QPushButton::clicked, this, &RecordControlView::onBtnDel);

    recordingMark_ = new QLabel(tr("● 录制中"), this);
    recordingMark_->setStyleSheet(QStringLiteral("color: #FF4D5E; font-weight: bold;"));
    recordingMark_->setAccessibleName(tr("正在录制"));
    silentNote_ = new QLabel(tr("这段录像没有声音：麦克风没有送来任何声音。请检查麦克风是否已连接、"
                                "是否被静音，或在系统的声音设置中选择输入设备。"),
                             this);
    silentNote_->setWordWrap(true);
    silentNote_->setStyleSheet(QStringLiteral("color: #FFD479;"));
    silentNote_->setAccessibleName(tr("录像没有声音"));
    silentNote_->hide();
    timeLabel_ = new TimerLabel(this);
    timeLabel_->setAccessibleName(tr("录制时长"));
    timeLabel_->setToolTip(tr("已录制的时长（分:秒）"));
    timeLabel_->setStyleSheet(
        QStringLiteral("color: #FFFFFF; font-size: 20px; font-weight: bold;"));
    connect(timeLabel_, &TimerLabel::sig_tick, this, &RecordControlView::onRecordTick);

    // The live section shares this view's encoder; its live changes are forwarded through the
    // process-wide listener.
    live_ = new LiveSectionView(*encoder_, this);
    connect(live_, &LiveSectionView::sig_liveChange, &BoxSiteListener::instance(),
            &BoxSiteListener::sig_liveChange);

    // Takes that wait for the user's decision: kept for later, or left by a crash.
    unsavedRow_ = new QWidget(this);
    unsavedNote_ = new QLabel(unsavedRow_);
    unsavedNote_->setWordWrap(true);
    unsavedNote_->setStyleSheet(QStringLiteral("color: #FFD479;"));
    unsavedButton_ = new QPushButton(tr("处理"), unsavedRow_);
    unsavedButton_->setAccessibleName(tr("处理未保存的录像"));
    unsavedButton_->setToolTip(tr("打开最早一段未保存的录像，保存或删除它"));
    unsavedButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: #FFFFFF; background: #2A6F66; border: 1px solid "
                       "#2CC9B0; border-radius: 3px; padding: 3px 12px; }"
                       "QPushButton:focus { border: 2px solid #5BDCC7; }"));
    connect(unsavedButton_, &QPushButton::clicked, this, &RecordControlView::offerUnsavedTake);
    auto* unsavedLayout = new QHBoxLayout(unsavedRow_);
    unsavedLayout->setContentsMargins(0, 0, 0, 0);
    unsavedLayout->setSpacing(8);
    unsavedLayout->addWidget(unsavedNote_, 1);
    unsavedLayout->addWidget(unsavedButton_);

    auto* heading = new QLabel(tr("我的录制"), this);
    heading->setStyleSheet(QStringLiteral("color: #9AA4B2;"));
    list_ = new RecordGraphicView(this);
    heading->setBuddy(list_);
    connect(list_, &RecordGraphicView::sig_deleteRequested, this, &RecordControlView::onBtnDel);

    auto* recordRow = new QHBoxLayout;
    recordRow->setSpacing(10);
    recordRow->addWidget(recordBtn_);
    recordRow->addWidget(stopBtn_);
    recordRow->addWidget(recordingMark_);
    recordRow->addWidget(timeLabel_);
    recordRow->addStretch();

    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(8);
    fileRow->addWidget(openPosBtn_);
    fileRow->addWidget(delBtn_);
    fileRow->addStretch();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 12, 10, 12);
    column->setSpacing(10);
    column->addLayout(recordRow);
    column->addWidget(silentNote_);
    column->addWidget(unsavedRow_);
    column->addWidget(live_);
    column->addWidget(heading);
    column->addWidget(list_, 1);
    column->addLayout(fileRow);

    // Tab order runs record, stop, the unsaved-takes button, into the live section's fields, then
    // the list and the file buttons.
    setTabOrder(recordBtn_, stopBtn_);
    setTabOrder(stopBtn_, unsavedButton_);
    setTabOrder(unsavedButton_, live_->urlEdit());
    setTabOrder(live_->stopButton(), list_);
    setTabOrder(list_, openPosBtn_);
    setTabOrder(openPosBtn_, delBtn_);

    showRecordingState(false);
    showUnsavedTakes();
    // Loading waits for the event loop so construction returns first. stopAndSave may call
    // loadFromDb earlier, and loaded_ then turns this queued call into a no-op.
    QTimer::singleShot(0, this, &RecordControlView::loadFromDb);
}

RecordControlView::~RecordControlView() {
    // Captured before a running take is stopped; a rescued take is appended to this copy.
    QStringList paths = list_->paths();
    if (isRecording()) {
        // No one is left to answer a save dialog: keep the take as a saved recording. It goes
        // straight into the stored list; asking for its thumbnail now would start a detection
        // while the program shuts down.
        const QString path = stopRecording();
        if (RecordingFiles::save(path))
            paths.append(RecordingFiles::savedPath(path));
    }
    // Open save dialogs are deleted before the held descriptors are closed.
    for (const QPointer<VideoPreviewDlg>& dialog : std::as_const(saveDialogs_))
        delete dialog.data();
    for (int held : std::as_const(heldTakes_))
        ::close(held);
    SettingsStore::instance().saveList(kListKey, paths);
}

QList<VideoPreviewDlg*> RecordControlView::openSaveDialogs() const {
    QList<VideoPreviewDlg*> open;
    // A QPointer entry turns null when its dialog is deleted; only dialogs still alive are
    // returned.
    for (const QPointer<VideoPreviewDlg>& dialog : saveDialogs_) {
        if (dialog)
            open.append(dialog.data());
    }
    return open;
}

bool RecordControlView::isRecording() const {
    return encoder_->isRecording();
}

void RecordControlView::loadFromDb() {
    // A command may have needed the page before its turn came: the list is loaded once.
    if (loaded_)
        return;
    loaded_ = true;
    QStringList paths;
    SettingsStore::instance().loadList(kListKey, paths);
    for (const QString& path : std::as_const(paths))
        list_->addVideo(path);
    findLeftBehindTakes();
}

QAbstractButton* RecordControlView::unsavedTakesButton() const {
    return unsavedButton_;
}

// Skips the take being recorded, takes already queued and takes whose save dialog is open. Each
// remaining take is repaired: it is ignored unless repairTake reports flv, deleted if it has no
// frames, and queued otherwise.
void RecordControlView::findLeftBehindTakes() {
    for (const QString& path : RecordingFiles::leftBehindTakes()) {
        if (path == recordingPath_ || unsavedTakes_.contains(path))
            continue;
        bool beingDecided = false;
        for (VideoPreviewDlg* dialog : openSaveDialogs())
            beingDecided = beingDecided || dialog->path() == path;
        if (beingDecided)
            continue;
        const RecordingFiles::TakeContents take = RecordingFiles::repairTake(path);
        if (!take.flv)
            continue;
        if (take.frames == 0) {
            // Started and gone before its first frame: there is nothing in it to offer.
            QFile::remove(path);
            continue;
        }
        unsavedTakes_.append(path);
    }
    showUnsavedTakes();
}

void RecordControlView::showUnsavedTakes() {
    // Queued paths whose file no longer exists are dropped first, so the row and its count only
    // reflect takes on disk; %n picks the plural form by count.
    unsavedTakes_.erase(
        std::remove_if(unsavedTakes_.begin(), unsavedTakes_.end(),
                       [](const QString& path) { return !QFileInfo::exists(path); }),
        unsavedTakes_.end());
    unsavedRow_->setVisible(!unsavedTakes_.isEmpty());
    unsavedNote_->setText(tr("有 %n 段录像尚未保存", nullptr, int(unsavedTakes_.size())));
}

void RecordControlView::onDlgKeep(const QString& path) {
    // A kept take no longer needs its descriptor, and it is never queued twice.
    releaseTake(path);
    if (!unsavedTakes_.contains(path))
        unsavedTakes_.append(path);
    showUnsavedTakes();
}

void RecordControlView::offerUnsavedTake() {
    showUnsavedTakes();
    if (unsavedTakes_.isEmpty())
        return;
    // The oldest take leaves the queue before its dialog opens, so it is not offered twice. Its
    // seconds come from the repaired length by integer division, e.g. 61500 ms gives 61.
    const QString path = unsavedTakes_.takeFirst();
    showUnsavedTakes();
    const RecordingFiles::TakeContents take = RecordingFiles::repairTake(path);
    openSaveDialog(path, int(take.lengthMs / 1000));
}

void RecordControlView::saveToDb() {
    SettingsStore::instance().saveList(kListKey, list_->paths());
}

ButtonSkin* RecordControlView::makeButton(const QString& image, const QString& name,
                                          const QString& tip) {
    // Buttons take focus only by Tab; a button without an image shows its name as text.
    auto* button = new ButtonSkin(image, this);
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(name);
    button->setToolTip(tip);
    if (!button->hasImage())
        button->setText(name);
    return button;
}

void RecordControlView::onBtnStart() {
    if (!startRecording()) {
        showMessage(tr("错误"), tr("录制初始化失败"));
        return;
    }
    // Focus moves to the stop button only if the record button had it, since showRecordingState
    // hides the record button.
    const bool hadFocus = recordBtn_->hasFocus();
    silentNote_->hide();
    showRecordingState(true);
    if (hadFocus)
        stopBtn_->setFocus(Qt::TabFocusReason);
    timeLabel_->start();
}

bool RecordControlView::startRecording() {
    // Already recording counts as success; recordingPath_ is set only after the encoder has
    // started on the new temporary file.
    if (encoder_->isRecording())
        return true;
    const QString path = RecordingFiles::tempPath();
    if (!encoder_->startRecording(path))
        return false;
    recordingPath_ = path;
    emit BoxSiteListener::instance().sig_recordingChange(true);
    return true;
}

QString RecordControlView::stopRecording() {
    if (!encoder_->isRecording())
        return {};
    encoder_->stopRecording();
    QString path = std::exchange(recordingPath_, QString());
    // keptRecording_ is 0 or more only after onRecordTick found the file gone. std::exchange
    // resets it and recordingPath_, so the next take starts without them. restoreRemoved's empty
    // result means the take could not be put back.
    if (keptRecording_ >= 0) {
        // The folder went during the take: the finished take is put back, or into the
        // documents folder when its own cannot be made again.
        path = RecordingFiles::restoreRemoved(
            std::exchange(keptRecording_, -1), path,
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        if (path.isEmpty())
            showMessage(tr("出错"), tr("录制文件所在的文件夹已被删除，录制文件无法放回。"));
    }
    // Cleared so the next take can warn about a lost folder again.
    folderLossSaid_ = false;
    emit BoxSiteListener::instance().sig_recordingChange(false);
    return path;
}

void RecordControlView::onBtnStop() {
    if (!encoder_->isRecording())
        return;
    const QString path = stopRecording();
    const bool hadFocus = stopBtn_->hasFocus();
    showRecordingState(false);
    if (hadFocus)
        recordBtn_->setFocus(Qt::TabFocusReason);
    // The dialog's length is the label's count, read before the label is stopped.
    const int seconds = timeLabel_->seconds();
    timeLabel_->stop();
    openSaveDialog(path, seconds);
}

void RecordControlView::openSaveDialog(const QString& path, int seconds) {
    auto* dialog = new VideoPreviewDlg(path, seconds, VideoPreviewDlg::SaveMode);
    connect(dialog, &VideoPreviewDlg::sig_save, this, &RecordControlView::onDlgSave);
    connect(dialog, &VideoPreviewDlg::sig_saveAs, this, &RecordControlView::onDlgSaveAs);
    connect(dialog, &VideoPreviewDlg::sig_discard, this, &RecordControlView::onDlgDiscard);
    connect(dialog, &VideoPreviewDlg::sig_keep, this, &RecordControlView::onDlgKeep);
    // Deleted dialogs leave null entries, pruned here so the list does not keep growing.
    saveDialogs_.removeAll(nullptr);
    saveDialogs_.append(dialog);
    // One descriptor per path. A failed hold (negative) leaves the take unheld, and onDlgSave then
    // never offers another folder for it.
    if (!heldTakes_.contains(path)) {
        if (const int held = RecordingFiles::holdTake(path); held >= 0)
            heldTakes_.insert(path, held);
    }
    dialog->showDialog();
}

void RecordControlView::releaseTake(const QString& path) {
    // Closes and forgets the descriptor; does nothing when the path holds none.
    if (const auto held = heldTakes_.constFind(path); held != heldTakes_.constEnd()) {
        ::close(*held);
        heldTakes_.erase(held);
    }
}

// Stops and saves without asking. loadFromDb runs first because addSaved stores the list's paths;
// before loading, that list would hold only this take and would overwrite the stored recordings.
void RecordControlView::stopAndSave() {
    if (!encoder_->isRecording())
        return;
    const QString path = stopRecording();
    showRecordingState(false);
    timeLabel_->stop();
    loadFromDb();
    if (!RecordingFiles::save(path)) {
        showMessage(tr("出错"),
                    tr("重命名录制文件失败") +
                        tr("\n录制文件仍保留在：\n%1\n可以用“另存为”换一个文件夹保存。").arg(path));
        return;
    }
    addSaved(RecordingFiles::savedPath(path));
}

void RecordControlView::onRecordTick() {
    // Runs at most once per take because of folderLossSaid_. keepRemoved keeps the vanished file's
    // contents so stopRecording can put them back.
    if (encoder_->isRecording() && !folderLossSaid_ && !QFileInfo::exists(recordingPath_)) {
        folderLossSaid_ = true;
        keptRecording_ = RecordingFiles::keepRemoved(recordingPath_);
        showMessage(tr("提示"), tr("录制文件所在的文件夹已被删除：\n%1\n录制继续进行，"
                                   "停止录制后录制文件会放回原处。")
                                    .arg(QFileInfo(recordingPath_).absolutePath()));
    }
    // A microphone opens at once but may take a moment before its first sound.
    if (encoder_->isRecording() && timeLabel_->seconds() == kSilenceSeconds &&
        encoder_->soundBytes() == 0) {
        debugOutput("RecordControlView: no sound reaches the recording");
        silentNote_->show();
    }
    if (!encoder_->recordingWriteFailed())
        return;
    debugOutput("RecordControlView: the recording can no longer be written; stopping it");
    // Stops as the stop button would, which opens the save dialog, then explains why.
    onBtnStop();
    showMessage(tr("提示"), tr("录制文件无法继续写入（磁盘可能已满），录制已停止。\n"
                               "已录下的内容会保留，可以在预览窗口中保存。"));
}

void RecordControlView::onDlgSave(const QString& path) {
    if (RecordingFiles::save(path)) {
        releaseTake(path);
        addSaved(RecordingFiles::savedPath(path));
        return;
    }
    // When the rename fails for a held take whose folder is gone or not writable, the held
    // descriptor lets the user pick another folder. Otherwise the take is released and queued as
    // unsaved with a message.
    const QString folder = QFileInfo(path).absolutePath();
    if (heldTakes_.contains(path) && (!QFileInfo(folder).isDir() ||
                                      ::access(QFile::encodeName(folder).constData(), W_OK) != 0)) {
        saveElsewhere(path);
        return;
    }
    releaseTake(path);
    showMessage(tr("出错"),
                tr("重命名录制文件失败") +
                    tr("\n录制文件仍保留在：\n%1\n可以用“另存为”换一个文件夹保存。").arg(path));
    onDlgKeep(path);
}

void RecordControlView::saveElsewhere(const QString& path) {
    // Without a held descriptor this is -1. The target name is the one save would have given.
    const int held = heldTakes_.value(path, -1);
    const QString name = QFileInfo(RecordingFiles::savedPath(path)).fileName();
    const QString folder = CustomFileDialog::getExistingDirectory(
        this, tr("录像所在的文件夹已不存在或无法写入，请选择保存录像的文件夹"));
    QString failure;
    // A cancelled folder choice leaves failure empty, so the later messages carry no prefix.
    if (!folder.isEmpty()) {
        const QString target = QDir(folder).filePath(name);
        if (RecordingFiles::copyHeld(held, target)) {
            // In a folder that cannot be written the take stays behind as well.
            QFile::remove(path);
            releaseTake(path);
            addSaved(target);
            return;
        }
        failure = tr("无法保存到：\n%1\n").arg(target);
    }
    // Not saved: the take is kept for later, put back where it was when its folder went.
    QString kept = path;
    // restoreRemoved gets its own duplicate of the descriptor, just as stopRecording hands over
    // keptRecording_, while releaseTake still closes the held one.
    if (!QFileInfo::exists(path))
        kept = RecordingFiles::restoreRemoved(
            ::dup(held), path, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    releaseTake(path);
    if (kept.isEmpty()) {
        showMessage(tr("出错"), failure + tr("录制文件所在的文件夹已被删除，录制文件无法放回。"));
        return;
    }
    onDlgKeep(kept);
    showMessage(tr("提示"),
                failure + tr("录像没有保存，仍保留在：\n%1\n可以稍后在本页再次保存。").arg(kept));
}

void RecordControlView::onDlgSaveAs(const QString& path, const QString& newPath) {
    // The hold is released before the move; if the move fails the take goes back into the unsaved
    // queue.
    releaseTake(path);
    // The recording stays where it is unless it arrived whole at its new place.
    if (!RecordingFiles::moveTo(path, newPath)) {
        showMessage(tr("出错"), tr("视频另存失败，录制文件仍保留在：\n%1").arg(path));
        onDlgKeep(path);
        return;
    }
    addSaved(newPath);
}

void RecordControlView::onDlgDiscard(const QString& path) {
    releaseTake(path);
    // A failure is logged only when the file still exists, so a take that is already gone passes
    // silently.
    if (!QFile::remove(path) && QFileInfo::exists(path))
        debugOutput("RecordControlView: %s cannot be deleted", qUtf8Printable(path));
}

void RecordControlView::addSaved(const QString& path) {
    // The new recording is selected and the list stored at once.
    list_->addVideo(path);
    if (QListWidgetItem* item = list_->itemFor(path))
        list_->setCurrentItem(item);
    saveToDb();
}

void RecordControlView::onBtnOpenPos() {
    const QString path = list_->currentPath();
    if (path.isEmpty())
        return;
    FolderOpener::showFile(path, this);
}

void RecordControlView::onBtnDel() {
    // The selection is captured when the question opens, so later selection changes do not alter
    // what is deleted.
    const QStringList selected = list_->selectedPaths();
    if (selected.isEmpty())
        return;
    auto* question = new QMessageBox(QMessageBox::Question, tr("提示"), tr("确定删除本地文件？"),
                                     QMessageBox::Yes | QMessageBox::No, this);
    question->setDefaultButton(QMessageBox::No);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // Each chosen path leaves the list and is announced through the listener before its file is
    // deleted; the list is stored once after all of them.
    connect(question, &QMessageBox::finished, this, [this, selected](int result) {
        if (result != QMessageBox::Yes)
            return;
        for (const QString& path : selected) {
            list_->removeVideo(path);
            emit BoxSiteListener::instance().sig_videoFileRemove(path);
            if (!QFile::remove(path) && QFileInfo::exists(path))
                debugOutput("RecordControlView: %s cannot be deleted", qUtf8Printable(path));
        }
        saveToDb();
    });
    question->open();
}

void RecordControlView::showRecordingState(bool recording) {
    // The record and stop buttons are never visible together; the mark and time show only while
    // recording.
    recordBtn_->setVisible(!recording);
    stopBtn_->setVisible(recording);
    recordingMark_->setVisible(recording);
    timeLabel_->setVisible(recording);
}

void RecordControlView::showMessage(const QString& title, const QString& text) {
    // Window-modal without a nested event loop: the click that caused it returns at once.
    auto* message = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
}
