#pragma once

#include <QObject>
#include <QString>

// One-to-one calls: signalling and state. The call window follows its changes.
class Calls : public QObject
{
    Q_OBJECT
public:
    enum State { Idle, Outgoing, Ringing, Talking, Preview };

    static Calls *instance();

    // A made-up call for pictures and checks: "preview", "ringing", "talking", else outgoing.
    void preview(const QString &state, const QString &name, const QString &avatarUrl);
    void hangUp();

    State state = Idle;
    QString peerName;
    QString peerAvatar;
    qint64 startedAtMs = 0;

Q_SIGNALS:
    void changed();
    void ended();

private:
    Calls() = default;
};
