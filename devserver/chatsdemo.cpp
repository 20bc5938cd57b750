// Demo chats: something of every kind, so the main window looks lived-in from the first start.
// "u1" (the developer's account) is in all of them.

#include "devserver/chats.h"

namespace {

using dev::ChatMessage;
using dev::ChatRoom;
using dev::Chats;

// Fills the shared Chats object with sample rooms, messages, folders and a contact name for the
// demo account. install builds a Seeder and runs seed once; the Seeder is then thrown away and the
// data stays in Chats. seed makes a room, adds messages from oldest to newest through say, hangs
// comments and reactions on the references it gets back, and sets read marks last, because say
// moves the sender's own mark. Such a reference is good only until the next message goes into the
// same room.
struct Seeder
{
    Chats &chats;
    // Read once, so the ages given in seed are measured from the same moment and keep their
    // distances.
    QDateTime now = QDateTime::currentDateTimeUtc();

    // A message minutesAgo before now; times are kept strictly increasing within a room.
    ChatMessage &say(ChatRoom &room, const QString &sender, double minutesAgo, const QString &content)
    {
        ChatMessage m = chats.newMessage(QStringLiteral("m"), room.id, sender, content);
        // Minutes become milliseconds, and fractions are allowed: 95 gives 5,700,000 ms before
        // now, 0.1 gives 6,000 ms.
        m.sentAt = now.addMSecs(qint64(-minutesAgo * 60000.0));
        ChatMessage &stored = dev::appendInOrder(room.messages, std::move(m));
        // Whoever writes has read the chat up to that message. The time is taken from the stored
        // message because appendInOrder may have moved it and m has been moved from.
        room.state[sender].lastReadAt = stored.sentAt;
        return stored;
    }

    // Does nothing in an empty room, where there is no time to take over.
    void readAll(ChatRoom &room, const QString &user)
    {
        if (!room.messages.isEmpty())
            room.state[user].lastReadAt = room.messages.last().sentAt;
    }

    // The user has read all but the last n messages.
    void leaveUnread(ChatRoom &room, const QString &user, int n)
    {
        // Index of the last message that counts as read. With 9 messages and n = 3 it is 9 - 1 - 3
        // = 5, leaving 6, 7 and 8 unread. If n covers the whole room the index is negative and the
        // mark stays as it was.
        const qsizetype i = room.messages.size() - 1 - n;
        if (i >= 0)
            room.state[user].lastReadAt = room.messages.at(i).sentAt;
    }

    // Like say, but the result goes into the post's own comment list and no read mark moves. room
    // is needed only for its id.
    ChatMessage &comment(ChatRoom &room, ChatMessage &post, const QString &sender, double minutesAgo,
                         const QString &content)
    {
        ChatMessage c = chats.newMessage(QStringLiteral("k"), room.id, sender, content);
        c.sentAt = now.addMSecs(qint64(-minutesAgo * 60000.0));
        // A comment can't be as old as its post or older; a time that is gets moved to one
        // millisecond after the post.
        if (c.sentAt <= post.sentAt)
            c.sentAt = post.sentAt.addMSecs(1);
        return dev::appendInOrder(post.comments, std::move(c));
    }

    static void react(ChatMessage &m, const QString &emoji, const QStringList &users)
    {
        // Appends without looking for the same emoji, so the callers list the users of one emoji
        // in a single call.
        m.reactions.append({emoji, users, false, false});
    }

    void seed();
};

void Seeder::seed()
{
    const QString me = QString::fromLatin1(dev::demo::meId);

    // A long direct chat: several pages of history, pinned, two unread.
    ChatRoom &maria = chats.directBetween(me, QStringLiteral("u2"));
    maria.createdAt = now.addDays(-60);
    {
        const QStringList lines{
            QStringLiteral("Привет! Как продвигается релиз?"),
            QStringLiteral("Почти готово, осталось пройтись по тестам"),
            QStringLiteral("Отлично, тогда вечером созвонимся?"),
            QStringLiteral("Давай в восемь"),
            QStringLiteral("Скинь, пожалуйста, макет новой ленты"),
            QStringLiteral("Лови, это последняя версия"),
            QStringLiteral("Цвета стали гораздо спокойнее 👍"),
            QStringLiteral("Так и задумано"),
        };
        for (int i = 0; i < 130; ++i)
            say(maria, i % 3 == 0 ? me : QStringLiteral("u2"), 60.0 * 24 * 30 - i * 300.0,
                lines.at(i % lines.size()) + (i % 10 == 0 ? QStringLiteral(" (%1)").arg(i / 10 + 1) : QString()));
        ChatMessage &photo = say(maria, QStringLiteral("u2"), 95, QStringLiteral("Смотри, какой закат сегодня\n![image](/uploads/demo/sunset.jpg)"));
        react(photo, QStringLiteral("❤️"), {me});
        react(photo, QStringLiteral("🔥"), {me, QStringLiteral("u2")});
        const QString photoId = photo.id; // later messages may move the list
        ChatMessage &ask = say(maria, me, 90, QStringLiteral("Красота! Где это?"));
        // The reply quotes its target in the text itself: a first line with name, id and quoted
        // words, then the answer. ask.id is read while the argument is built, before say can move
        // the list.
        say(maria, QStringLiteral("u2"), 12, QStringLiteral("> @Алексей Ворнов[id=%1]: Красота! Где это?\nНа набережной, возле моста").arg(ask.id));
        say(maria, QStringLiteral("u2"), 11, QStringLiteral("Завтра можем сходить вместе"));
        // Follows the last say in this room. Of the 134 messages, index 131 becomes the last one
        // read, which is the user's own question.
        leaveUnread(maria, me, 2);
        maria.state[me].isPinned = true;
        maria.state[me].pinnedAt = now.addDays(-10);
        maria.pinnedIds.append(photoId);
    }

    // A direct chat with a draft the user left unfinished.
    ChatRoom &dmitry = chats.directBetween(me, QStringLiteral("u3"));
    dmitry.createdAt = now.addDays(-20);
    say(dmitry, QStringLiteral("u3"), 60 * 26, QStringLiteral("Ты видел отчёт по нагрузке?"));
    say(dmitry, me, 60 * 25.5, QStringLiteral("Да, выглядит неплохо, но хочу проверить ещё раз"));
    say(dmitry, QStringLiteral("u3"), 60 * 25, QStringLiteral("![file](/uploads/demo/report.pdf|Отчёт по нагрузке.pdf)"));
    readAll(dmitry, me);
    readAll(dmitry, QStringLiteral("u3"));
    // Stored in the same field that the draft route writes.
    dmitry.state[me].draft = QStringLiteral("Посмотрел отчёт, по-моему");

    // A muted direct chat with a lot unread.
    ChatRoom &olga = chats.directBetween(me, QStringLiteral("u4"));
    olga.createdAt = now.addDays(-5);
    // Runs from 200 to 80 minutes ago. The bound has to match the seven texts in the list, since
    // at(i) needs a valid index. No read mark is set for me in this chat.
    for (int i = 0; i < 7; ++i)
        say(olga, QStringLiteral("u4"), 200 - i * 20.0,
            QStringList{QStringLiteral("Новый трек почти готов 🎵"), QStringLiteral("Послушаешь?"),
                        QStringLiteral("Там в середине сложный переход"), QStringLiteral("Хочу твоё мнение"),
                        QStringLiteral("![voice](/uploads/demo/voice.m4a)"), QStringLiteral("Ну как?"),
                        QStringLiteral("Жду ответа 🙂")}.at(i));
    olga.state[me].isMuted = true;

    // Saved messages: the chat with oneself.
    ChatRoom &saved = chats.directBetween(me, me);
    saved.createdAt = now.addDays(-90);
    say(saved, me, 60 * 24 * 3, QStringLiteral("Идеи: тёмная тема для календаря"));
    say(saved, me, 60 * 24 * 2, QStringLiteral("https://example.org/статья-про-qt"));

    // A group with reactions, a reply and a system message.
    ChatRoom &team = chats.createRoom(QStringLiteral("Group"), QStringLiteral("Команда ВорнАрдиса"), me,
                                      {QStringLiteral("u2"), QStringLiteral("u3"), QStringLiteral("u4"),
                                       QStringLiteral("u5"), QStringLiteral("u6")});
    team.createdAt = now.addDays(-40);
    team.description = QStringLiteral("Рабочий чат команды");
    // Indexing relies on the member order that createRoom leaves and on there being at least two
    // members.
    team.members[1].role = QStringLiteral("Admin");
    // Includes 0x1, the bit that the topic routes ask isAdmin for.
    team.members[1].adminPermissions = 0x1 | 0x2 | 0x10;
    // Has the form that the group route posts on creation, and its age of 40 days matches
    // createdAt.
    say(team, me, 60 * 24 * 40, QStringLiteral("[system] [create:u1] Группа «Команда ВорнАрдиса» создана"));
    say(team, QStringLiteral("u3"), 60 * 5, QStringLiteral("Коллеги, сборка снова зелёная"));
    ChatMessage &plan = say(team, QStringLiteral("u6"), 60 * 4.5, QStringLiteral("План на неделю: стабилизация, документация, демо"));
    react(plan, QStringLiteral("👍"), {me, QStringLiteral("u2"), QStringLiteral("u3")});
    react(plan, QStringLiteral("🎉"), {QStringLiteral("u5")});
    // The id is copied because the reply and the pin below need it after further messages have
    // been added, when plan may no longer be valid.
    const QString planId = plan.id;
    say(team, QStringLiteral("u5"), 60 * 4, QStringLiteral("> @Анна Морозова[id=%1]: План на неделю: стабилизация, документация, демо\nДемо в пятницу?").arg(planId));
    say(team, QStringLiteral("u6"), 60 * 3.9, QStringLiteral("Да, в пятницу в 15:00"));
    say(team, me, 60 * 3.5, QStringLiteral("Подготовлю стенд"));
    say(team, QStringLiteral("u2"), 35, QStringLiteral("Новые иконки загрузила в общую папку"));
    say(team, QStringLiteral("u4"), 20, QStringLiteral("![image](/uploads/demo/icons.png)"));
    say(team, QStringLiteral("u3"), 8, QStringLiteral("@alexey глянь, пожалуйста, последний коммит"));
    // Nine messages, so the mark lands on index 5, the user's own last message, and the three
    // after it are unread.
    leaveUnread(team, me, 3);
    team.pinnedIds.append(planId);

    // A channel the user reads, with comment threads.
    ChatRoom &news = chats.createRoom(QStringLiteral("Channel"), QStringLiteral("Новости ВорнАрдиса"),
                                      QStringLiteral("u6"), {me, QStringLiteral("u2"), QStringLiteral("u3"),
                                                             QStringLiteral("u4"), QStringLiteral("u5")});
    news.createdAt = now.addDays(-100);
    news.description = QStringLiteral("Официальный канал: обновления и планы");
    news.publicLink = QStringLiteral("vornardis_news");
    news.isPublic = true;
    news.allowComments = true;
    // Posted 48 hours ago; the comments follow at 47, 46, 45 and 30 hours, in the order they are
    // to be shown.
    ChatMessage &release = say(news, QStringLiteral("u6"), 60 * 24 * 2, QStringLiteral("Вышла версия 1.0.12: папки чатов, темы в группах и новые реакции"));
    release.viewCount = 1834;
    react(release, QStringLiteral("🔥"), {me, QStringLiteral("u2"), QStringLiteral("u4")});
    // Comments go into release.comments and not into the room's messages, so release stays valid
    // until the next say in this channel.
    comment(news, release, QStringLiteral("u2"), 60 * 47, QStringLiteral("Наконец-то папки!"));
    comment(news, release, QStringLiteral("u3"), 60 * 46, QStringLiteral("А темы можно включить в старой группе?"));
    comment(news, release, QStringLiteral("u6"), 60 * 45, QStringLiteral("Да, в настройках группы"));
    comment(news, release, QStringLiteral("u5"), 60 * 30, QStringLiteral("Спасибо за обновление 🙌"));
    ChatMessage &plans = say(news, QStringLiteral("u6"), 60 * 6, QStringLiteral("Что дальше: групповые звонки с демонстрацией экрана и истории"));
    plans.viewCount = 912;
    comment(news, plans, QStringLiteral("u4"), 60 * 5, QStringLiteral("Жду истории с музыкой!"));
    ChatMessage &poll = say(news, QStringLiteral("u6"), 50, QStringLiteral("Как вам новый дизайн?"));
    poll.viewCount = 311;
    // Three posts, so only the first one, the release, counts as read.
    leaveUnread(news, me, 2);

    // A channel the user owns and writes into.
    ChatRoom &mine = chats.createRoom(QStringLiteral("Channel"), QStringLiteral("Заметки разработчика"), me, {QStringLiteral("u2")});
    mine.createdAt = now.addDays(-15);
    mine.allowComments = true;
    ChatMessage &note = say(mine, me, 60 * 24 * 3, QStringLiteral("Пишу здесь о том, как делается ВорнАрдис"));
    note.viewCount = 42;
    // 2.5 days ago, twelve hours after the post it belongs to.
    comment(mine, note, QStringLiteral("u2"), 60 * 24 * 2.5, QStringLiteral("Подписалась!"));
    readAll(mine, me);

    // A group with topics.
    ChatRoom &travel = chats.createRoom(QStringLiteral("Group"), QStringLiteral("Клуб путешественников"),
                                        QStringLiteral("u4"), {me, QStringLiteral("u2"), QStringLiteral("u5")});
    travel.createdAt = now.addDays(-30);
    travel.isPublic = true;
    // Needed for the topics to show: the topics route answers an empty list while this is false.
    travel.hasTopics = true;
    // Copied before the topics are created, and used again for the folder at the end.
    const QString travelId = travel.id;
    say(travel, QStringLiteral("u4"), 60 * 24 * 29, QStringLiteral("Добро пожаловать в клуб!"));
    // Covers the group's own messages only. Topics are separate rooms with their own state, so
    // each gets its own mark below.
    readAll(travel, me);
    ChatRoom &mountains = chats.createTopic(travelId, QStringLiteral("Горы"), QStringLiteral("🏔"), 0x4CAF50);
    mountains.createdAt = now.addDays(-29);
    say(mountains, QStringLiteral("u5"), 60 * 10, QStringLiteral("Кто едет на Эльбрус в июле?"));
    say(mountains, QStringLiteral("u2"), 60 * 9, QStringLiteral("Я! Уже купила билеты"));
    say(mountains, QStringLiteral("u5"), 25, QStringLiteral("Тогда собираем список снаряжения"));
    // The mark falls on the second of three messages, leaving the newest one unread.
    leaveUnread(mountains, me, 1);
    ChatRoom &sea = chats.createTopic(travelId, QStringLiteral("Море"), QString(), 0x2196F3);
    sea.createdAt = now.addDays(-28);
    say(sea, QStringLiteral("u4"), 60 * 30, QStringLiteral("Лучшие пляжи этого лета — делитесь!"));
    say(sea, me, 60 * 29, QStringLiteral("Рекомендую Калининград, там прохладно и красиво"));
    readAll(sea, me);

    // An archived group.
    ChatRoom &old = chats.createRoom(QStringLiteral("Group"), QStringLiteral("Старый проект"), QStringLiteral("u3"), {me, QStringLiteral("u5")});
    old.createdAt = now.addDays(-400);
    say(old, QStringLiteral("u3"), 60 * 24 * 200, QStringLiteral("Проект закрыт, спасибо всем!"));
    say(old, QStringLiteral("u5"), 60 * 24 * 199, QStringLiteral("Было здорово 🙂"));
    readAll(old, me);
    // A valid time here is what makes the chat archived. It is later than the last message, which
    // is 199 days old.
    old.state[me].archivedAt = now.addDays(-150);

    // A bot with inline buttons.
    ChatRoom &bot = chats.directBetween(me, QStringLiteral("u7"));
    bot.createdAt = now.addDays(-3);
    say(bot, me, 60 * 2, QStringLiteral("/start"));
    // 119.9 minutes ago, six seconds after /start, so the bot seems to answer at once.
    ChatMessage &forecast = say(bot, QStringLiteral("u7"), 60 * 2 - 0.1, QStringLiteral("Сегодня в Москве +18°, переменная облачность ⛅"));
    // The keyboard is a list of rows and each row a list of buttons; this one has a single row
    // with two.
    forecast.replyMarkup = QJsonObject{
        {"inlineKeyboard", QJsonArray{QJsonArray{QJsonObject{{"text", QStringLiteral("Завтра")}, {"callbackData", "tomorrow"}},
                                                 QJsonObject{{"text", QStringLiteral("На неделю")}, {"callbackData", "week"}}}}}};
    readAll(bot, me);

    // Two quieter direct chats.
    ChatRoom &ivan = chats.directBetween(me, QStringLiteral("u5"));
    ivan.createdAt = now.addDays(-12);
    say(ivan, QStringLiteral("u5"), 60 * 24 * 4, QStringLiteral("Спасибо за помощь с переездом!"));
    // The precedence matters: 5760 - 5 = 5755 minutes ago, five minutes after the message it
    // answers.
    say(ivan, me, 60 * 24 * 4 - 5, QStringLiteral("Обращайся 🙂"));
    readAll(ivan, me);
    readAll(ivan, QStringLiteral("u5"));
    ChatRoom &anna = chats.directBetween(me, QStringLiteral("u6"));
    anna.createdAt = now.addDays(-7);
    say(anna, QStringLiteral("u6"), 60 * 24 * 1.2, QStringLiteral("Пришлёшь тезисы для поста?"));
    readAll(anna, me);

    // Folders and saved contact names of the demo account.
    auto folder = [](const QString &id, const QString &name, const QString &emoji, const QStringList &ids) {
        return QJsonObject{{"id", id}, {"name", name}, {"emoji", emoji}, {"chatIds", QJsonArray::fromStringList(ids)}};
    };
    // Comes after the rooms because it needs their ids. The assignment replaces the user's whole
    // list, and the folder ids are fixed, so they are the same on each start.
    chats.folders[me] = {
        folder(QStringLiteral("7f0c2a4e-1b1d-4c7e-9a51-6d7a1e0b2f01"), QStringLiteral("Работа"), QStringLiteral("💼"),
               {team.id, dmitry.id, news.id, mine.id}),
        folder(QStringLiteral("7f0c2a4e-1b1d-4c7e-9a51-6d7a1e0b2f02"), QStringLiteral("Личное"), QStringLiteral("🏠"),
               {maria.id, olga.id, ivan.id, travelId}),
    };
    // Personal to the demo account: the contact-names route returns it only to that user.
    chats.contactNames[me].insert(QStringLiteral("u2"), QStringLiteral("Маша"));
}

void install(dev::Server &server)
{
    // Binds the Seeder to the server's own Chats, so what seed writes is what the routes serve.
    Seeder seeder{Chats::of(server)};
    seeder.seed();
}

} // namespace

// install sits in an unnamed namespace, so the function of the same name in chatsapi.cpp doesn't
// clash with it.
VORN_DEV_MODULE(20, install)
