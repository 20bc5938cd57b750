/*
 * Keeps a table of files by URL path and answers requests from it, with failures that tests can
 * plan. Modules fill the table through put and putFile, and every lookup goes through answer,
 * which counts the request, applies a planned failure and only then looks for the file. The table
 * belongs to the server, so the routes here also serve what other modules add under the same
 * prefixes. The rest draws pictures, synthesises a WAV tone and assembles a small PDF, so the demo
 * content needs no files on disk.
 */
#include "devserver/media.h"

#include <QBuffer>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <QtMath>

namespace dev {

Media &Media::of(Server &server)
{
    return server.ext<Media>();
}

void Media::put(const QString &path, const QByteArray &bytes, const QByteArray &contentType)
{
    // An empty filePath marks the entry as held in memory; answer chooses between bytes and disk
    // by that field alone. Putting a path again replaces its entry.
    files.insert(path, MediaFile{bytes, QString(), contentType});
}

void Media::putFile(const QString &path, const QString &filePath, const QByteArray &contentType)
{
    files.insert(path, MediaFile{QByteArray(), filePath, contentType});
}

void Media::failWith(const QString &path, int status, int count)
{
    failures.insert(path, qMakePair(status, count));
}

Response Media::answer(const QString &path)
{
    // Counted before anything is decided, so planned failures and 404 answers show up in hits as
    // well.
    ++hitCount[path];
    auto failure = failures.find(path);
    if (failure != failures.end()) {
        // The status is copied first because the entry may be erased on the next line. With a
        // count of 3 the remaining number goes 2, 1, 0: the third request still fails and removes
        // the entry, and the fourth gets the file. A count that isn't positive is never
        // decremented, so that failure lasts.
        const int status = failure->first;
        if (failure->second > 0 && --failure->second == 0)
            failures.erase(failure);
        return Response::error(status, QStringLiteral("Сбой хранилища"));
    }
    const auto it = files.constFind(path);
    if (it == files.constEnd())
        return Response::error(404, QStringLiteral("Файл не найден"));
    Response response = it->filePath.isEmpty() ? Response::bytes(it->bytes, it->contentType)
                                                : Response::file(it->filePath, it->contentType);
    return response.withHeader("Cache-Control", "public, max-age=86400");
}

QByteArray demoPng(const QString &kind, int size, quint32 seed)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Spreads the seeds around the colour wheel in steps of 47 degrees: seed 3 gives hue 141, and
    // seed 8 gives 376, which wraps to 16. Only the gift and the face use the tint.
    const QColor tint = QColor::fromHsv(int(seed * 47 % 360), 170, 235);
    if (kind == QLatin1String("sunset")) {
        QLinearGradient sky(0, 0, 0, size);
        sky.setColorAt(0, QColor(0x2b, 0x3a, 0x67));
        sky.setColorAt(0.55, QColor(0xf2, 0x8c, 0x52));
        sky.setColorAt(1, QColor(0xf9, 0xd2, 0x6b));
        p.fillRect(image.rect(), sky);
        p.setBrush(QColor(0xff, 0xe0, 0x8a));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(size * 0.5, size * 0.62), size * 0.14, size * 0.14);
        p.fillRect(QRectF(0, size * 0.7, size, size * 0.3), QColor(0x1d, 0x2b, 0x4f));
    } else if (kind == QLatin1String("dots")) {
        p.fillRect(image.rect(), QColor(0xf4, 0xf6, 0xfa));
        const int cells = 6;
        for (int i = 0; i < cells; ++i)
            for (int j = 0; j < cells; ++j) {
                // Each cell gets its own hue, ten degrees from the next: column 1, row 2 is cell
                // 8, so hue 80.
                p.setBrush(QColor::fromHsv((i * cells + j) * 360 / (cells * cells), 160, 230));
                p.setPen(Qt::NoPen);
                const qreal step = qreal(size) / cells;
                p.drawEllipse(QRectF(i * step + step * 0.15, j * step + step * 0.15, step * 0.7, step * 0.7));
            }
    } else if (kind == QLatin1String("gift")) {
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(size * 0.15, size * 0.4, size * 0.7, size * 0.5), size * 0.06, size * 0.06);
        p.setBrush(tint.darker(130));
        p.drawRoundedRect(QRectF(size * 0.1, size * 0.28, size * 0.8, size * 0.16), size * 0.04, size * 0.04);
        p.setBrush(QColor(0xff, 0xd7, 0x4a));
        p.drawRect(QRectF(size * 0.45, size * 0.28, size * 0.1, size * 0.62));
        p.drawEllipse(QRectF(size * 0.3, size * 0.12, size * 0.18, size * 0.18));
        p.drawEllipse(QRectF(size * 0.52, size * 0.12, size * 0.18, size * 0.18));
    } else { // "face": a sticker
        p.setPen(QPen(Qt::white, size * 0.04));
        p.setBrush(tint);
        p.drawEllipse(QRectF(size * 0.06, size * 0.06, size * 0.88, size * 0.88));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x33, 0x2b, 0x2b));
        p.drawEllipse(QRectF(size * 0.32, size * 0.34, size * 0.1, size * 0.14));
        p.drawEllipse(QRectF(size * 0.58, size * 0.34, size * 0.1, size * 0.14));
        QPainterPath smile;
        smile.moveTo(size * 0.3, size * 0.6);
        // The seed also bends the smile: its remainder by 3 puts the control point at 0.78, 0.82
        // or 0.86 of the height.
        smile.quadTo(size * 0.5, size * (0.78 + (seed % 3) * 0.04), size * 0.7, size * 0.6);
        p.setPen(QPen(QColor(0x33, 0x2b, 0x2b), size * 0.05, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(smile);
    }
    // Painting has to be finished before the image is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Despite the function's name the sunset comes out as JPEG, so callers have to register it as
    // image/jpeg.
    image.save(&buffer, kind == QLatin1String("sunset") ? "JPG" : "PNG");
    return bytes;
}

QByteArray demoWav(int milliseconds, int frequency)
{
    const int rate = 48000;
    // The product is taken before the division to keep whole samples: 3200 ms gives 153600
    // samples. It fits an int for durations up to 44739 ms.
    const int samples = rate * milliseconds / 1000;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        // Syllable-like bursts: a 4 Hz envelope over a slightly wavering tone.
        const double envelope = 0.5 * (1 - qCos(2 * M_PI * 4 * t));
        const double value = envelope * qSin(2 * M_PI * (frequency + 20 * qSin(2 * M_PI * 3 * t)) * t);
        // The envelope runs from 0 to 1, so samples stay within plus or minus 12000, well inside
        // the 16-bit range.
        qToLittleEndian<qint16>(qint16(value * 12000), pcm.data() + 2 * i);
    }
    QByteArray wav;
    // Both helpers write little-endian whatever the host uses, as WAV requires.
    auto u32 = [&wav](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    auto u16 = [&wav](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus the
    // samples.
    u32(36 + pcm.size());
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second: 48000 mono samples of two bytes make 96000. This and the block size below
    // have to change along with the sample format.
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(pcm.size());
    wav.append(pcm);
    return wav;
}

namespace {

QByteArray demoPdf()
{
    // One page with one line; offsets of the cross-reference table computed as we go.
    QByteArray pdf = "%PDF-1.4\n";
    // Each offset is taken just before its object is written, so the first one is 9, the length of
    // the header line.
    QList<int> offsets;
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    const QByteArray stream = "BT /F1 18 Tf 72 760 Td (Load report: all systems nominal) Tj ET";
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(int(pdf.size()));
        pdf += QByteArray::number(i + 1) + " 0 obj\n";
        // Object 4 is the page's content stream. Its slot in the list is an empty placeholder that
        // keeps the numbering, and the body is written here because its length has to be stated
        // first.
        if (i == 3)
            pdf += "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
        else
            pdf += objects.at(i);
        pdf += "\nendobj\n";
    }
    const int xref = int(pdf.size());
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Every table entry must be exactly 20 bytes: ten digits, padded with zeros, plus the ten
    // characters that follow. Offset 9 becomes "0000000009".
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

void install(Server &server)
{
    Media &media = Media::of(server);
    // What the demo chats point at.
    media.put(QStringLiteral("/uploads/demo/sunset.jpg"), demoPng(QStringLiteral("sunset"), 1280), "image/jpeg");
    media.put(QStringLiteral("/uploads/demo/icons.png"), demoPng(QStringLiteral("dots"), 512), "image/png");
    media.put(QStringLiteral("/uploads/demo/report.pdf"), demoPdf(), "application/pdf");
    // The content type follows the bytes, which are WAV, and not the extension in the path.
    media.put(QStringLiteral("/uploads/demo/voice.m4a"), demoWav(3200), "audio/wav");

    server.route("GET", "/uploads/demo/:name", [&server](const Request &req) {
        return Media::of(server).answer(QStringLiteral("/uploads/demo/") + req.param("name"));
    }, Auth::None);
    server.route("GET", "/media/status/:code/*rest", [](const Request &req) {
        bool ok = false;
        const int code = req.param("code").toInt(&ok);
        // The code has to be a number from 200 to 599; anything else is answered with 400.
        if (!ok || code < 200 || code > 599)
            return Response::error(400, QStringLiteral("Неверный код"));
        return Response::error(code, QStringLiteral("Сбой хранилища"));
    }, Auth::None);
    server.route("GET", "/media/*path", [&server](const Request &req) {
        return Media::of(server).answer(QStringLiteral("/media/") + req.param("path"));
    }, Auth::None);
}

} // namespace

} // namespace dev

VORN_DEV_MODULE(30, dev::install)
