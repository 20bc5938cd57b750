#include "admin/profilewindow.h"

#include "core/api.h"
#include "core/guarded.h"
#include "core/jsonread.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ProfileWindow *ProfileWindow::the(QWidget *parent)
{
    static QPointer<ProfileWindow> window;
    if (!window)
        window = new ProfileWindow(parent ? parent->window() : nullptr);
    return window;
}

ProfileWindow *ProfileWindow::showChat(QWidget *parent, const QString &id)
{
    ProfileWindow *w = the(parent);
    w->fillChat(id);
    w->present();
    return w;
}

ProfileWindow *ProfileWindow::showUser(QWidget *parent, const QString &id)
{
    ProfileWindow *w = the(parent);
    w->fillUser(id);
    w->present();
    return w;
}

ProfileWindow::ProfileWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("profileWindow"));
    setWindowTitle(QStringLiteral("Профиль — ВорнАрдис"));
    resize(380, 460);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(24, 32, 24, 24);
    box->setSpacing(8);
    name = new QLabel(this);
    name->setObjectName(QStringLiteral("profileName"));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    line = new QLabel(this);
    line->setObjectName(QStringLiteral("profileLine"));
    line->setAlignment(Qt::AlignCenter);
    about = new QLabel(this);
    about->setObjectName(QStringLiteral("profileAbout"));
    about->setWordWrap(true);
    about->setTextInteractionFlags(Qt::TextSelectableByMouse);
    write = new QPushButton(this);
    write->setObjectName(QStringLiteral("profileWrite"));
    write->setCursor(Qt::PointingHandCursor);
    write->setMinimumHeight(40);
    box->addWidget(name);
    box->addWidget(line);
    box->addSpacing(12);
    box->addWidget(about);
    box->addStretch(1);
    box->addWidget(write);
    connect(write, &QPushButton::clicked, this, [this] {
        if (!chatId.isEmpty()) {
            emit openChat(chatId);
            return;
        }
        for (const Chat &c : Store::instance()->chats) {
            if (c.isDirect() && c.peerId == userId) {
                emit openChat(c.id);
                return;
            }
        }
    });
    connect(&Theme::instance(), &Theme::changed, this, &ProfileWindow::applyStyle);
    applyStyle();
}

void ProfileWindow::present()
{
    show();
    raise();
    activateWindow();
}

void ProfileWindow::fillChat(const QString &id)
{
    ++serial;
    chatId = id;
    userId.clear();
    const Store *store = Store::instance();
    const Chat *c = store->chat(id);
    if (!c) {
        name->setText(QStringLiteral("Чат"));
        line->clear();
        about->clear();
        write->setText(QStringLiteral("Открыть чат"));
        return;
    }
    if (c->isDirect() && !c->isSaved(store->myId())) {
        fillUser(c->peerId);
        chatId = id;
        return;
    }
    name->setText(c->title(store->myId()));
    const int n = std::max(c->memberCount, int(c->members.size()));
    line->setText(c->isChannel() ? QStringLiteral("Канал · подписчиков: %1").arg(n) : QStringLiteral("Группа · участников: %1").arg(n));
    QString text = c->description;
    if (!c->publicLink.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + c->publicLink;
    about->setText(text);
    write->setText(QStringLiteral("Открыть чат"));
}

void ProfileWindow::fillUser(const QString &id)
{
    const int asked = ++serial;
    userId = id;
    chatId.clear();
    Person known;
    for (const Chat &c : Store::instance()->chats)
        if (c.members.contains(id)) {
            known = c.members.value(id);
            break;
        }
    name->setText(known.displayName.isEmpty() ? QStringLiteral("Пользователь") : known.displayName);
    line->setText(known.username.isEmpty() ? known.presence() : QLatin1Char('@') + known.username);
    about->clear();
    write->setText(QStringLiteral("Написать сообщение"));
    const QString segment = pathSegment(id);
    if (segment.isEmpty())
        return;
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/") + segment, guarded(this, [this, asked](const Reply &reply) {
        if (asked != serial || !reply.ok())
            return;
        const QJsonObject o = reply.data().toObject();
        const Person p = parsePerson(o);
        if (!p.displayName.isEmpty())
            name->setText(p.displayName);
        line->setText(p.username.isEmpty() ? p.presence() : QLatin1Char('@') + p.username + QStringLiteral(" · ") + p.presence());
        about->setText(o.value(QStringLiteral("bio")).toString());
    }));
}

void ProfileWindow::applyStyle()
{
    const Theme &t = Theme::instance();
    setStyleSheet(QStringLiteral("#profileWindow { background: %1; }#profileName { color: %2; font-size: 20px; font-weight: 700; }"
                                 "#profileLine { color: %3; font-size: 13px; }#profileAbout { color: %2; font-size: 14px; }"
                                 "#profileWrite { background: %4; color: %5; border: none; border-radius: 10px; font-size: 14px; }")
                      .arg(t.panel.name(), t.text.name(), t.muted.name(), t.accent.name(), t.onAccent.name()));
}
