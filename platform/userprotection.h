#pragma once

#include <QByteArray>
#include <QString>

// Protection of small secrets (login tokens) for the current user account, so that they never
// stand in clear text in a file. Authenticated encryption with a per-user key kept in a file only
// the owner can read; a copy of the protected bytes is useless to another account.
namespace platform {

// Empty on any failure (no key, unreadable key file, crypto failure).
QByteArray protectForUser(const QByteArray &plain);
// Empty on any failure, including bytes that were tampered with or protected with another key.
QByteArray unprotectForUser(const QByteArray &protectedBytes);

// Where the key lives: "<config>/VornArdis/protection.key", apart from the session file.
QString userKeyPath();

} // namespace platform
