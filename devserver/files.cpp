// Uploads: "/api/files/upload" takes one multipart file and keeps it in memory under
// "/uploads/<id>/<name>", served with Range support. The answer names the file as the client
// did ("originalName") and says whether it is a picture ("isImage").
#include "devserver/devserver.h"

#include <QBuffer>
#include <QImageReader>

namespace {

constexpr qsizetype maxUploadBytes = 200LL * 1024 * 1024;

void install(dev::Server &server)
{
    server.route("POST", "/api/files/upload", [&server](const dev::Request &req) {
        const QList<dev::FormPart> parts = req.multipart();
        const dev::FormPart *file = nullptr;
        for (const dev::FormPart &p : parts)
            if (p.name == "file" || (!file && !p.fileName.isEmpty()))
                file = &p;
        if (!file)
            return dev::Response::error(400, QStringLiteral("Файл не получен"));
        if (file->body.size() > maxUploadBytes)
            return dev::Response::error(413, QStringLiteral("Файл слишком большой"));
        const QString url = server.storeFile(file->body, file->fileName, file->contentType);
        const QByteArray stored = server.storedFile(url)->contentType;
        // A picture is what decodes as one, whatever the client called it.
        QByteArray bytes = file->body;
        QBuffer buffer(&bytes);
        const bool picture = stored.startsWith("image/") && QImageReader(&buffer).canRead();
        return dev::Response::json(QJsonObject{
            {"url", url},
            {"name", file->fileName},
            {"originalName", file->fileName},
            {"isImage", picture},
            {"size", qint64(file->body.size())},
            {"contentType", QString::fromUtf8(stored)},
        });
    });

    server.route("GET", "/uploads/:id/:name", [&server](const dev::Request &req) {
        const auto *f = server.storedFile(QStringLiteral("/uploads/%1/%2").arg(req.param("id"), req.param("name")));
        if (!f)
            return dev::Response::error(404, QStringLiteral("Файл не найден"));
        return dev::Response::bytes(f->bytes, f->contentType)
            .withHeader("Cache-Control", "public, max-age=31536000, immutable");
    }, dev::Auth::None);
}

} // namespace

VORN_DEV_MODULE(3, install)
