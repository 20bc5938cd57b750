// What message markup points at besides files: gifts ("/api/gifts/:id") and link previews
// ("/api/link-preview?url="); stickers are devserver/stickers.cpp's. Pictures are drawn at
// start-up and served from "/media/…".
#include "devserver/devserver.h"
#include "devserver/media.h"

#include <QUrl>

namespace {

struct Gift
{
    QString id;
    QString name;
    QString imageUrl;
    int price = 0;
};

struct Content
{
    QHash<QString, Gift> gifts;
    QHash<QString, QJsonObject> previews; // page address -> card
};

void install(dev::Server &server)
{
    auto &content = server.ext<Content>();
    dev::Media &media = dev::Media::of(server);

    const QList<QPair<QString, QString>> gifts{
        {QStringLiteral("gift-rose"), QStringLiteral("Роза")},
        {QStringLiteral("gift-cake"), QStringLiteral("Торт")},
        {QStringLiteral("gift-star"), QStringLiteral("Звезда")},
        {QStringLiteral("gift-plain"), QString()},
    };
    quint32 seed = 1;
    for (const auto &[id, name] : gifts) {
        const QString path = QStringLiteral("/media/gifts/%1.png").arg(id);
        media.put(path, dev::demoPng(QStringLiteral("gift"), 256, seed++), "image/png");
        content.gifts.insert(id, Gift{id, name, path, int(seed) * 25});
    }
    media.put(QStringLiteral("/media/previews/news.jpg"), dev::demoPng(QStringLiteral("sunset"), 600), "image/jpeg");
    content.previews.insert(QStringLiteral("https://example.org/news"),
                            QJsonObject{{"siteName", "Example News"},
                                        {"title", QStringLiteral("Весна пришла раньше срока")},
                                        {"description", QStringLiteral("Синоптики рассказали, чего ждать в апреле.")},
                                        {"imageUrl", "/media/previews/news.jpg"}});

    server.route("GET", "/api/gifts/:id", [&server](const dev::Request &req) {
        const auto &gifts = server.ext<Content>().gifts;
        const auto it = gifts.constFind(req.param("id"));
        if (it == gifts.constEnd())
            return dev::Response::error(404, QStringLiteral("Подарок не найден"));
        return dev::Response::data(QJsonObject{
            {"gift", QJsonObject{{"id", it->id}, {"name", it->name}, {"title", it->name},
                                 {"imageUrl", it->imageUrl}, {"price", it->price}}}});
    });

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
