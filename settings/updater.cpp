/*
 * Finds, downloads, verifies and installs a newer build beside the running one. The state field
 * drives it: check() leads through onManifest() to Available or Ready, download() through
 * onReadyRead(), onFinished() and verifyDownload() to Ready, and install() switches the link and
 * asks the program to quit. Hashing and unpacking run on one worker thread that writes only
 * workDone itself and hands its results back through queued calls, so the other fields stay with
 * the object's own thread. The destructor waits for that worker before it starts the new build.
 */
#include "settings/updater.h"

#include "settings/updatepackage.h"

#include "core/clock.h"
#include "core/serviceaddress.h"
#include "core/serviceregistry.h"
#include "core/version.h"
#include "platform/network.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include <unistd.h>

namespace {

constexpr int periodMs = 21600000;           // a check every six hours
constexpr qint64 maxManifestBytes = 1 << 20; // a manifest is a few hundred bytes
// Spaces out the progress signals posted from the worker: with a step of 8388608 bytes, hashing a
// 40 MiB archive posts at most five of them.
constexpr qint64 progressStepBytes = 8 << 20;

const QString interruptedText = QStringLiteral("Загрузка прервалась — нажмите «Обновить», чтобы продолжить");
const QString damagedText = QStringLiteral("Файл обновления повреждён — скачаем заново");
const QString saveText = QStringLiteral("Не удалось сохранить файл обновления");

NetRequest request(const QUrl &url)
{
    NetRequest r;
    r.url = url;
    r.setHeader("User-Agent", userAgent().toUtf8());
    // A cached answer could hide a newly published manifest, so the request goes to the network.
    r.cacheLoad = NetRequest::AlwaysNetwork;
    r.followRedirects = true;
    return r;
}

QString joined(const QString &url)
{
    // A path such as "/files/a.pkg" is put behind the base address; other text, an empty string
    // included, comes back unchanged.
    return url.startsWith(QLatin1Char('/')) ? baseUrl() + url : url;
}

bool fetchable(const QUrl &url)
{
    // "file" is accepted because manifestUrl() turns a local path into a file URL. The archive
    // address from a manifest passes the same test. An empty address makes an invalid QUrl and is
    // refused.
    const QString scheme = url.scheme();
    return url.isValid()
           && (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("file"));
}

void makePrivate(const QString &dir)
{
    // Access for the owner only; without the execute bit even the owner could not enter the
    // folder.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

QString appVersion()
{
    return programVersion();
}

// Cuts the text at a hyphen, plus sign or space and reads what is left as numbers: "1.10.0-beta"
// gives 1, 10, 0. A part that is not a number or does not fit an int counts as 0, so "1.x.3" gives
// 1, 0, 3 and an empty string gives a single 0.
QList<int> parseVersion(const QString &version)
{
    QString text = version.trimmed();
    for (QChar cut : {QLatin1Char('-'), QLatin1Char('+'), QLatin1Char(' ')}) {
        const int at = text.indexOf(cut);
        if (at >= 0)
            text.truncate(at);
    }
    QList<int> parts;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const int n = part.toInt(&ok, 10);
        parts.append(ok ? n : 0);
    }
    return parts;
}

// Returns -1, 0 or 1. Parts are compared as numbers, so 1.10 is newer than 1.9, which a text
// comparison would get backwards. Missing parts count as 0: 1.2 equals 1.2.0. Suffixes are gone by
// then, so 1.2.0-beta equals 1.2.0 as well.
int compareVersions(const QString &a, const QString &b)
{
    const QList<int> x = parseVersion(a), y = parseVersion(b);
    for (int i = 0, n = int(qMax(x.size(), y.size())); i < n; ++i) {
        const int l = i < x.size() ? x.at(i) : 0, r = i < y.size() ? y.at(i) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

// The command line wins over the setting, and the setting over the default address for this
// platform. An option that names an existing file becomes a file URL; otherwise its text is
// returned as given, without the base address that a setting starting with a slash receives.
QString manifestUrl()
{
    const QString option = QStringLiteral("--update-manifest=");
    for (const QString &arg : QCoreApplication::arguments()) {
        if (!arg.startsWith(option))
            continue;
        const QString rest = arg.mid(option.size());
        const QFileInfo file(rest);
        return file.exists() ? QUrl::fromLocalFile(file.absoluteFilePath()).toString() : rest;
    }
    const QString configured = QSettings().value(QStringLiteral("updateManifestUrl")).toString().trimmed();
    if (!configured.isEmpty())
        return joined(configured);
    return baseUrl() + QStringLiteral("/downloads/desktop/") + update::platformId() + QStringLiteral(".json");
}

Updater *Updater::instance()
{
    // QPointer turns null when the object is destroyed, so a later call creates a new one instead
    // of returning a dangling pointer.
    static QPointer<Updater> updater;
    if (!updater)
        updater = ServiceRegistry::adopt(new Updater);
    return updater;
}

Updater::Updater()
    : stopping(std::make_shared<std::atomic_bool>(false))
{
    workers = new QThreadPool(this);
    // With a single thread, worker steps run one after another and never touch the update folder
    // at the same time.
    workers->setMaxThreadCount(1);
    timer = new Timer(this);
    timer->setInterval(periodMs);
    connect(timer, &Timer::timeout, this, [this] { check(false); });
    timer->start();
}

Updater::~Updater()
{
    // Raised before the wait below, so a running step can stop early and drops its result.
    stopping->store(true);
    if (reply) {
        // Disconnected before the abort, so that onFinished() does not run on an object being
        // destroyed.
        reply->disconnect(this);
        reply->abort();
    }
    // The worker's lambdas hold a plain pointer to this object, so it must outlive them.
    workers->waitForDone();
    // Started only now: the single-instance name of this process is gone, so the new build
    // becomes the running instance instead of handing over to this one.
    startInstalled();
}

QString Updater::updateFolder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/update");
    QDir().mkpath(dir);
    makePrivate(dir);
    return dir;
}

// The version in the name ties the partial file to its release: bytes of one version are never
// continued with those of another.
QString Updater::partPath() const
{
    return updateFolder() + QStringLiteral("/VornArdis-%1.pkg.part").arg(manifest.version);
}

QString Updater::archivePath() const
{
    return updateFolder() + QStringLiteral("/VornArdis-%1.pkg").arg(manifest.version);
}

// Looks at the held manifest and not at state. A failed check leaves that manifest in place, so an
// earlier offer still counts here.
bool Updater::hasUpdate() const
{
    return !manifest.version.isEmpty() && compareVersions(manifest.version, appVersion()) > 0;
}

QString Updater::root() const
{
    if (!installRoot.isEmpty())
        return installRoot;
    const QString appDir = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    const QString parent = QFileInfo(appDir + QStringLiteral("/..")).canonicalFilePath();
    const QFileInfo link(parent + QStringLiteral("/current"));
    // The layout is recognised only if "current" leads to the folder this program runs from. For
    // /opt/app/1.4.0 with /opt/app/current pointing to it, the root is /opt/app. Comparing
    // canonical paths keeps other links along the way from spoiling the match. In other cases the
    // result is empty.
    if (link.isSymLink() && QFileInfo(link.symLinkTarget()).canonicalFilePath() == appDir)
        return parent;
    return {};
}

bool Updater::canInstall() const
{
    const QString r = root();
    // Write access to the root itself matters, because the install creates a version folder there
    // and replaces the link.
    return !r.isEmpty() && ::access(QFile::encodeName(r).constData(), W_OK) == 0;
}

QString Updater::installError() const
{
    // Tells two cases apart: a folder the user may not write to gets the package manager advice, a
    // writable one outside the known layout gets the general text.
    const QString appDir = root().isEmpty() ? QCoreApplication::applicationDirPath() : root();
    if (::access(QFile::encodeName(appDir).constData(), W_OK) != 0)
        return QStringLiteral("Программа установлена системным пакетом — обновите её через менеджер пакетов "
                              "(например, «sudo apt upgrade»).");
    return QStringLiteral("Эта копия программы не обновляется сама — поставьте новую версию так же, как эту.");
}

void Updater::check(bool user)
{
    if (state == Checking) {
        // The running check answers this request too: it reports as one the user asked for.
        if (user)
            userInitiated = true;
        return;
    }
    // An archive that is on its way or already verified is not disturbed by a new check. A user's
    // request still gets a changed() signal, since checkForUpdates() waits for one to give its
    // answer.
    if (state == Downloading || state == Ready || busy()) {
        if (user)
            emit changed();
        return;
    }
    userInitiated = user;
    errorText.clear();
    if (update::publicKey().isEmpty()) {
        // No release key in this build: there is nothing any manifest could be checked against.
        if (user) {
            errorText = QStringLiteral("В этой сборке нет ключа проверки обновлений");
            state = Failed;
            emit changed();
        }
        return;
    }
    const QUrl url(manifestUrl());
    state = Checking;
    emit changed();
    if (!fetchable(url)) {
        // Queued, so the result arrives after check() has returned, just as it would from the
        // network, and listeners see Checking first.
        QMetaObject::invokeMethod(this, [this] {
            if (userInitiated) {
                errorText = QStringLiteral("Не удалось проверить обновления");
                state = Failed;
            } else {
                state = Idle;
            }
            emit changed();
        }, Qt::QueuedConnection);
        return;
    }
    NetReply *r = net::send(request(url), this);
    // Stops an oversized answer while it is still arriving; onManifest() checks the size again on
    // the complete document.
    connect(r, &NetReply::downloadProgress, r, [r](qint64 got, qint64) {
        if (got > maxManifestBytes)
            r->abort();
    });
    connect(r, &NetReply::finished, this, [this, r] { onManifest(r); });
}

// Turns a signed document into a manifest, or returns false. *out is written only after the last
// check, so a refused document leaves the caller's value alone. install() calls this from the
// worker thread, so it must not change any member.
bool Updater::applyManifest(const QByteArray &document, QString *error, UpdateManifest *out) const
{
    const QString unusable = QStringLiteral("Не удалось проверить обновления");
    const QJsonObject o = update::openSignedManifest(document, update::publicKey(), error);
    if (o.isEmpty())
        return false;
    UpdateManifest m;
    m.version = o.value(QStringLiteral("version")).toString();
    m.notes = o.value(QStringLiteral("notes")).toString();
    m.required = o.value(QStringLiteral("required")).toBool(false);
    m.url = joined(o.value(QStringLiteral("url")).toString());
    // Lower case, to fit the pattern below and the later comparison with the computed digest.
    m.sha256 = o.value(QStringLiteral("sha256")).toString().toLower();
    // JSON numbers are read as doubles. A missing or non-numeric size becomes 0 and is refused
    // below.
    m.size = qint64(o.value(QStringLiteral("size")).toDouble());
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    // The version becomes part of file and folder names, so its form is checked before any path is
    // built from it. The platform check refuses a properly signed manifest meant for another
    // system.
    if (o.value(QStringLiteral("platform")).toString() != update::platformId() || !update::isVersionText(m.version)
        || !fetchable(QUrl(m.url)) || !hex64.match(m.sha256).hasMatch()) {
        *error = unusable;
        return false;
    }
    if (m.size <= 0 || m.size > update::maxArchiveBytes) {
        *error = QStringLiteral("Обновление отклонено: размер архива вне допустимого");
        return false;
    }
    *out = m;
    return true;
}

void Updater::onManifest(NetReply *r)
{
    r->deleteLater();
    const bool networkError = r->failed();
    const QByteArray document = networkError ? QByteArray() : r->readAll();
    UpdateManifest offered;
    QString error;
    if (networkError || document.size() > maxManifestBytes || !applyManifest(document, &error, &offered)) {
        if (networkError)
            error = QStringLiteral("Не удалось проверить: нет связи с сервером");
        else if (error.isEmpty())
            error = QStringLiteral("Не удалось проверить обновления");
        if (!networkError)
            qWarning("Updater: манифест отклонён: %s", qPrintable(error));
        partFile.close();
        // Only a check the user asked for shows its error; a timed one returns quietly to Idle.
        if (userInitiated) {
            errorText = error;
            state = Failed;
        } else {
            state = Idle;
        }
        emit changed();
        return;
    }
    if (compareVersions(offered.version, appVersion()) > 0) {
        manifest = offered;
        manifestDocument = document;
        // The archive gets its final name only after its digest matched, so its presence means an
        // earlier run finished the download. install() verifies it again.
        state = QFileInfo::exists(archivePath()) ? Ready : Available;
        if (state == Ready)
            received = total = QFileInfo(archivePath()).size();
        emit changed();
        return;
    }
    // Not newer: an old signed manifest served again is no offer.
    manifest = UpdateManifest();
    manifestDocument.clear();
    state = Idle;
    emit changed();
    if (userInitiated)
        emit upToDate();
}

// Clears the update folder except for the partial file of the current offer, which download() may
// continue. Archives and partial files of other versions go.
void Updater::cleanFolder()
{
    const QString keep = QFileInfo(partPath()).fileName();
    QDir dir(updateFolder());
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        // A link to a folder is removed as a file in the branch below, so that the contents of its
        // target are not deleted.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else if (entry.fileName() != keep)
            QFile::remove(entry.absoluteFilePath());
    }
}

// Starts or resumes the transfer for the held offer. Failed is not among the states turned away,
// which is what lets the user retry.
void Updater::download()
{
    if (manifest.version.isEmpty() || state == Downloading || state == Ready || busy())
        return;
    errorText.clear();
    if (!canInstall()) {
        fail(installError());
        return;
    }
    cleanFolder();
    partFile.close();
    partFile.setFileName(partPath());
    // Append keeps the bytes of an interrupted run and creates the file if there is none.
    if (!partFile.open(QIODevice::Append)) {
        fail(saveText);
        return;
    }
    if (partFile.size() > manifest.size) {
        // More than the archive can be: whatever it is, start over.
        partFile.resize(0);
    }
    resumeOffset = received = partFile.size();
    total = manifest.size;
    firstChunkSeen = false;
    if (received == manifest.size) {
        // Everything is here already (the last run ended during the check): no range past the end.
        partFile.close();
        state = Downloading;
        emit changed();
        verifyDownload();
        return;
    }
    NetRequest req = request(QUrl(manifest.url));
    // With 500 bytes on disk this asks for "bytes=500-", the rest of the file from offset 500.
    if (received > 0)
        req.setHeader("Range", "bytes=" + QByteArray::number(received) + '-');
    reply = net::send(req, this);
    state = Downloading;
    emit changed();
    connect(reply, &NetReply::readyRead, this, &Updater::onReadyRead);
    connect(reply, &NetReply::downloadProgress, this, [this](qint64, qint64 all) {
        if (manifest.size > 0)
            total = manifest.size;
        else if (all > 0)
            total = all + resumeOffset;
    });
    connect(reply, &NetReply::finished, this, &Updater::onFinished);
}

void Updater::onReadyRead()
{
    if (!reply)
        return;
    const int status = reply->status();
    // The body of an error answer must not end up in the archive.
    if (status > 399)
        return;
    // How the server treated the range is settled once, before the first bytes are written,
    // because the offset can still be corrected then.
    if (!firstChunkSeen) {
        firstChunkSeen = true;
        if (received > 0 && status == 200) {
            // The server sent the whole file instead of the rest.
            partFile.resize(0);
            partFile.seek(0);
            received = resumeOffset = 0;
        } else if (status == 206) {
            const QByteArray range = reply->rawHeader("Content-Range");
            // In "bytes 500-999/1000" the hyphen is at index 9, so three characters from index 6
            // are taken: "500". That must equal the bytes already stored, or the pieces would not
            // fit together.
            const QByteArray first = range.mid(6, range.indexOf('-') - 6).trimmed();
            if (!range.startsWith("bytes ") || first.toLongLong() != received) {
                // Not the piece we asked for: drop it all and start from the beginning next time.
                partFile.resize(0);
                received = resumeOffset = 0;
                reply->setProperty("badRange", true);
                reply->abort();
                return;
            }
        }
    }
    const QByteArray data = reply->readAll();
    // Checked before writing, so the file on disk cannot grow past the size in the manifest. The
    // reply is detached before the abort to keep onFinished() from handling it as well and
    // replacing this error text.
    if (received + data.size() > manifest.size) {
        partFile.close();
        QFile::remove(partPath());
        received = 0;
        NetReply *r = reply;
        reply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
        fail(QStringLiteral("Файл обновления больше заявленного — скачаем заново"));
        return;
    }
    if (partFile.write(data) != data.size()) {
        NetReply *r = reply;
        reply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
        fail(saveText);
        return;
    }
    received += data.size();
    emit changed();
}

void Updater::onFinished()
{
    // A reply already given up by onReadyRead() has left the pointer null, and there is nothing
    // more to do.
    NetReply *r = reply;
    if (!r)
        return;
    r->deleteLater();
    reply = nullptr;
    if (r->property("badRange").toBool()) {
        partFile.close();
        fail(interruptedText);
        return;
    }
    if (r->cancelled() && r->property("cancelled").toBool()) {
        // The user's cancel; a stalled transfer cut by the time-out is an interruption below.
        partFile.close();
        state = Available;
        emit changed();
        return;
    }
    const int status = r->status();
    // Picks up bytes that no readyRead delivered. If they would exceed the announced size they are
    // not written, and the length check below decides.
    if (status < 400 && partFile.isOpen()) {
        const QByteArray rest = r->readAll();
        if (received + rest.size() <= manifest.size && partFile.write(rest) == rest.size())
            received += rest.size();
    }
    partFile.close();
    // The partial file stays on disk, so the next download() continues from it.
    if (r->failed()) {
        fail(interruptedText);
        return;
    }
    // Measured after closing, when buffered data has been written out. A file that is too short is
    // kept for resuming; one that is too long cannot be continued and is removed.
    const qint64 length = QFileInfo(partPath()).size();
    if (length != manifest.size) {
        if (length > manifest.size)
            QFile::remove(partPath());
        fail(QStringLiteral("Файл обновления скачался не целиком — попробуйте ещё раз"));
        return;
    }
    verifyDownload();
}

// Hashes the complete partial file on the worker and gives it its final name if the digest
// matches. Both callers close partFile first, so no buffered bytes are missing from the hash.
void Updater::verifyDownload()
{
    state = Verifying;
    workDone = 0;
    workTotal = manifest.size;
    emit changed();
    const QString part = partPath();
    const QString expected = manifest.sha256;
    // The worker takes copies of the path, digest and stop flag, so it does not read members the
    // other thread may change.
    const std::shared_ptr<std::atomic_bool> stop = stopping;
    runWorker([this, part, expected, stop] {
        qint64 lastStep = 0;
        const QString digest = update::fileSha256(part, stop.get(), [this, &lastStep](qint64 done) {
            workDone = done;
            if (done - lastStep >= progressStepBytes) {
                lastStep = done;
                QMetaObject::invokeMethod(this, [this] { emit changed(); }, Qt::QueuedConnection);
            }
        });
        // A stopped run must not go on to the comparison: its digest may be unfinished, and a
        // mismatch deletes the file.
        if (stop->load())
            return;
        QMetaObject::invokeMethod(this, [this, part, digest, expected] {
            if (digest.isEmpty() || digest != expected) {
                QFile::remove(part);
                received = 0;
                fail(damagedText);
                return;
            }
            // QFile::rename() does not overwrite, so an older archive of the same name has to go
            // first.
            QFile::remove(archivePath());
            if (!QFile::rename(part, archivePath())) {
                fail(saveText);
                return;
            }
            received = total = QFileInfo(archivePath()).size();
            state = Ready;
            emit changed();
        }, Qt::QueuedConnection);
    });
}

void Updater::runWorker(std::function<void()> work)
{
    workers->start(std::move(work));
}

// Keeps the partial file and the offer, so a retry can go on from where this attempt stopped.
void Updater::fail(const QString &text)
{
    errorText = text;
    partFile.close();
    state = Failed;
    emit changed();
}

void Updater::cancel()
{
    if (reply) {
        // Marked before the abort, so that onFinished() can tell the user's cancel from a broken
        // connection whenever the signal comes. Without a reply, as during hashing or installing,
        // cancel() does nothing.
        reply->setProperty("cancelled", true);
        reply->abort();
    }
}

// Verifies, unpacks and switches on the worker, then requests a quit. The new build is not started
// here but by the destructor, through pendingProgram.
void Updater::install()
{
    if (state != Ready)
        return;
    if (!canInstall()) {
        fail(installError());
        return;
    }
    const QString installTo = root();
    const QString archive = archivePath();
    const QByteArray document = manifestDocument;
    const UpdateManifest offered = manifest;
    state = Installing;
    workDone = 0;
    // For an archive of 40 million bytes the total is 80 million: hashing covers the first half
    // and unpacking counts on from 40 million.
    workTotal = 2 * offered.size; // hashing, then unpacking
    emit changed();
    const std::shared_ptr<std::atomic_bool> stop = stopping;
    runWorker([this, installTo, archive, document, offered, stop] {
        QString error;
        // The one way out of the worker: it posts the outcome to the object's thread. An empty
        // problem means success.
        auto finish = [this, stop](const QString &problem, const QString &program, const QString &version) {
            if (stop->load())
                return;
            QMetaObject::invokeMethod(this, [this, problem, program, version] {
                if (!problem.isEmpty()) {
                    fail(problem);
                    return;
                }
                pendingProgram = program;
                pendingArguments = {QStringLiteral("--updated=") + version};
                state = Ready;
                emit changed();
                emit quitRequested();
            }, Qt::QueuedConnection);
        };
        // The same checks as when it arrived: the file may have changed on disk since.
        UpdateManifest again;
        QString manifestError;
        if (!applyManifest(document, &manifestError, &again) || again.version != offered.version
            || again.sha256 != offered.sha256 || again.size != offered.size) {
            QFile::remove(archive);
            finish(manifestError.isEmpty() ? damagedText : manifestError, {}, {});
            return;
        }
        qint64 lastStep = 0;
        auto progress = [this, &lastStep](qint64 done) {
            workDone = done;
            if (done - lastStep >= progressStepBytes) {
                lastStep = done;
                QMetaObject::invokeMethod(this, [this] { emit changed(); }, Qt::QueuedConnection);
            }
        };
        if (QFileInfo(archive).size() != offered.size
            || update::fileSha256(archive, stop.get(), progress) != offered.sha256) {
            QFile::remove(archive);
            finish(damagedText, {}, {});
            return;
        }
        lastStep = 0;
        const qint64 base = offered.size;
        // Placed inside the install root, so that the later rename stays on one file system. The
        // random suffix keeps it apart from a leftover of an earlier attempt.
        const QString staging = installTo + QStringLiteral("/.staging-%1-%2")
                                                .arg(offered.version)
                                                .arg(QRandomGenerator::system()->generate(), 0, 36);
        const update::Unpacked unpacked = update::unpack(archive, staging, stop.get(), [&](qint64 done) {
            progress(base + done);
        });
        if (!unpacked.ok) {
            QFile::remove(archive);
            finish(unpacked.error, {}, {});
            return;
        }
        const QString target = installTo + QLatin1Char('/') + offered.version;
        const QString running = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
        // A leftover folder of this version would block the rename, but the folder the program is
        // running from is never removed. In that case the rename fails on the non-empty folder and
        // the install ends with an error.
        if (QFileInfo::exists(target) && QFileInfo(target).canonicalFilePath() != running)
            QDir(target).removeRecursively();
        const bool moved = ::rename(QFile::encodeName(unpacked.programDir).constData(),
                                    QFile::encodeName(target).constData())
                           == 0;
        QDir(staging).removeRecursively();
        if (!moved) {
            finish(QStringLiteral("Не удалось подготовить установку"), {}, {});
            return;
        }
        // The link moves only once the complete folder is in place, so it never leads to a
        // half-unpacked version. If the switch fails, the new folder is removed and the running
        // version stays.
        if (!update::switchCurrent(installTo, offered.version, &error)) {
            QDir(target).removeRecursively();
            finish(error, {}, {});
            return;
        }
        finish({}, installTo + QStringLiteral("/current/") + QLatin1String(update::programName), offered.version);
    });
}

bool Updater::startInstalled()
{
    if (pendingProgram.isEmpty())
        return false;
    const QString program = pendingProgram;
    const QStringList arguments = pendingArguments;
    // Cleared before the launch, so a second call returns false and does not start the program
    // twice.
    pendingProgram.clear();
    pendingArguments.clear();
    if (launcher)
        return launcher(program, arguments);
    return QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
}

void Updater::later()
{
    const QString when = Clock::instance().nowUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    // Stored as version, bar, UTC time, which ties the postponement to this one release.
    QSettings().setValue(QStringLiteral("updateLater"), manifest.version + QLatin1Char('|') + when);
}
