#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include "LiveOutput.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SharedEncoder;

// The record page's live section: the server URL and the stream key (masked unless shown), the
// start and stop buttons, and the stream's state in words and numbers, refreshed every second.
// The URL and key are kept in the settings ("live/url", "live/key"); the key is never shown
// elsewhere, nor written to any log.
class LiveSectionView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* UrlKey = "live/url";
    static constexpr const char* StreamKeyKey = "live/key";

    LiveSectionView(SharedEncoder& encoder, QWidget* parent = nullptr);
    ~LiveSectionView() override;

    QLineEdit* urlEdit() const { return url_; }
    QLineEdit* keyEdit() const { return key_; }
    QCheckBox* showKeyBox() const { return showKey_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }
    QLabel* stateLabel() const { return state_; }

    // The state as the page shows it.
    static QString stateText(const LiveOutput::Status& status);
    // Why a connection failed, in words.
    static QString problemText(LiveProblem problem, const QString& detail);

public slots:
    void loadFromDb();
    void saveToDb();
    // Starts streaming with the URL and key in the fields; true when it started.
    bool onBtnStartLive();
    void onBtnStopLive();

signals:
    // The stream went on the air (true) or off it (false).
    void sig_liveChange(bool live);

private:
    void refresh();

    SharedEncoder& encoder_;
    QLineEdit* url_;
    QLineEdit* key_;
    QCheckBox* showKey_;
    QPushButton* start_;
    QPushButton* stop_;
    QLabel* state_;
    QTimer refreshTimer_;
    bool loaded_ = false;
    bool shownLive_ = false;
};
