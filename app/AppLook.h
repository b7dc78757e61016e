#pragma once

#include <QFont>
#include <QString>

class QWidget;

class SkinStyle;

// The application-wide look: font and style sheet.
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

    // The words screen readers say for a control and its tool tip.
    static void describe(QWidget* control, const QString& name, const QString& tip);
};
