#include "PlayerBarView.h"

#include <QHBoxLayout>
#include <QLabel>

#include "BoxSite.h"
#include "BoxSiteListener.h"

PlayerBarView::PlayerBarView(QWidget* parent) : QWidget(parent) {
    timeLabel_ = new QLabel(QStringLiteral("00:00/00:00"), this);
    QPalette palette = timeLabel_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    timeLabel_->setPalette(palette);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    row->addStretch();
    row->addWidget(timeLabel_);

    // The controller gives the pump its placeholder picture; it must exist from start-up on.
    BoxSite::instance();
    connect(&BoxSiteListener::instance(), &BoxSiteListener::sig_videoSrcChange, this,
            &PlayerBarView::onVideoSrcChanged);
}

// Nothing on the bar depends on the pump's sources yet.
void PlayerBarView::onVideoSrcChanged() {}
