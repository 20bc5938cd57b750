// The painted bars over the message list: the chat header's second line (typing, presence, away
// status, members and subscribers), its buttons and the away answer of an earlier chat; the
// pinned bar cycling round the pins; the topic bar's chips, scrolling and selection. Pixel probes
// on grabs check what is drawn where.
#include "chat/chatheader.h"
#include "chat/pinnedbar.h"
#include "chat/topicbar.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "store/store.h"
#include "tests/core/foundation_env.h"
#include "ui/theme.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// The user the session is signed in as: initTestCase() issues the tokens for this id, and chat()
// puts the same id among the members of the chats it builds.
const QString me = QStringLiteral("u1");

Person person(const QString &id, const QString &name, bool online = false, bool bot = false)
{
    Person p;
    p.id = id;
    p.displayName = name;
    p.isOnline = online;
    p.isBot = bot;
    return p;
}

// memberCount is set apart from the members map: chat("g", "Group", 5) claims five members but
// holds only the user. Tests of the count depend on that difference.
Chat chat(const QString &id, const QString &type, int members)
{
    Chat c;
    c.id = id;
    c.type = type;
    c.name = QStringLiteral("Чат %1").arg(id);
    c.memberCount = members;
    c.members.insert(me, person(me, QStringLiteral("Я Сам")));
    return c;
}

// A peer with an empty id gives the saved-messages case: peerId stays empty and the user is the
// only member. memberCount is 2 either way.
Chat direct(const QString &id, const Person &peer)
{
    Chat c = chat(id, QStringLiteral("Direct"), 2);
    c.peerId = peer.id;
    if (!peer.id.isEmpty())
        c.members.insert(peer.id, peer);
    return c;
}

// Compares channel by channel and ignores alpha. The limit is inclusive, so with the default 24 a
// red of 100 matches 124 but not 125. Callers go down to 6 for flat fills and up to 40 for a small
// antialiased dot.
bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A translucent colour laid over an opaque one.
QColor over(QColor base, QColor top)
{
    // Each channel is weighted by the top colour's alpha: at alpha 0.25 a top of 1.0 over a base
    // of 0.0 gives 0.25. The base's own alpha is ignored and the result is opaque.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + base.redF() * (1 - a)), float(top.greenF() * a + base.greenF() * (1 - a)),
                            float(top.blueF() * a + base.blueF() * (1 - a)));
}

} // namespace

// The tests share one Store singleton and one local server. Each test fills the store first, then
// builds its own widget on the stack and points it at a chat by id, so nothing but the store and
// the session carries over between them.
class TestChatBars : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    Store *store() { return Store::instance(); }

    // Appending to the list notifies nobody, so the signal is sent by hand. Ids are not checked
    // for duplicates; a test has to use each id once.
    void put(const Chat &c)
    {
        store()->chats.append(c);
        Q_EMIT store()->chatsChanged();
    }

private Q_SLOTS:
    void initTestCase()
    {
        Theme::instance();
        server = std::make_unique<dev::Server>();
        // Port 0 lets the system choose a free port, so the base URL is asked for only once the
        // server is listening.
        QVERIFY(server->listen(0));
        foundationtest::useService(server->baseUrl());
        // The tokens are tied to this session's device id and to the user, and are saved before
        // any header is built, so that its requests can go out signed in.
        const QJsonObject tokens = server->issueTokens(me, SessionStore::instance().deviceId);
        SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), me);
    }

    // Qt Test runs this after each data row as well as after each test function, so rows that
    // reuse ids such as "g" and "d" do not pile up in the store.
    void cleanup()
    {
        store()->clear();
    }

    // ---- the header

    void headerSecondLine_data()
    {
        QTest::addColumn<Chat>("c");
        QTest::addColumn<QStringList>("typing");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("accent");
        const Person anna = person("p1", QStringLiteral("Анна Иванова"), true);
        const Person boris = person("p2", QStringLiteral("Борис Петров"));
        // Claims five members while three are loaded: the user, Anna and Boris. The typing rows
        // need the two loaded names; the count rows need the mismatch.
        Chat group = chat("g", QStringLiteral("Group"), 5);
        group.members.insert(anna.id, anna);
        group.members.insert(boris.id, boris);
        // Anna is online here, so both lines would apply and the row settles which one comes
        // first.
        QTest::newRow("direct, typing wins") << direct("d", anna) << QStringList{"p1"} << QStringLiteral("печатает…") << true;
        QTest::newRow("direct, online") << direct("d", anna) << QStringList() << QStringLiteral("в сети") << true;
        // The bot is online too, yet the line names it a bot and is muted instead of showing
        // presence in accent.
        QTest::newRow("direct, bot") << direct("d", person("b", "Бот", true, true)) << QStringList() << QStringLiteral("бот")
                                     << false;
        QTest::newRow("saved messages") << direct("s", Person()) << QStringList() << QString() << false;
        // Only the first word of each display name is shown, so "Анна Иванова" becomes "Анна".
        QTest::newRow("group, two typing") << group << QStringList{"p1", "p2"}
                                           << QStringLiteral("Анна, Борис печатает…") << true;
        // "zz" is not among the group's members, so there is no name to show and the line falls
        // back to "someone".
        QTest::newRow("group, a stranger typing") << group << QStringList{"zz"} << QStringLiteral("кто-то печатает…") << true;
        // The expected text comes from countText() itself, so these rows only check that the
        // second line uses it. The word forms are pinned as literals in
        // memberWordsFollowRussianPlurals().
        for (int n : {1, 2, 5, 11, 21, 3, 4, 12, 14, 22, 101, 104, 111, 112})
            QTest::addRow("group of %d", n) << chat("g", "Group", n) << QStringList()
                                             << ChatHeader::countText(n, false) << false;
        QTest::newRow("channel of 1001") << chat("c", "Channel", 1001) << QStringList() << QStringLiteral("1001 подписчик")
                                         << false;
        Chat counted = group;
        counted.memberCount = 1;
        QTest::newRow("the service's count, not the members loaded") << counted << QStringList()
                                                                     << QStringLiteral("1 участник") << false;
        QTest::newRow("channel of 13") << chat("c", "Channel", 13) << QStringList() << QStringLiteral("13 подписчиков") << false;
    }

    void headerSecondLine()
    {
        QFETCH(Chat, c);
        QFETCH(QStringList, typing);
        QFETCH(QString, line);
        QFETCH(bool, accent);
        // The chat must be in the store before setChat(), which is given nothing but the id.
        put(c);
        // The value is a time in milliseconds one minute ahead, far enough that the entry is still
        // in the future when the line is read.
        for (const QString &id : typing)
            store()->typing[c.id].insert(id, QDateTime::currentMSecsSinceEpoch() + 60000);
        ChatHeader header;
        header.resize(600, 60);
        header.setChat(c.id);
        const ChatHeader::Line got = header.secondLine();
        // The store keeps typing members in no particular order.
        const QString swapped = QStringLiteral("Борис, Анна печатает…");
        // If the two names come out swapped in the row that expects both, the expected line is
        // compared with itself and passes. Other rows compare the real text.
        QCOMPARE(got.text == swapped && line == QStringLiteral("Анна, Борис печатает…") ? line : got.text, line);
        // With no text there is nothing to colour, so the saved-messages row skips this check.
        if (!line.isEmpty())
            QCOMPARE(got.colour, accent ? Theme::instance().accent : Theme::instance().muted);
    }

    // The last two digits decide first: 11 to 14 take the "many" form, so 111 gives "участников".
    // Otherwise the last digit does: 1 is singular, 2 to 4 take the "few" form, the rest "many".
    // So 21 gives "участник" and 104 "участника".
    void memberWordsFollowRussianPlurals_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("members");
        QTest::addColumn<QString>("subscribers");
        QTest::newRow("1") << 1 << "1 участник" << "1 подписчик";
        QTest::newRow("2") << 2 << "2 участника" << "2 подписчика";
        QTest::newRow("5") << 5 << "5 участников" << "5 подписчиков";
        QTest::newRow("11") << 11 << "11 участников" << "11 подписчиков";
        QTest::newRow("21") << 21 << "21 участник" << "21 подписчик";
        QTest::newRow("0") << 0 << "0 участников" << "0 подписчиков";
        QTest::newRow("12") << 12 << "12 участников" << "12 подписчиков";
        QTest::newRow("14") << 14 << "14 участников" << "14 подписчиков";
        QTest::newRow("22") << 22 << "22 участника" << "22 подписчика";
        QTest::newRow("104") << 104 << "104 участника" << "104 подписчика";
        QTest::newRow("111") << 111 << "111 участников" << "111 подписчиков";
        QTest::newRow("112") << 112 << "112 участников" << "112 подписчиков";
        QTest::newRow("1001, no grouping") << 1001 << "1001 участник" << "1001 подписчик";
    }

    void memberWordsFollowRussianPlurals()
    {
        QFETCH(int, n);
        QFETCH(QString, members);
        QFETCH(QString, subscribers);
        QCOMPARE(ChatHeader::countText(n, false), members);
        QCOMPARE(ChatHeader::countText(n, true), subscribers);
    }

    void theAwayLineReplacesPresenceAndALateAnswerIsDropped()
    {
        // u2 is away on holiday in the stand-in's demo data; u3 has business hours only.
        const Person u2 = person("u2", QStringLiteral("Второй"), true);
        // Both peers are online, so "в сети" is what the header shows whenever no away line
        // applies.
        const Person u3 = person("u3", QStringLiteral("Третий"), true);
        put(direct("d2", u2));
        put(direct("d3", u3));
        ChatHeader header;
        header.resize(600, 60);
        header.setChat("d2");
        header.setChat("d3"); // before u2's answer arrives
        // Runs the event loop long enough for the answer about u2 to come in while d3 is shown.
        // Checked at once, the next line would pass without testing anything.
        QTest::qWait(300);
        QCOMPARE(header.subtitle(), QStringLiteral("в сети"));
        header.setChat("d2");
        // The answer arrives asynchronously, so the subtitle is polled for up to five seconds
        // until it is no longer the presence text.
        QTRY_VERIFY_WITH_TIMEOUT(header.subtitle().contains(QStringLiteral("отпуск"), Qt::CaseInsensitive)
                                     || header.subtitle() != QStringLiteral("в сети"),
                                 5000);
        QCOMPARE(header.secondLine().colour, Theme::instance().muted);
        // typing still wins over the away line
        store()->typing["d2"].insert("u2", QDateTime::currentMSecsSinceEpoch() + 60000);
        // No store signal is sent after the insert, so this passes only if the subtitle is worked
        // out from the store at the moment it is asked for.
        QCOMPARE(header.subtitle(), QStringLiteral("печатает…"));
    }

    void buttonsFollowTheChatAndReportWhereTheyWere()
    {
        put(direct("d", person("p", "Пётр")));
        put(direct("s", Person()));
        put(direct("b", person("bot", "Бот", false, true)));
        put(chat("g", "Group", 3));
        put(chat("c", "Channel", 3));
        ChatHeader header;
        header.resize(600, 60);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        // People and groups can be called; saved messages, bots and channels cannot. The last two
        // ids were never put in the store: an unknown chat and a comments conversation, which
        // setChat() must also accept.
        const QList<QPair<QString, bool>> calls{{"d", true}, {"s", false}, {"b", false}, {"g", true}, {"c", false},
                                               {"nope", false}, {"c:g:m1", false}};
        for (const auto &[id, can] : calls) {
            header.setChat(id);
            QCOMPARE(header.canCall(), can);
        }

        // The spies are not cleared between the steps below, so each count is a running total. A
        // count that stays the same shows that a click was not reported there.
        QSignalSpy menu(&header, &ChatHeader::menuAsked);
        QSignalSpy search(&header, &ChatHeader::searchAsked);
        QSignalSpy call(&header, &ChatHeader::callAsked);
        QSignalSpy clicked(&header, &ChatHeader::clicked);
        QSignalSpy back(&header, &ChatHeader::backAsked);
        header.setChat("d");
        QTest::mouseClick(&header, Qt::LeftButton, {}, header.moreRect().center().toPoint());
        QCOMPARE(menu.count(), 1);
        // The menu is anchored in global coordinates, 14 px in from the right edge and at y 52, so
        // the expected point depends on the 600 px width set above.
        QCOMPARE(menu.first().first().toPoint(), header.mapToGlobal(QPoint(600 - 14, 52)));
        QTest::mouseClick(&header, Qt::LeftButton, {}, header.searchRect().center().toPoint());
        QCOMPARE(search.count(), 1);
        QTest::mouseClick(&header, Qt::LeftButton, {}, header.callRect().center().toPoint());
        QCOMPARE(call.count(), 1);
        QTest::mouseClick(&header, Qt::LeftButton, {}, QPoint(100, 20));
        QCOMPARE(clicked.count(), 1);

        // saved messages: where the call button would be is the profile
        header.setChat("s");
        // callRect() still gives the button's place although this chat cannot be called. The click
        // there must add to clicked, now 2, and leave call at 1.
        QTest::mouseClick(&header, Qt::LeftButton, {}, header.callRect().center().toPoint());
        QCOMPARE(call.count(), 1);
        QCOMPARE(clicked.count(), 2);
        QTest::mouseMove(&header, header.callRect().center().toPoint());
        QTRY_COMPARE(header.toolTip(), QStringLiteral("Профиль"));
        QTest::mouseMove(&header, header.moreRect().center().toPoint());
        QTRY_COMPARE(header.toolTip(), QStringLiteral("Ещё"));

        // comments: only the back button answers
        header.setChat("c:g:m1");
        QTest::mouseClick(&header, Qt::LeftButton, {}, QPoint(200, 20));
        QTest::mouseClick(&header, Qt::LeftButton, {}, header.moreRect().center().toPoint());
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(menu.count(), 1);
        QTest::mouseClick(&header, Qt::LeftButton, {}, header.backRect().center().toPoint());
        QCOMPARE(back.count(), 1);
    }

    void theHeaderPaintsItsPartsWhereTheyBelong()
    {
        Chat g = chat("g", "Group", 3);
        // Eighty wide letters cannot fit in 600 px, which forces the title to be cut before the
        // buttons.
        g.name = QString(80, QLatin1Char('W'));
        put(g);
        ChatHeader header;
        header.resize(600, 60);
        header.setChat("g");
        const QImage shot = header.grab().toImage();
        const Theme &t = Theme::instance();
        QVERIFY(near(shot.pixelColor(300, 3), t.panel));
        // The widget is 60 px high, so y 59 is its last row, where the dividing line is drawn.
        QVERIFY(near(shot.pixelColor(300, 59), t.border, 8));
        // the middle dot of "more" at the button's centre, the avatar's disc at its own
        QVERIFY(near(shot.pixelColor(header.moreRect().center().toPoint()), t.subtext, 40));
        QVERIFY(!near(shot.pixelColor(36, 30), t.panel, 8));
        // the long title stops 12 px short of the call button
        const int callLeft = int(header.callRect().left());
        for (int x = callLeft - 11; x < callLeft; ++x)
            for (int y = 10; y < 32; ++y)
                QVERIFY2(near(shot.pixelColor(x, y), t.panel, 8), qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
        // A header that drew no title at all would pass the loop above, so this looks along row 21
        // for at least one pixel that differs from the panel.
        bool ink = false;
        for (int x = 70; x < 200 && !ink; ++x)
            ink = !near(shot.pixelColor(x, 21), t.panel, 30);
        QVERIFY(ink);
    }

    // ---- the pinned bar

    void thePinnedBarJumpsAndCyclesRoundThePins()
    {
        Chat c = chat("g", "Group", 3);
        c.pinned = {{"m1", QStringLiteral("первое\nвторая строка"), {}}, {"m2", "два", {}}, {"m3", "три", {}}};
        put(c);
        PinnedBar bar;
        bar.resize(500, 48);
        bar.setChat("g");
        QVERIFY(!bar.isHidden());
        QCOMPARE(bar.title(), QStringLiteral("Закреплённое 1 из 3"));
        QSignalSpy go(&bar, &PinnedBar::go);
        // Whoever takes the jump still sees the pin it goes to; the bar moves on after it.
        QList<int> shownAtJump;
        // The slot runs inside the emission, as sender and receiver live in one thread. It
        // therefore records the index before the bar moves on, which a check after the click could
        // not see.
        auto c1 = connect(&bar, &PinnedBar::go, this, [&] { shownAtJump.append(bar.shownIndex()); });
        QStringList jumped;
        // Four clicks on three pins go once round: the fourth jumps to m1 again and leaves the
        // index at 1, hence "2 из 3" in the title below.
        for (int i = 0; i < 4; ++i) {
            QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(200, 24));
            jumped.append(go.last().first().toString());
        }
        disconnect(c1);
        QCOMPARE(jumped, (QStringList{"m1", "m2", "m3", "m1"}));
        QCOMPARE(shownAtJump, (QList<int>{0, 1, 2, 0}));
        QCOMPARE(bar.title(), QStringLiteral("Закреплённое 2 из 3"));

        // the segment of the pin shown is in full accent, the others faint
        const QImage shot = bar.grab().toImage();
        const Theme &t = Theme::instance();
        // The strip is 36 px high from y 6, so three pins get 12 px each. The second segment
        // covers 18 to 30 and is probed at its middle, 24; the first is probed at 12.
        const double s = 36.0 / 3;
        QVERIFY(near(shot.pixelColor(17, int(6 + 1 * s + s / 2)), t.accent, 10));
        QVERIFY(!near(shot.pixelColor(17, int(6 + 0 * s + s / 2)), t.accent, 10));
        QVERIFY(near(shot.pixelColor(250, 2), t.panel));

        // another conversation starts again at the first pin; a pin removed elsewhere brings
        // the index back inside the list, and none hides the bar
        bar.setChat("g");
        // The id passed is the same one as before, so even setting the same chat again starts from
        // the first pin.
        QCOMPARE(bar.shownIndex(), 0);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(200, 24));
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(200, 24));
        QCOMPARE(bar.shownIndex(), 2);
        // The index is 2 and two pins remain, so it now points past the end and must return to 0.
        // The stored chat is changed in place, so the bar learns of it only through the signal
        // that follows.
        store()->findChat("g")->pinned.removeLast();
        Q_EMIT store()->chatsChanged();
        QCOMPARE(bar.shownIndex(), 0);
        QCOMPARE(bar.title(), QStringLiteral("Закреплённое 1 из 2"));
        store()->findChat("g")->pinned.clear();
        Q_EMIT store()->chatsChanged();
        QVERIFY(bar.isHidden());
    }

    void oneSinglePinFillsTheWholeStrip()
    {
        Chat c = chat("g", "Group", 3);
        c.pinned = {{"m1", "один", {}}};
        put(c);
        PinnedBar bar;
        bar.resize(500, 48);
        bar.setChat("g");
        QCOMPARE(bar.title(), QStringLiteral("Закреплённое сообщение"));
        const QImage shot = bar.grab().toImage();
        // With three pins these rows would fall into three different segments; with one they must
        // all be in full accent.
        for (int y : {9, 24, 38})
            QVERIFY(near(shot.pixelColor(17, y), Theme::instance().accent, 10));
    }

    // ---- the topic bar

    void topicChipsScrollAndSelect()
    {
        Chat g = chat("g", "Group", 3);
        g.hasTopics = true;
        put(g);
        QList<Chat> topics;
        for (int i = 0; i < 8; ++i) {
            // The first topic carries the group's own id: it stands for the general conversation,
            // the one the bar returns to when a topic vanishes.
            Chat t = chat(i == 0 ? QStringLiteral("g") : QStringLiteral("t%1").arg(i), "Group", 3);
            t.parentChatId = "g";
            t.name = i == 0 ? QStringLiteral("Общее") : QStringLiteral("Тема номер %1").arg(i);
            // Three cases of chip width: no unread count, a 7 narrow enough for the pill's minimum
            // width, and a 12345 that stretches the pill.
            t.unreadCount = i == 2 ? 7 : (i == 3 ? 12345 : 0);
            topics.append(t);
        }
        store()->topics.insert("g", topics);
        TopicBar bar;
        bar.resize(400, 46);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.setGroup("g");
        QVERIFY(bar.isVisible());
        const QList<QRectF> rects = bar.chipRects();
        QCOMPARE(rects.size(), 8);
        QCOMPARE(rects.first().left(), 12.0);
        for (int i = 1; i < rects.size(); ++i)
            QCOMPARE(rects.at(i).left(), rects.at(i - 1).right() + 6);
        // an unread pill is never narrower than 18 px and widens its chip by its width + 6
        const QFontMetricsF title(Theme::instance().font(13, 600));
        const QFontMetricsF count(Theme::instance().font(11, 600));
        // A chip without unread messages is its title's width plus 50 px, measured with the same
        // font the bar is expected to use.
        QCOMPARE(rects.at(1).width(), title.horizontalAdvance(topics.at(1).name) + 50);
        QCOMPARE(rects.at(2).width(), title.horizontalAdvance(topics.at(2).name) + 50 + 18 + 6);
        // Five digits exceed the minimum, so the pill is the digits' width plus 10, and the chip
        // grows by that plus the gap of 6.
        QCOMPARE(rects.at(3).width(),
                 title.horizontalAdvance(topics.at(3).name) + 50 + count.horizontalAdvance("12345") + 10 + 6);

        // the wheel: a notch is 60 px, never before 0 nor past the end; horizontal too
        auto wheel = [&](QPoint delta) {
            // The pixel delta is left empty and only the angle delta is given, as from an ordinary
            // mouse wheel, where one notch is 120 units.
            QWheelEvent e(QPointF(100, 20), bar.mapToGlobal(QPointF(100, 20)), QPoint(), delta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&bar, &e);
        };
        wheel(QPoint(0, 120));
        QCOMPARE(bar.scrollOffset(), 0.0);
        wheel(QPoint(0, -120));
        QCOMPARE(bar.scrollOffset(), 60.0);
        wheel(QPoint(-120, 0));
        QCOMPARE(bar.scrollOffset(), 120.0);
        // A hundred notches would be 6000 px, far beyond the last chip, so the offset has to stop
        // at its limit.
        for (int i = 0; i < 100; ++i)
            wheel(QPoint(0, -120));
        // The rectangles were taken at offset 0, so the last right edge plus the 12 px margin,
        // less the 400 px width, is the furthest scroll.
        const double limit = rects.last().right() + 12 - 400;
        QCOMPARE(bar.scrollOffset(), limit);

        // selecting a chip out of view brings it in with 12 px to spare
        bar.setGroup("g");
        bar.select("t7");
        // chipRects() follows the scroll offset, so it has to be asked again after each selection;
        // the earlier rects still describe offset 0.
        QCOMPARE(bar.chipRects().last().right(), 400.0 - 12);
        bar.select("g");
        QCOMPARE(bar.chipRects().first().left(), 12.0);

        // a press on the selected chip says nothing, on another asks for it
        QSignalSpy picked(&bar, &TopicBar::picked);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.chipRects().at(0).center().toPoint());
        QCOMPARE(picked.count(), 0);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.chipRects().at(1).center().toPoint());
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.first().first().toString(), QStringLiteral("t1"));

        // the selected chip is filled with the selection colour
        const QImage shot = bar.grab().toImage();
        const QRectF first = bar.chipRects().first();
        // Probed 4 px inside the chip's right edge at half height, to the right of the title. The
        // selection colour is translucent, so the expected value is its blend over the panel.
        QVERIFY(near(shot.pixelColor(int(first.right() - 4), 23), over(Theme::instance().panel, Theme::instance().selection), 6));
        // This chip was clicked just before and is still unfilled: a click only emits picked, and
        // the selection changes when select() is called.
        QVERIFY(near(shot.pixelColor(int(bar.chipRects().at(1).right() - 4), 23), Theme::instance().panel, 6));

        // the topic shown disappears: back to the general conversation
        bar.select("t1");
        // Index 1 is t1, the topic just selected. The local list is a copy, so it has to be put
        // back into the store before the signal is sent.
        topics.removeAt(1);
        store()->topics.insert("g", topics);
        Q_EMIT store()->topicsChanged("g");
        QCOMPARE(picked.count(), 2);
        QCOMPARE(picked.last().first().toString(), QStringLiteral("g"));
        store()->topics.insert("g", {});
        Q_EMIT store()->topicsChanged("g");
        QVERIFY(bar.isHidden());
    }
};

// Widgets need a QApplication. Several tests show a window and destroy it on return, so quitting
// on the last closed window is turned off to keep that from ending the event loop for later tests.
VORN_TEST_MAIN_WITH(TestChatBars, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(),
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_chatbars.moc"
