// The topics page of a group divided into topics: the store's topic list as rows, creating,
// renaming and deleting a topic. Every change ends in a reload of the list from the store.

#include "admin/managechatdialog.h"

#include "services/restpath.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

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
    connect(Store::instance(), &Store::topicsChanged, this, [this](const QString &groupId) {
        if (groupId == chatId)
            fillTopics();
    });
    Store::instance()->loadTopics(chatId);
    fillTopics();
    return area;
}

void ManageChatDialog::fillTopics()
{
    if (!topicList || deferFill(FillTopics))
        return;
    while (QLayoutItem *item = topicList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget *parent = topicList->parentWidget();
    const QList<Chat> topics = Store::instance()->topics.value(chatId);
    for (const Chat &topic : topics) {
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
        // Copies of the topic: the input and question boxes run their own loops, in which the
        // rows may be rebuilt.
        connect(rename, &QPushButton::clicked, this, [this, topic] {
            ModalScope modal(this);
            renameTopic(topic);
        });
        connect(remove, &QPushButton::clicked, this, [this, topic] {
            ModalScope modal(this);
            deleteTopic(topic);
        });
        topicList->addWidget(row);
    }
}

void ManageChatDialog::createTopic()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Новая тема"), QStringLiteral("Название:"),
                                               QLineEdit::Normal, QString(), &ok).trimmed();
    if (!ok || name.isEmpty())
        return;
    const QString icon = QInputDialog::getText(this, QStringLiteral("Новая тема"),
                                               QStringLiteral("Значок — смайлик (можно пропустить):"),
                                               QLineEdit::Normal, QString()).trimmed();
    send(QStringLiteral("POST"), chatPath(QStringLiteral("/topics")), QJsonObject{{"name", name}, {"icon", icon}},
         [this](const Reply &) {
             status->setText(QStringLiteral("Тема создана"));
             Store::instance()->loadTopics(chatId);
         });
}

void ManageChatDialog::renameTopic(const Chat &topic)
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Тема"), QStringLiteral("Название:"),
                                               QLineEdit::Normal, topic.name, &ok).trimmed();
    if (!ok || name.isEmpty())
        return;
    const QString segment = pathSegment(topic.id);
    const auto reload = [this](const Reply &) { Store::instance()->loadTopics(chatId); };
    send(QStringLiteral("PATCH"), segment.isEmpty() ? QString() : chatPath(QStringLiteral("/topics/") + segment),
         QJsonObject{{"name", name}}, reload, [this, reload](const Reply &reply) {
             showError(reply);
             reload(reply);
         });
}

void ManageChatDialog::deleteTopic(const Chat &topic)
{
    if (QMessageBox::question(this, QStringLiteral("Удалить тему?"),
                              QStringLiteral("Тема «%1» исчезнет вместе с перепиской.").arg(topic.name),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const QString segment = pathSegment(topic.id);
    const auto reload = [this](const Reply &) { Store::instance()->loadTopics(chatId); };
    send(QStringLiteral("DELETE"), segment.isEmpty() ? QString() : chatPath(QStringLiteral("/topics/") + segment), {},
         reload, [this, reload](const Reply &reply) {
             showError(reply);
             reload(reply);
         });
}
