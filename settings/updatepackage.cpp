#include "settings/updatepackage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QLibrary>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace update {

namespace {

const QString damagedText = QStringLiteral("Не удалось распаковать обновление — скачаем заново");

bool cancelled(const std::atomic_bool *cancel)
{
    return cancel && cancel->load();
}

// An entry path as the link table keys it: its parts without empty and "." segments.
QString entryKey(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts.join(QLatin1Char('/'));
}

// The symbolic links of one archive, entry key to target, as unpacked so far.
using LinkTable = QHash<QString, QString>;

// As many links as the kernel follows in one lookup; past that it gives up (ELOOP), and so do we.
constexpr int maxLinkHops = 40;

// Walks path from the folder `at` (parts below the staging folder) the way the system would,
// following every link in the table met on the way; false as soon as the walk climbs out of
// the staging folder, or loops. Names not in the table count as plain folders.
bool walkInside(const LinkTable &links, QStringList &at, const QString &path, int &hops)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (at.isEmpty())
                return false;
            at.removeLast();
            continue;
        }
        at.append(part);
        const auto link = links.constFind(at.join(QLatin1Char('/')));
        if (link == links.constEnd())
            continue;
        if (++hops > maxLinkHops)
            return false;
        at.removeLast();
        if (!walkInside(links, at, *link, hops))
            return false;
    }
    return true;
}

// Whether the link at key leads to a place inside the staging folder, followed through every
// link of the table (its own folder's path included).
bool linkStaysInside(const LinkTable &links, const QString &key)
{
    QStringList at;
    int hops = 0;
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !walkInside(links, at, key.left(slash), hops))
        return false;
    return walkInside(links, at, links.value(key), hops);
}

// How the system resolves the link at rel below the folder dirFd (canonically folder).
enum class OnDisk { Inside, Outside, Nowhere };

OnDisk resolveBelow(int dirFd, const QString &folder, const QString &rel)
{
    const QByteArray name = QFile::encodeName(rel);
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    // The kernel walks every link on the way and stops with EXDEV at a ".." above the folder or
    // an absolute target, which is exactly "leaves the folder".
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dirFd, name.constData(), &how, sizeof how);
    if (fd >= 0) {
        ::close(int(fd));
        return OnDisk::Inside;
    }
    if (errno == ENOENT || errno == ENOTDIR)
        return OnDisk::Nowhere;
    if (errno != ENOSYS && errno != EPERM)
        return OnDisk::Outside; // EXDEV, ELOOP (a loop or too many hops), anything unexpected
    // A kernel without openat2 (or a sandbox that forbids it): the full path the system makes of
    // the link, compared with the folder's.
    char resolved[PATH_MAX];
    const QByteArray full = QFile::encodeName(folder + QLatin1Char('/') + rel);
    if (!::realpath(full.constData(), resolved))
        return errno == ENOENT || errno == ENOTDIR ? OnDisk::Nowhere : OnDisk::Outside;
    const QString target = QFile::decodeName(resolved);
    return target == folder || target.startsWith(folder + QLatin1Char('/')) ? OnDisk::Inside : OnDisk::Outside;
}

// The first link below folder that the system resolves to a place outside it, as a path relative
// to folder; empty when there is none. This is what the version folder will be, judged as it lies
// on disk: the writer may have replaced a link by a folder of the same name, which the archive's
// own table cannot know.
QString linkLeadingOut(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const int dirFd = canonical.isEmpty() ? -1
                                          : ::open(QFile::encodeName(canonical).constData(),
                                                   O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return QStringLiteral(".");
    QString out;
    QDirIterator it(canonical, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories); // never into a linked folder
    while (out.isEmpty() && it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        const QString rel = path.mid(canonical.size() + 1);
        if (resolveBelow(dirFd, canonical, rel) == OnDisk::Outside)
            out = rel;
    }
    ::close(dirFd);
    return out;
}

QString randomSuffix()
{
    return QString::number(QRandomGenerator::system()->generate64(), 36);
}

} // namespace

QString platformId()
{
    return QStringLiteral("linux-") + QSysInfo::currentCpuArchitecture();
}

QJsonObject openSignedManifest(const QByteArray &document, const QByteArray &key, QString *error)
{
    const QString unsignedText = QStringLiteral("Обновление отклонено: у него нет верной подписи");
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return QJsonObject();
    };
    if (key.size() != crypto_sign_PUBLICKEYBYTES)
        return fail(QStringLiteral("В этой сборке нет ключа проверки обновлений"));
    const QJsonObject envelope = QJsonDocument::fromJson(document).object();
    const QJsonValue text = envelope.value(QStringLiteral("manifest"));
    const QByteArray signature = QByteArray::fromHex(envelope.value(QStringLiteral("signature")).toString().toLatin1());
    if (!text.isString() || signature.size() != crypto_sign_BYTES)
        return fail(unsignedText);
    if (sodium_init() < 0)
        return fail(unsignedText);
    const QByteArray signedBytes = QByteArray(signatureContext) + text.toString().toUtf8();
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                    reinterpret_cast<const unsigned char *>(signedBytes.constData()),
                                    quint64(signedBytes.size()),
                                    reinterpret_cast<const unsigned char *>(key.constData()))
        != 0)
        return fail(unsignedText);
    QJsonParseError parseError;
    const QJsonDocument manifest = QJsonDocument::fromJson(text.toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !manifest.isObject())
        return fail(QStringLiteral("Не удалось проверить обновления"));
    return manifest.object();
}

bool isVersionText(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,6}){1,3}$"));
    return pattern.match(version).hasMatch();
}

QString fileSha256(const QString &path, const std::atomic_bool *cancel, const std::function<void(qint64)> &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (cancelled(cancel))
            return {};
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
        done += n;
        if (progress)
            progress(done);
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool safeEntryPath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    for (const QString &part : parts)
        if (part == QLatin1String(".."))
            return false;
    return true;
}

namespace {

// libarchive is opened the first time an update is unpacked rather than linked: most starts
// never unpack one, and linking it would map it and the compression libraries behind it in every
// start.
#define VORN_ARCHIVE_CALLS(X) \
    X(archive_entry_filetype) \
    X(archive_entry_hardlink) \
    X(archive_entry_pathname) \
    X(archive_entry_pathname_utf8) \
    X(archive_entry_perm) \
    X(archive_entry_set_pathname_utf8) \
    X(archive_entry_set_perm) \
    X(archive_entry_size) \
    X(archive_entry_symlink) \
    X(archive_entry_symlink_utf8) \
    X(archive_error_string) \
    X(archive_filter_bytes) \
    X(archive_read_data_block) \
    X(archive_read_free) \
    X(archive_read_new) \
    X(archive_read_next_header) \
    X(archive_read_open_filename) \
    X(archive_read_support_filter_gzip) \
    X(archive_read_support_filter_xz) \
    X(archive_read_support_format_tar) \
    X(archive_read_support_format_zip) \
    X(archive_write_data_block) \
    X(archive_write_disk_new) \
    X(archive_write_disk_set_options) \
    X(archive_write_finish_entry) \
    X(archive_write_free) \
    X(archive_write_header)

struct ArchiveLibrary
{
#define VORN_ARCHIVE_POINTER(name) decltype(&::name) name = nullptr;
    VORN_ARCHIVE_CALLS(VORN_ARCHIVE_POINTER)
#undef VORN_ARCHIVE_POINTER
    bool loaded = false;
};

const ArchiveLibrary &archiveLibrary()
{
    static const ArchiveLibrary library = [] {
        ArchiveLibrary l;
        QLibrary file(QStringLiteral("archive"), 13); // never unloaded
        if (!file.load()) {
            qWarning("Updater: libarchive не открывается: %s", qPrintable(file.errorString()));
            return l;
        }
        bool all = true;
#define VORN_ARCHIVE_RESOLVE(name) \
    l.name = reinterpret_cast<decltype(&::name)>(file.resolve(#name)); \
    all = all && l.name;
        VORN_ARCHIVE_CALLS(VORN_ARCHIVE_RESOLVE)
#undef VORN_ARCHIVE_RESOLVE
        l.loaded = all;
        return l;
    }();
    return library;
}

} // namespace

Unpacked unpack(const QString &archivePath, const QString &staging, const std::atomic_bool *cancel,
                const std::function<void(qint64)> &progress, const UnpackLimits &limits)
{
    Unpacked out;
    out.error = damagedText;
    const ArchiveLibrary &la = archiveLibrary();
    if (!la.loaded) {
        out.error = QStringLiteral("Не удалось распаковать обновление: нет системной библиотеки libarchive");
        return out;
    }
    if (QFileInfo::exists(staging) || !QDir().mkpath(staging))
        return out;
    QFile::setPermissions(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Entries are written below the folder's real path: no link anywhere along the way, so the
    // writer's refusal to pass through links concerns only what the archive itself makes.
    const QString base = QFileInfo(staging).canonicalFilePath();

    // Only what an update comes as: tar (gzip or xz) and zip. The other readers (rar, 7z, iso,
    // cab, mtree, which fetches contents from paths named inside it …) stay off.
    archive *in = la.archive_read_new();
    la.archive_read_support_filter_gzip(in);
    la.archive_read_support_filter_xz(in);
    la.archive_read_support_format_tar(in);
    la.archive_read_support_format_zip(in);
    archive *disk = la.archive_write_disk_new();
    // Permissions yes, owners, ACLs, attributes and flags no; never write through a link or
    // outside the folder, whatever slipped past the checks below.
    // (Absolute entry paths are refused below; the paths handed to the writer are absolute.)
    la.archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                             | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    bool good = !base.isEmpty() && la.archive_read_open_filename(in, QFile::encodeName(archivePath).constData(), 1 << 16) == ARCHIVE_OK;
    qint64 unpackedBytes = 0; // written, not as the entries declare it
    int entries = 0;
    LinkTable links;
    QStringList linkOrder;
    archive_entry *entry = nullptr;
    while (good) {
        const int r = la.archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK || cancelled(cancel) || ++entries > limits.entries) {
            qWarning("Updater: архив не читается: %s", la.archive_error_string(in));
            good = false;
            break;
        }
        const char *rawPath = la.archive_entry_pathname_utf8(entry);
        if (!rawPath)
            rawPath = la.archive_entry_pathname(entry);
        const QString path = rawPath ? QString::fromUtf8(rawPath) : QString();
        const mode_t type = la.archive_entry_filetype(entry);
        const mode_t perm = la.archive_entry_perm(entry);
        QString unsafe;
        if (!safeEntryPath(path))
            unsafe = QStringLiteral("путь вне папки");
        else if (la.archive_entry_hardlink(entry))
            unsafe = QStringLiteral("жёсткая ссылка");
        else if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            unsafe = QStringLiteral("файл устройства");
        else if (perm & (S_ISUID | S_ISGID))
            unsafe = QStringLiteral("бит set-id");
        else if (type == AE_IFLNK) {
            const char *target = la.archive_entry_symlink_utf8(entry);
            if (!target)
                target = la.archive_entry_symlink(entry);
            const QString key = entryKey(path);
            if (!links.contains(key))
                linkOrder.append(key);
            links.insert(key, target ? QString::fromUtf8(target) : QString());
            if (!linkStaysInside(links, key))
                unsafe = QStringLiteral("ссылка наружу");
        }
        if (!unsafe.isEmpty()) {
            out.error = QStringLiteral("Обновление отклонено: в архиве %1 (%2)").arg(unsafe, path.left(120));
            good = false;
            break;
        }
        if (type == AE_IFREG && la.archive_entry_size(entry) > limits.bytes - unpackedBytes) {
            good = false;
            break;
        }
        la.archive_entry_set_perm(entry, perm & 0755);
        la.archive_entry_set_pathname_utf8(entry, (base + QLatin1Char('/') + path).toUtf8().constData());
        if (la.archive_write_header(disk, entry) != ARCHIVE_OK) {
            qWarning("Updater: не записать %s: %s", qPrintable(path), la.archive_error_string(disk));
            good = false;
            break;
        }
        if (type == AE_IFREG) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int d = la.archive_read_data_block(in, &block, &size, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                unpackedBytes += qint64(size);
                if (d != ARCHIVE_OK || cancelled(cancel) || unpackedBytes > limits.bytes
                    || la.archive_write_data_block(disk, block, size, offset) != ARCHIVE_OK) {
                    qWarning("Updater: не распаковать %s: %s", qPrintable(path), la.archive_error_string(in));
                    good = false;
                    break;
                }
                if (progress)
                    progress(la.archive_filter_bytes(in, -1));
            }
        }
        if (good && la.archive_write_finish_entry(disk) != ARCHIVE_OK) {
            qWarning("Updater: не закончить %s: %s", qPrintable(path), la.archive_error_string(disk));
            good = false;
        }
    }
    la.archive_read_free(in);
    la.archive_write_free(disk); // also sets the times and modes of folders written late
    if (good && entries == 0)
        good = false;

    if (good) {
        auto holdsProgram = [](const QString &dir) {
            const QFileInfo info(dir + QLatin1Char('/') + QLatin1String(programName));
            return info.isFile() && !info.isSymLink();
        };
        if (holdsProgram(staging)) {
            out.programDir = staging;
        } else {
            const QFileInfoList top = QDir(staging).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                  | QDir::NoDotAndDotDot);
            if (top.size() == 1 && top.first().isDir() && !top.first().isSymLink()
                && holdsProgram(top.first().absoluteFilePath()))
                out.programDir = top.first().absoluteFilePath();
        }
        good = !out.programDir.isEmpty();
    }
    if (good) {
        // Only the program folder becomes the version folder: every link, followed through the
        // links of the whole archive (a later one can change where an earlier one leads), must
        // stay inside it. This judges names, also those of links left dangling; what the
        // system makes of the links on disk is judged next.
        const QString prefix = out.programDir == staging ? QString() : QFileInfo(out.programDir).fileName() + QLatin1Char('/');
        LinkTable inside;
        for (auto link = links.cbegin(); link != links.cend(); ++link)
            if (link.key().startsWith(prefix))
                inside.insert(link.key().mid(prefix.size()), link.value());
        for (const QString &key : linkOrder) {
            if (!key.startsWith(prefix) || !linkStaysInside(inside, key.mid(prefix.size()))) {
                out.error = QStringLiteral("Обновление отклонено: в архиве ссылка наружу (%1)").arg(key.left(120));
                good = false;
                break;
            }
        }
    }
    if (good) {
        const QString leadingOut = linkLeadingOut(out.programDir);
        if (!leadingOut.isEmpty()) {
            out.error = QStringLiteral("Обновление отклонено: в архиве ссылка наружу (%1)").arg(leadingOut.left(120));
            good = false;
        }
    }
    if (!good) {
        QDir(staging).removeRecursively();
        return out;
    }
    const QString program = out.programDir + QLatin1Char('/') + QLatin1String(programName);
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ReadOwner);
    out.ok = true;
    out.error.clear();
    return out;
}

bool switchCurrent(const QString &root, const QString &version, QString *error)
{
    const QString link = root + QStringLiteral("/current");
    const QFileInfo old(link);
    if (old.exists() && !old.isSymLink()) {
        if (error)
            *error = QStringLiteral("Папка программы устроена иначе: «current» — не ссылка");
        return false;
    }
    const QString fresh = root + QStringLiteral("/.current-") + randomSuffix();
    const QByteArray target = QFile::encodeName(version);
    if (::symlink(target.constData(), QFile::encodeName(fresh).constData()) != 0
        || ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) != 0) {
        ::unlink(QFile::encodeName(fresh).constData());
        if (error)
            *error = QStringLiteral("Не удалось переключить программу на новую версию");
        return false;
    }
    return true;
}

} // namespace update
