#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>

#include "CameraCatalogue.h"

class ButtonSkin;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

// The control panel's camera page (tab 0): the main and the second camera with their capture
// sizes, the face stretch and each camera's own settings. It follows cameras being plugged in
// and pulled out, and acts on the pipeline only through the controller.
//
// Every list item names a camera by its catalogue index (its place in the capture library's
// device order), which is what the controller opens; virtual cameras and the program's own
// output are never listed, so the list position can differ from that index.
class CameraControlView : public QWidget {
    Q_OBJECT

public:
    static constexpr int FaceMaximum = 100;
    // Settings section of the page.
    static constexpr int SettingsSection = 3;
    // How long after a device notice the cameras are listed again.
    static constexpr int DeviceSettleMs = 1000;

    explicit CameraControlView(QWidget* parent = nullptr);
    ~CameraControlView() override;

    QComboBox* deviceList(bool second) const { return lists_[second].devices; }
    QComboBox* sizeList(bool second) const { return lists_[second].sizes; }
    ButtonSkin* propertyButton(bool second) const { return lists_[second].property; }
    QCheckBox* faceCheck() const { return faceCheck_; }
    QSlider* faceSlider() const { return faceSlider_; }
    // Offers the program's picture to other programs as a PipeWire camera.
    QCheckBox* pipeWireCheck() const { return pipeWireCheck_; }
    // Says why other programs cannot read the camera; hidden while they can.
    QLabel* publishNotice() const { return publishNotice_; }
    ButtonSkin* faceDecreaseButton() const { return faceDec_; }
    ButtonSkin* faceIncreaseButton() const { return faceEnc_; }

    const QList<CameraDeviceInfo>& catalogue() const { return catalogue_; }
    bool isFilling() const { return filling_; }
    bool hasNoDevice() const { return noDevice_; }
    // The catalogue index of the camera chosen in a device list; -1 when none is listed.
    int chosenDevice(bool second) const;

signals:
    void sig_propertyShow(int deviceIndex);

public slots:
    void checkCam();
    void onButtonClick();
    void onIdChanged(int index);
    void onSizeChanged(int index);
    void onFaceValueChanged(int value);
    void onFaceBtnClicked();
    void onBtnEnc();
    void onBtnDec();
    void loadFromDb();
    void saveToDb();

private slots:
    void onDevicesChanged();
    void onCameraFailed(int deviceIndex, bool second, bool delivered, int cause);
    void onPipeWireClicked();

private:
    struct CameraLists {
        QComboBox* devices = nullptr;
        QComboBox* sizes = nullptr;
        ButtonSkin* property = nullptr;
    };

    QWidget* buildCameraSection(int which);
    QWidget* buildFaceSection();
    QWidget* buildOutputSection();
    // Which camera's lists |widget| belongs to; the main camera's for anything else.
    bool isSecond(QObject* widget) const;
    void fillDevices(bool second);
    void fillSizes(bool second, int deviceIndex);
    void applySize(bool second);
    void applyFace();
    void stepFace(int delta);
    void tell(const QString& text);
    void tellPublishFailureOnce();

    QList<CameraDeviceInfo> catalogue_;
    CameraLists lists_[2];
    QCheckBox* faceCheck_ = nullptr;
    QSlider* faceSlider_ = nullptr;
    ButtonSkin* faceDec_ = nullptr;
    ButtonSkin* faceEnc_ = nullptr;
    QCheckBox* pipeWireCheck_ = nullptr;
    QLabel* publishNotice_ = nullptr;
    bool filling_ = false;
    bool noDevice_ = true;
    // Settings are written only after they were read: a page closed before its first event
    // loop turn must not overwrite them with its defaults.
    bool loaded_ = false;
    QTimer deviceTimer_;
};
