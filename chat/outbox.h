#pragma once

#include "chat/attachstrip.h"
#include "core/model.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

// What the user prepared for each message on its way out (the words typed, the message answered,
// the attachments), kept until the message is known to have gone. When its send fails the
// preparation comes back through `returned`, so that nothing the user wrote is lost; when it
// went, pasted pictures it carried are discarded.
class Outbox : public QObject
{
    Q_OBJECT
public:
    struct Prepared
    {
        QString key;
        QString content;                // as handed to the store or the service
        QString typed;                  // the words typed, empty when this message carries none
        Message replyTo;                // the message answered; no id when none
        QList<AttachStrip::Item> items; // the attachments this message carries, already uploaded
        // Sent through the store, which withdraws a failed one; else the sender reports the outcome.
        bool throughStore = true;
    };

    explicit Outbox(QObject *parent = nullptr);
    ~Outbox() override;

    void keep(const Prepared &prepared);
    // The outcome of a send made outside the store.
    void settled(const QString &key, const QString &content, bool ok);
    // A reply that came back for a conversation not shown then, once, when it is shown.
    Message takeReply(const QString &key);
    void holdReply(const QString &key, const Message &message);

Q_SIGNALS:
    void returned(const Outbox::Prepared &prepared);

private:
    void failed(const QString &key, const QString &content, const QString &editedText);
    // Forgets the messages of key the store no longer holds as pending: they went.
    void prune(const QString &key);
    static void discardPasted(const Prepared &prepared);

    QList<Prepared> waiting;
    QHash<QString, Message> heldReplies;
};
