// The topics page of a group divided into topics: the store's topic list as rows, creating,
// renaming and deleting a topic. Every change ends in a reload of the list from the store.

#include "admin/managechatdialog.h"

#include "services/restpath.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

// The rows live in a widget of their own, so fillTopics can empty topicList without touching the
// heading or the button below it.
QWidget *ManageChatDialog::topicsPage()
{
    QBoxLayout *body = nullptr;
    QScrollArea *area = makePage(QStringLiteral("Темы"), &body);
    QWidget *page = area->widget();
    auto *rows = new QWidget(page);
    topicList = new QVBoxLayout(rows);
    topicList->setContentsMargins(0, 0, 0, 0);
    topicList->setSpacing(6);
    body->addWidget(rows);
    auto *create = new QPushButton(tintedIcon(QStringLiteral("edit"), Theme::instance().accent), QStringLiteral("Новая тема"), page);
    create->setObjectName(QStringLiteral("newTopic"));
    body->addWidget(create, 0, Qt::AlignLeft);
    connect(create, &QPushButton::clicked, this, &ManageChatDialog::createTopic);
    body->addStretch(1);
    // The store serves every group, so a change to another group's topics is ignored here. The
    // connection is made before loadTopics is called, so no change that call leads to is missed.
    connect(Store::instance(), &Store::topicsChanged, this, [this](const QString &groupId) {
        if (groupId == chatId)
            fillTopics();
    });
    Store::instance()->loadTopics(chatId);
    // Shows what the store holds already; a later topicsChanged for this group fills the rows
    // again.
    fillTopics();
    return area;
}

void ManageChatDialog::fillTopics()
{
    // There is nothing to fill until topicsPage has made the layout. When deferFill answers true,
    // the present rows stay as they are.
    if (!topicList || deferFill(FillTopics))
        return;
    // A layout item does not own its widget: deleting the item alone would leave the old row on
    // the page. Deleting the row takes its label and buttons with it.
    while (QLayoutItem *item = topicList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget *parent = topicList->parentWidget();
    const QList<Chat> topics = Store::instance()->topics.value(chatId);
    for (const Chat &topic : topics) {
        // Only a chat with a parent other than itself gets a row, so an entry whose parentChatId
        // is empty or equal to its own id cannot be renamed or deleted from here.
        if (topic.parentChatId.isEmpty() || topic.parentChatId == topic.id)
            continue;
        auto *row = new QFrame(parent);
        row->setObjectName(QStringLiteral("row"));
        row->setProperty("topicId", topic.id);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(14, 8, 10, 8);
        line->addWidget(new QLabel((topic.topicIcon.isEmpty() ? QStringLiteral("#") : topic.topicIcon) + QStringLiteral("  ") + topic.name, row), 1);
        auto *rename = new QPushButton(QStringLiteral("Переименовать"), row);
        rename->setObjectName(QStringLiteral("small"));
        auto *remove = new QPushButton(QStringLiteral("Удалить"), row);
        remove->setObjectName(QStringLiteral("danger"));
        line->addWidget(rename);
        line->addWidget(remove);
        // Copies of the topic: the rows may be rebuilt while its question is up.
        connect(rename, &QPushButton::clicked, this, [this, topic] { renameTopic(topic); });
        connect(remove, &QPushButton::clicked, this, [this, topic] { deleteTopic(topic); });
        topicList->addWidget(row);
    }
}

// The first of two questions. A name of blanks only ends the process here without a request;
// otherwise the trimmed name goes on to askTopicIcon, which creates the topic.
void ManageChatDialog::createTopic()
{
    QuestionCard::askText(this, QStringLiteral("Новая тема"), QStringLiteral("Название:"), QString(), QStringLiteral("Далее"),
                          [this](const QString &typed) {
                              const QString name = typed.trimmed();
                              if (!name.isEmpty())
                                  askTopicIcon(name);
                          });
}

void ManageChatDialog::askTopicIcon(const QString &name)
{
    // The icon may be skipped: whatever the answer, the topic is made.
    auto *line = new QLineEdit;
    line->setObjectName(QStringLiteral("topicIcon"));
    // The field is made before the card because the answer handler needs it, and the handler may
    // run when the field is gone; the guarded pointer then yields an empty icon.
    QPointer<QLineEdit> icon(line);
    QuestionCard *card = QuestionCard::ask(
        this, QStringLiteral("Новая тема"), QStringLiteral("Значок — смайлик (можно пропустить):"),
        {{QStringLiteral("Пропустить"), QuestionCard::No, QuestionCard::Plain},
         {QStringLiteral("Создать"), QuestionCard::Yes, QuestionCard::Primary}},
        [this, name, icon](int answer) {
            // Text typed in the field counts only with the Yes answer: a smiley entered before
            // pressing the skip button is dropped, and the topic is posted with an empty icon.
            const QString emoji = answer == QuestionCard::Yes && icon ? icon->text().trimmed() : QString();
            send(QStringLiteral("POST"), chatPath(QStringLiteral("/topics")), QJsonObject{{"name", name}, {"icon", emoji}},
                 [this](const Reply &) {
                     status->setText(QStringLiteral("Тема создана"));
                     Store::instance()->loadTopics(chatId);
                 });
        });
    card->addField(line);
    // Enter in the field does the same as the create button. With the card as context, the
    // connection ends with the card.
    connect(line, &QLineEdit::returnPressed, card, [card] { card->answer(QuestionCard::Yes); });
    line->setFocus(Qt::OtherFocusReason);
}

// The question opens with the current name filled in. An emptied field changes nothing, while an
// unchanged name is still sent.
void ManageChatDialog::renameTopic(const Chat &topic)
{
    QuestionCard::askText(this, QStringLiteral("Тема"), QStringLiteral("Название:"), topic.name, QStringLiteral("Сохранить"),
                          [this, topic](const QString &typed) {
                              const QString name = typed.trimmed();
                              if (name.isEmpty())
                                  return;
                              const QString segment = pathSegment(topic.id);
                              const auto reload = [this](const Reply &) { Store::instance()->loadTopics(chatId); };
                              // When the id gives no segment, send gets an empty path, so the
                              // request is never aimed at the bare topics path. A failure shows
                              // its error and also reloads, since the list on screen may be out of
                              // date, for example when the topic has been deleted elsewhere.
                              send(QStringLiteral("PATCH"),
                                   segment.isEmpty() ? QString() : chatPath(QStringLiteral("/topics/") + segment),
                                   QJsonObject{{"name", name}}, reload, [this, reload](const Reply &reply) {
                                       showError(reply);
                                       reload(reply);
                                   });
                          });
}

void ManageChatDialog::deleteTopic(const Chat &topic)
{
    QuestionCard::confirm(this, QStringLiteral("Удалить тему?"),
                          QStringLiteral("Тема «%1» исчезнет вместе с перепиской.").arg(topic.name), QStringLiteral("Удалить"),
                          [this, topic] {
                              const QString segment = pathSegment(topic.id);
                              const auto reload = [this](const Reply &) { Store::instance()->loadTopics(chatId); };
                              // Follows the same path rule as renameTopic, and reloads after
                              // either outcome. The failure handler holds its own copy of reload,
                              // because the reply arrives after this callback has returned.
                              send(QStringLiteral("DELETE"),
                                   segment.isEmpty() ? QString() : chatPath(QStringLiteral("/topics/") + segment), {}, reload,
                                   [this, reload](const Reply &reply) {
                                       showError(reply);
                                       reload(reply);
                                   });
                          }, QuestionCard::Danger);
}
