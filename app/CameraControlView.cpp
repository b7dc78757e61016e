/*
 * Builds the camera page, with two camera sections (device list, size list, property button), a
 * face stretch section and the output camera switch, and sends every choice to the BoxSite
 * controller. Device rows carry the camera's catalogue position as item data, which chosenDevice
 * turns back into the index the controller opens. Settings load once through a zero-delay timer
 * and are saved on each applied change and on destruction, but only after that load. Device
 * notices collect into one re-listing that keeps each camera's choice by name; a camera failure
 * shows a message and re-lists at once.
 */
#include "CameraControlView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QSlider>
#include <QVBoxLayout>

#include "AppLook.h"
#include "BoxSite.h"
#include "BoxSiteListener.h"
#include "ButtonSkin.h"
#include "CameraCatalogue.h"
#include "CameraDeviceWatch.h"
#include "CameraPublishNotice.h"
#include "SettingsStore.h"
#include "SkinStyle.h"

namespace {

// Settings keys per slot, indexed by the bool second: false picks entry 0, true entry 1.
const char* const kDeviceKeys[2] = {"cam1", "cam2"};
const char* const kSizeKeys[2] = {"camsize1", "camsize2"};

// Reads a stored list index; anything that is no index of |count| items gives -1.
int storedIndex(const QMap<QString, QString>& values, const char* key, int count) {
    bool ok = false;
    const int index = values.value(QString::fromLatin1(key)).toInt(&ok);
    // Example: "2" with count 3 gives 2; "3", "-1", an empty value or "x" give -1.
    return ok && index >= 0 && index < count ? index : -1;
}

// |text| stands in for a missing image; it stays short so that the page keeps its width.
ButtonSkin* skinButton(const QString& image, const QString& text, const QString& name,
                       const QString& tip, QWidget* parent) {
    auto* button = new ButtonSkin(image, parent);
    if (!button->hasImage()) {
        button->setText(text);
        // The width is the text's advance plus 16 pixels, so the fallback button stays as narrow
        // as its label.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(text) + 16);
    }
    // Skinned buttons are reached by the keyboard on this page.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(name);
    button->setToolTip(tip);
    return button;
}

// Labels on the left, all sections' labels one width so that the controls line up.
QGridLayout* sectionGrid(QWidget* section) {
    auto* grid = new QGridLayout(section);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    // The width is measured on the first camera's device label, plus 4 pixels.
    grid->setColumnMinimumWidth(
        0, section->fontMetrics().horizontalAdvance(CameraControlView::tr("选择摄像头1：")) + 4);
    return grid;
}

}  // namespace

CameraControlView::CameraControlView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CameraControlView"));
    const SkinStyle& skin = SkinStyle::instance();
    setStyleSheet(QStringLiteral("QLabel, QCheckBox { color: #E4E8EE; }"
                                 "QCheckBox::indicator { width: 16px; height: 16px; }"
                                 "QCheckBox::indicator:unchecked { image: url(%1); }"
                                 "QCheckBox::indicator:checked { image: url(%2); }"
                                 "QCheckBox:focus { color: #5BDCC7; }")
                      .arg(skin.skinPath(QStringLiteral("check_normal.png")),
                           skin.skinPath(QStringLiteral("check_checked.png"))) +
                  AppLook::sliderStyleSheet(skin));

    // Read before the sections are built and filled; fillDevices, fillSizes and chosenDevice all
    // index into it.
    catalogue_ = CameraCatalogue::enumerateCameras();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    column->addWidget(buildCameraSection(0));
    column->addWidget(buildCameraSection(1));
    column->addWidget(buildFaceSection());
    column->addWidget(buildOutputSection());
    column->addStretch(1);

    // Filling happens before the signals are connected, so the first fill pushes no format to the
    // controller.
    fillDevices(false);
    fillDevices(true);

    for (bool second : {false, true}) {
        const CameraLists& lists = lists_[second];
        // Both slots share each handler; the handler finds its slot from sender().
        connect(lists.devices, &QComboBox::currentIndexChanged, this,
                &CameraControlView::onIdChanged);
        connect(lists.sizes, &QComboBox::currentIndexChanged, this,
                &CameraControlView::onSizeChanged);
        connect(lists.property, &QPushButton::clicked, this, &CameraControlView::onButtonClick);
    }
    connect(faceCheck_, &QCheckBox::clicked, this, &CameraControlView::onFaceBtnClicked);
    connect(pipeWireCheck_, &QCheckBox::clicked, this, &CameraControlView::onPipeWireClicked);
    connect(faceSlider_, &QSlider::valueChanged, this, &CameraControlView::onFaceValueChanged);
    connect(faceDec_, &QPushButton::clicked, this, &CameraControlView::onBtnDec);
    connect(faceEnc_, &QPushButton::clicked, this, &CameraControlView::onBtnEnc);

    // DeviceSettleMs is the quiet time checkCam waits after the first notice.
    deviceTimer_.setSingleShot(true);
    deviceTimer_.setInterval(DeviceSettleMs);
    connect(&deviceTimer_, &QTimer::timeout, this, &CameraControlView::checkCam);
    connect(&CameraDeviceWatch::instance(), &CameraDeviceWatch::sig_devicesChanged, this,
            &CameraControlView::onDevicesChanged);
    connect(&BoxSiteListener::instance(), &BoxSiteListener::sig_cameraFailed, this,
            &CameraControlView::onCameraFailed);

    // Deferred to the event loop so the load runs after construction ends; until it has run,
    // saveToDb writes nothing.
    QTimer::singleShot(0, this, &CameraControlView::loadFromDb);
    // Told once the window is up, not while it is still being built.
    QTimer::singleShot(0, this, &CameraControlView::tellPublishFailureOnce);
}

CameraControlView::~CameraControlView() {
    // Before loadFromDb ran, saveToDb returns without writing, so stored settings are not
    // overwritten by the page's defaults.
    saveToDb();
}

QWidget* CameraControlView::buildCameraSection(int which) {
    const bool second = which == 1;
    auto* section = new QWidget(this);
    QGridLayout* grid = sectionGrid(section);

    CameraLists& lists = lists_[which];
    const QString number = QString::number(which + 1);
    const QString camera = second ? tr("第二摄像头（画中画）") : tr("主摄像头");

    auto* deviceLabel = new QLabel(tr("选择摄像头%1：").arg(number), section);
    lists.devices = new QComboBox(section);
    AppLook::describe(lists.devices, tr("选择摄像头%1").arg(number), tr("选择%1").arg(camera));
    deviceLabel->setBuddy(lists.devices);

    auto* sizeLabel = new QLabel(tr("采集分辨率："), section);
    lists.sizes = new QComboBox(section);
    AppLook::describe(lists.sizes, tr("摄像头%1采集分辨率").arg(number),
                      tr("选择%1的采集分辨率").arg(camera));
    sizeLabel->setBuddy(lists.sizes);

    auto* propertyLabel = new QLabel(tr("摄像头画质："), section);
    lists.property = skinButton(QStringLiteral("camera/btn_set_param.png"), tr("设置"),
                                tr("摄像头%1画质设置").arg(number),
                                tr("设置%1的亮度、对比度等画质参数").arg(camera), section);
    // onButtonClick reads this id, 0 or 1, to tell which slot the button belongs to.
    lists.property->setProperty("id", which);
    propertyLabel->setBuddy(lists.property);

    for (QComboBox* list : {lists.devices, lists.sizes}) {
        list->setFixedHeight(26);
        list->setMinimumWidth(120);
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    grid->addWidget(deviceLabel, 0, 0);
    grid->addWidget(lists.devices, 0, 1);
    grid->addWidget(sizeLabel, 1, 0);
    grid->addWidget(lists.sizes, 1, 1);
    grid->addWidget(propertyLabel, 2, 0);
    grid->addWidget(lists.property, 2, 1, Qt::AlignLeft);

    auto* line = new QLabel(section);
    line->setPixmap(SkinStyle::instance().pixmap(QStringLiteral("camera/img_line.png")));
    line->setScaledContents(true);
    line->setFixedHeight(2);
    // The separator stretches to the page; its picture must not set the page's width.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    grid->addWidget(line, 3, 0, 1, 2);
    return section;
}

QWidget* CameraControlView::buildFaceSection() {
    auto* section = new QWidget(this);
    QGridLayout* grid = sectionGrid(section);

    auto* label = new QLabel(tr("瘦脸塑身："), section);
    faceCheck_ = new QCheckBox(tr("开启"), section);
    AppLook::describe(faceCheck_, tr("开启瘦脸塑身"), tr("开启或关闭摄像头画面的瘦脸塑身"));
    label->setBuddy(faceCheck_);

    faceDec_ = skinButton(QStringLiteral("btn_dec.png"), QStringLiteral("-"), tr("减弱瘦脸"),
                          tr("瘦脸强度减一"), section);
    faceSlider_ = new QSlider(Qt::Horizontal, section);
    faceSlider_->setRange(0, FaceMaximum);
    faceSlider_->setMinimumWidth(80);
    faceSlider_->setFocusPolicy(Qt::StrongFocus);
    AppLook::describe(faceSlider_, tr("瘦脸强度"), tr("瘦脸塑身的强度，0到100"));
    faceEnc_ = skinButton(QStringLiteral("btn_enc.png"), QStringLiteral("+"), tr("增强瘦脸"),
                          tr("瘦脸强度加一"), section);

    auto* strength = new QHBoxLayout;
    strength->setSpacing(6);
    strength->addWidget(faceDec_);
    strength->addWidget(faceSlider_, 1);
    strength->addWidget(faceEnc_);

    grid->addWidget(label, 0, 0);
    grid->addWidget(faceCheck_, 0, 1);
    grid->addLayout(strength, 1, 1);
    return section;
}

QWidget* CameraControlView::buildOutputSection() {
    auto* section = new QWidget(this);
    QGridLayout* grid = sectionGrid(section);

    auto* label = new QLabel(tr("输出摄像头："), section);
    pipeWireCheck_ = new QCheckBox(tr("供其他程序使用"), section);
    AppLook::describe(pipeWireCheck_, tr("供其他程序使用摄像头"),
                      tr("开启后，浏览器和会议程序可以选择名为“TernBox”的摄像头"));
    label->setBuddy(pipeWireCheck_);
    // The choice lives with the controller, which applies it at start-up.
    pipeWireCheck_->setChecked(BoxSite::instance().isPipeWireCameraOn());

    // Why other programs do not see the camera, for as long as that lasts.
    publishNotice_ = new QLabel(section);
    publishNotice_->setObjectName(QStringLiteral("publishNotice"));
    publishNotice_->setStyleSheet(QStringLiteral("color: #FF8A65;"));
    publishNotice_->setWordWrap(true);
    publishNotice_->setText(CameraPublishNotice::current());
    // The line is hidden while CameraPublishNotice reports nothing.
    publishNotice_->setVisible(!publishNotice_->text().isEmpty());

    grid->addWidget(label, 0, 0);
    grid->addWidget(pipeWireCheck_, 0, 1);
    grid->addWidget(publishNotice_, 1, 0, 1, 2);
    return section;
}

void CameraControlView::onPipeWireClicked() {
    // clicked fires after the toggle, so isChecked already holds the new state.
    BoxSite::instance().setPipeWireCamera(pipeWireCheck_->isChecked());
}

// Anything that is not one of the second slot's widgets, a null sender included, counts as the
// main slot.
bool CameraControlView::isSecond(QObject* widget) const {
    const CameraLists& second = lists_[1];
    return widget != nullptr &&
           (widget == second.devices || widget == second.sizes || widget == second.property);
}

int CameraControlView::chosenDevice(bool second) const {
    bool ok = false;
    // The item data is the catalogue position; the placeholder row has no data, so toInt fails and
    // the result is -1.
    const int index = lists_[second].devices->currentData().toInt(&ok);
    return ok && index >= 0 && index < catalogue_.size() ? index : -1;
}

void CameraControlView::fillDevices(bool second) {
    CameraLists& lists = lists_[second];
    lists.devices->clear();
    lists.sizes->clear();
    // One flag serves both slots and the last fill sets it; both lists come from the same
    // catalogue, so they agree.
    noDevice_ = true;
    int first = -1;
    for (int i = 0; i < catalogue_.size(); ++i) {
        // Rows and catalogue positions differ once an entry is skipped, which is why the position
        // travels as item data.
        if (!CameraCatalogue::isListed(catalogue_[i].name))
            continue;
        lists.devices->addItem(catalogue_[i].name, i);
        if (first < 0)
            first = i;
    }
    // With no listed camera each list gets one placeholder row without data, so chosenDevice and
    // applySize refuse it.
    if (first < 0) {
        lists.devices->addItem(tr("未检测到设备"));
        lists.sizes->addItem(tr("未检测到设备"));
        return;
    }
    noDevice_ = false;
    // After construction this is reached only from checkCam, where filling_ keeps the device
    // handler from applying the interim row.
    lists.devices->setCurrentIndex(0);
    fillSizes(second, first);
}

void CameraControlView::fillSizes(bool second, int deviceIndex) {
    QComboBox* sizes = lists_[second].sizes;
    // Blocked so that clearing and refilling do not call onSizeChanged with passing rows; callers
    // apply the size themselves.
    const QSignalBlocker quiet(sizes);
    sizes->clear();
    if (deviceIndex < 0 || deviceIndex >= catalogue_.size())
        return;
    const QList<QSize> offered = CameraCatalogue::captureSizes(catalogue_[deviceIndex]);
    for (const QSize& size : offered)
        sizes->addItem(QStringLiteral("%1 X %2").arg(size.width()).arg(size.height()), size);
    sizes->setCurrentIndex(CameraCatalogue::preferredSize(offered));
}

void CameraControlView::onIdChanged(int) {
    // filling_ is set while checkCam rebuilds the lists; its own pass applies the result
    // afterwards.
    if (filling_)
        return;
    const bool second = isSecond(sender());
    // A new device gets its own size list, preferring 640 × 480, and that format is applied at
    // once.
    fillSizes(second, chosenDevice(second));
    applySize(second);
}

void CameraControlView::onSizeChanged(int) {
    applySize(isSecond(sender()));
}

void CameraControlView::applySize(bool second) {
    if (filling_)
        return;
    const int device = chosenDevice(second);
    const QSize size = lists_[second].sizes->currentData().toSize();
    // No camera or no size chosen, as with the placeholder rows, means nothing is sent.
    if (device < 0 || !size.isValid() || size.isEmpty())
        return;
    // Example: catalogue device 1 at 320 × 240 for the second slot sends (1, 320, 240, true).
    BoxSite::instance().setCameraFormat(device, size.width(), size.height(), second);
    saveToDb();
}

void CameraControlView::onFaceValueChanged(int) {
    applyFace();
}

void CameraControlView::onFaceBtnClicked() {
    applyFace();
}

void CameraControlView::applyFace() {
    // The checkbox and slider always go together, so switching off still stores the chosen
    // strength.
    BoxSite::instance().setFaceEffect(faceCheck_->isChecked(), faceSlider_->value());
    saveToDb();
}

void CameraControlView::onBtnEnc() {
    stepFace(+1);
}

void CameraControlView::onBtnDec() {
    stepFace(-1);
}

void CameraControlView::stepFace(int delta) {
    const int wanted = faceSlider_->value() + delta;
    // Steps past 0 or the slider maximum are ignored.
    if (wanted < faceSlider_->minimum() || wanted > faceSlider_->maximum())
        return;
    // The slider's own change handler applies the new strength.
    faceSlider_->setValue(wanted);
}

void CameraControlView::onButtonClick() {
    // The slot comes from the button's id property; a call without a sender is treated as the main
    // slot.
    const bool second = sender() ? sender()->property("id").toInt() == 1 : false;
    const int device = chosenDevice(second);
    if (device < 0)
        return;
    // The signal carries the catalogue index, not the list row, and goes out before the dialog is
    // requested.
    emit sig_propertyShow(device);
    BoxSite::instance().showCameraProperty(device);
}

void CameraControlView::onDevicesChanged() {
    // A burst of notices (a hub with several devices) makes one new listing.
    if (!deviceTimer_.isActive())
        deviceTimer_.start();
}

void CameraControlView::checkCam() {
    QList<CameraDeviceInfo> found = CameraCatalogue::enumerateCameras();
    // An unchanged listing, with the same names and formats in the same order, leaves the page as
    // it is.
    if (found == catalogue_)
        return;
    // Both cameras keep their choice by name; their stored index follows the new order.
    QString names[2];
    int sizeRows[2];
    for (bool second : {false, true}) {
        // Read before fillDevices clears the lists.
        names[second] = lists_[second].devices->currentText();
        sizeRows[second] = lists_[second].sizes->currentIndex();
    }
    catalogue_ = std::move(found);

    // Repaints and the device handler are both held off while the four lists are rebuilt.
    setUpdatesEnabled(false);
    filling_ = true;
    bool kept[2] = {false, false};
    for (bool second : {false, true}) {
        fillDevices(second);
        QComboBox* devices = lists_[second].devices;
        // Exact, case-sensitive match: of two cameras with the same name, the first row wins.
        const int row = devices->findText(names[second], Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (noDevice_ || row < 0)
            continue;
        devices->setCurrentIndex(row);
        fillSizes(second, chosenDevice(second));
        // The old size row is kept only if it still exists in the new size list; otherwise the
        // preferred size stays.
        if (sizeRows[second] >= 0 && sizeRows[second] < lists_[second].sizes->count())
            lists_[second].sizes->setCurrentIndex(sizeRows[second]);
        kept[second] = true;
    }
    filling_ = false;
    setUpdatesEnabled(true);

    BoxSite& site = BoxSite::instance();
    for (bool second : {false, true}) {
        // A camera found again only has its stored index moved, so an open camera keeps running; a
        // lost choice has the list's current camera and size applied instead.
        if (kept[second])
            site.setCameraIndex(chosenDevice(second), second);
        else
            applySize(second);
    }
}

void CameraControlView::onCameraFailed(int deviceIndex, bool second, bool delivered, int cause) {
    // A camera that never delivered a picture gets the fuller open-failure text, which enumerates
    // the devices itself.
    if (!delivered) {
        tell(CameraCatalogue::openFailureText(deviceIndex, cause));
        return;
    }
    // The page's catalogue may already lack the device; then a generic camera 1 or 2 label stands
    // in.
    const QString name = deviceIndex >= 0 && deviceIndex < catalogue_.size()
                             ? catalogue_[deviceIndex].name
                             : (second ? tr("摄像头2") : tr("摄像头1"));
    tell(tr("摄像头“%1”已断开，已将其关闭。").arg(name));
    // The lists follow at once rather than after the device notice.
    checkCam();
}

void CameraControlView::tell(const QString& text) {
    // Window-modal without a nested event loop: the pipeline goes on while it is shown.
    auto* message = new QMessageBox(QMessageBox::Warning, tr("错误"), text, QMessageBox::Ok, this);
    // The page's light label text is meant for its dark panel, not for the box's light face.
    message->setStyleSheet(QStringLiteral("QLabel { color: palette(window-text); }"));
    // Each box deletes itself when closed.
    message->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so several failures can leave several boxes showing.
    message->open();
}

void CameraControlView::tellPublishFailureOnce() {
    // Once a run: the page's own line keeps saying it afterwards.
    static bool told = false;
    // The flag is static, so a page built later in the same run does not tell again.
    if (told || publishNotice_->text().isEmpty())
        return;
    told = true;
    tell(publishNotice_->text());
}

void CameraControlView::loadFromDb() {
    QMap<QString, QString> values;
    SettingsStore::instance().loadMap(SettingsSection, values);

    // Any value but "1", a missing one included, leaves face stretch off.
    faceCheck_->setChecked(values.value(QStringLiteral("faceopen")) == QStringLiteral("1"));
    bool ok = false;
    const int face = values.value(QStringLiteral("facevalue")).toInt(&ok);
    {
        // The face effect is applied once below, with both values read.
        const QSignalBlocker quiet(faceSlider_);
        // An unreadable or out-of-range strength leaves the slider where it is.
        if (ok && face >= faceSlider_->minimum() && face <= faceSlider_->maximum())
            faceSlider_->setValue(face);
    }

    for (bool second : {false, true}) {
        // With no camera listed, neither slot is applied.
        if (noDevice_)
            break;
        CameraLists& lists = lists_[second];
        // The stored value is a list row, not a catalogue index, so it names another camera if the
        // listing changed between runs.
        const int row = storedIndex(values, kDeviceKeys[second], lists.devices->count());
        if (row < 0) {
            // Nothing usable stored: the controller takes the camera the list shows.
            applySize(second);
            continue;
        }
        {
            const QSignalBlocker quiet(lists.devices);
            lists.devices->setCurrentIndex(row);
        }
        // Sizes are filled for the stored device while its handler was blocked; the stored size
        // row is then chosen if it is still in range.
        fillSizes(second, chosenDevice(second));
        const int sizeRow = storedIndex(values, kSizeKeys[second], lists.sizes->count());
        if (sizeRow >= 0) {
            const QSignalBlocker quiet(lists.sizes);
            lists.sizes->setCurrentIndex(sizeRow);
        }
        applySize(second);
    }
    // saveToDb returned early in the applySize calls above; set here, it lets applyFace's save
    // write every loaded value back.
    loaded_ = true;
    applyFace();
}

void CameraControlView::saveToDb() {
    if (!loaded_)
        return;
    QMap<QString, QString> values;
    values.insert(QStringLiteral("faceopen"), faceCheck_->isChecked() ? "1" : "0");
    values.insert(QStringLiteral("facevalue"), QString::number(faceSlider_->value()));
    for (bool second : {false, true}) {
        // Rows are stored, as loadFromDb expects; a list with no current row stores -1, which
        // storedIndex rejects on load.
        values.insert(QString::fromLatin1(kDeviceKeys[second]),
                      QString::number(lists_[second].devices->currentIndex()));
        values.insert(QString::fromLatin1(kSizeKeys[second]),
                      QString::number(lists_[second].sizes->currentIndex()));
    }
    SettingsStore::instance().saveMap(SettingsSection, values);
}
