#pragma once

// The people the add-members dialog offers: everyone met in other chats plus what the service's
// user search brings, minus oneself, bots and the chat's members. A pool of ten thousand filters
// on every keystroke, so what a filter compares (case-folded names, collation keys) is made once
// per person when the person enters the pool.

#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

namespace addmembers {

struct Candidate
{
    QString id;
    QString displayName;
    QString username; // without the at sign
    QString avatarUrl;
};

// What the user typed, as filtering and searching use it: trimmed, every "@" removed.
QString searchText(const QString &typed);

class Pool
{
public:
    // Adds the person, or replaces the fields of the one with the same id.
    void insert(const Candidate &candidate);
    void remove(const QString &id);
    bool contains(const QString &id) const { return entries.contains(id); }
    qsizetype size() const { return entries.size(); }

    // The people whose display name or user name contains text, case ignored (everyone for an
    // empty text): ticked ones first, each group by name in the collation of member lists.
    QList<Candidate> matching(const QString &text, const QSet<QString> &chosen) const;

private:
    struct Entry
    {
        Candidate candidate;
        QString foldedName;
        QString foldedUsername;
        QCollatorSortKey key;
    };
    QHash<QString, Entry> entries;
    // Everyone by name, made again after the pool changed: a keystroke then only filters.
    mutable std::vector<const Entry *> ordered;
    mutable bool orderDirty = true;
};

} // namespace addmembers
