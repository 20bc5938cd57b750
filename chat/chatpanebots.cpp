// Presses on a bot's inline keyboard, the full-window viewers for message media, and a look at
// a pending attachment before it is sent.

#include "chat/chatpane.h"

#include "bots/miniapp.h"
#include "chat/imageviewer.h"
#include "chat/videoviewer.h"
#include "core/hub.h"
#include "services/mediapolicy.h"
#include "store/store.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QUrl>

void ChatPane::botKey(const Message &message, const BotButton &button)
{
    Store *store = Store::instance();
    if (!button.webApp.isEmpty()) {
        const Chat *c = store->chat(message.chatId);
        QString title = c ? c->members.value(message.senderId).displayName : QString();
        if (title.isEmpty())
            title = c ? c->title(store->myId()) : QStringLiteral("Мини-приложение");
        MiniApp::open(this, message.senderId, message.chatId, button.webApp, title);
        return;
    }
    if (!button.url.isEmpty()) {
        // A bot decides what its buttons say: only web links go to the system's handler, never
        // a file, a script or another program's scheme.
        const QUrl url(button.url, QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
            QDesktopServices::openUrl(url);
        else
            Q_EMIT store->problem(QStringLiteral("Ссылка кнопки не открывается: только http и https"));
        return;
    }
    if (!button.callbackData.isEmpty())
        Hub::instance()->invoke(QStringLiteral("SendCallbackQuery"),
                                QJsonArray{message.chatId, message.id, button.callbackData});
}

void ChatPane::openMessageVideo(const Attachment &video)
{
    VideoViewer::open(this, video);
}

void ChatPane::openPendingAttachment(int index)
{
    const QList<AttachStrip::Item> items = attachments.value(currentKey);
    if (index < 0 || index >= items.size())
        return;
    // The user's own files about to be sent: the viewers may read them.
    const AttachStrip::Item &item = items.at(index);
    if (item.isVideo) {
        trustLocalMedia(item.path);
        VideoViewer::open(this, Attachment{QStringLiteral("file"), QUrl::fromLocalFile(item.path).toString(), item.name});
        return;
    }
    QStringList urls;
    int position = 0;
    for (int i = 0; i < items.size(); ++i) {
        if (!items.at(i).isImage)
            continue;
        if (i == index)
            position = int(urls.size());
        trustLocalMedia(items.at(i).path);
        urls.append(QUrl::fromLocalFile(items.at(i).path).toString());
    }
    ImageViewer::open(this, urls, position);
}
