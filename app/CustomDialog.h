#pragma once

#include <QList>
#include <QPoint>
#include <QWidget>

class ButtonSkin;
class QEventLoop;
class QPainter;
class QVBoxLayout;

// Window chrome drawn by the program itself: a title row with minimise and close buttons,
// dragging by the title area, optional hiding instead of closing, Escape closing (except a
// window that hides on close), and a
// process-wide list of the dialogs that are open.
class CustomDialog : public QWidget {
    Q_OBJECT

public:
    explicit CustomDialog(QWidget* parent = nullptr);
    ~CustomDialog() override;

    void setMinimizeVisible(bool visible);
    bool isMinimizeVisible() const;

    // Height of the strip at the top by which the window is dragged.
    void setTitleHeight(int height) { titleHeight_ = height; }
    int titleHeight() const { return titleHeight_; }

    // When set, closing keeps the window: it is hidden while a system tray can bring it back,
    // and minimised where there is none. Quitting the application still closes it.
    void setCloseHides(bool hides) { closeHides_ = hides; }
    bool closeHides() const { return closeHides_; }

    // Where a subclass puts its contents, under the title row.
    QVBoxLayout* contentsLayout() const { return contentsLayout_; }
    ButtonSkin* minimizeButton() const { return minBtn_; }
    ButtonSkin* closeButton() const { return closeBtn_; }

    static QList<CustomDialog*> openDialogs();

public slots:
    virtual void showDialog();
    virtual void closeDialog();
    virtual void minimizeDialog();
    virtual void updateMask();

    void onCloseBtnClick();
    void onMinBtnClick();
    // Shows the dialog modally and returns the value given to done(), or 0 when it was hidden
    // otherwise; -1 when the dialog is already running modally.
    int exec();
    void done(int r);

protected:
    virtual void drawBackground(QPainter& painter);
    // Whether a hidden window can come back through a tray icon.
    virtual bool systemTrayAvailable() const;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Centres a window shown for the first time over the window it belongs to: its parent's,
    // else the active window, else the first open dialog; the main window goes to the middle of
    // its screen. Kept within the screen's free area.
    void placeOnFirstShow();

    bool placed_ = false;
    QPoint pressOffset_;
    bool mouseDown_ = false;
    int titleHeight_ = 30;
    bool closeHides_ = false;
    QVBoxLayout* contentsLayout_;
    ButtonSkin* minBtn_;
    ButtonSkin* closeBtn_;
    QEventLoop* loop_ = nullptr;
    int result_ = 0;
};
