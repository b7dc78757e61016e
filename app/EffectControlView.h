#pragma once

#include <QList>
#include <QMap>
#include <QWidget>

class BackgroundView;
class ButtonSkin;
class CaptionView;
class PrettifyPendantView;
class QFrame;
class QStackedWidget;

// The control panel's effect page (tab 1): four buttons over a stack of sub-pages. Skin looks
// (button 0) and pendants (button 1) share one PrettifyPendantView, captions (button 2) have a
// CaptionView, the background (button 3) a BackgroundView. Sub-pages are made the first time they
// are asked for; createFirstPage makes them at start-up so that the stored effects are back in the
// pipeline before the page is opened.
class EffectControlView : public QWidget {
    Q_OBJECT

public:
    enum ButtonId {
        SkinLookButton = 0,
        PendantButton = 1,
        CaptionButton = 2,
        BackgroundButton = 3
    };
    static constexpr int ButtonCount = 4;

    explicit EffectControlView(QWidget* parent = nullptr);

    // Makes the sub-pages that hold stored effects (showing the skin looks) unless they exist.
    void createFirstPage();

    ButtonSkin* button(int id) const { return buttons_.value(id); }
    QStackedWidget* stack() const { return stack_; }
    // Null while not made.
    PrettifyPendantView* prettifyPendantView() const;
    CaptionView* captionView() const;
    BackgroundView* backgroundView() const;
    // The button whose sub-page shows, or -1.
    int currentButton() const { return current_; }

public slots:
    void onButtonClicked();
    void loadFromDb();
    void saveToDb();

private:
    void showPage(int id);
    // The sub-page for a button: its key in the page map.
    static int pageKey(int id) { return id == PendantButton ? SkinLookButton : id; }
    QWidget* page(int id);

    QList<ButtonSkin*> buttons_;
    QList<QFrame*> marks_;
    QStackedWidget* stack_;
    QMap<int, QWidget*> pages_;
    int current_ = -1;
};
