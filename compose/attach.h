#pragma once

#include <QString>

class QWidget;

// What the attach menu offers besides files: a poll, a contact card, a gift.
namespace attach {

// The poll dialog; creates the poll in the chat with POST "/chats/polls".
void askPoll(QWidget *parent, const QString &chatId);
// Picks one of the user's contacts and sends it to the chat as a contact card.
void pickContact(QWidget *parent, const QString &chatId);
// The gift dialog for that recipient in that chat.
void giveGift(QWidget *parent, const QString &chatId, const QString &userId);

} // namespace attach
