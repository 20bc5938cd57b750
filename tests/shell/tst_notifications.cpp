// Tray notifications: which incoming messages raise a balloon (settings, mute, mentions), what the
// balloon says, the wait for the avatar picture, and which chat a click opens.
#include "core/clock.h"
#include "core/localsettings.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "services/images.h"
#include "shell/trayicon.h"
#include "store/store.h"
#include "tests/testenv.h"

#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

const QString Me = QStringLiteral("u1");

Person person(const QString &id, const QString &name, const QString &username = {})
{
    Person p;
    p.id = id;
    p.displayName = name;
    p.username = username;
    return p;
}

// The user name "ann" is what the mention rows of balloonRule_data are matched against.
Person me()
{
    return person(Me, QStringLiteral("Анна"), QStringLiteral("ann"));
}

// The chat has no name of its own, so a balloon title has to come from the member that peerId
// points to. The peer has an avatar address, so a notice made from this chat waits for a picture.
Chat direct(bool muted = false)
{
    Chat c;
    c.id = QStringLiteral("d1");
    c.type = QStringLiteral("Direct");
    c.peerId = QStringLiteral("u2");
    c.members.insert(Me, me());
    Person peer = person(QStringLiteral("u2"), QStringLiteral("Борис Петров"));
    peer.avatarUrl = QStringLiteral("/avatars/u2.png");
    peer.ringColors = QStringLiteral("default");
    c.members.insert(peer.id, peer);
    c.isMuted = muted;
    return c;
}

// Вера has no avatar while the group has one, which is what exercises the fallback to the group's
// picture. Because of that address its balloon waits too; pictureless() is the variant without the
// wait.
Chat groupChat(bool muted = false)
{
    Chat c;
    c.id = QStringLiteral("g1");
    c.type = QStringLiteral("Group");
    c.name = QStringLiteral("Работа");
    c.avatarUrl = QStringLiteral("/avatars/g1.png");
    c.members.insert(Me, me());
    c.members.insert(QStringLiteral("u3"), person(QStringLiteral("u3"), QStringLiteral("Вера Соколова")));
    c.isMuted = muted;
    return c;
}

// The same id is used for every message, so the tests tell balloons apart by their text. The
// default sender is the peer of direct(); group tests pass u3.
Message message(const QString &text, const QString &sender = QStringLiteral("u2"))
{
    Message m;
    m.id = QStringLiteral("m1");
    m.senderId = sender;
    m.content = text;
    m.text = text;
    return m;
}

// A group with no picture to wait for: its balloon shows at once.
Chat pictureless(const QString &id)
{
    Chat c = groupChat();
    // Notices are gathered per chat, so tests with several chats need distinct ids; otherwise one
    // would replace the other.
    c.id = id;
    c.avatarUrl.clear();
    return c;
}

TrayIcon::Settings settings(bool notify, bool mentions, bool preview = true)
{
    TrayIcon::Settings s;
    s.notify = notify;
    s.mentions = mentions;
    s.preview = preview;
    return s;
}

} // namespace

// One window and one tray serve the whole run, so anything a test changes on them reaches the
// next. init() resets the open-chat callback and the four settings; it does not touch the store's
// chats, so tests that fill those empty them again themselves.
class TestNotifications : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void balloonRule_data();
    void balloonRule();
    void bodyAndIconFields();
    void balloonTextIsCutWholeAt200();
    void trayMenuAndClicks();
    void iconDocksAfterTheWindowHasPainted();
    void avatarWaitEndsOnceByDeadline();
    void avatarArrivingFirstShowsTheBalloonWithIt();
    void noticeWithoutPictureShowsAtOnceAndFlashes();
    void openChatInActiveWindowMarksReadInstead();
    void settingsAreReadAtEveryMessage();
    void messagesFasterThanABalloonCanBeReadShowTheNewestOfThem();
    void gatheredNoticesOfOtherChatsFollowDirectMessagesFirst();
    void aWaitingNoticeIsCheckedAgainWhenItsTurnComes();

private:
    QWidget *window = nullptr;
    TrayIcon *tray = nullptr;
};

void TestNotifications::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    SessionStore::instance().save(QStringLiteral("a"), QStringLiteral("r"), Me);
    Store::instance()->me = me();
    window = new QWidget;
    window->resize(400, 300);
    // The tray is given the window because it needs to know whether that window is active and when
    // it has painted.
    tray = new TrayIcon(window);
}

void TestNotifications::init()
{
    // Also covers a test that stopped at a failed check before its own reset, which would
    // otherwise leave a callback holding a reference to a dead local variable.
    tray->shownChat = nullptr;
    QSettings s;
    for (const char *key : {"notify", "notifyMentions", "notifyPreview", "notifyFlash"})
        s.remove(QLatin1String(key));
    // The keys were removed through QSettings, behind the back of LocalSettings, so it has to read
    // them again to return to its defaults.
    LocalSettings::instance()->reload();
}

// Taken together the rows say: a balloon shows if the chat is unmuted and notifications are on, or
// if the user is mentioned and the mention switch is on. So a mention gets through both a mute and
// the main switch, as in the row "notify off, mentioned".
void TestNotifications::balloonRule_data()
{
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("mentions");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("username");
    QTest::addColumn<bool>("shown");
    const QString plain = QStringLiteral("как дела?");
    // Matches "ann" although the case differs and a comma follows at once.
    const QString mention = QStringLiteral("@ANN, глянь");
    // Starts with "@ann" but goes on with a letter, so only a comparison of the whole name rejects
    // it.
    const QString longer = QStringLiteral("@anna, глянь");
    QTest::newRow("unmuted, notify on") << false << true << true << plain << "ann" << true;
    QTest::newRow("unmuted, notify off") << false << false << true << plain << "ann" << false;
    QTest::newRow("muted") << true << true << true << plain << "ann" << false;
    QTest::newRow("muted, mentioned") << true << true << true << mention << "ann" << true;
    QTest::newRow("muted, mention switch off") << true << true << false << mention << "ann" << false;
    QTest::newRow("notify off, mentioned") << false << false << true << mention << "ann" << true;
    QTest::newRow("muted, longer name is no mention") << true << true << true << longer << "ann" << false;
    // With an empty user name a plain search for "@" plus the name would find the bare "@" and
    // call every such text a mention.
    QTest::newRow("muted, empty user name") << true << true << true << QStringLiteral("@ привет") << "" << false;
}

void TestNotifications::balloonRule()
{
    QFETCH(bool, muted);
    QFETCH(bool, notify);
    QFETCH(bool, mentions);
    QFETCH(QString, text);
    QFETCH(QString, username);
    QFETCH(bool, shown);
    Person self = me();
    self.username = username;
    // Both kinds of chat must give the same answer. The sender u3 is not a member of the direct
    // chat, which must not affect whether a balloon shows, only what it says.
    for (const Chat &c : {direct(muted), groupChat(muted)}) {
        const auto n = TrayIcon::compose(c, message(text, QStringLiteral("u3")), self, settings(notify, mentions));
        QCOMPARE(n.has_value(), shown);
    }
}

void TestNotifications::bodyAndIconFields()
{
    // Direct chat: the peer's avatar, ring and colour key.
    auto n = TrayIcon::compose(direct(), message(QStringLiteral("привет")), me(), settings(true, true));
    // compose returns an empty optional when no balloon is due, so this check has to come before
    // any use of the fields.
    QVERIFY(n);
    QCOMPARE(n->title, QStringLiteral("Борис Петров"));
    QCOMPARE(n->body, QStringLiteral("привет"));
    QCOMPARE(n->avatarUrl, QStringLiteral("/avatars/u2.png"));
    QCOMPARE(n->colorKey, QStringLiteral("u2"));
    QCOMPARE(n->ring, QStringLiteral("default"));

    // Group: the sender's name before the text, the sender's own colour key, the group's picture
    // when the sender has none.
    n = TrayIcon::compose(groupChat(), message(QStringLiteral("отчёт готов"), QStringLiteral("u3")), me(),
                          settings(true, true));
    QVERIFY(n);
    QCOMPARE(n->title, QStringLiteral("Работа"));
    QCOMPARE(n->body, QStringLiteral("Вера Соколова: отчёт готов"));
    QCOMPARE(n->avatarUrl, QStringLiteral("/avatars/g1.png"));
    // The name differs from the title here: the title is the group, while name and colour key
    // belong to the sender and serve the drawn initials.
    QCOMPARE(n->name, QStringLiteral("Вера Соколова"));
    QCOMPARE(n->colorKey, QStringLiteral("u3"));

    // Preview off.
    n = TrayIcon::compose(groupChat(), message(QStringLiteral("секрет"), QStringLiteral("u3")), me(),
                          settings(true, true, false));
    // With the preview off the text is replaced but the sender is still named in a group; a direct
    // chat, below, has the stock phrase alone.
    QCOMPARE(n->body, QStringLiteral("Вера Соколова: Новое сообщение"));
    n = TrayIcon::compose(direct(), message(QStringLiteral("секрет")), me(), settings(true, true, false));
    QCOMPARE(n->body, QStringLiteral("Новое сообщение"));

    // A sticker: no text of its own, the chat's preview line stands in.
    Chat c = direct();
    c.hasLastMessage = true;
    c.lastMessage = message(QStringLiteral("![sticker](st1)"));
    c.lastMessage.text.clear();
    // Copied after the text was cleared, so the message and the chat's last message are the same
    // sticker without text.
    Message sticker = c.lastMessage;
    n = TrayIcon::compose(c, sticker, me(), settings(true, true));
    QCOMPARE(n->body, c.preview(Me));
    // Without this the comparison above would also pass if both sides were empty.
    QVERIFY(!n->body.isEmpty());

    // A sender who is not a member: no name before the text, initials from the chat's title.
    n = TrayIcon::compose(groupChat(), message(QStringLiteral("кто я"), QStringLiteral("u9")), me(),
                          settings(true, true));
    QCOMPARE(n->body, QStringLiteral("кто я"));
    QCOMPARE(n->name, QStringLiteral("Работа"));
}

// The limit counts UTF-16 units, as QString does. "я" is one unit, so 300 become 200. The emoji
// takes two: after 199 letters it fills units 200 and 201, and a plain cut at 200 would keep half
// of it, so the cut falls back to 199.
void TestNotifications::balloonTextIsCutWholeAt200()
{
    QCOMPARE(TrayIcon::balloonText(QStringLiteral("я").repeated(300)), QStringLiteral("я").repeated(200));
    const QString emoji = QString::fromUtf8("🙂");
    const QString text = QStringLiteral("x").repeated(199) + emoji + QStringLiteral("tail");
    const QString cut = TrayIcon::balloonText(text);
    QCOMPARE(cut, QStringLiteral("x").repeated(199));
    // Half of a surrogate pair does not survive the trip through UTF-8, so equality shows the cut
    // left none.
    QCOMPARE(QString::fromUtf8(cut.toUtf8()), cut);
}

void TestNotifications::trayMenuAndClicks()
{
    QStringList texts;
    for (QAction *a : tray->menu()->actions())
        texts << a->text();
    // The order matters, as the entries are triggered by index below.
    QCOMPARE(texts, (QStringList{QStringLiteral("Открыть ВорнАрдис"), QStringLiteral("Выйти")}));
    QCOMPARE(tray->icon()->toolTip(), QStringLiteral("ВорнАрдис"));

    QSignalSpy show(tray, &TrayIcon::showAsked);
    QSignalSpy quit(tray, &TrayIcon::quitAsked);
    QSignalSpy open(tray, &TrayIcon::openAsked);
    tray->menu()->actions().at(0)->trigger();
    tray->menu()->actions().at(1)->trigger();
    QCOMPARE(show.count(), 1);
    QCOMPARE(quit.count(), 1);
    // The signals are emitted by hand, so no real tray or mouse is needed. A single and a double
    // click each ask for the window, while the context and middle clicks do not: one from the menu
    // plus two makes 3.
    Q_EMIT tray->icon()->activated(QSystemTrayIcon::Trigger);
    Q_EMIT tray->icon()->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT tray->icon()->activated(QSystemTrayIcon::Context);
    Q_EMIT tray->icon()->activated(QSystemTrayIcon::MiddleClick);
    QCOMPARE(show.count(), 3);

    // Two balloons in a row: a click on either opens the chat of the second.
    LocalSettings::instance()->setFlag(QStringLiteral("notifyFlash"), false);
    tray->showNotice(direct(), QStringLiteral("А"), QStringLiteral("1"), QString(), QStringLiteral("А"), QStringLiteral("x"), QString());
    tray->showNotice(groupChat(), QStringLiteral("Б"), QStringLiteral("2"), QString(), QStringLiteral("Б"), QStringLiteral("y"), QString());
    // Qt's signal does not say which balloon was clicked, so the tray can only remember the chat
    // of the latest one, here g1.
    Q_EMIT tray->icon()->messageClicked();
    // One click raises both signals: the window is asked for and the chat is opened in it.
    QCOMPARE(show.count(), 4);
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.at(0).at(0).toString(), QStringLiteral("g1"));
}

// Docking waits for the window's first paint, so the first window never waits for the tray host;
// a window that stays hidden (a start in the tray) gets its icon as soon as the event loop runs.
void TestNotifications::iconDocksAfterTheWindowHasPainted()
{
    QWidget shown;
    shown.resize(200, 100);
    // Declared after the window, so it is destroyed first and does not outlive the widget it was
    // given.
    TrayIcon withWindow(&shown);
    shown.show();
    // show() only queues the first paint; no event has been handled yet, so the icon must still be
    // absent.
    QVERIFY(!withWindow.icon()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    QCoreApplication::processEvents(); // the paint came with the exposure; the dock follows it
    QVERIFY(withWindow.icon()->isVisible());

    QWidget hidden;
    TrayIcon inTray(&hidden);
    QVERIFY(!inTray.icon()->isVisible());
    QCoreApplication::processEvents();
    QVERIFY(inTray.icon()->isVisible());
}

// A notice whose picture is missing waits up to 1500 ms, then shows with drawn initials. The wait
// can end through the deadline or the picture's arrival, and whichever comes first must cancel the
// other, or the balloon would show twice.
void TestNotifications::avatarWaitEndsOnceByDeadline()
{
    ManualClock clock;
    ManualClock::Scope scope(clock);
    // Of the signal's arguments the tests read the body at index 1 and the finished icon image at
    // index 2.
    QSignalSpy balloons(tray, &TrayIcon::balloonShown);
    QSignalSpy alerts(tray, &TrayIcon::alertRaised);
    // A picture that is not cached (and never arrives: nothing serves it).
    tray->showNotice(direct(), QStringLiteral("Борис"), QStringLiteral("x").repeated(300),
                     QStringLiteral("http://127.0.0.1:9/none.png"), QStringLiteral("Борис Петров"),
                     QStringLiteral("u2"), QString());
    QCOMPARE(alerts.count(), 1);          // the flash does not wait for the picture
    QCOMPARE(balloons.count(), 0);
    clock.advance(1499);
    QCOMPARE(balloons.count(), 0);
    clock.advance(1);
    QCOMPARE(balloons.count(), 1);
    // showNotice was handed all 300 letters, so the cut to 200 happens on this path too and
    // callers need not do it.
    QCOMPARE(balloons.at(0).at(1).toString().size(), 200);
    // The late picture, had it come, finds the wait over.
    Q_EMIT Images::instance()->ready(QStringLiteral("http://127.0.0.1:9/none.png"));
    clock.advance(5000);
    QCOMPARE(balloons.count(), 1);
    const QImage icon = balloons.at(0).at(2).value<QImage>();
    QCOMPARE(icon.size(), QSize(96, 96));
    QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);      // transparent corner
    QVERIFY(icon.pixelColor(48, 48).alpha() > 0);     // the initials' disc
}

void TestNotifications::avatarArrivingFirstShowsTheBalloonWithIt()
{
    dev::Server server;
    QVERIFY(server.listen(0));
    // The picture's path is relative to the service, so the address has to be set before the
    // notice asks for it. It is removed at the end because this server is gone once the test
    // returns.
    QSettings().setValue(QStringLiteral("serviceUrl"), server.baseUrl());
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encodes the image into the byte array through the buffer, so no file is needed.
    red.save(&buffer, "PNG");
    const QString path = server.storeFile(png, QStringLiteral("red.png"), "image/png");

    // The deadline is frozen: only the picture's arrival can show the balloon.
    ManualClock clock;
    ManualClock::Scope scope(clock);
    QSignalSpy balloons(tray, &TrayIcon::balloonShown);
    tray->showNotice(direct(), QStringLiteral("Борис"), QStringLiteral("привет"), path,
                     QStringLiteral("Борис Петров"), QStringLiteral("u2"), QString());
    // The load needs the event loop, which has not run yet; the QTRY below runs it until the
    // picture is there.
    QCOMPARE(balloons.count(), 0);
    QTRY_COMPARE(balloons.count(), 1);
    const QImage icon = balloons.at(0).at(2).value<QImage>();
    const QColor centre = icon.pixelColor(48, 48);
    // Bounds instead of exact red leave room for small shifts from scaling and drawing. The centre
    // is checked because the corners of the icon are transparent.
    QVERIFY2(centre.red() > 200 && centre.green() < 60, qPrintable(centre.name()));  // the picture
    // Goes past the 1500 ms deadline, which would raise a second balloon if the arrival had not
    // ended the wait.
    clock.advance(2000);
    QCOMPARE(balloons.count(), 1);        // the deadline finds the wait over
    QSettings().remove(QStringLiteral("serviceUrl"));
}

// With no picture address the balloon shows within the call, so no clock is needed. Two notices in
// a row both show at once: the spacing that notifyIncoming keeps between balloons does not apply
// to showNotice.
void TestNotifications::noticeWithoutPictureShowsAtOnceAndFlashes()
{
    QSignalSpy balloons(tray, &TrayIcon::balloonShown);
    QSignalSpy alerts(tray, &TrayIcon::alertRaised);
    LocalSettings::instance()->setFlag(QStringLiteral("notifyFlash"), false);
    tray->showNotice(groupChat(), QStringLiteral("Работа"), QStringLiteral("текст"), QString(),
                     QStringLiteral("Работа"), QStringLiteral("g1"), QString());
    QCOMPARE(balloons.count(), 1);
    QCOMPARE(alerts.count(), 0);             // flash off: the balloon still shows
    // The flag is read for each notice, so the same tray follows the change without being rebuilt.
    LocalSettings::instance()->setFlag(QStringLiteral("notifyFlash"), true);
    tray->showNotice(groupChat(), QStringLiteral("Работа"), QStringLiteral("текст"), QString(),
                     QStringLiteral("Работа"), QStringLiteral("g1"), QString());
    QCOMPARE(balloons.count(), 2);
    QCOMPARE(alerts.count(), 1);
}

void TestNotifications::openChatInActiveWindowMarksReadInstead()
{
    // The avatars are not cached: each balloon waits out its picture on the manual clock.
    ManualClock clock;
    ManualClock::Scope scope(clock);
    Store *store = Store::instance();
    Chat c = groupChat();
    c.unreadCount = 3;
    // The list holds its own copy of the chat, so the unread count to look at afterwards is the
    // store's, not the one in c.
    store->chats = {c};
    QString shown = QStringLiteral("g1");
    // The callback holds the local variable by reference, so the test can switch the open chat by
    // assigning to it. It must be cleared before the variable goes out of scope, as done at the
    // end.
    tray->shownChat = [&shown] { return shown; };
    window->show();
    QApplication::setActiveWindow(window);
    // Activation comes from the window system through events, so it has to be waited for; without
    // it the first message would count as arriving in an inactive window.
    QTRY_VERIFY(window->isActiveWindow());
    QSignalSpy balloons(tray, &TrayIcon::balloonShown);
    tray->notifyIncoming(c, message(QStringLiteral("тут"), QStringLiteral("u3")));
    QCOMPARE(balloons.count(), 0);
    // The message was seen as it came in, so the chat is marked read within the call: 3 goes to 0.
    QCOMPARE(store->chats.at(0).unreadCount, 0);
    // The window is still active but shows another chat, so the message is no longer in sight and
    // needs its balloon.
    shown = QStringLiteral("other");
    tray->notifyIncoming(c, message(QStringLiteral("тут"), QStringLiteral("u3")));
    clock.advance(1500);
    QCOMPARE(balloons.count(), 1);
    window->hide();
    shown = QStringLiteral("g1");
    tray->notifyIncoming(c, message(QStringLiteral("тут"), QStringLiteral("u3")));
    clock.advance(1500);
    QCOMPARE(balloons.count(), 2);            // hidden in the tray: a balloon even for the open chat
    tray->shownChat = nullptr;
    store->chats.clear();
}

void TestNotifications::settingsAreReadAtEveryMessage()
{
    ManualClock clock;
    ManualClock::Scope scope(clock);
    QSignalSpy balloons(tray, &TrayIcon::balloonShown);
    LocalSettings::instance()->setFlag(QStringLiteral("notify"), false);
    tray->notifyIncoming(direct(), message(QStringLiteral("раз")));
    // Lets the wait for the avatar run out; a count of zero before that would prove nothing, as
    // the balloon might merely be waiting.
    clock.advance(1500);
    QCOMPARE(balloons.count(), 0);
    LocalSettings::instance()->setFlag(QStringLiteral("notify"), true);
    tray->notifyIncoming(direct(), message(QStringLiteral("два")));
    clock.advance(1500);
    QCOMPARE(balloons.count(), 1);
    LocalSettings::instance()->setFlag(QStringLiteral("notifyPreview"), false);
    tray->notifyIncoming(direct(), message(QStringLiteral("три")));
    clock.advance(1500);
    QCOMPARE(balloons.count(), 2);
    // Only the body changed: the preview switch alters what a balloon says, not whether it shows.
    QCOMPARE(balloons.last().at(1).toString(), QStringLiteral("Новое сообщение"));
}

// Balloons raised by notifyIncoming are kept 200 ms apart. The first shows at 0; "два" at 50 has
// to wait and "три" at 150 takes its place; the balloon comes at 200, with "три". The time runs
// from the previous balloon, not from the latest message, so a steady stream cannot put it off for
// ever.
void TestNotifications::messagesFasterThanABalloonCanBeReadShowTheNewestOfThem()
{
    ManualClock clock;
    ManualClock::Scope scope(clock);
    QSignalSpy balloons(tray, &TrayIcon::balloonShown);
    QSignalSpy alerts(tray, &TrayIcon::alertRaised);
    Chat busy = groupChat();
    busy.avatarUrl.clear(); // no picture to wait for
    Chat quiet = groupChat(true);
    quiet.id = QStringLiteral("g2");
    quiet.avatarUrl.clear();
    tray->notifyIncoming(busy, message(QStringLiteral("раз"), QStringLiteral("u3")));
    QCOMPARE(balloons.count(), 1);
    QCOMPARE(balloons.last().at(1).toString(), QStringLiteral("Вера Соколова: раз"));
    clock.advance(50);
    tray->notifyIncoming(busy, message(QStringLiteral("два"), QStringLiteral("u3")));
    clock.advance(50);
    tray->notifyIncoming(quiet, message(QStringLiteral("тихо"), QStringLiteral("u3"))); // muted: never shows
    clock.advance(50);
    tray->notifyIncoming(busy, message(QStringLiteral("три"), QStringLiteral("u3")));
    // Brings the clock to 199 ms, the last moment at which the second balloon must still be held
    // back.
    clock.advance(49);
    QCOMPARE(balloons.count(), 1);
    clock.advance(1);
    QCOMPARE(balloons.count(), 2);
    QCOMPARE(balloons.last().at(1).toString(), QStringLiteral("Вера Соколова: три"));
    // Alerts follow the balloons, not the messages: four messages came in, and two alerts were
    // raised.
    QCOMPARE(alerts.count(), 2);
    // The muted chat's message came in between but must not become the target of a click.
    QCOMPARE(tray->noticeChatId(), QStringLiteral("g1"));
    clock.advance(1000);
    // Nothing is left over: the replaced "два" does not turn up late.
    QCOMPARE(balloons.count(), 2);
    // Once the stream has paused the next message shows at once; the same sender's icon again.
    tray->notifyIncoming(busy, message(QStringLiteral("четыре"), QStringLiteral("u3")));
    QCOMPARE(balloons.count(), 3);
    // The same sender must get an identical icon each time, pixel for pixel, so people stay
    // recognisable.
    QCOMPARE(balloons.last().at(2).value<QImage>(), balloons.first().at(2).value<QImage>());
}

// Waiting notices are held one per chat and leave one every 200 ms. Messages come at 0, 20, 40 and
// 60 ms, and 140 more reach the first free moment, 200. The direct message then overtakes the
// group that was waiting before it; Дача follows at 400 and the busy chat at 600.
void TestNotifications::gatheredNoticesOfOtherChatsFollowDirectMessagesFirst()
{
    ManualClock clock;
    ManualClock::Scope scope(clock);
    QSignalSpy balloons(tray, &TrayIcon::balloonShown);
    const Chat busy = pictureless(QStringLiteral("g1"));
    Chat other = pictureless(QStringLiteral("g3"));
    other.name = QStringLiteral("Дача");
    Chat personal = direct();
    Person peer = personal.members.value(QStringLiteral("u2"));
    // value() returned a copy, so the cleared address counts only after the person is put back
    // under the same id. Without this the direct notice would wait for its picture and upset the
    // timing.
    peer.avatarUrl.clear();
    personal.members.insert(peer.id, peer);

    tray->notifyIncoming(busy, message(QStringLiteral("раз"), QStringLiteral("u3")));
    QCOMPARE(balloons.count(), 1);
    clock.advance(20);
    tray->notifyIncoming(other, message(QStringLiteral("на дачу"), QStringLiteral("u3")));
    clock.advance(20);
    tray->notifyIncoming(busy, message(QStringLiteral("два"), QStringLiteral("u3")));
    tray->notifyIncoming(personal, message(QStringLiteral("лично")));
    clock.advance(20);
    tray->notifyIncoming(busy, message(QStringLiteral("три"), QStringLiteral("u3")));
    clock.advance(140);
    // Every chat gets its turn, the direct message first; the busy chat shows its newest.
    const QStringList expected = {QStringLiteral("лично"), QStringLiteral("Вера Соколова: на дачу"),
                                  QStringLiteral("Вера Соколова: три")};
    // Each pass checks one turn and then moves on to the next: count 2 at 200 ms, 3 at 400, 4 at
    // 600.
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(balloons.count(), 2 + i);
        QCOMPARE(balloons.last().at(1).toString(), expected.at(i));
        clock.advance(200);
    }
    // A further 200 ms brings nothing, so "два", replaced by "три" in the busy chat, is gone for
    // good.
    QCOMPARE(balloons.count(), 4);
}

// A notice that has to wait is judged twice, on arrival and when its turn comes, because a mute or
// a switch may change in between. Both halves first use up the free turn with the busy chat, so
// that the other chat's notice really waits.
void TestNotifications::aWaitingNoticeIsCheckedAgainWhenItsTurnComes()
{
    ManualClock clock;
    ManualClock::Scope scope(clock);
    QSignalSpy balloons(tray, &TrayIcon::balloonShown);
    const Chat busy = pictureless(QStringLiteral("g1"));
    const Chat other = pictureless(QStringLiteral("g4"));
    tray->notifyIncoming(busy, message(QStringLiteral("раз"), QStringLiteral("u3")));
    tray->notifyIncoming(other, message(QStringLiteral("ждёт"), QStringLiteral("u3")));
    // Muted while it waited: it no longer shows.
    Chat muted = other;
    muted.isMuted = true;
    // The notice was raised with an unmuted chat, so the mute can only be found by looking the
    // chat up in the store again.
    Store::instance()->chats.append(muted);
    clock.advance(200);
    QCOMPARE(balloons.count(), 1);
    // Takes the muted copy away, so in the second half the main switch alone can hold the notice
    // back.
    Store::instance()->chats.removeLast();
    // Notifications turned off while it waited: the same.
    clock.advance(1000);
    tray->notifyIncoming(busy, message(QStringLiteral("два"), QStringLiteral("u3")));
    tray->notifyIncoming(other, message(QStringLiteral("ждёт"), QStringLiteral("u3")));
    // Set after both messages were accepted; "два" has already shown, and only the waiting notice
    // meets the changed switch.
    LocalSettings::instance()->setFlag(QStringLiteral("notify"), false);
    clock.advance(200);
    // The two are "раз" and "два", both from the busy chat; neither notice of the other chat was
    // shown.
    QCOMPARE(balloons.count(), 2);
    LocalSettings::instance()->setFlag(QStringLiteral("notify"), true);
}

VORN_TEST_MAIN(TestNotifications, QApplication, QStringLiteral("VornArdisTestNotifications"))

#include "tst_notifications.moc"
