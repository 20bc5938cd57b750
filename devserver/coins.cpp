// Coins: "GET /api/coins" answers the balance with its history. Demo balances: the developer's
// account holds 120 coins, everyone else none.
#include "devserver/coins.h"

#include "devserver/devserver.h"

#include <QJsonArray>

namespace dev {

Coins &Coins::of(Server &server)
{
    return server.ext<Coins>();
}

bool Coins::spend(const QString &userId, int amount, const QString &reason)
{
    // Both tests come before any change, which keeps the balance from going below zero. An amount
    // of 0 passes and leaves a zero entry in the history.
    if (amount < 0 || balance(userId) < amount)
        return false;
    balances[userId] = balance(userId) - amount;
    history[userId].prepend(CoinMovement{-amount, reason, QDateTime::currentDateTimeUtc()});
    return true;
}

void Coins::credit(const QString &userId, int amount, const QString &reason)
{
    // Zero and negative amounts are ignored silently, so credit() can't be used to take coins
    // away.
    if (amount <= 0)
        return;
    balances[userId] = balance(userId) + amount;
    // Prepending keeps the newest movement first, the order in which the route below lists them.
    history[userId].prepend(CoinMovement{amount, reason, QDateTime::currentDateTimeUtc()});
}

} // namespace dev

namespace {

void install(dev::Server &server)
{
    dev::Coins &coins = dev::Coins::of(server);
    // The balance is reset to 0 and then credited instead of being set to 120, so the gift also
    // shows up in the history.
    coins.balances.insert(QString::fromLatin1(dev::demo::meId), 0);
    coins.credit(QString::fromLatin1(dev::demo::meId), 120, QStringLiteral("Подарок к регистрации"));

    server.route("GET", "/api/coins", [&server](const dev::Request &req) {
        const dev::Coins &coins = dev::Coins::of(server);
        QJsonArray history;
        // value() gives an empty list for a user without movements, so the answer then holds 0
        // coins and an empty history.
        for (const dev::CoinMovement &m : coins.history.value(req.userId))
            history.append(QJsonObject{{"amount", m.amount},
                                       {"reason", m.reason},
                                       {"createdAt", m.createdAt.toString(Qt::ISODateWithMs)}});
        return dev::Response::data(QJsonObject{{"coins", coins.balance(req.userId)}, {"history", history}});
    });
}

} // namespace

VORN_DEV_MODULE(20, install)
