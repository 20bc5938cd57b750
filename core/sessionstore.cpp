/*
 * Holds the signed-in account's tokens and the parked accounts in memory and mirrors both in one
 * INI file, each sealed by protect under its own key. load fills the memory from the file; the
 * methods that sign in, sign out or change accounts update the memory first and then rewrite the
 * key concerned. Each write ends in noteWrite, which keeps the user-facing text in problem in step
 * with whether the file could be written.
 */
#include "core/sessionstore.h"

#include "platform/userprotection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

namespace {

const QString deviceKey = QStringLiteral("device");
const QString keysKey = QStringLiteral("keys");
const QString parkedKey = QStringLiteral("parked");

void ownerOnly(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

QString writeProblem()
{
    return QStringLiteral("Не получилось записать файл входа %1: проверьте место на диске и права на папку. "
                          "После закрытия программы войти придётся заново")
        .arg(QDir::toNativeSeparators(sessionPath()));
}

// Any state but Refused gets the text about a key that cannot be created, so callers ask only when
// the key is not Ready or sealing has failed.
QString keyProblem(platform::UserKeyState state)
{
    const QString key = QDir::toNativeSeparators(platform::userKeyPath());
    if (state == platform::UserKeyState::Refused)
        return QStringLiteral("Ключ защиты входа %1 повреждён или открыт другим пользователям, поэтому вход не "
                              "сохраняется. Удалите этот файл и войдите заново")
            .arg(key);
    return QStringLiteral("Не получается создать ключ защиты входа %1: папка закрыта для записи или диск заполнен. "
                          "Вход не сохранится после закрытия программы")
        .arg(key);
}

// A session file that cannot be read as settings is kept aside under another name before a new
// one is written over it, so that nothing in it is lost to the rewrite.
QString setAside(const QString &path)
{
    const QString aside = path + QStringLiteral(".damaged");
    // QFile::rename does not overwrite, so an earlier copy has to go first; only the latest
    // damaged file is kept.
    QFile::remove(aside);
    if (!QFile::rename(path, aside))
        return QString();
    ownerOnly(aside);
    return aside;
}

} // namespace

// Also creates the folder, so a caller can open or write the file straight away.
QString sessionPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/session.ini");
}

QByteArray protect(const QByteArray &plain)
{
    return platform::protectForUser(plain);
}

QByteArray unprotect(const QByteArray &protectedBytes)
{
    return platform::unprotectForUser(protectedBytes);
}

SessionStore &SessionStore::instance()
{
    // A plain object with no Qt parent: it holds only strings, so it may outlive the application.
    static SessionStore store;
    return store;
}

SessionStore::SessionStore()
{
    load();
}

// Starts from empty fields, so a second load never mixes old and new accounts. The texts put in
// problem have a rank: a key that is not ready replaces a damaged-file or write message, and
// unreadable tokens are reported only when nothing else was.
void SessionStore::load()
{
    accessToken.clear();
    refreshToken.clear();
    userId.clear();
    parked.clear();
    problem.clear();

    const QString path = sessionPath();
    QString damaged;
    // A missing or empty file has size 0 and is a first start, not damage.
    if (QFileInfo(path).size() > 0) {
        // A file this program wrote always names the device; one that does not, or that does not
        // read as settings at all, is damaged.
        const QSettings probe(path, QSettings::IniFormat);
        if (probe.status() == QSettings::FormatError || QUuid::fromString(probe.value(deviceKey).toString()).isNull()) {
            damaged = setAside(path);
            qWarning("session file unreadable, kept aside as %s", qPrintable(damaged));
        }
    }
    // Opened after setAside, so that a damaged file has been moved away before anything is written
    // under its name.
    QSettings file(path, QSettings::IniFormat);
    deviceId = file.value(deviceKey).toString();
    // The identifier belongs to the installation, not to an account: signing out and switching
    // leave this key alone.
    if (QUuid::fromString(deviceId).isNull()) {
        // Missing, or cut short: this installation gets a new identifier.
        deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        file.setValue(deviceKey, deviceId);
        file.sync();
        ownerOnly(path);
        noteWrite(file);
    }
    if (!damaged.isEmpty())
        problem = QStringLiteral("Файл входа был повреждён, войдите заново. Его копия сохранена как %1")
                      .arg(QDir::toNativeSeparators(damaged));
    const platform::UserKeyState key = platform::userKeyState();
    if (key != platform::UserKeyState::Ready)
        problem = keyProblem(key);

    // Bytes that do not parse as a JSON array give an empty list, so parked stays empty and
    // loading goes on.
    const QByteArray parkedBytes = unprotect(QByteArray::fromBase64(file.value(parkedKey).toByteArray()));
    const QJsonArray list = QJsonDocument::fromJson(parkedBytes).array();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        ParkedAccount a;
        a.userId = o.value(QLatin1String("userId")).toString();
        a.access = o.value(QLatin1String("access")).toString();
        a.refresh = o.value(QLatin1String("refresh")).toString();
        a.name = o.value(QLatin1String("name")).toString();
        a.avatar = o.value(QLatin1String("avatar")).toString();
        a.phone = o.value(QLatin1String("phone")).toString();
        a.vip = o.value(QLatin1String("vip")).toBool();
        // An entry without a refresh token is left out of memory, and so leaves the file at the
        // next writeParked.
        if (!a.refresh.isEmpty())
            parked.append(a);
    }

    const QByteArray keys = QByteArray::fromBase64(file.value(keysKey).toByteArray());
    // No stored value is the ordinary signed-out state and sets no problem.
    if (keys.isEmpty())
        return;
    const QList<QByteArray> lines = unprotect(keys).split('\n');
    // writeKeys stores exactly three lines. Empty bytes split into one empty line, so they end up
    // here as well.
    if (lines.size() < 3) {
        if (problem.isEmpty())
            problem = QStringLiteral("Сохранённый вход не читается: войдите заново");
        return;
    }
    accessToken = QString::fromUtf8(lines[0]);
    refreshToken = QString::fromUtf8(lines[1]);
    userId = QString::fromUtf8(lines[2]);
}

// Joins access token, refresh token and user id with line feeds, the order in which load reads
// them: "A", "R" and "42" become "A\nR\n42". None of them may hold a line feed, or the later
// fields would shift.
void SessionStore::writeKeys()
{
    const QByteArray plain = accessToken.toUtf8() + '\n' + refreshToken.toUtf8() + '\n' + userId.toUtf8();
    const QString path = sessionPath();
    QSettings file(path, QSettings::IniFormat);
    // A failed protection writes an empty value: the tokens stay usable in memory only.
    const QByteArray sealed = protect(plain);
    file.setValue(keysKey, sealed.toBase64());
    file.sync();
    ownerOnly(path);
    noteWrite(file);
    // Comes after noteWrite, so the key message replaces a write message: the file may have been
    // written well and still hold no tokens.
    if (sealed.isEmpty())
        problem = keyProblem(platform::userKeyState());
}

void SessionStore::removeKeys()
{
    QSettings file(sessionPath(), QSettings::IniFormat);
    file.remove(keysKey);
    file.sync();
    noteWrite(file);
}

void SessionStore::noteWrite(const QSettings &file)
{
    // The file is replaced whole or not at all (QSettings writes a new file and renames it). A
    // format error read back from a file another hand changed is no failure to write.
    if (file.status() != QSettings::AccessError) {
        // Compared by text, so a successful write withdraws only the write message; one about a
        // damaged file or the key stays.
        if (problem == writeProblem())
            problem.clear();
        return;
    }
    problem = writeProblem();
    qWarning("session file not written: %s", qPrintable(sessionPath()));
}

void SessionStore::save(const QString &access, const QString &refresh, const QString &newUserId)
{
    accessToken = access;
    refreshToken = refresh;
    // An empty id keeps the current one, so new tokens for the same account can be saved without
    // naming it.
    if (!newUserId.isEmpty())
        userId = newUserId;
    writeKeys();
}

// Signs out the current account only; the parked ones stay in memory and in the file.
void SessionStore::clear(const QString &reason)
{
    qInfo() << "вход стёрт:" << reason;
    accessToken.clear();
    refreshToken.clear();
    userId.clear();
    removeKeys();
}

void SessionStore::writeParked()
{
    const QString path = sessionPath();
    QSettings file(path, QSettings::IniFormat);
    if (parked.isEmpty()) {
        file.remove(parkedKey);
    } else {
        QJsonArray list;
        for (const ParkedAccount &a : std::as_const(parked))
            list.append(QJsonObject{{"userId", a.userId}, {"access", a.access}, {"refresh", a.refresh},
                                    {"name", a.name}, {"avatar", a.avatar}, {"phone", a.phone}, {"vip", a.vip}});
        file.setValue(parkedKey, protect(QJsonDocument(list).toJson(QJsonDocument::Compact)).toBase64());
    }
    file.sync();
    ownerOnly(path);
    noteWrite(file);
}

void SessionStore::dropParked(const QString &id)
{
    const qsizetype before = parked.size();
    parked.removeIf([&](const ParkedAccount &a) { return a.userId == id; });
    // The file is rewritten only if an entry was really removed.
    if (parked.size() != before)
        writeParked();
}

// Moves the current account to the front of the parked list and signs it out; does nothing unless
// both tokens are present. The parked list is written before the keys are removed, so a stop
// between the two leaves the account in both places rather than in neither.
void SessionStore::park(const QString &name, const QString &avatar, const QString &phone, bool vip)
{
    if (accessToken.isEmpty() || refreshToken.isEmpty())
        return;
    // Keeps one entry per user: an older one, with older tokens, gives way to the one added next.
    parked.removeIf([&](const ParkedAccount &a) { return a.userId == userId; });
    parked.prepend({userId, accessToken, refreshToken, name, avatar, phone, vip});
    writeParked();
    qInfo() << "вход стёрт:" << QStringLiteral("отложен ради нового аккаунта");
    accessToken.clear();
    refreshToken.clear();
    userId.clear();
    removeKeys();
}

// Exchanges the current account for the parked one with this id. The name, avatar, phone and vip
// passed in describe the account being left, since the store keeps only its tokens and id. Returns
// false, with nothing changed, when no parked entry matches.
bool SessionStore::switchTo(const QString &id, const QString &name, const QString &avatar, const QString &phone, bool vip)
{
    if (parked.isEmpty())
        return false;
    qsizetype index = -1;
    for (qsizetype i = 0; i < parked.size(); ++i)
        if (parked[i].userId == id)
            index = i;
    if (index < 0)
        return false;
    // Taken out before the prepend below, which would move each entry up by one and make index
    // point at the wrong account.
    const ParkedAccount taken = parked.takeAt(index);
    // An account without both tokens could not be resumed, and one switched to itself must not be
    // parked beside its own session.
    if (!accessToken.isEmpty() && !refreshToken.isEmpty() && userId != id)
        parked.prepend({userId, accessToken, refreshToken, name, avatar, phone, vip});
    writeParked();
    save(taken.access, taken.refresh, taken.userId);
    return true;
}

// Signs in the account at the front, the one parked last: after parking A and then B the list is
// B, A, and B returns.
bool SessionStore::resumeParked()
{
    if (parked.isEmpty())
        return false;
    const ParkedAccount taken = parked.takeFirst();
    writeParked();
    save(taken.access, taken.refresh, taken.userId);
    return true;
}

// One VIP among the current and parked accounts raises the limit for all: a plain current account
// with a parked VIP gets 5, with none it gets 2.
int SessionStore::accountLimit(bool currentIsVip) const
{
    if (currentIsVip)
        return 5;
    for (const ParkedAccount &a : parked)
        if (a.vip)
            return 5;
    return 2;
}
