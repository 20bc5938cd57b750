#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <functional>

// The outcome of one REST call, handed by const reference to its completion callback.
struct Reply
{
    int status = 0;  // HTTP status; 0 when no HTTP response arrived
    QByteArray body; // the whole response body
    QString error;   // the network layer's error text, only when status is 0
    // The request was cancelled because its account ended (Qt's OperationCanceledError): the
    // caller clears what it waited with and tells the user nothing.
    bool cancelled = false;

    // 2xx and no network error.
    bool ok() const { return error.isEmpty() && status >= 200 && status <= 299; }
    // "data" of an object body that has it, else the object; an array body as the array; else null.
    QJsonValue data() const;
    // The user-facing Russian text of a failed reply; empty only for a cancelled one, which has
    // nothing to tell the user of the account that follows.
    QString errorText() const;
    // The outcome of a request cancelled with its account.
    static Reply cancellation();
};

// Every REST request ends in exactly one call of its callback, on the GUI thread.
using ReplyCallback = std::function<void(const Reply &)>;
