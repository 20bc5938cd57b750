#include "core/sessionstore.h"

#include "platform/userprotection.h"

#include <QDir>
#include <QFile>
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

} // namespace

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

void SessionStore::load()
{
    accessToken.clear();
    refreshToken.clear();
    userId.clear();
    parked.clear();

    const QString path = sessionPath();
    QSettings file(path, QSettings::IniFormat);
    deviceId = file.value(deviceKey).toString();
    if (deviceId.isEmpty()) {
        deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        file.setValue(deviceKey, deviceId);
        file.sync();
        ownerOnly(path);
    }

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
        if (!a.refresh.isEmpty())
            parked.append(a);
    }

    const QByteArray keys = QByteArray::fromBase64(file.value(keysKey).toByteArray());
    if (keys.isEmpty())
        return;
    const QList<QByteArray> lines = unprotect(keys).split('\n');
    if (lines.size() < 3)
        return;
    accessToken = QString::fromUtf8(lines[0]);
    refreshToken = QString::fromUtf8(lines[1]);
    userId = QString::fromUtf8(lines[2]);
}

void SessionStore::writeKeys()
{
    const QByteArray plain = accessToken.toUtf8() + '\n' + refreshToken.toUtf8() + '\n' + userId.toUtf8();
    const QString path = sessionPath();
    QSettings file(path, QSettings::IniFormat);
    // A failed protection writes an empty value: the tokens stay usable in memory only.
    file.setValue(keysKey, protect(plain).toBase64());
    file.sync();
    ownerOnly(path);
}

void SessionStore::removeKeys()
{
    QSettings file(sessionPath(), QSettings::IniFormat);
    file.remove(keysKey);
    file.sync();
}

void SessionStore::save(const QString &access, const QString &refresh, const QString &newUserId)
{
    accessToken = access;
    refreshToken = refresh;
    if (!newUserId.isEmpty())
        userId = newUserId;
    writeKeys();
}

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
}

void SessionStore::dropParked(const QString &id)
{
    const qsizetype before = parked.size();
    parked.removeIf([&](const ParkedAccount &a) { return a.userId == id; });
    if (parked.size() != before)
        writeParked();
}

void SessionStore::park(const QString &name, const QString &avatar, const QString &phone, bool vip)
{
    if (accessToken.isEmpty() || refreshToken.isEmpty())
        return;
    parked.removeIf([&](const ParkedAccount &a) { return a.userId == userId; });
    parked.prepend({userId, accessToken, refreshToken, name, avatar, phone, vip});
    writeParked();
    qInfo() << "вход стёрт:" << QStringLiteral("отложен ради нового аккаунта");
    accessToken.clear();
    refreshToken.clear();
    userId.clear();
    removeKeys();
}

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
    const ParkedAccount taken = parked.takeAt(index);
    if (!accessToken.isEmpty() && !refreshToken.isEmpty() && userId != id)
        parked.prepend({userId, accessToken, refreshToken, name, avatar, phone, vip});
    writeParked();
    save(taken.access, taken.refresh, taken.userId);
    return true;
}

bool SessionStore::resumeParked()
{
    if (parked.isEmpty())
        return false;
    const ParkedAccount taken = parked.takeFirst();
    writeParked();
    save(taken.access, taken.refresh, taken.userId);
    return true;
}

int SessionStore::accountLimit(bool currentIsVip) const
{
    if (currentIsVip)
        return 5;
    for (const ParkedAccount &a : parked)
        if (a.vip)
            return 5;
    return 2;
}
