#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QSettings;

// An account the user signed in with and set aside for switching.
struct ParkedAccount
{
    QString userId;
    QString access;
    QString refresh;
    QString name;
    QString avatar;
    QString phone;
    bool vip = false;
};

// Who is signed in on this machine. Reads "session.ini" once, at creation, and writes every change
// through at once. Tokens reach the disk only protected for the current user (platform/).
class SessionStore
{
public:
    static SessionStore &instance();

    QString accessToken;
    QString refreshToken;
    QString userId;
    QString deviceId;
    QList<ParkedAccount> parked; // most recently parked first
    // What went wrong with the saved sign-in, in words for the user (the sign-in page shows it);
    // empty while the file and the key are sound.
    QString problem;

    // Makes the tokens current; keeps the held user id when userId is empty.
    void save(const QString &access, const QString &refresh, const QString &userId);
    // Erases the current sign-in (not the device id, not the parked accounts).
    void clear(const QString &reason);
    // Sets the current account aside before another one signs in; nothing while signed out.
    void park(const QString &name, const QString &avatar, const QString &phone, bool vip);
    // Makes a parked account current, parking the current one; false when it is not parked.
    bool switchTo(const QString &userId, const QString &name, const QString &avatar, const QString &phone, bool vip);
    // Makes the first parked account current; false when none is parked.
    bool resumeParked();
    void dropParked(const QString &userId);
    // How many accounts (current plus parked) may be kept.
    int accountLimit(bool currentIsVip) const;
    void writeParked();

    // Tests: forget the loaded state and read the file again.
    void reload() { load(); }

private:
    SessionStore();
    void load();
    void writeKeys();
    void removeKeys();
    // Notes a failed write of the session file as the problem; clears a write problem noted before.
    void noteWrite(const QSettings &file);
};

QString sessionPath();
// Protection tied to the current user account; empty on failure.
QByteArray protect(const QByteArray &plain);
QByteArray unprotect(const QByteArray &protectedBytes);
