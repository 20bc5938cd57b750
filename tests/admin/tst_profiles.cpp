// The profile window and its info panel against the loopback stand-in: member order, the
// member menu by role and rights, the rights the service enforces, blocking, late answers,
// shared-media paging across rebuilds, a direct chat that is waited for once.

#include "admin/infopanel.h"
#include "admin/medialist.h"
#include "admin/memberorder.h"
#include "admin/profileparts.h"
#include "admin/profilewindow.h"
#include "chat/imageviewer.h"
#include "chat/videoviewer.h"
#include "core/clock.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/search.h"
#include "platform/mediaplayer.h"
#include "store/store.h"
#include "tests/questions.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QClipboard>
#include <QDialog>
#include <QEventLoop>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

namespace {

// "role:online:name", for instance "Owner:0:Яков" or ":1:Анна".
QList<Person> people(const QStringList &specs)
{
    QList<Person> out;
    int n = 0;
    for (const QString &spec : specs) {
        // value() gives an empty string for a missing part instead of failing, so ":1:Анна"
        // becomes no role, online, and the name Анна. Anything other than "1" in the middle counts
        // as offline.
        const QStringList parts = spec.split(QLatin1Char(':'));
        Person p;
        // Ids follow the position, p0, p1 and so on, so they stay distinct within one list and can
        // serve as hash keys in memberOrderTables.
        p.id = QStringLiteral("p%1").arg(n++);
        p.role = parts.value(0);
        p.isOnline = parts.value(1) == QLatin1String("1");
        p.displayName = parts.value(2);
        out.append(p);
    }
    return out;
}

QStringList names(const QList<Person> &list)
{
    QStringList out;
    for (const Person &p : list)
        out.append(p.displayName);
    return out;
}

// Watches for the next menu or question card and deals with it.
class ModalWatcher : public QObject
{
public:
    // Captions of the menu seen last, without separators. Refilled on each poll that finds a menu,
    // and left empty when none ever opened.
    QStringList menuEntries;
    // Set once and never reset here, so a test can still ask after the menu has closed.
    bool sawMenu = false;
    QString pick;                                      // entry to trigger, empty: close the menu
    // Given to each question card that turns up; a test that needs another reply sets it before
    // the card appears.
    int answer = QuestionCard::Yes;
    // Counts the cards answered since construction or since the test last set it to zero.
    int boxes = 0;
    std::function<void()> whileOpen;                   // runs once inside the first menu

    ModalWatcher()
    {
        // An open menu can hold the test's own call in a nested event loop. A timer still fires
        // there, so poll() can work on the menu while the caller is blocked.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }

private:
    // Handles one thing per tick: an active popup menu goes first, and a question card is looked
    // at only when no menu is up.
    void poll()
    {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            sawMenu = true;
            menuEntries.clear();
            // Entries are matched by their full caption. With pick left empty, or with no such
            // entry, chosen stays null and the menu is simply closed.
            QAction *chosen = nullptr;
            for (QAction *a : menu->actions())
                if (!a->isSeparator()) {
                    menuEntries.append(a->text());
                    if (a->text() == pick)
                        chosen = a;
                }
            // The member is emptied before the function is called, so it runs once even if a later
            // tick finds another menu.
            if (auto fn = std::exchange(whileOpen, {}))
                fn();
            // trigger() runs the action but does not hide the popup, so close() has to follow or
            // the menu would stay open and the next tick would trigger it again.
            if (chosen)
                menu->setActiveAction(chosen), chosen->trigger(), menu->close();
            else
                menu->close();
            return;
        }
        if (QuestionCard *card = questions::shown()) {
            ++boxes;
            card->answer(answer);
        }
    }
    QTimer timer;
};

} // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase first,
// cleanupTestCase last, cleanup after each test function and each data row. The server, the Store
// and the host widget are shared by them all, so a test that edits the team room puts its members
// back and reloads before it ends.
class TestProfiles : public QObject
{
    Q_OBJECT

    dev::Server *server = nullptr;
    // Used by statusAs() alone, with a token set on each request, so calls made as other users
    // stay apart from the signed-in session.
    QNetworkAccessManager net;
    // Parent of the profile windows. The photo and video viewers are looked up under its window
    // too.
    QWidget *host = nullptr;

    bool reload()
    {
        // wait() runs the event loop so that the network answer can be delivered, and returns
        // false if no chatsChanged comes within five seconds.
        QSignalSpy loaded(Store::instance(), &Store::chatsChanged);
        Store::instance()->loadChats();
        return loaded.wait(5000);
    }

    static QString chatNamed(const QString &name)
    {
        // The first chat with that name wins. An unknown name gives an empty id, which is also
        // what the panel holds for a person without a direct chat.
        for (const Chat &c : Store::instance()->chats)
            if (c.name == name)
                return c.id;
        return {};
    }

    dev::ChatRoom &team()
    {
        // The result refers to the server's own record, so a test can change roles and rights
        // without a request. The Store learns of such a change through reload(). If no room has
        // the name, the first one is returned, which needs at least one room to exist.
        dev::Chats &chats = dev::Chats::of(*server);
        for (dev::ChatRoom &r : chats.rooms)
            if (r.name == QStringLiteral("Команда ВорнАрдиса"))
                return r;
        return chats.rooms.first();
    }

    // A REST call as another user; the HTTP status.
    int statusAs(const QString &userId, const QByteArray &verb, const QString &path, const QJsonObject &body = {})
    {
        // The token comes straight from the server object, so a test can act as another user while
        // the SessionStore keeps u1 signed in.
        const QString access = server->issueTokens(userId, QStringLiteral("other-1")).value("accessToken").toString();
        QNetworkRequest request(QUrl(server->baseUrl() + QStringLiteral("/api") + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + access.toUtf8());
        // A GET goes out without a body. Other verbs carry JSON even when the caller gave none,
        // since the default argument is written as an empty object.
        QNetworkReply *reply = net.sendCustomRequest(request, verb, verb == "GET" ? QByteArray() : QJsonDocument(body).toJson());
        QEventLoop loop;
        // finished is emitted for HTTP errors as well, so a 403 ends the loop just as a 200 does.
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Without an HTTP answer the attribute is invalid and toInt() gives 0, which matches none
        // of the statuses the tests expect.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    int logged(const QByteArray &method, const QString &pathPart) const
    {
        // The path is matched by substring: "/block" counts block requests for whichever user, and
        // "/api/chats" also counts the paths below it. The count covers the time since the log was
        // last cleared.
        int n = 0;
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.method == method && r.path.contains(pathPart))
                ++n;
        return n;
    }

    InfoPanel *openChat(const QString &id)
    {
        ProfileWindow *w = ProfileWindow::showChat(host, id);
        return w ? w->panel : nullptr;
    }

    InfoPanel *openUser(const QString &id)
    {
        ProfileWindow *w = ProfileWindow::showUser(host, id);
        return w ? w->panel : nullptr;
    }

    static QStringList actionTexts(InfoPanel *panel)
    {
        // Texts come in the order findChildren() walks the buttons, and the tests compare that
        // order. It returns hidden buttons as well, so those are left out here.
        QStringList out;
        for (QPushButton *b : panel->body->findChildren<QPushButton *>())
            if (b->objectName() == QLatin1String("action") && !b->isHidden())
                out.append(b->accessibleName());
        return out;
    }

    static QList<QWidget *> memberRows(InfoPanel *panel)
    {
        // A row is recognised by its memberId property. The pointers are good until the next
        // rebuild replaces the rows, so callers fetch them again after one.
        QList<QWidget *> out;
        for (QWidget *w : panel->body->findChildren<QWidget *>())
            if (w->property("memberId").isValid())
                out.append(w);
        return out;
    }

private slots:
    void initTestCase()
    {
        server = new dev::Server(this);
        // Port 0 lets the system pick a free port, so baseUrl() can be used only after listen()
        // has succeeded.
        QVERIFY(server->listen(0));
        QSettings().setValue(QStringLiteral("serviceUrl"), server->baseUrl());
        // The tokens are issued for the device id the SessionStore already holds, so the saved
        // session and the server's record of it agree. From here on the program acts as u1.
        const QJsonObject auth = server->issueTokens(QStringLiteral("u1"), SessionStore::instance().deviceId);
        SessionStore::instance().save(auth.value("accessToken").toString(), auth.value("refreshToken").toString(), QStringLiteral("u1"));
        Theme::instance();
        // People with no chat with the signed-in user.
        dev::User peter;
        peter.id = QStringLiteral("u8");
        peter.displayName = QStringLiteral("Пётр Лебедев");
        peter.username = QStringLiteral("petr");
        server->addUser(peter);
        dev::User vera;
        vera.id = QStringLiteral("u9");
        vera.displayName = QStringLiteral("Вера Орлова");
        vera.username = QStringLiteral("vera");
        server->addUser(vera);
        // The Store is filled before the tests start, because chatNamed() and the panels read
        // chats from it without loading them first.
        QVERIFY(reload());
        host = new QWidget;
        host->resize(1100, 800);
        // The host has to be on screen: the hover test skips rows that are not visible, and a
        // tooltip needs a shown widget.
        host->show();
    }

    void cleanupTestCase()
    {
        delete host;
    }

    void cleanup()
    {
        // Deleted at once rather than with deleteLater(), so no panel of one test is left to react
        // to signals or late answers during the next. findChildren() returns a list of its own,
        // which deleting the windows does not disturb.
        for (ProfileWindow *w : host->findChildren<ProfileWindow *>())
            delete w;
        // Faults with a count of -1 would otherwise stay in force for the tests that follow, also
        // when a test stops early at a failed check.
        server->clearFaults();
    }

    void memberOrderTables_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");
        // Role comes before presence: offline Яков leads as Owner, and online Алла comes last as a
        // plain member. Presence decides inside one role, so online Борис precedes offline Вадим.
        QTest::newRow("offline owner before online admins, offline admin before online members")
            << QStringList{"Admin:1:Борис", ":1:Алла", "Owner:0:Яков", "Admin:0:Вадим"}
            << QStringList{"Яков", "Борис", "Вадим", "Алла"};
        // Inside one role presence comes before the name: Юрий is online and leads, although Анна
        // is earlier in the alphabet.
        QTest::newRow("an online late name before an offline early one")
            << QStringList{"Member:0:Анна", "Member:1:Юрий"} << QStringList{"Юрий", "Анна"};
        // The role is compared with its exact case, so "owner" earns no rank and offline admin Яна
        // goes ahead of Аркадий.
        QTest::newRow("owner in lower case ranks as a member")
            << QStringList{"owner:0:Аркадий", "Admin:0:Яна"} << QStringList{"Яна", "Аркадий"};
        // Comparing code points would give Adam, Zoe, Ёжик, Евгений, Яна, жанна: Ё is encoded
        // before А, small letters come after all the capitals, and Latin comes before Cyrillic.
        QTest::newRow("Russian collation: Ё between Е and Ж, case ignored, Cyrillic before Latin")
            << QStringList{":0:Яна", ":0:Ёжик", ":0:жанна", ":0:Евгений", ":0:Zoe", ":0:Adam"}
            << QStringList{"Евгений", "Ёжик", "жанна", "Яна", "Adam", "Zoe"};
        QTest::newRow("one element") << QStringList{":0:Олег"} << QStringList{"Олег"};
        QTest::newRow("empty") << QStringList{} << QStringList{};
    }

    void memberOrderTables()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        QLocale::setDefault(QLocale::c()); // the process locale must not matter
        QList<Person> list = people(input);
        std::sort(list.begin(), list.end(), members::byMemberOrder);
        QCOMPARE(names(list), expected);
        // The panel's keyed partial sort gives the same head.
        QHash<QString, Person> table;
        // A QHash keeps no order of its own, so the right head can come only from the sorting
        // inside firstMembers().
        for (const Person &p : people(input))
            table.insert(p.id, p);
        // A limit of 200 is larger than any table here and so returns the whole list in order.
        QCOMPARE(names(members::firstMembers(table, 200)), expected);
        // With a limit of 2 the four-person row must give Яков and Борис. mid() copes with shorter
        // lists, so the one-element and empty rows expect one name and none.
        QCOMPARE(names(members::firstMembers(table, 2)), expected.mid(0, 2));
    }

    void adminAndCandidateOrders()
    {
        // Presence plays no part in this order: offline Анна stands before online Борис. Яков
        // leads through the exact role "Owner", while "owner" does not lift Вика above the others.
        QList<Person> admins = people({"Admin:1:Борис", "Owner:0:Яков", "Admin:0:Анна", "owner:1:Вика"});
        std::sort(admins.begin(), admins.end(), members::byAdminOrder);
        QCOMPARE(names(admins), (QStringList{"Яков", "Анна", "Борис", "Вика"}));
        // Neither role nor presence counts here: Яков is the owner and still comes last by name.
        QList<Person> byName = people({"Owner:0:Яков", ":0:Ёлка", ":1:Дина"});
        std::sort(byName.begin(), byName.end(), members::byName);
        QCOMPARE(names(byName), (QStringList{"Дина", "Ёлка", "Яков"}));
        QList<members::Candidate> candidates{{"a", "Юлия"}, {"b", "Антон"}, {"c", "Ярослав"}, {"d", "Борис"}};
        // The comparator keeps a pointer to this set, so the set has to live until the sort is
        // done. The chosen a and c come first, by name among themselves as Юлия and Ярослав, then
        // the rest as Антон and Борис.
        const QSet<QString> chosen{"c", "a"};
        std::sort(candidates.begin(), candidates.end(), members::ByChosenFirst{&chosen});
        QStringList order;
        for (const auto &c : candidates)
            order.append(c.displayName);
        QCOMPARE(order, (QStringList{"Юлия", "Ярослав", "Антон", "Борис"}));
    }

    void textHelpers()
    {
        using profile::plural;
        const QString one = QStringLiteral("участник"), few = QStringLiteral("участника"), many = QStringLiteral("участников");
        // Russian picks the form by the last digit, so 21 and 101 go with 1, and 24 goes with 3.
        // Numbers ending in 11 to 14 are the exception, which is why 112 takes the third form and
        // not the one used for 2.
        const QList<QPair<int, QString>> counts{{1, one}, {21, one}, {3, few}, {24, few}, {11, many}, {12, many},
                                                {14, many}, {112, many}, {0, many}, {5, many}, {101, one}};
        for (const auto &[n, form] : counts)
            QCOMPARE(plural(n, one, few, many), QStringLiteral("%1 %2").arg(n).arg(form));

        // U+200B has no width but allows a line break, so a long path or file name can wrap
        // without a visible change.
        const QChar zw(0x200B);
        // A break is allowed after the slash and after the dot. The next check shows that text
        // which already has a space comes back unchanged.
        QCOMPARE(profile::wrappable(QStringLiteral("a/b.c")), QStringLiteral("a/") + zw + QStringLiteral("b.") + zw + QStringLiteral("c"));
        QCOMPARE(profile::wrappable(QStringLiteral("a b/c")), QStringLiteral("a b/c"));

        // The date is passed in, so the ages do not depend on the day the test runs. On 1 March
        // 2026 someone born on 29 February 2000 has turned 26, while someone born on 2 March 2000
        // is still 25 for one more day.
        const QDate today(2026, 3, 1);
        QCOMPARE(profile::birthDateText(QStringLiteral("2000-02-29T00:00:00Z"), today), QStringLiteral("29 февраля 2000 (26 лет)"));
        QCOMPARE(profile::birthDateText(QStringLiteral("2000-03-02T00:00:00Z"), today), QStringLiteral("2 марта 2000 (25 лет)"));
        // A birth date in the future is shown without an age. So is the one from 1890 below, which
        // would give 136 years. Text that is not a date gives an empty string.
        QCOMPARE(profile::birthDateText(QStringLiteral("2030-01-01T00:00:00Z"), today), QStringLiteral("1 января 2030"));
        QCOMPARE(profile::birthDateText(QStringLiteral("1890-01-01T00:00:00Z"), today), QStringLiteral("1 января 1890"));
        QCOMPARE(profile::birthDateText(QStringLiteral("вчера"), today), QString());

        Person owner;
        owner.role = QStringLiteral("Owner");
        QCOMPARE(profile::memberRoleText(owner, true), QStringLiteral("владелец"));
        // The second argument chooses between two words for the same role. It does not help a role
        // written as "owner", which gets no caption, just as it gets no rank in the member order.
        QCOMPARE(profile::memberRoleText(owner, false), QStringLiteral("создатель"));
        owner.role = QStringLiteral("owner");
        QCOMPARE(profile::memberRoleText(owner, false), QString());

        Person bot;
        bot.isBot = true;
        bot.isOnline = true;
        // Being a bot outweighs being online: this person has both flags set and is still
        // described as a bot.
        QCOMPARE(profile::lastSeenText(bot, {}), QStringLiteral("бот"));
        // The person passed in is not online, so here the service's answer decides. With nothing
        // known the text is the same as for a hidden last visit.
        QCOMPARE(profile::lastSeenText(Person(), QJsonObject{{"isOnline", true}}), QStringLiteral("в сети"));
        QCOMPARE(profile::lastSeenText(Person(), QJsonObject{{"lastSeenHidden", true}}), QStringLiteral("был(а) недавно"));
        QCOMPARE(profile::lastSeenText(Person(), {}), QStringLiteral("был(а) недавно"));
    }

    void copyRowFlashesAndRestoresItsCaption()
    {
        // Under a manual clock time moves only through advance(), so the delayed restore of the
        // caption can be checked to the millisecond without real waiting.
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QWidget parent;
        QWidget *row = profile::infoRow(QStringLiteral("person"), QStringLiteral("+79990000002"), QStringLiteral("Телефон"), &parent,
                                        profile::copyAction(QStringLiteral("+79990000002")), true);
        parent.resize(320, 60);
        row->resize(320, 60);
        QLabel *caption = row->findChild<QLabel *>(QStringLiteral("muted"));
        QVERIFY(caption);
        QTest::mouseClick(row, Qt::RightButton, {}, QPoint(10, 10)); // not the left button: nothing
        QCOMPARE(caption->text(), QStringLiteral("Телефон"));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("+79990000002"));
        QCOMPARE(caption->text(), QStringLiteral("Скопировано"));
        clock.advance(1000);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10)); // again: another restore is scheduled
        // The clock now stands at 1500 ms. The caption is back already, counted from the first
        // click, and the second click at 1000 ms did not put that off.
        clock.advance(500);
        QCOMPARE(caption->text(), QStringLiteral("Телефон"));
        // At 2500 ms the second click's restore is due as well. It has to bring back the original
        // caption and not "Скопировано", which was on show when that click came.
        clock.advance(1000);
        QCOMPARE(caption->text(), QStringLiteral("Телефон"));
    }

    void headerGeometryAndPhotoPaging()
    {
        profile::Hero hero({"/a.png", "/b.png", "/c.png"}, QStringLiteral("Мария"), QStringLiteral("u2"), nullptr);
        // At 400 the height is 0.82 of the width. The same factor would give 246 at 300 and 492 at
        // 600, so 280 and 440 show that the height is held within a lower and an upper limit.
        QCOMPARE(hero.heightForWidth(300), 280);
        QCOMPARE(hero.heightForWidth(400), 328);
        QCOMPARE(hero.heightForWidth(600), 440);
        // At this width the outer 30 % are 120 pixels each: x = 40 falls in the left zone, x = 380
        // in the right one and x = 200 between them.
        hero.resize(400, 328);
        int opened = -1;
        hero.onOpenPhoto = [&](const QStringList &, int index) { opened = index; };
        bool back = false;
        hero.onBack = [&] { back = true; };
        QTest::mouseClick(&hero, Qt::LeftButton, {}, QPoint(40, 200));   // left 30 %: back, wrapping
        QCOMPARE(hero.photo, 2);
        QTest::mouseClick(&hero, Qt::LeftButton, {}, QPoint(380, 200));  // right 30 %: forward, wrapping
        QCOMPARE(hero.photo, 0);
        QTest::mouseClick(&hero, Qt::LeftButton, {}, QPoint(200, 200));  // the middle opens the viewer
        QCOMPARE(opened, 0);
        QTest::mouseClick(&hero, Qt::LeftButton, {}, QPoint(20, 20));    // no back button: photo paging
        QVERIFY(!back);
        QCOMPARE(hero.photo, 2);
        // The same point in the top left corner now means back: onBack runs and the photo stays at
        // 2. In the click before, without the flag, it paged from 0 to 2.
        hero.canGoBack = true;
        QTest::mouseClick(&hero, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(back);
        QCOMPARE(hero.photo, 2);
    }

    void giftsShowSixteenOfTwenty()
    {
        InfoPanel *panel = openUser(QStringLiteral("u3"));
        QTRY_COMPARE_WITH_TIMEOUT(panel->gifts.size(), 20, 5000);
        // The gifts reach the panel before the body shows them, because the rebuild comes in a
        // later turn of the event loop. Hence a second wait, for the grid itself.
        QTRY_VERIFY_WITH_TIMEOUT(panel->body->findChild<QWidget *>(QStringLiteral("gifts")), 2000);
        QWidget *grid = panel->body->findChild<QWidget *>(QStringLiteral("gifts"));
        // The panel holds all 20 gifts, but the grid stops at 16. The layout counts four items, so
        // the labels sit inside those items and not directly in it.
        QCOMPARE(grid->findChildren<QLabel *>().size(), 16);
        QCOMPARE(grid->layout()->count(), 4);
        const QString tip = grid->findChildren<QLabel *>().first()->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("\nот Ольга Кузнецова")), qPrintable(tip));
    }

    void themeChangeRestylesAndRebuilds()
    {
        InfoPanel *panel = openChat(chatNamed(QStringLiteral("Команда ВорнАрдиса")));
        // Lets the rebuilds that follow opening settle, so that the count read next moves only
        // because of the theme.
        QTest::qWait(100);
        const int built = panel->rebuildCount;
        const QString before = panel->styleSheet();
        // Takes the look that is not in use now, since choosing the current one again would change
        // nothing to observe.
        const QString look = Theme::instance().dark ? QStringLiteral("light") : QStringLiteral("dark");
        Theme::instance().setChoice(look);
        // The exact count matters: one theme change has to cost one rebuild, not one for each
        // thing it touches.
        QTRY_COMPARE_WITH_TIMEOUT(panel->rebuildCount, built + 1, 2000);
        QVERIFY(panel->styleSheet() != before);
        QVERIFY(panel->styleSheet().contains(Theme::instance().window.name()));
    }

    void personProfileFillsFromTheService()
    {
        InfoPanel *panel = openUser(QStringLiteral("u2"));
        QVERIFY(panel);
        QVERIFY(!panel->chatId.isEmpty()); // the direct chat with Maria
        // The person and the gifts are separate requests and may be answered in either order, so
        // both are waited for together.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->user.isEmpty() && panel->gifts.size() == 5, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->media && panel->media->itemCount() > 0, 5000);
        QCOMPARE(actionTexts(panel), (QStringList{"Написать", "Звонок", "Без звука", "Ещё"}));
        // The body is rebuilt once per event-loop turn after the answers: wait for that turn.
        auto labelTexts = [panel] {
            QStringList texts;
            for (QLabel *l : panel->body->findChildren<QLabel *>())
                texts.append(l->text());
            return texts;
        };
        QTRY_VERIFY_WITH_TIMEOUT(labelTexts().contains(QStringLiteral("Подарки · 5")), 5000);
        // Taken after the wait above, since the labels of an earlier body would lack what the
        // service sent. The checks below all read this one snapshot.
        const QStringList labels = labelTexts();
        QVERIFY(labels.contains(QStringLiteral("Москва")));
        QVERIFY(labels.contains(QStringLiteral("@maria")));
        QWidget *grid = panel->body->findChild<QWidget *>(QStringLiteral("gifts"));
        QVERIFY(grid);
        QCOMPARE(grid->findChildren<QLabel *>().size(), 5);
        bool deleteButton = false;
        for (QPushButton *b : panel->body->findChildren<QPushButton *>())
            deleteButton |= b->text() == QStringLiteral("Удалить переписку");
        QVERIFY(deleteButton);

        // A person without a direct chat: no mute button, no media, no delete button.
        panel->showUser(QStringLiteral("u8"));
        // These checks follow showUser() directly, without waiting: the chat id, the buttons and
        // the media list of the former person must be gone before any answer arrives.
        QVERIFY(panel->chatId.isEmpty());
        QCOMPARE(actionTexts(panel), (QStringList{"Написать", "Звонок", "Ещё"}));
        QVERIFY(!panel->media);
    }

    void groupProfileListsMembersInOrder()
    {
        const QString id = chatNamed(QStringLiteral("Команда ВорнАрдиса"));
        InfoPanel *panel = openChat(id);
        QVERIFY(panel);
        QCOMPARE(actionTexts(panel), (QStringList{"Без звука", "Управление"})); // the owner cannot leave
        const QList<QWidget *> rows = memberRows(panel);
        // The indexes below rest on the member order: u1 first as the owner, u2 next as the admin,
        // then the plain members, whose role caption is empty.
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.first()->property("memberId").toString(), QStringLiteral("u1"));
        QCOMPARE(rows.at(1)->property("memberId").toString(), QStringLiteral("u2")); // the admin
        auto *mine = qobject_cast<profile::MemberRow *>(rows.first());
        QVERIFY(mine);
        QVERIFY(mine->name.endsWith(QStringLiteral(" (вы)")));
        QCOMPARE(mine->role, QStringLiteral("создатель"));
        QCOMPARE(qobject_cast<profile::MemberRow *>(rows.at(1))->role, QStringLiteral("админ"));
        QCOMPARE(qobject_cast<profile::MemberRow *>(rows.at(2))->role, QString());
        // The owner holds 0x10: the invite link is asked for and shown.
        QTRY_VERIFY_WITH_TIMEOUT(panel->inviteLink.contains(QStringLiteral("/join/")), 5000);

        // Group -> member -> back: the group again, from the top, without a back button.
        // The invite link's rebuild replaced the rows; click one of the new ones, through a copy
        // of its callback as the row itself does.
        const QList<QWidget *> fresh = memberRows(panel);
        auto click = static_cast<profile::Clickable *>(fresh.at(3))->onClick;
        click();
        // Opening a member puts the group on the history. goBack() takes it off again, so the
        // history ends up empty and the chat id is the group's once more.
        QCOMPARE(panel->history.size(), 1);
        QVERIFY(!panel->userId.isEmpty());
        panel->goBack();
        QVERIFY(panel->history.isEmpty());
        QCOMPARE(panel->chatId, id);
        QVERIFY(panel->userId.isEmpty());
    }

    void aMembersMarksSayWhatTheyAreOnHover()
    {
        dev::User composer;
        composer.id = QStringLiteral("u12");
        composer.displayName = QStringLiteral("Ирина Ноты");
        composer.staffBadge = QStringLiteral("moderator");
        composer.isComposer = true;
        server->addUser(composer);
        dev::ChatRoom &room = dev::Chats::of(*server).createRoom(QStringLiteral("Group"), QStringLiteral("Хор"), QStringLiteral("u1"),
                                                                {QStringLiteral("u2"), QStringLiteral("u12")});
        // The id is copied because room refers to an entry in the server's rooms, and that entry
        // is removed at the end by this very id.
        const QString id = room.id;
        QVERIFY(reload());
        InfoPanel *panel = openChat(id);
        QVERIFY(panel);
        // The owner's invite link rebuilds the body once it comes: rows are looked up afresh.
        QTRY_VERIFY_WITH_TIMEOUT(panel->inviteLink.contains(QStringLiteral("/join/")), 5000);
        auto row = [panel](const char *memberId) -> profile::MemberRow * {
            // A replaced row can live on for a while after a rebuild, so invisible ones are
            // skipped and the row found is the one now on show.
            for (QWidget *w : memberRows(panel))
                if (auto *r = qobject_cast<profile::MemberRow *>(w); r && r->isVisible() && r->member.id == QLatin1String(memberId))
                    return r;
            return nullptr;
        };
        // The tip the row gives at that point once painted; empty when none shows.
        auto tipAt = [&row](const char *memberId, std::function<QPoint(const profile::MemberRow &)> where) {
            QToolTip::hideText();   // it goes a moment later
            (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
            profile::MemberRow *r = row(memberId);
            if (!r)
                return QStringLiteral("(no row)");
            // grab() paints the row right away. marksRect is worked out by painting, so it has to
            // happen before where() reads the rectangle.
            r->grab();
            const QPoint at = where(*r);
            // The help event is sent by hand instead of resting the mouse there and waiting for
            // the tooltip delay.
            QHelpEvent help(QEvent::ToolTip, at, r->mapToGlobal(at));
            QApplication::sendEvent(r, &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        const auto marks = [](const profile::MemberRow &r) { return r.marksRect.center().toPoint(); };
        const auto presence = [](const profile::MemberRow &) { return QPoint(60, 34); };
        // Two pixels to the right of where the marks begin. For u2 no tip is expected there, which
        // shows that the area answers only when there are marks.
        const auto afterName = [](const profile::MemberRow &r) { return QPoint(int(r.marksRect.x()) + 2, 14); };
        // Both marks share one tip, the staff badge first and the composer after it. The point on
        // the presence line of the same row must give none.
        QCOMPARE(tipAt("u12", marks), QStringLiteral("Модератор ВорнАрдис · Композитор"));
        QVERIFY(!row("u12")->marksRect.isEmpty());
        QCOMPARE(tipAt("u12", presence), QString());
        QCOMPARE(tipAt("u2", afterName), QString());
        QToolTip::hideText();
        // Takes the extra room off the server so that later chat lists do not contain it.
        dev::Chats::of(*server).rooms.remove(id);
    }

    void memberMenuByRoleAndRights_data()
    {
        QTest::addColumn<QString>("myRole");
        QTest::addColumn<int>("myRights");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("targetRole");
        QTest::addColumn<QStringList>("entries");
        const QString write = QStringLiteral("Написать");
        // The rights are a bit mask. The rows with 0x40 alone and 0x80 alone pin down which bit
        // opens which entries: the first allows appointing, the second removing and blocking. 255
        // sets both, along with the other low bits.
        QTest::newRow("owner on an admin") << "Owner" << 255 << "u3" << "Admin"
                                           << QStringList{write, "Права администратора…", "Снять с администраторов", "Удалить из группы", "Заблокировать"};
        QTest::newRow("owner on a member") << "Owner" << 255 << "u3" << "Member"
                                           << QStringList{write, "Назначить администратором", "Удалить из группы", "Заблокировать"};
        QTest::newRow("member on a member") << "Member" << 0 << "u3" << "Member" << QStringList{write};
        QTest::newRow("admin appointing only") << "Admin" << 0x40 << "u3" << "Member" << QStringList{write, "Назначить администратором"};
        QTest::newRow("admin removing only") << "Admin" << 0x80 << "u3" << "Member"
                                             << QStringList{write, "Удалить из группы", "Заблокировать"};
        // The target's role outweighs the caller's rights: with all eight bits set an admin still
        // gets nothing but the entry for writing.
        QTest::newRow("admin with every right on the owner") << "Admin" << 255 << "u4" << "Owner" << QStringList{write};
        // An empty list means that no menu opens at all, which the test checks through sawMenu.
        QTest::newRow("my own row opens nothing") << "Owner" << 255 << "u1" << "Owner" << QStringList{};
        QTest::newRow("a bot gets no write") << "Owner" << 255 << "u7" << "Member"
                                             << QStringList{"Назначить администратором", "Удалить из группы", "Заблокировать"};
    }

    void memberMenuByRoleAndRights()
    {
        QFETCH(QString, myRole);
        QFETCH(int, myRights);
        QFETCH(QString, target);
        QFETCH(QString, targetRole);
        QFETCH(QStringList, entries);
        dev::ChatRoom &room = team();
        // The copy keeps the roles, rights and membership as they were, so that one row's changes
        // do not reach the next.
        const QList<dev::ChatMember> original = room.members;
        if (std::none_of(room.members.begin(), room.members.end(), [](const dev::ChatMember &m) { return m.userId == QLatin1String("u7"); }))
            room.members.append({QStringLiteral("u7"), QStringLiteral("Member"), 0});
        // Gives u1 and the target the roles of the row and keeps the room at one owner at most.
        // When the target is to be Owner, as u4 is in one row, the remaining members all become
        // plain ones; otherwise only another Owner is lowered.
        for (dev::ChatMember &m : room.members) {
            if (m.userId == QLatin1String("u1")) {
                m.role = myRole;
                m.adminPermissions = myRights;
            } else if (m.userId == target) {
                m.role = targetRole;
            } else if (targetRole == QLatin1String("Owner") || m.role == QLatin1String("Owner")) {
                m.role = QStringLiteral("Member");
            }
        }
        QVERIFY(reload());
        InfoPanel *panel = openChat(room.id);
        Person member = Store::instance()->chat(room.id)->members.value(target);
        // Makes sure that the edited role has come back through the service before the menu is
        // judged by it.
        QCOMPARE(member.role, targetRole);
        ModalWatcher watcher;
        panel->memberMenu(member);
        QTRY_COMPARE(watcher.sawMenu, !entries.isEmpty());
        QCOMPARE(watcher.menuEntries, entries);
        room.members = original;
        QVERIFY(reload());
    }

    void standInEnforcesMemberRights()
    {
        dev::ChatRoom &room = team();
        const QList<dev::ChatMember> original = room.members;
        const QString base = QStringLiteral("/chats/%1").arg(room.id);
        // The text in what doubles as the failure message, so a failing row can be told from the
        // others in the loop.
        struct Case
        {
            const char *what;
            QString actor;
            QByteArray verb;
            QString path;
            QJsonObject body;
            int status;
        };
        // The order of the rows matters, as they all act on the same room. The refusals for u2 and
        // u3 come first. Then u4 is appointed, and only after that can the row about a new admin
        // mean anything; u5 is removed and u6 banned last.
        const QList<Case> cases{
            {"a member may not appoint", "u3", "PUT", base + "/members/u4/role", {{"userId", "u4"}, {"role", "Admin"}}, 403},
            {"an admin without 0x40 may not appoint", "u2", "PUT", base + "/members/u4/role", {{"userId", "u4"}, {"role", "Admin"}}, 403},
            {"an admin without 0x80 may not remove", "u2", "DELETE", base + "/members/u4", {}, 403},
            {"an admin without 0x80 may not ban", "u2", "POST", base + "/bans/u4", {}, 403},
            {"the owner cannot be removed", "u1", "DELETE", base + "/members/u1", {}, 400},
            {"the body names another member", "u1", "PUT", base + "/members/u4/role", {{"userId", "u5"}, {"role", "Admin"}}, 400},
            {"an unknown role", "u1", "PUT", base + "/members/u4/role", {{"userId", "u4"}, {"role", "Owner"}}, 400},
            {"a stranger sees no media", "u8", "GET", base + "/media?type=all&limit=60", {}, 403},
            {"an unknown media kind", "u1", "GET", base + "/media?type=video&limit=60", {}, 400},
            {"a member gets no invite link", "u3", "GET", base + "/invite", {}, 403},
            {"the owner gets the invite link", "u1", "GET", base + "/invite", {}, 200},
            {"a report needs a known reason", "u1", "POST", "/reports", {{"targetUserId", "u3"}, {"reason", "boring"}, {"chatId", ""}}, 400},
            {"a report of a person", "u1", "POST", "/reports", {{"targetUserId", "u3"}, {"reason", "fraud"}, {"chatId", ""}}, 200},
            {"the owner appoints", "u1", "PUT", base + "/members/u4/role", {{"userId", "u4"}, {"role", "Admin"}}, 204},
            {"a new admin without 0x80 may not ban", "u4", "POST", base + "/bans/u5", {}, 403},
            {"the owner removes", "u1", "DELETE", base + "/members/u5", {}, 204},
            {"the owner bans", "u1", "POST", base + "/bans/u6", {}, 204},
        };
        for (const Case &c : cases)
            QVERIFY2(statusAs(c.actor, c.verb, c.path, c.body) == c.status, c.what);
        const dev::Chats &chats = dev::Chats::of(*server);
        // A status alone does not prove that anything changed, so the server's own records are
        // checked as well.
        QCOMPARE(chats.member(room, QStringLiteral("u4"))->role, QStringLiteral("Admin"));
        QVERIFY(!chats.isMember(room, QStringLiteral("u5")));
        QVERIFY(room.banned.contains(QStringLiteral("u6")));
        // An admin who holds 0x80 still cannot touch the owner.
        for (dev::ChatMember &m : room.members)
            if (m.userId == QLatin1String("u2"))
                m.adminPermissions = 0xff;
        // u2 now holds all the rights and is refused with 403. The owner asking to remove himself
        // got 400 above, so the two cases are told apart.
        QCOMPARE(statusAs(QStringLiteral("u2"), "DELETE", base + "/members/u1"), 403);
        room.members = original;
        // Restoring the members does not lift the ban on u6, so the list of bans is emptied
        // separately.
        room.banned.clear();
        QVERIFY(reload());
    }

    void roleChangeFromTheMenuReachesTheService()
    {
        dev::ChatRoom &room = team();
        const QList<dev::ChatMember> original = room.members;
        InfoPanel *panel = openChat(room.id);
        const Person member = Store::instance()->chat(room.id)->members.value(QStringLiteral("u5"));
        ModalWatcher watcher;
        watcher.pick = QStringLiteral("Назначить администратором");
        QSignalSpy reloaded(Store::instance(), &Store::chatsChanged);
        QTest::qWait(100); // the invite link's answer and its rebuild
        // Read only after the panel has settled, so a higher count later on can be put down to the
        // role change.
        const int built = panel->rebuildCount;
        panel->memberMenu(member);
        // chatsChanged arrives after the service has taken the change and the chat list has been
        // read again. The panel follows in a later turn, which is why the rebuild is waited for
        // separately.
        QVERIFY(reloaded.wait(5000));
        QCOMPARE(Store::instance()->chat(room.id)->members.value(QStringLiteral("u5")).role, QStringLiteral("Admin"));
        QTRY_VERIFY_WITH_TIMEOUT(panel->rebuildCount > built, 2000);
        bool shown = false;
        for (QWidget *row : memberRows(panel))
            if (row->property("memberId") == QStringLiteral("u5"))
                shown = qobject_cast<profile::MemberRow *>(row)->role == QStringLiteral("админ");
        QVERIFY(shown);
        room.members = original;
        QVERIFY(reload());
    }

    void blockTwiceQuicklyStaysBlocked()
    {
        // Starts from a state without blocks, since the first click asks to block only if u3 is
        // not blocked yet.
        dev::Blocks::of(*server).blocked.clear();
        InfoPanel *panel = openUser(QStringLiteral("u3"));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->user.isEmpty(), 5000);
        server->clearRequestLog();
        ModalWatcher watcher;
        // Both clicks come before either answer: each asks to block.
        panel->toggleBlock(QStringLiteral("u3"), QStringLiteral("Дмитрий Петров"));
        panel->toggleBlock(QStringLiteral("u3"), QStringLiteral("Дмитрий Петров"));
        QTRY_COMPARE(watcher.boxes, 2);
        QTRY_COMPARE_WITH_TIMEOUT(logged("POST", QStringLiteral("/api/users/u3/block")), 2, 5000);
        // Leaves time for late answers and for a stray DELETE, which would show that the second
        // click had been taken as a request to unblock.
        QTest::qWait(200);
        QVERIFY(dev::Blocks::of(*server).isBlocked(QStringLiteral("u1"), QStringLiteral("u3")));
        QVERIFY(panel->blocked);
        QCOMPARE(logged("DELETE", QStringLiteral("/block")), 0);

        // Unblocking asks nothing and sends DELETE.
        watcher.boxes = 0;
        panel->toggleBlock(QStringLiteral("u3"), QStringLiteral("Дмитрий Петров"));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->blocked, 5000);
        QCOMPARE(watcher.boxes, 0);
        QVERIFY(!dev::Blocks::of(*server).isBlocked(QStringLiteral("u1"), QStringLiteral("u3")));
    }

    void lateAnswerForAnotherPersonIsDropped()
    {
        // Two people without a direct chat share the empty chat id.
        dev::Blocks::of(*server).blocked[QStringLiteral("u1")].insert(QStringLiteral("u8"));
        // Holds back what the service says about u8 for 400 ms, while the answers for u9 come
        // without delay. The u8 data is therefore still on its way when the panel already shows
        // u9.
        server->addHttpFault({QStringLiteral("/api/users/u8"), 0, 400, -1, {}});
        server->addHttpFault({QStringLiteral("/api/gifts/user/u8"), 0, 400, -1, {}});
        InfoPanel *panel = openUser(QStringLiteral("u8"));
        // Both people leave the chat id empty, so comparing chat ids cannot tell whose answer has
        // arrived. The user id has to decide.
        panel->showUser(QStringLiteral("u9"));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->user.isEmpty(), 5000);
        QTest::qWait(700); // u8's delayed answers arrive meanwhile
        // Shows that the block state of u8, who is blocked, really was asked for. That blocked
        // stays false for u9 then means the answer was dropped.
        QTRY_COMPARE_WITH_TIMEOUT(logged("GET", QStringLiteral("/api/users/u8/block")), 1, 2000);
        QCOMPARE(panel->userId, QStringLiteral("u9"));
        QCOMPARE(panel->user.value("id").toString(), QStringLiteral("u9"));
        QVERIFY(!panel->blocked);
        QCOMPARE(panel->currentChat().members.value(QStringLiteral("u9")).displayName, QStringLiteral("Вера Орлова"));
        dev::Blocks::of(*server).blocked.clear();
    }

    void mediaPagingSurvivesRebuilds()
    {
        const QString id = chatNamed(QStringLiteral("Команда ВорнАрдиса"));
        server->clearRequestLog();
        InfoPanel *panel = openChat(id);
        // A QPointer turns null when the list is deleted, which is how the last check sees that
        // the old list is gone.
        QPointer<MediaList> media = panel->media;
        QVERIFY(media);
        // The first page holds 60 entries. More remain, so hasMore must be true; the second page
        // is the last one and turns it off.
        QTRY_VERIFY_WITH_TIMEOUT(!media->loading && media->itemCount() == 60, 5000);
        QVERIFY(media->hasMore);
        media->loadMore();
        QTRY_VERIFY_WITH_TIMEOUT(!media->loading && media->itemCount() > 60, 5000);
        QVERIFY(!media->hasMore);
        const int shown = media->itemCount();
        const QString mediaPath = QStringLiteral("/api/chats/%1/media").arg(id);
        QCOMPARE(logged("GET", mediaPath), 2);
        QString query;
        // Each match overwrites the one before, so the query kept is that of the second page,
        // which has to carry the cursor.
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path == mediaPath)
                query = r.query;
        // The colons of the time in the cursor have to travel as %3A, so their encoded form is
        // looked for along with the parameter itself.
        QVERIFY2(query.contains(QStringLiteral("before=")) && query.contains(QStringLiteral("%3A")), qPrintable(query));

        // A burst of chat-list changes (incoming messages): one rebuild, same list, no request.
        const int before = panel->rebuildCount;
        emit Store::instance()->chatsChanged();
        emit Store::instance()->chatsChanged();
        emit Store::instance()->chatsChanged();
        QTRY_COMPARE_WITH_TIMEOUT(panel->rebuildCount, before + 1, 2000);
        // The count has already reached its target, so this pause is there to catch a second
        // rebuild that would come late.
        QTest::qWait(50);
        QCOMPARE(panel->rebuildCount, before + 1);
        // The rebuild takes over the same MediaList object with the pages it has loaded, so
        // nothing is fetched again and the number of requests stays at 2.
        QCOMPARE(panel->media, media.data());
        QCOMPARE(media->itemCount(), shown);
        QCOMPARE(logged("GET", mediaPath), 2);

        // Another chat starts a list of its own at the first tab.
        media->setTab(2);
        QCOMPARE(panel->mediaTab, 2);
        panel->showChat(chatNamed(QStringLiteral("Клуб путешественников")));
        QCOMPARE(panel->mediaTab, 0);
        QTRY_VERIFY(!media);
    }

    void photosAndSharedMediaOpenTheProgramsViewers()
    {
        dev::Chats &chats = dev::Chats::of(*server);
        dev::ChatRoom &room = chats.createRoom(QStringLiteral("Group"), QStringLiteral("Фотоальбом"), QStringLiteral("u1"), {QStringLiteral("u2")});
        room.avatarUrl = QStringLiteral("/uploads/album.png");
        const QString id = room.id;
        chats.post(id, QStringLiteral("u2"), QStringLiteral("![image](/uploads/one.png)"));
        chats.post(id, QStringLiteral("u2"), QStringLiteral("![file](/uploads/clip.mp4|Клип.mp4)"));
        chats.post(id, QStringLiteral("u2"), QStringLiteral("![image](/uploads/two.png)"));
        QVERIFY(reload());
        InfoPanel *panel = openChat(id);
        QVERIFY(panel);
        QWidget *window = host->window();
        auto viewers = [window] { return window->findChildren<ImageViewer *>().size() + window->findChildren<VideoViewer *>().size(); };
        // The viewers have to lie over the program's window as its children, so no dialog of its
        // own may be visible while one is open.
        auto noDialog = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<QDialog *>(w) && w->isVisible())
                    return false;
            return true;
        };

        // The header's photo: the middle of the picture opens it over the whole window.
        auto *hero = panel->body->findChild<profile::Hero *>();
        QVERIFY(hero);
        QCOMPARE(hero->avatars, QStringList{QStringLiteral("/uploads/album.png")});
        QTest::mouseClick(hero, Qt::LeftButton, {}, QPoint(hero->width() / 2, hero->height() / 2));
        // Escape both closes and deletes the viewer. The QPointer lets the test wait for that
        // without touching a dead object.
        QPointer<ImageViewer> photo = window->findChild<ImageViewer *>();
        QVERIFY(photo);
        QVERIFY(noDialog());
        QCOMPARE(photo->geometry(), window->rect());
        QCOMPARE(photo->currentUrl(), QStringLiteral("/uploads/album.png"));
        QTest::keyClick(photo, Qt::Key_Escape);
        QTRY_VERIFY(!photo);

        // Shared media, newest first: two.png, the clip, one.png. A picture opens among the
        // pictures alone, at its own place.
        MediaList *media = panel->media;
        QVERIFY(media);
        QTRY_VERIFY_WITH_TIMEOUT(!media->loading && media->itemCount() == 3, 5000);
        // The positions are found by address, so the clicks below do not depend on how the list
        // mixes pictures and videos.
        int imageAt = -1, videoAt = -1;
        for (int i = 0; i < media->itemCount(); ++i) {
            if (media->items.at(i).attachment.url == QLatin1String("/uploads/one.png"))
                imageAt = i;
            if (media->items.at(i).attachment.url == QLatin1String("/uploads/clip.mp4"))
                videoAt = i;
        }
        QVERIFY(imageAt >= 0 && videoAt >= 0);
        QTest::mouseClick(media, Qt::LeftButton, {}, media->items.at(imageAt).rect.center().toPoint());
        QPointer<ImageViewer> picture = window->findChild<ImageViewer *>();
        QVERIFY(picture);
        QCOMPARE(picture->currentUrl(), QStringLiteral("/uploads/one.png"));
        // Counted among the pictures alone, two.png is 0 and one.png is 1. With the clip counted
        // it would be 2. Stepping back by one therefore leads to two.png.
        QCOMPARE(picture->currentIndex(), 1);
        picture->step(-1);
        QCOMPARE(picture->currentUrl(), QStringLiteral("/uploads/two.png"));
        picture->close();
        QTRY_VERIFY(!picture);

        // A video plays in the program's video viewer, with its controls.
        QTest::mouseClick(media, Qt::LeftButton, {}, media->items.at(videoAt).rect.center().toPoint());
        QPointer<VideoViewer> video = window->findChild<VideoViewer *>();
        QVERIFY(video);
        QVERIFY(noDialog());
        QCOMPARE(video->geometry(), window->rect());
        QVERIFY(!video->refused());
        // Only the end is compared, because the server's address in front changes with the port.
        QVERIFY(video->mediaPlayer()->source().toString().endsWith(QLatin1String("/uploads/clip.mp4")));
        QTest::keyClick(video, Qt::Key_Escape);
        QTRY_VERIFY(!video);
        QCOMPARE(viewers(), 0);
    }

    void tabSwitchDuringALoadAsksForTheNewTab()
    {
        const QString id = chatNamed(QStringLiteral("Команда ВорнАрдиса"));
        // The count of 1 limits the 300 ms delay to the first media request, so the page for the
        // second tab can overtake it.
        server->addHttpFault({QStringLiteral("/api/chats/") + id + QStringLiteral("/media"), 0, 300, 1, {}});
        InfoPanel *panel = openChat(id);
        MediaList *media = panel->media;
        QVERIFY(media->loading);
        media->setTab(1);
        // Switching tabs must not wait for the load in progress: the second request is made at
        // once, within setTab().
        QCOMPARE(media->requests, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!media->loading, 5000);
        // Waits past the 300 ms, so the late page has arrived before the list is checked. Had it
        // been accepted, entries of other kinds would stand among the files.
        QTest::qWait(400); // the first tab's late page
        QCOMPARE(media->tab, 1);
        QVERIFY(media->itemCount() > 0);
        for (const MediaList::Item &item : media->items)
            QCOMPARE(item.attachment.kind, QStringLiteral("file"));
        QCOMPARE(media->items.first().attachment.name, QStringLiteral("План работ на квартал.pdf"));
    }

    void modalMenuOutlivesARebuild()
    {
        const QString id = chatNamed(QStringLiteral("Команда ВорнАрдиса"));
        InfoPanel *panel = openChat(id);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->inviteLink.isEmpty(), 5000);
        QTest::qWait(50);
        QPointer<QWidget> row;
        for (QWidget *w : memberRows(panel))
            if (w->property("memberId") == QStringLiteral("u3"))
                row = w;
        QVERIFY(row);
        ModalWatcher watcher;
        bool aliveDuringMenu = false;
        const int before = panel->rebuildCount;
        // Runs while the menu opened from the row is still up. The rebuild comes in a later turn
        // of the event loop, so the function waits for it itself and then notes whether the row
        // still exists.
        watcher.whileOpen = [&] {
            emit Store::instance()->chatsChanged();
            QTest::qWait(50);
            aliveDuringMenu = row && panel->rebuildCount == before + 1;
        };
        // The callback belongs to the row. Deleting the row during the rebuild would destroy the
        // callback while it is still running, so the row has to outlast the menu.
        static_cast<profile::Clickable *>(row.data())->onMenu();
        QTRY_VERIFY(watcher.sawMenu);
        QVERIFY(aliveDuringMenu);
        QTRY_VERIFY_WITH_TIMEOUT(!row, 2000); // deleted once the menu is gone
    }

    void writeCreatesTheDirectChatOnce()
    {
        // The window closes by itself once the chat opens, so it is held by a QPointer that the
        // test can watch.
        QPointer<ProfileWindow> window = ProfileWindow::showUser(host, QStringLiteral("u9"));
        InfoPanel *panel = window->panel;
        server->clearRequestLog();
        QSignalSpy opened(window.data(), &ProfileWindow::openChat);
        // Three calls before any answer stand for impatient clicks. They must share one pending
        // wait, giving one POST and one openChat signal.
        panel->openDirect(QStringLiteral("u9"));
        panel->openDirect(QStringLiteral("u9"));
        panel->openDirect(QStringLiteral("u9"));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 5000);
        QCOMPARE(logged("POST", QStringLiteral("/api/chats/direct")), 1);
        const QString id = opened.first().first().toString();
        // By the time openChat is emitted the Store already knows the chat, so the receiver can
        // show it at once.
        QVERIFY(Store::instance()->chat(id));
        QTRY_VERIFY(!window); // the profile closes once the chat opens
        // My own id does nothing.
        InfoPanel *again = openUser(QStringLiteral("u1"));
        again->openDirect(QStringLiteral("u1"));
        QTest::qWait(100);
        QCOMPARE(logged("POST", QStringLiteral("/api/chats/direct")), 1);
    }

    void writeGivesUpWhenTheChatNeverShows()
    {
        InfoPanel *panel = openUser(QStringLiteral("u8"));
        QVERIFY(panel->chatId.isEmpty());
        // The chat list cannot be read, so the created chat never shows up.
        server->addHttpFault({QStringLiteral("/api/chats"), 500, 0, -1, "GET"});
        QSignalSpy problems(Store::instance(), &Store::problem);
        QSignalSpy opened(panel, &InfoPanel::openChat);
        // Put in place before openDirect(), so that the time limit it starts runs on this clock.
        // The network still works in real time through the event loop.
        ManualClock clock;
        ManualClock::Scope scope(clock);
        panel->openDirect(QStringLiteral("u8"));
        QTRY_VERIFY_WITH_TIMEOUT(logged("GET", QStringLiteral("/api/chats")) > 0 && problems.size() >= 1, 5000);
        QVERIFY(!panel->waitingDirect.isEmpty());
        // Drops the messages about the failed list, so that the count after the time limit covers
        // the message about the chat alone.
        problems.clear();
        // Moving on by exactly the limit has to be enough: one message appears, the waiting ends
        // and no chat is announced.
        clock.advance(InfoPanel::directWaitMs);
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems.first().first().toString().contains(QStringLiteral("Чат не открылся")));
        QVERIFY(panel->waitingDirect.isEmpty());
        QCOMPARE(opened.size(), 0);
        server->clearFaults();
    }

    void identifiersThatAreNotPlainSendNothing()
    {
        server->clearRequestLog();
        // Put into a path as it stands, this id would lead out of the users branch and into the
        // chats one.
        InfoPanel *panel = openUser(QStringLiteral("../chats/x"));
        QTest::qWait(200);
        for (const dev::LoggedRequest &r : server->requestLog())
            QVERIFY2(!r.path.contains(QStringLiteral("..")) && !r.path.contains(QStringLiteral("chats/x")), qPrintable(r.path));
        // A slash inside an id would add a segment to the path, so toggleBlock() has to stop
        // before it sends anything.
        panel->toggleBlock(QStringLiteral("a/b"), QStringLiteral("x"));
        QTest::qWait(100);
        QCOMPARE(logged("POST", QStringLiteral("/block")), 0);
    }

    void reportSendsTheChosenReason()
    {
        InfoPanel *panel = openUser(QStringLiteral("u8")); // no direct chat: an empty chat id
        server->clearRequestLog();
        QTimer chooser;
        chooser.setInterval(10);
        connect(&chooser, &QTimer::timeout, this, [] {
            QuestionCard *card = questions::shown();
            if (!card)
                return;
            // The card with a combo box is the one asking for the reason. A card without one gets
            // a plain Ok, so that it does not stay open.
            if (auto *reason = card->findChild<QComboBox *>()) {
                reason->setCurrentText(QStringLiteral("Мошенничество"));
                card->answer(QuestionCard::Yes);
            } else {
                card->answer(QuestionCard::Ok);
            }
        });
        chooser.start();
        panel->report(QStringLiteral("u8"), panel->chatId);
        QTRY_COMPARE_WITH_TIMEOUT(logged("POST", QStringLiteral("/api/reports")), 1, 5000);
        QJsonObject body;
        // Picks the report out of the log to check what was sent: the Russian caption chosen on
        // the card has to go out as the code "fraud", with u8 as the target and no chat.
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path == QLatin1String("/api/reports"))
                body = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(body.value("reason").toString(), QStringLiteral("fraud"));
        QCOMPARE(body.value("chatId").toString(), QString());
        QCOMPARE(body.value("targetUserId").toString(), QStringLiteral("u8"));
    }
};

// TestProfiles is a Q_OBJECT class declared in a .cpp, so its moc code has to be included here for
// the slots to be found and the program to link.
VORN_TEST_MAIN(TestProfiles, QApplication, QStringLiteral("VornArdis"))
#include "tst_profiles.moc"
