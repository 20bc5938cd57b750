// The messages of the open conversation that wait on the service (for a moment or for the peer to
// come online): a popup under the header, one submenu each with its cancel.

#include "chat/chatpane.h"

#include "chat/chatheader.h"
#include "core/api.h"
#include "core/jsonread.h"
#include "core/markup.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QJsonArray>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QUrl>

QString ChatPane::scheduledPreview(const QString &content)
{
    // previewText never answers empty: a content without text gives its attachment label.
    const QString preview = previewText(content, 40).simplified();
    return preview.isEmpty() ? QStringLiteral("💬 Сообщение") : preview;
}

QString ChatPane::scheduledWhen(const QString &sendAt)
{
    if (sendAt.isEmpty())
        return QStringLiteral("когда будет в сети");
    // A time the service wrote in a form we cannot read is not the other kind of waiting message.
    const QDateTime at = parseTime(sendAt);
    if (!at.isValid())
        return QStringLiteral("время не распознано");
    return QLocale(QLocale::Russian).toString(at.toLocalTime(), QStringLiteral("d MMM, HH:mm"));
}

void ChatPane::scheduledList()
{
    // The key goes into a query: only a plain one, encoded, ever leaves.
    if (!isPlainId(currentKey))
        return;
    const QString path = QStringLiteral("/scheduled?chatId=%1")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(currentKey)));
    Api::instance()->call(QStringLiteral("GET"), path, guarded(this, [this](const Reply &reply) {
        const QJsonArray items = reply.ok() && reply.data().isArray() ? reply.data().toArray() : QJsonArray();
        showScheduled(items, reply.ok() ? QString() : reply.errorText());
    }));
}

void ChatPane::showScheduled(const QJsonArray &items, const QString &error)
{
    const Theme &t = Theme::instance();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("scheduledMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    int shown = 0;
    for (const QJsonValue &value : items) {
        if (!value.isObject())
            continue;
        const QJsonObject item = value.toObject();
        const QString id = jsonString(item, "id");
        const QString title = scheduledWhen(jsonString(item, "sendAt")) + QStringLiteral(" — ")
                              + scheduledPreview(jsonString(item, "content"));
        QMenu *sub = menu->addMenu(tintedIcon(QStringLiteral("alarm"), t.subtext), title);
        ++shown;
        QAction *cancel = sub->addAction(tintedIcon(QStringLiteral("close"), t.danger), QStringLiteral("Отменить"));
        // An item the service named oddly is listed but cannot be cancelled from here: its id
        // would have to enter a path.
        const QString segment = pathSegment(id);
        cancel->setEnabled(!segment.isEmpty());
        connect(cancel, &QAction::triggered, this, [this, segment] {
            if (segment.isEmpty())
                return;
            Api::instance()->call(QStringLiteral("DELETE"), QStringLiteral("/scheduled/%1").arg(segment),
                                  guarded(this, [](const Reply &reply) {
                Q_EMIT Store::instance()->problem(reply.ok() ? QStringLiteral("Отменено") : reply.errorText());
            }));
        });
    }
    if (shown == 0) {
        menu->addAction(error.isEmpty() ? QStringLiteral("Отложенных сообщений нет") : error)->setEnabled(false);
        menu->addAction(QStringLiteral("Отложить — правой кнопкой по «Отправить»"))->setEnabled(false);
    }
    const QPoint at = header->mapToGlobal(QPoint(header->width() - 320, header->height()));
    menu->popup(at);
}
