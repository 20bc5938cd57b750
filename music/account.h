#pragma once

#include <QObject>
#include <QString>

namespace music {

// What the service says about the signed-in user's music account: composer status, the composer
// application under review and the composer profile.
class Account : public QObject
{
    Q_OBJECT
public:
    static Account *instance();

    // Asks the service again; the state changes (and changed is emitted) only on a good reply.
    void load();
    // Applies one "/music/me" answer (the reply's data object).
    void apply(const QJsonObject &data);

    bool loaded = false;
    bool isComposer = false;
    QString composerName;
    QString applicationStatus; // "pending" while under review
    QString pseudonym;
    QString rejectReason;
    QString avatarUrl;
    QString about;
    QString links;
    QString pendingName;
    bool ownAvatar = false;
    bool downloads = false;

Q_SIGNALS:
    void changed();

private:
    Account();
};

} // namespace music
