#pragma once

// Readers of the service's JSON into the records of core/model.h. They never fail: a missing
// member, or one of another JSON type, gives the field's default, so any object (even {})
// yields a record. Callers decide what an empty id means.

#include "core/model.h"

#include <QJsonArray>
#include <QJsonObject>

// The member as a string; empty when missing or not a JSON string.
QString jsonString(const QJsonObject &object, const char *key);

// A service time stamp (ISO 8601). One without a zone is UTC; an empty or unreadable text gives
// an invalid QDateTime.
QDateTime parseTime(const QString &text);

Person parsePerson(const QJsonObject &object);
// myId (the signed-in user) finds a direct chat's peer and decides Reaction::mine.
Chat parseChat(const QJsonObject &object, const QString &myId);
Message parseMessage(const QJsonObject &object, const QString &myId);
// A comment of a comment thread: a message that carries its sender's display name and avatar.
Message parseComment(const QJsonObject &object, const QString &myId);
QList<PinnedRef> parsePinned(const QJsonArray &array);
