/*
 * Draws an update notice straight from the shared Updater and turns clicks on it into actions. The
 * widget keeps no progress of its own: a change in the Updater runs syncVisibility, which shows or
 * hides the bar and schedules a repaint, and painting then asks the Updater again for state, texts
 * and percent. Painting, hovering and clicking share closeRect and actionRect, so the drawn areas
 * are the ones that react.
 */
#include "settings/updatebar.h"

#include "settings/updater.h"
#include "settings/updatewindow.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

int downloadPercent()
{
    const Updater *u = Updater::instance();
    qint64 done = u->received, all = u->total;
    // While the updater is busy, the worker's own counters replace the download's byte counts.
    if (u->busy()) {
        done = u->workDone.load();
        all = u->workTotal;
    }
    // An unknown total reads as 0 % and never reaches the division.
    if (all < 1)
        return 0;
    // Integer division rounds down, so 999 of 1000 gives 99 and 100 appears only once done reaches
    // the total; qMin caps a count that runs past it.
    return int(qMin<qint64>(100, done * 100 / all));
}

QString megabytesText(qint64 bytes)
{
    const double mb = double(bytes) / 1048576.0;
    // One decimal below 10 MB, whole megabytes cut off above: 1572864 bytes give "1,5", 16252928
    // (15.5 MB) give "15".
    QString text = bytes < 10485760 ? QString::number(mb, 'f', 1) : QString::number(qint64(mb));
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString versionArrow()
{
    return QStringLiteral("%1 → %2").arg(appVersion(), Updater::instance()->manifest.version);
}

UpdateBar::UpdateBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(60);
    // Without tracking, move events come only while a button is held, and hovering would highlight
    // nothing.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    connect(Updater::instance(), &Updater::changed, this, &UpdateBar::syncVisibility);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // The signal reports only later changes, so the starting state is applied here.
    syncVisibility();
}

UpdateBar::~UpdateBar() = default;

void UpdateBar::syncVisibility()
{
    const Updater *u = Updater::instance();
    // Closing hides one version only; a manifest with a different version brings the bar back.
    setVisible(u->hasUpdate() && u->manifest.version != dismissed);
    update();
}

QString UpdateBar::actionText() const
{
    return Updater::instance()->state == Updater::Ready ? QStringLiteral("Перезапустить") : QStringLiteral("Подробнее");
}

QRectF UpdateBar::closeRect() const
{
    return QRectF(width() - 36, (height() - 28) / 2.0, 28, 28);
}

QRectF UpdateBar::actionRect() const
{
    // The width follows the current label plus 12 px on each side, so the pill's left edge moves
    // with the state. The font must match the one paintEvent uses for the label.
    const double w = QFontMetricsF(Theme::instance().font(13, 600)).horizontalAdvance(actionText()) + 24;
    return QRectF(closeRect().left() - 6 - w, (height() - 30) / 2.0, w, 30);
}

QString UpdateBar::titleText() const
{
    switch (Updater::instance()->state) {
    case Updater::Downloading: return QStringLiteral("Загрузка обновления · %1 %").arg(downloadPercent());
    case Updater::Verifying: return QStringLiteral("Проверка обновления · %1 %").arg(downloadPercent());
    case Updater::Installing: return QStringLiteral("Установка обновления · %1 %").arg(downloadPercent());
    case Updater::Ready: return QStringLiteral("Обновление готово");
    case Updater::Failed: return QStringLiteral("Обновление не скачалось");
    default: return QStringLiteral("Доступно обновление");
    }
}

QString UpdateBar::subtitleText() const
{
    const Updater *u = Updater::instance();
    if (u->state == Updater::Downloading && u->total >= 1)
        return QStringLiteral("%1 из %2 МБ").arg(megabytesText(u->received), megabytesText(u->total));
    if (u->state == Updater::Failed)
        return QStringLiteral("Нажмите, чтобы повторить");
    // Also covers a download whose total is not known yet.
    return versionArrow();
}

void UpdateBar::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    const Updater *u = Updater::instance();
    const double W = width(), H = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), t.panel);
    p.fillRect(QRectF(0, 0, W, 1), t.border);

    const QRectF circle(14, (H - 36) / 2, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(t.accent);
    p.drawEllipse(circle);
    paintIcon(&p, circle.adjusted(8, 8, -8, -8), QStringLiteral("download"), t.onAccent);

    const QRectF pill = actionRect();
    // Text starts at 62 (14 + 36 for the circle + 12 gap) and ends 8 px before the pill. A narrow
    // bar can make this negative, hence the clamp when eliding.
    const double lineWidth = pill.left() - 8 - 62;
    const QFont titleFont = t.font(14, 600), subFont = t.font(12, 400);
    p.setFont(titleFont);
    p.setPen(t.text);
    p.drawText(QRectF(62, H / 2 - 19, lineWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(titleFont).elidedText(titleText(), Qt::ElideRight, qMax(0.0, lineWidth)));
    p.setFont(subFont);
    p.setPen(t.muted);
    p.drawText(QRectF(62, H / 2 + 1, lineWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(subFont).elidedText(subtitleText(), Qt::ElideRight, qMax(0.0, lineWidth)));

    p.setPen(Qt::NoPen);
    p.setBrush(hoverPart == 1 ? t.accent.lighter(112) : t.accent);
    p.drawRoundedRect(pill, 15, 15);
    p.setPen(t.onAccent);
    p.setFont(t.font(13, 600));
    p.drawText(pill, Qt::AlignCenter, actionText());

    const QRectF close = closeRect();
    if (hoverPart == 2) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.hover);
        p.drawEllipse(close);
    }
    paintIcon(&p, close.adjusted(5, 5, -5, -5), QStringLiteral("close"), hoverPart == 2 ? t.text : t.muted);

    if (u->state == Updater::Downloading || u->busy()) {
        p.fillRect(QRectF(0, H - 3, W, 3), t.border);
        p.fillRect(QRectF(0, H - 3, downloadPercent() * W / 100, 3), t.accent);
    }
}

void UpdateBar::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    // 2 is the close button, 1 the pill, 0 the rest; paintEvent reads the same codes.
    const int part = closeRect().contains(at) ? 2 : actionRect().contains(at) ? 1 : 0;
    if (part != hoverPart) {
        hoverPart = part;
        update();
    }
}

void UpdateBar::leaveEvent(QEvent *)
{
    // No move event follows once the pointer is outside, so the highlight is cleared here.
    if (hoverPart != 0) {
        hoverPart = 0;
        update();
    }
}

void UpdateBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Updater *u = Updater::instance();
    if (closeRect().contains(event->position())) {
        dismissed = u->manifest.version;
        syncVisibility();
    } else if (actionRect().contains(event->position()) && u->state == Updater::Ready) {
        u->install();
    } else {
        // Takes every other left click, including one on the pill before the update is Ready.
        UpdateWindow::open(this);
    }
}
