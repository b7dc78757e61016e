#pragma once

#include <QList>
#include <QMap>
#include <QWidget>

class ButtonSkin;
class QStackedWidget;

// The control panel on the right of the main window: a row of five tabs over a stack of
// pages. A page is made the first time its tab is clicked and kept from then on.
class ControlView : public QWidget {
    Q_OBJECT

public:
    enum PageId { CameraPage = 0, EffectPage = 1, VideoPage = 2, PicPage = 3, RecordPage = 4 };
    static constexpr int PageCount = 5;

    explicit ControlView(QWidget* parent = nullptr);

    ButtonSkin* tab(int id) const { return tabs_.value(id); }
    // Null while the page has not been made.
    QWidget* page(int id) const { return pages_.value(id); }
    int pageCount() const { return int(pages_.size()); }
    // The page, made (without showing it) when it does not exist yet.
    QWidget* ensurePage(int id);
    QStackedWidget* stack() const { return stack_; }
    // The page whose tab is selected.
    int currentPage() const;
    // What the tab of page |id| is called.
    static QString tabName(int id);

public slots:
    void onButtonClicked();
    // Makes the effect page when it does not exist yet, so that its stored effects are back in
    // the pipeline from start-up on, without showing it.
    void loadFromDb();

private:
    // Shows page |id| (made on first use) and checks its tab alone.
    void showPage(int id);

    QWidget* createPage(int id);
    // Selects the page |step| places on from the current one, round.
    void stepPage(int step);

    QList<ButtonSkin*> tabs_;
    QStackedWidget* stack_;
    QMap<int, QWidget*> pages_;
};
