// Stickers and emoji against the real stand-in over loopback: the pack reader and the Russian
// counts, the emoji panel's geometry and presses on a rendered panel, its recent lists, packs on
// offer and locked ones, sending a sticker, the suggestion strip, the chat greeting and the pack
// window with its purchase road.
#include "chat/chatpane.h"
#include "core/accountsession.h"
#include "core/api.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/coins.h"
#include "devserver/media.h"
#include "core/navigator.h"
#include "stickers/chatgreeting.h"
#include "stickers/emojipanel.h"
#include "stickers/emojisearch.h"
#include "stickers/emojisuggest.h"
#include "stickers/packwindow.h"
#include "stickers/stickerpack.h"
#include "store/store.h"
#include "tests/core/foundation_env.h"
#include "ui/emoji.h"
#include "ui/emojikeywords.h"
#include "ui/theme.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The user that init signs in. The fixtures take it as one side of direct chats, and its coin
// balance is the one checked after a purchase.
const QString me = QStringLiteral("u1");

// Text that is not a JSON object gives an empty object rather than an error, so a typo in a
// literal shows up only as default values in the result.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Builds a pack without asking the server. Sticker ids are the pack id and an index, so
// packOf("ten", 10, true) holds ten-0 to ten-9. With no tag given, each sticker is tagged with the
// plain smiling face.
StickerPack packOf(const QString &id, int count, bool emoji, const QString &tag = QString())
{
    StickerPack p;
    p.id = id;
    p.name = QStringLiteral("Набор ") + id;
    p.emoji = emoji;
    p.inPanel = true;
    for (int i = 0; i < count; ++i)
        p.stickers.append(Sticker{QStringLiteral("%1-%2").arg(id).arg(i), QStringLiteral("/media/none/%1-%2.png").arg(id).arg(i),
                                  tag.isEmpty() ? QStringLiteral("😀") : tag});
    return p;
}

} // namespace

// Each test gets a new server on its own port, a new signed-in session and a new 900 by 700
// window. Store, SessionStore and QSettings are shared by the whole process, so init must reset
// them before a test may rely on empty recent lists or on request counts. Tests act on widgets
// with synthetic events, then check three sides: the widget's own fields, the signals it gave, and
// what the server logged or stored.
class TestStickers : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    // Parent of the widgets under test. Tests look for a PackWindow among its children, and
    // cleanup destroys it while the server still runs.
    std::unique_ptr<QWidget> window;

    // The server's own rooms, not the client's copy. A change made here reaches Store only through
    // a later load.
    dev::Chats &chats() { return dev::Chats::of(*server); }
    Store *store() { return Store::instance(); }

    // Counts logged requests whose method and path match exactly, the path with its /api prefix.
    // The count runs from the start of the test or from the last clearRequestLog.
    int requests(const QByteArray &method, const QString &path) const
    {
        int n = 0;
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.method == method && r.path == path)
                ++n;
        return n;
    }

    // A panel opened for a chat in normal mode, with both pack lists arrived.
    std::unique_ptr<EmojiPanel> openPanel(const QString &chat = QString())
    {
        // The panel is a child of the window and is also owned by the returned pointer. Tests let
        // that pointer go at the end of their scope, before cleanup destroys the window.
        auto panel = std::make_unique<EmojiPanel>(window.get());
        panel->popupFor(window->mapToGlobal(QPoint(20, 600)), chat);
        // QTRY_VERIFY leaves its function with a bare return, which does not compile in a function
        // that returns a value, so it sits in a lambda of its own. On a timeout the test is marked
        // failed, but this function still returns the panel.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!panel->stickerPacks.isEmpty() && !panel->emojiPacks.isEmpty(), 5000); }();
        return panel;
    }

    // Looks only at the sections of the tab now showing, so a sticker pack is found only while the
    // sticker tab is on. Sections that stand for no pack have an index outside the pack list and
    // are passed over. The result is -1 when the pack has no section.
    static int sectionOf(const EmojiPanel &panel, const QString &packId)
    {
        const QList<PanelSection> &sections = panel.currentSections();
        for (int i = 0; i < sections.size(); ++i) {
            const int p = sections.at(i).packIndex;
            if (p >= 0 && p < panel.currentPacks().size() && panel.currentPacks().at(p).id == packId)
                return i;
        }
        return -1;
    }

    // The point in widget coordinates at the centre of a cell, the grid scrolled to show it.
    static QPoint cellPoint(EmojiPanel &panel, const PanelCell &cell)
    {
        // The scroll must come first, because the point depends on where the panel really stopped,
        // and it stops at both ends of the content. For a cell whose top is at 500, the scroll
        // goes to 490 if the content is long enough; with the grid's top at 92, the cell then
        // starts at 500 + 92 - 490 = 102 in the widget.
        panel.scrollTo(cell.rect.top() - 10);
        return cell.rect.translated(0, panel.gridRect().top() - panel.scroll).center().toPoint();
    }

    // The press and release go straight to the given widget in its own coordinates, even if it is
    // hidden. Some tests use this to press again after a panel has closed.
    static void click(QWidget *w, QPoint at)
    {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    }

    // Empties the room on the server only, so it has to run before loadChat for the client to see
    // a chat without messages.
    QString emptyDirectWith(const QString &other)
    {
        dev::ChatRoom &room = chats().directBetween(me, other);
        room.messages.clear();
        return room.id;
    }

    // Loads the chat list first and the chat's history second. An empty history counts as loaded,
    // since the check is for the key and not for messages. Returns false when either step takes
    // over five seconds.
    bool loadChat(const QString &id)
    {
        // The spy is connected before the load starts, so the signal cannot come unnoticed between
        // the two.
        QSignalSpy loaded(store(), &Store::chatsChanged);
        store()->loadChats();
        if (!loaded.wait(5000))
            return false;
        store()->loadMessages(id);
        return QTest::qWaitFor([&] { return store()->history.contains(id); }, 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The theme is created once, before the first widget of any test.
        Theme::instance();
    }

    void init()
    {
        // Recent emoji, recent stickers and expanded packs are kept in the settings and would
        // otherwise carry over from one test to the next.
        QSettings().clear();
        server = std::make_unique<dev::Server>();
        // Port 0 lets the system choose a free port, so the base address can be asked for only
        // after listen has succeeded.
        QVERIFY(server->listen(0));
        foundationtest::useService(server->baseUrl());
        // The server itself issues the tokens, bound to the device id the client already holds.
        // They are saved before the first request is made.
        const QJsonObject tokens = server->issueTokens(me, SessionStore::instance().deviceId);
        SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), me);
        // The store outlives a single test, so the last test's data is dropped first. The wait for
        // a filled id below then shows that this test's own profile has arrived.
        store()->clear();
        store()->loadMe();
        QTRY_VERIFY_WITH_TIMEOUT(!store()->me.id.isEmpty(), 5000);
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The order matters: the window goes first with its child widgets, then the event loop
        // runs for 20 ms while the server can still answer, and the server goes last.
        window.reset();
        QTest::qWait(20);
        server.reset();
    }

    // ---- the pack record

    void theReaderTakesDefaultsForWhatIsMissingOrWrong_data()
    {
        // Each row is one pack as JSON followed by the fields the reader must make of it. The
        // fields a row does not mention are expected at their defaults: empty text, price 0, in
        // the panel, no stickers.
        QTest::addColumn<QByteArray>("pack");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<int>("price");
        QTest::addColumn<bool>("inPanel");
        QTest::addColumn<int>("stickers");
        QTest::newRow("all there") << QByteArray(R"({"id":"a","author":"Я","coverUrl":"/c.png","price":25,"inPanel":true,"stickers":[{"id":"s"}]})")
                                   << "a" << "Я" << "/c.png" << 25 << true << 1;
        // An absent inPanel means true, while a null one, two rows down, means false. The reader
        // has to tell an absent key from a null value.
        QTest::newRow("no inPanel") << QByteArray(R"({"id":"a"})") << "a" << "" << "" << 0 << true << 0;
        QTest::newRow("inPanel false") << QByteArray(R"({"inPanel":false})") << "" << "" << "" << 0 << false << 0;
        QTest::newRow("inPanel null") << QByteArray(R"({"inPanel":null})") << "" << "" << "" << 0 << false << 0;
        // The word null sent as text is treated like a JSON null: the author and the cover become
        // empty instead of showing the word.
        QTest::newRow("text null") << QByteArray(R"({"author":"null","coverUrl":"null"})") << "" << "" << "" << 0 << true << 0;
        QTest::newRow("json null") << QByteArray(R"({"author":null,"coverUrl":null})") << "" << "" << "" << 0 << true << 0;
        // A price that is not a whole number becomes 0; it is not cut down to 2. The text "25" and
        // 1e12, which does not fit an int, end at 0 as well.
        QTest::newRow("price fraction") << QByteArray(R"({"price":2.5})") << "" << "" << "" << 0 << true << 0;
        QTest::newRow("price text") << QByteArray(R"({"price":"25"})") << "" << "" << "" << 0 << true << 0;
        QTest::newRow("price huge") << QByteArray(R"({"price":1e12})") << "" << "" << "" << 0 << true << 0;
        QTest::newRow("numeric id") << QByteArray(R"({"id":7})") << "" << "" << "" << 0 << true << 0;
        QTest::newRow("stickers not a list") << QByteArray(R"({"stickers":{"id":"x"}})") << "" << "" << "" << 0 << true << 0;
        // List entries are not filtered. The number 5, the object with a numeric id and the empty
        // object each become a sticker with an empty id, so the count stays 3.
        QTest::newRow("odd stickers kept") << QByteArray(R"({"stickers":[5,{"id":3},{}]})") << "" << "" << "" << 0 << true << 3;
    }

    void theReaderTakesDefaultsForWhatIsMissingOrWrong()
    {
        QFETCH(QByteArray, pack);
        QFETCH(QString, id);
        QFETCH(QString, author);
        QFETCH(QString, cover);
        QFETCH(int, price);
        QFETCH(bool, inPanel);
        QFETCH(int, stickers);
        const StickerPack p = parseStickerPack(QJsonDocument::fromJson(pack).object(), false);
        QCOMPARE(p.id, id);
        QCOMPARE(p.author, author);
        QCOMPARE(p.coverUrl, cover);
        QCOMPARE(p.price, price);
        QCOMPARE(p.inPanel, inPanel);
        QCOMPARE(p.stickers.size(), stickers);
        // Only the first row has a sticker with a usable id, "s". Every other entry must come out
        // with an empty id, not with a number turned into text.
        for (const Sticker &st : p.stickers)
            QVERIFY(st.id.isEmpty() || st.id == QStringLiteral("s"));
    }

    // The JSON does not say whether a pack holds emoji or stickers; the second argument decides.
    // The same object is read both ways to show that the flag follows the caller.
    void theKindComesFromTheCaller()
    {
        const QJsonObject o = json(R"({"id":"p","name":"N","vipOnly":true,"locked":true,"owned":true,"price":3,
                                       "stickers":[{"id":"s","imageUrl":"/i.png","emoji":"👋"}]})");
        const StickerPack a = parseStickerPack(o, true);
        StickerPack b = parseStickerPack(o, false);
        QVERIFY(a.emoji);
        QVERIFY(!b.emoji);
        b.emoji = true;
        QCOMPARE(a.id, b.id);
        QCOMPARE(a.name, b.name);
        // inPanel is not in the JSON above, so this also checks its default of true beside the
        // three flags that are given.
        QVERIFY(a.vipOnly && a.locked && a.owned && a.inPanel);
        QCOMPARE(a.price, 3);
        QCOMPARE(a.stickers.size(), 1);
        QCOMPARE(a.stickers.first().emoji, QStringLiteral("👋"));
        QCOMPARE(a.stickers.first().imageUrl, QStringLiteral("/i.png"));
        QCOMPARE(parseStickerPacks(QJsonValue(o), false).size(), 0); // not a list
    }

    // The form follows the last digits: 1, 21 and 101 take the singular, 2 to 4 and 22 the second
    // form, and the rest the third.
    void countsTakeTheirRussianForm_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        for (int n : {1, 21, 101})
            QTest::addRow("%d", n) << n << QStringLiteral("%1 стикер").arg(n);
        for (int n : {2, 4, 22})
            QTest::addRow("%d", n) << n << QStringLiteral("%1 стикера").arg(n);
        // The numbers 11, 12, 14 and 111 are the exceptions: by their last digit alone they would
        // fall into the two groups above.
        for (int n : {0, 5, 11, 12, 14, 111})
            QTest::addRow("%d", n) << n << QStringLiteral("%1 стикеров").arg(n);
    }

    void countsTakeTheirRussianForm()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(pluralCount(n, "стикер", "стикера", "стикеров"), text);
    }

    // The id becomes one segment of a request path. An id with a slash, a query mark, dots,
    // Cyrillic letters or nothing at all gives an empty path, since "../coins", for one, would
    // name a different route.
    void onlyPlainPackIdsEnterAPath()
    {
        QCOMPARE(packMembershipPath(QStringLiteral("gold")), QStringLiteral("/stickers/packs/gold/add"));
        for (const QString &bad : {QStringLiteral("../coins"), QStringLiteral("a/b"), QStringLiteral("x?y=1"),
                                   QStringLiteral(".."), QString(), QStringLiteral("пак")})
            QVERIFY2(packMembershipPath(bad).isEmpty(), qPrintable(bad));
    }

    // ---- the catalogue

    void theCatalogueSkipsWhatDoesNotFit()
    {
        // A line holds an icon, a title and a list of emoji, split by tabs. The comment, the blank
        // line and the line with two fields are skipped, and "zz qq" leaves its section without
        // cells, so that section is dropped too. In the last line the double space adds no cell
        // and "nope" is no emoji, which leaves three.
        const QByteArray text = "# comment\n\n😀\tTwo fields only\n🐻\tНеизвестные\tzz qq\n"
                                "🍔\tЕда\t🍏  🍎 nope 🍐\n";
        const QList<PanelSection> sections = EmojiPanel::parseCatalogue(text);
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections.first().title, QStringLiteral("Еда"));
        QCOMPARE(sections.first().icon, QStringLiteral("🍔"));
        QCOMPARE(sections.first().cells.size(), 3);
    }

    void theBuiltInCatalogueHasItsEightSections()
    {
        // No parent, popup or pack list is needed: the catalogue is filled as soon as the panel is
        // constructed.
        EmojiPanel panel;
        const QStringList titles{QStringLiteral("Смайлики и люди"), QStringLiteral("Животные и природа"),
                                 QStringLiteral("Еда и напитки"), QStringLiteral("Занятия"),
                                 QStringLiteral("Путешествия и места"), QStringLiteral("Предметы"),
                                 QStringLiteral("Символы"), QStringLiteral("Флаги")};
        QCOMPARE(panel.catalogue.size(), 8);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(panel.catalogue.at(i).title, titles.at(i));
        QCOMPARE(panel.catalogue.at(0).cells.at(0).emoji, QStringLiteral("😀"));
        QCOMPARE(panel.catalogue.at(1).cells.at(0).emoji, QStringLiteral("🐶"));
        QCOMPARE(panel.catalogue.at(6).cells.at(0).emoji, QStringLiteral("❤️"));
        QCOMPARE(panel.catalogue.at(7).cells.at(0).emoji, QStringLiteral("🏳️"));
        // Every cell of every section has to pass hasEmoji, so an entry that the emoji set lacks
        // fails here.
        for (const PanelSection &s : panel.catalogue)
            for (const PanelCell &c : s.cells)
                QVERIFY(hasEmoji(c.emoji));
    }

    // ---- the panel

    void thePanelFollowsItsWindowsHeight_data()
    {
        // The window's height decides the panel's, between a short window of 500 with a panel of
        // 360 and a tall one of 1000 with a panel of 560.
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("panelHeight");
        QTest::newRow("short") << 500 << 360;
        QTest::newRow("middle") << 700 << 480;
        QTest::newRow("tall") << 1000 << 560;
    }

    void thePanelFollowsItsWindowsHeight()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, panelHeight);
        // The resize comes before the popup, which reads the window's height.
        window->resize(900, windowHeight);
        EmojiPanel panel(window.get());
        panel.popupFor(QPoint(100, 600), QString());
        QCOMPARE(panel.size(), QSize(376, panelHeight));
        // The grid starts at 92, below the search field that ends at 52 + 34 = 86, and leaves 142
        // - 92 = 50 px under it. A panel of 480 therefore has a grid 338 high.
        QCOMPARE(panel.gridRect(), QRectF(10, 92, 356, panelHeight - 142));
        QCOMPARE(panel.search->geometry(), QRect(12, 52, 352, 34));
        // The given point is where the panel's lower left corner goes: with y at 600 and a height
        // of 480, the top is at 120.
        QCOMPARE(panel.pos(), QPoint(100, 600 - panelHeight));
    }

    void pressesOnARenderedPanelHitTabsStripAndCells()
    {
        auto panel = openPanel();
        // Painting the panel once puts the presses below on a panel that has been laid out and
        // drawn.
        panel->grab();
        QVERIFY(!panel->stickerTab);
        // the recent section is empty: no clock slot, the strip starts with the faces
        const QList<int> strip = panel->stripSections();
        QVERIFY(!strip.isEmpty());
        QCOMPARE(panel->currentSections().at(strip.first()).title, QStringLiteral("Смайлики и люди"));
        // the strip slot of the flags scrolls the grid to them
        int flags = -1;
        for (int j = 0; j < strip.size(); ++j)
            if (panel->currentSections().at(strip.at(j)).title == QStringLiteral("Флаги"))
                flags = j;
        // Slot 0 would prove nothing, since the grid already stands at the first section before
        // the press.
        QVERIFY(flags > 0);
        const QRectF s = panel->stripRect();
        // Slots are 38 px wide, and 19 is the middle of one. With the strip not scrolled, slot 7
        // is pressed 38 * 7 + 19 = 285 px to the right of the strip's left edge.
        click(panel.get(), QPointF(s.left() + 38 * flags - panel->stripScroll + 19, s.center().y()).toPoint());
        QCOMPARE(panel->currentSection(), strip.at(flags));
        // a wheel notch over the grid moves 80 px, over the bar only the strip
        panel->scrollTo(400);
        const QPoint overGrid = panel->gridRect().center().toPoint();
        // An angle delta of 120 is one wheel notch, and a negative one turns towards the user.
        // From 400 the grid goes down to 480.
        QWheelEvent down(overGrid, panel->mapToGlobal(overGrid), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(panel.get(), &down);
        QCOMPARE(panel->scroll, 480.0);
        const QPoint overBar = panel->barRect().center().toPoint();
        const double stripBefore = panel->stripScroll;
        QWheelEvent onBar(overBar, panel->mapToGlobal(overBar), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(panel.get(), &onBar);
        QCOMPARE(panel->scroll, 480.0);
        // A notch the other way moves the strip back by 60 px but never below 0, so the expected
        // value is capped in the same way.
        QCOMPARE(panel->stripScroll, std::max(0.0, stripBefore - 60));
        // scrolling stops at both ends
        panel->scrollTo(-50);
        QCOMPARE(panel->scroll, 0.0);
        panel->scrollTo(1e9);
        // The far end is reached when the last content row touches the grid's lower edge, hence
        // the content height less the grid height.
        QCOMPARE(panel->scroll, panel->contentHeight - panel->gridRect().height());
        // a plain emoji picked in normal mode stays open
        QSignalSpy emoji(panel.get(), &EmojiPanel::emoji);
        // The scroll above left the grid at its end; the first section's cells are at the top.
        panel->scrollTo(0);
        const PanelCell first = panel->currentSections().at(strip.first()).cells.first();
        click(panel.get(), cellPoint(*panel, first));
        QCOMPARE(emoji.size(), 1);
        QCOMPARE(emoji.first().at(0).toString(), QStringLiteral("😀"));
        QVERIFY(panel->isVisible());
        // the sticker tab, its placeholder, and the pack sections in five columns
        click(panel.get(), panel->tabRect(1).center().toPoint());
        QVERIFY(panel->stickerTab);
        QCOMPARE(panel->search->placeholderText(), QStringLiteral("Поиск стикеров"));
        const int faces = sectionOf(*panel, QStringLiteral("faces"));
        QVERIFY(faces >= 0);
        const QList<PanelCell> &cells = panel->currentSections().at(faces).cells;
        // The five columns share the grid's width evenly, in fractions of a pixel: 356 / 5 = 71.2.
        QCOMPARE(cells.at(1).rect.left() - cells.at(0).rect.left(), panel->gridRect().width() / 5);
        // a press outside hides without a signal
        QSignalSpy sent(panel.get(), &EmojiPanel::sent);
        // The event is handed to the panel directly, with a position left of and above its own
        // corner.
        QMouseEvent outside(QEvent::MouseButtonPress, QPointF(-5, -5), panel->mapToGlobal(QPointF(-5, -5)), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &outside);
        QVERIFY(!panel->isVisible());
        // The emoji spy still holds the one pick made earlier, so a sum of 1 means that the
        // outside press added nothing to either signal.
        QCOMPARE(sent.size() + emoji.size(), 1);
    }

    void reactionModeHasOneTabAndHidesBeforeItHandsThePickBack()
    {
        EmojiPanel panel(window.get());
        QList<QString> order;
        // Both signals write into one list, so the comparison below checks their order as well as
        // their values.
        connect(&panel, &EmojiPanel::customPicked, this, [&](const QString &id, const QString &) { order << "custom:" + id; });
        connect(&panel, &EmojiPanel::reaction, this, [&](const QString &value) {
            // By the time the reaction is handed over the panel must already be hidden, so that
            // the receiver does not work under an open popup.
            QVERIFY(!panel.isVisible());
            order << value;
        });
        panel.popupForReaction(window->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY_WITH_TIMEOUT(panel.packsLoaded && !panel.emojiPacks.isEmpty(), 5000);
        // A null rectangle for the second tab means there is nothing to press, and the press on
        // the first tab must leave the emoji tab on.
        QVERIFY(panel.tabRect(1).isNull());
        click(&panel, panel.tabRect(0).center().toPoint());
        QVERIFY(!panel.stickerTab);
        for (const PanelSection &s : panel.currentSections())
            QVERIFY(!s.headerOnly && !s.offered); // no packs on offer while reacting
        const int shapes = sectionOf(panel, QStringLiteral("shapes"));
        QVERIFY(shapes >= 0);
        const PanelCell cell = panel.currentSections().at(shapes).cells.first();
        click(&panel, cellPoint(panel, cell));
        // One press on a pack emoji gives two signals: first its id, then the reaction value,
        // which is the image address in the form ![e](address).
        QCOMPARE(order, (QList<QString>{"custom:" + cell.id, QStringLiteral("![e](") + cell.url + ")"}));
        // A pack emoji is remembered as "e|id|address", while a plain one is stored as the
        // character itself.
        QCOMPARE(QSettings().value("recentEmoji").toStringList().first(), "e|" + cell.id + "|" + cell.url);
    }

    void recentListsKeepTheirLimitsWithoutDuplicates()
    {
        EmojiPanel panel(window.get());
        panel.popupForReaction(QPoint(0, 0));
        panel.pick(QStringLiteral("🔥"));
        panel.pick(QStringLiteral("😀"));
        // Picking an emoji already in the list moves it to the front instead of adding it twice:
        // the fire goes from second place back to first.
        panel.pick(QStringLiteral("🔥"));
        QCOMPARE(QSettings().value("recentEmoji").toStringList(), (QStringList{"🔥", "😀"}));
        const QList<PanelSection> &faces = panel.catalogue;
        // With 28 picks and room for 27, the first of them is pushed out again. The last pick,
        // cell 27, ends up in front.
        for (int i = 0; i < 28; ++i)
            panel.pick(faces.first().cells.at(i).emoji);
        QStringList recent = QSettings().value("recentEmoji").toStringList();
        QCOMPARE(recent.size(), 27);
        QCOMPARE(recent.first(), faces.first().cells.at(27).emoji);
        QVERIFY(!recent.contains(faces.first().cells.at(0).emoji));
        // The section is built from the stored list, so it has to be rebuilt before its cells are
        // counted. Recent emoji come first among the sections.
        panel.rebuild();
        QCOMPARE(panel.emojiSections.first().cells.size(), 27);

        // stickers: fifteen at most, the newest first
        QStringList stickers;
        // The list is filled to its limit with entries written as "id|address", so that one more
        // pick must push out the oldest, old14.
        for (int i = 0; i < 15; ++i)
            stickers << QStringLiteral("old%1|/media/stickers/old%1.png").arg(i);
        QSettings().setValue("recentStickers", stickers);
        const QString chat = chats().directBetween(me, "u3").id;
        auto normal = openPanel(chat);
        click(normal.get(), normal->tabRect(1).center().toPoint());
        const int hello = sectionOf(*normal, QStringLiteral("hello"));
        const PanelCell cell = normal->currentSections().at(hello).cells.at(1);
        // Picking the sticker also sends it to the open chat, and the pick is put at the front of
        // the stored list.
        click(normal.get(), cellPoint(*normal, cell));
        const QStringList after = QSettings().value("recentStickers").toStringList();
        QCOMPARE(after.size(), 15);
        QCOMPARE(after.first(), cell.id + "|" + cell.url);
        QVERIFY(!after.contains(stickers.last()));
        // once the packs are known, entries of stickers no pack has any more are left out
        normal->rebuild();
        // The stored list still has fifteen entries, but the fourteen old ones belong to no pack.
        // Only the sticker just picked is shown.
        QCOMPARE(normal->stickerSections.first().cells.size(), 1);
    }

    void aStickerPickSendsOnce()
    {
        const QString chat = chats().directBetween(me, "u3").id;
        auto panel = openPanel(chat);
        QSignalSpy sent(panel.get(), &EmojiPanel::sent);
        click(panel.get(), panel->tabRect(1).center().toPoint());
        const int faces = sectionOf(*panel, QStringLiteral("faces"));
        const PanelCell cell = panel->currentSections().at(faces).cells.at(2);
        const QPoint at = cellPoint(*panel, cell);
        // A double click and one more click at the same spot stand for a hurried user. The panel
        // closes on the first press, and the presses after it reach a hidden panel that must
        // ignore them.
        QTest::mouseDClick(panel.get(), Qt::LeftButton, Qt::NoModifier, at);
        click(panel.get(), at);
        QCOMPARE(sent.size(), 1);
        QVERIFY(!panel->isVisible());
        // The message text names the sticker by its id, not by its image address. It is read from
        // the server's room, which shows that the send arrived.
        QTRY_COMPARE_WITH_TIMEOUT(chats().room(chat)->messages.last().content, QStringLiteral("![sticker](%1)").arg(cell.id), 5000);
        // A second request would need a moment to arrive, so the count is taken only after a short
        // wait.
        QTest::qWait(50);
        QCOMPARE(requests("POST", "/api/stickers/send"), 1);
    }

    void aLockedStickerOpensItsPackInsteadOfSending()
    {
        const QString chat = chats().directBetween(me, "u3").id;
        auto panel = openPanel(chat);
        QSignalSpy sent(panel.get(), &EmojiPanel::sent);
        click(panel.get(), panel->tabRect(1).center().toPoint());
        const int gold = sectionOf(*panel, QStringLiteral("gold"));
        QVERIFY(gold >= 0);
        const PanelCell cell = panel->currentSections().at(gold).cells.first();
        QVERIFY(cell.locked);
        // The log is emptied so that the send count below covers only what this press causes.
        server->clearRequestLog();
        click(panel.get(), cellPoint(*panel, cell));
        QTRY_VERIFY(window->findChild<PackWindow *>());
        const PackWindow *page = window->findChild<PackWindow *>();
        // The window must show the locked pack itself, not the list of packs.
        QVERIFY(page->body->packOpen);
        QCOMPARE(page->body->current.id, QStringLiteral("gold"));
        QCOMPARE(sent.size(), 0);
        QTest::qWait(50);
        QCOMPARE(requests("POST", "/api/stickers/send"), 0);
        // A sticker that was not sent must not enter the recent list either.
        QVERIFY(QSettings().value("recentStickers").toStringList().isEmpty());
    }

    void packsShowOneRowUntilExpanded()
    {
        EmojiPanel panel(window.get());
        panel.popupForReaction(QPoint(0, 0));
        // The pack lists and the loaded flag are set by hand, so the row limits are tested with
        // exact sizes instead of the server's packs.
        panel.packsLoaded = true;
        panel.emojiPacks = {packOf("nine", 9, true), packOf("ten", 10, true)};
        panel.stickerPacks = {packOf("five", 5, false), packOf("twelve", 12, false)};
        panel.rebuild();
        // An emoji row has nine cells. Nine emoji fill it exactly, so there is nothing to expand.
        const PanelSection nine = panel.emojiSections.at(sectionOf(panel, "nine"));
        QCOMPARE(nine.cells.size(), 9);
        QVERIFY(!nine.expandable);
        // Ten do not fit, so the row shows eight emoji and a last cell that stands for the other
        // two: 10 - 8 = 2.
        PanelSection ten = panel.emojiSections.at(sectionOf(panel, "ten"));
        QCOMPARE(ten.cells.size(), 9);
        QVERIFY(ten.expandable);
        QCOMPARE(ten.cells.last().more, 2);
        // a press on the "+2" cell expands
        click(&panel, cellPoint(panel, ten.cells.last()));
        // The section held here is a copy, so it is fetched again to see the expanded state.
        ten = panel.emojiSections.at(sectionOf(panel, "ten"));
        QCOMPARE(ten.cells.size(), 10);
        QCOMPARE(QSettings().value("openPacks").toStringList(), QStringList{"ten"});
        {
            // A second panel finds the expanded pack on construction, read back from the settings.
            EmojiPanel again(window.get());
            QVERIFY(again.openPacks.contains("ten"));
        }
        // The tab has to change before sectionOf is asked for a sticker pack, since it searches
        // the current tab. Setting the field does not lay out the panel, so relayout is called by
        // hand.
        panel.stickerTab = true;
        panel.relayout();
        QCOMPARE(panel.stickerSections.at(sectionOf(panel, "five")).cells.size(), 5);
        const PanelSection twelve = panel.stickerSections.at(sectionOf(panel, "twelve"));
        QCOMPARE(twelve.cells.size(), 5);
        // Sticker rows have five cells. Twelve stickers show as four and a last cell for the
        // remaining 12 - 4 = 8, while the five of the other pack fit without one.
        QCOMPARE(twelve.cells.last().more, 8);
        QCOMPARE(panel.packButtonText(twelve), QStringLiteral("⋯"));
        QCOMPARE(panel.packButtonRect(twelve).size(), QSizeF(30, 22));
    }

    void packsOnOfferAndLockedPacksSayWhatTheyNeed()
    {
        auto panel = openPanel();
        click(panel.get(), panel->tabRect(1).center().toPoint());
        const QList<PanelSection> &sections = panel->currentSections();
        // The section index is used without a check, so only packs that have a section on the
        // sticker tab may be asked for.
        auto text = [&](const char *id) { return panel->packButtonText(sections.at(sectionOf(*panel, id))); };
        // The header-only section divides the user's packs from those on offer. Packs on offer
        // come after it.
        int more = -1;
        for (int i = 0; i < sections.size(); ++i)
            if (sections.at(i).headerOnly)
                more = i;
        QVERIFY(more > 0);
        QCOMPARE(sections.at(more).title, QStringLiteral("Ещё наборы"));
        QVERIFY(sectionOf(*panel, "cats") > more);
        QVERIFY(sections.at(sectionOf(*panel, "cats")).offered);
        QCOMPARE(text("cats"), QStringLiteral("Добавить"));
        QCOMPARE(text("gold"), QStringLiteral("🔒 50 🪙"));
        QCOMPARE(text("vip"), QStringLiteral("🔒 VIP"));
        QCOMPARE(text("vipshop"), QStringLiteral("🔒 VIP")); // no VIP: the price is not offered
        QCOMPARE(text("faces"), QStringLiteral("⋯"));
        // A pack without stickers gets no section at all.
        QCOMPARE(sectionOf(*panel, "empty"), -1);
        for (const PanelCell &c : sections.at(sectionOf(*panel, "gold")).cells)
            QVERIFY(c.locked);
        // "Добавить" pressed twice sends one request and reads "…" meanwhile
        const PanelSection cats = sections.at(sectionOf(*panel, "cats"));
        panel->scrollTo(cats.y);
        // Taken after the scroll, since the button's place in the widget moves with the grid.
        const QPoint button = panel->packButtonRect(cats).center().toPoint();
        click(panel.get(), button);
        // The id is set during the press, before any answer. The second press finds it set and
        // sends nothing.
        QCOMPARE(panel->addingPack, QStringLiteral("cats"));
        QCOMPARE(panel->packButtonText(cats), QStringLiteral("…"));
        click(panel.get(), button);
        QTRY_COMPARE_WITH_TIMEOUT(panel->status, QStringLiteral("Набор добавлен"), 5000);
        QCOMPARE(requests("POST", "/api/stickers/packs/cats/add"), 1);
        // The index is looked up again on each try, because the pack changes its place when it
        // moves from the offered packs to the user's own. The first half of the condition covers a
        // moment in which the pack has no section.
        QTRY_VERIFY_WITH_TIMEOUT(sectionOf(*panel, "cats") >= 0 && !panel->currentSections().at(sectionOf(*panel, "cats")).offered, 5000);
    }

    void theStripMarksNoSlotOverTheOfferedPacks()
    {
        auto panel = openPanel();
        click(panel.get(), panel->tabRect(1).center().toPoint());
        const QList<PanelSection> &sections = panel->currentSections();
        int more = -1;
        for (int i = 0; i < sections.size(); ++i)
            if (sections.at(i).headerOnly)
                more = i;
        QVERIFY(more > 0);
        // Which strip slots are drawn filled: the top middle of each slot, outside its icon, is
        // the bar's own colour unless the slot is marked.
        auto marked = [&] {
            const QImage picture = panel->grab().toImage();
            const QRectF strip = panel->stripRect();
            QList<int> drawn;
            QList<QRgb> tops;
            for (int j = 0; j < panel->stripSections().size(); ++j) {
                // The same slot geometry as for a press, drawn in by 3 px at the sides and 4 px
                // above and below, where the mark is painted.
                const QRectF item = QRectF(strip.left() + 38 * j - panel->stripScroll, strip.top(), 38, strip.height()).adjusted(3, 4, -3, -4);
                // Slots that are partly scrolled out of the bar are left out, as their pixel may
                // not belong to them.
                if (item.left() >= panel->barRect().left() && item.right() <= panel->barRect().right()) {
                    drawn.append(j);
                    // Widget coordinates are used as image coordinates, which agree at a device
                    // pixel ratio of 1.
                    tops.append(picture.pixel(QPointF(item.center().x(), item.top() + 1.5).toPoint()));
                }
            }
            // The comparison below needs at least three slots: with two of different colours, both
            // would count as the odd one out. The check has its own lambda because the outer one
            // returns a list.
            [&] { QVERIFY(tops.size() > 2); }();
            QList<int> out;
            // The marked slot is the one whose colour occurs only once. Tops of a, a, b, a give
            // the third slot, and when all are alike the list is empty.
            for (int k = 0; k < tops.size(); ++k)
                if (tops.count(tops.at(k)) == 1)
                    out.append(drawn.at(k));
            return out;
        };
        panel->scrollTo(sections.at(more).y);
        QCOMPARE(panel->currentSection(), more);
        // The header has no slot in the strip, so the current section and the current slot part
        // ways here: the first is valid and the second is -1.
        QCOMPARE(panel->currentStripSlot(), -1);
        QCOMPARE(marked(), QList<int>{});
        const int cats = sectionOf(*panel, "cats");
        panel->scrollTo(sections.at(cats).y);
        QCOMPARE(panel->currentSection(), cats);
        QCOMPARE(panel->currentStripSlot(), -1);
        QCOMPARE(marked(), QList<int>{});
        // A pack of the panel has its slot, and it is the one drawn marked.
        panel->scrollTo(0);
        panel->scrollTo(sections.at(sectionOf(*panel, "faces")).y);
        const int slot = panel->currentStripSlot();
        // A slot number is a position in the strip's list and not a section index, hence the
        // lookup by the section.
        QCOMPARE(slot, int(panel->stripSections().indexOf(sectionOf(*panel, "faces"))));
        QVERIFY(slot >= 0);
        QCOMPARE(marked(), QList<int>{slot});
    }

    void aSearchFindsPacksByNameAndStickersByTheirEmoji()
    {
        auto panel = openPanel();
        // Spaces alone are trimmed to an empty query, so the panel goes on showing its usual
        // sections.
        panel->search->setText(QStringLiteral("  "));
        QVERIFY(panel->query.isEmpty());
        // The search fills the sections of both tabs at once, so the sticker results can be read
        // while the emoji tab is showing. The typed text is the lower case start of the pack's
        // name.
        panel->search->setText(QStringLiteral("золот"));
        // the locked pack whose name matches lists all its stickers
        bool gold = false;
        for (const PanelSection &s : panel->stickerSections)
            if (s.title == QStringLiteral("Золотая коллекция")) {
                gold = true;
                // A found pack is listed in full: nine cells, though a folded pack would show one
                // row of five.
                QCOMPARE(s.cells.size(), 9);
                QVERIFY(s.cells.first().locked);
            }
        QVERIFY(gold);
        panel->search->setText(QStringLiteral("огонь"));
        const QStringList results = findEmoji(QStringLiteral("огонь"));
        QVERIFY(results.contains(QStringLiteral("🔥")));
        QVERIFY(!panel->stickerSections.isEmpty());
        // The panel's result is checked against the same emoji list the word gives, rather than
        // against fixed sticker ids.
        const EmojiMatcher matcher(results);
        for (const PanelSection &s : panel->stickerSections) {
            const StickerPack &pack = panel->stickerPacks.at(s.packIndex);
            for (const PanelCell &c : s.cells) {
                // Stays false when the cell's id is not in the section's own pack, so this also
                // checks that the pack index is right.
                bool tagged = false;
                for (const Sticker &st : pack.stickers)
                    if (st.id == c.id)
                        tagged = matcher.matches(st.emoji);
                QVERIFY(tagged);
            }
        }
        // The emoji results keep the order of findEmoji, with its first result in front.
        QCOMPARE(panel->emojiSections.first().cells.first().emoji, results.first());
        panel->search->setText(QStringLiteral("ю"));
        QVERIFY(panel->emojiSections.isEmpty());
    }

    // ---- suggestions

    void suggestionsOfferEmojiForAKeywordAndStickersForAnEmoji()
    {
        EmojiSuggest strip(window.get());
        // The point is the strip's lower left corner, as the geometry check further down shows,
        // and 800 is the width it may use.
        strip.place(QPoint(10, 600), 800);
        for (const QString &q : {QStringLiteral("кот"), QStringLiteral("сердце"), QStringLiteral("ог"), QStringLiteral("Ёлка")}) {
            strip.setText(q, false);
            // At most the first twelve results are offered. The words include one of two letters
            // and one with a capital letter.
            QCOMPARE(strip.suggestions(), searchEmoji(q).mid(0, 12));
            QVERIFY(strip.stickerSuggestions().isEmpty());
        }
        // One letter is too short for a suggestion, while two letters, as above, are enough.
        strip.setText(QStringLiteral("к"), false);
        QVERIFY(!strip.isVisible());
        // a typed emoji: nothing until the packs arrive, then stickers of usable panel packs
        strip.setText(QStringLiteral("👋"), true);
        QVERIFY(!strip.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(strip.isVisible(), 5000);
        QVERIFY(strip.suggestions().isEmpty());
        QStringList ids;
        for (const auto &[id, url] : strip.stickerSuggestions())
            ids << id;
        QCOMPARE(ids, (QStringList{"st1", "hello1"})); // cat8 is not in the panel
        // Two stickers of 72 px and 12 px of margin make a width of 156. The strip is 84 high and
        // stands on the given point, so its top is at 516.
        QCOMPARE(strip.geometry(), QRect(10, 600 - 84, 2 * 72 + 12, 84));
        // ten minutes of reuse: no second request
        strip.setText(QStringLiteral("😀"), true);
        QCOMPARE(requests("GET", "/api/stickers"), 1);
        // a dismissal holds for its text only
        strip.setText(QStringLiteral("👋"), true);
        strip.dismiss();
        // The same text stays dismissed, while a different one brings the strip back. Empty text
        // hides it again.
        strip.setText(QStringLiteral("👋"), true);
        QVERIFY(!strip.isVisible());
        strip.setText(QStringLiteral("кот"), false);
        QVERIFY(strip.isVisible());
        strip.setText(QString(), false);
        QVERIFY(!strip.isVisible());
    }

    // ---- the greeting

    void aPersonsGreetingSendsOneStickerPerShowing()
    {
        const QString chat = emptyDirectWith(QStringLiteral("u6"));
        QVERIFY(loadChat(chat));
        ChatGreeting greeting(window.get());
        QSignalSpy shown(&greeting, &ChatGreeting::shownChanged);
        QSignalSpy picked(&greeting, &ChatGreeting::stickerPicked);
        greeting.setChat(chat);
        QCOMPARE(greeting.kind, ChatGreeting::User);
        QVERIFY(greeting.isVisible());
        QCOMPARE(shown.size(), 1);
        // The greeting shows at once, but its sticker can be chosen only after the pack list has
        // arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!greeting.stickerId.isEmpty(), 5000);
        // These are the two stickers that the suggestion strip offers for a waving hand; which of
        // them is chosen is left open.
        QVERIFY(greeting.stickerId == "st1" || greeting.stickerId == "hello1");
        const QString first = greeting.stickerId;
        greeting.resize(greeting.sizeForWidth(600));
        QCOMPARE(greeting.width(), 320);
        // The sticker is a square of 150 in the middle of the width, (320 - 150) / 2 = 85 from the
        // left, and ends 172 - 150 = 22 px above the lower edge.
        QCOMPARE(greeting.stickerArea(), QRectF(85, greeting.height() - 172, 150, 150));
        const QPoint at = greeting.stickerArea().center().toPoint();
        // Three presses in a row may hand over the sticker only once; the greeting then takes no
        // more until it is shown anew.
        QTest::mouseDClick(&greeting, Qt::LeftButton, Qt::NoModifier, at);
        click(&greeting, at);
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first().at(0).toString(), first);
        // the same chat keeps its sticker; the pack list is asked once per account
        greeting.setChat(chat);
        QCOMPARE(greeting.stickerId, first);
        QCOMPARE(requests("GET", "/api/stickers"), 1);
        click(&greeting, at);
        QCOMPARE(picked.size(), 2);
    }

    void aGreetingThatDidNotGoCanBePickedAgain()
    {
        const QString chat = emptyDirectWith(QStringLiteral("u6"));
        QVERIFY(loadChat(chat));
        auto *pane = new ChatPane(window.get());
        pane->setGeometry(0, 0, 900, 700);
        pane->show();
        pane->openChat(chat);
        ChatGreeting *greeting = pane->findChild<ChatGreeting *>();
        QVERIFY(greeting);
        QTRY_VERIFY_WITH_TIMEOUT(greeting->isVisible() && !greeting->stickerId.isEmpty(), 5000);
        const QPoint at = greeting->stickerArea().center().toPoint();
        server->clearRequestLog();
        // The first send is answered with status 500, and the next one goes through as usual.
        server->addHttpFault({QStringLiteral("/api/stickers/send"), 500, 0, 1, "POST"});
        click(greeting, at);
        QTRY_COMPARE_WITH_TIMEOUT(requests("POST", "/api/stickers/send"), 1, 5000);
        // The failed answer has to release the greeting. If the mark stayed set, the user could
        // not try again.
        QTRY_VERIFY_WITH_TIMEOUT(!greeting->picked, 5000);
        QVERIFY(chats().room(chat)->messages.isEmpty());
        // The second pick goes, and only one.
        click(greeting, at);
        click(greeting, at);
        QTRY_COMPARE_WITH_TIMEOUT(chats().room(chat)->messages.size(), 1, 5000);
        QCOMPARE(chats().room(chat)->messages.last().content, QStringLiteral("![sticker](%1)").arg(greeting->stickerId));
        QTest::qWait(50);
        // The log was cleared before the first press, so the two are the failed send and the one
        // that went through. The third press sent nothing.
        QCOMPARE(requests("POST", "/api/stickers/send"), 2);
        // The pane goes while the server and the store are still there, instead of waiting for the
        // window in cleanup.
        delete pane;
    }

    void theGreetingPacksBelongToTheAccountThatAsked()
    {
        // QPointer turns null by itself if the session object is destroyed.
        QPointer<AccountSession> session = new AccountSession;
        const QString chat = emptyDirectWith(QStringLiteral("u5"));
        QVERIFY(loadChat(chat));
        ChatGreeting greeting(window.get());
        greeting.setChat(chat);
        QTRY_VERIFY_WITH_TIMEOUT(!greeting.stickerId.isEmpty(), 5000);
        QCOMPARE(requests("GET", "/api/stickers"), 1);
        // sign-out: the account's session ends, the next account asks again
        session->end();
        QPointer<AccountSession> next = new AccountSession;
        QVERIFY(loadChat(chat));
        // It is the same greeting and the same chat, so only the change of account can cause the
        // second request.
        greeting.setChat(chat);
        QTRY_COMPARE_WITH_TIMEOUT(requests("GET", "/api/stickers"), 2, 5000);
        // Ends the second session within the test, so that it does not run on into the next one.
        next->end();
    }

    void savedMessagesAndGroupsGreetAsTheyShould()
    {
        ChatGreeting greeting(window.get());
        // The chat of a user with themselves is the saved messages chat, which has its own kind of
        // greeting.
        const QString saved = chats().directBetween(me, me).id;
        chats().room(saved)->messages.clear();
        QVERIFY(loadChat(saved));
        greeting.setChat(saved);
        QCOMPARE(greeting.kind, ChatGreeting::Saved);
        QVERIFY(greeting.isVisible());
        QVERIFY(greeting.sizeForWidth(900).width() <= 320);
        // An id the store does not know gives no greeting and hides the one on show.
        greeting.setChat(QStringLiteral("no-such-chat"));
        QCOMPARE(greeting.kind, ChatGreeting::None);
        QVERIFY(!greeting.isVisible());
    }

    // The bot-info route belongs to the bots module; this fixture answers it when that module is
    // not there, and the expectation is whatever the service answers.
    void aBotsGreetingShowsItsDescription()
    {
        // The spaces around the text are there to be trimmed, both in the expected value and in
        // the greeting.
        server->route("GET", "/api/chats/:id/bot-info", [](const dev::Request &) {
            return dev::Response::json(QJsonObject{{"isBot", true}, {"description", QStringLiteral("  Прогноз погоды на завтра.  ")}});
        });
        const QString chat = emptyDirectWith(QStringLiteral("u7"));
        QVERIFY(loadChat(chat));
        QString expected;
        {
            bool done = false;
            // The callback writes to locals by reference, so the test waits for the answer before
            // it leaves this block.
            Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/chats/%1/bot-info").arg(chat), [&](const Reply &r) {
                expected = QJsonDocument::fromJson(r.body).object().value("description").toString().trimmed();
                done = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        }
        ChatGreeting greeting(window.get());
        QSignalSpy shown(&greeting, &ChatGreeting::shownChanged);
        greeting.setChat(chat);
        QCOMPARE(greeting.kind, ChatGreeting::Bot);
        // Measured before the description has arrived, for the comparison with the longer greeting
        // below.
        const int before = greeting.sizeForWidth(900).height();
        QTRY_COMPARE_WITH_TIMEOUT(greeting.botDescription, expected, 5000);
        QVERIFY(greeting.sizeForWidth(900).width() <= 420);
        // The greeting reports a change at least twice: when it is shown, and again when the
        // description changes its size.
        QVERIFY(shown.size() >= 2);
        // Only a long description is expected to need the room. The text of the route above has 25
        // characters, so with that answer the height is not compared.
        if (expected.size() > 60)
            QVERIFY(greeting.sizeForWidth(900).height() >= before);
        // a late answer for another chat changes nothing
        greeting.setChat(chat);
        greeting.setChat(chats().directBetween(me, "u3").id);
        // An answer still on its way for the bot's chat gets time to arrive; it must not end up in
        // the other person's greeting.
        QTest::qWait(100);
        QVERIFY(greeting.botDescription.isEmpty());
    }

    // ---- the pack window

    void buyingWithTooFewCoinsLeadsToTheCoinsPage()
    {
        auto panel = openPanel();
        click(panel.get(), panel->tabRect(1).center().toPoint());
        StickerPack royal;
        for (const StickerPack &p : panel->stickerPacks)
            if (p.id == "royal")
                royal = p;
        QVERIFY(royal.locked);
        auto *w = qobject_cast<PackWindow *>(PackWindow::openAt(window.get(), royal));
        QVERIFY(w);
        // Becomes null when the window is destroyed, which is how its closing is noticed below.
        QPointer<PackWindow> alive(w);
        QTRY_COMPARE_WITH_TIMEOUT(w->body->coins, 120, 5000);
        // The second argument tells the pack's own page from a row of the list. With 120 coins and
        // a price of 500, the page leads to topping up, while the row keeps showing the price.
        QCOMPARE(w->body->buttonFor(royal, true).text, QStringLiteral("Монет не хватает (у вас 120) — пополнить"));
        QVERIFY(!w->body->buttonFor(royal, true).primary);
        QCOMPARE(w->body->buttonFor(royal, false).text, QStringLiteral("🪙 500"));
        QVERIFY(w->body->buttonFor(royal, false).primary);
        // The settings window has one owner (the main window): the pack window asks it for the coins page.
        Navigator navigator;
        QSignalSpy asked(&navigator, &Navigator::settingsAsked);
        click(w->body, w->body->bottomButtonRect().center().toPoint());
        QTRY_VERIFY(!alive);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toInt(), 10);
        // With too few coins the client does not even try to buy.
        QCOMPARE(requests("POST", "/api/coins/buy-pack/royal"), 0);
    }

    void aPackIsBoughtOnceHoweverOftenItIsPressed()
    {
        auto *w = qobject_cast<PackWindow *>(PackWindow::open(window.get(), false));
        QSignalSpy changed(w, &PackWindow::changed);
        // The first load gives one change signal; the second one, further down, comes from the
        // purchase.
        QTRY_VERIFY_WITH_TIMEOUT(w->body->loaded && changed.size() == 1, 5000);
        // The value -1 means that the balance has not been asked for yet. Opening the list does
        // not ask for it; the purchase does.
        QCOMPARE(w->body->coins, -1);
        int gold = -1;
        for (int i = 0; i < w->body->packs.size(); ++i)
            if (w->body->packs.at(i).id == "gold")
                gold = i;
        QVERIFY(gold >= 0);
        for (const StickerPack &p : w->body->packs)
            QVERIFY(!p.stickers.isEmpty()); // the empty pack is not listed
        const QPoint button = w->body->rowButtonRect(gold).center().toPoint();
        click(w->body, button);
        // The pack is marked busy within the first press, before any answer, which makes the next
        // two presses do nothing.
        QCOMPARE(w->body->busyId, QStringLiteral("gold")); // busy while the balance is asked
        click(w->body, button);
        click(w->body, button);
        QTRY_COMPARE_WITH_TIMEOUT(w->body->toastText, QStringLiteral("Набор куплен"), 5000);
        // The balance of 120 less the price of 50. The server's own balance, checked below, has to
        // agree.
        QCOMPARE(w->body->coins, 70);
        QCOMPARE(requests("GET", "/api/coins"), 1);
        QCOMPARE(requests("POST", "/api/coins/buy-pack/gold"), 1);
        QCOMPARE(dev::Coins::of(*server).balance(me), 70);
        // The toast comes on its own time, so the second change signal is waited for before the
        // pack is checked as unlocked.
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 5000);
        QVERIFY(!w->body->packs.at(gold).locked);
        w->close();
    }

    void removingAndAddingSayWhatHappened()
    {
        auto *w = qobject_cast<PackWindow *>(PackWindow::open(window.get(), false));
        QTRY_VERIFY_WITH_TIMEOUT(w->body->loaded, 5000);
        // A copy from before the removal. It stands first in the list, so row 0 below opens the
        // same pack.
        const StickerPack faces = w->body->packs.first();
        QCOMPARE(faces.id, QStringLiteral("faces"));
        QCOMPARE(w->body->buttonFor(faces, false).text, QStringLiteral("Убрать"));
        QCOMPARE(packSummary(faces), QStringLiteral("8 стикеров · VornArdis"));
        click(w->body, w->body->rowRect(0).center().toPoint()); // opens the pack
        QVERIFY(w->body->packOpen && w->body->showBack);
        click(w->body, w->body->bottomButtonRect().center().toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(w->body->toastText, QStringLiteral("Набор убран из панели"), 5000);
        QCOMPARE(requests("DELETE", "/api/stickers/packs/faces/add"), 1);
        // The open pack's own record is updated too, and the button's text and action depend on
        // it. Without this wait, the next press could still act on the old state.
        QTRY_VERIFY_WITH_TIMEOUT(!w->body->current.inPanel, 5000);
        QCOMPARE(w->body->buttonFor(w->body->current, true).text, QStringLiteral("Добавить 8 стикеров"));
        // The same button now does the opposite: it removed the pack before and adds it back here.
        click(w->body, w->body->bottomButtonRect().center().toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(w->body->toastText, QStringLiteral("Набор добавлен"), 5000);
        QCOMPARE(requests("POST", "/api/stickers/packs/faces/add"), 1);
        click(w->body, w->body->backRect().center().toPoint());
        QVERIFY(!w->body->packOpen);
        w->close();
    }

    void theStandInRefusesWhatAUserMayNotDo()
    {
        // Makes a call and waits for its answer, so that the checks below read in order. After
        // five seconds without an answer the test is marked failed and an empty reply is returned.
        auto call = [&](const QString &verb, const QString &path, const QJsonObject &body = {}) {
            Reply out;
            bool done = false;
            Api::instance()->authorized(verb, path, body, [&](const Reply &r) {
                out = r;
                done = true;
            });
            [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 5000); }();
            return out;
        };
        const QString chat = chats().directBetween(me, "u3").id;
        // The order of these calls matters: the gold pack must still be locked here and in the
        // refused add, because the purchase further down unlocks it.
        QCOMPARE(call("POST", "/stickers/send", {{"chatId", chat}, {"stickerId", "gold1"}}).status, 403);
        QCOMPARE(call("POST", "/stickers/send", {{"chatId", chat}, {"stickerId", "nope"}}).status, 404);
        QCOMPARE(call("POST", "/stickers/send", {{"chatId", "nope"}, {"stickerId", "st1"}}).status, 404);
        QCOMPARE(call("POST", "/stickers/packs/gold/add").status, 403);
        // The price of 500 is above the balance of 120, which gives 402. The next two are refused
        // for other reasons: a pack that needs no buying gives 400, and one for VIP users gives
        // 403.
        QCOMPARE(call("POST", "/coins/buy-pack/royal").status, 402);
        QCOMPARE(call("POST", "/coins/buy-pack/faces").status, 400);
        QCOMPARE(call("POST", "/coins/buy-pack/vipshop").status, 403);
        QCOMPARE(call("POST", "/coins/buy-pack/gold").status, 200);
        // A second purchase of the same pack is a conflict and takes no coins. The balance below
        // is 120 - 50 = 70, so none of the refused calls was charged.
        QCOMPARE(call("POST", "/coins/buy-pack/gold").status, 409);
        QCOMPARE(dev::Coins::of(*server).balance(me), 70);
        // the animated stickers decode as animations
        const Reply gif = call("GET", "/stickers?emoji=false");
        QString url;
        for (const StickerPack &p : parseStickerPacks(gif.data(), false))
            if (p.id == "party")
                url = p.stickers.first().imageUrl;
        QVERIFY(url.endsWith(".gif"));
        // The file is taken from the server's own store by its address, without a download.
        const dev::MediaFile file = dev::Media::of(*server).files.value(url);
        QBuffer buffer;
        buffer.setData(file.bytes);
        // The format is named, so the data is read as a GIF and not guessed from its content. The
        // reader uses the buffer, which has to outlive it.
        QImageReader reader(&buffer, "gif");
        QVERIFY(reader.supportsAnimation());
        // Twelve frames show that the file holds a whole animation and not a single picture.
        QCOMPARE(reader.imageCount(), 12);
        QVERIFY(!reader.read().isNull());
    }
};

VORN_TEST_MAIN(TestStickers, QApplication, QStringLiteral("VornArdis"))

#include "tst_stickers.moc"
