#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace story {

struct Item
{
    QString id;
    QString mediaUrl;
    QString caption;
    QDateTime postedAt;
    bool seen = false;
};

// The stories of one author, as the feed lists them.
struct Group
{
    QString userId;
    QString name;
    QString avatarUrl;
    QString ringColors;
    bool isMine = false;
    QList<Item> items;

    bool hasUnseen() const
    {
        for (const Item &item : items)
            if (!item.seen)
                return true;
        return false;
    }
};

// The stories of the people the user follows, newest authors first.
class Feed : public QObject
{
    Q_OBJECT
public:
    static Feed *instance();

    QList<Group> groups;

    // GET "/stories": replaces the groups.
    void load();
    // Reads one feed answer (an array of groups, or an object holding "groups").
    static QList<Group> parse(const QJsonValue &value);

Q_SIGNALS:
    void changed();

private:
    Feed() = default;
    int serial = 0;
};

} // namespace story
