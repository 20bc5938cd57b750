// Read-aloud and transcription of messages. The service answers read-aloud with an M4A file:
// a test may set a fixture (Speech::audioFile); otherwise the stand-in synthesises the message
// text with espeak-ng and ffmpeg when both are installed, and refuses with 503 when they are
// not. Transcripts are canned per voice URL; "/transcripts" looks them up in batches.
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/speech.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace dev {

// The routes and the ffmpeg callback all reach the shared state through here: request counters,
// forced failures, transcripts and synthesised audio. They rely on getting the same object for the
// same server.
Speech &Speech::of(Server &server)
{
    return server.ext<Speech>();
}

} // namespace dev

namespace {

// The message text without markup tokens, for the synthesiser.
QString spokenText(const QString &content)
{
    QString text = content;
    // Drops tokens of the form ![kind](...), where kind is lower-case letters only and the token
    // ends at the first closing bracket. "Hi ![image](a.png) there" becomes "Hi  there", and
    // simplified() then closes the double space. A message made only of tokens comes out empty,
    // which the speak route answers with 400.
    text.remove(QRegularExpression(QStringLiteral("!\\[[a-z]+\\]\\([^)]*\\)")));
    return text.simplified();
}

// Returns null with *error filled in, or the message with *error left untouched, so callers must
// test the pointer and not the error.
const dev::ChatMessage *findMessage(dev::Server &server, const dev::Request &req, dev::Response *error)
{
    dev::Chats &chats = dev::Chats::of(server);
    dev::ChatRoom *room = chats.room(req.param("chatId"));
    // A non-member gets the same 404 as for a chat that does not exist, so the answer does not
    // reveal that the chat is there.
    if (!room || !chats.isMember(*room, req.userId)) {
        *error = dev::Response::error(404, QStringLiteral("Чат не найден"));
        return nullptr;
    }
    const dev::ChatMessage *message = chats.message(*room, req.param("messageId"));
    if (!message) {
        *error = dev::Response::error(404, QStringLiteral("Сообщение не найдено"));
        return nullptr;
    }
    return message;
}

// Runs in two chained steps without blocking the server: espeak-ng writes a WAV, and its finished
// handler starts ffmpeg, whose own handler reads the M4A, caches it and responds. It takes the id
// and text as strings, not the message pointer, because the handlers run after the request handler
// has returned.
void synthesise(dev::Server &server, const QString &messageId, const QString &text, dev::Responder respond)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (espeak.isEmpty() || ffmpeg.isEmpty()) {
        respond(dev::Response::error(503, QStringLiteral("Озвучка сейчас недоступна")));
        return;
    }
    // Shared because both handlers need the directory: it is deleted with its files when the last
    // copy goes. The ffmpeg handler captures it without naming it, only to keep the WAV and M4A on
    // disk until the result is read.
    auto dir = std::make_shared<QTemporaryDir>();
    if (!dir->isValid()) {
        respond(dev::Response::error(500, QStringLiteral("Не удалось озвучить")));
        return;
    }
    const QString wav = dir->filePath(QStringLiteral("speech.wav"));
    const QString m4a = dir->filePath(QStringLiteral("speech.m4a"));
    auto *say = new QProcess(&server);
    // The text goes in on standard input, never as an argument: a message cannot pass options.
    say->start(espeak, {QStringLiteral("-v"), QStringLiteral("ru"), QStringLiteral("--stdin"), QStringLiteral("-w"), wav});
    say->write(text.toUtf8());
    // espeak-ng reads standard input to its end, so without closing the channel it would go on
    // waiting for more text. Data already written is still delivered first.
    say->closeWriteChannel();
    QObject::connect(say, &QProcess::finished, &server, [&server, say, dir, wav, m4a, ffmpeg, messageId, respond] {
        say->deleteLater();
        // The exit code means nothing after a crash, so the exit status is checked as well.
        if (say->exitStatus() != QProcess::NormalExit || say->exitCode() != 0) {
            respond(dev::Response::error(500, QStringLiteral("Не удалось озвучить")));
            return;
        }
        auto *encode = new QProcess(&server);
        encode->start(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                               QStringLiteral("-y"), QStringLiteral("-i"), wav, QStringLiteral("-c:a"),
                               QStringLiteral("aac"), QStringLiteral("-ar"), QStringLiteral("48000"),
                               QStringLiteral("-ac"), QStringLiteral("1"), m4a});
        QObject::connect(encode, &QProcess::finished, &server, [&server, encode, dir, m4a, messageId, respond] {
            encode->deleteLater();
            QFile file(m4a);
            if (encode->exitCode() != 0 || !file.open(QIODevice::ReadOnly)) {
                respond(dev::Response::error(500, QStringLiteral("Не удалось озвучить")));
                return;
            }
            // The whole file is read into memory, since the temporary directory does not outlive
            // this handler.
            const QByteArray audio = file.readAll();
            dev::Speech::of(server).synthesised.insert(messageId, audio);
            respond(dev::Response::bytes(audio, "audio/mp4"));
        });
    });
}

void install(dev::Server &server)
{
    // An async route, because synthesis responds from a process handler long after this function
    // has returned. Sources are tried in order: a forced failure, the fixture file, cached audio,
    // then synthesis.
    server.routeAsync("POST", "/api/chats/:chatId/messages/:messageId/speak",
                      [&server](const dev::Request &req, dev::Responder respond) {
        dev::Response error;
        const dev::ChatMessage *message = findMessage(server, req, &error);
        if (!message) {
            respond(error);
            return;
        }
        auto &speech = dev::Speech::of(server);
        // Counts requests that found their message, including those that are then refused or
        // served from the cache; a 404 is not counted.
        ++speech.speakRequests;
        if (!speech.failSpeak.isEmpty()) {
            respond(dev::Response::error(speech.failStatus, speech.failSpeak));
            return;
        }
        // Comes before the text check, so with a fixture set even a message without words gets
        // audio.
        if (!speech.audioFile.isEmpty()) {
            respond(dev::Response::file(speech.audioFile, "audio/mp4"));
            return;
        }
        const auto cached = speech.synthesised.constFind(message->id);
        if (cached != speech.synthesised.constEnd()) {
            respond(dev::Response::bytes(cached.value(), "audio/mp4"));
            return;
        }
        const QString text = spokenText(message->content);
        if (text.isEmpty()) {
            respond(dev::Response::error(400, QStringLiteral("В сообщении нет текста")));
            return;
        }
        synthesise(server, message->id, text, respond);
    });

    server.route("POST", "/api/chats/:chatId/messages/:messageId/transcribe", [&server](const dev::Request &req) {
        dev::Response error;
        const dev::ChatMessage *message = findMessage(server, req, &error);
        if (!message)
            return error;
        auto &speech = dev::Speech::of(server);
        ++speech.transcribeRequests;
        // The second group stops at "|" or the closing bracket, so "![voice](/f/a.ogg|12)" gives
        // "/f/a.ogg". That bare URL is the key into the transcripts. The expression is static so
        // that it is built once and not on each request.
        static const QRegularExpression voice(QStringLiteral("!\\[(voice|videocircle)\\]\\(([^)|]*)"));
        const QRegularExpressionMatch match = voice.match(message->content);
        if (!match.hasMatch())
            return dev::Response::error(400, QStringLiteral("Это не голосовое сообщение"));
        const QString url = match.captured(2);
        QString text = speech.transcripts.value(url);
        if (text.isEmpty()) {
            text = QStringLiteral("Привет! Это расшифровка голосового сообщения.");
            // Storing the default text lets a later "/transcripts" lookup find this URL, as if the
            // service had kept the transcript. An empty stored transcript counts as none and is
            // replaced too.
            speech.transcripts.insert(url, text);
        }
        return dev::Response::data(QJsonObject{{"text", text}});
    });

    server.route("POST", "/api/chats/:chatId/transcripts", [&server](const dev::Request &req) {
        dev::Chats &chats = dev::Chats::of(server);
        dev::ChatRoom *room = chats.room(req.param("chatId"));
        if (!room || !chats.isMember(*room, req.userId))
            return dev::Response::error(404, QStringLiteral("Чат не найден"));
        auto &speech = dev::Speech::of(server);
        ++speech.lookupRequests;
        QJsonObject found;
        // Only reads: a URL with no transcript is left out of the answer, and none is made up for
        // it. Repeated URLs end up under one key, and a body without "urls" gives an empty object.
        for (const QJsonValue &url : req.json().value("urls").toArray()) {
            const QString text = speech.transcripts.value(url.toString());
            if (!text.isEmpty())
                found.insert(url.toString(), text);
        }
        return dev::Response::data(found);
    });
}

} // namespace

VORN_DEV_MODULE(42, install)
