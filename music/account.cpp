/*
 * Holds the signed-in user's music account state and fills it from the service. load() asks, a
 * good reply goes through instance() to apply(), and apply() overwrites the fields together before
 * a single changed() tells the listeners. When the session ends the same fields go back to their
 * empty values and changed() fires again, so one user's data is not shown to the next.
 */
#include "music/account.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/serviceregistry.h"
#include "music/song.h"

#include <QJsonObject>
#include <QPointer>

namespace music {

Account *Account::instance()
{
    // A QPointer turns null when its object is destroyed, so a later call makes a new account
    // instead of returning a dangling pointer.
    static QPointer<Account> account;
    if (!account)
        account = ServiceRegistry::adopt(new Account);
    return account;
}

Account::Account()
{
    // Composer status, name and avatar are the signed-in account's: the next one starts from
    // nothing until the service answers for it.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, [this] {
            loaded = false;
            isComposer = false;
            composerName.clear();
            applicationStatus.clear();
            pseudonym.clear();
            rejectReason.clear();
            avatarUrl.clear();
            about.clear();
            links.clear();
            pendingName.clear();
            ownAvatar = false;
            downloads = false;
            emit changed();
        });
    });
}

void Account::load()
{
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/music/me"), [](const Reply &reply) {
        // A failed answer keeps what we knew, without a word: the page works without it.
        if (reply.ok())
            instance()->apply(reply.data().toObject());
    });
}

void Account::apply(const QJsonObject &data)
{
    // A missing or non-object value gives an empty object here, so a user without an application
    // or profile needs no separate branch.
    const QJsonObject application = data.value(QLatin1String("application")).toObject();
    const QJsonObject profile = data.value(QLatin1String("profile")).toObject();
    const QJsonValue composer = data.value(QLatin1String("isComposer"));
    loaded = true;
    // Only a JSON true counts: a missing field, null, 1 or the text "true" gives false.
    isComposer = composer.isBool() && composer.toBool();
    composerName = songString(data, "composerName");
    applicationStatus = songString(application, "status");
    pseudonym = songString(application, "pseudonym");
    rejectReason = songString(application, "rejectReason");
    avatarUrl = songString(profile, "avatarUrl");
    ownAvatar = profile.value(QLatin1String("ownAvatar")).toBool(false);
    about = songString(profile, "about");
    links = songString(profile, "links");
    downloads = profile.value(QLatin1String("downloads")).toBool(false);
    pendingName = songString(profile, "pendingName");
    emit changed();
}

} // namespace music
