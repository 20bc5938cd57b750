// The chat list: row model and filters, painting marks, keys, context menu entries, folder tabs
// and the global search against the stand-in service over loopback.
#include "core/localsettings.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/jsonread.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/search.h"
#include "shell/chatlist.h"
#include "shell/folderbar.h"
#include "shell/textcut.h"
#include "store/store.h"
#include "tests/paintcounter.h"
#include "tests/questions.h"
#include "tests/testenv.h"
#include "ui/avatar.h"
#include "ui/framegate.h"
#include "ui/straightpaint.h"
#include "ui/theme.h"

#include <QAction>
#include <QApplication>
#include <QAbstractButton>
#include <QBackingStore>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <functional>

namespace {

// The id of the signed-in user. signIn() has the service issue tokens for it, and the chat
// builders below put it among the members, so the two sides agree on who is asking.
const QString Me = QStringLiteral("u1");

// Times count in minutes from one fixed UTC moment, so results depend on neither the day of the
// run nor the time zone. at(10) is 600000 ms after at(0); the qint64 cast keeps the product from
// overflowing an int.
QDateTime at(int minutes)
{
    return QDateTime::fromMSecsSinceEpoch(1767225600000LL + qint64(minutes) * 60000, Qt::UTC);
}

Person person(const QString &id, const QString &name, const QString &username = {})
{
    Person p;
    p.id = id;
    p.displayName = name;
    p.username = username;
    return p;
}

// A direct chat with the signed-in user and one peer. With an empty peerId the peer is left out
// and the user stays the sole member, which is how the painting tests build the saved-messages
// chat. With peerId equal to Me the second insert replaces the first, so there is still one
// member.
Chat direct(const QString &id, const QString &peerId, const QString &peerName)
{
    Chat c;
    c.id = id;
    c.type = QStringLiteral("Direct");
    c.peerId = peerId;
    c.members.insert(Me, person(Me, QStringLiteral("Я"), QStringLiteral("me")));
    if (!peerId.isEmpty())
        c.members.insert(peerId, person(peerId, peerName));
    c.createdAt = at(0);
    return c;
}

// A group or channel without a last message, with the signed-in user as its one member and no role
// set. Tests that need an owner, an archive time or unread messages set those fields on the
// returned copy.
Chat group(const QString &id, const QString &name, const QString &type = QStringLiteral("Group"))
{
    Chat c;
    c.id = id;
    c.type = type;
    c.name = name;
    c.members.insert(Me, person(Me, QStringLiteral("Я")));
    c.memberCount = 1;
    c.createdAt = at(0);
    return c;
}

// Takes the chat by value and returns the changed copy, so the caller's chat keeps its old state.
// The message id comes from the chat id: chat "g0" gets "g0-m".
Chat withMessage(Chat c, int minute, const QString &text = QStringLiteral("привет"))
{
    c.hasLastMessage = true;
    c.lastMessage.id = c.id + QStringLiteral("-m");
    c.lastMessage.content = text;
    c.lastMessage.text = text;
    c.lastMessage.time = at(minute);
    return c;
}

// Six groups "Группа 0" … "Группа 5", each with a last message, the first the newest.
QList<Chat> sixGroupsWithMessages()
{
    // The minutes run down as the index goes up: g0 is at minute 60, g1 at 59, g5 at 55. Store
    // order and time order therefore agree here.
    QList<Chat> chats;
    for (int i = 0; i < 6; ++i)
        chats << withMessage(group(QStringLiteral("g%1").arg(i), QStringLiteral("Группа %1").arg(i)), 60 - i);
    return chats;
}

// Keeps the order of the chats, so a comparison with an expected list checks the order as well as
// the contents.
QStringList ids(const QList<Chat> &chats)
{
    QStringList out;
    for (const Chat &c : chats)
        out << c.id;
    return out;
}

// Puts chats and folders straight into the shared store and then emits both signals. Both fields
// are set before the first signal, so a listener that filters by folder does not see new chats
// with old folders. The typing map is not touched: a test that fills it has to clear it.
void setChats(const QList<Chat> &chats, const QList<Folder> &folders = {})
{
    Store *s = Store::instance();
    s->chats = chats;
    s->folders = folders;
    Q_EMIT s->chatsChanged();
    Q_EMIT s->foldersChanged();
}

// Flattens a menu into texts with "|" for each separator, so one list comparison covers the
// entries, their order and where the separators stand. A submenu appears as the text of its own
// entry.
QStringList actionTexts(const QMenu &menu)
{
    QStringList out;
    for (QAction *a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

// Finds the submenu by looking for the first entry that has one, whatever its text. Returns null
// when there is none; the returned menu still belongs to the menu passed in.
QMenu *folderMenu(const QMenu &menu)
{
    for (QAction *a : menu.actions())
        if (a->menu())
            return a->menu();
    return nullptr;
}


} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named with _data fills
// the table for the slot of the same name. One server serves the whole run and keeps what tests
// add to it. The later search tests look for the person, channel and message that
// searchWaitsForAPauseAndShowsThreeSections() created, so they must stay behind it.
class TestChatList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void cutsNeverSplitASurrogatePair_data();
    void cutsNeverSplitASurrogatePair();
    void mentionNeedsAWholeName_data();
    void mentionNeedsAWholeName();

    void archiveRuleBringsBackUnmutedChatsWithNewerMessages();
    void filtersByFolderQueryAndArchive_data();
    void filtersByFolderQueryAndArchive();
    void rowsKeepStoreOrderAndArchiveRowComesFirst();
    void archiveModeClosesItselfWhenEmpty();
    void archiveRowTogglesModeAndFolderKeepsIt();
    void clickOpensChatAndRightClickDoesNot();
    void keysMoveThroughChatRowsOnly();
    void paintsEmptyTextsAndRows();
    void secondLineShowsTypingDraftOrPreview();
    void aChangeOfTheChatsRepaintsOnlyTheRowsThatShowIt();
    void aBurstOfMessagesRebuildsOnceAFrameAndEndsExact();
    void aHiddenListRebuildsOnlyWhenShownOrRead();
    void aRingFrameCopiesWhatLiesUnderAndOverTheRing();
    void paintsRowMarks_data();
    void paintsRowMarks();

    void menuEntriesDependOnChatKind_data();
    void menuEntriesDependOnChatKind();
    void menuFolderEntriesToggleMembership();
    void leavingTheOpenChatEmptiesThePaneFirst();

    void folderBarTabsClickAndWheel();

    void messageHitsReadLeniently();
    void searchWaitsForAPauseAndShowsThreeSections();
    void staleAndCancelledSearchRepliesAreDropped();
    void searchRowsSkipKnownPeopleAndChats();
    void searchClicksEmitTheirSignals();
    void blockRequestReachesTheServiceAndToasts();

private:
    void signIn();
    QTemporaryDir home;
    dev::Server *server = nullptr;
};

// Runs once before the tests. The server listens on port 0, which lets the system choose a free
// port, so its address can be read and stored as a setting after listen() has succeeded. The
// Russian locale is set because the tests compare Russian texts. A failed check here keeps the
// tests from running.
void TestChatList::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::Russian));
    server = new dev::Server(this);
    QVERIFY(server->listen(0));
    QSettings().setValue(QStringLiteral("serviceUrl"), server->baseUrl());
    signIn();
}

// Gets a token pair from the test server itself and stores it as the saved session, without going
// through a login. Requests then count as made by Me, which the block test relies on when it asks
// the server who blocked whom.
void TestChatList::signIn()
{
    const QJsonObject tokens = server->issueTokens(Me, QStringLiteral("test-device"));
    SessionStore::instance().save(tokens.value(QStringLiteral("accessToken")).toString(),
                                  tokens.value(QStringLiteral("refreshToken")).toString(), Me);
}

// Runs before each test and before each row of a data table, so every one starts with no chats and
// no folders. Typing entries, settings and the data on the server are not reset here.
void TestChatList::init()
{
    setChats({});
}

// The units column counts UTF-16 units, not visible characters, so an emoji takes two of them. The
// rows put the cut before, inside and after such a pair.
void TestChatList::cutsNeverSplitASurrogatePair_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("units");
    QTest::addColumn<QString>("expected");
    const QString smile = QString::fromUtf8("😀"); // two UTF-16 units
    QTest::newRow("short text stays") << QStringLiteral("abc") << 32 << QStringLiteral("abc");
    QTest::newRow("plain cut") << QStringLiteral("abcdef") << 3 << QStringLiteral("abc");
    // "ab" and the emoji make 2 + 2 = 4 units, so a cut at 4 falls right behind the pair and keeps
    // it.
    QTest::newRow("pair kept whole") << (QStringLiteral("ab") + smile + QStringLiteral("c")) << 4
                                     << (QStringLiteral("ab") + smile);
    // The text has 3 + 2 = 5 units and a cut at 4 would fall between the halves of the emoji. The
    // whole pair goes, which leaves 3 units, one less than allowed.
    QTest::newRow("pair dropped, not halved") << (QStringLiteral("abc") + smile) << 4 << QStringLiteral("abc");
    QTest::newRow("32 units of emoji") << smile.repeated(20) << 32 << smile.repeated(16);
    // 31 letters leave room for one unit and the emoji needs two, so the result is 31 units long.
    // The same limit of 32 comes back for folder names in menuFolderEntriesToggleMembership().
    QTest::newRow("31st unit starts a pair") << (QStringLiteral("x").repeated(31) + smile) << 32
                                             << QStringLiteral("x").repeated(31);
    QTest::newRow("zero") << QStringLiteral("abc") << 0 << QString();
}

void TestChatList::cutsNeverSplitASurrogatePair()
{
    QFETCH(QString, text);
    QFETCH(int, units);
    QFETCH(QString, expected);
    const QString cut = leftWhole(text, units);
    QCOMPARE(cut, expected);
    // The limit is an upper bound: a result may be one unit shorter when a pair would have been
    // split, but it must not be longer.
    QVERIFY(cut.size() <= units);
    // The result survives a trip through UTF-8, which a lone surrogate would not.
    QCOMPARE(QString::fromUtf8(cut.toUtf8()), cut);
}

// A mention is "@" plus the name in either letter case, with a boundary on both sides. Letters or
// an underscore after the name make it a longer name, and so does a dot with letters behind it; a
// dot that ends the sentence does not. Text right before the "@" makes it a mail address.
void TestChatList::mentionNeedsAWholeName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("mentioned");
    QTest::newRow("plain") << QStringLiteral("привет @ann как дела") << QStringLiteral("ann") << true;
    QTest::newRow("letter case") << QStringLiteral("@ANN, смотри") << QStringLiteral("ann") << true;
    QTest::newRow("end of text") << QStringLiteral("это @ann") << QStringLiteral("ann") << true;
    QTest::newRow("sentence end") << QStringLiteral("спроси @ann.") << QStringLiteral("ann") << true;
    QTest::newRow("longer name") << QStringLiteral("привет @anna") << QStringLiteral("ann") << false;
    QTest::newRow("underscore name") << QStringLiteral("@ann_lee") << QStringLiteral("ann") << false;
    QTest::newRow("dotted name") << QStringLiteral("@ann.lee тут") << QStringLiteral("ann") << false;
    QTest::newRow("mail address") << QStringLiteral("пиши на box@ann.ru") << QStringLiteral("ann") << false;
    // The first "@ann" is only the start of "@anna". The search has to go on behind a failed
    // match, otherwise the real mention later in the text would be missed.
    QTest::newRow("second occurrence counts") << QStringLiteral("@anna и @ann") << QStringLiteral("ann") << true;
    QTest::newRow("cyrillic name") << QStringLiteral("@Маша, привет") << QStringLiteral("маша") << true;
    QTest::newRow("cyrillic longer") << QStringLiteral("@машаня") << QStringLiteral("маша") << false;
    // With an empty name a bare "@" would fit the pattern, so a user without a username must count
    // as not mentioned.
    QTest::newRow("empty name") << QStringLiteral("@ привет") << QString() << false;
    QTest::newRow("no at") << QStringLiteral("ann тут") << QStringLiteral("ann") << false;
}

void TestChatList::mentionNeedsAWholeName()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(bool, mentioned);
    QCOMPARE(mentionsUser(text, name), mentioned);
}

void TestChatList::archiveRuleBringsBackUnmutedChatsWithNewerMessages()
{
    Chat c = withMessage(direct(QStringLiteral("d1"), QStringLiteral("u2"), QStringLiteral("Аня")), 10);
    // No archive time has been set on this chat, so it is not archived, whatever its last message.
    QVERIFY(!ChatList::listsAsArchived(c));
    c.archivedAt = at(20);
    QVERIFY(ChatList::listsAsArchived(c));            // archived after its last message
    c.archivedAt = at(5);
    QVERIFY(!ChatList::listsAsArchived(c));           // a newer message brought it back
    c.isMuted = true;
    QVERIFY(ChatList::listsAsArchived(c));            // muted: stays archived
    Chat empty = direct(QStringLiteral("d2"), QStringLiteral("u3"), QStringLiteral("Боря"));
    empty.archivedAt = at(5);
    QVERIFY(ChatList::listsAsArchived(empty));        // no message at all
}

// The two count columns describe the archive of the chosen folder and depend on neither the query
// nor the archive mode. Folder f1 holds b and c, so it reports 1 archived chat with 3 unread even
// where the query leaves no rows; f2 holds nothing and reports 0 and 0.
void TestChatList::filtersByFolderQueryAndArchive_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("archivedCount");
    QTest::addColumn<int>("archivedUnread");
    // Chats: a (Аня), b (Работа), c archived (Архивный, 3 unread), d archived but revived (Дима).
    QTest::newRow("main list") << QString() << QString() << false << QStringList{"a", "b", "d"} << 1 << 3;
    QTest::newRow("archive") << QString() << QString() << true << QStringList{"c"} << 1 << 3;
    // An id that matches no folder filters nothing, so a folder deleted while it is selected
    // leaves the full list rather than an empty one.
    QTest::newRow("unknown folder shows all") << QStringLiteral("nope") << QString() << false
                                             << QStringList{"a", "b", "d"} << 1 << 3;
    QTest::newRow("folder") << QStringLiteral("f1") << QString() << false << QStringList{"b"} << 1 << 3;
    QTest::newRow("folder in archive mode") << QStringLiteral("f1") << QString() << true
                                           << QStringList{"c"} << 1 << 3;
    QTest::newRow("empty folder") << QStringLiteral("f2") << QString() << false << QStringList{} << 0 << 0;
    // The query "АР" finds "Архивный" although the list is not in archive mode and that chat is
    // archived. "Работа" has the letters in the other order and does not match.
    QTest::newRow("query ignores archive") << QString() << QStringLiteral("АР") << false
                                          << QStringList{"c"} << 1 << 3;
    // The same rule from the other side: in archive mode a query still finds b, which is not
    // archived.
    QTest::newRow("query any case") << QString() << QStringLiteral("раб") << true << QStringList{"b"} << 1 << 3;
    QTest::newRow("query in folder") << QStringLiteral("f1") << QStringLiteral("аня") << false
                                    << QStringList{} << 1 << 3;
}

void TestChatList::filtersByFolderQueryAndArchive()
{
    QFETCH(QString, folder);
    QFETCH(QString, query);
    QFETCH(bool, archive);
    QFETCH(QStringList, expected);
    QFETCH(int, archivedCount);
    QFETCH(int, archivedUnread);

    Chat a = withMessage(direct(QStringLiteral("a"), QStringLiteral("u2"), QStringLiteral("Аня")), 50);
    Chat b = withMessage(group(QStringLiteral("b"), QStringLiteral("Работа")), 40);
    Chat c = withMessage(group(QStringLiteral("c"), QStringLiteral("Архивный")), 30);
    // Archived at minute 35, after its message at minute 30, so c stays in the archive.
    c.archivedAt = at(35);
    c.unreadCount = 3;
    Chat d = withMessage(direct(QStringLiteral("d"), QStringLiteral("u4"), QStringLiteral("Дима")), 20);
    // Archived at minute 10 but with a message at minute 20, so the newer message puts d back into
    // the main list. It must not add to the archived count either.
    d.archivedAt = at(10);
    const QList<Folder> folders{Folder{QStringLiteral("f1"), QStringLiteral("Работа"), {}, {"b", "c"}},
                                Folder{QStringLiteral("f2"), QStringLiteral("Пусто"), {}, {}}};
    // The filter is static and gets its whole input as arguments, so this test needs neither a
    // widget nor the store.
    const ChatList::Filtered f = ChatList::filter({a, b, c, d}, folders, folder, query, archive, Me);
    QCOMPARE(ids(f.shown), expected);
    QCOMPARE(f.archivedCount, archivedCount);
    QCOMPARE(f.archivedUnread, archivedUnread);
}

// Checks how rows map to pixels as well as their order. Row 0 is the archive row and the chats
// follow from row 1, so a row number is one higher than the chat's index whenever the archive row
// is there.
void TestChatList::rowsKeepStoreOrderAndArchiveRowComesFirst()
{
    ChatList list;
    list.resize(360, 600);
    Chat old = withMessage(group(QStringLiteral("g"), QStringLiteral("Старый")), 1);
    Chat arch = group(QStringLiteral("x"), QStringLiteral("Архив 1"));
    arch.archivedAt = at(3);
    // The store's order is what the list shows, whatever the times say.
    setChats({old, withMessage(direct(QStringLiteral("d"), QStringLiteral("u2"), QStringLiteral("Аня")), 9), arch});
    QCOMPARE(ids(list.shownChats()), (QStringList{"g", "d"}));
    QVERIFY(list.hasArchiveRow());
    QCOMPARE(list.rowCount(), 3);
    const int r = Theme::instance().rowHeight;
    // rowAt() takes a height in pixels. With three rows of height r, the pixels 0 to r - 1 belong
    // to row 0, 3 * r - 1 is the last pixel of row 2, and 3 * r lies below the rows and gives -1.
    QCOMPARE(list.rowAt(0), 0);
    QCOMPARE(list.rowAt(r), 1);
    QCOMPARE(list.rowAt(3 * r - 1), 2);
    QCOMPARE(list.rowAt(3 * r), -1);
    QCOMPARE(list.verticalScrollBar()->maximum(), 0);

    list.setQuery(QStringLiteral("я"));  // one letter: local filter only, no archive row
    QVERIFY(!list.hasArchiveRow());
    // The builders name the signed-in user "Я" in every chat, yet only "Аня" matches here. The
    // user's own name must not count for a query, or this letter would find each chat.
    QCOMPARE(ids(list.shownChats()), QStringList{"d"});
    // The spaces around the query are dropped: "Архив 1" ends in the digit and would not match " 1
    // " as it stands.
    list.setQuery(QStringLiteral(" 1 "));  // archived chats match a query too
    QCOMPARE(ids(list.shownChats()), QStringList{"x"});
    list.setQuery(QString());
    QVERIFY(list.hasArchiveRow());
}

// Archive mode needs at least one archived chat. When the last one leaves the archive through a
// change in the store, the list has to go back to the main view by itself, because the empty
// archive would offer no row to leave it by.
void TestChatList::archiveModeClosesItselfWhenEmpty()
{
    ChatList list;
    list.resize(360, 600);
    Chat arch = group(QStringLiteral("x"), QStringLiteral("Архивный"));
    arch.archivedAt = at(3);
    setChats({group(QStringLiteral("g"), QStringLiteral("Группа")), arch});
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(100, 10)); // the archive row
    QVERIFY(list.archiveMode());
    QCOMPARE(ids(list.shownChats()), QStringList{"x"});
    // Changes the store behind the list's back, as an update from another device would. The list
    // learns of it by the signal on the next line.
    Store::instance()->chats[1].archivedAt = QDateTime(); // unarchived elsewhere
    Q_EMIT Store::instance()->chatsChanged();
    QVERIFY(!list.archiveMode());
    QCOMPARE(ids(list.shownChats()), (QStringList{"g", "x"}));
    QVERIFY(!list.hasArchiveRow());
}

void TestChatList::archiveRowTogglesModeAndFolderKeepsIt()
{
    ChatList list;
    list.resize(360, 600);
    Chat arch = group(QStringLiteral("x"), QStringLiteral("Архивный"));
    arch.archivedAt = at(3);
    Chat other = group(QStringLiteral("y"), QStringLiteral("Тоже архив"));
    other.archivedAt = at(3);
    // Folder f shares one archived chat with the archive and folder n shares none. That difference
    // decides below whether archive mode survives the change of folder.
    setChats({group(QStringLiteral("g"), QStringLiteral("Группа")), arch, other},
             {Folder{QStringLiteral("f"), QStringLiteral("Папка"), {}, {"g", "x"}},
              Folder{QStringLiteral("n"), QStringLiteral("Без архива"), {}, {"g"}}});
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(100, 10));
    QVERIFY(list.archiveMode());
    list.setFolder(QStringLiteral("f"));
    QVERIFY(list.archiveMode());
    QVERIFY(!list.hasArchiveRow());
    // Chat y is archived too but does not belong to folder f, so archive mode shows just the part
    // of the archive inside the chosen folder.
    QCOMPARE(ids(list.shownChats()), QStringList{"x"});
    list.setFolder(QStringLiteral("n"));        // nothing archived there: archive mode ends
    QVERIFY(!list.archiveMode());
    QCOMPARE(ids(list.shownChats()), QStringList{"g"});
}

void TestChatList::clickOpensChatAndRightClickDoesNot()
{
    ChatList list;
    list.resize(360, 600);
    // Neither chat is archived, so there is no archive row: g1 is row 0 and g2 is row 1, and a
    // click at r + 5 lands on g2.
    setChats({group(QStringLiteral("g1"), QStringLiteral("Один")), group(QStringLiteral("g2"), QStringLiteral("Два"))});
    QSignalSpy opened(&list, &ChatList::opened);
    const int r = Theme::instance().rowHeight;
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, QPoint(100, r + 5));
    QCOMPARE(opened.count(), 0);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(100, r + 5));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("g2"));
    QCOMPARE(list.currentChat(), QStringLiteral("g2"));
    // Two rows end at 2 * r, so this click hits empty space. It must neither emit nor move the
    // current chat.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(100, 5 * r)); // below the rows
    QCOMPARE(opened.count(), 1);
}

void TestChatList::keysMoveThroughChatRowsOnly()
{
    ChatList list;
    // The list is three rows high and will have seven rows, so moving with the keys has to scroll.
    list.resize(360, 3 * Theme::instance().rowHeight);
    QList<Chat> chats;
    for (int i = 0; i < 6; ++i)
        chats << group(QStringLiteral("g%1").arg(i), QStringLiteral("Группа %1").arg(i));
    Chat arch = group(QStringLiteral("x"), QStringLiteral("Архивный"));
    arch.archivedAt = at(1);
    chats << arch;
    setChats(chats);
    QSignalSpy opened(&list, &ChatList::opened);
    // The archive row comes first on screen, but the keys skip it: the first press lands on g0 in
    // row 1.
    QTest::keyClick(&list, Qt::Key_Up);       // from nothing: the first chat
    QCOMPARE(list.currentChat(), QStringLiteral("g0"));
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.currentChat(), QStringLiteral("g5")); // the last chat opened again at the end
    // One press of Up and seven of Down make eight signals. The first five presses of Down go from
    // g1 to g5; the last two stay on g5 and still emit, so a press at the end opens the same chat
    // again.
    QCOMPARE(opened.count(), 8);
    QCOMPARE(opened.last().at(0).toString(), QStringLiteral("g5"));
    // The row of g5 (row 6 behind the archive row) is in view.
    const int r = Theme::instance().rowHeight;
    // Row 6 ends at 7 * r. Scrolling moves just far enough for its lower edge to meet the lower
    // edge of the viewport, so the offset is that height less the viewport's own.
    QCOMPARE(list.verticalScrollBar()->value(), 7 * r - list.viewport()->height());
    QTest::keyClick(&list, Qt::Key_Up);
    QCOMPARE(list.currentChat(), QStringLiteral("g4"));
}

// paintRows() draws into a plain image, so this test needs no visible window. It first paints an
// empty list and then two chats, and reads single pixels where the result is known.
void TestChatList::paintsEmptyTextsAndRows()
{
    ChatList list;
    list.resize(360, 400);
    // A new QImage holds undefined pixels. The check of the background below therefore also shows
    // that painting fills the whole area itself.
    QImage image(360, 400, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        list.paintRows(p, image.size(), 0);
    }
    // Nothing but the background and the muted empty text.
    QCOMPARE(image.pixelColor(5, 390), Theme::instance().window);

    Chat c = withMessage(direct(QStringLiteral("d"), QStringLiteral("u2"), QStringLiteral("Аня")), 5);
    c.unreadCount = 4;
    c.isMuted = true;
    c.draft = QStringLiteral("черновик");
    Chat saved = direct(QStringLiteral("s"), QString(), QString());
    setChats({c, saved});
    list.setCurrent(QStringLiteral("s"));
    // Clears what the first painting left, so that its background cannot pass for the work of the
    // second.
    image.fill(Qt::black);
    {
        QPainter p(&image);
        list.paintRows(p, image.size(), 0);
    }
    const int r = Theme::instance().rowHeight;
    const Theme &t = Theme::instance();
    // The saved chat's amber circle and the current row's selection fill.
    const QRectF av(14, r + (r - t.avatarSize) * 0.5, t.avatarSize, t.avatarSize);
    // The sample lies a quarter of the avatar's size to the left of and above the centre. That is
    // about 0.35 of the size away from it, still inside the circle of radius 0.5.
    QCOMPARE(image.pixelColor(av.center().toPoint() + QPoint(-t.avatarSize / 4, -t.avatarSize / 4)),
             QColor(0xFF, 0xB3, 0x00));
    QVERIFY(image.pixelColor(300, r + r / 2) != t.window);
}

// Covers the order of precedence for the second line of a row: typing first, then a draft unless
// the chat is open, then the preview. The chat is passed in, while the typing comes from the store
// and the open chat from the list.
void TestChatList::secondLineShowsTypingDraftOrPreview()
{
    Chat d = withMessage(direct(QStringLiteral("d"), QStringLiteral("u2"), QStringLiteral("Аня Петрова")), 5,
                         QStringLiteral("первая строка\nвторая"));
    Chat g = withMessage(group(QStringLiteral("g"), QStringLiteral("Группа")), 6);
    g.members.insert(QStringLiteral("u2"), person(QStringLiteral("u2"), QStringLiteral("Аня Петрова")));
    g.members.insert(QStringLiteral("u3"), person(QStringLiteral("u3"), QStringLiteral("Борис Иванов")));
    g.draft = QStringLiteral("  набросок\nдальше ");
    setChats({d, g});
    ChatList list;
    Store *store = Store::instance();

    ChatList::SecondLine line = list.secondLine(d, Me);
    QCOMPARE(line.kind, ChatList::SecondLine::Preview);
    QVERIFY2(!line.text.contains(QLatin1Char('\n')), qPrintable(line.text));   // one line

    line = list.secondLine(g, Me);                            // a draft wins over the preview
    QCOMPARE(line.kind, ChatList::SecondLine::Draft);
    // The draft is shown on one line: outer spaces are cut off and the line break between the
    // words becomes one space.
    QCOMPARE(line.text, QStringLiteral("набросок дальше"));
    list.setCurrent(QStringLiteral("g"));                      // but not in the open chat
    QCOMPARE(list.secondLine(g, Me).kind, ChatList::SecondLine::Preview);
    list.setCurrent(QString());

    // The typing map holds, by chat and then by user, the time in milliseconds until which the
    // typing counts. A minute ahead keeps the entries valid for the rest of the test.
    const qint64 later = Clock::instance().epochMs() + 60000;
    store->typing[QStringLiteral("d")][QStringLiteral("u2")] = later;
    store->typing[QStringLiteral("g")][QStringLiteral("u2")] = later;
    store->typing[QStringLiteral("g")][QStringLiteral("u3")] = later;
    line = list.secondLine(d, Me);
    QCOMPARE(line.kind, ChatList::SecondLine::Typing);
    QCOMPARE(line.text, QStringLiteral("печатает…"));
    line = list.secondLine(g, Me);                            // typing wins over the draft
    QCOMPARE(line.kind, ChatList::SecondLine::Typing);
    // A group names those who type by their first names, while the direct chat above leaves the
    // name out. The order of the names is not fixed, so both orders pass.
    QVERIFY(line.text == QStringLiteral("Аня, Борис печатает…") || line.text == QStringLiteral("Борис, Аня печатает…"));
    // init() leaves the typing map alone, so without this the entries would reach the tests that
    // follow, which use the same chat ids.
    store->typing.clear();
}

// Records the rectangles the viewport is asked to paint.
class PaintSpy : public QObject
{
public:
    // The spy watches the widget without owning it. Where it is used it is declared after the
    // list, so it is destroyed first and its filter goes with it.
    explicit PaintSpy(QWidget *w) { w->installEventFilter(this); }
    QRegion painted;

protected:
    // Collects the region of each paint event until the test resets it. Returning false lets the
    // event go on to the widget, so watching does not change what is painted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// A repaint must cover exactly the rows whose content changed. The test compares whole regions, so
// a row too many fails just as a missing one does.
void TestChatList::aChangeOfTheChatsRepaintsOnlyTheRowsThatShowIt()
{
    QList<Chat> chats = sixGroupsWithMessages();
    setChats(chats);
    ChatList list;
    list.resize(360, 600);
    list.setCurrent(QStringLiteral("g0"));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Lets the paints of the first showing finish before the spy is installed; otherwise they
    // would count towards the first case.
    QApplication::processEvents();
    PaintSpy spy(list.viewport());
    Store *store = Store::instance();
    const int R = Theme::instance().rowHeight;
    const QRect wholeList = list.viewport()->rect();

    struct Case
    {
        const char *what;
        std::function<void()> change;
        QList<QRect> painted;
    };
    // The cases run in order on the same store, and each starts from what the earlier ones left.
    // The move takes index 4 to the top: the rows 0 to 4 change, five rows in all, and g5 in row 5
    // keeps its place and is not painted.
    const QList<Case> cases{
        {"the open chat's draft (shown in its input, not here)", [&] { store->chats[0].draft = QStringLiteral("набросок"); }, {}},
        {"another chat's draft", [&] { store->chats[2].draft = QStringLiteral("набросок"); }, {QRect(0, 2 * R, 360, R)}},
        {"nothing at all", [] {}, {}},
        {"an unread message in the last chat",
         [&] {
             store->chats[5].unreadCount = 3;
             store->chats[5].lastMessage.text = store->chats[5].lastMessage.content = QStringLiteral("новое");
         },
         {QRect(0, 5 * R, 360, R)}},
        {"a name and a mute in two chats",
         [&] {
             store->chats[1].name = QStringLiteral("Другое имя");
             store->chats[3].isMuted = true;
         },
         {QRect(0, R, 360, R), QRect(0, 3 * R, 360, R)}},
        {"a chat moving to the top (every row below moves)", [&] { store->chats.move(4, 0); },
         {QRect(0, 0, 360, 5 * R)}},
        {"a new chat", [&] { store->chats.append(group(QStringLiteral("g9"), QStringLiteral("Новая"))); }, {wholeList}},
    };
    for (const Case &c : cases) {
        spy.painted = QRegion();
        c.change();
        Q_EMIT store->chatsChanged();
        // Each change in a frame of its own: changes within one frame are painted together.
        QTest::qWait(2 * FrameGate::BurstFrameMs);
        QRegion expected;
        for (const QRect &r : c.painted)
            expected += r;
        // For a case without rectangles the expected region is empty, so a change that the list
        // does not show must cause no paint at all.
        QVERIFY2(spy.painted == expected, c.what);
    }

    // Someone starts typing in the third chat: the store says so without a change of the chats,
    // and that row alone shows it; the typing ends and the row shows its message again.
    const QString typingChat = store->chats.at(2).id;
    // The person is added before the measuring starts, because a name can be shown only for a
    // known member. This change may paint as well, so it gets its own frame and the spy is reset
    // after it.
    store->chats[2].members.insert(QStringLiteral("u2"), person(QStringLiteral("u2"), QStringLiteral("Аня")));
    Q_EMIT store->chatsChanged();
    QTest::qWait(2 * FrameGate::BurstFrameMs);
    spy.painted = QRegion();
    store->typing[typingChat][QStringLiteral("u2")] = QDateTime::currentMSecsSinceEpoch() + 60000;
    Q_EMIT store->typingChanged(typingChat);
    QApplication::processEvents();
    QCOMPARE(spy.painted, QRegion(QRect(0, 2 * R, 360, R)));
    spy.painted = QRegion();
    store->typing.remove(typingChat);
    Q_EMIT store->typingChanged(typingChat);
    QApplication::processEvents();
    QCOMPARE(spy.painted, QRegion(QRect(0, 2 * R, 360, R)));
}

void TestChatList::aBurstOfMessagesRebuildsOnceAFrameAndEndsExact()
{
    // Time moves only when the test advances it, so the number of frames follows from the numbers
    // here and not from the speed of the machine.
    ManualClock clock;
    ManualClock::Scope scope(clock);
    QList<Chat> chats = sixGroupsWithMessages();
    setChats(chats);
    ChatList list;
    list.resize(360, 600);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    clock.advance(FrameGate::BurstFrameMs);
    Store *store = Store::instance();

    // 40 messages in 80 ms round the last four chats, as the service sends them: each takes its
    // chat to the top and counts as unread there.
    const qint64 before = list.rebuildCount;
    for (int n = 0; n < 40; ++n) {
        // The messages go round g2, g3, g4 and g5, so each gets 40 / 4 = 10 of them. The last
        // four, n = 36 to 39, go to these chats in that order, which leaves g5 on top, then g4, g3
        // and g2, with the untouched g0 and g1 behind.
        const QString chatId = QStringLiteral("g%1").arg(2 + n % 4);
        const QJsonObject m{{"id", QStringLiteral("b%1").arg(n)},
                            {"chatId", chatId},
                            {"senderId", "u2"},
                            {"content", QStringLiteral("сообщение %1").arg(n)},
                            {"sentAt", at(100 + n).toString(Qt::ISODateWithMs)}};
        store->onHubEvent(QStringLiteral("ReceiveMessage"), QJsonArray{m});
        clock.advance(2);
    }
    clock.advance(FrameGate::BurstFrameMs);
    const qint64 rebuilds = list.rebuildCount - before;
    // 40 steps of 2 ms make 80 ms, so at most 80 / BurstFrameMs frames fit in, plus two for the
    // edges. The lower bound shows that the list is also rebuilt during the burst and not just
    // once at its end.
    QVERIFY2(rebuilds >= 2 && rebuilds <= 80 / FrameGate::BurstFrameMs + 2, qPrintable(QString::number(rebuilds)));

    // The last frame's rebuild has run by itself: reading the rows needs no other.
    const qint64 settled = list.rebuildCount;
    QCOMPARE(ids(list.shownChats()), (QStringList{"g5", "g4", "g3", "g2", "g0", "g1"}));
    QCOMPARE(list.rebuildCount, settled);
    for (const Chat &c : list.shownChats()) {
        // The ids differ in their last digit alone, so comparing them as text separates g2 to g5
        // from g0 and g1.
        const bool flooded = c.id >= QLatin1String("g2");
        QCOMPARE(c.unreadCount, flooded ? 10 : 0);
        if (flooded)
            QCOMPARE(c.lastMessage.id, store->chat(c.id)->lastMessage.id);
    }
    QCOMPARE(list.shownChats().first().lastMessage.text, QStringLiteral("сообщение 39"));
}

// A turning ring repaints its area 20 times a second, which reaches into the rows above and
// below. Its frames copy what the list draws under and over the ring (the row without its ring,
// the rows beside it, the online dot over the sparkles), paint no row again, are drawn straight
// into the window, and look as the list drawn whole.
void TestChatList::aRingFrameCopiesWhatLiesUnderAndOverTheRing()
{
    ManualClock clock;
    ManualClock::Scope scope(clock);
    QList<Chat> chats = sixGroupsWithMessages();
    Chat ringed = withMessage(direct(QStringLiteral("d-ring"), QStringLiteral("u7"), QStringLiteral("Вера Кольцова")), 58);
    // The ring and the online state belong to the peer, not to the chat. The chat goes in at index
    // 2, so there are rows above and below for the ring to reach into.
    ringed.members[QStringLiteral("u7")].ringColors = QStringLiteral("default");
    ringed.members[QStringLiteral("u7")].isOnline = true;
    chats.insert(2, ringed);
    setChats(chats);
    ChatList list;
    list.resize(360, 600);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    clock.advance(FrameGate::BurstFrameMs);
    QApplication::processEvents();
    QCOMPARE(list.shownChats().at(2).id, ringed.id);
    // Copies the viewport's part of the window's backing store, which shows what is really there
    // without asking for a paint. The backing store counts device pixels, so position and size are
    // scaled: at a ratio of 2 a width of 360 becomes 720. If the backing store is not an image the
    // result is null, which the caller checks.
    const auto onScreen = [&] {
        QPaintDevice *device = list.backingStore()->paintDevice();
        if (!device || device->devType() != QInternal::Image)
            return QImage();
        const qreal r = list.devicePixelRatioF();
        const QPoint at = list.viewport()->mapTo(&list, QPoint(0, 0));
        const QSize size = list.viewport()->size();
        return static_cast<QImage *>(device)
            ->copy(QRect(qRound(at.x() * r), qRound(at.y() * r), qRound(size.width() * r), qRound(size.height() * r)))
            .convertToFormat(QImage::Format_RGB32);
    };
    // Frames come as paints of the list, or drawn straight into the window with none.
    PaintCounter counter(list.viewport());
    const auto frames = [&] { return quint64(counter.paints) + straightPaintCount(); };
    const quint64 straightBefore = straightPaintCount();
    qint64 drawn = 0;
    for (int frame = 0; frame < 6; ++frame) {
        const quint64 painted = frames();
        // 50 ms is one tick of a ring that turns 20 times a second, so each round of the loop asks
        // for one frame.
        clock.advance(50);
        QTRY_VERIFY2_WITH_TIMEOUT(frames() > painted,
                                  qPrintable(QStringLiteral("ring clock %1").arg(ringTimer()->isActive())), 1000);
        // The first frame draws the rows into the layers it keeps.
        if (frame == 0)
            drawn = list.rowPaintCount;
    }
    // Counted from the end of the first frame: the five after it must come from the kept layers
    // without painting a row.
    QCOMPARE(list.rowPaintCount - drawn, 0);
    // Nothing lies over the list: every frame is drawn straight.
    QCOMPARE(straightPaintCount() - straightBefore, quint64(6));
    const QImage framed = onScreen();
    QVERIFY(!framed.isNull());
    // repaint() paints at once, and the clock has not moved, so the ring stands at the same angle
    // in both pictures and they can be compared pixel by pixel.
    list.viewport()->repaint();
    const QImage whole = onScreen();
    int differing = 0, most = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb a = framed.pixel(x, y), b = whole.pixel(x, y);
            // The difference of two pixels is that of their most different colour channel. Against
            // (100, 50, 20), the pixel (102, 50, 19) gives 2 and passes, while (103, 50, 20) gives
            // 3 and counts as differing.
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            differing += d > 2;
            most = std::max(most, d);
        }
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ, by up to %2").arg(differing).arg(most)));

    // Any other paint (the pointer over a row) drops the layers; the frames after it keep new
    // ones, with the row lit.
    QTest::mouseMove(list.viewport(), QPoint(200, 2 * Theme::instance().rowHeight + 30));
    QApplication::processEvents();
    for (int frame = 0; frame < 3; ++frame) {
        const quint64 painted = frames();
        clock.advance(50);
        QTRY_VERIFY_WITH_TIMEOUT(frames() > painted, 1000);
        if (frame == 0)
            drawn = list.rowPaintCount;
    }
    QCOMPARE(list.rowPaintCount - drawn, 0);
    const QImage lit = onScreen();
    list.viewport()->repaint();
    QCOMPARE(lit, onScreen());

    // A repaint asked for just before a tick (a row's new last message) is done before the tick's
    // frame is drawn straight, so that no frame is drawn from what the list showed before it.
    struct PaintOrder : QObject
    {
        quint64 straightAtPaint = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                straightAtPaint = straightPaintCount();
            return false;
        }
    } order;
    list.viewport()->installEventFilter(&order);
    // update() only schedules a paint, and the test emits the timer's signal itself without
    // returning to the event loop. The paint can therefore happen only if the handling of the tick
    // carries it out.
    list.viewport()->update(QRect(0, 0, list.viewport()->width(), Theme::instance().rowHeight));
    const quint64 before = straightPaintCount();
    Q_EMIT ringTimer()->timeout();
    QCOMPARE(straightPaintCount(), before + 1);
    // A paint after the frame would have noted before + 1. No paint at all would have left 0,
    // which cannot equal before either, since frames were drawn straight earlier in this test.
    QCOMPARE(order.straightAtPaint, before);
    list.viewport()->removeEventFilter(&order);
}

// A hidden list puts its work off: changes mark it as out of date, and the rebuild happens when it
// is shown or when its rows are read. Five changes then cost one rebuild.
void TestChatList::aHiddenListRebuildsOnlyWhenShownOrRead()
{
    ManualClock clock;
    ManualClock::Scope scope(clock);
    setChats({withMessage(group(QStringLiteral("a"), QStringLiteral("А")), 2),
              withMessage(group(QStringLiteral("b"), QStringLiteral("Б")), 1)});
    ChatList list;
    list.resize(360, 600);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.hide();
    const qint64 before = list.rebuildCount;
    Store *store = Store::instance();
    for (int n = 0; n < 5; ++n) {
        // Swaps the two chats. After five swaps, an odd number, the order is b, a; the single swap
        // further down brings it back to a, b.
        store->chats.move(1, 0);
        Q_EMIT store->chatsChanged();
        clock.advance(FrameGate::BurstFrameMs * 2);
    }
    QCOMPARE(list.rebuildCount, before);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.rebuildCount, before + 1);
    QCOMPARE(ids(list.shownChats()), (QStringList{"b", "a"}));

    // A hidden list read by someone still answers with the store's state.
    list.hide();
    store->chats.move(1, 0);
    Q_EMIT store->chatsChanged();
    QCOMPARE(ids(list.shownChats()), (QStringList{"a", "b"}));
}

// The dot column and the right mark are independent checks. The dot needs an online peer who is
// not a bot and the setting switched on; at the right edge an unread badge takes the place of the
// pin.
void TestChatList::paintsRowMarks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("onlineDotSetting");
    QTest::addColumn<bool>("dot");
    QTest::addColumn<QString>("rightMark"); // "badge", "mutedBadge", "pin" or ""
    QTest::newRow("online peer") << "online" << true << true << "";
    QTest::newRow("online peer, setting off") << "online" << false << false << "";
    QTest::newRow("online bot") << "bot" << true << false << "";
    QTest::newRow("offline peer") << "offline" << true << false << "";
    QTest::newRow("saved messages") << "saved" << true << false << "";
    QTest::newRow("unread") << "unread" << true << false << "badge";
    QTest::newRow("muted unread") << "mutedUnread" << true << false << "mutedBadge";
    QTest::newRow("pinned") << "pinned" << true << false << "pin";
    QTest::newRow("pinned with unread: only the badge") << "pinnedUnread" << true << false << "badge";
}

void TestChatList::paintsRowMarks()
{
    QFETCH(QString, kind);
    QFETCH(bool, onlineDotSetting);
    QFETCH(bool, dot);
    QFETCH(QString, rightMark);
    Chat c = withMessage(direct(QStringLiteral("d"), QStringLiteral("u2"), QStringLiteral("Аня")), 5);
    Person &peer = c.members[QStringLiteral("u2")];
    peer.isOnline = kind == QLatin1String("online") || kind == QLatin1String("bot");
    peer.isBot = kind == QLatin1String("bot");
    // Replaces the whole chat, and with it the members that the reference peer points into. peer
    // must not be used from here on.
    if (kind == QLatin1String("saved"))
        c = direct(QStringLiteral("s"), QString(), QString());
    // Matches both "unread" and the "Unread" inside "mutedUnread" and "pinnedUnread", because the
    // part compared leaves out the letter that changes its case.
    if (kind.contains(QLatin1String("nread")))
        c.unreadCount = 3;
    c.isMuted = kind == QLatin1String("mutedUnread");
    c.isPinned = kind.startsWith(QLatin1String("pinned"));
    LocalSettings::instance()->setFlag(QStringLiteral("onlineDot"), onlineDotSetting);
    setChats({c});

    ChatList list;
    const int w = 360;
    const Theme &t = Theme::instance();
    const int r = t.rowHeight;
    QImage image(w, r, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        list.paintRows(p, image.size(), 0);
    }
    // The image is finished, so the setting goes back to its default here: the stored value is
    // removed first and the settings object then reads the state again. Without this, a row with
    // the dot switched off would affect the tests after it.
    QSettings().remove(QStringLiteral("onlineDot"));
    LocalSettings::instance()->reload();
    const QRectF av(14, (r - t.avatarSize) * 0.5, t.avatarSize, t.avatarSize);
    // The dot sits at the lower right of the avatar, its centre 6 pixels in from the right and
    // lower edges of the avatar's square.
    const QPoint dotCentre = QPointF(av.right() - 6, av.bottom() - 6).toPoint();
    QCOMPARE(image.pixelColor(dotCentre) == t.online, dot);

    const int h = r / 2;
    // Badges end 14 pixels from the right edge, and the sample is taken 3 pixels inside that: x =
    // 360 - 14 - 3 = 343. Badges grow to the left with their number, so this point is covered even
    // by a single digit.
    const QColor badgeEnd = image.pixelColor(w - 14 - 3, h + 13);
    QCOMPARE(badgeEnd == t.badge, rightMark == QLatin1String("badge"));
    QCOMPARE(badgeEnd == t.badgeMuted, rightMark == QLatin1String("mutedBadge"));
    // Counts the pixels that differ from the background in an area of 18 by 18, x from 328 to 345.
    // A pin has to leave more than ten and a row without a mark none; rows with a badge are judged
    // by the colour sample alone.
    int pinPixels = 0;
    for (int y = h + 4; y < h + 22; ++y)
        for (int x = w - 32; x < w - 14; ++x)
            pinPixels += image.pixelColor(x, y) != t.window;
    if (rightMark == QLatin1String("pin"))
        QVERIFY(pinPixels > 10);
    else if (rightMark.isEmpty())
        QCOMPARE(pinPixels, 0);
}

// Each row lists the complete menu for one kind of chat, separators included, so an extra entry
// fails as well as a missing one. Blocking is offered for people and not for bots, and leaving is
// offered to members but not to the owner.
void TestChatList::menuEntriesDependOnChatKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("entries");
    const QString pin = QStringLiteral("Закрепить"), folder = QStringLiteral("В папку"),
                  archive = QStringLiteral("В архив"), mute = QStringLiteral("Отключить звук"),
                  clear = QStringLiteral("Очистить историю"), sep = QStringLiteral("|");
    QTest::newRow("direct") << "direct" << QStringList{pin, folder, archive, mute, sep, clear,
                                                         QStringLiteral("Заблокировать"), QStringLiteral("Удалить чат")};
    QTest::newRow("direct with a bot") << "bot" << QStringList{pin, folder, archive, mute, sep, clear,
                                                                 QStringLiteral("Удалить чат")};
    QTest::newRow("saved messages") << "saved" << QStringList{pin, folder, archive, mute, sep, clear};
    QTest::newRow("group member") << "group" << QStringList{pin, folder, archive, mute, sep, clear,
                                                              QStringLiteral("Покинуть группу")};
    QTest::newRow("channel subscriber") << "channel" << QStringList{pin, folder, archive, mute, sep, clear,
                                                                      QStringLiteral("Покинуть канал")};
    QTest::newRow("group owner") << "owner" << QStringList{pin, folder, archive, mute, sep, clear};
    // Pin, archive and mute change their texts to the opposite action, and the entry for marking
    // as read appears because there are unread messages.
    QTest::newRow("pinned, archived, muted, unread")
        << "states" << QStringList{QStringLiteral("Открепить"), folder, QStringLiteral("Вернуть из архива"),
                                   QStringLiteral("Включить звук"), QStringLiteral("Отметить прочитанным"),
                                   sep, clear, QStringLiteral("Покинуть группу")};
}

void TestChatList::menuEntriesDependOnChatKind()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, entries);
    Chat c;
    if (kind == QLatin1String("direct")) {
        c = direct(QStringLiteral("d"), QStringLiteral("u2"), QStringLiteral("Аня"));
    } else if (kind == QLatin1String("bot")) {
        c = direct(QStringLiteral("d"), QStringLiteral("u7"), QStringLiteral("Бот"));
        c.members[QStringLiteral("u7")].isBot = true;
    } else if (kind == QLatin1String("saved")) {
        // Here the saved-messages chat names the user as their own peer, while the painting tests
        // leave the peer empty. Both forms have to be taken for saved messages, so neither block
        // nor delete is offered.
        c = direct(QStringLiteral("s"), Me, QString());
    } else if (kind == QLatin1String("channel")) {
        c = group(QStringLiteral("ch"), QStringLiteral("Канал"), QStringLiteral("Channel"));
    } else {
        c = group(QStringLiteral("g"), QStringLiteral("Группа"));
        if (kind == QLatin1String("owner"))
            c.myRole = QStringLiteral("Owner");
        if (kind == QLatin1String("states")) {
            // Archived earlier, revived by a newer message: the menu still offers to unarchive.
            c = withMessage(c, 30);
            c.archivedAt = at(10);
            c.isPinned = true;
            c.isMuted = true;
            c.unreadCount = 2;
        }
    }
    ChatList list;
    QMenu menu;
    list.fillMenu(menu, c);
    QCOMPARE(actionTexts(menu), entries);
}

void TestChatList::menuFolderEntriesToggleMembership()
{
    Chat c = group(QStringLiteral("g"), QStringLiteral("Группа"));
    // Folder f1 holds g twice, which lets the test see whether removing a chat takes out every
    // copy or just the first. The folder without an emoji has to show its name with no leading
    // space.
    setChats({c}, {Folder{QStringLiteral("f1"), QStringLiteral("Работа"), QString::fromUtf8("💼"), {"g", "z", "g"}},
                   Folder{QStringLiteral("f2"), QStringLiteral("Дом"), {}, {"z"}}});
    ChatList list;
    QMenu menu;
    list.fillMenu(menu, c);
    QMenu *folders = folderMenu(menu);
    QVERIFY(folders);
    QCOMPARE(actionTexts(*folders), (QStringList{QString::fromUtf8("💼 Работа"), QStringLiteral("Дом"),
                                                  QStringLiteral("|"), QStringLiteral("Создать папку…")}));
    QVERIFY(folders->actions().at(0)->isChecked());
    QVERIFY(!folders->actions().at(1)->isChecked());

    // Triggering a checkable entry first flips its tick and then reports it, so the ticked f1
    // becomes unticked and the chat leaves the folder.
    folders->actions().at(0)->trigger();     // uncheck: every occurrence goes
    QCOMPARE(Store::instance()->folders.at(0).chatIds, QStringList{"z"});
    folders->actions().at(1)->trigger();     // check: appended once
    QCOMPARE(Store::instance()->folders.at(1).chatIds, (QStringList{"z", "g"}));

    // A long name with an emoji across the cut: 31 letters and a two-unit emoji.
    const QString name = QStringLiteral("a").repeated(31) + QString::fromUtf8("😀") + QStringLiteral("tail");
    folders->actions().last()->trigger();
    QVERIFY(questions::answer(QuestionCard::Yes, QStringLiteral("  ") + name + QStringLiteral("  ")));
    const Folder created = Store::instance()->folders.last();
    QCOMPARE(created.name, QStringLiteral("a").repeated(31));
    QCOMPARE(created.chatIds, QStringList{"g"});
    QVERIFY(!created.id.isEmpty());
    QCOMPARE(Store::instance()->folders.size(), 3);

    folders->actions().last()->trigger();
    QVERIFY(questions::answer(QuestionCard::Yes, QStringLiteral("   ")));
    QCOMPARE(Store::instance()->folders.size(), 3);   // a blank name creates nothing
}

// Leaving the open chat has to close it in the pane at the moment of the answer. The signal with
// an empty id does that, and the test checks for it without waiting for a reply from the service.
void TestChatList::leavingTheOpenChatEmptiesThePaneFirst()
{
    Chat g = group(QStringLiteral("g"), QStringLiteral("Группа"));
    setChats({g, group(QStringLiteral("h"), QStringLiteral("Другая"))});
    ChatList list;
    list.setCurrent(QStringLiteral("g"));
    QSignalSpy opened(&list, &ChatList::opened);
    QMenu menu;
    list.fillMenu(menu, g);
    QAction *leave = menu.actions().last();
    QCOMPARE(leave->text(), QStringLiteral("Покинуть группу"));
    leave->trigger();
    // Declining must change nothing. The same menu entry is triggered again afterwards, so it has
    // to stay usable after a refusal.
    QVERIFY(questions::answer(QuestionCard::No));
    QCOMPARE(opened.count(), 0);
    leave->trigger();
    QVERIFY(questions::answer(QuestionCard::Yes));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toString(), QString());
    QCOMPARE(list.currentChat(), QString());

    // Another chat's leave leaves the pane alone.
    list.setCurrent(QStringLiteral("h"));
    // The entry still belongs to g while h is open now. The count stays at 1, because leaving g no
    // longer concerns what the pane shows.
    leave->trigger();
    QVERIFY(questions::answer(QuestionCard::Yes));
    QCOMPARE(opened.count(), 1);
}

void TestChatList::folderBarTabsClickAndWheel()
{
    FolderBar bar;
    bar.resize(200, 44);
    setChats({}, {});
    QCOMPARE(bar.tabs().size(), 1);
    QCOMPARE(bar.tabs().at(0).label, QStringLiteral("Все"));
    QCOMPARE(bar.tabs().at(0).rect.left(), 10.0);

    // The bar is 200 pixels wide and six named folders plus the fixed first tab do not fit, which
    // gives the wheel test something to scroll.
    QList<Folder> folders;
    for (int i = 0; i < 6; ++i)
        folders << Folder{QStringLiteral("f%1").arg(i), QStringLiteral("Папка %1").arg(i),
                          i == 0 ? QString::fromUtf8("🏠") : QString(), {}};
    setChats({}, folders);
    const QList<FolderBar::Tab> tabs = bar.tabs();
    QCOMPARE(tabs.size(), 7);
    QCOMPARE(tabs.at(1).label, QString::fromUtf8("🏠 Папка 0"));
    QCOMPARE(tabs.at(2).label, QStringLiteral("Папка 1"));
    QCOMPARE(tabs.at(2).rect.left(), tabs.at(1).rect.right() + 4);

    QSignalSpy picked(&bar, &FolderBar::picked);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, tabs.at(1).rect.center().toPoint());
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.at(0).at(0).toString(), QStringLiteral("f0"));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, tabs.at(1).rect.center().toPoint()); // again: emits again
    QCOMPARE(picked.count(), 2);
    // Tabs stand 4 pixels apart, so a point 2 pixels behind the right edge of one is in the middle
    // of the gap and hits neither.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(qRound(tabs.at(1).rect.right() + 2), 22)); // gap
    QCOMPARE(picked.count(), 2);

    auto wheel = [&bar](int delta) {
        QWheelEvent e(QPointF(50, 22), bar.mapToGlobal(QPointF(50, 22)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&bar, &e);
    };
    wheel(-120);
    // One notch of -120 moves the bar by 60, half the reported value; turning the wheel down moves
    // towards the last tab.
    QCOMPARE(bar.scrollOffset(), 60.0);
    for (int i = 0; i < 40; ++i)
        wheel(-120);
    // The rectangles in tabs were read before scrolling, so they give the full width of the row.
    // If the last tab ended at 500, the bar would stop at 500 + 10 - 200 = 310 and that tab would
    // then end at 190. Forty notches ask for 2400, so the limit is what stops it.
    const double end = tabs.last().rect.right() + 10 - bar.width();
    QCOMPARE(bar.scrollOffset(), end);     // the last tab's edge stops 10 px inside
    QCOMPARE(bar.tabs().last().rect.right(), bar.width() - 10.0);
    for (int i = 0; i < 40; ++i)
        wheel(120);
    QCOMPARE(bar.scrollOffset(), 0.0);
}

void TestChatList::messageHitsReadLeniently()
{
    const QJsonObject full{{"messageId", "m1"}, {"chatId", "c1"}, {"chatName", "Чат"},
                           {"chatAvatarUrl", "/a.png"}, {"senderId", "u2"},
                           {"content", "![image](/uploads/x.png) смотри"},
                           {"sentAt", "2026-01-01T10:00:00.250Z"}};
    ChatList::MessageHit hit = ChatList::readMessageHit(full);
    QCOMPARE(hit.messageId, QStringLiteral("m1"));
    QCOMPARE(hit.chatAvatarUrl, QStringLiteral("/a.png"));
    // The time is kept twice: as the text the service sent, which a click on the hit passes on
    // unchanged, and parsed for display. The parsed value keeps the 250 milliseconds.
    QCOMPARE(hit.sentAt, QStringLiteral("2026-01-01T10:00:00.250Z"));
    QCOMPARE(hit.time, QDateTime::fromMSecsSinceEpoch(1767261600250LL, Qt::UTC));
    QVERIFY2(!hit.content.contains(QLatin1String("![image]")), qPrintable(hit.content));
    QVERIFY(hit.content.contains(QStringLiteral("смотри")));

    // Wrong types read as empty; an unreadable time stays invalid.
    hit = ChatList::readMessageHit(QJsonObject{{"messageId", 5}, {"chatId", QJsonArray{}}, {"sentAt", "вчера"}});
    QVERIFY(hit.messageId.isEmpty());
    QVERIFY(hit.chatId.isEmpty());
    QVERIFY(!hit.time.isValid());

    // Long texts are cut to 160 characters and "…".
    hit = ChatList::readMessageHit(QJsonObject{{"content", QStringLiteral("ж").repeated(300)}});
    // 300 letters become 160 plus the ellipsis, 161 characters in all, so the limit does not
    // include the mark.
    QCOMPARE(hit.content, QStringLiteral("ж").repeated(160) + QStringLiteral("…"));
}

// Follows a search from typing to results. Requests wait for 400 ms without a change of the query,
// then go out to three addresses, and the replies fill the found section with chats and people and
// the message section. The manual clock controls the wait, while the replies arrive in real time.
void TestChatList::searchWaitsForAPauseAndShowsThreeSections()
{
    // The demo service: search for a public chat, a person and a message.
    dev::Chats &chats = dev::Chats::of(*server);
    dev::User stranger;
    stranger.id = QStringLiteral("s900");
    stranger.displayName = QStringLiteral("Зоя Поисковая");
    stranger.username = QStringLiteral("zoya_search");
    server->addUser(stranger);
    // The channel is created without the user among its members. Otherwise it would count as a
    // chat the user already has and would be left out of the found section.
    dev::ChatRoom &pub = chats.createRoom(QStringLiteral("Channel"), QStringLiteral("Зоопарк новостей"),
                                          QStringLiteral("u2"), {});
    pub.isPublic = true;
    dev::ChatRoom &mine = chats.createRoom(QStringLiteral("Group"), QStringLiteral("Зона отдыха"), Me,
                                           {QStringLiteral("u2")});
    chats.post(mine.id, QStringLiteral("u2"), QStringLiteral("зоопарк завтра в 10"));

    ManualClock clock;
    ManualClock::Scope scope(clock);
    // Creating the rooms and earlier tests may have left requests in the log, and the counts below
    // must cover this search alone.
    server->clearRequestLog();
    ChatList list;
    list.resize(360, 800);
    list.setQuery(QStringLiteral("зо"));
    clock.advance(300);
    list.setQuery(QStringLiteral("зоо"));
    // The second query restarts the wait. By now 699 ms have passed since the first one, so a
    // request at this point would mean that the wait for "зо" was not cancelled. One more
    // millisecond completes the 400 for "зоо".
    clock.advance(399);
    QCOMPARE(server->requestCount("GET", QStringLiteral("/api/users/search")), 0);
    clock.advance(1);
    QTRY_VERIFY(!list.foundSection().isEmpty() && !list.messageSection().isEmpty());
    QCOMPARE(server->requestCount("GET", QStringLiteral("/api/users/search")), 1);
    QCOMPARE(server->requestCount("GET", QStringLiteral("/api/chats/search")), 1);
    QCOMPARE(server->requestCount("GET", QStringLiteral("/api/search/messages")), 1);
    bool sawQuery = false;
    // The query arrives percent-encoded, so it is decoded before the comparison. It must be the
    // final text and not the one typed first.
    for (const dev::LoggedRequest &r : server->requestLog())
        if (r.path == QLatin1String("/api/users/search"))
            sawQuery = QUrlQuery(r.query).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded) == QStringLiteral("зоо");
    QVERIFY(sawQuery);
    // "Зоя" does not contain "зоо", so the channel is the only find although the person was added
    // too.
    QCOMPARE(list.foundSection().size(), 1);
    QCOMPARE(list.foundSection().at(0).chat.name, QStringLiteral("Зоопарк новостей"));
    QCOMPARE(list.messageSection().at(0).chatId, mine.id);
    QCOMPARE(list.messageSection().at(0).content, QStringLiteral("зоопарк завтра в 10"));
    QVERIFY(list.messageSection().at(0).time.isValid());

    // "@" searches people by the name alone and messages with the "@".
    list.setQuery(QStringLiteral("@zoya_s"));
    clock.advance(400);
    QTRY_VERIFY(!list.foundSection().isEmpty() && list.foundSection().at(0).isUser);
    QCOMPARE(list.foundSection().at(0).person.id, QStringLiteral("s900"));
    // The previous run's messages stay until this run's own reply replaces them.
    QTRY_VERIFY(list.messageSection().isEmpty());
    // The header and the one person are the last two rows. An empty message section adds neither a
    // header nor rows.
    QCOMPARE(list.rowCount(), list.foundHeaderRow() + 2);
}

void TestChatList::staleAndCancelledSearchRepliesAreDropped()
{
    ManualClock clock;
    ManualClock::Scope scope(clock);
    ChatList list;
    list.resize(360, 800);
    // Slow replies: the run is cancelled while they are on the way.
    server->addHttpFault(dev::HttpFault{QStringLiteral("/api/"), 0, 150, 3, "GET"});
    list.setQuery(QStringLiteral("Ан"));
    clock.advance(400);
    // One letter is too short for a search on the service, so this both empties the sections and
    // gives up the replies still on the way.
    list.setQuery(QStringLiteral("А"));   // cancels: lists empty at once
    // Waits in real time for well over the 150 ms delay, so the late replies have arrived by the
    // time the sections are checked. The manual clock does not hold them back.
    QTest::qWait(400);
    QVERIFY(list.foundSection().isEmpty());
    QVERIFY(list.messageSection().isEmpty());
    list.setQuery(QString());
    // Without results the header's row number equals the number of rows, which means that it lies
    // just behind the last row and no header is shown.
    QCOMPARE(list.rowCount(), list.foundHeaderRow());

    // A failed people request empties only the people.
    server->clearFaults();
    server->addHttpFault(dev::HttpFault{QStringLiteral("/api/users/search"), 500, 0, 1, "GET"});
    setChats({});
    list.setQuery(QStringLiteral("зоо"));
    clock.advance(400);
    QTRY_VERIFY(!list.messageSection().isEmpty());
    QTRY_VERIFY(!list.foundSection().isEmpty());
    // The public channel still shows up in the same section, so the failure of one request must
    // not throw away what the others found.
    for (const ChatList::FoundRow &row : list.foundSection())
        QVERIFY(!row.isUser);
    server->clearFaults();
}

// The found section is meant for what the user does not have yet. The peer of an existing direct
// chat, the user and a channel already joined must not appear there a second time.
void TestChatList::searchRowsSkipKnownPeopleAndChats()
{
    ManualClock clock;
    ManualClock::Scope scope(clock);
    // The user already has a direct chat with u2 and is in the public channel found.
    dev::Chats &chats = dev::Chats::of(*server);
    dev::ChatRoom &pub = chats.createRoom(QStringLiteral("Channel"), QStringLiteral("Клуб Ани"), QStringLiteral("u2"), {Me});
    pub.isPublic = true;
    const QString u2Name = server->user(QStringLiteral("u2"))->displayName;
    // The chat uses the name the server has for u2, so the query below fits both the local chat
    // and the person on the service.
    Chat known = direct(QStringLiteral("dd"), QStringLiteral("u2"), u2Name);
    Chat joined = group(pub.id, QStringLiteral("Клуб Ани"), QStringLiteral("Channel"));
    setChats({known, joined});
    ChatList list;
    list.resize(360, 800);
    const QString q = u2Name.left(3);
    list.setQuery(q);
    clock.advance(400);
    // A found section with no rows is a valid outcome here, so there is no condition to wait for;
    // a fixed pause gives the replies time to come in.
    QTest::qWait(300);
    for (const ChatList::FoundRow &row : list.foundSection()) {
        QVERIFY(row.person.id != QStringLiteral("u2"));
        QVERIFY(row.person.id != Me);
        QVERIFY(row.chat.id != pub.id);
    }
}

void TestChatList::searchClicksEmitTheirSignals()
{
    ManualClock clock;
    ManualClock::Scope scope(clock);
    setChats({});
    ChatList list;
    // High enough to show every result row at once, so the clicks below need no scrolling and
    // rowTop() gives a point inside the viewport.
    list.resize(360, 2000);
    list.setQuery(QStringLiteral("зо"));
    clock.advance(400);
    // All three replies in: a person (Зоя), a public channel (Зоопарк) and a message.
    auto complete = [&list] {
        bool person = false, chat = false;
        for (const ChatList::FoundRow &row : list.foundSection())
            (row.isUser ? person : chat) = true;
        return person && chat && !list.messageSection().isEmpty();
    };
    QTRY_VERIFY(complete());
    QSignalSpy user(&list, &ChatList::openedUser);
    QSignalSpy join(&list, &ChatList::joinAsked);
    QSignalSpy message(&list, &ChatList::openedMessage);
    auto clickRow = [&list](int row) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(100, list.rowTop(row) + 5));
    };
    clickRow(list.foundHeaderRow());      // a header does nothing
    clickRow(list.messagesHeaderRow());
    QCOMPARE(user.count() + join.count() + message.count(), 0);
    for (int i = 0; i < list.foundSection().size(); ++i)
        clickRow(list.foundHeaderRow() + 1 + i);
    int users = 0, joins = 0;
    for (const ChatList::FoundRow &row : list.foundSection())
        (row.isUser ? users : joins)++;
    // One click on each found row has to give one signal of the matching kind, so the counts are
    // compared with the rows themselves and not with fixed numbers.
    QCOMPARE(user.count(), users);
    QCOMPARE(join.count(), joins);
    if (joins) {
        QCOMPARE(join.at(0).at(2).toBool(), true); // the channel of the first search test
    }
    clickRow(list.messagesHeaderRow() + 1);
    QCOMPARE(message.count(), 1);
    const ChatList::MessageHit hit = list.messageSection().at(0);
    QCOMPARE(message.at(0).at(0).toString(), hit.chatId);
    QCOMPARE(message.at(0).at(1).toString(), hit.messageId);
    QCOMPARE(message.at(0).at(2).toString(), hit.sentAt);
    // The store holds no chats in this test, so the hit's chat becomes the current one even though
    // the list has no row for it.
    QCOMPARE(list.currentChat(), hit.chatId);
}

// The outcome reaches the user through the store's problem signal in both cases, so it carries the
// confirmation as well as the error text.
void TestChatList::blockRequestReachesTheServiceAndToasts()
{
    Chat d = direct(QStringLiteral("d"), QStringLiteral("u3"), QStringLiteral("Боря"));
    setChats({d});
    ChatList list;
    QMenu menu;
    list.fillMenu(menu, d);
    QAction *block = nullptr;
    for (QAction *a : menu.actions())
        if (a->text() == QStringLiteral("Заблокировать"))
            block = a;
    // On a failure the message prints the menu's entries and the user's own id, because which
    // entries appear depends on who the user is.
    QVERIFY2(block, qPrintable(actionTexts(menu).join(QLatin1Char(',')) + QLatin1Char(' ') + Store::instance()->myId()));
    QSignalSpy problem(Store::instance(), &Store::problem);
    block->trigger();
    QVERIFY(questions::answer(QuestionCard::Yes));
    QTRY_COMPARE(problem.count(), 1);
    QCOMPARE(problem.at(0).at(0).toString(), QStringLiteral("Заблокирован(а)"));
    QVERIFY(dev::Blocks::of(*server).isBlocked(Me, QStringLiteral("u3")));
    // Blocking a person leaves the chat with them in the list.
    QCOMPARE(ids(Store::instance()->chats), QStringList{"d"});

    // A peer the service does not know: the service's own error text.
    Chat ghost = direct(QStringLiteral("g"), QStringLiteral("nobody"), QStringLiteral("Никто"));
    QMenu menu2;
    list.fillMenu(menu2, ghost);
    for (QAction *a : menu2.actions())
        if (a->text() == QStringLiteral("Заблокировать")) {
            a->trigger();
            QVERIFY(questions::answer(QuestionCard::Yes));
        }
    // The spy keeps counting from the first block, so 2 means one more signal. If the second menu
    // had no block entry, nothing would be triggered and this wait would fail.
    QTRY_COMPARE(problem.count(), 2);
    QCOMPARE(problem.at(1).at(0).toString(), QStringLiteral("Пользователь не найден"));
}

VORN_TEST_MAIN(TestChatList, QApplication, QStringLiteral("VornArdisTestChatList"))


#include "tst_chatlist.moc"
