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

bool ByChosenFirst::operator()(const Candidate &a, const Candidate &b) const
{
    const bool ca = chosen && chosen->contains(a.id), cb = chosen && chosen->contains(b.id);
    if (ca != cb)
        return ca;
    return compareNames(a.displayName, b.displayName) < 0;
}

QList<Person> firstMembers(const QHash<QString, Person> &table, int limit)
{
    struct Entry
    {
        const Person *person;
        int rank;
        QCollatorSortKey key;
    };
    const QCollator &collator = nameCollator();
    std::vector<Entry> entries;
    entries.reserve(size_t(table.size()));
    for (const Person &p : table)
        entries.push_back({&p, memberRank(p) * 2 + (p.isOnline ? 0 : 1), collator.sortKey(p.displayName)});
    const auto less = [](const Entry &a, const Entry &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.key.compare(b.key) < 0;
    };
    const size_t head = std::min(entries.size(), size_t(std::max(limit, 0)));
    std::partial_sort(entries.begin(), entries.begin() + qsizetype(head), entries.end(), less);
    QList<Person> out;
    out.reserve(qsizetype(head));
    for (size_t i = 0; i < head; ++i)
        out.append(*entries[i].person);
    return out;
}

} // namespace members
