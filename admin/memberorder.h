#pragma once

// The orders people are listed in: the profile's member section, the administrator rows, the
// choice of a new administrator and the add-members candidates. Names compare with Russian
// collation (QCollator), not with localeAwareCompare: that follows the process locale, which is
// "C" in many sessions, and then sorts Cyrillic by code point ("Ёлка" after "Яна").

#include "core/model.h"

#include <QList>
#include <QSet>
#include <QString>

class QCollator;

namespace members {

// 0 for "Owner", 1 for "Admin", 2 for anything else (matched exactly, case-sensitive).
int memberRank(const Person &person);

// The collator every list of people sorts names with.
const QCollator &nameCollator();
int compareNames(const QString &a, const QString &b);

// Owner, admins, the rest; online first within a rank; then by name.
bool byMemberOrder(const Person &a, const Person &b);
// The owner first, then by name.
bool byAdminOrder(const Person &a, const Person &b);
bool byName(const Person &a, const Person &b);

struct Candidate
{
    QString id;
    QString displayName;
};

// Ticked candidates first, each group by name. The selection is looked up at every comparison.
struct ByChosenFirst
{
    const QSet<QString> *chosen = nullptr;
    bool operator()(const Candidate &a, const Candidate &b) const;
};

// The first limit people of the table in byMemberOrder. Each name's collation key is made once
// and only the head of the list is fully sorted, so a group of ten thousand stays cheap.
QList<Person> firstMembers(const QHash<QString, Person> &table, int limit);

} // namespace members
