#include "settings/updatebar.h"

#include "settings/updater.h"
#include "settings/updatewindow.h"
#include "ui/theme.h"

#include <QPainter>

UpdateBar::UpdateBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(36);
    setCursor(Qt::PointingHandCursor);
    connect(Updater::instance(), &Updater::changed, this, &UpdateBar::sync);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    sync();
}

void UpdateBar::sync()
{
    const int state = Updater::instance()->state;
    setVisible(state == Updater::Available || state == Updater::Downloading || state == Updater::Ready);
    update();
}

void UpdateBar::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.fillRect(rect(), t.accent);
    p.setPen(t.onAccent);
    p.setFont(t.font(13, 600));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Доступно обновление ВорнАрдис"));
}

void UpdateBar::mousePressEvent(QMouseEvent *)
{
    UpdateWindow::open(window());
}
