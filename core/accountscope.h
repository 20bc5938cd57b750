#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class QNetworkReply;

// Everything that belongs to one signed-in account: its windows, panels and cards, its requests
// in flight, and the per-account state of the services. Signing out, a refused refresh, a
// switch to a parked account and deleting the account end the scope; the next account (or the
// sign-in page) gets a fresh one. Ending closes and deletes what the scope adopted, drops the
// replies of its requests (they are aborted and their callbacks never run) and runs the reset
// every service registered with onEnd. A window therefore never asks whether it still shows its
// own account. What belongs to the program (theme, window geometry, the updater) stays outside.
class AccountScope : public QObject
{
    Q_OBJECT
public:
    // The scope of the account signed in now; never null.
    static AccountScope *current();
    // Ends the current scope and begins a fresh one for whoever the session holds now.
    static AccountScope *renew();
    // Begins a fresh scope unless the current one already belongs to the session's account
    // (entering the main page after a sign-in, a switch or a start).
    static AccountScope *enter();
    // Runs reset each time a scope ends, while context lives (services drop their per-account
    // state: caches, feeds, queues, calls).
    static void onEnd(QObject *context, std::function<void()> reset);

    // The object ends with the scope: a widget is closed, then deleted. Returns the object.
    template<class T>
    T *adopt(T *object)
    {
        take(object);
        return object;
    }
    // The object stays when the scope ends (a program-wide card built on an account-bound base).
    void release(QObject *object);
    // The request belongs to the scope: when the scope ends first it is aborted unanswered.
    void track(QNetworkReply *reply);

    bool hasEnded() const { return ended; }
    // Whose scope this is ("" on the sign-in page).
    QString userId() const { return account; }

    // Asks the main window, the one owner of the settings window, to open it at a page (0: the
    // root page). Windows below the main window go through here, so the settings window is wired
    // the same way whoever asks.
    void askSettings(int page);

Q_SIGNALS:
    void settingsAsked(int page);

private:
    AccountScope();
    void take(QObject *object);
    void end();
    void noteToken();

    bool ended = false;
    QString account;
    QSet<QString> tokens; // access tokens this account held while the scope was current
    QList<QPointer<QObject>> owned;
    QList<QPointer<QNetworkReply>> requests;
};
