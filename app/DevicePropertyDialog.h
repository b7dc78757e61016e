#pragma once

#include <QString>
#include <vector>

#include "CustomShowDialog.h"
#include "mediapump/IPropertyDialogHandler.h"

class QPushButton;
class QSlider;
class QSpinBox;
class QWidget;

// A capture device's own settings, one row per control: a slider with a spin box for a number,
// a check box for a switch, a list for a menu and a push button for an action. Every change goes
// to the device at once; "默认值" puts every control back to the device's default.
class DevicePropertyDialog : public CustomShowDialog {
    Q_OBJECT

public:
    // |controls| must outlive the dialog.
    DevicePropertyDialog(IDeviceControls& controls, const QString& caption,
                         QWidget* parent = nullptr);
    ~DevicePropertyDialog() override;

    IDeviceControls& controls() const { return controls_; }
    QString caption() const { return caption_; }

    // The widget that edits control |index|: QSlider, QCheckBox, QComboBox or QPushButton; null
    // for a control the device would not describe.
    QWidget* editor(int index) const;
    // The spin box beside a number's slider; null for other kinds.
    QSpinBox* valueBox(int index) const;
    QPushButton* defaultsButton() const { return defaultsButton_; }
    QPushButton* doneButton() const { return doneButton_; }

    // What the dialog calls a control the device names |raw|.
    static QString displayName(const QString& raw);

public slots:
    void onDefaultsClicked();
    // Shows what the device now holds for every control.
    void refreshValues();

protected:
    void drawBackground(QPainter& painter) override;

private:
    struct Row {
        int index = -1;
        DeviceControl control{};
        QWidget* editor = nullptr;
        QSpinBox* valueBox = nullptr;
    };

    void addRow(int index, const DeviceControl& control);
    void applyValue(int index, int value);
    void showValue(const Row& row);
    const Row* findRow(int index) const;

    IDeviceControls& controls_;
    QString caption_;
    std::vector<Row> rows_;
    QPushButton* defaultsButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};
