#include "chat/chatheader.h"

#include "store/store.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

ChatHeader::ChatHeader(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(60);
    setAttribute(Qt::WA_StyledBackground, false);
    auto make = [this](const QString &tip) {
        auto *b = new QPushButton(this);
        b->setFlat(true);
        b->setFixedSize(40, 40);
        b->setIconSize(QSize(22, 22));
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(tip);
        return b;
    };
    back = make(QStringLiteral("Назад"));
    search = make(QStringLiteral("Поиск"));
    call = make(QStringLiteral("Позвонить"));
    menu = make(QStringLiteral("Меню чата"));
    back->hide();
    connect(back, &QPushButton::clicked, this, &ChatHeader::backAsked);
    connect(search, &QPushButton::clicked, this, &ChatHeader::searchAsked);
    connect(call, &QPushButton::clicked, this, &ChatHeader::callAsked);
    connect(menu, &QPushButton::clicked, this, &ChatHeader::menuAsked);
    connect(&Theme::instance(), &Theme::changed, this, &ChatHeader::applyStyle);
    auto repaint = [this] { update(); };
    connect(Store::instance(), &Store::chatsChanged, this, repaint);
    connect(Store::instance(), &Store::typingChanged, this, repaint);
    applyStyle();
}

bool ChatHeader::inComments() const
{
    return splitCommentsKey(shownKey, nullptr, nullptr);
}

void ChatHeader::setChat(const QString &newKey)
{
    shownKey = newKey;
    back->setVisible(inComments());
    const Chat *c = Store::instance()->chat(newKey);
    call->setVisible(c && !c->isChannel() && !c->isSaved(Store::instance()->myId())
                     && !(c->isDirect() && c->members.value(c->peerId).isBot) && !inComments());
    placeButtons();
    update();
}

void ChatHeader::applyStyle()
{
    const Theme &t = Theme::instance();
    setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 20px; background: transparent; }"
                                 "QPushButton:hover { background: %1; }")
                      .arg(t.hover.name(QColor::HexArgb)));
    back->setIcon(tintedIcon(QStringLiteral("back"), t.subtext, t.text));
    search->setIcon(tintedIcon(QStringLiteral("search"), t.subtext, t.text));
    call->setIcon(tintedIcon(QStringLiteral("phone"), t.subtext, t.text));
    menu->setIcon(tintedIcon(QStringLiteral("menu"), t.subtext, t.text));
    update();
}

void ChatHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

void ChatHeader::placeButtons()
{
    int x = width() - 10;
    for (QPushButton *b : {menu, call, search}) {
        if (b->isHidden())
            continue;
        x -= b->width();
        b->move(x, 10);
        x -= 2;
    }
    back->move(8, 10);
}

QString ChatHeader::subtitle() const
{
    const Store *store = Store::instance();
    QString chatId;
    if (splitCommentsKey(shownKey, &chatId, nullptr))
        return QStringLiteral("Комментарии");
    const Chat *c = store->chat(shownKey);
    if (!c)
        return {};
    const QStringList typing = store->typingNames(c->id);
    if (!typing.isEmpty())
        return typing.size() == 1 ? typing.first() + QStringLiteral(" печатает…")
                                  : typing.join(QStringLiteral(", ")) + QStringLiteral(" печатают…");
    if (c->isSaved(store->myId()))
        return {};
    if (c->isDirect())
        return c->members.value(c->peerId).presence();
    const Chat *group = c->isTopic() ? store->chat(c->parentChatId) : c;
    const int n = group ? std::max(group->memberCount, int(group->members.size())) : 0;
    return c->isChannel() ? QStringLiteral("подписчиков: %1").arg(n) : QStringLiteral("участников: %1").arg(n);
}

void ChatHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme &t = Theme::instance();
    p.fillRect(rect(), t.panel);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.border);
    const Store *store = Store::instance();
    QString chatId;
    const bool comments = splitCommentsKey(shownKey, &chatId, nullptr);
    const Chat *c = store->chat(comments ? chatId : shownKey);
    const Chat *group = c && c->isTopic() ? store->chat(c->parentChatId) : nullptr;
    int x = comments ? 56 : 16;
    QString title = c ? c->title(store->myId()) : QStringLiteral("Чат");
    if (group)
        title = group->title(store->myId()) + QStringLiteral(" › ") + title;
    if (comments)
        title = QStringLiteral("Обсуждение");
    if (c && !comments) {
        const Chat &face = group ? *group : *c;
        paintAvatar(&p, QRectF(x, 10, 40, 40), face.isSaved(store->myId()) ? QString() : face.avatar(),
                    face.title(store->myId()), face.id, QString());
        x += 52;
    }
    int right = width() - 10;
    for (QPushButton *b : {menu, call, search})
        if (!b->isHidden())
            right = std::min(right, b->x());
    const QString second = subtitle();
    p.setPen(t.text);
    p.setFont(t.font(15, 600));
    const QRectF titleRect(x, second.isEmpty() ? 0 : 10, right - x - 8, second.isEmpty() ? height() : 22);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(title, Qt::ElideRight, int(titleRect.width())));
    if (!second.isEmpty()) {
        const bool live = second.endsWith(QStringLiteral("…")) || second == QStringLiteral("в сети");
        p.setPen(live ? t.accent : t.muted);
        p.setFont(t.font(13, 400));
        p.drawText(QRectF(x, 32, right - x - 8, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(second, Qt::ElideRight, right - x - 8));
    }
}

void ChatHeader::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}
