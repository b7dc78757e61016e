#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class ButtonSkin;
class MediaListView;
class QComboBox;
class QGridLayout;

// The frame shared by the media file page and the picture page: a row of four buttons (each
// with its "id" property), labelled choices below it, and the page's list filling the rest.
// Every control carries a name and a tool tip for screen readers, and Tab follows the reading
// order.
class PlayListPage : public QWidget {
    Q_OBJECT

public:
    enum ButtonId { AddButton = 0, ClearButton = 1, DeleteButton = 2, PlayButton = 3 };
    static constexpr int ButtonCount = 4;

    ButtonSkin* button(int id) const { return buttons_.value(id); }
    QComboBox* playOrderBox() const { return playOrder_; }
    MediaListView* list() const { return list_; }

    // What the page calls its things, in the program's language.
    struct Texts {
        QString dialogCaption;
        QString dialogFilter;
        QString add;
        QString addTip;
        QString clearTip;
        QString deleteTip;
        QString playTip;
        QString listName;
        QString listTip;
    };

public slots:
    // By the sender's "id": add through the file dialog, clear, delete the selected entries,
    // play from the selected entry.
    void onButtonClick();

protected:
    // The page owns |list| from now on.
    PlayListPage(MediaListView* list, const Texts& texts, QWidget* parent);

    // A labelled choice below the earlier ones.
    QComboBox* addChoice(const QString& label, const QStringList& items, const QString& tip);
    // Once every control is made: Tab goes through the buttons, the choices, then the list.
    void finishTabOrder();

private:
    QList<ButtonSkin*> buttons_;
    QComboBox* playOrder_ = nullptr;
    QList<QWidget*> choices_;
    QGridLayout* choiceGrid_;
    MediaListView* list_;
    QString dialogCaption_;
    QString dialogFilter_;
};
