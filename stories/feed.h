#pragma once

#include "core/model.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

namespace story {

// One frame of a story, as the feed sends it.
struct Story
{
    QString id;
    QString userId;
    QString mediaUrl;
    QString text;
    QString overlaysJson;
    QString batchId;
    bool isVideo = false;
    bool isViewed = false;
    bool isOwn = false;
    bool isLiked = false;
    int duration = 5; // seconds, 2..60
    int likesCount = 0;
    int viewsCount = 0;
    int musicStartMs = 0;
    QDateTime createdAt;
    QString musicUrl;
    QString musicLabel;
    QByteArray envelope; // one loudness byte per 50 ms of the track

    // Frames with the same key that follow each other form one story as the user sees it.
    QString runKey() const { return batchId.isEmpty() ? id : batchId; }
};

// One author's frames, in the order the service sent them.
struct Group
{
    QString userId;
    QString displayName;
    QString avatarUrl;
    bool isVip = false;
    Person user;
    QList<Story> stories;
};

// The stories the signed-in user may watch, one group per author.
class Feed : public QObject
{
    Q_OBJECT
public:
    static Feed *instance();
    ~Feed() override;

    QList<Group> groups;

    // GET "/stories". At most one request is under way; loads asked for meanwhile are folded
    // into one more request after it, so a late answer never brings back what a newer one removed.
    void load();
    void markViewed(const QString &storyId);
    void like(const Story &story, std::function<void(int likesCount, bool isLiked)> done);
    void remove(const Story &story, bool whole, std::function<void(bool ok)> done);
    const Group *group(const QString &userId) const;

    // Reads one feed reply (its data) into groups; saved contact names replace the authors' names.
    static QList<Group> parse(const QJsonValue &data);

Q_SIGNALS:
    void changed();

private:
    Feed();
    void onHubEvent(const QString &target);

    bool loading = false;
    bool loadPending = false;
};

// The runs of a group as half-open index ranges, in frame order.
QList<QPair<int, int>> batchRuns(const Group &group);
// One flag per run: true while the run holds a frame not yet viewed.
QList<bool> unseenRuns(const Group &group);

} // namespace story
