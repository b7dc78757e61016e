/*
 * Assembles the application's appearance from static helpers: a font picked by whether one family
 * is installed, a fixed dark palette, and style-sheet text whose image URLs come from the skin.
 * apply installs all of these on the whole application in a set order. jumpToClick changes how one
 * slider answers clicks by giving it its own proxy style. describe sets the accessible name and
 * tool tip of a single control.
 */
#include "AppLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QProxyStyle>
#include <QSlider>
#include <QStyleFactory>
#include <QWidget>

#include "SkinStyle.h"

namespace {

// Proxy style whose one change is to name the left button for SH_Slider_AbsoluteSetButtons, the
// hint by which a slider moves its handle straight to the click point; every other hint goes to
// the wrapped style.
class JumpToClickStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

// Both the installation check and QFont use these exact family names, so they must match the
// installed font's family name as the font database reports it.
const QString kYahei = QStringLiteral("微软雅黑");
const QString kSong = QStringLiteral("宋体");

}  // namespace

QString AppLook::fontFamily(bool yaheiInstalled) {
    return yaheiInstalled ? kYahei : kSong;
}

bool AppLook::isYaheiInstalled() {
    return QFontDatabase::hasFamily(kYahei);
}

// Sized in pixels (FontPixelSize, 13) rather than points.
QFont AppLook::applicationFont() {
    QFont font(fontFamily(isYaheiInstalled()));
    font.setPixelSize(FontPixelSize);
    return font;
}

// The combo-box background is a border image sliced 27px in from the left and right, so those ends
// keep their size and only the middle stretches with the box. %1 to %3 are filled in order from
// the three skin paths in the arg call. The tab runs inside the literals are only whitespace
// between rules.
QString AppLook::styleSheet(const SkinStyle& skin) {
    const QString comboBox =
        QStringLiteral(
            "QComboBox{border: 1px solid gray; background: transparent; border-image: url(%1) 0 "
            "27px 0 27px stretch stretch; padding: 2px 10px 2px 10px; }"
            "\t\t\t\t\t\t\t\tQComboBox::drop-down{border:0px; background: transparent;} "
            "\t\t\t\t\t\t\t\tQComboBox::down-arrow{image: url(%2); margin: 2px 10px 0 0;}"
            "\t\t\t\t\t\t\t\tQComboBox::down-arrow:on{image: url(%3); margin: 2px 10px 0 0;}")
            .arg(skin.skinPath(QStringLiteral("main/bg_combox.png")),
                 skin.skinPath(QStringLiteral("main/btn_combox_on.png")),
                 skin.skinPath(QStringLiteral("main/btn_combox_off.png")));
    // Only the vertical bar is styled: 12px wide, a handle image at least 20px tall, and the step
    // buttons, arrows and page areas collapsed to zero size, so only the handle shows on a
    // transparent track.
    const QString scrollBar =
        QStringLiteral(
            "QScrollBar:vertical {border: 0; background: transparent; width: 12px; margin: 0 0 0 "
            "0;}"
            "\t\t\t\t\t\t\t\t\tQScrollBar::handle:vertical {border: 0; image: url(%1); min-height: "
            "20px; margin: 0 0 0 0;}"
            "\t\t\t\t\t\t\t\t\tQScrollBar::add-line:vertical, QScrollBar::sub-line:vertical "
            "{border: 0; background: transparent; height: 0; width: 0; subcontrol-position: "
            "bottom; subcontrol-origin: margin;}"
            "\t\t\t\t\t\t\t\t\tQScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical,  "
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {border:0; background: "
            "transparent; height: 0;width: 0;}")
            .arg(skin.skinPath(QStringLiteral("main/img_scroll_bar.png")));
    return comboBox + scrollBar;
}

// Groove and filled part use border images with 2px ends left unstretched. The negative vertical
// margin lets the 14px-wide handle overhang the 4px groove. Focus shows as the palette's accent
// colour (2C C9 B0) at alpha 40.
QString AppLook::sliderStyleSheet(const SkinStyle& skin) {
    return QStringLiteral(
               "QSlider::groove:horizontal { border-image: url(%1) 0 2 0 2 stretch stretch; "
               "height: 4px; }"
               "QSlider::sub-page:horizontal { border-image: url(%2) 0 2 0 2 stretch stretch; }"
               "QSlider::handle:horizontal { image: url(%3); width: 14px; margin: -5px 0; }"
               "QSlider:focus { background: rgba(44, 201, 176, 40); border-radius: 3px; }")
        .arg(skin.skinPath(QStringLiteral("video_play/bg_video_bar.png")),
             skin.skinPath(QStringLiteral("video_play/img_video_bar_progress.png")),
             skin.skinPath(QStringLiteral("video_play/img_video_con.png")));
}

// The Active, Inactive and Disabled groups all get the same roles, so a window that loses focus
// looks unchanged. Only Disabled differs: its text roles take the muted grey, and its highlight
// takes the button colour.
QPalette AppLook::palette() {
    const QColor ground(0x1E, 0x22, 0x29);
    const QColor field(0x15, 0x18, 0x1D);
    const QColor button(0x2A, 0x30, 0x3A);
    const QColor text(0xE4, 0xE8, 0xEE);
    const QColor muted(0x8E, 0x97, 0xA4);
    const QColor accent(0x2C, 0xC9, 0xB0);
    QPalette p;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, ground);
        p.setColor(group, QPalette::WindowText, disabled ? muted : text);
        p.setColor(group, QPalette::Base, field);
        p.setColor(group, QPalette::AlternateBase, ground);
        p.setColor(group, QPalette::Text, disabled ? muted : text);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, disabled ? muted : text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Light, QColor(0x3A, 0x41, 0x4D));
        p.setColor(group, QPalette::Midlight, QColor(0x32, 0x38, 0x43));
        p.setColor(group, QPalette::Mid, QColor(0x24, 0x29, 0x31));
        p.setColor(group, QPalette::Dark, QColor(0x12, 0x14, 0x18));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Highlight, disabled ? button : QColor(0x1F, 0x6F, 0x63));
        p.setColor(group, QPalette::HighlightedText, disabled ? muted : Qt::white);
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, QColor(0x5B, 0xDC, 0xC7));
        p.setColor(group, QPalette::ToolTipBase, QColor(0x2A, 0x30, 0x3A));
        p.setColor(group, QPalette::ToolTipText, text);
    }
    return p;
}

// The style is set first because QApplication::setStyle puts the palette back to the style's
// defaults; the palette and font set after it are the ones that stay. The style sheet comes last
// and draws on top of both.
void AppLook::apply(QApplication& app, const SkinStyle& skin) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette());
    QApplication::setFont(applicationFont());
    // The tray's message balloon keeps its own pale face: its text must stay dark.
    app.setStyleSheet(styleSheet(skin) + QStringLiteral("QBalloonTip QLabel { color: #1B1F24; }"));
}

// Each slider gets its own proxy around a new Fusion instance, and the proxy owns the style it
// wraps. QWidget::setStyle takes no ownership, so parenting the proxy to the slider frees it
// together with the slider.
void AppLook::jumpToClick(QSlider* slider) {
    auto* style = new JumpToClickStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    style->setParent(slider);
    slider->setStyle(style);
}

void AppLook::describe(QWidget* control, const QString& name, const QString& tip) {
    control->setAccessibleName(name);
    control->setToolTip(tip);
}
