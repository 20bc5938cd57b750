#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class NetReply;

// One signed-in account, from the moment the shell enters its main page (after a sign-in, a start
// that found the sign-in kept, a switch to a parked account) to its end (sign-out, a refused
// refresh, a switch, deleting the account). The shell makes it and ends it; everything that works
// for the account is given the session and keeps it:
// - its windows, panels and cards come through the door (own()) and close with it;
// - the services' per-account state lives in its parts, children that go with it;
// - its requests carry its own token and complete as cancelled once it has ended.
// Work that an object of the account left for later (a timer, a question answered late, a tray
// balloon clicked after a switch) finds its session ended and does nothing, whichever account
// is signed in by then.
class AccountSession : public QObject
{
    Q_OBJECT
public:
    enum class State { Live, Ending, Ended };

    // For the account the session store holds now. The shell owns it.
    explicit AccountSession(QObject *parent = nullptr);
    ~AccountSession() override;

    // The session the shell holds now; null on the sign-in page. Work for the account reads it
    // where it begins (a click, a hub event, a window's door) and keeps it from then on.
    static AccountSession *active();
    // Runs begin for the live session, if there is one, and for every session that begins from
    // now on while context lives: a service ties its per-account state to the session there
    // (its ending and ended signals, its parts).
    static void onBegin(QObject *context, std::function<void(AccountSession *)> begin);

    QString userId() const { return account; }
    // The account's access token: its own, kept in step with renewals while it is the active one.
    QString accessToken() const { return token; }
    State state() const { return phase; }
    bool isLive() const { return phase == State::Live; }
    bool hasEnded() const { return phase == State::Ended; }
    // Whether the access token was ever this account's (a hand-built request's header).
    bool holdsToken(const QString &accessToken) const { return tokens.contains(accessToken); }

    // The door of an account window: it closes and goes when the session ends. A window handed
    // to an ended session is deleted at once. Returns the window.
    template<class W>
    W *own(W *window)
    {
        take(window);
        return window;
    }
    bool owns(const QObject *object) const;
    // The door for a window opened for the account signed in now (a click, a hub event): owned by
    // the active session; a window opened on the sign-in page belongs to no account.
    template<class W>
    static W *adopt(W *window)
    {
        if (AccountSession *session = active())
            session->own(window);
        return window;
    }

    // Per-account state of a service: made on first use as a child of the session (T takes the
    // session as its constructor's argument), deleted when the session ends.
    template<class T>
    T *part()
    {
        const char *key = T::staticMetaObject.className();
        if (QObject *made = parts.value(key))
            return static_cast<T *>(made);
        T *made = new T(this);
        parts.insert(key, made);
        return made;
    }

    // A request built outside Api with this account's token: aborted (which completes it with
    // OperationCanceled) when the session ends. Requests sent while it is ending (its last
    // words) are left to finish.
    void track(NetReply *reply);
    // Marks a reply the session cancelled, so that its completion can tell a cancellation from a
    // connection that broke off.
    static bool wasCancelled(const NetReply *reply);

    // Ends the account in one step: its last words go out (ending), every question, menu and
    // dialog open in its windows closes, its windows close and go, its requests complete as
    // cancelled, its parts go (ended). The session deletes itself afterwards.
    void end();

Q_SIGNALS:
    // The account is ending: requests still go out with its own token (a call's hang-up, the
    // group call's notice); nothing new starts for it.
    void ending();
    // It has ended: windows closed, requests cancelled, per-account state gone.
    void ended();

private:
    void take(QObject *object);
    QList<QPointer<NetReply>> runningRequests();
    static void cancel(const QList<QPointer<NetReply>> &doomed);

    State phase = State::Live;
    QString account;
    QString token;
    QSet<QString> tokens; // every access token this account held while the session lived
    QList<QPointer<QObject>> windows;
    QList<QPointer<NetReply>> requests;
    QHash<QByteArray, QObject *> parts;
};
