// The ban list page: the people banned from the chat, as the service lists them, and lifting a
// ban. Banning itself is in the member menu of the info panel.

#include "admin/managechatdialog.h"

#include "core/jsonread.h"
#include "services/restpath.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

// Shows the bans of the chat straight from the service, without a copy in the store. The page is
// built with an empty list, and fillBans requests the bans and rebuilds the rows from the reply.
// Lifting a ban doesn't touch its row: unban sends the request and, on success, calls fillBans
// again, so the rows follow what the service reports.
QWidget *ManageChatDialog::bansPage()
{
    QBoxLayout *body = nullptr;
    QScrollArea *area = makePage(QStringLiteral("Чёрный список"), &body);
    QWidget *page = area->widget();
    body->addWidget(mutedLabel(QStringLiteral("Заблокированные не могут вернуться ни по ссылке, ни по приглашению. "
                                              "Заблокировать — в меню участника в сведениях."),
                               page));
    // A container of its own lets fillBans empty the list without touching the note above it.
    auto *rows = new QWidget(page);
    banList = new QVBoxLayout(rows);
    banList->setContentsMargins(0, 0, 0, 0);
    banList->setSpacing(6);
    body->addWidget(rows);
    body->addStretch(1);
    fillBans();
    return area;
}

// Requests the bans and redraws the whole list when the reply comes. Existing rows stay visible
// until then.
void ManageChatDialog::fillBans()
{
    const auto show = [this](const Reply &reply) {
        // The reply may come when there is no list left to write into.
        if (!banList)
            return;
        // Each reply starts from an empty layout, so repeated fills don't add up, and an earlier
        // message or error disappears too.
        while (QLayoutItem *item = banList->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // An entry without a person to lift the ban from is no entry at all.
        QList<QPair<QJsonObject, Person>> bans;
        // A failed reply counts as an empty array, so it ends in the branch below that shows its
        // error text.
        for (const QJsonValue &value : reply.ok() ? reply.data().toArray() : QJsonArray()) {
            const QJsonObject ban = value.toObject();
            const Person person = parsePerson(ban.value("user").toObject());
            if (!person.id.isEmpty())
                bans.append({ban, person});
        }
        QWidget *parent = banList->parentWidget();
        // Tested after the entries were sorted out: a successful reply whose entries all lack a
        // person also reads as nobody banned.
        if (bans.isEmpty()) {
            banList->addWidget(mutedLabel(reply.ok() ? QStringLiteral("Никто не заблокирован.") : reply.errorText(), parent));
            return;
        }
        for (const auto &[ban, person] : std::as_const(bans)) {
            auto *row = new QFrame(parent);
            row->setObjectName(QStringLiteral("row"));
            row->setProperty("memberId", person.id);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(12, 8, 10, 8);
            auto *picture = new QLabel(row);
            picture->setPixmap(avatarPixmap(person.avatarUrl, person.displayName, person.id, 36));
            line->addWidget(picture);
            line->addSpacing(8);
            auto *text = new QVBoxLayout;
            text->setSpacing(0);
            text->addWidget(new QLabel(person.displayName, row));
            const QJsonValue at = ban.value("bannedAt");
            // A missing, non-text or unreadable time leaves the caption without a date but keeps
            // the row. The time is made local before the day is taken: 22:30 UTC on 5 March reads
            // 06.03 in a zone three hours ahead.
            const QDateTime when = at.isString() ? parseTime(at.toString()) : QDateTime();
            QLabel *caption = mutedLabel(QStringLiteral("заблокирован(а) ")
                                             + (when.isValid() ? when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")) : QString()),
                                         row);
            caption->setWordWrap(false); // one short line; wrapped, the row's layout squeezes it
            text->addWidget(caption);
            line->addLayout(text, 1);
            auto *lift = new QPushButton(QStringLiteral("Разблокировать"), row);
            lift->setObjectName(QStringLiteral("small"));
            line->addWidget(lift);
            // The id is copied into the handler, because bans and its persons are gone when this
            // function ends, long before a click.
            connect(lift, &QPushButton::clicked, this, [this, id = person.id] { unban(id); });
            banList->addWidget(row);
        }
    };
    // The same function is given for success and for failure, since it tells them apart by
    // reply.ok().
    send(QStringLiteral("GET"), chatPath(QStringLiteral("/bans")), {}, show, show);
}

// Removes the ban by the person's id. A failure doesn't reach the handler below, so the list stays
// as it was.
void ManageChatDialog::unban(const QString &userId)
{
    const QString member = pathSegment(userId);
    // An id without a usable path segment gives an empty path, so the request can't be addressed
    // to the whole ban list.
    send(QStringLiteral("DELETE"), member.isEmpty() ? QString() : chatPath(QStringLiteral("/bans/%1").arg(member)), {},
         [this](const Reply &) {
             status->setText(QStringLiteral("Разблокирован(а)"));
             fillBans();
         });
}
