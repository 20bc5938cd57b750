#include "core/accountscope.h"

#include "core/api.h"
#include "core/sessionstore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <vector>

namespace {

QPointer<AccountScope> &currentScope()
{
    static QPointer<AccountScope> scope;
    return scope;
}

struct Reset
{
    QPointer<QObject> context;
    std::function<void()> run;
};

std::vector<Reset> &resets()
{
    static std::vector<Reset> list;
    return list;
}

// The reply as its owner sees it goes quiet: what it would still say belongs to an account
// that is gone. Only the public signals are cut, so the abort still reaches the network.
void silence(QNetworkReply *reply)
{
    QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::errorOccurred, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::uploadProgress, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::downloadProgress, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::metaDataChanged, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::redirected, nullptr, nullptr);
    QObject::disconnect(reply, &QIODevice::readyRead, nullptr, nullptr);
    reply->abort();
    reply->deleteLater();
}

} // namespace

AccountScope *AccountScope::current()
{
    QPointer<AccountScope> &scope = currentScope();
    if (!scope) {
        // Owned by the application, so that a scope never outlives the program's objects.
        scope = new AccountScope;
        scope->setParent(QCoreApplication::instance());
    }
    return scope;
}

AccountScope *AccountScope::renew()
{
    QPointer<AccountScope> &scope = currentScope();
    if (AccountScope *old = scope.data()) {
        scope = nullptr;
        old->end();
        old->deleteLater();
    }
    return current();
}

AccountScope *AccountScope::enter()
{
    const SessionStore &session = SessionStore::instance();
    AccountScope *scope = current();
    const bool same = !session.accessToken.isEmpty() && scope->tokens.contains(session.accessToken);
    if (same || (!session.userId.isEmpty() && scope->account == session.userId))
        return scope;
    return renew();
}

void AccountScope::onEnd(QObject *context, std::function<void()> reset)
{
    resets().push_back({QPointer<QObject>(context), std::move(reset)});
}

AccountScope::AccountScope()
{
    const SessionStore &session = SessionStore::instance();
    account = session.userId;
    noteToken();
    // Renewed tokens are still this account's, as long as the scope is the current one.
    connect(Api::instance(), &Api::renewed, this, [this] {
        if (currentScope() == this)
            noteToken();
    });
}

void AccountScope::noteToken()
{
    const SessionStore &session = SessionStore::instance();
    if (!session.accessToken.isEmpty())
        tokens.insert(session.accessToken);
    if (account.isEmpty())
        account = session.userId;
}

void AccountScope::take(QObject *object)
{
    if (!object)
        return;
    if (ended) {
        // Opened for an account that is already gone (a reply that raced the sign-out).
        object->deleteLater();
        return;
    }
    owned.append(QPointer<QObject>(object));
}

void AccountScope::release(QObject *object)
{
    owned.removeIf([object](const QPointer<QObject> &p) { return !p || p == object; });
}

void AccountScope::track(QNetworkReply *reply)
{
    if (!reply)
        return;
    if (ended) {
        silence(reply);
        return;
    }
    requests.removeIf([](const QPointer<QNetworkReply> &p) { return !p || p->isFinished(); });
    requests.append(QPointer<QNetworkReply>(reply));
}

void AccountScope::askSettings(int page)
{
    if (!ended)
        emit settingsAsked(page);
}

void AccountScope::end()
{
    if (ended)
        return;
    ended = true;

    // Windows first: what closes now can no longer start anything for this account.
    const QList<QPointer<QObject>> objects = std::exchange(owned, {});
    for (const QPointer<QObject> &object : objects) {
        if (!object)
            continue;
        if (object->isWidgetType())
            QMetaObject::invokeMethod(object, "close", Qt::DirectConnection);
        if (object)
            object->deleteLater();
    }

    // Requests in flight: the ones tracked here, and every running request that carries one of
    // this account's tokens, whoever built it.
    QList<QNetworkReply *> doomed;
    for (const QPointer<QNetworkReply> &reply : std::as_const(requests))
        if (reply && reply->isRunning())
            doomed.append(reply);
    requests.clear();
    if (!tokens.isEmpty()) {
        const QList<QNetworkReply *> replies = Api::instance()->manager->findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly);
        for (QNetworkReply *reply : replies) {
            if (!reply->isRunning() || doomed.contains(reply))
                continue;
            const QByteArray header = reply->request().rawHeader("Authorization");
            if (header.startsWith("Bearer ") && tokens.contains(QString::fromUtf8(header.mid(7))))
                doomed.append(reply);
        }
    }
    for (QNetworkReply *reply : std::as_const(doomed))
        silence(reply);

    // The services' own per-account state.
    std::vector<Reset> &list = resets();
    list.erase(std::remove_if(list.begin(), list.end(), [](const Reset &r) { return !r.context; }), list.end());
    const std::vector<Reset> run = list;
    for (const Reset &r : run)
        if (r.context && r.run)
            r.run();
}
