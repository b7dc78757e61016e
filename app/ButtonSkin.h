#pragma once

#include <QPixmap>
#include <QPushButton>
#include <QString>

// A push button drawn from a skin strip of four equal states side by side: normal, hover,
// pressed, disabled; a checkable button shows "selected" in the fourth place instead. The
// button takes the size of one state. Without its image it paints as a plain push button.
class ButtonSkin : public QPushButton {
    Q_OBJECT

public:
    static constexpr int StateCount = 4;
    enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3, Selected = 3 };

    explicit ButtonSkin(QWidget* parent = nullptr);
    explicit ButtonSkin(const QString& imageName, QWidget* parent = nullptr);

    void setImage(const QString& imageName);
    QString imageName() const { return imageName_; }
    bool hasImage() const { return !strip_.isNull(); }

    // The place in the strip that paints now.
    int stateIndex() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Enter and Return press a focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString imageName_;
    QPixmap strip_;
};
