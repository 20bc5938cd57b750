// The body of the info panel: header, action row, information card, gifts, shared media,
// members and the delete button.

#include "admin/infopanel.h"

#include "admin/managechatdialog.h"
#include "admin/medialist.h"
#include "admin/memberorder.h"
#include "admin/profileparts.h"
#include "calls/calls.h"
#include "core/clock.h"
#include "core/serviceaddress.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

using namespace profile;

namespace {

bool ownerOrAdmin(const Chat &chat)
{
    return chat.myRole == QLatin1String("Owner") || chat.myRole == QLatin1String("Admin");
}

// Gives a default Person for a group or channel, and also for a direct chat whose members lack the
// peer, so callers can read its fields without a check.
Person peerOf(const Chat &chat)
{
    return chat.isDirect() ? chat.members.value(chat.peerId) : Person();
}

void openManage(InfoPanel *panel, const QString &chatId)
{
    ManageChatDialog::open(panel, chatId);
}

void openAddMembers(InfoPanel *panel, const QString &chatId)
{
    ManageChatDialog::addMembers(panel, chatId);
}

// Returns a null pixmap while the image is not available, which callers must test. The proportions
// are kept: a 120×60 picture becomes 60×30.
QPixmap giftPicture(const QString &url)
{
    const QImage image = Images::instance()->get(url);
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image.scaled(60, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// Called by rebuildNow() once body points to the new, still hidden widget. The chat is a local
// copy there and ends with that call, so handlers capture id, title and the like by value. Widgets
// made here hang under the body and die with it; the media list is the exception and moves from
// body to body.
void InfoPanel::buildContent(QVBoxLayout *bodyLayout, const Chat &c)
{
    const Store *store = Store::instance();
    const QString me = store->myId();
    const Person peer = peerOf(c);
    // Three cases follow from this: a person, a group or channel, and the user's own saved chat.
    // The last is direct but not peerCase, so it skips the branches for both others: no subtitle,
    // no information rows, no delete button.
    const bool peerCase = c.isDirect() && !c.isSaved(me);
    const QString title = c.title(me);
    QWidget *const b = body;

    // ---- header
    QStringList avatars;
    // The photos in the fetched profile come first. setTarget() empties user, so the first build
    // for a new target falls back on the chat's own avatar, if it has one.
    for (const QJsonValue &v : user.value(QStringLiteral("avatars")).toArray())
        if (!v.toString().isEmpty())
            avatars.append(v.toString());
    if (avatars.isEmpty() && !c.avatar().isEmpty())
        avatars.append(c.avatar());
    auto *hero = new Hero(avatars, title, c.isDirect() ? c.peerId : c.id, b);
    hero->person = peer;
    if (peerCase) {
        hero->subtitle = lastSeenText(peer, user);
    } else if (!c.isDirect()) {
        QString text;
        if (c.isChannel()) {
            text = plural(c.memberCount, QStringLiteral("подписчик"), QStringLiteral("подписчика"), QStringLiteral("подписчиков"));
        } else {
            text = plural(c.memberCount, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников"));
            int online = 0;
            // Bots are left out even when online: two people and one bot online count as 2. This
            // number comes from the members held in the chat, while the total before it is
            // memberCount, so the two need not cover the same people.
            for (const Person &p : c.members)
                online += p.isOnline && !p.isBot;
            if (online > 0)
                text += QStringLiteral(", %1 в сети").arg(online);
        }
        if (!c.isPublic)
            text.prepend(c.isChannel() ? QStringLiteral("закрытый канал · ") : QStringLiteral("закрытая группа · "));
        hero->subtitle = text;
    }
    // The flag is found by comparing text, so it depends on lastSeenText() returning exactly this
    // string for someone online. Changing the wording there without changing it here would turn
    // the flag off.
    hero->online = peerCase && hero->subtitle == QLatin1String("в сети");
    hero->canGoBack = !history.isEmpty();
    hero->onBack = [this] { goBack(); };
    hero->onClose = [this] { emit closeAsked(); };
    hero->canEdit = !c.isDirect() && ownerOrAdmin(c);
    const QString id = c.id;
    hero->onEdit = [this, id] { openManage(this, id); };
    hero->onOpenPhoto = [this](const QStringList &urls, int index) { openPhotos(urls, index); };
    bodyLayout->addWidget(hero);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(16, 12, 16, 20);
    content->setSpacing(4);
    bodyLayout->addLayout(content);

    // ---- action row
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    content->addLayout(actions);
    const QString peerId = c.peerId;
    // Offered only when the panel was opened for a person, through showUser() or openMember().
    // showChat() leaves userId empty, since that direct chat already exists.
    if (peerCase && !userId.isEmpty() && userId != me) {
        QPushButton *write = actionButton(QStringLiteral("send"), QStringLiteral("Написать"), b, false);
        connect(write, &QPushButton::clicked, this, [this, peerId] { openDirect(peerId); });
        actions->addWidget(write);
    }
    if (peerCase && !peer.isBot) {
        QPushButton *call = actionButton(QStringLiteral("phone"), QStringLiteral("Звонок"), b, false);
        const QString avatar = c.avatar();
        QPointer<QPushButton> guard(call);
        // When call() returns false its notice is shown as a tooltip under the button. The button
        // is checked after the call, not before, because it may have been replaced in the
        // meantime.
        connect(call, &QPushButton::clicked, this, [guard, peerId, id, title, avatar] {
            Calls *calls = Calls::instance();
            if (calls->call(peerId, id, title, avatar, false) || !guard)
                return;
            QToolTip::showText(guard->mapToGlobal(QPoint(0, guard->height())), calls->notice, guard);
        });
        actions->addWidget(call);
    }
    {
        // The button names what a click will do, and the handler sends the opposite of the state
        // it was drawn with, so a change arriving before the rebuild does not reverse what the
        // user chose.
        const bool muted = c.isMuted;
        QPushButton *mute = actionButton(muted ? QStringLiteral("unmute") : QStringLiteral("mute"),
                                         muted ? QStringLiteral("Со звуком") : QStringLiteral("Без звука"), b, false);
        mute->setObjectName(QStringLiteral("action"));
        mute->setProperty("role", QStringLiteral("mute"));
        connect(mute, &QPushButton::clicked, this, [id, muted] { Store::instance()->setMuted(id, !muted); });
        actions->addWidget(mute);
        // A person without a direct chat has no chat id, so there is nothing to mute.
        mute->setVisible(!id.isEmpty());
    }
    if (peerCase && !peer.isBot) {
        QPushButton *more = actionButton(QStringLiteral("menu"), QStringLiteral("Ещё"), b, false);
        QPointer<QPushButton> anchor(more);
        connect(more, &QPushButton::clicked, this, [this, anchor, peerId, title, id] {
            if (anchor)
                moreMenu(anchor, peerId, title, id);
        });
        actions->addWidget(more);
    }
    if (!c.isDirect() && ownerOrAdmin(c)) {
        QPushButton *manage = actionButton(QStringLiteral("settings"), QStringLiteral("Управление"), b, false);
        connect(manage, &QPushButton::clicked, this, [this, id] { openManage(this, id); });
        actions->addWidget(manage);
    }
    // The owner is not offered to leave; every other role is, admins included, who then have this
    // button beside the management one.
    if (!c.isDirect() && c.myRole != QLatin1String("Owner")) {
        QPushButton *leave = actionButton(QStringLiteral("logout"), QStringLiteral("Покинуть"), b, true);
        const bool channel = c.isChannel();
        connect(leave, &QPushButton::clicked, this, [this, id, title, channel] { leaveChat(id, title, channel); });
        actions->addWidget(leave);
    }
    content->addSpacing(8);

    // ---- information card
    auto *card = new QFrame(b);
    card->setObjectName(QStringLiteral("card"));
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(0);
    // A missing key or a value that is not a string reads as empty, and each row below is skipped
    // when its text is empty. Until the profile has been fetched, the card therefore shows little
    // more than the username.
    auto str = [this](const char *key) { return user.value(QLatin1String(key)).toString(); };
    if (peerCase) {
        const QString phone = str("phoneNumber");
        if (!phone.isEmpty())
            rows->addWidget(infoRow(QStringLiteral("person"), phone, QStringLiteral("Телефон"), card, copyAction(phone), true));
        // The username is the one field with a second source: the peer's entry in the chat, used
        // while the fetched profile has none. The copied text includes the @ sign.
        QString username = str("username");
        if (username.isEmpty())
            username = peer.username;
        if (!username.isEmpty()) {
            const QString shown = QLatin1Char('@') + username;
            rows->addWidget(infoRow(QStringLiteral("link"), shown, QStringLiteral("Имя пользователя"), card, copyAction(shown), true));
        }
        const QString bio = str("bio");
        if (!bio.isEmpty())
            rows->addWidget(infoRow(QStringLiteral("info"), bio, peer.isBot ? QStringLiteral("Описание") : QStringLiteral("О себе"), card));
        const QString status = away::statusLine(away);
        if (!status.isEmpty())
            rows->addWidget(infoRow(QStringLiteral("info"), status, QStringLiteral("Статус"), card));
        // The hours row is a toggle. showWeek lives in the panel and not in the row, so the choice
        // survives the rebuild that draws the seven days or hides them. That rebuild is deferred,
        // so the clicked row is not replaced while its own handler runs.
        if (away.hasBusiness) {
            rows->addWidget(infoRow(QStringLiteral("clock"), away::openText(away),
                                    showWeek ? QStringLiteral("Часы работы — нажмите, чтобы свернуть")
                                             : QStringLiteral("Часы работы — нажмите, чтобы посмотреть неделю"),
                                    card, [this] {
                                        showWeek = !showWeek;
                                        rebuild();
                                    }));
            if (showWeek) {
                for (const away::Weekday &day : away::weekdays())
                    rows->addWidget(infoRow(QString(), away::dayHoursText(away.hours, day.day), day.name, card));
                // Starts as the raw zone id, which stays visible if the list of known zones has no
                // title for it.
                QString zone = away.timeZone;
                for (const away::Zone &z : away::zones())
                    if (z.id == away.timeZone)
                        zone = z.title;
                rows->addWidget(infoRow(QString(), zone, QStringLiteral("Время"), card));
            }
        }
        const QString birth = birthDateText(str("birthDate"), Clock::instance().now().date());
        if (!birth.isEmpty())
            rows->addWidget(infoRow(QStringLiteral("clock"), birth, QStringLiteral("День рождения"), card));
        const QString city = str("city");
        if (!city.isEmpty()) {
            const QString region = str("cityRegion");
            rows->addWidget(infoRow(QStringLiteral("group"), region.isEmpty() ? city : city + QStringLiteral(", ") + region,
                                    QStringLiteral("Город"), card));
        }
    } else if (!c.isDirect()) {
        if (!c.description.isEmpty())
            rows->addWidget(infoRow(QStringLiteral("info"), c.description, QStringLiteral("Описание"), card));
        if (!c.publicLink.isEmpty()) {
            const QString link = baseUrl() + QStringLiteral("/c/") + c.publicLink;
            rows->addWidget(infoRow(QStringLiteral("link"), link, QStringLiteral("Ссылка — нажмите, чтобы скопировать"), card, copyAction(link), true));
        }
        if (!inviteLink.isEmpty())
            rows->addWidget(infoRow(QStringLiteral("person"), inviteLink, QStringLiteral("Приглашение — нажмите, чтобы скопировать"),
                                    card, copyAction(inviteLink), true));
        // Zero means no row. The bounds belong to the longer period: 604799 still reads "через
        // сутки", 604800 reads "через неделю", and 2592000 reads "через месяц".
        if (c.autoDeleteSeconds >= 1)
            rows->addWidget(infoRow(QStringLiteral("clock"),
                                    c.autoDeleteSeconds < 604800    ? QStringLiteral("через сутки")
                                    : c.autoDeleteSeconds < 2592000 ? QStringLiteral("через неделю")
                                                                    : QStringLiteral("через месяц"),
                                    QStringLiteral("Автоудаление сообщений"), card));
    }
    // The card is made before it is known whether any row applies, so an empty one is removed
    // again. It can be deleted directly, as it was never shown and no handler is running in it.
    if (rows->count() > 0)
        content->addWidget(card);
    else
        delete card;

    // ---- gifts
    if (peerCase && !gifts.isEmpty()) {
        content->addWidget(namedLabel(QStringLiteral("Подарки · %1").arg(gifts.size()), "heading", b));
        auto *grid = new QWidget(b);
        grid->setObjectName(QStringLiteral("gifts"));
        auto *gridLayout = new QVBoxLayout(grid);
        gridLayout->setContentsMargins(0, 0, 0, 0);
        QHBoxLayout *line = nullptr;
        // At most 16 gifts are drawn, four to a row, while the heading gives the full number: with
        // 18 gifts it says 18 above four full rows. A new row starts at i = 0, 4, 8 and 12.
        for (int i = 0; i < gifts.size() && i < 16; ++i) {
            if (i % 4 == 0) {
                line = new QHBoxLayout;
                line->setSpacing(6);
                gridLayout->addLayout(line);
            }
            const QJsonObject entry = gifts.at(i).toObject();
            const QJsonObject gift = entry.value(QStringLiteral("gift")).toObject();
            auto *cell = new QLabel(grid);
            cell->setFixedSize(68, 68);
            cell->setAlignment(Qt::AlignCenter);
            QString giftTitle = gift.value(QStringLiteral("title")).toString();
            if (giftTitle.isEmpty())
                giftTitle = QStringLiteral("Подарок");
            QString sender = entry.value(QStringLiteral("senderDisplayName")).toString();
            if (sender.isEmpty())
                sender = entry.value(QStringLiteral("senderUsername")).toString();
            cell->setToolTip(QStringLiteral("%1\nот %2").arg(giftTitle, sender));
            const QString url = gift.value(QStringLiteral("imageUrl")).toString();
            const QPixmap now = giftPicture(url);
            if (!now.isNull())
                cell->setPixmap(now);
            // Every cell hears about every finished image and simply looks up its own url again; a
            // null result leaves the cell as it is. The cell is the connection's context, so the
            // connection ends when the cell is deleted with the body.
            connect(Images::instance(), &Images::ready, cell, [cell, url] {
                const QPixmap later = giftPicture(url);
                if (!later.isNull())
                    cell->setPixmap(later);
            });
            line->addWidget(cell);
        }
        // Only the last row can be short. The stretch keeps its cells on the left: with 5 gifts,
        // the fifth sits under the first.
        if (line)
            line->addStretch(1);
        content->addWidget(grid);
    }

    // ---- shared media
    if (!c.id.isEmpty()) {
        // rebuildNow() has already dropped a list that belonged to another chat, so one that is
        // still here lists this chat and can be reused. A new list starts on mediaTab, which
        // setTarget() resets to 0 when the chat changes.
        if (!media) {
            media = new MediaList(c.id, mediaTab, b);
            mediaChat = c.id;
            connect(media, &MediaList::tabChanged, this, [this](int tab) { mediaTab = tab; });
            connect(media, &MediaList::goToMessage, this, &InfoPanel::goToMessage);
        } else {
            media->setParent(b); // out of the retired body, pages and all
        }
        content->addSpacing(6);
        content->addWidget(media);
        // Changing the parent of a widget hides it, so a reused list has to be shown again
        // explicitly.
        media->show();
    }

    // ---- members
    if (!c.isDirect() && !c.members.isEmpty()) {
        auto *head = new QHBoxLayout;
        head->addWidget(namedLabel(c.isChannel() ? QStringLiteral("Подписчики") : QStringLiteral("Участники"), "heading", b), 1);
        // Two separate permission sets are tested: the viewer's management right 0x10, or bit 0x80
        // of what ordinary members may do, which counts in groups only. This 0x80 is not the bit
        // of the same value that memberMenu() tests in myAdminPermissions, which governs removal.
        const bool mayAdd = ManageChatDialog::canManage(c, 0x10) || (!c.isChannel() && (c.memberPermissions & 0x80));
        if (mayAdd) {
            auto *add = new QPushButton(QStringLiteral("Добавить"), b);
            add->setObjectName(QStringLiteral("icon"));
            add->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; padding: 4px 10px;").arg(Theme::instance().accent.name()));
            add->setCursor(Qt::PointingHandCursor);
            connect(add, &QPushButton::clicked, this, [this, id] { openAddMembers(this, id); });
            head->addWidget(add, 0, Qt::AlignBottom);
        }
        content->addLayout(head);
        const bool channel = c.isChannel();
        for (const Person &m : members::firstMembers(c.members, 200)) {
            auto *row = new MemberRow(m, m.id == me, memberRoleText(m, channel), b);
            // Copies of the member, never references into the chat: the row may be rebuilt away
            // while its handler runs.
            const Person member = m;
            // openMember() rebuilds the body at once, from inside this row's handler. That works
            // only because the old body is hidden first and deleted on a later turn of the event
            // loop; deleting it directly would destroy the running handler.
            row->onClick = [this, member, me] {
                if (member.id == me)
                    memberMenu(member);
                else
                    openMember(member.id);
            };
            row->onMenu = [this, member] { memberMenu(member); };
            row->setProperty("memberId", m.id);
            content->addWidget(row);
        }
    }

    // ---- delete the conversation
    content->addSpacing(10);
    // Needs a stored chat: a profile composed for a person without a direct chat has an empty id
    // and nothing to delete.
    if (peerCase && !c.id.isEmpty()) {
        auto *remove = new QPushButton(QStringLiteral("Удалить переписку"), b);
        remove->setObjectName(QStringLiteral("danger"));
        remove->setIcon(tintedIcon(QStringLiteral("delete"), Theme::instance().danger));
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QPushButton::clicked, this, [this, id, title] {
            QuestionCard::confirm(this, QStringLiteral("Удалить переписку?"),
                                  QStringLiteral("Удалить переписку с %1?").arg(title), QStringLiteral("Удалить"),
                                  [this, id] {
                                      emit closeAsked();
                                      Store::instance()->deleteChat(id);
                                  }, QuestionCard::Danger);
        });
        content->addWidget(remove);
    }
    // The scroll area stretches the body to its own height when the content is shorter; this takes
    // up the spare space, so the rows stay packed at the top.
    content->addStretch(1);
}
