// What message markup points at besides files: link previews ("/api/link-preview?url=");
// stickers are devserver/stickers.cpp's, gifts devserver/gifts.cpp's. Pictures are drawn at
// start-up and served from "/media/…".
#include "devserver/devserver.h"
#include "devserver/media.h"

#include <QUrl>

namespace {

struct Content
{
    QHash<QString, QJsonObject> previews; // page address -> card
};

void install(dev::Server &server)
{
    auto &content = server.ext<Content>();
    dev::Media &media = dev::Media::of(server);

    media.put(QStringLiteral("/media/previews/news.jpg"), dev::demoPng(QStringLiteral("sunset"), 600), "image/jpeg");
    content.previews.insert(QStringLiteral("https://example.org/news"),
                            QJsonObject{{"siteName", "Example News"},
                                        {"title", QStringLiteral("Весна пришла раньше срока")},
                                        {"description", QStringLiteral("Синоптики рассказали, чего ждать в апреле.")},
                                        {"imageUrl", "/media/previews/news.jpg"}});

    server.route("GET", "/api/link-preview", [&server](const dev::Request &req) {
        const QString address = req.queryValue(QStringLiteral("url"));
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
            return dev::Response::error(400, QStringLiteral("Неверная ссылка"));
        const auto &previews = server.ext<Content>().previews;
        const auto it = previews.constFind(address);
        if (it != previews.constEnd())
            return dev::Response::data(it.value());
        // The stand-in fetches nothing from the web: an unknown page gets only its site name.
        return dev::Response::data(QJsonObject{{"siteName", url.host()}});
    });
}

} // namespace

VORN_DEV_MODULE(41, install)
