#include "bots/miniapp.h"

#include "core/api.h"
#include "store/store.h"

#include <QDesktopServices>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

namespace MiniApp {

QString refusalText()
{
    return QStringLiteral("Мини-приложение открывается только по https");
}

void open(QWidget *parent, const QString &botId, const QString &chatId, const QString &url, const QString &title)
{
    const QUrl address(url, QUrl::StrictMode);
    if (!url.startsWith(QLatin1String("https://")) || !address.isValid() || address.host().isEmpty()) {
        QMessageBox::warning(parent, title, refusalText());
        return;
    }
    QJsonObject body{{"botId", botId}};
    if (!chatId.isEmpty())
        body.insert(QStringLiteral("chatId"), chatId);
    QPointer<QWidget> owner(parent);
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/webapps/init"), body,
                                [owner, address](const Reply &reply) {
        if (!owner)
            return;
        if (!reply.ok()) {
            Q_EMIT Store::instance()->problem(reply.errorText());
            return;
        }
        // Until the in-program window lands the page opens in the system's browser.
        QDesktopServices::openUrl(address);
    });
}

} // namespace MiniApp
