/*
 * Reads a REST reply's body two ways: as the payload for callers, and as the message shown to the
 * user after a failure.
 */
#include "core/reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QJsonValue Reply::data() const
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        // An object without "data" is its own payload: {"id":1} comes back whole, while
        // {"data":null} gives null.
        return o.contains(QLatin1String("data")) ? o.value(QLatin1String("data")) : QJsonValue(o);
    }
    if (doc.isArray())
        return doc.array();
    return QJsonValue::Null;
}

Reply Reply::cancellation()
{
    Reply r;
    r.error = QStringLiteral("Operation canceled");
    r.cancelled = true;
    return r;
}

QString Reply::errorText() const
{
    if (cancelled)
        return QString();
    if (!error.isEmpty())
        return QStringLiteral("Нет связи с сервером");
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        // The first non-empty string wins, in this order; an object or number under "error" is
        // passed over for "message".
        for (const char *key : {"error", "message", "title"}) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isString() && !v.toString().isEmpty())
                return v.toString();
        }
    }
    if (status == 401)
        return QStringLiteral("Нужно войти заново");
    // A 404 without a usable message gives "Не получилось (404)".
    if (status < 500)
        return QStringLiteral("Не получилось (%1)").arg(status);
    return QStringLiteral("Сервер не отвечает, попробуйте позже");
}
