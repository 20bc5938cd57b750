#pragma once

#include <QByteArray>
#include <QString>

// Protection of small secrets (login tokens) for the current user account, so that they never
// stand in clear text in a file. Authenticated encryption with a per-user key kept in a file only
// the owner can read; a copy of the protected bytes is useless to another account.
namespace platform {

enum class UserKeyState {
    Ready,       // the key is there and sound (made now if it was missing)
    Refused,     // the key file is not a plain file of ours that only we may read, or has the wrong size
    Unavailable, // no key can be made or read (a folder closed for writing, a full disk)
};

// Whether tokens can be protected now; makes the key when it is missing, as protecting would.
UserKeyState userKeyState();

// Empty on any failure (no key, unreadable key file, crypto failure).
QByteArray protectForUser(const QByteArray &plain);
// Empty on any failure, including bytes that were tampered with or protected with another key.
QByteArray unprotectForUser(const QByteArray &protectedBytes);

// Where the key lives: "<config>/VornArdis/protection.key", apart from the session file.
QString userKeyPath();

} // namespace platform
