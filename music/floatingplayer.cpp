#include "music/floatingplayer.h"

#include "music/player.h"
#include "ui/theme.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

FloatingPlayer::FloatingPlayer()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("ВорнАрдис — музыка"));
    setFixedSize(300, 64);
    connect(music::Player::instance(), &music::Player::changed, this, qOverload<>(&QWidget::update));
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void FloatingPlayer::placeDefault()
{
    if (dragged)
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect a = screen->availableGeometry();
    move(a.right() + 1 - width() - 12, a.top() + 148);
}

void FloatingPlayer::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), t.panel);
    p.setPen(t.border);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const music::Track *track = music::Player::instance()->current();
    p.setPen(t.text);
    p.setFont(t.font(14, 600));
    const QString title = track ? track->title : QString();
    p.drawText(QRect(14, 10, width() - 56, 22), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(title, Qt::ElideRight, width() - 56));
    p.setPen(t.muted);
    p.setFont(t.font(12, 400));
    p.drawText(QRect(14, 32, width() - 56, 20), Qt::AlignLeft | Qt::AlignVCenter,
               track ? p.fontMetrics().elidedText(track->artist, Qt::ElideRight, width() - 56) : QString());
    p.drawText(closeRect(), Qt::AlignCenter, QStringLiteral("✕"));
}

void FloatingPlayer::mousePressEvent(QMouseEvent *event)
{
    if (closeRect().contains(event->position().toPoint())) {
        emit closeAsked();
        return;
    }
    dragging = true;
    pressPos = event->globalPosition().toPoint();
    grabOffset = pressPos - frameGeometry().topLeft();
}

void FloatingPlayer::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    const QPoint global = event->globalPosition().toPoint();
    if ((global - pressPos).manhattanLength() < 4 && !dragged)
        return;
    dragged = true;
    move(global - grabOffset);
}

void FloatingPlayer::mouseReleaseEvent(QMouseEvent *event)
{
    const bool moved = (event->globalPosition().toPoint() - pressPos).manhattanLength() >= 4;
    if (dragging && !moved)
        emit openAsked();
    dragging = false;
}
