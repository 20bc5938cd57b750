#include "core/accountsession.h"

#include "core/api.h"
#include "core/sessionstore.h"
#include "platform/network.h"

#include <QMetaObject>

#include <algorithm>
#include <vector>

namespace {

QPointer<AccountSession> &activeSession()
{
    static QPointer<AccountSession> session;
    return session;
}

struct Begin
{
    QPointer<QObject> context;
    std::function<void(AccountSession *)> run;
};

std::vector<Begin> &beginners()
{
    static std::vector<Begin> list;
    return list;
}

const char cancelledMark[] = "vornCancelled";
const char lastWordMark[] = "vornLastWord";

} // namespace

AccountSession::AccountSession(QObject *parent)
    : QObject(parent)
{
    const SessionStore &store = SessionStore::instance();
    account = store.userId;
    token = store.accessToken;
    if (!token.isEmpty())
        tokens.insert(token);
    // The session being made is the one that is signed in from now on.
    if (AccountSession *old = activeSession().data(); old && old != this)
        old->end();
    activeSession() = this;
    // Renewed tokens are this account's while it is the one signed in.
    connect(Api::instance(), &Api::renewed, this, [this] {
        if (!isLive() || activeSession() != this)
            return;
        const SessionStore &now = SessionStore::instance();
        if (now.accessToken.isEmpty() || (!account.isEmpty() && now.userId != account))
            return;
        token = now.accessToken;
        tokens.insert(token);
    });

    std::vector<Begin> &list = beginners();
    list.erase(std::remove_if(list.begin(), list.end(), [](const Begin &b) { return !b.context; }), list.end());
    const std::vector<Begin> run = list;
    for (const Begin &b : run)
        if (b.context && b.run)
            b.run(this);
}

AccountSession::~AccountSession()
{
    if (phase != State::Ended)
        end();
    if (activeSession() == this)
        activeSession() = nullptr;
}

AccountSession *AccountSession::active()
{
    return activeSession().data();
}

void AccountSession::onBegin(QObject *context, std::function<void(AccountSession *)> begin)
{
    // A service made after the sign-in joins the session that is live already.
    if (AccountSession *session = active(); session && session->isLive() && begin)
        begin(session);
    beginners().push_back({QPointer<QObject>(context), std::move(begin)});
}

void AccountSession::take(QObject *object)
{
    if (!object)
        return;
    if (phase != State::Live) {
        // Opened for an account that is already leaving (a reply that raced the sign-out).
        if (object->isWidgetType())
            QMetaObject::invokeMethod(object, "hide", Qt::DirectConnection);
        object->deleteLater();
        return;
    }
    windows.removeIf([](const QPointer<QObject> &p) { return !p; });
    if (!owns(object))
        windows.append(QPointer<QObject>(object));
}

bool AccountSession::owns(const QObject *object) const
{
    return std::any_of(windows.cbegin(), windows.cend(), [object](const QPointer<QObject> &p) { return p == object; });
}

void AccountSession::track(NetReply *reply)
{
    if (!reply)
        return;
    // The last words of an ending account are never cancelled.
    if (phase == State::Ending) {
        reply->setProperty(lastWordMark, true);
        return;
    }
    requests.removeIf([](const QPointer<NetReply> &p) { return !p || p->isFinished(); });
    requests.append(QPointer<NetReply>(reply));
    if (phase == State::Ended) {
        // Sent for an account that has ended: it completes at once, cancelled.
        QMetaObject::invokeMethod(this, [this, late = QPointer<NetReply>(reply)] { cancel({late}); }, Qt::QueuedConnection);
    }
}

bool AccountSession::wasCancelled(const NetReply *reply)
{
    return reply && reply->property(cancelledMark).toBool();
}

void AccountSession::end()
{
    if (phase != State::Live)
        return;
    phase = State::Ending;
    // The last words of the account: they still go out with its token, before anything closes.
    emit ending();

    // What is in flight now is cancelled; its completions come after the windows have gone, so
    // that what a closed window asked for finds its guard dropped rather than its half-closed
    // widgets, and those of services that outlive the account complete once, cancelled. What is
    // sent from here on with the account's own token (the drafts typed in its last second, a
    // sign-out's logout) goes out untouched.
    const QList<QPointer<NetReply>> inFlight = runningRequests();

    phase = State::Ended;
    if (activeSession() == this)
        activeSession() = nullptr;

    // The windows close now and are deleted later, once the stack that ended us has unwound (the
    // shell has closed every question, menu and dialog before it ends a session).
    const QList<QPointer<QObject>> doomed = std::exchange(windows, {});
    for (const QPointer<QObject> &object : doomed) {
        if (!object)
            continue;
        if (object->isWidgetType())
            QMetaObject::invokeMethod(object, "close", Qt::DirectConnection);
        if (object)
            object->deleteLater();
    }

    // The per-account state of the services.
    const QList<QObject *> made = parts.values();
    parts.clear();
    for (QObject *part : made)
        delete part;
    emit ended();

    QMetaObject::invokeMethod(this, [this, inFlight] {
        cancel(inFlight);
        deleteLater();
    }, Qt::QueuedConnection);
}

QList<QPointer<NetReply>> AccountSession::runningRequests()
{
    QList<QPointer<NetReply>> doomed;
    for (const QPointer<NetReply> &reply : std::as_const(requests))
        if (reply && reply->isRunning())
            doomed.append(reply);
    requests.clear();
    // Requests built by hand with one of this account's tokens.
    const QList<NetReply *> replies = NetReply::running();
    for (NetReply *reply : replies) {
        if (!reply->isRunning() || doomed.contains(reply) || reply->property(lastWordMark).toBool())
            continue;
        const QByteArray header = reply->requestHeader("Authorization");
        if (header.startsWith("Bearer ") && tokens.contains(QString::fromUtf8(header.mid(7))))
            doomed.append(reply);
    }
    return doomed;
}

void AccountSession::cancel(const QList<QPointer<NetReply>> &doomed)
{
    for (const QPointer<NetReply> &reply : doomed) {
        if (!reply || !reply->isRunning())
            continue;
        reply->setProperty(cancelledMark, true);
        // Completes with OperationCanceled, as every aborted reply does.
        reply->abort();
    }
}
