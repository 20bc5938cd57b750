/*
 * Orders people for display by role, presence and name. Four comparators serve lists that are
 * sorted whole, while firstMembers picks the head of a large member table without collating all
 * its names. Names go through the single collator of nameCollator, so a change to it shifts all
 * these orders together.
 */
#include "admin/memberorder.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <vector>

namespace members {

int memberRank(const Person &person)
{
    if (person.role == QLatin1String("Owner"))
        return 0;
    if (person.role == QLatin1String("Admin"))
        return 1;
    return 2;
}

const QCollator &nameCollator()
{
    static const QCollator collator = [] {
        // Numeric mode compares runs of digits as numbers, so "Группа 2" comes before "Группа 10".
        // The static is built at the first call and shared from then on.
        QCollator c{QLocale(QLocale::Russian, QLocale::Russia)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

int compareNames(const QString &a, const QString &b)
{
    return nameCollator().compare(a, b);
}

bool byMemberOrder(const Person &a, const Person &b)
{
    const int ra = memberRank(a), rb = memberRank(b);
    if (ra != rb)
        return ra < rb;
    if (a.isOnline != b.isOnline)
        return a.isOnline;
    return compareNames(a.displayName, b.displayName) < 0;
}

bool byAdminOrder(const Person &a, const Person &b)
{
    const bool oa = a.role == QLatin1String("Owner"), ob = b.role == QLatin1String("Owner");
    if (oa != ob)
        return oa;
    return compareNames(a.displayName, b.displayName) < 0;
}

bool byName(const Person &a, const Person &b)
{
    return compareNames(a.displayName, b.displayName) < 0;
}

// Without a set nobody counts as chosen and the order is by name alone. The set must not change
// during a sort, or the comparisons would contradict each other.
bool ByChosenFirst::operator()(const Candidate &a, const Candidate &b) const
{
    const bool ca = chosen && chosen->contains(a.id), cb = chosen && chosen->contains(b.id);
    if (ca != cb)
        return ca;
    return compareNames(a.displayName, b.displayName) < 0;
}

QList<Person> firstMembers(const QHash<QString, Person> &table, int limit)
{
    // Rank and online state split the people into four groups shown one after another; only
    // the groups that reach into the first `limit` need names compared, so a big group with
    // a few hundred people online makes a few hundred collation keys, not ten thousand.
    std::vector<const Person *> groups[6];
    // The index follows byMemberOrder: rank times two, plus one when offline, so an offline admin
    // goes to 1 * 2 + 1 = 3. The pointers lead into table, which stays unchanged until the people
    // are copied out below.
    for (const Person &p : table)
        groups[memberRank(p) * 2 + (p.isOnline ? 0 : 1)].push_back(&p);
    const QCollator &collator = nameCollator();
    QList<Person> out;
    size_t room = size_t(std::max(limit, 0));
    out.reserve(qsizetype(std::min(room, size_t(table.size()))));
    for (std::vector<const Person *> &group : groups) {
        if (room == 0)
            break;
        struct Entry
        {
            const Person *person;
            QCollatorSortKey key;
        };
        std::vector<Entry> entries;
        entries.reserve(group.size());
        for (const Person *p : group)
            entries.push_back({p, collator.sortKey(p->displayName)});
        // With a limit of 5 and groups of 1, 0 and 20 people, the first takes one place, the
        // second none, and the third gets min(20, 4) = 4.
        const size_t head = std::min(entries.size(), room);
        std::partial_sort(entries.begin(), entries.begin() + qsizetype(head), entries.end(),
                          [](const Entry &a, const Entry &b) { return a.key.compare(b.key) < 0; });
        for (size_t i = 0; i < head; ++i)
            out.append(*entries[i].person);
        room -= head;
    }
    return out;
}

} // namespace members
