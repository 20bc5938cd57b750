// A demo group that shows everything a message can hold: an album, a video, a video circle, a
// sticker, a gift, custom emoji, a link with its preview page, a file, a voice message, a poll
// and a quiz. Pictures are drawn in code; the two videos are made by the ffmpeg tool on their
// first request (no network involved) and answered with 404 where ffmpeg is missing.
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/media.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

// A simple landscape-like picture of the given size: sky, hills and a sun in a hue of its own.
QByteArray scene(int width, int height, int hue)
{
    // The format has no alpha channel, which suits the JPEG written at the end; the sky then
    // covers every pixel.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 200));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 90, 250));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 200));
    p.drawEllipse(QPointF(width * 0.72, height * 0.3), qMin(width, height) * 0.1, qMin(width, height) * 0.1);
    for (int i = 0; i < 3; ++i) {
        // The hills are painted back to front, each lower and darker than the one before. For hue
        // 200 they get hues 20, 40 and 60 with brightness 150, 120 and 90, on the opposite side of
        // the colour wheel from the top of the sky.
        p.setBrush(QColor::fromHsv((hue + 180 + i * 20) % 360, 110 + i * 30, 150 - i * 30));
        QPainterPath hill;
        hill.moveTo(0, height);
        hill.lineTo(0, height * (0.62 + i * 0.1));
        hill.quadTo(width * (0.3 + i * 0.15), height * (0.45 + i * 0.1), width, height * (0.66 + i * 0.08));
        // Goes down to the bottom right corner so that the filled shape covers everything below
        // the ridge.
        hill.lineTo(width, height);
        p.drawPath(hill);
    }
    // Ends painting before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 88);
    return bytes;
}

// Lives with the server's other extension state. The temporary directory is created only when a
// video is first needed, and it is deleted with its files when this object goes away.
struct Videos
{
    std::unique_ptr<QTemporaryDir> dir;
    QHash<QString, QString> made; // name -> file
};

// The file of a demo video, made on first use; empty when it cannot be made.
QString demoVideo(dev::Server &server, const QString &name)
{
    Videos &videos = server.ext<Videos>();
    // A failed attempt is remembered too, as an empty path, so a machine without ffmpeg answers
    // 404 at once on later requests and does not start the tool again.
    if (videos.made.contains(name))
        return videos.made.value(name);
    QString source;
    // Only these two names are accepted, and any other returns before the name is used to build a
    // file path.
    if (name == QLatin1String("clip.mp4"))
        source = QStringLiteral("testsrc2=s=480x270:d=4:r=15");
    else if (name == QLatin1String("circle.mp4"))
        source = QStringLiteral("mandelbrot=s=240x240:r=15");
    else
        return {};
    if (!videos.dir)
        videos.dir = std::make_unique<QTemporaryDir>();
    const QString path = videos.dir->filePath(name);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"), source};
    // The mandelbrot source has no end of its own, so the output is cut at 3 seconds; the clip's
    // source already carries its duration of 4 seconds.
    if (name == QLatin1String("circle.mp4"))
        args << QStringLiteral("-t") << QStringLiteral("3");
    // yuv420p is the pixel format players commonly support, and it needs even dimensions, which
    // both sources have. The faststart flag moves the index to the front of the file so that
    // playback can begin before the whole file has arrived.
    args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-movflags")
         << QStringLiteral("+faststart") << path;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // Blocks the calling thread for up to 30 seconds. The wait also returns false when ffmpeg
    // can't be started, so a missing tool, a timeout, a crash, an error exit and an absent output
    // file all end as "not made".
    const bool ok = ffmpeg.waitForFinished(30000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0
                    && QFile::exists(path);
    videos.made.insert(name, ok ? path : QString());
    return ok ? path : QString();
}

void install(dev::Server &server)
{
    // These files join the same table that the media module's "/uploads/demo/" route reads, so
    // they need no route here.
    dev::Media &media = dev::Media::of(server);
    media.put(QStringLiteral("/uploads/demo/album-1.jpg"), scene(600, 900, 200), "image/jpeg");
    media.put(QStringLiteral("/uploads/demo/album-2.jpg"), scene(1200, 800, 20), "image/jpeg");
    media.put(QStringLiteral("/uploads/demo/album-3.jpg"), scene(1000, 1000, 280), "image/jpeg");
    media.put(QStringLiteral("/uploads/demo/font-specimen.pdf"), QByteArray("%PDF-1.4\n%%EOF\n"), "application/pdf");
    media.put(QStringLiteral("/uploads/demo/idea.m4a"), dev::demoWav(2600, 260), "audio/wav");

    // The videos have a prefix of their own because they are not in the media table: the handler
    // has to make the file before it can answer, so the first request for each name is the slow
    // one.
    server.route("GET", "/uploads/demo-video/:name", [&server](const dev::Request &req) {
        const QString file = demoVideo(server, req.param("name"));
        if (file.isEmpty())
            return dev::Response::error(404, QStringLiteral("Файл не найден"));
        return dev::Response::file(file, "video/mp4");
    }, dev::Auth::None);

    dev::Chats &chats = dev::Chats::of(server);
    const QString me = QString::fromLatin1(dev::demo::meId);
    dev::ChatRoom &room = chats.createRoom(QStringLiteral("Group"), QStringLiteral("Дизайн и медиа"), QStringLiteral("u2"),
                                           {me, QStringLiteral("u3"), QStringLiteral("u4"), QStringLiteral("u5"),
                                            QStringLiteral("u6")});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Set well before the oldest message, which is 30 hours old, so the group doesn't look younger
    // than its contents.
    room.createdAt = now.addDays(-9);
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // reactions appended by a caller would not reach the stored message.
    auto say = [&](const QString &sender, double minutesAgo, const QString &content) -> dev::ChatMessage & {
        dev::ChatMessage m = chats.newMessage(QStringLiteral("m"), room.id, sender, content);
        // Times are given in minutes before one shared now; 60 * 25.9 is 1554 minutes, so the
        // album lands six minutes after the message sent at 60 * 26.
        m.sentAt = now.addMSecs(qint64(-minutesAgo * 60000.0));
        dev::ChatMessage &stored = dev::appendInOrder(room.messages, std::move(m));
        // Senders count as having read up to their own message. The calls below run from oldest to
        // newest, so the last write for each sender is that sender's latest message.
        room.state[sender].lastReadAt = stored.sentAt;
        return stored;
    };
    say(QStringLiteral("u2"), 60 * 30, QStringLiteral("[system] [create:u2] Группа «Дизайн и медиа» создана"));
    say(QStringLiteral("u2"), 60 * 26, QStringLiteral("Собрала снимки с выезда ![e](st1)![e](st2)"));
    // The three pictures are three image markers in the content of a single message, with no text
    // between them.
    dev::ChatMessage &album = say(QStringLiteral("u2"), 60 * 25.9,
                                  QStringLiteral("![image](/uploads/demo/album-1.jpg)![image](/uploads/demo/album-2.jpg)"
                                                 "![image](/uploads/demo/album-3.jpg)"));
    album.reactions.append({QStringLiteral("😍"), {me, QStringLiteral("u4")}, false, false});
    say(me, 60 * 25, QStringLiteral("Какие цвета! Третий снимок — на обложку"));
    say(QStringLiteral("u3"), 60 * 24.5, QStringLiteral("Ролик с площадки\n![file](/uploads/demo-video/clip.mp4|Площадка.mp4)"));
    say(QStringLiteral("u4"), 60 * 6, QStringLiteral("![videocircle](/uploads/demo-video/circle.mp4)"));
    say(QStringLiteral("u5"), 60 * 5.5, QStringLiteral("![sticker](st3)"));
    say(me, 60 * 5, QStringLiteral("Наш шрифт для заголовков\n![file](/uploads/demo/font-specimen.pdf|Образец шрифта.pdf)"));
    // The reference is used straight away, before the next message is added to the room.
    dev::ChatMessage &gift = say(QStringLiteral("u6"), 60 * 4, QStringLiteral("![gift](gift-rose)"));
    gift.reactions.append({QStringLiteral("❤️"), {me}, false, false});
    say(QStringLiteral("u2"), 60 * 3, QStringLiteral("Почитайте, там про весенние палитры: https://example.org/news"));
    say(QStringLiteral("u3"), 60 * 2.5, QStringLiteral("![voice](/uploads/demo/idea.m4a)"));
    say(me, 60 * 2, QStringLiteral("Голосуем за место обеда ![e](st4)\n![poll](poll-demo-lunch)"));
    dev::ChatMessage &quiz = say(QStringLiteral("u2"), 60 * 1.5, QStringLiteral("А теперь викторина!\n![poll](poll-demo-quiz)"));
    quiz.reactions.append({QStringLiteral("🔥"), {QStringLiteral("u3"), QStringLiteral("u4"), QStringLiteral("u5"), QStringLiteral("u6")}, true, false});
    say(QStringLiteral("u4"), 40, QStringLiteral("👍"));
    // The user read everything up to the quiz.
    room.state[me].lastReadAt = quiz.sentAt;
}

} // namespace

VORN_DEV_MODULE(45, install)
