/*
 * Builds the live-streaming section and keeps it in step with the shared encoder. The constructor
 * lays out the URL and key fields, the start and stop buttons and a state label, then calls
 * refresh once and defers loadFromDb to the event loop. refresh reads the encoder's running flag
 * and status, swaps which button shows, locks the fields while running, rewrites the state text
 * through stateText and problemText, and runs a one-second timer only while live. The settings are
 * read once, guarded by loaded_, and written back on a successful start and on destruction.
 */
#include "LiveSectionView.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "SettingsStore.h"
#include "SharedEncoder.h"
#include "SkinStyle.h"

namespace {

// Interval of the refresh timer, which runs only while the encoder reports a running stream, so
// the clock and kb/s figures advance once a second.
constexpr int RefreshMs = 1000;

// The dark page's fields, check box and buttons, as on the other pages.
QString sectionStyleSheet() {
    const SkinStyle& skin = SkinStyle::instance();
    // The two check box images come from the skin's paths and fill %1 and %2 of the sheet below.
    return QStringLiteral(
               "QLabel { color: #9AA4B2; }"
               "QLabel#liveState { color: #E4E8EE; }"
               "QLineEdit { color: #E4E8EE; background: #15181D; border: 1px solid #3A404C;"
               " border-radius: 4px; padding: 3px 4px; }"
               "QLineEdit:focus { border-color: #2CC9B0; }"
               "QLineEdit:disabled { color: #8A93A0; background: #1A1E25; border-color: #272C35; }"
               "QCheckBox { color: #E4E8EE; spacing: 6px; }"
               "QCheckBox::indicator { width: 16px; height: 16px; image: url(%1); }"
               "QCheckBox::indicator:checked { image: url(%2); }"
               "QCheckBox:focus { color: #5BDCC7; }"
               "QPushButton { color: #E4E8EE; background: #2A303A; border: 1px solid #363C48;"
               " border-radius: 4px; padding: 5px 14px; }"
               "QPushButton:hover { background: #343B47; }"
               "QPushButton:focus { border-color: #2CC9B0; }"
               "QPushButton#startLive { color: #0E1F1C; background: #2CC9B0; border-color: #2CC9B0;"
               " font-weight: bold; }"
               "QPushButton#startLive:hover { background: #3DDCC3; }"
               "QPushButton#startLive:focus { border-color: #E4E8EE; }"
               "QPushButton#stopLive { color: #FF4D5E; font-weight: bold; }")
        .arg(skin.skinPath(QStringLiteral("check_normal.png")),
             skin.skinPath(QStringLiteral("check_checked.png")));
}

// Formats a duration in milliseconds as mm:ss, adding an hours field only from one hour up.
// Example: 3 725 000 ms is 3725 s, giving minutes (3725 / 60) % 60 = 2 and seconds 5, so
// "1:02:05"; 65 000 ms gives "01:05". Integer division drops any part of a second.
QString clockText(std::int64_t ms) {
    const std::int64_t seconds = ms / 1000;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                          .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return seconds >= 3600 ? QString::number(seconds / 3600) + QLatin1Char(':') + minutesAndSeconds
                           : minutesAndSeconds;
}

}  // namespace

LiveSectionView::LiveSectionView(SharedEncoder& encoder, QWidget* parent)
    : QWidget(parent), encoder_(encoder) {
    setStyleSheet(sectionStyleSheet());
    auto* heading = new QLabel(tr("直播"), this);

    url_ = new QLineEdit(this);
    url_->setPlaceholderText(tr("rtmp://服务器地址/应用名"));
    url_->setAccessibleName(tr("直播服务器地址"));
    url_->setToolTip(tr("直播平台给出的推流地址（rtmp:// 或 rtmps://）"));
    key_ = new QLineEdit(this);
    // The key starts masked; the check box below changes only the echo mode, never the text.
    key_->setEchoMode(QLineEdit::Password);
    key_->setPlaceholderText(tr("推流码"));
    key_->setAccessibleName(tr("推流码"));
    key_->setToolTip(tr("直播平台给出的推流码，接在地址之后"));
    showKey_ = new QCheckBox(tr("显示"), this);
    showKey_->setAccessibleName(tr("显示推流码"));
    showKey_->setToolTip(tr("显示或隐藏推流码"));
    connect(showKey_, &QCheckBox::toggled, this, [this](bool show) {
        key_->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    });

    start_ = new QPushButton(tr("开始直播"), this);
    start_->setObjectName(QStringLiteral("startLive"));
    start_->setAccessibleName(tr("开始直播"));
    start_->setToolTip(tr("把主画面和麦克风的声音推送到直播服务器"));
    stop_ = new QPushButton(tr("停止直播"), this);
    stop_->setObjectName(QStringLiteral("stopLive"));
    stop_->setAccessibleName(tr("停止直播"));
    stop_->setToolTip(tr("结束直播；录制不受影响"));
    connect(start_, &QPushButton::clicked, this, &LiveSectionView::onBtnStartLive);
    connect(stop_, &QPushButton::clicked, this, &LiveSectionView::onBtnStopLive);

    state_ = new QLabel(this);
    state_->setAccessibleName(tr("直播状态"));
    state_->setObjectName(QStringLiteral("liveState"));
    state_->setWordWrap(true);

    auto* serverLabel = new QLabel(tr("地址"), this);
    serverLabel->setBuddy(url_);
    auto* keyLabel = new QLabel(tr("推流码"), this);
    keyLabel->setBuddy(key_);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(6);
    fields->addWidget(serverLabel, 0, 0);
    // The URL spans columns 1 and 2 so that it lines up with the key field plus the show check box
    // beneath it.
    fields->addWidget(url_, 0, 1, 1, 2);
    fields->addWidget(keyLabel, 1, 0);
    fields->addWidget(key_, 1, 1);
    fields->addWidget(showKey_, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    // Stretch factor 1 gives the state label the leftover width and keeps both buttons at their
    // natural size.
    buttons->addWidget(state_, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(heading);
    column->addLayout(fields);
    column->addLayout(buttons);

    setTabOrder(url_, key_);
    setTabOrder(key_, showKey_);
    setTabOrder(showKey_, start_);
    setTabOrder(start_, stop_);

    connect(&refreshTimer_, &QTimer::timeout, this, &LiveSectionView::refresh);
    // The first refresh shows the current encoder state and the right button before any timer
    // tick; the fields stay empty until loadFromDb runs.
    refresh();
    // Loading waits for the event loop; onBtnStartLive also calls loadFromDb, and the loaded_ flag
    // makes whichever call comes second do nothing.
    QTimer::singleShot(0, this, &LiveSectionView::loadFromDb);
}

LiveSectionView::~LiveSectionView() {
    // saveToDb does nothing here if loading never ran.
    saveToDb();
}

void LiveSectionView::loadFromDb() {
    if (loaded_)
        return;
    // The flag is set before reading, so the deferred call and the one from onBtnStartLive load
    // only once.
    loaded_ = true;
    SettingsStore& store = SettingsStore::instance();
    url_->setText(store.value(QLatin1String(UrlKey)).toString());
    key_->setText(store.value(QLatin1String(StreamKeyKey)).toString());
}

void LiveSectionView::saveToDb() {
    // Before loading, the fields hold nothing of the user's: writing them would clear the store.
    if (!loaded_)
        return;
    SettingsStore& store = SettingsStore::instance();
    // Values are stored trimmed, so spaces around the typed text do not survive into the next run.
    store.setValue(QLatin1String(UrlKey), url_->text().trimmed());
    store.setValue(QLatin1String(StreamKeyKey), key_->text().trimmed());
}

bool LiveSectionView::onBtnStartLive() {
    // Makes sure loaded_ is set before the save below; when the deferred load has not run yet,
    // this fills the fields from the store before they are read.
    loadFromDb();
    const bool started = encoder_.startLive(url_->text(), key_->text());
    // A failed attempt is not written here; the destructor still saves whatever the fields hold.
    if (started)
        saveToDb();
    // refresh sets the label from the encoder's status; the lines below may then replace that
    // text.
    refresh();
    // A URL the output refused says why itself; otherwise the encoder could not start.
    if (!started && RtmpConnection::parse(url_->text().trimmed().toStdString(), nullptr))
        state_->setText(tr("直播已停止：无法开始编码（麦克风或编码器不可用）"));
    return started;
}

void LiveSectionView::onBtnStopLive() {
    encoder_.stopLive();
    refresh();
}

// Called by the timer while running and after each button action; the timer is started only when
// it is not already active, so repeated calls do not reset its one-second phase.
void LiveSectionView::refresh() {
    const bool running = encoder_.isLive();
    start_->setVisible(!running);
    stop_->setVisible(running);
    url_->setEnabled(!running);
    key_->setEnabled(!running);
    const LiveOutput::Status status = encoder_.liveStatus();
    state_->setText(stateText(status));
    if (running && !refreshTimer_.isActive())
        refreshTimer_.start(RefreshMs);
    else if (!running)
        refreshTimer_.stop();
    // Live means on the air: connecting or reconnecting is not.
    const bool live = status.state == LiveOutput::State::Live;
    // shownLive_ holds the last emitted value, so the signal fires only on a change: Connecting to
    // Live emits true, Live to Reconnecting emits false, Reconnecting to Connecting emits nothing.
    if (live != shownLive_) {
        shownLive_ = live;
        emit sig_liveChange(live);
    }
}

// None gives an empty string, which stateText reads as having no reason; Other leaves the switch
// and ends in the generic network-error text carrying |detail|.
QString LiveSectionView::problemText(LiveProblem problem, const QString& detail) {
    switch (problem) {
        case LiveProblem::None:
            return QString();
        case LiveProblem::BadUrl:
            return tr("地址须以 rtmp:// 或 rtmps:// 开头，并带应用名");
        case LiveProblem::HostNotFound:
            return tr("找不到服务器");
        case LiveProblem::ConnectionRefused:
            return tr("服务器拒绝连接");
        case LiveProblem::NoAnswer:
            return tr("服务器没有响应");
        case LiveProblem::ServerClosed:
            return tr("服务器断开了连接");
        case LiveProblem::PublishRefused:
            return tr("服务器不接受推流，请检查推流码");
        case LiveProblem::SecureRefused:
            return tr("服务器证书不可信，或不接受推流码");
        case LiveProblem::Other:
            break;
    }
    return tr("网络错误：%1").arg(detail);
}

QString LiveSectionView::stateText(const LiveOutput::Status& status) {
    // The reason is worked out for every state, though only Reconnecting and Stopped use it.
    const QString why = problemText(status.problem, QString::fromStdString(status.detail));
    switch (status.state) {
        case LiveOutput::State::Connecting:
            return tr("正在连接服务器…");
        case LiveOutput::State::Live:
            return tr("直播中 %1 · %2 kb/s · 丢帧 %3")
                .arg(clockText(status.liveMs))
                .arg(status.kbps)
                .arg(status.framesDropped);
        case LiveOutput::State::Reconnecting:
            if (status.nextTryMs <= 0)
                return tr("正在重新连接（%1）…").arg(why);
            return tr("正在重新连接（%1），%2 秒后重试")
                .arg(why)
                .arg((status.nextTryMs + 999) / 1000);
        case LiveOutput::State::Stopped:
            break;
    }
    // Stopped ends here: with no problem the plain not-live text shows, otherwise the stopped
    // message names the reason.
    return why.isEmpty() ? tr("未直播") : tr("直播已停止：%1").arg(why);
}
