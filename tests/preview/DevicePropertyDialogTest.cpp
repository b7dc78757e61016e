// The camera settings dialog: over a test camera's own controls, reached through the
// controller, and over a small table of controls of the kinds the test camera does not offer
// (it has only numbers), to show how every kind maps to its widget.
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QtTest>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BoxSite.h"
#include "CameraSource.h"
#include "DevicePropertyDialog.h"
#include "DevicePropertyDialogHandler.h"
#include "Legibility.h"
#include "TestCameraIndex.h"
#include "TestDevices.h"

namespace {

// The {} start zero-fills the control, and strncpy copies at most sizeof name - 1 bytes, so the
// last byte stays zero and the name is terminated even when it is cut short.
DeviceControl makeControl(int kind, const char* name, int minimum, int maximum, int step,
                          int defaultValue) {
    DeviceControl control{};
    control.kind = kind;
    std::strncpy(control.name, name, sizeof control.name - 1);
    control.minimum = minimum;
    control.maximum = maximum;
    control.step = step;
    control.defaultValue = defaultValue;
    return control;
}

// Controls kept in a table: values within the range are taken, a button counts its presses.
class TableControls final : public IDeviceControls {
public:
    // One control with its current value, menu labels and the number of times it was pressed as a
    // button.
    struct Entry {
        DeviceControl control;
        int value = 0;
        std::vector<std::string> menu;  // names by value - minimum; empty for a missing entry
        int presses = 0;
    };
    std::vector<Entry> entries;

    // Each method checks the index first and returns false for one outside entries, leaving its
    // output untouched.
    int GetControlCount() override { return int(entries.size()); }
    bool GetControl(int index, DeviceControl* control) override {
        if (!valid(index))
            return false;
        *control = entries[size_t(index)].control;
        return true;
    }
    // Maps a value to a label by subtracting the minimum. For "Power line" (minimum 0), value 2
    // gives at = 2, whose label is empty, so the call reports no entry. snprintf cuts the label to
    // size and terminates it.
    bool GetMenuEntry(int index, int value, char* buffer, int size) override {
        if (!valid(index))
            return false;
        const Entry& entry = entries[size_t(index)];
        const int at = value - entry.control.minimum;
        if (at < 0 || at >= int(entry.menu.size()) || entry.menu[size_t(at)].empty())
            return false;
        std::snprintf(buffer, size_t(size), "%s", entry.menu[size_t(at)].c_str());
        return true;
    }
    bool GetValue(int index, int* value) override {
        if (!valid(index))
            return false;
        *value = entries[size_t(index)].value;
        return true;
    }
    // A button only counts presses and accepts any value without storing it. Other kinds reject
    // values outside [minimum, maximum] and keep the old value.
    bool SetValue(int index, int value) override {
        if (!valid(index))
            return false;
        Entry& entry = entries[size_t(index)];
        if (entry.control.kind == DeviceControl::Button) {
            ++entry.presses;
            return true;
        }
        if (value < entry.control.minimum || value > entry.control.maximum)
            return false;
        entry.value = value;
        return true;
    }

private:
    bool valid(int index) const { return index >= 0 && index < int(entries.size()); }
};

// Finds the first visible top-level widget of type Window through qobject_cast, or null if none is
// visible.
template <typename Window>
Window* visibleWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Runs |call|; every settings dialog that shows meanwhile is handed to |act| and then closed.
// Returns how many showed.
int withDialogs(const std::function<void()>& call,
                const std::function<void(DevicePropertyDialog&)>& act) {
    // call is expected to block in a dialog's own event loop; the timer's ticks are delivered
    // there, and closing the dialog lets call return. If no dialog shows, the result is 0.
    int shown = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        DevicePropertyDialog* dialog = visibleWindow<DevicePropertyDialog>();
        if (!dialog)
            return;
        ++shown;
        act(*dialog);
        dialog->close();
    });
    poll.start();
    call();
    poll.stop();
    return shown;
}

int deviceValue(DevicePropertyDialog& dialog, int index) {
    // Stays in place if GetValue does not write it, so a failed read shows up as this number in
    // the comparisons.
    int value = -12345;
    dialog.controls().GetValue(index, &value);
    return value;
}

}  // namespace

class DevicePropertyDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void mapsEveryKindToItsWidget();
    void widgetsChangeTheControlsAndDefaultsRestore();
    void controllerReachesTheDialogOverTheTestCamera();
    void onlyTheSlotOnTheDeviceShowsItsSettings();
    void removedHandlerShowsNothing();
    void askYesNoAnswers_data();
    void askYesNoAnswers();

private:
    TableControls table();

    // Indexes of the two test cameras, looked up by name in initTestCase; -1 until found.
    int first_ = -1;
    int second_ = -1;
};

void DevicePropertyDialogTest::initTestCase() {
    qputenv("TERNBOX_VCAM_SUFFIX", "_propertydialog" + QByteArray::number(getpid()));
    QVERIFY(TestDevices::Register());
    const std::string tag = std::to_string(getpid());
    // Each name carries the process id, so cameraIndexOf finds this run's cameras and not those of
    // another run.
    for (const char* which : {"First", "Second"}) {
        TestCamera camera;
        camera.name = std::string("Settings ") + which + " " + tag;
        camera.caps = "video/x-raw,format=BGR,width=640,height=480,framerate=30/1";
        QVERIFY(TestDevices::AddCamera(camera));
    }
    first_ = cameraIndexOf("Settings First " + tag);
    second_ = cameraIndexOf("Settings Second " + tag);
    QVERIFY(first_ >= 0);
    QVERIFY(second_ >= 0);
}

// Closes the second camera before the main one, so each test starts with neither open.
void DevicePropertyDialogTest::cleanup() {
    BoxSite& site = BoxSite::instance();
    if (site.isSecondCameraOpen())
        site.toggleSecondCamera();
    site.closeMainCamera();
}

// One control of each kind. Each starting value differs from its default (250 against 100, 0
// against 1, 3 against 1), so restoring defaults shows up in the values.
TableControls DevicePropertyDialogTest::table() {
    TableControls controls;
    controls.entries.push_back(
        {makeControl(DeviceControl::Integer, "Zoom", 100, 500, 10, 100), 250, {}, 0});
    controls.entries.push_back(
        {makeControl(DeviceControl::Boolean, "Auto focus", 0, 1, 1, 1), 0, {}, 0});
    // Value 2 has no entry, as V4L2 menus may leave values out.
    controls.entries.push_back({makeControl(DeviceControl::Menu, "Power line", 0, 3, 1, 1),
                                3,
                                {"Off", "50 Hz", "", "60 Hz"},
                                0});
    controls.entries.push_back(
        {makeControl(DeviceControl::Button, "Reset pan", 0, 0, 0, 0), 0, {}, 0});
    return controls;
}

void DevicePropertyDialogTest::mapsEveryKindToItsWidget() {
    TableControls controls = table();
    DevicePropertyDialog dialog(controls, QStringLiteral("Capture Property"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Capture Property"));

    // An integer control gets a slider plus a value box sharing its range, step and value.
    auto* slider = qobject_cast<QSlider*>(dialog.editor(0));
    QVERIFY(slider);
    QCOMPARE(slider->minimum(), 100);
    QCOMPARE(slider->maximum(), 500);
    QCOMPARE(slider->singleStep(), 10);
    QCOMPARE(slider->value(), 250);
    QSpinBox* box = dialog.valueBox(0);
    QVERIFY(box);
    QCOMPARE(box->minimum(), 100);
    QCOMPARE(box->maximum(), 500);
    QCOMPARE(box->value(), 250);

    auto* check = qobject_cast<QCheckBox*>(dialog.editor(1));
    QVERIFY(check);
    QCOMPARE(check->text(), QStringLiteral("Auto focus"));
    QVERIFY(!check->isChecked());

    auto* list = qobject_cast<QComboBox*>(dialog.editor(2));
    QVERIFY(list);
    // Three items for four values, because value 2 has no label. Value 3 therefore sits at index
    // 2, so the list index is not simply value minus minimum.
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->itemText(0), QStringLiteral("Off"));
    QCOMPARE(list->itemText(2), QStringLiteral("60 Hz"));
    QCOMPARE(list->currentText(), QStringLiteral("60 Hz"));

    auto* button = qobject_cast<QPushButton*>(dialog.editor(3));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Reset pan"));

    QVERIFY(!dialog.valueBox(1) && !dialog.valueBox(2) && !dialog.valueBox(3));
    // No editor exists beyond the last control.
    QVERIFY(!dialog.editor(4));
    // Nothing was written by merely showing the values.
    QCOMPARE(controls.entries[0].value, 250);
    QCOMPARE(controls.entries[3].presses, 0);
}

void DevicePropertyDialogTest::widgetsChangeTheControlsAndDefaultsRestore() {
    TableControls controls = table();
    DevicePropertyDialog dialog(controls, QStringLiteral("Capture Property"));
    auto* slider = qobject_cast<QSlider*>(dialog.editor(0));
    QSpinBox* box = dialog.valueBox(0);

    // A single step adds the step of 10: 250 becomes 260, and the box follows.
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(controls.entries[0].value, 260);
    QCOMPARE(box->value(), 260);
    // A typed value between steps goes to the device on the step grid.
    box->setValue(333);
    // 333 lies 23.3 steps above the minimum of 100, so the device gets 100 + 23 × 10 = 330, and
    // the slider moves there as well.
    QCOMPARE(controls.entries[0].value, 330);
    QCOMPARE(slider->value(), 330);

    qobject_cast<QCheckBox*>(dialog.editor(1))->click();
    QCOMPARE(controls.entries[1].value, 1);
    qobject_cast<QComboBox*>(dialog.editor(2))->setCurrentIndex(1);
    QCOMPARE(controls.entries[2].value, 1);
    // Index 0 maps back to value 0, so the list writes values, not indexes.
    qobject_cast<QComboBox*>(dialog.editor(2))->setCurrentIndex(0);
    QCOMPARE(controls.entries[2].value, 0);
    qobject_cast<QPushButton*>(dialog.editor(3))->click();
    QCOMPARE(controls.entries[3].presses, 1);

    // Changed behind the dialog's back, so the defaults button must write every control and not
    // only those the dialog changed.
    controls.entries[1].value = 0;
    dialog.defaultsButton()->click();
    QCOMPARE(controls.entries[0].value, 100);
    QCOMPARE(controls.entries[1].value, 1);
    QCOMPARE(controls.entries[2].value, 1);
    // Defaults never press a button.
    QCOMPARE(controls.entries[3].presses, 1);
    QCOMPARE(slider->value(), 100);
    QCOMPARE(box->value(), 100);
    // The widgets reload after the defaults: the checkbox is checked for default 1, and the list
    // shows the label for value 1.
    QVERIFY(qobject_cast<QCheckBox*>(dialog.editor(1))->isChecked());
    QCOMPARE(qobject_cast<QComboBox*>(dialog.editor(2))->currentText(), QStringLiteral("50 Hz"));
}

void DevicePropertyDialogTest::controllerReachesTheDialogOverTheTestCamera() {
    // The dialog can only show while a handler exists; removedHandlerShowsNothing checks the other
    // case.
    DevicePropertyDialogHandler handler;
    BoxSite& site = BoxSite::instance();
    site.setCameraFormat(first_, 640, 480, false);

    QString caption;
    QRect frame;
    QStringList labels;
    QRect arrow;
    double arrowContrast = 0;
    int count = 0;
    int before = 0;
    int moved = 0;
    const int shown = withDialogs([&] { site.showCameraProperty(first_); },
                                  [&](DevicePropertyDialog& dialog) {
                                      caption = dialog.windowTitle();
                                      frame = dialog.frameGeometry();
                                      for (QLabel* label : dialog.findChildren<QLabel*>())
                                          labels.append(label->text());
                                      // The number boxes keep their step arrows.
                                      QSpinBox* box = dialog.valueBox(0);
                                      // Computes where the style draws the up arrow, so the
                                      // grabbed image can be measured there.
                                      QStyleOptionSpinBox option;
                                      option.initFrom(box);
                                      option.subControls = QStyle::SC_All;
                                      option.buttonSymbols = box->buttonSymbols();
                                      option.frame = true;
                                      arrow = box->style()->subControlRect(
                                          QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, box);
                                      arrowContrast = drawnContrast(box->grab().toImage(), arrow);
                                      QVERIFY(dialog.isModal());
                                      count = dialog.controls().GetControlCount();
                                      for (int i = 0; i < count; ++i) {
                                          auto* slider = qobject_cast<QSlider*>(dialog.editor(i));
                                          QVERIFY(slider);
                                          // Every control of the test camera maps to a slider over
                                          // -1000..1000 that shows the device's value.
                                          QCOMPARE(slider->minimum(), -1000);
                                          QCOMPARE(slider->maximum(), 1000);
                                          QCOMPARE(slider->value(), deviceValue(dialog, i));
                                      }
                                      // Page steps are a tenth of the range.
                                      auto* first = qobject_cast<QSlider*>(dialog.editor(0));
                                      before = deviceValue(dialog, 0);
                                      // A page step over 2000 units adds 200, as checked below.
                                      first->triggerAction(QAbstractSlider::SliderPageStepAdd);
                                      moved = deviceValue(dialog, 0);
                                      QCOMPARE(dialog.valueBox(0)->value(), moved);
                                  });
    QCOMPARE(shown, 1);
    QCOMPARE(caption, QStringLiteral("Capture Property"));
    // The camera's controls in words, not its raw names.
    QVERIFY2(labels.contains(QStringLiteral("亮度")) && labels.contains(QStringLiteral("色调")),
             qPrintable(labels.join(QLatin1Char(','))));
    QVERIFY(!labels.contains(QStringLiteral("BRIGHTNESS")));
    QVERIFY(arrow.width() >= 8 && arrow.height() >= 6);
    QVERIFY2(arrowContrast >= 3.0, qPrintable(QString::number(arrowContrast)));
    // No owner window here: it opens in the middle of the screen, not at its corner.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())));
    // The centre check only applies when the dialog fits inside the area. It allows 2 pixels of
    // Manhattan distance for rounding.
    if (frame.width() < area.width() && frame.height() < area.height())
        QVERIFY((frame.center() - area.center()).manhattanLength() <= 2);
    // The test camera offers four controls.
    QCOMPARE(count, 4);
    QCOMPARE(moved, before + 200);
    // The source was made for its settings only; it does not run until the camera is opened.
    QVERIFY(site.cameraSlot(false).source);
    QVERIFY(!site.isMainCameraOpen());

    // The device kept the value: the next dialog reads it, and the defaults put it back.
    int shownValue = 0;
    int restored = -1;
    QCOMPARE(withDialogs([&] { site.showCameraProperty(first_); },
                         [&](DevicePropertyDialog& dialog) {
                             shownValue = qobject_cast<QSlider*>(dialog.editor(0))->value();
                             dialog.defaultsButton()->click();
                             restored = deviceValue(dialog, 0);
                         }),
             1);
    // The value written by the page step is still on the device when the dialog opens again.
    QCOMPARE(shownValue, before + 200);
    // The middle of the range, as the camera describes its default.
    QCOMPARE(restored, 0);

    // The camera opens from the source the dialog used.
    QVERIFY(site.openMainCamera());
    QVERIFY(site.isMainCameraOpen());
}

void DevicePropertyDialogTest::onlyTheSlotOnTheDeviceShowsItsSettings() {
    DevicePropertyDialogHandler handler;
    BoxSite& site = BoxSite::instance();
    site.setCameraFormat(first_, 640, 480, false);
    site.setCameraFormat(second_, 640, 480, true);
    site.toggleSecondCamera();
    QVERIFY(site.isSecondCameraOpen());

    // With the device open in the second slot, its settings show once and the main slot makes no
    // source.
    QCOMPARE(withDialogs([&] { site.showCameraProperty(second_); }, [](DevicePropertyDialog&) {}),
             1);
    QVERIFY(!site.cameraSlot(false).source);
    // The second slot never makes a source for its settings.
    site.toggleSecondCamera();
    // Once the second camera is closed, asking for its settings shows nothing.
    QCOMPARE(withDialogs([&] { site.showCameraProperty(second_); }, [](DevicePropertyDialog&) {}),
             0);
    QVERIFY(!site.isSecondCameraOpen());
}

void DevicePropertyDialogTest::removedHandlerShowsNothing() {
    // A source made directly, outside the controller; showProperty shows a dialog only while a
    // handler exists.
    CameraSource camera(first_, 640, 480);
    {
        DevicePropertyDialogHandler handler;
        QCOMPARE(withDialogs([&] { camera.showProperty(nullptr); }, [](DevicePropertyDialog&) {}),
                 1);
    }
    // The handler is gone, so the same call shows no dialog.
    QCOMPARE(withDialogs([&] { camera.showProperty(nullptr); }, [](DevicePropertyDialog&) {}), 0);
}

void DevicePropertyDialogTest::askYesNoAnswers_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void DevicePropertyDialogTest::askYesNoAnswers() {
    QFETCH(int, button);
    QFETCH(bool, answer);
    DevicePropertyDialogHandler handler;
    QString title;
    QString text;
    QTimer poll;
    poll.setInterval(10);
    // Clicks the row's button on whichever message box shows; AskYesNo blocks in that box's loop
    // until then.
    connect(&poll, &QTimer::timeout, [&] {
        if (QMessageBox* box = visibleWindow<QMessageBox>()) {
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::StandardButton(button))->click();
        }
    });
    poll.start();
    const bool result = handler.AskYesNo(nullptr, "Setting:", "是否设置视频输入源？");
    poll.stop();
    // Yes gives true and No gives false, with the title and text passed through unchanged.
    QCOMPARE(result, answer);
    QCOMPARE(title, QStringLiteral("Setting:"));
    QCOMPARE(text, QStringLiteral("是否设置视频输入源？"));
}

QTEST_MAIN(DevicePropertyDialogTest)
#include "DevicePropertyDialogTest.moc"
