#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QSlider;
class QWidget;

class SkinStyle;

// The application-wide look: style, palette, font and style sheet.
class AppLook {
public:
    static constexpr int FontPixelSize = 13;

    // "微软雅黑" when that face is installed, else "宋体".
    static QString fontFamily(bool yaheiInstalled);
    static bool isYaheiInstalled();
    static QFont applicationFont();

    // The combo-box and vertical scroll-bar rules, their images taken from |skin|.
    static QString styleSheet(const SkinStyle& skin);
    // Horizontal sliders drawn from the skin's bar images, for the widgets that use them.
    static QString sliderStyleSheet(const SkinStyle& skin);

    // The skin's dark colours for every widget the program does not draw itself: message
    // boxes, file and colour dialogs, spin boxes. Text on every ground reads at a contrast of
    // at least 4.5:1, so that light text a page sets for its labels stays legible in the
    // standard dialogs it opens.
    static QPalette palette();
    // Style, palette, font and style sheet for the whole application.
    static void apply(QApplication& app, const SkinStyle& skin);

    // A click on |slider|'s groove puts the handle where the click was, not a page further.
    static void jumpToClick(QSlider* slider);

    // The words screen readers say for a control and its tool tip.
    static void describe(QWidget* control, const QString& name, const QString& tip);
};
