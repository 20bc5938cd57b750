#include "music/miniplayer.h"

#include "music/player.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
QRect toggleRect(int w, int h) { return QRect(w - 92, (h - 28) / 2, 40, 28); }
QRect closeRect(int w, int h) { return QRect(w - 46, (h - 28) / 2, 34, 28); }
} // namespace

MiniPlayer::MiniPlayer(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    connect(music::Player::instance(), &music::Player::changed, this, &MiniPlayer::sync);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    sync();
}

void MiniPlayer::sync()
{
    setVisible(music::Player::instance()->hasCurrent());
    update();
}

void MiniPlayer::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    const music::Player *player = music::Player::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), t.panel);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.border);
    const music::Track *track = player->current();
    if (!track)
        return;
    p.setPen(t.text);
    p.setFont(t.font(14, 600));
    const QString line = track->artist.isEmpty() ? track->title : track->artist + QStringLiteral(" — ") + track->title;
    p.drawText(QRect(16, 0, width() - 124, height()), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(line, Qt::ElideRight, width() - 124));
    p.setPen(t.accent);
    p.drawText(toggleRect(width(), height()), Qt::AlignCenter, player->isPlaying() ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    p.setPen(t.muted);
    p.drawText(closeRect(width(), height()), Qt::AlignCenter, QStringLiteral("✕"));
}

void MiniPlayer::mousePressEvent(QMouseEvent *event)
{
    music::Player *player = music::Player::instance();
    const QPoint pos = event->position().toPoint();
    if (toggleRect(width(), height()).contains(pos))
        player->toggle();
    else if (closeRect(width(), height()).contains(pos))
        player->stop();
    else if (const music::Track *track = player->current(); track && !track->composerId.isEmpty())
        emit openComposer(track->composerId);
}
