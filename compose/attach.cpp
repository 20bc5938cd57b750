/*
 * Shows a poll form whose answers are posted to the service, and a list of direct-chat people from
 * which one is sent as a text message. The poll form outlives the call that opens it: its button
 * handler posts the body, and the reply decides whether the form closes. The contact choice
 * instead runs to its end inside the call. Failures and refusals reach the user through the
 * store's problem signal.
 */
#include "compose/attach.h"

#include "core/api.h"
#include "store/store.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace attach {

void askPoll(QWidget *parent, const QString &chatId)
{
    auto *dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Новый опрос"));
    auto *box = new QVBoxLayout(dialog);
    auto *question = new QLineEdit(dialog);
    question->setPlaceholderText(QStringLiteral("Вопрос"));
    box->addWidget(question);
    box->addWidget(new QLabel(QStringLiteral("Варианты ответа, по одному в строке"), dialog));
    auto *options = new QPlainTextEdit(dialog);
    box->addWidget(options);
    auto *anonymous = new QCheckBox(QStringLiteral("Анонимный опрос"), dialog);
    anonymous->setChecked(true);
    box->addWidget(anonymous);
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("Создать"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    box->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    // Captured by value, because this handler runs after askPoll has returned. Accepting does not
    // close the form: it stays open until the reply succeeds, so a failed request leaves the typed
    // text in place.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [=] {
        QJsonArray list;
        // Blank lines are dropped and the rest trimmed: "Да", an empty line and " Нет " give two
        // options, "Да" and "Нет".
        for (const QString &line : options->toPlainText().split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                list.append(line.trimmed());
        const QJsonObject body{{"chatId", chatId}, {"question", question->text().trimmed()}, {"options", list},
                               {"isAnonymous", anonymous->isChecked()}};
        Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/polls"), body,
                                    guarded(dialog, [dialog](const Reply &reply) {
            if (reply.ok())
                dialog->close();
            else
                Q_EMIT Store::instance()->problem(reply.errorText());
        }));
    });
    dialog->open();
}

void pickContact(QWidget *parent, const QString &chatId)
{
    const Store *store = Store::instance();
    QStringList names;
    QList<Person> people;
    for (const Chat &c : store->chats) {
        if (!c.isDirect() || c.isSaved(store->myId()))
            continue;
        // A peer missing from the member map yields a default Person, whose empty id skips the
        // chat.
        const Person p = c.members.value(c.peerId);
        if (p.id.isEmpty() || p.isBot)
            continue;
        // Both lists must grow together, since the chosen name's index is used to look up the
        // person.
        people.append(p);
        names.append(store->contactNames.value(p.id, p.displayName));
    }
    if (names.isEmpty()) {
        Q_EMIT Store::instance()->problem(QStringLiteral("Контактов пока нет"));
        return;
    }
    bool ok = false;
    // Blocks in its own event loop until answered. The list is not editable, so the result is one
    // of the names; ok stays false on cancel.
    const QString chosen = QInputDialog::getItem(parent, QStringLiteral("Контакт"), QStringLiteral("Кого отправить?"),
                                                 names, 0, false, &ok);
    if (!ok)
        return;
    const Person p = people.value(names.indexOf(chosen));
    QString card = QStringLiteral("👤 ") + chosen;
    if (!p.username.isEmpty())
        card += QStringLiteral("\n@") + p.username;
    Store::instance()->send(chatId, card, false, QString());
}

void giveGift(QWidget *parent, const QString &chatId, const QString &userId)
{
    Q_UNUSED(parent);
    Q_UNUSED(chatId);
    Q_UNUSED(userId);
    Q_EMIT Store::instance()->problem(QStringLiteral("Подарки пока нельзя отправить из этого окна"));
}

} // namespace attach
