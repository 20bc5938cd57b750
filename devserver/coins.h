// Each user's coin balance and its history, shared by everything that sells or gives coins
// (sticker packs, gifts, payments). State lives in server.ext<dev::Coins>().
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace dev {

class Server;

struct CoinMovement
{
    int amount = 0;  // positive: received; zero or negative: spent
    QString reason;
    QDateTime createdAt; // UTC
};

struct Coins
{
    QHash<QString, int> balances;
    QHash<QString, QList<CoinMovement>> history; // newest first

    static Coins &of(Server &server);

    int balance(const QString &userId) const { return balances.value(userId, 0); }
    // Takes amount from the balance; false (and nothing changes) when it is short or amount < 0.
    bool spend(const QString &userId, int amount, const QString &reason);
    // Adds amount (> 0) to the balance.
    void credit(const QString &userId, int amount, const QString &reason);
};

} // namespace dev
