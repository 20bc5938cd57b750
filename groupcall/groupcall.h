#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The group call or live stream of one chat, over the media server the service hands out.
class GroupCall : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Call, LiveHost, LiveWatch };

    struct Participant
    {
        QString identity;
        QString name;
        bool speaking = false;
        bool muted = true;
    };

    static GroupCall *instance();

    // Joins the chat's group call in that mode; false when it cannot be joined.
    bool start(const QString &chatId, const QString &title, Mode mode);
    void leave();

    QList<Participant> participants;
    QString notice;
    QString chatId;
    QString title;
    bool active = false;

Q_SIGNALS:
    void changed();
    void opened();
    void closed();

private:
    GroupCall() = default;
};
