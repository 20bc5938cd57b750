/*
 * Shows the update offer in a modal card and answers a user's request to check for updates. The
 * window keeps no progress of its own: refresh() redraws texts, buttons and the progress bar from
 * the shared Updater each time it emits changed(), and the two buttons call back into it. What a
 * button does is decided from the updater's state at the click, so primary() and secondary() must
 * stay in step with the labels chosen in refresh(). Closing the window does not stop a download or
 * an install.
 */
#include "settings/updatewindow.h"

#include "settings/updatebar.h"
#include "settings/updater.h"
#include "ui/icons.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Paints the window's header: the accent gradient, two soft circles, the icon disc and the title.
class Head : public QObject
{
public:
    // The filter is a child of the header it paints, so both are destroyed together.
    explicit Head(QWidget *header)
        : QObject(header)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Takes over only the paint event; returning true afterwards keeps the header's own
        // painting from running on top.
        if (event->type() != QEvent::Paint)
            return false;
        auto *w = static_cast<QWidget *>(watched);
        const Theme &t = Theme::instance();
        const QRectF r = w->rect();
        QPainter p(w);
        p.setRenderHint(QPainter::Antialiasing);
        // Rounds just the two upper corners, with a radius of 16 from the 32 by 32 arc boxes. The
        // lower edge stays square where the card's content follows.
        QPainterPath clip;
        clip.moveTo(r.bottomLeft());
        clip.lineTo(r.left(), r.top() + 16);
        clip.arcTo(QRectF(r.left(), r.top(), 32, 32), 180, -90);
        clip.lineTo(r.right() - 16, r.top());
        clip.arcTo(QRectF(r.right() - 32, r.top(), 32, 32), 90, -90);
        clip.lineTo(r.bottomRight());
        clip.closeSubpath();
        p.setClipPath(clip);
        QLinearGradient fill(r.topLeft(), r.bottomRight());
        fill.setColorAt(0, t.accent.lighter(125));
        fill.setColorAt(1, t.accent.darker(135));
        p.fillRect(r, fill);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 26));
        p.drawEllipse(QPointF(r.right() - 40, r.top() + 30), 70, 70);
        p.drawEllipse(QPointF(r.left() + 30, r.bottom() - 10), 46, 46);
        // In a header 440 wide the disc spans 186 to 254 across and 22 to 90 down. The title then
        // takes 98 to 124, which fits the fixed height of 150. The icon is inset by 16 on each
        // side, leaving 36 by 36.
        const QRectF disc(r.center().x() - 34, r.top() + 22, 68, 68);
        p.setBrush(QColor(255, 255, 255, 235));
        p.drawEllipse(disc);
        paintIcon(&p, disc.adjusted(16, 16, -16, -16), QStringLiteral("download"), t.accent);
        p.setPen(Qt::white);
        p.setFont(t.font(18, 700));
        p.drawText(QRectF(r.left(), disc.bottom() + 8, r.width(), 26), Qt::AlignCenter,
                   Updater::instance()->manifest.required ? QStringLiteral("Нужно обновиться")
                                                          : QStringLiteral("Доступно обновление"));
        return true;
    }
};

QString argb(const QColor &c)
{
    // The plain name() would drop the alpha channel, and a translucent colour would turn opaque in
    // the style sheet.
    return c.name(QColor::HexArgb);
}

} // namespace

UpdateWindow *UpdateWindow::open(QWidget *w)
{
    // The card belongs to the whole top-level window, not to the widget that asked. Without a
    // widget it has no parent, which the constructor allows for.
    QWidget *host = w ? w->window() : nullptr;
    auto *window = new UpdateWindow(host);
    window->show();
    window->raise();
    window->setFocus(Qt::OtherFocusReason);
    return window;
}

UpdateWindow::UpdateWindow(QWidget *parent)
    : ModalCard(parent, 0.3, true)
{
    const Theme &t = Theme::instance();
    // The selectors with a # match the object names set below; renaming one of those widgets
    // silently loses its style. The placeholders stand for text, muted text, control, accent,
    // hover and lighter accent, in that order.
    setStyleSheet(
        QStringLiteral(
            "QLabel { color: %1; font-size: 14px; }"
            "QLabel#plate { background: %3; border-radius: 10px; padding: 8px 14px; font-size: 15px; font-weight: 600; }"
            "QLabel#heading { color: %2; font-size: 12px; font-weight: 700; letter-spacing: 1px; }"
            "QLabel#status { color: %2; font-size: 13px; }"
            "QScrollArea { background: transparent; border: none; }"
            "QProgressBar { background: %3; border: none; border-radius: 3px; max-height: 6px; min-height: 6px; }"
            "QProgressBar::chunk { background: %4; border-radius: 3px; }"
            "QPushButton { border: none; border-radius: 10px; padding: 10px 18px; font-size: 14px; font-weight: 600; background: %3; color: %4; }"
            "QPushButton:hover { background: %5; }"
            "QPushButton#primary { background: %4; color: white; }"
            "QPushButton#primary:hover { background: %6; }")
            .arg(t.text.name(), t.muted.name(), t.control.name(), t.accent.name(), argb(t.hover),
                 t.accent.lighter(110).name()));

    auto *header = new QWidget(card);
    header->setFixedHeight(150);
    header->installEventFilter(new Head(header));
    layout->addWidget(header);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(24, 16, 24, 0);
    column->setSpacing(10);
    layout->addLayout(column, 1);
    plateLabel = new QLabel(card);
    plateLabel->setObjectName(QStringLiteral("plate"));
    plateLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(plateLabel, 0, Qt::AlignHCenter);
    auto *heading = new QLabel(QStringLiteral("ЧТО НОВОГО"), card);
    heading->setObjectName(QStringLiteral("heading"));
    column->addWidget(heading);
    auto *scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because the scroll area takes ownership in setWidget().
    notesLabel = new QLabel;
    notesLabel->setWordWrap(true);
    notesLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    notesLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Plain text shows any markup in the notes literally instead of rendering it.
    notesLabel->setTextFormat(Qt::PlainText);
    notesLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setWidget(notesLabel);
    // The stretch gives the notes the spare height, so long notes scroll while the progress bar
    // and buttons stay in view.
    column->addWidget(scroll, 1);
    progressBar = new QProgressBar(card);
    progressBar->setRange(0, 100);
    progressBar->setTextVisible(false);
    column->addWidget(progressBar);
    statusLabel = new QLabel(card);
    statusLabel->setObjectName(QStringLiteral("status"));
    statusLabel->setWordWrap(true);
    column->addWidget(statusLabel);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    secondaryButton = new QPushButton(card);
    primaryButton = new QPushButton(card);
    primaryButton->setObjectName(QStringLiteral("primary"));
    for (QPushButton *b : {secondaryButton, primaryButton}) {
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b, 1);
    }
    column->addLayout(buttons);

    connect(primaryButton, &QPushButton::clicked, this, &UpdateWindow::primary);
    connect(secondaryButton, &QPushButton::clicked, this, &UpdateWindow::secondary);
    connect(Updater::instance(), &Updater::changed, this, &UpdateWindow::refresh);

    // 86 % of the parent's height, but at most 560: a parent 600 high gives 516, one 800 high
    // would give 688 and is held at 560.
    const int h86 = parent ? int(std::lround(0.86 * parent->height())) : 560;
    preferredSize = QSize(440, qMin(h86, 560));
    resizeEvent(nullptr);
    // Comes after all the widgets exist, since refresh() writes to every one of them, and shows
    // the current state without waiting for the next signal.
    refresh();
}

UpdateWindow::~UpdateWindow() = default;

// Rebuilds everything that depends on the updater. An empty second label means there is no second
// action, as while verifying or installing, when cancel() would have no effect.
void UpdateWindow::refresh()
{
    const Updater *u = Updater::instance();
    plateLabel->setText(versionArrow());
    notesLabel->setText(u->manifest.notes.isEmpty() ? QStringLiteral("Исправления и улучшения.") : u->manifest.notes);
    const bool working = u->state == Updater::Downloading || u->busy();
    progressBar->setVisible(working || u->state == Updater::Ready);
    progressBar->setValue(u->state == Updater::Ready ? 100 : downloadPercent());
    QString status, first, second;
    switch (u->state) {
    case Updater::Downloading:
        status = u->total < 1 ? QStringLiteral("Загрузка…")
                              : QStringLiteral("Загрузка: %1 % · %2 из %3 МБ")
                                    .arg(downloadPercent())
                                    .arg(megabytesText(u->received), megabytesText(u->total));
        first = QStringLiteral("Скрыть");
        second = QStringLiteral("Отменить");
        break;
    case Updater::Verifying:
        status = QStringLiteral("Проверяем файл обновления: %1 %").arg(downloadPercent());
        first = QStringLiteral("Скрыть");
        break;
    case Updater::Installing:
        status = QStringLiteral("Устанавливаем: %1 %").arg(downloadPercent());
        first = QStringLiteral("Скрыть");
        break;
    case Updater::Ready:
        status = QStringLiteral("Скачано. Программа закроется на пару секунд и откроется уже новой.");
        first = QStringLiteral("Перезапустить и обновить");
        second = QStringLiteral("Позже");
        break;
    case Updater::Failed:
        status = u->errorText;
        // A retry is offered only where an install is possible; elsewhere the button just closes
        // the window, as primary() does in that case.
        first = u->canInstall() ? QStringLiteral("Повторить") : QStringLiteral("Понятно");
        second = QStringLiteral("Позже");
        break;
    // Covers Idle, Checking and Available. Where this copy cannot update itself, the reason takes
    // the place of the download size.
    default:
        if (!u->canInstall()) {
            status = u->installError();
            first = QStringLiteral("Понятно");
        } else {
            status = u->manifest.size > 0 ? QStringLiteral("Размер: %1 МБ").arg(megabytesText(u->manifest.size)) : QString();
            first = QStringLiteral("Обновить");
        }
        second = QStringLiteral("Позже");
        break;
    }
    statusLabel->setText(status);
    statusLabel->setVisible(!status.isEmpty());
    primaryButton->setText(first);
    secondaryButton->setText(second);
    // A required update hides the button for postponing, yet a running download can still be
    // cancelled.
    secondaryButton->setVisible(!second.isEmpty() && (!u->manifest.required || u->state == Updater::Downloading));
}

void UpdateWindow::primary()
{
    Updater *u = Updater::instance();
    // These are the cases labelled as hiding or acknowledging, so the click only closes the card.
    // Ready is let through even if the folder cannot be written to, because install() then reports
    // the reason itself.
    if (u->state == Updater::Downloading || u->busy() || (!u->canInstall() && u->state != Updater::Ready)) {
        close();
        return;
    }
    if (u->state == Updater::Ready)
        u->install();
    else
        u->download();
}

void UpdateWindow::secondary()
{
    Updater *u = Updater::instance();
    if (u->state == Updater::Downloading) {
        // The window stays open: once the transfer has ended, the state returns to Available and
        // refresh() offers the download again.
        u->cancel();
        return;
    }
    u->later();
    close();
}

void checkForUpdates(QWidget *w)
{
    Updater *u = Updater::instance();
    // A known offer is shown at once without asking the server. During a running check the answer
    // is awaited instead, since it may change the offer.
    if (u->hasUpdate() && u->state != Updater::Checking) {
        UpdateWindow::open(w);
        return;
    }
    // As a child of the asking widget the watcher disappears with it, and the connection goes too.
    auto *watcher = new QObject(w);
    QPointer<QWidget> target(w);
    // Connected before check() is called, because check() can emit its result before it returns,
    // for example when a download is already running.
    QObject::connect(u, &Updater::changed, watcher, [u, watcher, target] {
        if (u->state == Updater::Checking)
            return;
        // One answer per request: the watcher goes with its connection.
        QObject::disconnect(u, nullptr, watcher, nullptr);
        // Deletion waits for the event loop, so the connection is cut first; otherwise another
        // changed() could bring up a second answer.
        watcher->deleteLater();
        if (!target)
            return;
        // Idle without an offer means the program is up to date. A failed check that still holds
        // an earlier offer opens the window, which shows the error and lets the user act on that
        // offer. A failure without one is only reported.
        if (u->state == Updater::Idle && !u->hasUpdate())
            QuestionCard::inform(target, QStringLiteral("Обновления"),
                                 QStringLiteral("У вас последняя версия — %1.").arg(appVersion()));
        else if (u->state != Updater::Failed || u->hasUpdate())
            UpdateWindow::open(target);
        else
            QuestionCard::inform(target, QStringLiteral("Обновления"), u->errorText);
    });
    u->check(true);
}
