/*
 * Builds a camera property dialog from an IDeviceControls source. The constructor asks for each
 * control's description and makes one Row per control of a known kind: a slider with a spin box, a
 * check box, a list or a button. It then lays the rows into a grid. Every edit goes through
 * applyValue, which snaps integers to the device's step, writes the value, and reads the device
 * back through showValue so the editors show what the device holds. Signal blockers in showValue
 * keep that read-back from writing again, and the defaults button writes each control's default
 * before refreshing every row.
 */
#include "DevicePropertyDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "DebugOutput.h"
#include "SkinStyle.h"

namespace {

// Room for a menu entry's name; V4L2 names are at most 32 bytes.
constexpr int kMenuNameSize = 128;

// strnlen bounds the read to the array's size, so a name that fills the array without a
// terminating zero is still cut at its end.
QString controlName(const DeviceControl& control) {
    return DevicePropertyDialog::displayName(
        QString::fromUtf8(control.name, qsizetype(strnlen(control.name, sizeof control.name))));
}

// A step the device gives as 0 or less would make every position the same value.
int stepOf(const DeviceControl& control) {
    return control.step > 0 ? control.step : 1;
}

// The nearest value the device accepts: on the step grid from the minimum, within the range.
int snapToStep(const DeviceControl& control, int value) {
    // Rounds to the nearest step counted from the minimum, in 64 bits so value minus minimum
    // cannot overflow. With minimum 0 and step 10, value 14 gives (14+5)/10*10 = 10, and value 15
    // gives 20. A result past either end is clamped to it.
    const long long step = stepOf(control);
    const long long offset = (long long)value - control.minimum;
    const long long snapped = control.minimum + (offset + step / 2) / step * step;
    return int(std::clamp<long long>(snapped, control.minimum, control.maximum));
}

QString dialogStyleSheet() {
    const SkinStyle& skin = SkinStyle::instance();
    return QStringLiteral(
               "QLabel { color: #A3ABB8; }"
               "QCheckBox { color: #E4E8EE; spacing: 6px; }"
               "QCheckBox::indicator { width: 16px; height: 16px; image: url(%1); }"
               "QCheckBox::indicator:checked { image: url(%2); }"
               "QComboBox { color: #E4E8EE; }"
               "QComboBox QAbstractItemView { color: #E4E8EE; background: #1A1E25;"
               " selection-background-color: #163631; }"
               "QSlider::groove:horizontal { height: 4px; background: #272C35;"
               " border-radius: 2px; }"
               "QSlider::sub-page:horizontal { background: #2CC9B0; border-radius: 2px; }"
               "QSlider::handle:horizontal { width: 12px; margin: -5px 0; border-radius: 6px;"
               " background: #E4E8EE; }"
               ".QPushButton { color: #E4E8EE; background: #2A303A; border: 1px solid #363C48;"
               " border-radius: 4px; padding: 4px 14px; }"
               ".QPushButton:hover { background: #343B47; }"
               ".QPushButton:pressed { color: #2CC9B0; }")
        .arg(skin.skinPath(QStringLiteral("check_normal.png")),
             skin.skinPath(QStringLiteral("check_checked.png")));
}

}  // namespace

DevicePropertyDialog::DevicePropertyDialog(IDeviceControls& controls, const QString& caption,
                                           QWidget* parent)
    : CustomShowDialog(parent), controls_(controls), caption_(caption) {
    setWindowTitle(caption);
    setStyleSheet(dialogStyleSheet());

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    contentsLayout()->setContentsMargins(16, 18, 16, 12);
    contentsLayout()->addLayout(grid);

    // A control the source cannot describe is skipped with a debug note. Its index simply has no
    // row, because a Row keeps the device index rather than its place in rows_.
    const int count = controls_.GetControlCount();
    for (int index = 0; index < count; ++index) {
        DeviceControl control{};
        if (!controls_.GetControl(index, &control)) {
            debugOutput("DevicePropertyDialog: control %d is not described", index);
            continue;
        }
        addRow(index, control);
    }
    for (const Row& row : rows_) {
        const int line = grid->rowCount();
        // Buttons and check boxes carry their name on themselves, so only the other kinds get a
        // label in column 0. An editor without a spin box spans columns 1 and 2.
        if (row.control.kind != DeviceControl::Button && row.control.kind != DeviceControl::Boolean)
            grid->addWidget(new QLabel(controlName(row.control), this), line, 0);
        if (row.valueBox) {
            grid->addWidget(row.editor, line, 1);
            grid->addWidget(row.valueBox, line, 2);
        } else {
            grid->addWidget(row.editor, line, 1, 1, 2);
        }
    }
    if (rows_.empty())
        grid->addWidget(new QLabel(tr("该设备没有可调节的参数"), this), 0, 0);

    defaultsButton_ = new QPushButton(tr("默认值"), this);
    doneButton_ = new QPushButton(tr("关闭"), this);
    connect(defaultsButton_, &QPushButton::clicked, this, &DevicePropertyDialog::onDefaultsClicked);
    connect(doneButton_, &QPushButton::clicked, this, &DevicePropertyDialog::closeDialog);
    // With no rows the grid shows only the notice, and the defaults button is disabled because
    // there is nothing to reset.
    defaultsButton_->setEnabled(!rows_.empty());
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 14, 0, 0);
    buttons->addWidget(defaultsButton_);
    buttons->addStretch();
    buttons->addWidget(doneButton_);
    contentsLayout()->addStretch();
    contentsLayout()->addLayout(buttons);

    // Editors are filled from the device only after all rows exist; addRow sets no values itself.
    refreshValues();
    setMinimumWidth(420);
    adjustSize();
}

DevicePropertyDialog::~DevicePropertyDialog() = default;

QString DevicePropertyDialog::displayName(const QString& raw) {
    // Cameras name their controls in English, as capitals with underscores ("WHITE_BALANCE")
    // or as words ("White Balance Temperature, Auto"): the common ones in the program's words.
    static const QList<QPair<QString, QString>> known = {
        {QStringLiteral("brightness"), tr("亮度")},
        {QStringLiteral("contrast"), tr("对比度")},
        {QStringLiteral("saturation"), tr("饱和度")},
        {QStringLiteral("hue"), tr("色调")},
        {QStringLiteral("gamma"), tr("伽马")},
        {QStringLiteral("sharpness"), tr("清晰度")},
        {QStringLiteral("gain"), tr("增益")},
        {QStringLiteral("white balance temperature auto"), tr("自动白平衡")},
        {QStringLiteral("white balance automatic"), tr("自动白平衡")},
        {QStringLiteral("white balance temperature"), tr("白平衡色温")},
        {QStringLiteral("white balance"), tr("白平衡")},
        {QStringLiteral("backlight compensation"), tr("背光补偿")},
        {QStringLiteral("power line frequency"), tr("电源频率（防闪烁）")},
        {QStringLiteral("exposure auto"), tr("自动曝光")},
        {QStringLiteral("auto exposure"), tr("自动曝光")},
        {QStringLiteral("exposure absolute"), tr("曝光时间")},
        {QStringLiteral("exposure time absolute"), tr("曝光时间")},
        {QStringLiteral("exposure"), tr("曝光")},
        {QStringLiteral("focus auto"), tr("自动对焦")},
        {QStringLiteral("focus automatic continuous"), tr("自动对焦")},
        {QStringLiteral("focus absolute"), tr("对焦")},
        {QStringLiteral("zoom absolute"), tr("缩放")},
        {QStringLiteral("pan absolute"), tr("水平转动")},
        {QStringLiteral("tilt absolute"), tr("垂直转动")},
    };
    // Lower-cases the name, turns runs of underscores, commas and parentheses into single spaces
    // and squeezes blanks, then looks for an exact match. "White Balance Temperature, Auto"
    // becomes "white balance temperature auto" and takes that entry. Because matches are exact,
    // the shorter "white balance" entry never catches the longer names.
    QString words = raw.toLower();
    words.replace(QRegularExpression(QStringLiteral("[_,()]+")), QStringLiteral(" "));
    words = words.simplified();
    for (const auto& [english, chinese] : known) {
        if (words == english)
            return chinese;
    }
    // A name made only of separators cleans down to nothing and is returned as given.
    if (words.isEmpty())
        return raw;
    // Others read as a sentence: "ROLL_ABSOLUTE" becomes "Roll absolute".
    words[0] = words[0].toUpper();
    return words;
}

// A control of an unknown kind gets no row, so it has no editor and findRow never finds it.
void DevicePropertyDialog::addRow(int index, const DeviceControl& control) {
    Row row;
    row.index = index;
    row.control = control;
    switch (control.kind) {
        case DeviceControl::Integer: {
            auto* slider = new QSlider(Qt::Horizontal, this);
            auto* box = new QSpinBox(this);
            slider->setRange(control.minimum, control.maximum);
            slider->setSingleStep(stepOf(control));
            // The page step is a tenth of the span but never less than one step, so 0..255 with
            // step 1 pages by 25. The span is taken in 64 bits because maximum minus minimum can
            // exceed an int.
            const long long span = (long long)control.maximum - control.minimum;
            slider->setPageStep(int(std::max<long long>(stepOf(control), span / 10)));
            box->setRange(control.minimum, control.maximum);
            box->setSingleStep(stepOf(control));
            box->setMinimumWidth(70);
            // A typed number goes to the device once it is complete, not digit by digit.
            box->setKeyboardTracking(false);
            connect(slider, &QSlider::valueChanged, this,
                    [this, index](int value) { applyValue(index, value); });
            // The slider and the spin box both go to applyValue. Its read-back then sets both with
            // their signals blocked, so neither echoes the other.
            connect(box, &QSpinBox::valueChanged, this,
                    [this, index](int value) { applyValue(index, value); });
            row.editor = slider;
            row.valueBox = box;
            break;
        }
        case DeviceControl::Boolean: {
            auto* check = new QCheckBox(controlName(control), this);
            connect(check, &QCheckBox::toggled, this,
                    [this, index](bool on) { applyValue(index, on ? 1 : 0); });
            row.editor = check;
            break;
        }
        case DeviceControl::Menu: {
            auto* list = new QComboBox(this);
            for (int value = control.minimum; value <= control.maximum; ++value) {
                char name[kMenuNameSize] = {};
                // Menus may leave values out; only the named ones are offered.
                if (controls_.GetMenuEntry(index, value, name, int(sizeof name)))
                    list->addItem(QString::fromUtf8(name, qsizetype(strnlen(name, sizeof name))),
                                  value);
                // The loop ends here rather than through its test, so value is never incremented
                // past the maximum, which could overflow when the maximum is INT_MAX.
                if (value == control.maximum)
                    break;
            }
            // The item data holds the device value rather than the item's position, since menu
            // values may have gaps. Item -1, meaning no selection, writes nothing.
            connect(list, &QComboBox::currentIndexChanged, this, [this, index, list](int item) {
                if (item >= 0)
                    applyValue(index, list->itemData(item).toInt());
            });
            row.editor = list;
            break;
        }
        case DeviceControl::Button: {
            auto* button = new QPushButton(controlName(control), this);
            // A button writes 1 to act and gets no read-back, since it holds no value to show.
            connect(button, &QPushButton::clicked, this, [this, index] {
                if (!controls_.SetValue(index, 1))
                    debugOutput("DevicePropertyDialog: control %d did not act", index);
            });
            row.editor = button;
            break;
        }
        default:
            debugOutput("DevicePropertyDialog: control %d has unknown kind %d", index,
                        control.kind);
            return;
    }
    row.editor->setObjectName(QStringLiteral("control%1").arg(index));
    rows_.push_back(row);
}

// An index with no row is ignored. Only Integer values are snapped; the check box and list pass
// theirs unchanged.
void DevicePropertyDialog::applyValue(int index, int value) {
    const Row* row = findRow(index);
    if (!row)
        return;
    const int wanted =
        row->control.kind == DeviceControl::Integer ? snapToStep(row->control, value) : value;
    if (!controls_.SetValue(index, wanted))
        debugOutput("DevicePropertyDialog: control %d refused %d", index, wanted);
    // The device may round or refuse: the row shows what it holds now.
    showValue(*row);
}

// Buttons, and rows whose value cannot be read, leave their editors as they are.
void DevicePropertyDialog::showValue(const Row& row) {
    int value = 0;
    if (row.control.kind == DeviceControl::Button || !controls_.GetValue(row.index, &value))
        return;
    // Blocking the editor's signals, and the spin box's below, keeps these setters from calling
    // applyValue and writing back to the device.
    const QSignalBlocker editorBlocker(row.editor);
    if (auto* slider = qobject_cast<QSlider*>(row.editor)) {
        const QSignalBlocker boxBlocker(row.valueBox);
        slider->setValue(value);
        row.valueBox->setValue(value);
    } else if (auto* check = qobject_cast<QCheckBox*>(row.editor)) {
        check->setChecked(value != 0);
    } else if (auto* list = qobject_cast<QComboBox*>(row.editor)) {
        // A value missing from the list gives findData -1, which clears the selection.
        list->setCurrentIndex(list->findData(value));
    }
}

// Buttons are skipped because writing to one makes it act. A refused default is only logged, and
// the refresh then shows what the device kept.
void DevicePropertyDialog::onDefaultsClicked() {
    for (const Row& row : rows_) {
        if (row.control.kind == DeviceControl::Button)
            continue;
        if (!controls_.SetValue(row.index, row.control.defaultValue))
            debugOutput("DevicePropertyDialog: control %d refused its default %d", row.index,
                        row.control.defaultValue);
    }
    refreshValues();
}

void DevicePropertyDialog::refreshValues() {
    for (const Row& row : rows_)
        showValue(row);
}

QWidget* DevicePropertyDialog::editor(int index) const {
    const Row* row = findRow(index);
    return row ? row->editor : nullptr;
}

QSpinBox* DevicePropertyDialog::valueBox(int index) const {
    const Row* row = findRow(index);
    return row ? row->valueBox : nullptr;
}

// A linear search by device index; null when that control got no row.
const DevicePropertyDialog::Row* DevicePropertyDialog::findRow(int index) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [index](const Row& row) { return row.index == index; });
    return found != rows_.end() ? &*found : nullptr;
}

void DevicePropertyDialog::drawBackground(QPainter& painter) {
    CustomShowDialog::drawBackground(painter);
    // The frame has no title of its own: the caption sits in its top band.
    painter.setPen(QColor(0xE4, 0xE8, 0xEE));
    // The caption box starts 20 pixels in, leaves 60 pixels free at the right edge, and fills the
    // 46-pixel top band less 2.
    painter.drawText(QRect(20, 0, width() - 80, BorderTop - 2), Qt::AlignLeft | Qt::AlignVCenter,
                     caption_);
}
