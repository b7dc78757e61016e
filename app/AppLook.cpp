#include "AppLook.h"

#include <QFontDatabase>
#include <QWidget>

#include "SkinStyle.h"

namespace {

const QString kYahei = QStringLiteral("微软雅黑");
const QString kSong = QStringLiteral("宋体");

}  // namespace

QString AppLook::fontFamily(bool yaheiInstalled) {
    return yaheiInstalled ? kYahei : kSong;
}

bool AppLook::isYaheiInstalled() {
    return QFontDatabase::hasFamily(kYahei);
}

QFont AppLook::applicationFont() {
    QFont font(fontFamily(isYaheiInstalled()));
    font.setPixelSize(FontPixelSize);
    return font;
}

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

void AppLook::describe(QWidget* control, const QString& name, const QString& tip) {
    control->setAccessibleName(name);
    control->setToolTip(tip);
}
