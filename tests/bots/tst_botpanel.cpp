// The bot panel against the stand-in: bot info, commands, the reply keyboard and what it sends,
// and the stand-in's bot routes themselves.
#include "bots/botpanel.h"
#include "bots/miniapp.h"
#include "chat/chatpane.h"
#include "core/api.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/bots.h"
#include "devserver/chats.h"
#include "store/store.h"
#include "tests/core/foundation_env.h"
#include "tests/questions.h"
#include "ui/theme.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QJsonDocument>
#include <QMenu>
#include <QTimer>
#include <QUrlQuery>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {
const QString me = QString::fromLatin1(dev::demo::meId);
}

class TestBotPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    // Owns the widgets of one test: host is its child and the panel goes with it, so both raw
    // pointers are good only between init() and cleanup().
    std::unique_ptr<QWidget> window;
    QWidget *host = nullptr;
    BotPanel *panel = nullptr;

    dev::Chats &chats() { return dev::Chats::of(*server); }
    Store *store() { return Store::instance(); }
    QString botChat() { return chats().directBetween(me, QStringLiteral("u7")).id; }

    // Counts what the current server has received. The server is new for each test, so counts
    // start at zero. Paths carry the /api prefix here, while paths handed to Api leave it out.
    int requests(const QByteArray &method, const QString &path) const
    {
        return server->requestCount(method, path);
    }

    // Loads a chat's messages into the store.
    bool loadMessages(const QString &id)
    {
        // The wait is for the chat's entry in history to exist, not for a fresh reply. For a chat
        // loaded earlier in the same test it would succeed at once, so every say() has to come
        // before the first load.
        store()->loadMessages(id);
        return QTest::qWaitFor([&] { return store()->history.contains(id); }, 5000);
    }

    // A message of sender with the given reply markup, appended to the room on the stand-in.
    void say(const QString &roomId, const QString &sender, const QString &text, const QJsonObject &markup)
    {
        // The message goes into the room's list directly and not through a request, so the client
        // learns of it only when it loads the chat.
        dev::ChatMessage m = chats().newMessage(QStringLiteral("m"), roomId, sender, text);
        m.replyMarkup = markup;
        dev::appendInOrder(chats().rooms[roomId].messages, m);
    }

    // One inner list is one row of keys: {{"A", "B"}} becomes {"keyboard": [["A", "B"]],
    // "oneTimeKeyboard": false}.
    static QJsonObject keyboard(const QList<QStringList> &rows, bool oneTime = false)
    {
        QJsonArray out;
        for (const QStringList &row : rows)
            out.append(QJsonArray::fromStringList(row));
        return QJsonObject{{"keyboard", out}, {"oneTimeKeyboard", oneTime}};
    }

    // The spans of each row's buttons in the grid.
    QList<QList<int>> spans() const
    {
        // Layout items come in the order they were added. The map groups them by grid row and
        // keeps the rows sorted, so the result runs from top to bottom, and a grid row without
        // buttons leaves no entry.
        QMap<int, QList<int>> byRow;
        auto *grid = static_cast<QGridLayout *>(panel->keyboardGrid->layout());
        for (int i = 0; i < grid->count(); ++i) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            byRow[row].append(columnSpan);
        }
        return byRow.values();
    }

private Q_SLOTS:
    void initTestCase() { Theme::instance(); }

    void init()
    {
        server = std::make_unique<dev::Server>();
        QVERIFY(server->listen(0));
        foundationtest::useService(server->baseUrl());
        const QJsonObject tokens = server->issueTokens(me, SessionStore::instance().deviceId);
        SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), me);
        // The spy is set up before the requests go out, so the signal cannot be missed.
        QSignalSpy loaded(store(), &Store::chatsChanged);
        store()->loadMe();
        store()->loadChats();
        QVERIFY(loaded.wait(5000));
        // chatsChanged tells nothing about loadMe(), whose reply may come later, so the user's own
        // id gets its own wait.
        QTRY_VERIFY_WITH_TIMEOUT(!store()->me.id.isEmpty(), 5000);
        window = std::make_unique<QWidget>();
        host = new QWidget(window.get());
        panel = new BotPanel(window.get(), host);
    }

    // Widgets go first, while the store and server they work with still exist. The server goes
    // last, once the hub is stopped and the store emptied, so nothing carries over into the next
    // test.
    void cleanup()
    {
        window.reset();
        panel = nullptr;
        Hub::instance()->stop();
        store()->clear();
        server.reset();
    }

    void aBotChatGetsItsMenuAppAndCommands()
    {
        const QString id = botChat();
        QVERIFY(loadMessages(id));
        panel->setChat(id);
        // The button appears only when the bot info has arrived, hence the wait. The window is
        // never shown in this test, so isVisible() would be false whatever the panel did;
        // isHidden() tells whether the panel itself hid the button.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->menuButton->isHidden(), 5000);
        // Exactly one: opening a bot's chat must not ask for its info twice.
        QCOMPARE(requests("GET", QStringLiteral("/api/chats/%1/bot-info").arg(id)), 1);
        QCOMPARE(panel->botId(), QStringLiteral("u7"));
        QCOMPARE(panel->menuButton->text(), QStringLiteral("Прогноз"));
        QCOMPARE(panel->menuAppUrl(), server->baseUrl() + QStringLiteral("/webapps/demo/weather"));
        QVERIFY(!panel->commandsButton->isHidden());

        // "city" comes without its slash and is listed and sent with one.
        QMenu *menu = panel->commandsMenu();
        QStringList labels;
        for (QAction *a : menu->actions())
            labels << a->text();
        // A QMenu draws the part of a label after the tab in its shortcut column, so descriptions
        // line up to the right of the commands.
        QCOMPARE(labels, (QStringList{QStringLiteral("/start\tНачать сначала"), QStringLiteral("/city\tВыбрать город"),
                                      QStringLiteral("/help\tЧто умеет бот")}));
        QSignalSpy sent(panel, &BotPanel::sendText);
        // The second entry is the one that came without a slash. The signal is delivered within
        // trigger(), so the spy can be read straight away.
        menu->actions().at(1)->trigger();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("/city"));

        QSignalSpy opened(panel, &BotPanel::openApp);
        // Argument 0 of openApp is the bot's id and argument 2 the title.
        panel->menuButton->click();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("u7"));
        QCOMPARE(opened.at(0).at(2).toString(), QStringLiteral("Погодный бот"));
    }

    void aPersonsChatAsksNothingButShowsTheirKeyboard()
    {
        const QString id = chats().directBetween(me, QStringLiteral("u3")).id;
        say(id, QStringLiteral("u3"), QStringLiteral("Выбирай"), keyboard({{QStringLiteral("Да"), QStringLiteral("Нет")}}));
        QVERIFY(loadMessages(id));
        panel->setChat(id);
        QTest::qWait(100);
        QCOMPARE(requests("GET", QStringLiteral("/api/chats/%1/bot-info").arg(id)), 0);
        QVERIFY(panel->menuButton->isHidden());
        QVERIFY(panel->commandsButton->isHidden());
        // The keyboard depends only on the loaded messages, so it shows in a person's chat too,
        // although no bot info was asked for.
        QVERIFY(!panel->keyboardButton->isHidden());
        QVERIFY(panel->keyboardShown());
        QCOMPARE(panel->keyboardRows(), (QList<QStringList>{{QStringLiteral("Да"), QStringLiteral("Нет")}}));
    }

    void onlyTheLastOfTwoQuickChatsApplies()
    {
        const QString bot = botChat();
        const QString person = chats().directBetween(me, QStringLiteral("u3")).id;
        panel->setChat(bot);
        // Both calls happen before the event loop runs again, so the reply about the bot comes in
        // when the person's chat is already the current one.
        panel->setChat(person);
        // Seeing the request arrive proves that there is a late reply to ignore; without this the
        // test could pass because nothing was ever asked. The pause after it lets that reply reach
        // the panel.
        QTRY_COMPARE_WITH_TIMEOUT(requests("GET", QStringLiteral("/api/chats/%1/bot-info").arg(bot)), 1, 5000);
        QTest::qWait(200);
        QVERIFY(panel->menuButton->isHidden());
        QVERIFY(panel->botId().isEmpty());
    }

    // A script lists messages from oldest to newest, split by semicolons. "bot:A,B;me:X" is the
    // bot sending one row with A and B, then the user sending a keyboard with X; the expected rows
    // stay {{A, B}}, since only the other side's markup counts.
    void theKeyboardComesFromTheOtherSidesNewestMarkup_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<QStringList>>("rows");
        const QList<QStringList> ab{{QStringLiteral("A"), QStringLiteral("B")}};
        QTest::newRow("the bot's keyboard") << "bot:A,B" << ab;
        QTest::newRow("my own keyboard never counts") << "bot:A,B;me:X" << ab;
        QTest::newRow("plain messages keep it") << "bot:A,B;text" << ab;
        QTest::newRow("a removal ends it") << "bot:A,B;remove" << QList<QStringList>{};
        QTest::newRow("a newer keyboard replaces it") << "bot:A,B;bot:C" << QList<QStringList>{{QStringLiteral("C")}};
    }
    void theKeyboardComesFromTheOtherSidesNewestMarkup()
    {
        QFETCH(QString, script);
        QFETCH(QList<QStringList>, rows);
        const QString id = botChat();
        // The commas of a step separate keys within one row, so a script cannot describe a
        // keyboard of several rows. Any step that is not a keyboard or "remove" becomes a plain
        // message from the bot with empty markup.
        for (const QString &step : script.split(QLatin1Char(';'))) {
            if (step.startsWith(QLatin1String("bot:")))
                say(id, QStringLiteral("u7"), QStringLiteral("k"), keyboard({step.mid(4).split(QLatin1Char(','))}));
            else if (step.startsWith(QLatin1String("me:")))
                say(id, me, QStringLiteral("k"), keyboard({step.mid(3).split(QLatin1Char(','))}));
            else if (step == QLatin1String("remove"))
                say(id, QStringLiteral("u7"), QStringLiteral("k"), QJsonObject{{"removeKeyboard", true}});
            else
                say(id, QStringLiteral("u7"), QStringLiteral("просто текст"), {});
        }
        QVERIFY(loadMessages(id));
        panel->setChat(id);
        // Read with no wait in between: the keyboard has to be there when setChat() returns.
        QCOMPARE(panel->keyboardRows(), rows);
        QCOMPARE(panel->keyboardButton->isHidden(), rows.isEmpty());
        // The event loop has not run since setChat(), so no bot info has come in to bring up the
        // menu button. The keyboard alone decides here whether the panel as a whole is hidden.
        QCOMPARE(panel->isHidden(), rows.isEmpty());
    }

    void rowsShareTwelveColumns()
    {
        const QString id = botChat();
        QStringList twelve, thirteen;
        for (int i = 0; i < 13; ++i)
            (i < 12 ? twelve : thirteen) << QString::number(i);
        thirteen = twelve + QStringList{QStringLiteral("x")};
        say(id, QStringLiteral("u7"), QStringLiteral("k"),
            keyboard({{"a", "b", "c"}, {"1", "2", "3", "4", "5"}, twelve, thirteen}));
        QVERIFY(loadMessages(id));
        panel->setChat(id);
        // A key spans 12 divided by the number of keys in its row, rounded down: three keys get 4
        // columns each, twelve get 1. Five keys get 12 / 5 = 2 and leave two columns over.
        const QList<QList<int>> s = spans();
        QCOMPARE(s.at(0), (QList<int>{4, 4, 4}));
        QCOMPARE(s.at(1), (QList<int>{2, 2, 2, 2, 2}));
        QCOMPARE(s.at(2), QList<int>(12, 1));
        // Thirteen buttons wrap: all stay reachable, none overlaps the rows above.
        QCOMPARE(s.at(3), QList<int>(12, 1));
        // The thirteenth key has a grid row to itself, still one column wide, so the four keyboard
        // rows fill five grid rows.
        QCOMPARE(s.at(4), QList<int>{1});
    }

    void aOneTimeKeyboardFoldsAfterAPressAndComesBack()
    {
        const QString id = botChat();
        say(id, QStringLiteral("u7"), QStringLiteral("k"), keyboard({{QStringLiteral("Да")}}, true));
        QVERIFY(loadMessages(id));
        panel->setChat(id);
        QVERIFY(panel->keyboardShown());
        QCOMPARE(panel->keyboardButton->toolTip(), QStringLiteral("Скрыть клавиатуру бота"));
        QSignalSpy sent(panel, &BotPanel::sendText);
        // One press does two things: it sends the key's text and, as the markup says
        // oneTimeKeyboard, folds the keyboard.
        panel->keyButton(QStringLiteral("Да"))->click();
        QCOMPARE(sent.size(), 1);
        QVERIFY(!panel->keyboardShown());
        // Folded is not gone: the toggle stays, with its tooltip changed, as the way to bring the
        // keys back.
        QVERIFY(!panel->keyboardButton->isHidden());
        QCOMPARE(panel->keyboardButton->toolTip(), QStringLiteral("Показать клавиатуру бота"));
        panel->keyboardButton->click();
        QVERIFY(panel->keyboardShown());
    }

    // A reply-keyboard button under the pointer keeps its label readable, in both looks: a
    // shade of the button, never solid black behind the dark text.
    void aHoveredKeyStaysReadable_data()
    {
        QTest::addColumn<QString>("look");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void aHoveredKeyStaysReadable()
    {
        QFETCH(QString, look);
        Theme::instance().setChoice(look);
        // The theme is shared by the whole process, and a failed check returns from the test
        // early. The guard puts the light look back on every way out, so later tests do not
        // inherit the dark one.
        const auto back = qScopeGuard([] { Theme::instance().setChoice(QStringLiteral("light")); });
        const Theme &t = Theme::instance();
        // The keys' hover background as the panel's style sheet gives it.
        static const QRegularExpression rule(QStringLiteral("QPushButton:hover \\{ background: (#[0-9a-fA-F]+)"));
        // The panel was built in init(), before the look was chosen, so this also requires it to
        // rewrite its style sheet when the theme changes. A stale sheet would be compared with the
        // new look's colours.
        const QRegularExpressionMatch m = rule.match(panel->styleSheet());
        QVERIFY2(m.hasMatch(), qPrintable(panel->styleSheet()));
        const QColor shade(m.captured(1));
        QVERIFY(shade.isValid());
        // Sums the differences of the three channels, from 0 for equal colours to 765 for black
        // against white. A shade 15 steps darker in each channel is 45 away and passes the limit
        // of 60 below; black behind a near-white key would be several hundred away.
        const auto distance = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        // a shade of the key itself, not solid black or white behind its label
        QVERIFY2(shade != t.control, "no hover shade at all");
        QVERIFY2(distance(shade, t.control) < 60, qPrintable(shade.name() + " / " + t.control.name()));
        // The label is drawn in the text colour, so the hover shade has to stay far from it as
        // well as close to the key.
        QVERIFY(distance(shade, t.text) > 200);
    }

    // The reply keyboard in the chat pane: "&" shows as itself and the original text goes out;
    // the bot answers.
    void theReplyKeyboardSendsItsText()
    {
        // The live connection has to be up before the key is pressed: nothing below loads the
        // messages again to fetch the bot's answer.
        Hub::instance()->start();
        QVERIFY(QTest::qWaitFor([] { return Hub::instance()->isConnected(); }, 5000));
        window->resize(900, 700);
        auto *pane = new ChatPane(window.get());
        pane->setGeometry(0, 0, 900, 700);
        // Unlike the other tests this one needs a window on screen, because isVisible() and the
        // laid-out geometry mean little before that.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString id = botChat();
        pane->openChat(id);
        QVERIFY(QTest::qWaitFor([&] { return store()->history.contains(id); }, 5000));
        // The pane brings its own panel. The one made in init() plays no part in this test.
        BotPanel *paneBots = pane->findChild<BotPanel *>();
        QVERIFY(paneBots);
        // Keys are looked up by the bot's original text, not by the label on the button.
        QTRY_VERIFY_WITH_TIMEOUT(paneBots->keyButton(QStringLiteral("Дождь & ветер")), 5000);
        QPushButton *key = paneBots->keyButton(QStringLiteral("Дождь & ветер"));
        // Qt takes a single "&" in a button's text as the mark of a shortcut letter, and "&&"
        // draws one ampersand.
        QCOMPARE(key->text(), QStringLiteral("Дождь && ветер"));
        QVERIFY(key->isVisible());
        // The keyboard is the pane's own, right above the input plate rather than inside it.
        auto *plate = pane->findChild<QFrame *>(QStringLiteral("plate"));
        QVERIFY(plate);
        QCOMPARE(paneBots->parentWidget(), pane);
        // QRect::bottom() is top + height - 1, hence the + 1: a panel at top 600 with height 40
        // has its bottom at 639 and must meet a plate whose top is 640. The comparison is retried
        // because layout may settle only after the keys appear.
        QTRY_COMPARE(paneBots->geometry().bottom() + 1, plate->geometry().top());
        QCOMPARE(paneBots->geometry().left(), plate->geometry().left());
        QCOMPARE(paneBots->width(), plate->width());
        QVERIFY(paneBots->height() >= 38);
        QVERIFY(!plate->geometry().intersects(paneBots->geometry()));
        key->click();
        // Pending messages are passed over, so a message counts only once it is no longer waiting
        // to be sent.
        auto has = [&](const QString &sender, const QString &text) {
            for (const Message &m : store()->messages(id))
                if (!m.pending && m.senderId == sender && m.content == text)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(has(me, QStringLiteral("Дождь & ветер")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(has(QStringLiteral("u7"), QStringLiteral("Сегодня без зонта можно: осадков не ждём, ветер до 5 м/с.")), 5000);
    }

    // ---- the launch address

    void theLaunchAddressCarriesTheDataWhole()
    {
        // The data holds what would break a fragment if left as it is: "&" would start a new
        // parameter, "=" would look like the end of a name, "+" may be read as a space, and the
        // letter is outside ASCII.
        const QString initData = QStringLiteral("user=Ёж&x=1+2");
        const QString address = MiniApp::launchAddress(QStringLiteral("https://a.example/app?q=1#old=2"), initData);
        QVERIFY(address.startsWith(QLatin1String("https://a.example/app?q=1#tgWebAppData=")));
        // The app's own fragment is replaced as a whole, while its query before the "#" is kept.
        QVERIFY(!address.contains(QLatin1String("old=2")));
        const QString fragment = address.mid(address.indexOf(QLatin1Char('#')) + 1);
        QVERIFY(fragment.startsWith(QLatin1String("tgWebAppData=user%3D%D0%81%D0%B6%26x%3D1%2B2&tgWebAppVersion=7.0&tgWebAppPlatform=tdesktop&tgWebAppThemeParams=")));
        // The page reads the value back exactly.
        const QUrlQuery query(fragment);
        // The value is taken in its encoded form and decoded exactly once, so data that had been
        // encoded twice would not compare equal.
        QCOMPARE(QUrl::fromPercentEncoding(query.queryItemValue(QStringLiteral("tgWebAppData"), QUrl::FullyEncoded).toLatin1()), initData);
        // The theme travels as JSON text inside one percent-encoded parameter, so it is decoded
        // first and parsed after.
        const QJsonObject theme = QJsonDocument::fromJson(
            QUrl::fromPercentEncoding(query.queryItemValue(QStringLiteral("tgWebAppThemeParams"), QUrl::FullyEncoded).toLatin1()).toUtf8()).object();
        QCOMPARE(theme, MiniApp::themeParams());
        QCOMPARE(theme.value("bg_color").toString(), Theme::instance().window.name());
        QCOMPARE(theme.value("button_text_color").toString(), QStringLiteral("#ffffff"));
    }

    void onlyExactHttpsAddressesOpen_data()
    {
        // The first row is https and fails only for its capitals, which shows that the scheme is
        // compared letter by letter. The second uses an address range reserved for documentation.
        QTest::addColumn<QString>("url");
        QTest::newRow("capitals") << "HTTPS://127.0.0.1/app";
        QTest::newRow("plain http off this machine") << "http://192.0.2.1/app";
        QTest::newRow("file") << "file:///etc/passwd";
    }
    void onlyExactHttpsAddressesOpen()
    {
        QFETCH(QString, url);
        QString warning;
        // No event loop runs between this call and the look at the card, so the refusal has to be
        // on screen when open() returns. If no card came up, the warning stays empty and the
        // comparison below fails.
        MiniApp::open(window.get(), QStringLiteral("u7"), botChat(), url, QStringLiteral("Погода"));
        if (QuestionCard *card = questions::shown()) {
            warning = card->bodyText();
            card->answer(QuestionCard::Ok);
        }
        QCOMPARE(warning, MiniApp::refusalText());
        // The address is refused before any launch data is asked for.
        QCOMPARE(requests("POST", QStringLiteral("/api/webapps/init")), 0);
    }

    // ---- the stand-in's routes

    void botInfoAnswersForPlainAndEncodedIds()
    {
        const QString id = botChat();
        QString encoded;
        // Writes every character as a percent sign and two hex digits, padded with a zero: "u" is
        // 0x75 and becomes "%75". Two digits are enough because the ids are plain ASCII.
        for (const QChar c : id)
            encoded += QStringLiteral("%%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        // Both spellings name the same chat, so the route has to decode the id before looking it
        // up.
        for (const QString &path : {QStringLiteral("/chats/%1/bot-info").arg(id), QStringLiteral("/chats/%1/bot-info").arg(encoded)}) {
            Reply got;
            bool done = false;
            Api::instance()->call(QStringLiteral("GET"), path, [&](const Reply &r) { got = r; done = true; });
            QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
            QVERIFY2(got.ok(), qPrintable(path));
            const QJsonObject o = QJsonDocument::fromJson(got.body).object();
            QCOMPARE(o.value("isBot").toBool(), true);
            QCOMPARE(o.value("botId").toString(), QStringLiteral("u7"));
            QVERIFY(!o.value("description").toString().isEmpty());
            QCOMPARE(o.value("commands").toArray().size(), 3);
        }
    }

    // Qt Test runs this function before init() has made the server, so no chat id exists yet. Rows
    // name the chat by a word, and the test turns it into an id.
    void theMiniAppRoutesCheckRights_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("chat"); // "bot", "person", "stranger" or empty
        QTest::addColumn<QString>("bot");
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("status");
        QTest::newRow("launch in the bot chat") << "/webapps/init" << "bot" << "u7" << "" << 200;
        QTest::newRow("launch without a chat") << "/webapps/init" << "" << "u7" << "" << 200;
        QTest::newRow("launch of a person") << "/webapps/init" << "bot" << "u3" << "" << 404;
        QTest::newRow("launch in someone else's chat") << "/webapps/init" << "stranger" << "u7" << "" << 403;
        QTest::newRow("data to the bot") << "/webapps/data" << "bot" << "u7" << "x" << 200;
        QTest::newRow("data into a person's chat") << "/webapps/data" << "person" << "u7" << "x" << 403;
        QTest::newRow("empty data") << "/webapps/data" << "bot" << "u7" << "" << 400;
        QTest::newRow("too much data") << "/webapps/data" << "bot" << "u7" << QString(5000, QLatin1Char('x')) << 400;
    }
    void theMiniAppRoutesCheckRights()
    {
        QFETCH(QString, path);
        QFETCH(QString, chat);
        QFETCH(QString, bot);
        QFETCH(QString, data);
        QFETCH(int, status);
        QString chatId;
        if (chat == QLatin1String("bot"))
            chatId = botChat();
        else if (chat == QLatin1String("person"))
            chatId = chats().directBetween(me, QStringLiteral("u3")).id;
        else if (chat == QLatin1String("stranger"))
            chatId = chats().directBetween(QStringLiteral("u2"), QStringLiteral("u7")).id;
        // Both routes get the same body, data included. With no chat the chatId key is left out
        // altogether instead of being sent as an empty string.
        QJsonObject body{{"botId", bot}, {"data", data}};
        if (!chatId.isEmpty())
            body.insert("chatId", chatId);
        Reply got;
        bool done = false;
        Api::instance()->authorized(QStringLiteral("POST"), path, body, [&](const Reply &r) { got = r; done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QCOMPARE(got.status, status);
        // The launch data itself differs from run to run, so only the presence of its hash and
        // user fields is checked.
        if (status == 200 && path.endsWith(QLatin1String("init"))) {
            const QString initData = got.data().toObject().value("initData").toString();
            QVERIFY(initData.contains(QLatin1String("hash=")));
            QVERIFY(initData.contains(QLatin1String("user=")));
        }
        // A refused request must leave nothing with the bot. The server is new for each row, so
        // the list holds exactly one entry after a 200 and none otherwise.
        if (path.endsWith(QLatin1String("data")))
            QCOMPARE(dev::Bots::of(*server).received.size(), status == 200 ? 1 : 0);
    }
};

// Windows come and go between tests, and by default Qt quits the application when the last one
// closes, which would disturb the event loops of later tests.
VORN_TEST_MAIN_WITH(TestBotPanel, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(),
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_botpanel.moc"
