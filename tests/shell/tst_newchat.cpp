// The new-group and new-channel dialog: its candidates, filtering and order, the server search
// against the stand-in service, and the creation flow with its status texts.
#include "core/accountsession.h"
#include "core/clock.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "shell/newchatdialog.h"
#include "store/store.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The id the session is saved under in initTestCase and the one chatWith puts into each chat, so
// leaving this user out of the candidates is a real check, not an accident of the data.
const QString Me = QStringLiteral("u1");

Person person(const QString &id, const QString &name, const QString &username = {}, bool bot = false)
{
    Person p;
    p.id = id;
    p.displayName = name;
    p.username = username;
    p.isBot = bot;
    return p;
}

// Members are keyed by id, so a person in the list whose id equals an earlier one replaces it. The
// signed-in user goes in first, as in a real chat, and the dialog has to leave them out.
Chat chatWith(const QString &id, const QList<Person> &members)
{
    Chat c;
    c.id = id;
    c.type = QStringLiteral("Group");
    c.name = id;
    c.members.insert(Me, person(Me, QStringLiteral("Я"), QStringLiteral("me")));
    for (const Person &p : members)
        c.members.insert(p.id, p);
    return c;
}

// Reads the rows in the order shown, so comparing the result checks filtering, sorting and row
// text at once. A row is the name, then three spaces and @username if there is one.
QStringList listed(const NewChatDialog &d)
{
    QStringList out;
    for (int i = 0; i < d.memberList()->count(); ++i)
        out << d.memberList()->item(i)->text();
    return out;
}

// Finds a row by the id kept in Qt::UserRole, since the row text also holds the user name. Returns
// null when the current filter hides the person; callers use the result unchecked, so call it only
// for someone listed, and look it up again after the filter changes.
QListWidgetItem *itemFor(const NewChatDialog &d, const QString &id)
{
    for (int i = 0; i < d.memberList()->count(); ++i)
        if (d.memberList()->item(i)->data(Qt::UserRole).toString() == id)
            return d.memberList()->item(i);
    return nullptr;
}

// The dialog as the program opens it, kept (not deleted on close) until the test's scope ends.
struct Opened
{
    explicit Opened(int kind)
        : dialog(NewChatDialog::open(kind, nullptr))
    {
        // A QDialog with this attribute is deleted once it finishes, and the tests still read
        // result() and createdId after that point.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // The QPointer turns null if the dialog has been destroyed some other way, and deleting null
    // does nothing, so it cannot be deleted twice.
    ~Opened() { delete dialog.data(); }
    NewChatDialog &operator*() const { return *dialog; }
    QPointer<NewChatDialog> dialog;
};

} // namespace

class TestNewChat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void candidatesComeFromKnownChatsWithoutMeAndBots();
    void filterDropsAtAndKeepsTickedFirst();
    void createNeedsNameAndMembers();
    void serverSearchWaitsAndDropsStaleReplies();
    void channelIsCreatedOnTheService();
    void aCreationCancelledWithItsAccountStopsWaiting();

private:
    dev::Server *server = nullptr;
};

void TestNewChat::initTestCase()
{
    // Comes first, so that whatever asks QStandardPaths for a folder later gets a test location.
    QStandardPaths::setTestModeEnabled(true);
    // Fixes the default locale, so the run does not depend on the language of the machine.
    QLocale::setDefault(QLocale(QLocale::Russian));
    server = new dev::Server(this);
    QVERIFY(server->listen(0));
    // The address is read only after listen(0) has succeeded, because the port is not chosen here.
    QSettings().setValue(QStringLiteral("serviceUrl"), server->baseUrl());
    const QJsonObject tokens = server->issueTokens(Me, QStringLiteral("test-device"));
    SessionStore::instance().save(tokens.value(QStringLiteral("accessToken")).toString(),
                                  tokens.value(QStringLiteral("refreshToken")).toString(), Me);
}

// Refills the known chats before each test. The seven member entries hold the signed-in user
// twice, a bot, and p1 twice under different names, which leaves three candidates: p1, p2 and p3.
void TestNewChat::init()
{
    Store::instance()->chats = {
        chatWith(QStringLiteral("c1"), {person(QStringLiteral("p1"), QStringLiteral("Яна"), QStringLiteral("yana")),
                                        person(QStringLiteral("p2"), QStringLiteral("Борис")),
                                        person(QStringLiteral("b1"), QStringLiteral("Бот"), QStringLiteral("helper_bot"), true)}),
        chatWith(QStringLiteral("c2"), {person(QStringLiteral("p1"), QStringLiteral("Яна Другая")),
                                        person(QStringLiteral("p3"), QStringLiteral("Алла"), QStringLiteral("alla"))}),
    };
}

void TestNewChat::candidatesComeFromKnownChatsWithoutMeAndBots()
{
    Opened openedD(0);
    NewChatDialog &d = *openedD;
    QCOMPARE(d.windowTitle(), QStringLiteral("Новая группа"));
    QCOMPARE(d.candidates().size(), 3);
    QVERIFY(!d.candidates().contains(Me));
    QVERIFY(!d.candidates().contains(QStringLiteral("b1")));
    QCOMPARE(d.candidates().value(QStringLiteral("p1")).name, QStringLiteral("Яна")); // first occurrence stays
    // Sorted by name, not by the order of the chats: Борис comes from the first chat but stands
    // after Алла from the second.
    QCOMPARE(listed(d), (QStringList{QStringLiteral("Алла   @alla"), QStringLiteral("Борис"),
                                     QStringLiteral("Яна   @yana")}));
    QCOMPARE(d.memberList()->iconSize(), QSize(34, 34));
    QCOMPARE(d.nameField()->maxLength(), 64);
    // The dialog's own sheet, in the theme's colours of the moment.
    QVERIFY(d.styleSheet().contains(QStringLiteral("QPushButton#primary { background: %1;")
                                        .arg(Theme::instance().accent.name())));
    QCOMPARE(d.createButton()->objectName(), QStringLiteral("primary"));
    // Fields that a kind of dialog lacks are null, not hidden: a group has no description field,
    // and the channel below has no member list. Check before using either.
    QVERIFY(!d.descriptionField());

    Opened openedChannel(1);
    NewChatDialog &channel = *openedChannel;
    QCOMPARE(channel.windowTitle(), QStringLiteral("Новый канал"));
    QVERIFY(channel.descriptionField());
    QVERIFY(!channel.memberList());
    QCOMPARE(channel.nameField()->placeholderText(), QStringLiteral("Название канала"));
}

void TestNewChat::filterDropsAtAndKeepsTickedFirst()
{
    // The manual clock is never advanced here, so the wait before a server search cannot run out
    // and the list holds local people only.
    ManualClock clock;
    ManualClock::Scope scope(clock);
    Opened openedD(0);
    NewChatDialog &d = *openedD;
    itemFor(d, QStringLiteral("p1"))->setCheckState(Qt::Checked);
    QCOMPARE(d.statusLine()->text(), QStringLiteral("Выбрано: 1"));
    d.searchField()->setText(QStringLiteral("а"));  // every name with "а": the ticked one first
    // By name alone Алла would precede Яна; the tick reverses them. Борис has no "а" and drops
    // out.
    QCOMPARE(listed(d), (QStringList{QStringLiteral("Яна   @yana"), QStringLiteral("Алла   @alla")}));
    d.searchField()->setText(QStringLiteral("@ALL"));
    // The @ is stripped and case ignored, so "ALL" finds the user name alla. Яна is ticked but
    // does not match, and is hidden: a tick moves a row up, it does not exempt it from the filter.
    QCOMPARE(listed(d), QStringList{QStringLiteral("Алла   @alla")});
    itemFor(d, QStringLiteral("p3"))->setCheckState(Qt::Checked);
    // The count is 2 although only one row is visible, so ticks outlive the rows that the filter
    // removes.
    QCOMPARE(d.statusLine()->text(), QStringLiteral("Выбрано: 2"));
    d.searchField()->clear();
    // Ticked people keep name order among themselves. Борис, the only one not ticked, comes third
    // and is cut off by mid(0, 2).
    QCOMPARE(listed(d).mid(0, 2), (QStringList{QStringLiteral("Алла   @alla"), QStringLiteral("Яна   @yana")}));
    itemFor(d, QStringLiteral("p3"))->setCheckState(Qt::Unchecked);
    itemFor(d, QStringLiteral("p1"))->setCheckState(Qt::Unchecked);
    // With nobody ticked the line is empty, not a count of zero.
    QCOMPARE(d.statusLine()->text(), QString());
}

// The checks run in a fixed order, name before members, and each click reports one problem. A name
// of spaces counts as missing. Neither refusal closes the dialog or locks the button, so the user
// can correct the input and try again.
void TestNewChat::createNeedsNameAndMembers()
{
    Opened openedD(0);
    NewChatDialog &d = *openedD;
    d.nameField()->setText(QStringLiteral("   "));
    d.createButton()->click();
    QCOMPARE(d.statusLine()->text(), QStringLiteral("Нужно название"));
    d.nameField()->setText(QStringLiteral("Друзья"));
    d.createButton()->click();
    QCOMPARE(d.statusLine()->text(), QStringLiteral("Выберите хотя бы одного участника"));
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(d.createButton()->isEnabled());
}

void TestNewChat::serverSearchWaitsAndDropsStaleReplies()
{
    ManualClock clock;
    ManualClock::Scope scope(clock);
    dev::User found;
    found.id = QStringLiteral("s1");
    found.displayName = QStringLiteral("Ярослава Новая");
    found.username = QStringLiteral("yaroslava");
    server->addUser(found);
    dev::User bot;
    bot.id = QStringLiteral("s2");
    bot.displayName = QStringLiteral("Ярбот");
    bot.username = QStringLiteral("yar_bot");
    bot.isBot = true;
    server->addUser(bot);
    // The request counts below start from zero here, whatever earlier tests asked for.
    server->clearRequestLog();

    Opened openedD(0);
    NewChatDialog &d = *openedD;
    d.searchField()->setText(QStringLiteral("@я"));       // one letter: local only
    clock.advance(400);
    // The manual clock does not drive the network, so real time must pass for a request sent by
    // mistake to reach the server.
    QTest::qWait(100);
    QCOMPARE(server->requestCount("GET", QStringLiteral("/api/users/search")), 0);

    d.searchField()->setText(QStringLiteral("@яр"));
    // The wait is 400 ms from the last change of text: 399 is too early, and one more sends the
    // request.
    clock.advance(399);
    QCOMPARE(server->requestCount("GET", QStringLiteral("/api/users/search")), 0);
    clock.advance(1);
    QTRY_VERIFY(d.candidates().contains(QStringLiteral("s1")));
    // Both new users match "яр", so the bot's absence shows that server results pass the same bot
    // rule as the local chats.
    QVERIFY(!d.candidates().contains(QStringLiteral("s2")));
    QVERIFY(!d.candidates().contains(Me));
    QCOMPARE(listed(d), QStringList{QStringLiteral("Ярослава Новая   @yaroslava")});

    // A reply for a text that has changed since is dropped.
    server->addHttpFault(dev::HttpFault{QStringLiteral("/api/users/search"), 0, 200, 1, "GET"});
    dev::User late;
    late.id = QStringLiteral("s3");
    late.displayName = QStringLiteral("Ярик Поздний");
    server->addUser(late);
    d.searchField()->setText(QStringLiteral("ярик"));
    clock.advance(400);
    // The first request has left by now, and the new text starts a wait of its own that never
    // ends, as the clock stays put. So s3 could only come from the outdated reply.
    d.searchField()->setText(QStringLiteral("ярикк"));
    // Real time again, for the outdated reply to arrive and be turned away.
    QTest::qWait(500);
    QVERIFY(!d.candidates().contains(QStringLiteral("s3")));
    server->clearFaults();
}

void TestNewChat::channelIsCreatedOnTheService()
{
    Opened openedD(1);
    NewChatDialog &d = *openedD;
    d.nameField()->setText(QStringLiteral("  Новости двора "));
    d.createButton()->click();
    // Both the status and the disabled button are set within the click itself, before any reply,
    // so a second click cannot start a second creation.
    QCOMPARE(d.statusLine()->text(), QStringLiteral("Создаём…"));
    QVERIFY(!d.createButton()->isEnabled());
    // Waits for either outcome, so a refusal ends the wait at once; the next line then tells which
    // of the two it was.
    QTRY_VERIFY(d.result() == QDialog::Accepted || d.statusLine()->text() == QStringLiteral("Не получилось"));
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!d.createdId.isEmpty());
    QVERIFY(d.createButton()->isEnabled());
}

// The account ends while the service is still making the channel: the request completes once,
// cancelled, and the dialog stops saying «Создаём…» and takes the button back.
void TestNewChat::aCreationCancelledWithItsAccountStopsWaiting()
{
    Opened opened(1);
    NewChatDialog &d = *opened;
    auto *session = new AccountSession;
    server->addHttpFault(dev::HttpFault{QStringLiteral("/api/chats"), 0, 3000, 1, "POST"});
    d.nameField()->setText(QStringLiteral("Поздний канал"));
    d.createButton()->click();
    QCOMPARE(d.statusLine()->text(), QStringLiteral("Создаём…"));
    QVERIFY(!d.createButton()->isEnabled());
    // The event loop has not run since the click, so no reply can have been handled yet and the
    // request is still pending when the account ends.
    session->end();
    QTRY_VERIFY(d.statusLine()->text() != QStringLiteral("Создаём…"));
    QVERIFY(d.createButton()->isEnabled());
    // A cancelled creation leaves no id and does not accept the dialog, so a caller cannot take it
    // for a finished one.
    QVERIFY(d.createdId.isEmpty());
    QCOMPARE(d.result(), int(QDialog::Rejected));
    server->clearFaults();
}

VORN_TEST_MAIN(TestNewChat, QApplication, QStringLiteral("VornArdisTestNewChat"))


#include "tst_newchat.moc"
