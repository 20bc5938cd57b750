#pragma once

// Readers of the service's JSON into the records of core/model.h. They never fail: a missing
// member, or one of another JSON type, gives the field's default, so any object (even {})
// yields a record. Callers decide what an empty id means.

#include "core/model.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

// The member as a string; empty when missing or not a JSON string.
QString jsonString(const QJsonObject &object, const char *key);

// A JSON number truncated toward zero; the fallback when it is missing, no number, or beyond the
// type's range (where a plain cast would be undefined).
int jsonTruncatedInt(const QJsonValue &value, int fallback = 0);
qint64 jsonTruncatedInt64(const QJsonValue &value, qint64 fallback = 0);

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

// The same readers straight from the bytes of a REST answer, with no QJsonDocument in between
// (a history page or a chat list then costs less than Qt's parse of it alone). The body is
// unwrapped as Reply::data() unwraps it: the "data" member of an object that has one, else the
// object; an array body is the list itself. Each element of the list gives one record, as
// parseChat etc. read it (one that is no object gives the default record); a body that is not
// JSON, or holds no list, gives none. Every text gives the records the readers above give for
// what QJsonDocument::fromJson makes of it.
QList<Chat> readChats(const QByteArray &body, const QString &myId);
QList<Message> readMessages(const QByteArray &body, const QString &myId);
QList<Message> readComments(const QByteArray &body, const QString &myId);
QList<Person> readPeople(const QByteArray &body);
// The record of a body that is one object (or whose "data" is); the default record otherwise.
Person readPerson(const QByteArray &body);
Message readMessage(const QByteArray &body, const QString &myId);
