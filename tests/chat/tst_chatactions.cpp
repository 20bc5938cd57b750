// What the chat pane does with messages and the chat besides writing, against the real stand-in
// over loopback: in-chat search, the full-window image and video viewers, the chat menu, deletion,
// the selection bar, forwarding, bot buttons and the preview of pending attachments.
#include "chat/chatheader.h"
#include "chat/chatpane.h"
#include "chat/forwarddialog.h"
#include "chat/imageviewer.h"
#include "chat/searchbar.h"
#include "chat/videoviewer.h"
#include "core/accountsession.h"
#include "core/clock.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/groupcalls.h"
#include "groupcall/callbar.h"
#include "devserver/media.h"
#include "messages/messageview.h"
#include "platform/mediaplayer.h"
#include "services/mediapolicy.h"
#include "store/store.h"
#include "tests/chat/chatpane_env.h"
#include "tests/core/foundation_env.h"
#include "tests/questions.h"
#include "tests/services/services_env.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QApplication>
#include <QScopeGuard>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <memory>

namespace {

using chatpanetest::HubLog;
using chatpanetest::me;

// Answers the question card open over the window: records its title, text and check box, then
// presses the button with that text ("Yes" and "No" stand for «Да» and «Нет»).
struct ModalAnswer
{
    // checkBox has three kinds of value: "-" while no card was answered, empty for a card without
    // a check box, otherwise the label. The deletion table relies on telling the first two apart.
    QString title, text, checkBox = QStringLiteral("-");
    bool seen = false;
    // Looks for the card right now and does not wait, so call it after the step that asks. With no
    // open card nothing changes and seen stays false, which the tests use to prove that no
    // question came.
    void answer(QWidget *window, const QString &button)
    {
        QuestionCard *card = nullptr;
        // Cards already hidden but not yet deleted are passed over, so an earlier question cannot
        // be answered in place of the new one.
        for (QuestionCard *open : window->findChildren<QuestionCard *>())
            if (!open->isHidden())
                card = open;
        if (!card)
            return;
        seen = true;
        title = card->titleText();
        text = card->bodyText();
        auto *check = card->findChild<QCheckBox *>();
        checkBox = check ? check->text() : QString();
        const QString wanted = button == QLatin1String("Yes") ? QStringLiteral("Да")
                               : button == QLatin1String("No") ? QStringLiteral("Нет")
                                                                : button;
        for (QPushButton *b : card->buttons())
            if (b->text() == wanted) {
                // Returns straight after the click, as the card may be closing by then.
                b->click();
                return;
            }
        // No button has that text: the card is closed so that it does not stay open into the next
        // step. seen is still true, because the question was there.
        card->close();
    }
};

} // namespace

// Stands in for the desktop's URL handler.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices finds this by its name "openUrl", so it has to remain a slot with a single
    // QUrl parameter.
    void openUrl(const QUrl &u) { opened.append(u); }
};

// Every test gets a server, a window and a pane of its own, while Store and Hub are singletons
// that live on from test to test. init() and cleanup() therefore have to bring the shared ones
// back to the same state, or one test's chats would leak into the next.
class TestChatActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    // Owns the pane, which is its child; pane is only a shortcut and is reset together with the
    // window.
    std::unique_ptr<QWidget> window;
    ChatPane *pane = nullptr;
    // Lives for the whole run, so tests that write the same file name replace each other's file.
    QTemporaryDir files;

    // Belongs to the current server; a reference must not be kept beyond the test.
    dev::Chats &chats() { return dev::Chats::of(*server); }
    Store *store() { return Store::instance(); }
    // The id as the server knows it. The client's store may not have the chat until it loads its
    // list again.
    QString directWith(const QString &other) { return chats().directBetween(me, other).id; }

    // Opens a chat and waits until its history has an entry. The key is read from the pane at each
    // check instead of using id, since the two can differ. An entry may still be an empty list, so
    // tests that need messages wait for those separately.
    bool open(const QString &id)
    {
        pane->openChat(id);
        return QTest::qWaitFor([&] { return store()->history.contains(pane->currentKey); }, 5000);
    }

    QString roomOfType(const QString &type, const QString &role)
    {
        for (const dev::ChatRoom &r : std::as_const(chats().rooms)) {
            if (r.type != type || r.isTopic())
                continue;
            const dev::ChatMember *m = chats().member(r, me);
            if (m && m->role == role)
                return r.id;
        }
        return {};
    }

    // Path of a one-colour picture in the test folder, or an empty string when it could not be
    // saved.
    QString writePng(const QString &name, QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = files.path() + QLatin1Char('/') + name;
        return image.save(path) ? path : QString();
    }

    // Texts the store reported through its problem signal, oldest first. Good news comes the same
    // way, such as «Скопировано», so a toast in here does not mean a failure.
    QStringList toasts;
    QMetaObject::Connection toastConnection;

    // Runs the chat menu's entry with that text; false when the menu has none.
    bool chooseInChatMenu(const QString &text)
    {
        QMenu menu;
        // The menu is filled but never shown, and it is gone when this function returns. It is
        // filled anew on every call, so the entries reflect the chat's state at that moment.
        pane->fillChatMenu(&menu, QPoint(500, 40));
        for (QAction *a : menu.actions())
            if (a->text() == text) {
                a->trigger();
                return true;
            }
        return false;
    }

    // A clip made from an ffmpeg test source as the conversation's one pending attachment, with a
    // key frame every ten frames so that a seek lands where it was asked; empty (and nothing
    // pending) without ffmpeg.
    QString attachVideo(const QString &key, const QString &name, const QString &source)
    {
        const QString path = servicestest::ffmpegFixture(
            name, {"-f", "lavfi", "-i", source, "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p"});
        if (path.isEmpty())
            return {};
        AttachStrip::Item item;
        item.path = path;
        item.name = name;
        item.isVideo = true;
        // Replaces whatever was pending, so the clip has index 0 for openPendingAttachment.
        pane->attachments[key] = {item};
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Theme::instance();
        QVERIFY(files.isValid());
    }

    // The order counts: server, sign-in, then the window, because the pane works on the signed-in
    // account. When a check in here fails, Qt Test skips the test itself but still runs cleanup().
    void init()
    {
        server = std::make_unique<dev::Server>();
        QVERIFY(chatpanetest::signIn(*server, false));
        window = std::make_unique<QWidget>();
        window->resize(1000, 720);
        pane = new ChatPane(window.get());
        pane->setGeometry(0, 0, 1000, 720);
        window->show();
        // Visibility checks and simulated keys and clicks need a window that is really on the
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        toasts.clear();
        toastConnection = connect(store(), &Store::problem, this, [this](const QString &t) { toasts.append(t); });
    }

    // Takes things down in the opposite order. The toasts are disconnected first, so that nothing
    // said while closing is recorded. The pane goes while the store and the hub still exist, the
    // hub stops before its server disappears, and the emptied store lets the next test begin from
    // nothing.
    void cleanup()
    {
        disconnect(toastConnection);
        window.reset();
        pane = nullptr;
        Hub::instance()->stop();
        store()->clear();
        server.reset();
    }

    // ---- search

    void searchJumpsToTheNewestMatchAndStepsWithinBounds()
    {
        const QString id = directWith("u3");
        // Newest first, like the results: the posts 0, 1, 2 are kept as 2, 1, 0, so index 0
        // belongs to «1 из 3». The senders alternate, so a search that covered one side only would
        // find fewer.
        QStringList posted;
        for (int i = 0; i < 3; ++i)
            posted.prepend(chats().post(id, i % 2 ? me : QStringLiteral("u3"), QStringLiteral("яблоко %1").arg(i)).id);
        // the same word in another chat is not this chat's match
        chats().post(directWith("u4"), QStringLiteral("u4"), QStringLiteral("яблоко чужое"));
        QVERIFY(open(id));
        SearchBar *bar = pane->searchBar;
        // Emitted with a message id whenever the bar wants the view to jump.
        QSignalSpy went(bar, &SearchBar::go);
        bar->open(pane->currentKey);
        QVERIFY(bar->isVisible());
        for (const QString &burst : {QStringLiteral("  яб"), QStringLiteral("ло"), QStringLiteral("ко ")})
            bar->field->insert(burst);
        QTRY_COMPARE(went.size(), 1);
        // Taking the entry out also empties the spy, so the steps below look at their own jumps.
        QCOMPARE(went.takeFirst().at(0).toString(), posted.at(0));
        QCOMPARE(bar->counterText(), QStringLiteral("1 из 3"));
        QCOMPARE(server->requestCount("GET", "/api/search/messages"), 1); // typed in a burst: one request
        QString query;
        // Finds the query of the search request; the check after it shows that the blanks typed in
        // front did not reach the service.
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path == QLatin1String("/api/search/messages"))
                query = r.query;
        QVERIFY2(query.contains("chatId=" + id) && query.contains("limit=100")
                     && query.contains(QStringLiteral("q=%D1%8F%D0%B1%D0%BB%D0%BE%D0%BA%D0%BE")),
                 qPrintable(query));

        // Return goes to older matches, Shift+Return to newer ones. index points into posted, one
        // less than the counter shows. Three steps back from the third match go 3, 2, 1 and then
        // stay at 1, so the row also runs against the near end.
        const struct { bool shift; int repeat; QString counter; int index; } steps[] = {
            {false, 1, QStringLiteral("2 из 3"), 1},
            {false, 1, QStringLiteral("3 из 3"), 2},
            {false, 1, QStringLiteral("3 из 3"), 2}, // the end repeats
            {true, 3, QStringLiteral("1 из 3"), 0},
            {true, 1, QStringLiteral("1 из 3"), 0},
        };
        for (const auto &s : steps) {
            for (int i = 0; i < s.repeat; ++i)
                QTest::keyClick(bar->field, Qt::Key_Return, s.shift ? Qt::ShiftModifier : Qt::NoModifier);
            QCOMPARE(bar->counterText(), s.counter);
            QCOMPARE(went.last().at(0).toString(), posted.at(s.index));
        }

        // reopened for the same chat it keeps the query, for another it starts empty
        bar->open(pane->currentKey);
        QCOMPARE(bar->field->text(), QStringLiteral("  яблоко "));
        // The whole query is selected, so typing replaces it.
        QCOMPARE(bar->field->selectedText(), bar->field->text());
        // No such chat is needed; a key different from the last one is enough to start afresh.
        bar->open(QStringLiteral("other"));
        QCOMPARE(bar->field->text(), QString());
        QCOMPARE(bar->counterText(), QString());

        // Esc closes and says so
        QSignalSpy closed(bar, &SearchBar::closed);
        QTest::keyClick(bar->field, Qt::Key_Escape);
        QCOMPARE(closed.size(), 1);
        QVERIFY(!bar->isVisible());
    }

    // counter is the exact text expected, or "*" for any message that is neither the waiting mark
    // nor «Ничего». The first two rows expect no request at all: one letter is too short, and five
    // blanks come to nothing.
    void searchTellsAFailureFromAnEmptyAnswer_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<int>("requests");
        QTest::newRow("one letter") << "я" << 0 << "" << 0;
        QTest::newRow("blanks") << "     " << 0 << "" << 0;
        QTest::newRow("no match") << "нетакогослова" << 0 << "Ничего" << 1;
        QTest::newRow("server error") << "яблоко" << 500 << "*" << 1;
    }
    void searchTellsAFailureFromAnEmptyAnswer()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, counter);
        QFETCH(int, requests);
        const QString id = directWith("u3");
        chats().post(id, QStringLiteral("u3"), QStringLiteral("яблоко"));
        QVERIFY(open(id));
        if (status)
            server->addHttpFault(dev::HttpFault{QStringLiteral("/api/search/messages"), status, 0, -1, "GET"});
        SearchBar *bar = pane->searchBar;
        QSignalSpy went(bar, &SearchBar::go);
        bar->open(pane->currentKey);
        bar->field->setText(query);
        // Outlasts the pause the bar makes after typing. Without it the rows that expect 0
        // requests would pass at once, before a wrong request had a chance to go out.
        QTest::qWait(500);
        QTRY_COMPARE(server->requestCount("GET", "/api/search/messages"), requests);
        if (counter == QLatin1String("*")) {
            // «…» is what the bar shows while it waits, so the check holds out for the final text.
            // A failed search must not read like one without matches.
            QTRY_VERIFY(bar->counterText() != QStringLiteral("…") && !bar->counterText().isEmpty());
            QVERIFY2(bar->counterText() != QStringLiteral("Ничего"), qPrintable(bar->counterText()));
        } else {
            QTRY_COMPARE(bar->counterText(), counter);
        }
        // Neither a failure nor an empty answer may move the view.
        QCOMPARE(went.size(), 0);
    }

    // Checks the demo server itself, because the search tests above are worth something only if it
    // applies both filters.
    void theServiceHonoursChatIdAndLimit()
    {
        const QString id = directWith("u3");
        for (int i = 0; i < 7; ++i)
            chats().post(id, QStringLiteral("u3"), QStringLiteral("груша %1").arg(i));
        chats().post(directWith("u4"), QStringLiteral("u4"), QStringLiteral("груша там"));
        QNetworkAccessManager nam;
        // Fetches one answer and waits for it, up to 5 seconds. The array may come bare or under
        // "data"; any other body gives an empty array, so a refused request shows up as size 0.
        auto get = [&](const QString &query) {
            QNetworkRequest req(QUrl(server->baseUrl() + QStringLiteral("/api/search/messages?") + query));
            req.setRawHeader("Authorization", "Bearer " + SessionStore::instance().accessToken.toLatin1());
            QNetworkReply *reply = nam.get(req);
            QSignalSpy done(reply, &QNetworkReply::finished);
            done.wait(5000);
            const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
            reply->deleteLater();
            const QJsonValue data = doc.object().contains("data") ? doc.object().value("data") : QJsonValue(doc.array());
            return data.toArray();
        };
        const QString q = QStringLiteral("q=%D0%B3%D1%80%D1%83%D1%88%D0%B0");
        // Seven posts in this chat and one in another make 8. Naming the chat leaves 7, and the
        // limit cuts those to 3.
        QCOMPARE(get(q).size(), 8);
        QCOMPARE(get(q + "&chatId=" + id).size(), 7);
        QCOMPARE(get(q + "&chatId=" + id + "&limit=3").size(), 3);
        for (const QJsonValue &v : get(q + "&chatId=" + id))
            QCOMPARE(v.toObject().value("chatId").toString(), id);
    }

    // ---- image viewer

    void imagesAreFittedNeverEnlargedAndCentred_data()
    {
        // The expected rectangles follow from a box of 1120 x 680 inside a viewer of 1200 x 800,
        // that is 40 free at each side and 60 above and below. For 4000 x 3000 the factors are
        // 0.28 and 0.2267; the smaller one wins and gives 906.67 x 680, centred at x = 146.67.
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QSizeF>("viewer");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("small stays") << QSizeF(400, 300) << QSizeF(1200, 800) << 1.0 << QRectF(400, 250, 400, 300);
        QTest::newRow("large fits the box") << QSizeF(4000, 3000) << QSizeF(1200, 800) << 1.0
                                            << QRectF((1200 - 2720.0 / 3) / 2, 60, 2720.0 / 3, 680);
        QTest::newRow("tall fits the height") << QSizeF(500, 2000) << QSizeF(1200, 800) << 1.0
                                              << QRectF(600 - 85, 60, 170, 680);
        QTest::newRow("wide fits the width") << QSizeF(5600, 1000) << QSizeF(1200, 800) << 1.0
                                             << QRectF(40, 400 - 100, 1120, 200);
        // Zoom multiplies the fitted size: 400 x 300 becomes 800 x 600, and (1200 - 800) / 2 = 200
        // is its left edge.
        QTest::newRow("zoomed twice") << QSizeF(400, 300) << QSizeF(1200, 800) << 2.0 << QRectF(200, 100, 800, 600);
    }
    void imagesAreFittedNeverEnlargedAndCentred()
    {
        QFETCH(QSizeF, image);
        QFETCH(QSizeF, viewer);
        QFETCH(double, zoom);
        QFETCH(QRectF, expected);
        const QRectF r = ImageViewer::placeImage(image, viewer, zoom, QPointF());
        // Compared with a tolerance, since widths such as 2720 / 3 have no exact binary value.
        QVERIFY2(qAbs(r.x() - expected.x()) < 0.01 && qAbs(r.y() - expected.y()) < 0.01
                     && qAbs(r.width() - expected.width()) < 0.01 && qAbs(r.height() - expected.height()) < 0.01,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    }

    void theImageViewerZoomsWithinBoundsPagesAndCloses()
    {
        QStringList urls;
        for (int i = 0; i < 3; ++i) {
            const QString path = writePng(QStringLiteral("v%1.png").arg(i), QSize(400, 300), QColor::fromHsv(i * 100, 200, 200));
            trustLocalMedia(path);
            urls.append(QUrl::fromLocalFile(path).toString());
        }
        // Held by a QPointer because the viewer deletes itself after closing, which the end of the
        // test checks. It is a child of the window, not of the pane it was opened from, so it
        // covers everything.
        QPointer<ImageViewer> viewer = ImageViewer::open(pane, urls, 7);
        QVERIFY(viewer);
        QCOMPARE(viewer->parentWidget(), window.get());
        QCOMPARE(viewer->geometry(), window->rect());
        QCOMPARE(viewer->currentIndex(), 2); // clamped
        // The picture is loaded after the viewer opens; until then its rectangle is empty.
        QTRY_VERIFY(!viewer->imageRect().isEmpty());
        // One wheel notch is 120 units. The event goes straight to the viewer, at the centre of
        // the 1000 x 720 window.
        auto wheel = [&](int dy) {
            QWheelEvent e(QPointF(500, 360), viewer->mapToGlobal(QPointF(500, 360)), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewer, &e);
        };
        for (int i = 0; i < 10; ++i)
            wheel(120);
        // Each notch multiplies by 1.15, so ten give about 4.05. Twenty would give 16.4, hence the
        // stop at 8. From there 15 notches down are enough to pass 1, so the 40 below check the
        // lower stop as well.
        QVERIFY(qAbs(viewer->currentZoom() - std::pow(1.15, 10)) < 0.001);
        for (int i = 0; i < 10; ++i)
            wheel(120);
        QCOMPARE(viewer->currentZoom(), 8.0);
        for (int i = 0; i < 40; ++i)
            wheel(-120);
        QCOMPARE(viewer->currentZoom(), 1.0);
        // Back at zoom 1 the picture sits in the middle again, whatever the zooming around the
        // pointer had shifted.
        QCOMPARE(viewer->imageRect().center(), QRectF(window->rect()).center());

        QTest::keyClick(viewer, Qt::Key_Right); // on the last: nothing
        QCOMPARE(viewer->currentIndex(), 2);
        // Three steps for two pages: 2, 1, 0, and the last one stays at 0.
        QTest::keyClick(viewer, Qt::Key_Left);
        QTest::keyClick(viewer, Qt::Key_Left);
        QTest::keyClick(viewer, Qt::Key_Left);
        QCOMPARE(viewer->currentIndex(), 0);
        QCOMPARE(viewer->currentUrl(), urls.at(0));

        // The open viewer has to follow its window without being asked.
        window->resize(1100, 760);
        QCOMPARE(viewer->geometry(), window->rect());

        // a click on the image keeps it, a click on the veil closes it
        QTRY_VERIFY(!viewer->imageRect().isEmpty());
        // Small pictures keep their size, so 400 x 300 in 1100 x 760 covers x 350 to 750 and y 230
        // to 530. The centre is on the image, while (200, 150) further down is on the veil.
        QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, viewer->imageRect().center().toPoint());
        QVERIFY(viewer && viewer->isVisible());
        QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
        QTRY_VERIFY(!viewer);
    }

    // ---- video viewer

    void videoTimesRead_data()
    {
        // Milliseconds are cut off, not rounded: 59999 is still 0:59. The hour appears from 3600 s
        // on, and the minutes then get two digits: 3661 s = 1 h, 1 min, 1 s reads 1:01:01.
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("under a minute") << qint64(59999) << "0:59";
        QTest::newRow("a minute and one") << qint64(61000) << "1:01";
        QTest::newRow("ten minutes") << qint64(600000) << "10:00";
        QTest::newRow("an hour") << qint64(3600000) << "1:00:00";
        QTest::newRow("an hour and more") << qint64(3661000) << "1:01:01";
        QTest::newRow("negative") << qint64(-5) << "0:00";
        QTest::newRow("unknown") << qint64(0) << "0:00";
    }
    void videoTimesRead()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(VideoViewer::timeText(ms), text);
    }

    // The addresses come from messages, that is from other people, so a scheme that would read a
    // local file or reach into the network is refused. Only https and the service's own paths are
    // expected to pass here.
    void onlyServiceAndWebAddressesPlay_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("plays");
        QTest::newRow("a file a message named") << "file:///etc/passwd" << false;
        QTest::newRow("rtsp") << "rtsp://127.0.0.1/cam" << false;
        QTest::newRow("smb") << "smb://server/share/v.mp4" << false;
        QTest::newRow("plain http elsewhere") << "http://example.org/v.mp4" << false;
        QTest::newRow("https") << "https://example.org/v.mp4" << true;
        QTest::newRow("service path") << "/uploads/1/v.mp4" << true;
    }
    void onlyServiceAndWebAddressesPlay()
    {
        QFETCH(QString, url);
        QFETCH(bool, plays);
        QCOMPARE(!VideoViewer::playableUrl(url).isEmpty(), plays);
        // The allowed addresses are only judged, not opened, so the test needs no outside network.
        if (plays)
            return;
        QPointer<VideoViewer> viewer = VideoViewer::open(pane, Attachment{QStringLiteral("file"), url, QStringLiteral("v.mp4")});
        QVERIFY(viewer->refused());
        // Refusing has to happen before the player learns the address; an empty source shows that
        // it was never handed over. The viewer still opens, and Esc closes it.
        QVERIFY(viewer->mediaPlayer()->source().isEmpty());
        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_VERIFY(!viewer);
    }

    // A video the service does not have, or bytes that are no video, say so within a few
    // seconds (the first-picture wait held back, so that only the player's own report counts).
    void aVideoThatCannotBeFetchedOrDecodedSaysWhy_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("not on the service") << "/media/missing/clip.mp4";
        QTest::newRow("not a video") << "/media/broken/clip.mp4";
    }
    void aVideoThatCannotBeFetchedOrDecodedSaysWhy()
    {
        QFETCH(QString, url);
        // Stored for both rows, though only the second asks for it: 4096 bytes that are served as
        // a video but cannot be decoded.
        dev::Media::of(*server).put(QStringLiteral("/media/broken/clip.mp4"), QByteArray(4096, 'x'), "video/mp4");
        // Starts at the present time and replaces the application's clock while scope lives.
        // Nobody advances it, so the viewer's own waiting time cannot run out, while the player
        // goes on in real time.
        ManualClock clock(Clock::instance().epochMs());
        ManualClock::Scope scope(clock);
        QPointer<VideoViewer> viewer = VideoViewer::open(pane, Attachment{QStringLiteral("file"), url, QStringLiteral("clip.mp4")});
        QVERIFY(viewer && !viewer->refused());
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->failure().isEmpty(), 5000);
        // No picture was ever shown, so the failure text is not about a clip that broke off
        // halfway.
        QCOMPARE(viewer->framesShown(), 0);
        QVERIFY(viewer->isVisible()); // and it stays closable
        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_VERIFY(!viewer);
    }

    // A source that takes the connection and never answers gives the player nothing to report:
    // without a picture after the wait the viewer says so.
    void aVideoWhoseSourceNeverAnswersSaysSo()
    {
        QTcpServer silent;
        // Without a port argument the system picks one. Connections are completed by the system
        // and left in the queue; nothing ever accepts or answers them.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        ManualClock clock(Clock::instance().epochMs());
        ManualClock::Scope scope(clock);
        const QString url = QStringLiteral("http://127.0.0.1:%1/clip.mp4").arg(silent.serverPort());
        QPointer<VideoViewer> viewer = VideoViewer::open(pane, Attachment{QStringLiteral("file"), url, QStringLiteral("clip.mp4")});
        QVERIFY(viewer && !viewer->refused());
        // The request has to be under way before the clock moves, or the test would measure a
        // player that had not tried yet.
        QVERIFY(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 5000));
        QVERIFY(viewer->failure().isEmpty());
        // Checks both sides of the limit: one millisecond before it there is no message, at the
        // limit it is there.
        clock.advance(VideoViewer::firstFrameWaitMs - 1);
        QVERIFY(viewer->failure().isEmpty());
        clock.advance(1);
        QCOMPARE(viewer->failure(), QStringLiteral("нет ответа от сервера"));
        viewer->close();
        QTRY_VERIFY(!viewer);
    }

    void aPendingVideoPlaysToItsEndAndRewinds()
    {
        const QString key = directWith("u3");
        QVERIFY(open(key));
        // Without ffmpeg there is no clip to play, so the test is skipped rather than failed.
        if (attachVideo(key, QStringLiteral("short.mp4"), QStringLiteral("testsrc=size=320x240:rate=30:duration=1")).isEmpty())
            QSKIP("ffmpeg is not installed");
        pane->openPendingAttachment(0);
        auto *viewer = window->findChild<VideoViewer *>();
        QVERIFY(viewer);
        QVERIFY(!viewer->refused());
        MediaPlayer *player = viewer->mediaPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 0, 10000);
        // Playback starts by itself, without a call from the test. Several pictures must have been
        // shown before the paused state is looked for; otherwise a player that had not begun yet
        // could pass for one that had finished.
        QTRY_VERIFY_WITH_TIMEOUT(viewer->framesShown() > 5, 10000);
        // At the end the viewer stays open, paused and back at 0, ready to be played again.
        QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), MediaPlayer::PausedState, 10000);
        QTRY_COMPARE(player->position(), qint64(0));
        viewer->close();
    }

    // The viewer's controls: Space plays and pauses, the arrows step five seconds within the
    // video, the seek bar follows a drag and stops at its ends, a click in the control band beside
    // the controls does nothing, and a click on the veil or Esc closes.
    void theVideoViewerSeeksStepsAndClosesAsAsked()
    {
        const QString key = directWith("u3");
        QVERIFY(open(key));
        if (attachVideo(key, QStringLiteral("twelve.mp4"), QStringLiteral("testsrc=size=160x120:rate=10:duration=12")).isEmpty())
            QSKIP("ffmpeg is not installed");
        pane->openPendingAttachment(0);
        QPointer<VideoViewer> viewer = window->findChild<VideoViewer *>();
        QVERIFY(viewer);
        MediaPlayer *player = viewer->mediaPlayer();
        // Somewhat below the 12 s asked for, because the length a file reports need not be exact.
        QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 11000, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), MediaPlayer::PlayingState, 10000);
        viewer->setFocus();
        // Paused before any seek, so that the position stays where a seek put it and can be
        // compared.
        QTest::keyClick(viewer, Qt::Key_Space);
        QTRY_COMPARE(player->playbackState(), MediaPlayer::PausedState);
        // Allows 400 ms to either side. The clip has 10 frames a second and a key frame every ten,
        // that is one each second.
        auto around = [&](qint64 wanted) { return std::abs(player->position() - wanted) < 400; };
        // A seek lands once the media pipeline has prerolled there; a busy machine takes longer.
        const int seekWaitMs = 15000;

        // the arrows, bounded by the start
        player->setPosition(0);
        QTRY_VERIFY_WITH_TIMEOUT(around(0), seekWaitMs);
        // Five seconds before 0 does not exist; the position has to stay at the start. The arrows
        // after it go 5000, 10000 and back to 5000.
        QTest::keyClick(viewer, Qt::Key_Left);
        QTRY_VERIFY_WITH_TIMEOUT(around(0), seekWaitMs);
        QTest::keyClick(viewer, Qt::Key_Right);
        QTRY_VERIFY_WITH_TIMEOUT(around(5000), seekWaitMs);
        QTest::keyClick(viewer, Qt::Key_Right);
        QTRY_VERIFY_WITH_TIMEOUT(around(10000), seekWaitMs);
        QTest::keyClick(viewer, Qt::Key_Left);
        QTRY_VERIFY_WITH_TIMEOUT(around(5000), seekWaitMs);

        // the seek bar: a press at a point, a drag past its start
        const QRectF bar = viewer->seekBarRect();
        const qint64 duration = player->duration();
        // A press a quarter of the way along asks for a quarter of the length, about 3000 ms of
        // 12000.
        QTest::mousePress(viewer, Qt::LeftButton, {}, QPointF(bar.left() + bar.width() / 4, bar.center().y()).toPoint());
        QTRY_VERIFY(around(duration / 4));
        // Built by hand so that it carries the left button as held, which makes the move a drag.
        // The point lies 50 pixels left of the bar, where a plain proportion would be negative;
        // the expected position is 0.
        QMouseEvent drag(QEvent::MouseMove, QPointF(bar.left() - 50, bar.center().y()),
                         viewer->mapToGlobal(QPointF(bar.left() - 50, bar.center().y())), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewer, &drag);
        QTRY_VERIFY(around(0));
        QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPointF(bar.left() - 50, bar.center().y()).toPoint());
        QVERIFY(player->position() <= duration);

        // beside the controls in their band: still open, still paused
        QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(viewer->width() - 110, viewer->height() - 40));
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QCOMPARE(player->playbackState(), MediaPlayer::PausedState);

        // Space plays again; a click on the veil closes
        QTest::keyClick(viewer, Qt::Key_Space);
        QTRY_COMPARE(player->playbackState(), MediaPlayer::PlayingState);
        QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(10, 100));
        // The first viewer has to be gone before the next one opens, as findChild would otherwise
        // return the old one.
        QTRY_VERIFY(!viewer);

        // and Esc closes a new one
        pane->openPendingAttachment(0);
        viewer = window->findChild<VideoViewer *>();
        QVERIFY(viewer);
        viewer->setFocus();
        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_VERIFY(!viewer);
    }

    // ---- pending attachments

    void aPendingPictureOpensAmongThePendingPictures()
    {
        const QString key = directWith("u3");
        QVERIFY(open(key));
        QList<AttachStrip::Item> items;
        for (int i = 0; i < 3; ++i) {
            AttachStrip::Item item;
            item.path = writePng(QStringLiteral("p%1.png").arg(i), QSize(80, 60), Qt::green);
            item.name = QStringLiteral("p%1.png").arg(i);
            item.isImage = true;
            items.append(item);
        }
        AttachStrip::Item doc;
        doc.path = files.path() + QStringLiteral("/doc.pdf");
        doc.name = QStringLiteral("doc.pdf");
        // The document goes in second, so the list reads p0, doc, p1, p2. Index 2 among the
        // attachments is then index 1 among the pictures, and the pane has to translate between
        // the two.
        items.insert(1, doc);
        pane->attachments[key] = items;
        pane->openPendingAttachment(2); // the second picture
        auto *viewer = window->findChild<ImageViewer *>();
        QVERIFY(viewer);
        QCOMPARE(viewer->currentIndex(), 1);
        QCOMPARE(viewer->currentUrl(), QUrl::fromLocalFile(items.at(2).path).toString());
        // The test never calls trustLocalMedia here, unlike the viewer test above: opening from
        // the pending files has to be enough for them to load.
        QTRY_VERIFY(!viewer->imageRect().isEmpty()); // the user's own file may be read
        viewer->close();
        pane->openPendingAttachment(9); // outside: nothing
        // Gives the closed viewer time to be deleted, so that whatever findChild finds could only
        // be a new one.
        QTest::qWait(20);
        QVERIFY(!window->findChild<ImageViewer *>());
    }

    // ---- chat menu

    void theChatMenuOffersWhatTheChatAllows_data()
    {
        // Each row names only the entries that matter for that kind of chat; the others are not
        // checked. An owner cannot leave the group and a member cannot start a broadcast, and in a
        // comment thread there are no scheduled messages.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("direct") << "direct"
            << QStringList{"Профиль", "Поиск по переписке", "Отложенные сообщения", "Без звука", "Закрепить чат", "В архив",
                           "Очистить историю", "Заблокировать", "Удалить переписку"}
            << QStringList{"Групповой звонок", "Начать трансляцию", "Покинуть группу"};
        QTest::newRow("saved") << "saved" << QStringList{"Сведения", "Удалить переписку"}
                               << QStringList{"Заблокировать", "Разблокировать", "Групповой звонок"};
        QTest::newRow("bot") << "bot" << QStringList{"Профиль", "Удалить переписку"} << QStringList{"Заблокировать"};
        QTest::newRow("group owner") << "group owner" << QStringList{"О группе", "Групповой звонок", "Начать трансляцию"}
                                     << QStringList{"Покинуть группу", "Удалить переписку"};
        QTest::newRow("group member") << "group member" << QStringList{"О группе", "Групповой звонок", "Покинуть группу"}
                                      << QStringList{"Начать трансляцию", "Удалить переписку"};
        QTest::newRow("channel member") << "channel member" << QStringList{"О канале", "Покинуть канал"}
                                        << QStringList{"Групповой звонок", "Начать трансляцию"};
        QTest::newRow("comment thread") << "comment thread" << QStringList{"О канале", "Поиск по переписке"}
                                        << QStringList{"Отложенные сообщения"};
    }
    void theChatMenuOffersWhatTheChatAllows()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // Turns the row's name into the one createChat knows, "group owner" into "own group" for
        // example. Names missing here, such as "direct", are passed on unchanged.
        static const QHash<QString, QString> made{{"group owner", "own group"}, {"group member", "group"},
                                                  {"channel member", "channel"}, {"comment thread", "channel"}};
        const QString id = chatpanetest::createChat(*server, made.value(kind, kind));
        QString post;
        if (kind == QLatin1String("comment thread")) {
            // Switched on at the server before the post is made and before the client loads the
            // chat, so that the post can have a discussion.
            chats().rooms[id].allowComments = true;
            post = chats().post(id, "u3", "Пост с обсуждением").id;
        }
        QSignalSpy loaded(store(), &Store::chatsChanged);
        // The chat was made at the server behind the client's back; the store has to load its list
        // again before the menu can judge the role and type.
        store()->loadChats();
        QVERIFY(loaded.wait(5000));
        QVERIFY(store()->chat(id));
        QVERIFY(open(id));
        if (!post.isEmpty()) {
            // Opens the thread under the post. The pane then has a key of its own for it, starting
            // with "c:", and the wait has to use that key instead of the chat's id.
            pane->openComments(post);
            QVERIFY(QTest::qWaitFor([&] { return store()->history.contains(pane->currentKey); }, 5000));
            QVERIFY(pane->currentKey.startsWith(QLatin1String("c:")));
        }
        QMenu menu;
        QVERIFY(pane->fillChatMenu(&menu, QPoint(500, 40)));
        QStringList texts;
        for (QAction *a : menu.actions())
            if (!a->isSeparator())
                texts.append(a->text());
        for (const QString &t : present)
            QVERIFY2(texts.contains(t), qPrintable(t + " in " + texts.join(", ")));
        for (const QString &t : absent)
            QVERIFY2(!texts.contains(t), qPrintable(t + " in " + texts.join(", ")));
    }

    void blockingAsksUnblockingDoesNotAndAFailureKeepsTheFlag()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        auto trigger = [&](const QString &text) { return chooseInChatMenu(text); };
        ModalAnswer no;
        QVERIFY(trigger(QStringLiteral("Заблокировать")));
        no.answer(window.get(), QStringLiteral("No"));
        QVERIFY(no.seen);
        QCOMPARE(no.title, QStringLiteral("Заблокировать?"));
        // That nothing happens cannot be waited for, so the test leaves a request 100 ms to appear
        // and then counts.
        QTest::qWait(100);
        QCOMPARE(server->requestCount("POST", "/api/users/u3/block"), 0);

        ModalAnswer yes;
        QVERIFY(trigger(QStringLiteral("Заблокировать")));
        yes.answer(window.get(), QStringLiteral("Yes"));
        // The flag follows the service's answer, not the click, hence the wait.
        QTRY_VERIFY(pane->peerBlocked);
        QTRY_VERIFY(toasts.contains(QStringLiteral("Заблокирован(а)")));

        // The fault is used up by one DELETE: the first attempt to unblock fails, the second goes
        // through.
        server->addHttpFault(dev::HttpFault{QStringLiteral("/api/users/u3/block"), 500, 0, 1, "DELETE"});
        QVERIFY(trigger(QStringLiteral("Разблокировать"))); // no question
        QTRY_COMPARE(server->requestCount("DELETE", "/api/users/u3/block"), 1);
        // The failed answer has to be handled before the flag is read; counting the request only
        // shows that it reached the server.
        QTest::qWait(100);
        // After the failure the flag still matches the service, and so the menu still offers to
        // unblock.
        QVERIFY(pane->peerBlocked);
        QVERIFY(trigger(QStringLiteral("Разблокировать")));
        QTRY_VERIFY(!pane->peerBlocked);
        QVERIFY(toasts.contains(QStringLiteral("Разблокирован(а)")));
    }

    void clearingTheHistoryAsksAndCallsTheService()
    {
        const QString id = directWith("u3");
        chats().post(id, QStringLiteral("u3"), QStringLiteral("старое"));
        QVERIFY(open(id));
        ModalAnswer yes;
        QMenu menu;
        pane->fillChatMenu(&menu, QPoint(500, 40));
        bool found = false;
        for (QAction *a : menu.actions())
            if (a->text() == QStringLiteral("Очистить историю")) {
                found = true;
                a->trigger();
            }
        QVERIFY(found);
        yes.answer(window.get(), QStringLiteral("Yes"));
        QVERIFY(yes.seen);
        QCOMPARE(yes.title, QStringLiteral("Очистить историю?"));
        // The wording matters here: the user is told that only their own side is emptied.
        QCOMPARE(yes.text, QStringLiteral("Переписка пропадёт только у вас — у собеседника останется."));
        QTRY_COMPARE(server->requestCount("DELETE", "/api/chats/" + id + "/messages"), 1);
    }

    // In text, %1 is the chat's title; in path it is its id. Groups and channels are left with
    // POST, a direct chat is removed with DELETE.
    void deletingOrLeavingAsksThenClosesTheChatBeforeTellingTheService_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path"); // %1: the chat
        QTest::newRow("deleting a direct chat") << "direct" << "Удалить переписку" << "Удалить переписку?"
                                                << "Удалить переписку с %1?" << "DELETE" << "/api/chats/%1";
        QTest::newRow("leaving a group") << "group" << "Покинуть группу" << "Покинуть?" << "Покинуть «%1»?" << "POST"
                                         << "/api/chats/%1/leave";
        QTest::newRow("leaving a channel") << "channel" << "Покинуть канал" << "Покинуть?" << "Покинуть «%1»?" << "POST"
                                           << "/api/chats/%1/leave";
    }
    void deletingOrLeavingAsksThenClosesTheChatBeforeTellingTheService()
    {
        QFETCH(QString, kind);
        QFETCH(QString, entry);
        QFETCH(QString, question);
        QFETCH(QString, text);
        QFETCH(QString, method);
        QFETCH(QString, path);
        const QString id = chatpanetest::createChat(*server, kind);
        QSignalSpy loaded(store(), &Store::chatsChanged);
        store()->loadChats();
        QVERIFY(loaded.wait(5000));
        QVERIFY(open(id));
        // Taken while the store still has the chat; at the end of the test it is gone and chat(id)
        // gives nothing.
        const QString title = store()->chat(id)->title(me);
        const QString route = path.arg(id);
        auto trigger = [&] { return chooseInChatMenu(entry); };

        // No: nothing happens
        ModalAnswer no;
        QVERIFY(trigger());
        no.answer(window.get(), QStringLiteral("No"));
        QVERIFY(no.seen);
        QCOMPARE(no.title, question);
        QCOMPARE(no.text, text.arg(title));
        QTest::qWait(100);
        QCOMPARE(server->requestCount(method.toLatin1(), route), 0);
        QCOMPARE(pane->currentKey, id);

        // Yes: the pane closes first, then the service hears of it
        int requestsWhenClosed = -1;
        QString keyWhenClosed = QStringLiteral("unset");
        // Runs inside the emission, so it sees the count and the key exactly at the moment of
        // closing.
        auto c = connect(pane, &ChatPane::closedByEsc, this, [&] {
            requestsWhenClosed = server->requestCount(method.toLatin1(), route);
            keyWhenClosed = pane->currentKey;
        });
        ModalAnswer yes;
        QVERIFY(trigger());
        yes.answer(window.get(), QStringLiteral("Yes"));
        QVERIFY(yes.seen);
        // The handler refers to local variables. Disconnected right after the click, it also
        // requires the pane to close within that click and not after the service has answered.
        disconnect(c);
        QCOMPARE(requestsWhenClosed, 0);
        QCOMPARE(keyWhenClosed, QString());
        QVERIFY(pane->currentKey.isEmpty());
        // Only now does the request go out; once it is accepted, the store drops the chat.
        QTRY_COMPARE(server->requestCount(method.toLatin1(), route), 1);
        QTRY_VERIFY(!store()->chat(id));
    }

    // Esc first ends the selection the view shows, even when the selected messages are no
    // longer in the store (deleted meanwhile): the chat stays open.
    void escEndsTheViewsSelectionEvenOfMessagesGoneMeanwhile()
    {
        const QString id = chatpanetest::createChat(*server, QStringLiteral("group"));
        QSignalSpy loaded(store(), &Store::chatsChanged);
        store()->loadChats();
        QVERIFY(loaded.wait(5000));
        QVERIFY(open(id));
        store()->send(id, QStringLiteral("Скоро удалю"), false, QString());
        // Waits until the service has confirmed the message, so that the id read next is the one
        // it keeps.
        QTRY_VERIFY(!store()->messages(id).isEmpty() && !store()->messages(id).last().pending);
        const QString message = store()->messages(id).last().id;
        auto *view = pane->findChild<MessageView *>();
        view->toggleSelected(message);
        QVERIFY(view->isSelecting());
        // Takes the message out of the store directly, without telling the view, which still holds
        // it as selected.
        store()->history[id].removeIf([&](const Message &m) { return m.id == message; });
        QSignalSpy closed(pane, &ChatPane::closedByEsc);
        // The first Esc is used up by the selection. A pane that looked the selected messages up
        // in the store would find none and close the chat instead.
        pane->escape();
        QVERIFY(!view->isSelecting());
        QCOMPARE(pane->currentKey, id);
        QCOMPARE(closed.size(), 0);
    }

    // A group left from somewhere else than its chat menu (its profile asks the store): once the
    // service agrees the chat closes, and its call bar with it.
    void aGroupLeftFromItsProfileClosesItsChatAndCallBar()
    {
        const QString id = chatpanetest::createChat(*server, QStringLiteral("group"));
        QSignalSpy loaded(store(), &Store::chatsChanged);
        store()->loadChats();
        QVERIFY(loaded.wait(5000));
        // Puts u3 in a call at the server, without any client of u3's, which is enough for the bar
        // to appear.
        dev::GroupCalls::of(*server).calls[id].insert(QStringLiteral("u3"));
        // Runs on every way out, including a failed check that returns early, so the call does not
        // outlive the test.
        const auto callEnds = qScopeGuard([&] { dev::GroupCalls::of(*server).calls.remove(id); });
        QVERIFY(open(id));
        auto *callBar = pane->findChild<CallBar *>();
        QVERIFY(callBar);
        QTRY_VERIFY_WITH_TIMEOUT(callBar->isVisible(), 5000);
        QSignalSpy closed(pane, &ChatPane::closedByEsc);
        // Leaves through the store, past the pane, which therefore has to notice by itself that
        // its chat is gone.
        store()->leave(id);
        QTRY_VERIFY(!store()->chat(id));
        // The signal reports any closing of the chat, in spite of its name: no key was pressed
        // here, and it still has to come exactly once.
        QCOMPARE(closed.size(), 1);
        QVERIFY(pane->currentChatId().isEmpty());
        QVERIFY(callBar->isHidden());
        // A running timer or a remembered chat id would keep the bar busy with a group the user
        // has left.
        QVERIFY(!callBar->timer.isActive());
        QVERIFY(callBar->chatId.isEmpty());
    }

    // ---- deletion

    void deletionOffersEveryoneByOwnershipAndChatKind_data()
    {
        // One message is asked about in the singular, several with their number. A single foreign
        // message among them takes away the offer to delete for everyone. In Saved Messages
        // nothing is asked, and the deletion is for all, as there is no one else.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("senders");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("checkBox"); // "-": no dialog; "": no check box
        QTest::addColumn<bool>("forAll");
        QTest::newRow("own in a group") << "group" << QStringList{me} << "Удалить это сообщение?" << "Удалить у всех" << true;
        QTest::newRow("three, one foreign") << "direct" << QStringList{me, "u3", me}
                                            << "Удалить выбранные сообщения (3)?" << "" << false;
        QTest::newRow("two own in a direct chat") << "direct" << QStringList{me, me}
                                                  << "Удалить выбранные сообщения (2)?" << "Также удалить для %1" << true;
        QTest::newRow("saved messages") << "saved" << QStringList{me, me} << "" << "-" << true;
    }
    void deletionOffersEveryoneByOwnershipAndChatKind()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, senders);
        QFETCH(QString, text);
        QFETCH(QString, checkBox);
        QFETCH(bool, forAll);
        QString id;
        // Made by the signed-in user, in contrast to the "group" of createChat, which belongs to
        // u3.
        if (kind == QLatin1String("group"))
            id = chats().createRoom("Group", "Группа удаления", me, {me, "u3"}).id;
        else
            id = directWith(kind == QLatin1String("saved") ? me : QStringLiteral("u3"));
        QSignalSpy loaded(store(), &Store::chatsChanged);
        store()->loadChats();
        QVERIFY(loaded.wait(5000));
        for (const QString &s : senders)
            chats().post(id, s, QStringLiteral("к удалению"));
        QVERIFY(open(id));
        QTRY_VERIFY(store()->messages(id).size() >= senders.size());
        // The chat may already hold demo messages, so only the newest are taken: with 10 in the
        // list and 3 senders, mid(7) gives the three just posted.
        const QList<Message> list = store()->messages(id).mid(store()->messages(id).size() - senders.size());
        // Begins after the posts, so that it holds only what the deletion sends.
        HubLog log(server.get());
        ModalAnswer answer;
        pane->removeMessages(list);
        // The check box is not touched, so the flag checked below is the one the question starts
        // with: set wherever a box is offered.
        answer.answer(window.get(), QStringLiteral("Удалить"));
        QCOMPARE(answer.seen, checkBox != QLatin1String("-"));
        if (answer.seen) {
            QCOMPARE(answer.text, text);
            // Only the direct chat's label has a place for the title. The others are compared as
            // they are, the empty one for no box included.
            QCOMPARE(answer.checkBox, checkBox.contains(QLatin1String("%1")) ? checkBox.arg(store()->chat(id)->title(me)) : checkBox);
        }
        // One call for each message, with the choice for everyone as the fourth argument.
        QTRY_COMPARE(log.of("DeleteMessageFor").size(), int(senders.size()));
        for (const QJsonArray &call : log.of("DeleteMessageFor"))
            QCOMPARE(call.at(3).toBool(), forAll);
    }

    // ---- selection bar

    void theSelectionBarFollowsTheSelectionAndCopiesTexts()
    {
        const QString id = directWith("u3");
        chats().post(id, QStringLiteral("u3"), QStringLiteral("первый"));
        // A message that is nothing but a picture; it can be selected but has no text to copy.
        chats().post(id, QStringLiteral("u3"), QStringLiteral("![image](/uploads/x/a.png)"));
        chats().post(id, me, QStringLiteral("третий"));
        QVERIFY(open(id));
        QTRY_VERIFY(store()->messages(id).size() >= 3);
        pane->view->selectLast(1);
        QVERIFY(pane->selectionBar && pane->selectionBar->isVisible());
        QCOMPARE(pane->selectionLabel->text(), QStringLiteral("Выбрано: 1"));
        // A reply goes to one message, so the button is there for one selected and disappears with
        // three.
        QVERIFY(pane->selectionReply->isVisible());
        // The bar takes exactly the place of the header, so the messages below do not jump when a
        // selection begins.
        QCOMPARE(pane->selectionBar->geometry(), pane->header->geometry());
        pane->view->selectLast(3);
        QCOMPARE(pane->selectionLabel->text(), QStringLiteral("Выбрано: 3"));
        QVERIFY(!pane->selectionReply->isVisible());

        // A known text goes in first, so that the next comparison cannot pass on something left
        // from earlier.
        QApplication::clipboard()->setText(QStringLiteral("прежнее"));
        pane->copySelection();
        // The texts are joined with an empty line, oldest first, and the picture between them
        // leaves no gap. Copying also ends the selection.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("первый\n\nтретий"));
        QCOMPARE(toasts.last(), QStringLiteral("Скопировано"));
        QVERIFY(!pane->selectionBar->isVisible());

    }

    void copyingOnlyAttachmentsLeavesTheClipboardAlone()
    {
        const QString id = directWith("u3");
        chats().post(id, QStringLiteral("u3"), QStringLiteral("![image](/uploads/x/a.png)"));
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty());
        QApplication::clipboard()->setText(QStringLiteral("прежнее"));
        pane->view->selectLast(1);
        pane->copySelection();
        // With no text to copy, the clipboard keeps what the user had there. Some toast still has
        // to appear, only not the one that claims success.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("прежнее"));
        QVERIFY(!toasts.contains(QStringLiteral("Скопировано")));
        QVERIFY(!toasts.isEmpty());
    }

    // ---- forwarding

    void theForwardDialogFiltersByTitleAndChoosesTheFirstRow()
    {
        QVERIFY(!store()->chats.isEmpty());
        // pick() returns while the dialog is still open. It deletes itself after closing, hence
        // the QPointer, which the last check of the test reads.
        QPointer<ForwardDialog> opened = ForwardDialog::pick(pane, {});
        ForwardDialog &dialog = *opened;
        auto *list = dialog.findChild<QListWidget *>();
        QCOMPARE(list->count(), int(store()->chats.size()));
        // The last chat of the list, so filtering has to move it up; the first would sit in row 0
        // without any filter.
        const Chat &some = store()->chats.last();
        const QString title = some.title(me);
        auto *search = dialog.findChildren<QLineEdit *>().first();
        // In capitals, to show that case does not matter. Other chats may contain the same words,
        // so at least one row is expected and not exactly one.
        search->setText(title.toUpper());
        QVERIFY(list->count() >= 1);
        QCOMPARE(list->currentRow(), 0);
        for (int i = 0; i < list->count(); ++i)
            QVERIFY(list->item(i)->text().contains(title, Qt::CaseInsensitive));
        search->setText(QStringLiteral("никакогоназвания"));
        QCOMPARE(list->count(), 0);
        QTest::keyClick(search, Qt::Key_Return); // nothing chosen
        // Return with an empty list must not pick a chat left over from the filter before.
        QVERIFY(dialog.chatId.isEmpty());
        QVERIFY(!dialog.isHidden() || dialog.result() != QDialog::Accepted);
        dialog.close();
        QTRY_VERIFY(!opened);
    }

    // A chat's picture that loads after the dialog opened replaces its initials there.
    void aForwardTargetsAvatarAppearsWhenItArrives()
    {
        // Points into the store's own list, because the picture address below has to be set there
        // and not on a copy. The id is copied for the later comparisons.
        Chat *group = nullptr;
        for (Chat &c : store()->chats)
            if (!c.isDirect() && !group)
                group = &c;
        QVERIFY(group);
        const QString id = group->id;
        const QString url = QStringLiteral("/media/forward-target-avatar.png");
        // The picture is at the server before the dialog opens, so the first request for it
        // already succeeds.
        dev::Media::of(*server).put(url, dev::demoPng(QStringLiteral("sunset"), 96), "image/png");
        group->avatarUrl = url;
        QPointer<ForwardDialog> opened = ForwardDialog::pick(pane, {});
        ForwardDialog &dialog = *opened;
        auto *list = dialog.findChild<QListWidget *>();
        QListWidgetItem *row = nullptr;
        // The rows carry the chat's id under Qt::UserRole, which finds the right one whatever the
        // order or title.
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == id)
                row = list->item(i);
        QVERIFY(row);
        // Drawn before the event loop runs again, so the picture cannot have arrived and these are
        // the initials.
        const QImage initials = row->icon().pixmap(QSize(36, 36)).toImage();
        QTRY_VERIFY_WITH_TIMEOUT(row->icon().pixmap(QSize(36, 36)).toImage() != initials, 5000);
        // and stays so while the user filters
        dialog.rebuild(group->title(me).left(2));
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == id)
                QVERIFY(list->item(i)->icon().pixmap(QSize(36, 36)).toImage() != initials);
        dialog.close();
        QTRY_VERIFY(!opened);
    }

    void forwardingKeepsOriginsDropsQuotesAndSendsTheCaptionFirst()
    {
        const QString channel = chats().createRoom("Channel", "Новости", "u3", {"u3", me}).id;
        const QString source = directWith("u3");
        const QString target = directWith("u4");
        chats().post(source, QStringLiteral("u3"), QStringLiteral("> @Ира: исходное\nмой ответ"));
        // Stored with its origin before anyone is told, as the service stores a forward.
        dev::ChatMessage fwd = chats().newMessage(QStringLiteral("m"), source, QStringLiteral("u3"), QStringLiteral("пересланное"));
        fwd.forwardedFrom = QStringLiteral("u9");
        fwd.forwardedName = QStringLiteral("Первоисточник");
        dev::appendInOrder(chats().room(source)->messages, std::move(fwd));
        chats().post(channel, QStringLiteral("u3"), QStringLiteral("пост канала"));
        QSignalSpy loaded(store(), &Store::chatsChanged);
        store()->loadChats();
        QVERIFY(loaded.wait(5000));

        QVERIFY(open(source));
        QTRY_VERIFY(store()->messages(source).size() >= 2);
        QList<Message> two = store()->messages(source).mid(store()->messages(source).size() - 2);
        // Makes sure that the quote was recognised at all. Otherwise the check that it is dropped
        // could pass for the wrong reason.
        QVERIFY(!two.first().quoteText.isEmpty() || !two.first().quoteAuthor.isEmpty());
        HubLog log(server.get());
        const QString targetTitle = store()->chat(target)->title(me);
        pane->forward(two);
        {
            auto *dialog = window->findChild<ForwardDialog *>();
            QVERIFY(dialog && dialog->isVisible());
            // The first field filters the chats, the second holds the caption. Return in the
            // caption sends to the row that the filter chose.
            QList<QLineEdit *> fields = dialog->findChildren<QLineEdit *>();
            fields.at(0)->setText(targetTitle);
            fields.at(1)->setText(QStringLiteral("  подпись  "));
            QTest::keyClick(fields.at(1), Qt::Key_Return);
        }
        // The caption and the two messages make three calls. Their order is part of the check, as
        // the caption should stand above what it introduces.
        QTRY_COMPARE(log.of("SendMessage").size(), 3);
        const QList<QJsonArray> all = log.of("SendMessage");
        QCOMPARE(all.at(0).at(0).toObject().value("content").toString(), QStringLiteral("подпись"));
        // The caption is the sender's own message and so has no origin. It was typed with blanks
        // around it and arrives without them.
        QVERIFY(!all.at(0).at(0).toObject().contains("forwardedFrom"));
        const QJsonObject reply = all.at(1).at(0).toObject();
        QCOMPARE(reply.value("chatId").toString(), target);
        // The quoted line pointed at a message the new readers cannot see, so only the answer
        // itself goes on. It had no origin yet and gets its sender, u3.
        QCOMPARE(reply.value("content").toString(), QStringLiteral("мой ответ"));
        QCOMPARE(reply.value("forwardedFrom").toString(), QStringLiteral("u3"));
        QCOMPARE(reply.value("forwardedChatId").toString(), source);
        const QJsonObject again = all.at(2).at(0).toObject();
        // This one was a forward already: the origin stays u9, and u3, who passed it on, is not
        // put in its place.
        QCOMPARE(again.value("forwardedFrom").toString(), QStringLiteral("u9"));
        QCOMPARE(again.value("forwardedName").toString(), QStringLiteral("Первоисточник"));
        QTRY_VERIFY(toasts.contains(QStringLiteral("Переслано")));

        // a channel's own post carries the channel as its origin
        QVERIFY(open(channel));
        QTRY_VERIFY(!store()->messages(channel).isEmpty());
        pane->forward({store()->messages(channel).last()});
        if (auto *dialog = qobject_cast<ForwardDialog *>(QApplication::activeModalWidget())) {
            dialog->findChildren<QLineEdit *>().at(0)->setText(targetTitle);
            QTest::keyClick(dialog->findChildren<QLineEdit *>().at(0), Qt::Key_Return);
        }
        QTRY_COMPARE(log.of("SendMessage").size(), 4);
        const QJsonObject post = log.of("SendMessage").last().at(0).toObject();
        // u3 wrote the post, but readers know it as the channel's; the origin is the channel's id
        // and title.
        QCOMPARE(post.value("forwardedFrom").toString(), channel);
        QCOMPARE(post.value("forwardedName").toString(), QStringLiteral("Новости"));
    }

    void forwardingWithoutTheHubSaysSo_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("toast");
        // The caption is sent first. When it fails, nothing has gone out and the text says so;
        // without a caption the failure is found among the messages, and the text allows for some
        // having gone.
        QTest::newRow("no caption") << "" << "Нет связи — переслано не всё";
        QTest::newRow("with caption") << "подпись" << "Нет связи — не переслано";
    }
    void forwardingWithoutTheHubSaysSo()
    {
        QFETCH(QString, caption);
        QFETCH(QString, toast);
        const QString source = directWith("u3");
        chats().post(source, QStringLiteral("u3"), QStringLiteral("что-то"));
        QVERIFY(open(source));
        QTRY_VERIFY(!store()->messages(source).isEmpty());
        // Copied while the chat is loaded; the connection is cut only afterwards.
        const Message m = store()->messages(source).last();
        Hub::instance()->stop();
        QTRY_VERIFY(!Hub::instance()->isConnected());
        pane->forward({m});
        if (auto *dialog = qobject_cast<ForwardDialog *>(QApplication::activeModalWidget())) {
            dialog->findChildren<QLineEdit *>().at(1)->setText(caption);
            QTest::keyClick(dialog->findChildren<QLineEdit *>().at(1), Qt::Key_Return);
        }
        QCOMPARE(toasts.last(), toast);
        QVERIFY(!toasts.contains(QStringLiteral("Переслано")));
    }

    // ---- the account ending under a question

    // The pane stays for the whole run, so what it asks belongs to the account it asked for: when
    // that account ends with the question (or the forward chooser) still open, it goes unanswered
    // and nothing is sent for the account that follows.
    void aQuestionOfThePaneGoesWithItsAccount_data()
    {
        // One row for every kind of question the pane can leave open: three cards and the forward
        // dialog, which is a different class.
        QTest::addColumn<QString>("ask");
        QTest::newRow("block") << "block";
        QTest::newRow("clear the history") << "clear";
        QTest::newRow("delete a message") << "delete";
        QTest::newRow("forward") << "forward";
    }
    void aQuestionOfThePaneGoesWithItsAccount()
    {
        QFETCH(QString, ask);
        const QString id = directWith("u3");
        chats().post(id, me, QStringLiteral("к вопросу"));
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty());
        const Message last = store()->messages(id).last();
        // Stands for the account's lifetime; ending it is what the open question has to react to.
        QPointer<AccountSession> session = new AccountSession;
        HubLog log(server.get());
        if (ask == QLatin1String("block"))
            QVERIFY(chooseInChatMenu(QStringLiteral("Заблокировать")));
        else if (ask == QLatin1String("clear"))
            QVERIFY(chooseInChatMenu(QStringLiteral("Очистить историю")));
        else if (ask == QLatin1String("delete"))
            pane->removeMessages({last});
        else
            pane->forward({last});
        QPointer<QWidget> question;
        // Accepts either class, so all four rows share the checks that follow.
        for (QWidget *w : window->findChildren<QWidget *>())
            if ((qobject_cast<QuestionCard *>(w) || qobject_cast<ForwardDialog *>(w)) && w->isVisible())
                question = w;
        QVERIFY(question);
        session->end();
        // The question has to be out of sight at once; deleting it may take one more turn of the
        // event loop, which the next line allows for.
        QVERIFY(!question || question->isHidden());
        QTRY_VERIFY(!question);
        QTest::qWait(100);
        // Every row checks all four effects, so a question that set off the wrong action would be
        // noticed too.
        QCOMPARE(server->requestCount("POST", "/api/users/u3/block"), 0);
        QCOMPARE(server->requestCount("DELETE", "/api/chats/" + id + "/messages"), 0);
        QVERIFY(log.of("DeleteMessageFor").isEmpty());
        QVERIFY(log.of("SendMessage").isEmpty());
    }

    // ---- bot buttons

    void theDemoBotAnswersACallbackQuery()
    {
        const QString id = directWith("u7");
        QVERIFY(open(id));
        const Message *forecast = nullptr;
        QTRY_VERIFY([&] {
            for (const Message &m : store()->messages(id))
                if (!m.inlineKeyboard.isEmpty())
                    forecast = &m;
            return forecast != nullptr;
        }());
        const Message copy = *forecast;
        const int before = int(store()->messages(id).size());
        HubLog log(server.get());
        // The first button of the first row, pressed through the pane as a click would do it.
        pane->botKey(copy, copy.inlineKeyboard.first().first());
        QTRY_COMPARE(log.of("SendCallbackQuery").size(), 1);
        // The call names the chat, the message that carries the keyboard, and the button's data,
        // in this order.
        QCOMPARE(log.of("SendCallbackQuery").first(), (QJsonArray{id, copy.id, QStringLiteral("tomorrow")}));
        QTRY_VERIFY(int(store()->messages(id).size()) > before);
        const Message &answer = store()->messages(id).last();
        QCOMPARE(answer.senderId, QStringLiteral("u7"));
        // Only the beginning is compared; the rest of the forecast may be worded freely.
        QVERIFY(answer.text.startsWith(QStringLiteral("Завтра")));
    }

    void theStandInRefusesForeignCallbackData()
    {
        const QString id = directWith("u7");
        QVERIFY(open(id));
        const QString mine = chats().post(id, me, QStringLiteral("моё")).id;
        // Counted after the user's own message was posted, so any difference is an answer of the
        // bot.
        const int before = int(chats().room(id)->messages.size());
        // Sent past the pane, which would not offer these. The first names a message of the user,
        // which has no buttons; the second names a chat that the message does not belong to.
        Hub::instance()->invoke(QStringLiteral("SendCallbackQuery"), QJsonArray{id, mine, QStringLiteral("tomorrow")});
        Hub::instance()->invoke(QStringLiteral("SendCallbackQuery"), QJsonArray{directWith("u3"), mine, QStringLiteral("week")});
        QTest::qWait(300);
        // Compared at the server, so an answer that had not reached the client would still be
        // found.
        QCOMPARE(int(chats().room(id)->messages.size()), before);
    }

    void aBotLinkOpensOnlyOverTheWeb_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.org/forecast" << true;
        QTest::newRow("http") << "http://example.org/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("another program") << "ssh://host" << false;
    }
    void aBotLinkOpensOnlyOverTheWeb()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        UrlCatcher catcher;
        // All the schemes are caught, the refused ones too: a link let through by mistake is
        // recorded here and starts no program.
        for (const char *scheme : {"http", "https", "file", "javascript", "ssh"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "openUrl");
        Message m;
        m.id = QStringLiteral("m1");
        m.chatId = directWith("u7");
        m.senderId = QStringLiteral("u7");
        BotButton b;
        b.text = QStringLiteral("Ссылка");
        b.url = url;
        pane->botKey(m, b);
        // The handlers are global and catcher is a local object, so they have to go before it
        // does.
        for (const char *scheme : {"http", "https", "file", "javascript", "ssh"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        QCOMPARE(catcher.opened.size(), opens ? 1 : 0);
        // Exactly one of the two happens: the link opens in silence, or it is refused with a
        // toast.
        QCOMPARE(toasts.isEmpty(), opens);
    }

    void aWebAppButtonWinsOverItsLink()
    {
        Message m;
        m.id = QStringLiteral("m1");
        m.chatId = QStringLiteral("unknown-chat");
        m.senderId = QStringLiteral("u7");
        BotButton b;
        // Both targets are set, so the result shows which one the pane tries first.
        b.webApp = QStringLiteral("http://example.org/app");
        b.url = QStringLiteral("https://example.org/");
        QString title;
        pane->botKey(m, b);
        // With no card shown, title stays empty and the comparison fails. A card that is there
        // gets answered, so that it does not remain open for later tests.
        if (QuestionCard *card = questions::shown()) {
            title = card->titleText();
            card->answer(QuestionCard::Ok);
        }
        QCOMPARE(title, QStringLiteral("Мини-приложение"));
    }

    // ---- automation options

    void automationOptionsActAfterTheirDelaysAndMatchExactly()
    {
        const QString id = directWith("u3");
        for (int i = 0; i < 3; ++i)
            chats().post(id, QStringLiteral("u3"), QStringLiteral("сообщение %1").arg(i));
        QVERIFY(open(id));
        QTRY_VERIFY(store()->messages(id).size() >= 3);
        // Moved by hand, so the delays can be checked to the step without waiting for them.
        ManualClock clock(Clock::instance().epochMs());
        ManualClock::Scope scope(clock);
        QSignalSpy selected(pane->view, &MessageView::selectionChanged);
        const QString newest = store()->messages(id).last().id;
        const int count = int(store()->messages(id).size());
        const QString a = writePng(QStringLiteral("att.png"), QSize(10, 10), Qt::red);
        // Holds wrong spellings on purpose: x is no number and counts as 0, and --Drop-last
        // differs in its capital. The list of files has an empty entry between its two bars.
        pane->runAutomation({QStringLiteral("prog"), QStringLiteral("--select-last=x"), QStringLiteral("--select-last=2"),
                             QStringLiteral("--Drop-last"), QStringLiteral("--drop-last"),
                             QStringLiteral("--attach=") + a + QStringLiteral("||") + a});
        // The steps add up: 2400, then 2600, 3100 and 4100 ms. Each check sits between two delays,
        // so an option that acts too early is noticed as well.
        clock.advance(2400);
        QCOMPARE(selected.size(), 0);
        QVERIFY(!pane->attachments.contains(id));
        clock.advance(200); // 2.6 s: the attachments
        QTRY_VERIFY(pane->attachments.contains(id));
        clock.advance(500); // 3.1 s: both selections in argument order, the first with n = 0
        QTRY_COMPARE(selected.size(), 2);
        QCOMPARE(selected.at(0).at(0).toInt(), 0);
        QCOMPARE(selected.at(1).at(0).toInt(), 2);
        QCOMPARE(store()->messages(id).last().id, newest);
        clock.advance(1000); // 4.1 s: the newest leaves, once (the other spelling matches nothing)
        QTRY_VERIFY(store()->messages(id).last().id != newest);
        // One message fewer, not two: the option acts once.
        QCOMPARE(int(store()->messages(id).size()), count - 1);
    }

    void theSelfDeleteTestSendsOnlyInSavedMessagesAndAnswersItsDialog()
    {
        const QString other = directWith("u3");
        QVERIFY(open(other));
        HubLog log(server.get());
        // In a chat with another person the probe must not write anything, since they would
        // receive it.
        pane->selfDeleteProbe();
        QTest::qWait(200);
        QCOMPARE(log.of("SendMessage").size(), 0);

        const QString saved = directWith(me);
        QSignalSpy loaded(store(), &Store::chatsChanged);
        store()->loadChats();
        QVERIFY(loaded.wait(5000));
        QVERIFY(open(saved));
        ManualClock clock(Clock::instance().epochMs());
        {
            // Holds the clock only inside this block, and nobody advances it here. The deletion is
            // started directly further down instead.
            ManualClock::Scope scope(clock);
            pane->selfDeleteProbe();
            QTRY_COMPARE(log.of("SendMessage").size(), 1);
            // Waits for the confirmed message and not just for its first, pending appearance, as
            // the deletion has to name it to the service.
            QTRY_VERIFY(!store()->messages(saved).isEmpty() && !store()->messages(saved).last().pending
                        && store()->messages(saved).last().text == QStringLiteral("тест удаления"));
        }
        // The question's answerer waits on the real clock.
        QString checkBox;
        pane->selfDeleteRun();
        QVERIFY(!pane->selfDeleteTest);
        // Read straight after the run, before the event loop turns again: the answerer would
        // otherwise have closed the card already.
        for (QuestionCard *card : window->findChildren<QuestionCard *>())
            if (auto *check = card->findChild<QCheckBox *>(); check && !card->isHidden())
                checkBox = check->text();
        QCOMPARE(checkBox, QStringLiteral("Также удалить для %1").arg(store()->chat(saved)->title(me)));
        QTRY_COMPARE(log.of("DeleteMessageFor").size(), 1);
        // The question was answered with its box still set, so the message goes for everyone.
        QCOMPARE(log.of("DeleteMessageFor").first().at(3).toBool(), true);
    }
};

// cleanup() destroys the only window after each test. With Qt's default that would ask the
// application to quit, and the waiting loops of the following tests would end too early.
VORN_TEST_MAIN_WITH(TestChatActions, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(),
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_chatactions.moc"
