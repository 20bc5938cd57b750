#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One chat folder of the user. The service keeps the list; a folder's chats change only by
// saving the whole folder again.
struct Folder
{
    QString id;
    QString name;
    QString emoji;
    QStringList chatIds;

    // Always writes all four keys.
    QJsonObject toJson() const;
    // Lenient: a non-string value reads as an empty string (also inside "chatIds"), a missing
    // "chatIds" as an empty list.
    static Folder fromJson(const QJsonObject &object);

    bool operator==(const Folder &other) const = default;
};

Q_DECLARE_METATYPE(Folder)
