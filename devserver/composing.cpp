// What the chat pane's composer calls besides the message routes: a voice recording upload
// ("/api/files/upload-voice", M4A only) and whether the user blocked someone
// ("GET /api/users/:id/block", answered as a bool).
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/media.h"
#include "devserver/search.h"

namespace {

constexpr qsizetype maxVoiceBytes = 50LL * 1024 * 1024;

bool looksLikeMp4(const QByteArray &bytes)
{
    // An ISO media file starts with a box whose type is "ftyp".
    return bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp";
}

void install(dev::Server &server)
{
    server.route("GET", "/api/users/:id/block", [&server](const dev::Request &req) {
        const QString target = req.param(QStringLiteral("id"));
        if (!server.user(target))
            return dev::Response::error(404, QStringLiteral("Пользователь не найден"));
        return dev::Response::data(dev::Blocks::of(server).isBlocked(req.userId, target));
    });

    server.route("POST", "/api/files/upload-voice", [&server](const dev::Request &req) {
        const dev::FormPart *file = nullptr;
        const QList<dev::FormPart> parts = req.multipart();
        for (const dev::FormPart &p : parts)
            if (p.name == "file")
                file = &p;
        if (!file || file->body.isEmpty())
            return dev::Response::error(400, QStringLiteral("Файл не получен"));
        if (file->body.size() > maxVoiceBytes)
            return dev::Response::error(413, QStringLiteral("Запись слишком длинная"));
        if (!looksLikeMp4(file->body))
            return dev::Response::error(415, QStringLiteral("Нужна запись в M4A"));
        const QString url = server.storeFile(file->body, QStringLiteral("voice.m4a"), "audio/mp4");
        return dev::Response::json(QJsonObject{{"url", url}});
    });
}

} // namespace

VORN_DEV_MODULE(60, install)
