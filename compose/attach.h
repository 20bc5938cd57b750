#pragma once

#include <QString>

#include <functional>

class QWidget;

// What the attach menu offers besides files: a poll, a contact card, a gift. Each opens an
// in-window card over the widget's window and returns at once; the card deletes itself.
namespace attach {

// The poll dialog; creates the poll in the chat with POST "/chats/polls".
void askPoll(QWidget *parent, const QString &chatId);
// Picks a person (known ones first, then the service's search) and sends them to the chat as a
// contact card.
void pickContact(QWidget *parent, const QString &chatId);
// The gift dialog for that recipient in that chat.
void giveGift(QWidget *parent, const QString &chatId, const QString &userId);

// The chooser of the custom gift's picture: the system's file dialog unless replaced (tests give
// a function that returns a path, or empty for none; an empty function puts the dialog back).
void setPicturePicker(std::function<QString(QWidget *parent)> picker);

// A file name as it may stand inside the quoted filename="…" of a form part: quotes,
// backslashes and control characters become "_".
QString uploadFileName(const QString &name);
// The text of a contact card: "👤 Name", then the person's profile link.
QString contactCard(const QString &name, const QString &userId);

} // namespace attach
