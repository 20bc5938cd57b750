#include "services/downloads.h"

#include "core/serviceaddress.h"
#include "core/serviceregistry.h"
#include "platform/network.h"
#include "services/mediapolicy.h"
#include "store/store.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QUrl>

#include <atomic>

namespace {

const QString failedText = QStringLiteral("Файл не скачался");

void report()
{
    emit Store::instance()->problem(failedText);
}

bool isReservedDeviceName(const QString &name)
{
    // Windows refuses these as file names, with any extension after them.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QSet<QString> reserved = [] {
        QSet<QString> names{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                            QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
        for (int i = 0; i <= 9; ++i) {
            names.insert(QStringLiteral("COM%1").arg(i));
            names.insert(QStringLiteral("LPT%1").arg(i));
        }
        return names;
    }();
    return reserved.contains(stem);
}

// Copies of the user's own local files being saved. It is one of the program's services: the
// copies run on its threads and never touch another service there; what they found is handed
// back to the GUI thread through it. When the services go it stops the copies and waits for
// them, so none outlives it.
class LocalCopies : public QObject
{
public:
    static LocalCopies *instance()
    {
        static QPointer<LocalCopies> copies;
        if (!copies)
            copies = ServiceRegistry::adopt(new LocalCopies);
        return copies;
    }
    ~LocalCopies() override
    {
        stopping = true;
        pool.waitForDone();
    }
    // Names being written to now: a second save picks another.
    const QSet<QString> &targets() const { return writing; }
    // Copies source to target, which it never replaces; done runs on the GUI thread.
    void copy(const QString &source, const QString &target, std::function<void(bool ok)> done)
    {
        writing.insert(target);
        pool.start([this, source, target, done = std::move(done)] {
            const bool ok = copyFile(source, target);
            QMetaObject::invokeMethod(this, [this, ok, target, done] {
                writing.remove(target);
                done(ok);
            }, Qt::QueuedConnection);
        });
    }

private:
    LocalCopies() { pool.setMaxThreadCount(2); }
    // Through a temporary file beside the target, a piece at a time so that stopping is quick;
    // what was stopped or failed leaves nothing behind.
    bool copyFile(const QString &source, const QString &target) const
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QTemporaryFile out(target + QStringLiteral(".XXXXXX.part"));
        if (!out.open())
            return false;
        QByteArray piece;
        while (!in.atEnd()) {
            if (stopping)
                return false;
            piece = in.read(1 << 20);
            if (piece.isEmpty() || out.write(piece) != piece.size())
                return false;
        }
        if (!out.flush())
            return false;
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                           | QFileDevice::ReadOther);
        // rename never replaces a file that appeared meanwhile.
        out.setAutoRemove(false);
        if (out.rename(target))
            return true;
        out.remove();
        return false;
    }

    QThreadPool pool;
    std::atomic<bool> stopping{false};
    QSet<QString> writing;
};

} // namespace

QString downloadDir()
{
    const QString chosen = QSettings().value(QStringLiteral("downloadDir")).toString();
    if (!chosen.isEmpty())
        return chosen;
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/ВорнАрдис");
}

void setDownloadDir(const QString &path)
{
    QSettings settings;
    if (path.isEmpty())
        settings.remove(QStringLiteral("downloadDir"));
    else
        settings.setValue(QStringLiteral("downloadDir"), path);
}

QString safeFileName(const QString &name)
{
    // Only the last segment: "../../x" and "C:\\dir\\x" both become "x".
    QString result = name;
    const int cut = qMax(result.lastIndexOf(QLatin1Char('/')), result.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        result = result.mid(cut + 1);
    QString clean;
    clean.reserve(result.size());
    for (const QChar c : std::as_const(result)) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            continue;
        if (c.category() == QChar::Other_Format && u != 0x200d)
            continue; // bidirectional overrides that disguise an extension
        switch (u) {
        case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            clean.append(QLatin1Char('_'));
            break;
        default:
            clean.append(c);
        }
    }
    while (!clean.isEmpty() && (clean.endsWith(QLatin1Char('.')) || clean.endsWith(QLatin1Char(' '))))
        clean.chop(1);
    while (clean.startsWith(QLatin1Char(' ')))
        clean.remove(0, 1);
    if (clean.isEmpty())
        return QStringLiteral("file");
    if (isReservedDeviceName(clean))
        clean.prepend(QLatin1Char('_'));
    return clean;
}

QString freeFilePath(const QString &folder, const QString &name, const QSet<QString> &taken)
{
    QString target = folder + QLatin1Char('/') + name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString suffix = dot >= 0 ? name.mid(dot) : QString();
    for (int n = 2; QFileInfo::exists(target) || taken.contains(target); ++n)
        target = folder + QLatin1Char('/') + base + QStringLiteral(" (%1)").arg(n) + suffix;
    return target;
}

void downloadFile(const Attachment &attachment)
{
    const QString folder = downloadDir();
    QDir().mkpath(folder);
    QString name = attachment.name;
    if (name.isEmpty())
        name = QUrl(attachment.url, QUrl::TolerantMode).fileName();
    name = safeFileName(name);

    QString address = attachment.url;
    if (address.startsWith(QLatin1Char('/')))
        address = baseUrl() + address;
    const QUrl url(address, QUrl::TolerantMode);
    // A download never reads a local file or talks plain http to another machine, whatever
    // the message said.
    if (!isFetchableMedia(url)) {
        report();
        return;
    }

    if (url.isLocalFile()) {
        // Only a file the program itself trusts gets here, the user's own pending attachment:
        // saving it is a copy, made off the GUI thread because a video can be large.
        LocalCopies *copies = LocalCopies::instance();
        const QString target = freeFilePath(folder, name, copies->targets());
        copies->copy(url.toLocalFile(), target, [target](bool ok) {
            if (!ok) {
                report();
                return;
            }
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(target).absolutePath()));
        });
        return;
    }
    const QString target = freeFilePath(folder, name);
    auto *file = new QFile(target);
    // NewOnly: another download that picked the same free name a moment ago keeps its file.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        delete file;
        return;
    }

    NetRequest request;
    request.url = url;
    request.setHeader("User-Agent", userAgent().toUtf8());
    // Files go to the download folder, not into the image cache (keepOnDisk stays false).
    NetReply *reply = net::send(request);
    file->setParent(reply);
    auto writeFailed = std::make_shared<bool>(false);
    const auto drain = [reply, file, writeFailed] {
        if (*writeFailed)
            return;
        const QByteArray chunk = reply->readAll();
        if (!chunk.isEmpty() && file->write(chunk) != chunk.size()) {
            // Disk full or the folder went away: the rest is not worth downloading.
            *writeFailed = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &NetReply::readyRead, reply, drain);
    QObject::connect(reply, &NetReply::finished, reply, [reply, file, drain, writeFailed] {
        drain();
        const bool flushed = !*writeFailed && file->flush();
        file->close();
        const bool httpError = reply->status() >= 400;
        const bool ok = flushed && !*writeFailed && !reply->failed() && !httpError
                        && file->error() == QFileDevice::NoError;
        reply->deleteLater();
        if (!ok) {
            file->remove();
            report();
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file->fileName()).absolutePath()));
    });
}

QString fileExtension(const QString &address)
{
    QString part = address.section(QLatin1Char('?'), 0, 0);
    part = part.mid(part.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = part.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? part.mid(dot + 1).toLower() : QString();
}

bool isVideoFile(const QString &url, const QString &name)
{
    static const QSet<QString> video{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                     QStringLiteral("webm"), QStringLiteral("ogv"), QStringLiteral("3gp"),
                                     QStringLiteral("mkv")};
    return video.contains(fileExtension(url)) || video.contains(fileExtension(name));
}
