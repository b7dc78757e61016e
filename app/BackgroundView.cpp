/*
 * Builds and drives the background section of the effect page: mode radio buttons, a strength
 * slider, a picture chooser with a thumbnail, and a status line, all feeding one BackgroundEffect
 * that the view owns. The constructor lays out the widgets, starts loading the model on a thread,
 * and queues loadFromDb for the event loop; the model result and the stored settings may arrive in
 * either order. pendingMode_ carries the wanted mode until both are in. applyMode alone sets the
 * effect's mode and puts the effect into or out of the shared FramePump, with inPump_ recording
 * which; the destructor takes it out if it is still in. Every user change writes the settings back
 * through saveToDb, which does nothing until loadFromDb has run.
 */
#include "BackgroundView.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "CustomFileDialog.h"
#include "FramePump.h"
#include "PictureReader.h"
#include "SettingsStore.h"
#include "background/SegmentationModel.h"

namespace {

// Pictures are scaled to fit inside this box with their aspect ratio kept; for example, 1920x1080
// becomes 128x72, because the width is the limiting side.
const QSize kThumbnailSize(128, 96);

}  // namespace

// Off breaks out of the switch to share the final return, which also covers any value outside the
// enum; modeFromName maps every name other than "blur" and "replace" back to Off.
QString BackgroundView::modeName(BackgroundEffect::Mode mode) {
    switch (mode) {
        case BackgroundEffect::Mode::Blur:
            return QStringLiteral("blur");
        case BackgroundEffect::Mode::Replace:
            return QStringLiteral("replace");
        case BackgroundEffect::Mode::Off:
            break;
    }
    return QStringLiteral("off");
}

BackgroundEffect::Mode BackgroundView::modeFromName(const QString& name) {
    if (name == QLatin1String("blur"))
        return BackgroundEffect::Mode::Blur;
    if (name == QLatin1String("replace"))
        return BackgroundEffect::Mode::Replace;
    return BackgroundEffect::Mode::Off;
}

BackgroundView::BackgroundView(QWidget* parent)
    : QWidget(parent), effect_(std::make_unique<BackgroundEffect>()) {
    auto* modeTitle = new QLabel(tr("背景："), this);
    modes_ = new QButtonGroup(this);
    auto* modeRow = new QHBoxLayout;
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->addWidget(modeTitle);
    // Each button's id is the enum value cast to int, which lets onModeClicked turn the id back
    // into a mode and lets modeButton look a button up by mode.
    const struct {
        BackgroundEffect::Mode mode;
        QString label;
        QString hint;
    } modes[] = {
        {BackgroundEffect::Mode::Off, tr("关闭"), tr("背景保持原样")},
        {BackgroundEffect::Mode::Blur, tr("虚化"), tr("虚化人物身后的背景")},
        {BackgroundEffect::Mode::Replace, tr("替换"), tr("用所选图片替换人物身后的背景")},
    };
    for (const auto& m : modes) {
        auto* button = new QRadioButton(m.label, this);
        button->setObjectName(QStringLiteral("backgroundMode_") + modeName(m.mode));
        button->setToolTip(m.hint);
        modes_->addButton(button, int(m.mode));
        modeRow->addWidget(button);
    }
    modeRow->addStretch();
    modes_->button(int(BackgroundEffect::Mode::Off))->setChecked(true);
    // Fusion draws the indicators dark on the dark ground: a light ring for each mode, the chosen
    // one filled with the accent and its name in the accent, so that the choice is plain to see.
    setStyleSheet(
        QStringLiteral("QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px;"
                       " border: 2px solid #A9B2BE; background: #15181D; }"
                       "QRadioButton::indicator:hover { border-color: #E4E8EE; }"
                       "QRadioButton::indicator:checked { border: 2px solid #2CC9B0;"
                       " background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,"
                       " stop:0 #2CC9B0, stop:0.55 #2CC9B0, stop:0.65 #15181D, stop:1 #15181D); }"
                       "QRadioButton::indicator:disabled { border-color: #4A515C; }"
                       "QRadioButton::indicator:checked:disabled { border-color: #3E6F67;"
                       " background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,"
                       " stop:0 #3E6F67, stop:0.55 #3E6F67, stop:0.65 #15181D, stop:1 #15181D); }"
                       "QRadioButton:checked { color: #5BDCC7; }"
                       "QRadioButton:focus { text-decoration: underline; }"));
    // idClicked fires on clicks only, not on setChecked, so the checks that showMode makes do not
    // come back here.
    connect(modes_, &QButtonGroup::idClicked, this, &BackgroundView::onModeClicked);

    auto* strengthTitle = new QLabel(tr("虚化程度："), this);
    strength_ = new QSlider(Qt::Horizontal, this);
    strength_->setObjectName(QStringLiteral("backgroundStrength"));
    strength_->setRange(0, 100);
    strength_->setValue(BackgroundEffect::DefaultStrength);
    strength_->setAccessibleName(tr("虚化程度"));
    strength_->setToolTip(tr("虚化程度：数值越大，背景越模糊"));
    strengthTitle->setBuddy(strength_);
    strengthValue_ = new QLabel(QString::number(strength_->value()), this);
    // Wide enough for "100" plus 4px, so the row does not shift as the value goes from one digit
    // to three.
    strengthValue_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("100")) + 4);
    // valueChanged also fires on programmatic setValue, which is why loadFromDb blocks the
    // slider's signals while it restores the value.
    connect(strength_, &QSlider::valueChanged, this, &BackgroundView::onStrengthChanged);
    auto* strengthRow = new QHBoxLayout;
    strengthRow->setContentsMargins(0, 0, 0, 0);
    strengthRow->addWidget(strengthTitle);
    strengthRow->addWidget(strength_, 1);
    strengthRow->addWidget(strengthValue_);

    thumbnail_ = new QLabel(this);
    thumbnail_->setObjectName(QStringLiteral("backgroundThumbnail"));
    thumbnail_->setFixedSize(kThumbnailSize);
    thumbnail_->setAlignment(Qt::AlignCenter);
    thumbnail_->setText(tr("未选择图片"));
    thumbnail_->setAccessibleName(tr("背景图片预览"));
    choosePicture_ = new QPushButton(tr("选择图片…"), this);
    choosePicture_->setObjectName(QStringLiteral("backgroundPictureButton"));
    choosePicture_->setToolTip(tr("选择用于替换背景的图片"));
    connect(choosePicture_, &QPushButton::clicked, this, &BackgroundView::onChoosePicture);
    pictureName_ = new QLabel(this);
    pictureName_->setObjectName(QStringLiteral("backgroundPictureName"));
    pictureName_->setWordWrap(true);
    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->addWidget(choosePicture_, 0, Qt::AlignLeft);
    pictureColumn->addWidget(pictureName_);
    pictureColumn->addStretch();
    auto* pictureRow = new QHBoxLayout;
    pictureRow->setContentsMargins(0, 0, 0, 0);
    pictureRow->addWidget(thumbnail_, 0, Qt::AlignTop);
    pictureRow->addLayout(pictureColumn, 1);

    status_ = new QLabel(tr("正在载入人像分割模型…"), this);
    status_->setObjectName(QStringLiteral("backgroundStatus"));
    status_->setWordWrap(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(modeRow);
    column->addLayout(strengthRow);
    column->addLayout(pictureRow);
    column->addWidget(status_);
    column->addStretch();

    // modelUsable_ is still false here, so updateControls disables every control until the model
    // arrives. loadFromDb runs later, from the event loop.
    updateControls();
    loadModel();
    QTimer::singleShot(0, this, &BackgroundView::loadFromDb);
}

// The pump was handed effect_.get(), and unique_ptr deletes the effect together with the view, so
// the effect leaves the pump first; the inPump_ test avoids removing an effect that was never
// added.
BackgroundView::~BackgroundView() {
    if (inPump_)
        FramePump::instance().removeEffect(effect_.get());
}

QRadioButton* BackgroundView::modeButton(BackgroundEffect::Mode mode) const {
    return qobject_cast<QRadioButton*>(modes_->button(int(mode)));
}

// The thread lambda captures only the two holders and the path, never this. The finished
// connection uses this as its context, so Qt drops the call if the view is gone, and the holders
// then free whatever was loaded.
void BackgroundView::loadModel() {
    // Reading and checking the network takes a moment: off the GUI thread, into a holder that
    // outlives a view closed meanwhile.
    const std::string path = BackgroundEffect::defaultModelPath();
    // The thread fills the inner unique_ptr, and onModelLoaded moves it out on the GUI thread.
    auto model = std::make_shared<std::unique_ptr<SegmentationModel>>();
    auto error = std::make_shared<std::string>();
    QThread* loader =
        QThread::create([model, error, path] { *model = SegmentationModel::load(path, *error); });
    connect(loader, &QThread::finished, this,
            [this, model, error] { onModelLoaded(model, QString::fromStdString(*error)); });
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    loader->start();
}

// modelChecked_ is set whatever the outcome, so the status leaves the loading text. On success the
// model moves into the effect and *model is left empty. The mode wanted so far (Off, or whatever
// loadFromDb chose) is then applied.
void BackgroundView::onModelLoaded(std::shared_ptr<std::unique_ptr<SegmentationModel>> model,
                                   const QString& error) {
    modelChecked_ = true;
    modelUsable_ = bool(*model);
    if (modelUsable_) {
        effect_->setModel(std::move(*model));
    } else {
        modelProblem_ = error;
        qWarning("background: blur and replacement are off: %s", qUtf8Printable(error));
    }
    applyMode(pendingMode_);
    emit sig_modelChecked(modelUsable_);
}

// pendingMode_ always records the request. When the model is unusable, setMode is skipped, so on
// reflects the mode the effect already had. The inPump_ checks keep the effect from being added
// twice or removed when absent.
void BackgroundView::applyMode(BackgroundEffect::Mode mode) {
    pendingMode_ = mode;
    if (modelUsable_)
        effect_->setMode(mode);
    const bool on = effect_->mode() != BackgroundEffect::Mode::Off;
    if (on && !inPump_)
        FramePump::instance().addEffect(effect_.get());
    else if (!on && inPump_)
        FramePump::instance().removeEffect(effect_.get());
    inPump_ = on;
    showMode();
    updateControls();
}

// Checks the button of the mode actually in effect, not the one asked for. button() returns null
// for an id with no button, hence the test.
void BackgroundView::showMode() {
    if (QAbstractButton* button = modes_->button(int(effect_->mode())))
        button->setChecked(true);
}

// Every control follows modelUsable_ alone. The status shows the first message that applies, in
// this order: loading, the model failure with its reason, then a picture problem. With none, the
// label is hidden.
void BackgroundView::updateControls() {
    for (QAbstractButton* button : modes_->buttons())
        button->setEnabled(modelUsable_);
    strength_->setEnabled(modelUsable_);
    choosePicture_->setEnabled(modelUsable_);
    QString text;
    if (!modelChecked_)
        text = tr("正在载入人像分割模型…");
    else if (!modelUsable_)
        text = tr("人像分割模型无法使用，背景虚化和替换已关闭：%1").arg(modelProblem_);
    else if (!pictureProblem_.isEmpty())
        text = pictureProblem_;
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

// An empty Mat and a refusal by setReplacement both end the same way: the problem text is set,
// picturePath_ and the thumbnail keep their old values, and false is returned.
bool BackgroundView::setPicture(const QString& path) {
    const cv::Mat picture = PictureReader::readBgra(path.toStdString());
    if (picture.empty() || !effect_->setReplacement(picture)) {
        pictureProblem_ = tr("无法读取图片“%1”，不能用它替换背景；背景虚化仍可使用。")
                              .arg(QFileInfo(path).fileName());
        qWarning("background: the picture %s cannot be read", qUtf8Printable(path));
        updateControls();
        return false;
    }
    pictureProblem_.clear();
    picturePath_ = path;
    // QImage wraps the Mat's bytes without copying and uses its row stride; scaled() makes a new
    // image before picture goes out of scope. Format_ARGB32 matches the BGRA byte order on
    // little-endian machines.
    const QImage image(picture.data, picture.cols, picture.rows, int(picture.step),
                       QImage::Format_ARGB32);
    thumbnail_->setPixmap(QPixmap::fromImage(
        image.scaled(kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    pictureName_->setText(QFileInfo(path).fileName());
    pictureName_->setToolTip(path);
    updateControls();
    return true;
}

// A click on Replace with no picture first opens the chooser. If the user cancels or picks an
// unreadable file, the group has already checked Replace, so showMode moves the check back and
// nothing is saved.
void BackgroundView::onModeClicked(int id) {
    const auto mode = BackgroundEffect::Mode(id);
    if (mode == BackgroundEffect::Mode::Replace && !effect_->hasReplacement()) {
        onChoosePicture();
        if (!effect_->hasReplacement()) {
            showMode();  // nothing to replace with: the previous choice stays
            return;
        }
    }
    applyMode(mode);
    saveToDb();
}

// An empty path means the dialog was cancelled. Choosing a picture does not switch the mode to
// Replace; it only stores the new path.
void BackgroundView::onChoosePicture() {
    const QString path = CustomFileDialog::getOpenFileName(
        this, tr("选择背景图片"), tr("图片 (*.png *.jpg *.jpeg *.bmp *.tif *.tiff *.webp)"));
    if (path.isEmpty())
        return;
    if (setPicture(path))
        saveToDb();
}

// The constructor sets the value before connecting this slot, and loadFromDb blocks signals, so
// this runs for later changes only.
void BackgroundView::onStrengthChanged(int value) {
    strengthValue_->setText(QString::number(value));
    effect_->setStrength(value);
    saveToDb();
}

// std::exchange sets loaded_ and returns its old value, so only the first call gets past this.
// Because loaded_ is already true, an unblocked setValue would save settings that are only half
// loaded; that is why the label and the effect are updated by hand. A stored 150 is clamped by the
// slider's range to 100, and the effect takes 100 from the slider.
void BackgroundView::loadFromDb() {
    if (std::exchange(loaded_, true))
        return;
    SettingsStore& store = SettingsStore::instance();
    bool ok = false;
    const int strength = store.value(QLatin1String(StrengthKey)).toInt(&ok);
    {
        const QSignalBlocker block(strength_);
        strength_->setValue(ok ? strength : BackgroundEffect::DefaultStrength);
    }
    strengthValue_->setText(QString::number(strength_->value()));
    effect_->setStrength(strength_->value());
    const QString picture = store.value(QLatin1String(PictureKey)).toString();
    // A picture that cannot be read now (a drive not mounted) stays the stored choice.
    if (!picture.isEmpty() && !setPicture(picture))
        picturePath_ = picture;
    const BackgroundEffect::Mode mode =
        modeFromName(store.value(QLatin1String(ModeKey)).toString());
    // When the model is not checked yet, onModelLoaded applies pendingMode_ later.
    if (mode == BackgroundEffect::Mode::Replace && !effect_->hasReplacement())
        pendingMode_ = BackgroundEffect::Mode::Off;  // told above; blur stays at hand
    else
        pendingMode_ = mode;
    if (modelChecked_)
        applyMode(pendingMode_);
}

// Returns before loadFromDb has run, so the defaults set during construction never overwrite
// stored values. All three keys are written on every call, and the picture path may be a stored
// one that could not be read.
void BackgroundView::saveToDb() {
    if (!loaded_)
        return;
    SettingsStore& store = SettingsStore::instance();
    // A mode that waits for the model is still the user's choice.
    store.setValue(QLatin1String(ModeKey), modeName(modelUsable_ ? effect_->mode() : pendingMode_));
    store.setValue(QLatin1String(StrengthKey), strength_->value());
    store.setValue(QLatin1String(PictureKey), picturePath_);
}
