// Every kind of account window, as a user meets it in the main window against the loopback stand-in,
// with a question, a menu or a file dialog open in it when the account is lost in each of the three
// ways (signing out, the service refusing the refresh, switching to a parked account): the program
// lives, nothing of the first account stays on screen, nothing goes to the service under the second
// account's token for the first account's data, and nothing is published. Then one case for each
// way the first account's state used to act in the second.

#include "admin/managechatdialog.h"
#include "admin/profilewindow.h"
#include "bots/miniapp.h"
#include "chat/chatpane.h"
#include "chat/forwarddialog.h"
#include "chat/imageviewer.h"
#include "chat/videoviewer.h"
#include "compose/schedulesheet.h"
#include "core/accountsession.h"
#include "core/api.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "groupcall/groupcall.h"
#include "music/account.h"
#include "music/floatingplayer.h"
#include "music/musicview.h"
#include "music/player.h"
#include "platform/network.h"
#include "services/resolver.h"
#include "settings/settingswindow.h"
#include "shell/chatlist.h"
#include "shell/mainwindow.h"
#include "shell/newchatdialog.h"
#include "shell/sidetop.h"
#include "shell/trayicon.h"
#include "stickers/emojipanel.h"
#include "stickers/emojisuggest.h"
#include "stickers/packwindow.h"
#include "stories/feed.h"
#include "stories/storycomposer.h"
#include "stories/storyviewer.h"
#include "store/store.h"
#include "tests/questions.h"
#include "tests/shell/twoaccounts.h"
#include "tests/testenv.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QJsonArray>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "bots/miniapphost.h"
#ifdef VORN_WEBHOST_PATH
#include "tests/bots/miniapp_env.h"
#endif

namespace {

using twoaccounts::first;
using twoaccounts::second;
using twoaccounts::settle;

// These names label the table rows and also select the branch in openKind. A name added here
// without a branch there gets a null window, and its rows fail on the check right after openKind.
const QStringList kinds = {
    QStringLiteral("profile"),       QStringLiteral("administration"), QStringLiteral("story viewer"),
    QStringLiteral("story composer"), QStringLiteral("music"),          QStringLiteral("settings"),
    QStringLiteral("mini-app"),      QStringLiteral("emoji panel"),    QStringLiteral("image viewer"),
    QStringLiteral("video viewer"),  QStringLiteral("schedule sheet"), QStringLiteral("new chat"),
    QStringLiteral("forward"),
};
// lose() compares against "sign-out" and "switch" and treats anything else as the refused refresh,
// so a new way needs its own branch there.
const QStringList ways = {QStringLiteral("sign-out"), QStringLiteral("refused"), QStringLiteral("switch")};
// openIn() matches "question" and "menu" by name; any other string opens the file dialog.
const QStringList opened = {QStringLiteral("question"), QStringLiteral("menu"), QStringLiteral("file dialog")};

// The search goes through the whole subtree and returns the first match. isVisible() is true only
// when the ancestors are shown too, so nothing inside a hidden window is found and callers must
// show the window first.
template<class T>
T *visibleChild(QWidget *in)
{
    for (T *child : in->findChildren<T *>())
        if (child->isVisible())
            return child;
    return nullptr;
}

// Visibility is not looked at here: a hidden window of the type is returned as well, so a caller
// that needs it on screen has to wait for that itself.
template<class T>
T *topLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            return t;
    return nullptr;
}

} // namespace

class TestAccountWindows : public QObject, twoaccounts::Fixture
{
    Q_OBJECT


    // Chats of the first account that the second cannot see: their ids must never travel with
    // the second account's token.
    QSet<QString> firstOnlyChats()
    {
        dev::Chats &chats = dev::Chats::of(*server);
        QSet<QString> ids;
        for (const dev::ChatRoom &room : std::as_const(chats.rooms))
            if (chats.isMember(room, first) && !chats.isMember(room, second))
                ids.insert(room.id);
        return ids;
    }

    // A group the first account runs, one the second is not in where there is one.
    QString groupFirstAdministers()
    {
        dev::Chats &chats = dev::Chats::of(*server);
        // Fallback for when the second account is in every group that fits: the last such group
        // seen. It stays empty if the first account runs no group at all, and callers must check
        // for that.
        QString any;
        for (const Chat &c : Store::instance()->chats) {
            const dev::ChatRoom *room = chats.room(c.id);
            if (!room || c.isDirect() || c.type == QLatin1String("Channel") || c.isTopic() || c.hasTopics
                || (c.myRole != QLatin1String("Owner") && c.myRole != QLatin1String("Admin")))
                continue;
            if (!chats.isMember(*room, second))
                return c.id;
            any = c.id;
        }
        return any;
    }

    // The first account's own stories, as the service keeps them.
    int storiesOfFirst()
    {
        // The request goes past the client, with its own network manager and a freshly issued
        // token. That way the count can still be taken after the client has lost the first account
        // and its access tokens have been expired.
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(server->baseUrl() + QStringLiteral("/api/stories")));
        const QJsonObject tokens = server->issueTokens(first, QStringLiteral("test-device"));
        request.setRawHeader("Authorization", "Bearer " + tokens.value("accessToken").toString().toUtf8());
        QNetworkReply *reply = manager.get(request);
        // The spy is set up before any event loop runs, so the finished signal cannot be missed.
        // wait() then spins the loop, and -1 tells "no answer in five seconds" apart from a real
        // count of zero.
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!done.wait(5000))
            return -1;
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        // Both answer shapes are accepted: an object with the list under "data", or a bare array.
        // Anything else yields an empty list and a count of 0.
        const QJsonValue data = doc.isObject() ? doc.object().value(QLatin1String("data")) : QJsonValue(doc.array());
        int count = 0;
        for (const QJsonValue &group : data.toArray()) {
            const QJsonObject g = group.toObject();
            // The owner of a group may be given as a plain userId or inside a nested user object;
            // a match on either adds that group's stories to the count.
            const QJsonValue owner = g.value(QLatin1String("userId"));
            if (owner.toString() == first || g.value(QLatin1String("user")).toObject().value(QLatin1String("id")).toString() == first)
                count += int(g.value(QLatin1String("stories")).toArray().size());
        }
        return count;
    }

    // The window of that kind, open for the first account; for the music screen the main window is
    // hidden and the floating player shows instead.
    QPointer<QWidget> openKind(const QString &kind, MainWindow &w)
    {
        // Each branch returns null when its window could not be brought up, and the caller turns
        // that into a failure naming the kind. The result is a QPointer because the test later
        // checks that the window was destroyed, which a plain pointer could not show.
        ChatPane *pane = w.chatPaneWidget();
        if (kind == QLatin1String("profile"))
            return ProfileWindow::showUser(&w, QStringLiteral("u3"));
        if (kind == QLatin1String("administration")) {
            const QString group = groupFirstAdministers();
            if (group.isEmpty())
                return nullptr;
            return ManageChatDialog::open(&w, group);
        }
        if (kind == QLatin1String("story viewer")) {
            // The feed fills asynchronously, and the viewer needs a group to start from, so the
            // branch waits until at least one has arrived and opens on the last.
            if (!QTest::qWaitFor([] { return !story::Feed::instance()->groups.isEmpty(); }, 5000))
                return nullptr;
            const story::Group shown = story::Feed::instance()->groups.constLast();
            return StoryViewer::open(&w, story::Feed::instance()->groups, shown.userId, false);
        }
        if (kind == QLatin1String("story composer")) {
            // The stand-in holds the upload for longer than the case runs: the loss always comes
            // while it is under way, and a client that gives up gets it never handled.
            server->addHttpFault({QStringLiteral("/api/stories"), 0, 20000, -1, "POST", true});
            QPointer<QWidget> composer = StoryComposer::openWith(&w, {photo});
            if (!composer)
                return nullptr;
            // The button may be disabled or hidden at first, so the children are scanned again on
            // each poll until one is enabled, visible and starts with the publish label. Clicking
            // earlier would send nothing.
            QPushButton *publish = nullptr;
            (void)QTest::qWaitFor([&] {
                for (QPushButton *b : composer->findChildren<QPushButton *>())
                    if (b->text().startsWith(QStringLiteral("Опубликовать")) && b->isEnabled() && b->isVisible())
                        publish = b;
                return publish != nullptr;
            }, 5000);
            if (!publish)
                return nullptr;
            QTest::mouseClick(publish, Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return server->requestCount("POST", QStringLiteral("/api/stories")) == 1; }, 5000))
                return nullptr;
            return composer;
        }
        if (kind == QLatin1String("music")) {
            emit w.sideTopWidget()->musicAsked(QPoint());
            // The view is looked up straight after the signal, with no wait, so this relies on the
            // signal's handlers creating it before emit returns. Only its list is waited for.
            QPointer<MusicView> music = w.findChild<MusicView *>();
            if (!music || !QTest::qWaitFor([&] { return !music->currentList().isEmpty(); }, 5000))
                return nullptr;
            // Playback has to start before the main window is hidden, as the floating player is
            // expected only for a playing track. The music view is returned although it is now off
            // screen, which is why the caller does not demand that it be visible in this case.
            music::Player::instance()->play(music->currentList(), 0);
            w.hide();
            FloatingPlayer *floating = topLevel<FloatingPlayer>();
            if (!floating || !QTest::qWaitFor([&] { return floating->isVisible(); }, 5000))
                return nullptr;
            return music.data();
        }
        if (kind == QLatin1String("settings"))
            return settingsFromPackWindow(w);
        if (kind == QLatin1String("mini-app")) {
#ifdef VORN_WEBHOST_PATH
            const QString bot = dev::Chats::of(*server).directBetween(first, QStringLiteral("u7")).id;
            MiniApp::open(&w, QStringLiteral("u7"), bot, server->baseUrl() + QStringLiteral("/webapps/demo/weather"),
                          QStringLiteral("Погодный бот"));
            // open() hands back nothing usable here, so the window is polled for through the test
            // helper. The assignment inside the lambda keeps the last result, which is null if the
            // fifteen seconds run out.
            QPointer<QWidget> app;
            (void)QTest::qWaitFor([&] { return (app = miniapptest::openWindow()) != nullptr; }, 15000);
            return app;
#else
            return nullptr;
#endif
        }
        if (kind == QLatin1String("emoji panel")) {
            const QString direct = dev::Chats::of(*server).directBetween(first, QStringLiteral("u3")).id;
            w.openChat(direct);
            // The panel is opened by clicking the button a user would click, found by its tooltip.
            // If that text changes, no click happens and the null result fails the row.
            for (QPushButton *b : pane->findChildren<QPushButton *>())
                if (b->toolTip() == QStringLiteral("Смайлики и стикеры"))
                    b->click();
            return visibleChild<EmojiPanel>(pane);
        }
        if (kind == QLatin1String("image viewer"))
            return ImageViewer::openOne(&w, QStringLiteral("/avatars/u3.png"));
        if (kind == QLatin1String("video viewer")) {
            Attachment video;
            video.kind = QStringLiteral("file");
            video.url = server->baseUrl() + QStringLiteral("/uploads/demo-video/clip.mp4");
            video.name = QStringLiteral("Площадка.mp4");
            return VideoViewer::open(&w, video);
        }
        if (kind == QLatin1String("schedule sheet")) {
            const QString direct = dev::Chats::of(*server).directBetween(first, QStringLiteral("u3")).id;
            w.openChat(direct);
            // The callback is empty because this test never picks a time; only the sheet's own
            // lifetime matters.
            return ScheduleSheet::open(pane, [](const QDateTime &, bool) {});
        }
        if (kind == QLatin1String("new chat")) {
            w.showMainMenu(w.mapToGlobal(QPoint(40, 40)));
            // The menu is found as the active popup once it is up. Its action is triggered
            // directly, which does not close a popup, so it is closed by hand below; left open, it
            // would trip the later check that no popup is active.
            QMenu *menu = nullptr;
            (void)QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }, 2000);
            if (!menu)
                return nullptr;
            for (QAction *a : menu->actions())
                if (a->text() == QStringLiteral("Новая группа"))
                    a->trigger();
            menu->close();
            QPointer<QWidget> dialog;
            (void)QTest::qWaitFor([&] { return (dialog = w.findChild<NewChatDialog *>()) != nullptr && dialog->isVisible(); }, 5000);
            return dialog;
        }
        if (kind == QLatin1String("forward")) {
            const QString direct = dev::Chats::of(*server).directBetween(first, QStringLiteral("u3")).id;
            w.openChat(direct);
            // Forwarding needs a real message, and history arrives some time after the chat is
            // opened. Without the wait, constLast() could be called on an empty list.
            if (!QTest::qWaitFor([&] { return !Store::instance()->history.value(direct).isEmpty(); }, 5000))
                return nullptr;
            pane->forwardMessages({Store::instance()->history.value(direct).constLast()});
            QPointer<QWidget> dialog;
            (void)QTest::qWaitFor([&] { return (dialog = visibleChild<ForwardDialog>(&w)) != nullptr; }, 5000);
            return dialog;
        }
        return nullptr;
    }

    // A question, a menu or a file dialog of the window, open; acted is set if it ever acts.
    QPointer<QWidget> openIn(const QString &what, QWidget *window, bool *acted)
    {
        // All three variants report through the same flag, so one check afterwards shows whether
        // any of them went on to act. Nobody answers them in the test, so the flag must stay
        // false.
        if (what == QLatin1String("question"))
            return QuestionCard::confirm(window, QStringLiteral("Точно?"), QStringLiteral("Сделать это для аккаунта?"),
                                         QStringLiteral("Да"), [acted] { *acted = true; });
        if (what == QLatin1String("menu")) {
            // The menu is a child of the window, so destroying the window destroys it too. popup()
            // returns at once, where exec() would block here and the account could never be lost
            // with the menu open.
            auto *menu = new QMenu(window);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(QStringLiteral("Заблокировать"), [acted] { *acted = true; });
            menu->popup(window->mapToGlobal(window->rect().center()));
            return menu;
        }
        auto *dialog = new QFileDialog(window, QStringLiteral("Выберите файл"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // A native dialog would be drawn by the platform, out of reach of the checks on visible
        // widgets. open() makes the dialog modal without blocking, so the test can carry on while
        // it is up.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        connect(dialog, &QFileDialog::fileSelected, this, [acted] { *acted = true; });
        dialog->open();
        return dialog;
    }

    void lose(const QString &way, MainWindow &w)
    {
        // This only sets the loss going. The move to the other account may finish later, so
        // callers wait for the second account's main page before checking anything.
        if (way == QLatin1String("sign-out")) {
            w.signOut();
        } else if (way == QLatin1String("switch")) {
            w.switchAccount(second);
        } else {
            // Every access token expires and the refresh is refused: the next request finds the
            // sign-in lost.
            server->addHttpFault({QStringLiteral("/api/auth/refresh"), 401, 0, 1, "POST"});
            server->expireAccessTokens();
            Store::instance()->loadChats();
        }
    }

    // Requests the second account sent after `from` that name the first account's own chats.
    QStringList leaksFrom(int from, const QSet<QString> &firstOnly)
    {
        // `from` is the log's length at the moment of loss. With 40 requests logged by then, the
        // scan starts at index 40, the first request to arrive afterwards.
        QStringList leaks;
        const QList<dev::LoggedRequest> &log = server->requestLog();
        for (int i = from; i < log.size(); ++i) {
            // The first account may still send requests under its own token, for example the
            // notice that it left a call, so its entries are not leaks.
            if (log.at(i).userId != second)
                continue;
            // Method, path, query and body are joined so that an id is caught wherever it appears,
            // and the same text then serves as the failure message. A request naming two of the
            // chats is listed twice.
            const QString line = QString::fromLatin1(log.at(i).method) + QLatin1Char(' ') + log.at(i).path
                                 + QLatin1Char('?') + log.at(i).query + QLatin1Char(' ') + QString::fromUtf8(log.at(i).body);
            for (const QString &id : firstOnly)
                if (line.contains(id))
                    leaks.append(line);
            // A story post under the second token counts as a leak even if it names no chat, since
            // no case publishes anything as the second account.
            if (log.at(i).method == "POST" && log.at(i).path == QLatin1String("/api/stories"))
                leaks.append(line);
        }
        return leaks;
    }

private slots:
    void initTestCase()
    {
        makePhoto();
        Theme::instance();
    }

    void cleanup()
    {
        // Runs after every row, failed ones included, when the row's main window, a local of the
        // test function, is already destroyed. The player is shared by the whole process, so a
        // track left playing would carry over into the next row.
        music::Player::instance()->stop();
        forgetAccounts();
        server.reset();
    }

    void everyAccountWindowGoesWithItsAccount_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("what");
        for (int k = 0; k < kinds.size(); ++k)
            for (int v = 0; v < ways.size(); ++v) {
                // Rotating the third value gives 13 × 3 = 39 rows instead of 117, while each kind
                // still meets all three. Kind 0 gets question, menu, file dialog over the three
                // ways; kind 1 gets menu, file dialog, question. Each way likewise meets all
                // three.
                const QString what = opened.at((k + v) % opened.size());
                QTest::newRow(qPrintable(kinds.at(k) + QStringLiteral(", ") + what + QStringLiteral(", ") + ways.at(v)))
                    << kinds.at(k) << ways.at(v) << what;
            }
    }

    void everyAccountWindowGoesWithItsAccount()
    {
        QFETCH(QString, kind);
        QFETCH(QString, way);
        QFETCH(QString, what);
#ifndef VORN_WEBHOST_PATH
        // Without the web host openKind returns null for this kind, which would count as a
        // failure, so the row is skipped before any window is opened.
        if (kind == QLatin1String("mini-app"))
            QSKIP("built without the mini-app window");
#endif
        std::unique_ptr<MainWindow> window = openMainWindow(true);
        QVERIFY(window);
        MainWindow &w = *window;
        const QSet<QString> firstOnly = firstOnlyChats();
        // With an empty set the leak check could find no chat id and would pass without testing
        // anything.
        QVERIFY(!firstOnly.isEmpty());
        const int storiesBefore = storiesOfFirst();
        // A count of -1 means the service did not answer. Let through, it could equal a second
        // unanswered count at the end and hide the failure.
        QVERIFY(storiesBefore >= 0);

        QPointer<QWidget> shown = openKind(kind, w);
        QVERIFY2(shown, qPrintable(kind));
        QVERIFY(shown->isVisible() || kind == QLatin1String("music"));
        bool acted = false;
        QPointer<QWidget> thing = openIn(what, shown, &acted);
        QVERIFY(thing);
        // A card over the hidden main window (the music case) is open but not on screen.
        QTRY_VERIFY(thing->isVisible() || kind == QLatin1String("music"));
        if (kind == QLatin1String("story composer"))
            QCOMPARE(server->requestCount("POST", QStringLiteral("/api/stories")), 1); // still held: mid-upload
        // Taken as the last step before the loss, so the requests made while opening the windows
        // are not searched for leaks.
        const int lostAt = int(server->requestLog().size());

        lose(way, w);
        waitForMainPage(w, second);
        // The music case hid the main window. It has to be on screen again for the checks below,
        // since a card inside a hidden window would count as not visible and go unnoticed.
        w.show();
        settle();

        // The program lives and nothing of the first account is on screen.
        QVERIFY2(!shown, qPrintable(kind));
        QVERIFY(!thing || !thing->isVisible());
        QVERIFY(!acted);
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(!QApplication::activeModalWidget() || !QApplication::activeModalWidget()->isVisible());
        QVERIFY(!visibleChild<ModalCard>(&w));
        // This catches any other window left visible, whatever its type, and the class name in the
        // message tells which one it was.
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY2(top == &w || !top->isVisible(), top->metaObject()->className());
        QVERIFY(!music::Player::instance()->hasCurrent());
        // The right column must be back on the chat pane, with no chat chosen; an id left there
        // would still be one the first account opened.
        QCOMPARE(w.rightColumn()->currentWidget(), w.chatPaneWidget());
        QVERIFY(w.chatPaneWidget()->chatId.isEmpty());
        // The story upload under way was given up. The second account's own feed may be loading,
        // but through Api, which asks for JSON; the composer builds its upload itself.
        for (NetReply *reply : NetReply::running())
            if (reply->url().path() == QLatin1String("/api/stories") && reply->requestHeader("Accept").isEmpty())
                QFAIL("the story upload still runs");

        // Nothing of it under the second account's token, and nothing published.
        QTest::qWait(300);
        const QStringList leaks = leaksFrom(lostAt, firstOnly);
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
        QCOMPARE(storiesOfFirst(), storiesBefore);
    }

    void noStateOfTheFirstAccountActsInTheSecond_data()
    {
        QTest::addColumn<QString>("gap");
        // Each name must match a branch of the test below exactly, because a name without a branch
        // opens the window and checks nothing.
        for (const char *gap : {"attachments", "polls", "stickers", "music profile", "tray click", "group-call notice",
                                "confirmation", "mini-app storage"})
            QTest::newRow(gap) << QString::fromLatin1(gap);
    }

    void noStateOfTheFirstAccountActsInTheSecond()
    {
        QFETCH(QString, gap);
        std::unique_ptr<MainWindow> window = openMainWindow(true);
        QVERIFY(window);
        MainWindow &w = *window;
        ChatPane *pane = w.chatPaneWidget();
        dev::Chats &chats = dev::Chats::of(*server);
        const QSet<QString> firstOnly = firstOnlyChats();
        // The direct chat of the two accounts: one id, seen by both.
        const QString shared = chats.directBetween(first, second).id;

        if (gap == QLatin1String("attachments")) {
            // A file waits in the strip and another failed to go: the second account opening the
            // same chat finds neither, and nothing is uploaded for it.
            Store::instance()->loadChats();
            // The client opens the chat from its store, so the shared chat has to be loaded there
            // first, both now and again after the switch.
            QTRY_VERIFY_WITH_TIMEOUT(Store::instance()->chat(shared), 5000);
            w.openChat(shared);
            pane->addFiles({photo}, true);
            QVERIFY(!pane->attachments.value(shared).isEmpty());
            w.switchAccount(second);
            waitForMainPage(w, second);
            QTRY_VERIFY_WITH_TIMEOUT(Store::instance()->chat(shared), 5000);
            w.openChat(shared);
            // Waiting files are kept by chat id, and this id is the same for both accounts. The
            // key therefore cannot keep them apart; the switch itself has to clear them.
            QVERIFY(pane->attachments.value(shared).isEmpty());
            auto *retry = pane->findChild<QWidget *>(QStringLiteral("fileRetry"));
            QVERIFY(!retry || !retry->isVisible());
            QTest::qWait(300);
            QCOMPARE(server->requestCount("POST", QStringLiteral("/api/files/upload")), 0);
        } else if (gap == QLatin1String("polls")) {
            // A poll both accounts see: the first one's vote is not the second one's.
            QString pollId;
            for (const dev::ChatRoom &room : std::as_const(chats.rooms)) {
                if (!chats.isMember(room, first) || !chats.isMember(room, second))
                    continue;
                for (const dev::ChatMessage &m : room.messages) {
                    const qsizetype at = m.content.indexOf(QLatin1String("![poll]("));
                    // The id is what stands between the 8-character opening "![poll](" and the
                    // next bracket. For "![poll](abc)" at 0, the bracket is at 11, so mid(8, 11 -
                    // 0 - 8) gives "abc". The last poll found is used.
                    if (at >= 0)
                        pollId = m.content.mid(at + 8, m.content.indexOf(QLatin1Char(')'), at) - at - 8);
                }
            }
            QVERIFY2(!pollId.isEmpty(), "the demo data has a poll both accounts see");
            Resolver *resolver = Resolver::instance();
            // The first ask may come back empty, so the answer is awaited before voting, and the
            // vote is awaited too; otherwise there would be nothing of the first account to carry
            // over.
            resolver->poll(pollId);
            QTRY_VERIFY_WITH_TIMEOUT(!resolver->poll(pollId).isEmpty(), 5000);
            resolver->vote(pollId, {0});
            QTRY_VERIFY_WITH_TIMEOUT(!resolver->poll(pollId).value(QLatin1String("myVotes")).toArray().isEmpty(), 5000);
            w.switchAccount(second);
            waitForMainPage(w, second);
            // Checked twice: at once, when a kept copy would still show the first account's vote,
            // and again after the poll has loaded for the second account, when the fresh answer
            // must hold no vote either.
            QVERIFY(resolver->poll(pollId).value(QLatin1String("myVotes")).toArray().isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(!resolver->poll(pollId).isEmpty(), 5000);
            QVERIFY(resolver->poll(pollId).value(QLatin1String("myVotes")).toArray().isEmpty());
        } else if (gap == QLatin1String("stickers")) {
            // The first account's packs are not offered to the second: it asks for its own.
            auto *suggest = pane->findChild<EmojiSuggest *>();
            QVERIFY(suggest);
            w.openChat(shared);
            suggest->setText(QStringLiteral("👍"), true);
            QTRY_VERIFY_WITH_TIMEOUT(!suggest->stickerSuggestions().isEmpty(), 5000);
            const int asked = int(server->requestLog().size());
            w.switchAccount(second);
            waitForMainPage(w, second);
            suggest->setText(QStringLiteral("👍"), true);
            // Checked with no wait, before the second account's own packs can arrive, so any
            // suggestion here would come from the first account.
            QVERIFY(suggest->stickerSuggestions().isEmpty());
            bool secondAsked = false;
            // The lambda is called inside the macro's expression, so the log is searched again on
            // each poll. Only sticker requests logged after `asked` and sent as the second account
            // count, which proves it loads its own packs.
            QTRY_VERIFY_WITH_TIMEOUT([&] {
                const QList<dev::LoggedRequest> &log = server->requestLog();
                for (int i = asked; i < log.size(); ++i)
                    if (log.at(i).userId == second && log.at(i).path.contains(QLatin1String("sticker")))
                        secondAsked = true;
                return secondAsked;
            }(), 5000);
        } else if (gap == QLatin1String("music profile")) {
            // The first account is a composer: the second account's screen does not show it as one.
            music::Account *account = music::Account::instance();
            QJsonObject composer{{"isComposer", true}, {"composerName", QStringLiteral("Первый композитор")}};
            // The profile is written straight into the shared object, which outlives the switch,
            // so its fields have to be reset. `loaded` must be false as well, or the empty profile
            // would pass for one already fetched.
            account->apply(composer);
            QVERIFY(account->isComposer);
            w.switchAccount(second);
            waitForMainPage(w, second);
            QVERIFY(!account->isComposer);
            QVERIFY(account->composerName.isEmpty());
            QVERIFY(!account->loaded);
        } else if (gap == QLatin1String("tray click")) {
            // A balloon of the first account, clicked after the switch, opens nothing of it.
            TrayIcon *tray = w.trayIcon();
            QString own;
            // The notice needs a chat object, so the id must be both closed to the second account
            // and present in the client's store.
            for (const QString &id : firstOnly)
                if (Store::instance()->chat(id))
                    own = id;
            QVERIFY(!own.isEmpty());
            QSignalSpy opens(tray, &TrayIcon::openAsked);
            tray->showNotice(*Store::instance()->chat(own), QStringLiteral("Чат"), QStringLiteral("Привет"), QString(),
                             QStringLiteral("Чат"), own, QString());
            QCOMPARE(tray->noticeChatId(), own);
            const int from = int(server->requestLog().size());
            w.switchAccount(second);
            waitForMainPage(w, second);
            // The test cannot click a real system balloon, so it emits the icon's signal itself.
            // The spy was set up before the notice, so any request to open a chat since then is
            // counted, not just one from this click.
            emit tray->icon()->messageClicked();
            QCOMPARE(opens.count(), 0);
            QVERIFY(pane->chatId.isEmpty());
            QTest::qWait(300);
            const QStringList leaks = leaksFrom(from, firstOnly);
            QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
        } else if (gap == QLatin1String("group-call notice")) {
            // The notice that the first account left its call goes with the first account's token.
            const QString group = groupFirstAdministers();
            QVERIFY(!group.isEmpty());
            GroupCall *call = GroupCall::instance();
            // The call is faked by setting its fields, with no media connection. That is enough
            // state for the switch to have a call to leave.
            call->active = true;
            call->mode = GroupCall::Mode::Call;
            call->chatId = group;
            const QString path = QStringLiteral("/api/media/call/%1/left").arg(group);
            w.switchAccount(second);
            waitForMainPage(w, second);
            QVERIFY(!call->active);
            // Exactly one notice is expected, and it may arrive after the second account's page is
            // up. The loop below then checks whose token it carried, which its arrival time alone
            // would not show.
            QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", path), 1, 5000);
            for (const dev::LoggedRequest &r : server->requestLog())
                if (r.path == path)
                    QCOMPARE(r.userId, first);
        } else if (gap == QLatin1String("mini-app storage")) {
            // What the first account's mini-apps kept stays over a switch and goes when it signs out.
            const QString storage = MiniAppHost::storageFolder(first);
            QVERIFY(!storage.isEmpty());
            QVERIFY(QDir().mkpath(storage));
            // A file inside makes the folder non-empty, so the sign-out has to remove the contents
            // along with it.
            QFile kept(storage + QStringLiteral("/Local Storage"));
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.close();
            w.switchAccount(second);
            waitForMainPage(w, second);
            QVERIFY(QFileInfo::exists(storage));
            // The first account must be current again before signOut(), which acts on the current
            // account. Afterwards the second takes over, and only then must the folder be gone.
            w.switchAccount(first);
            waitForMainPage(w, first);
            w.signOut();
            waitForMainPage(w, second);
            QVERIFY(!QFileInfo::exists(storage));
        } else if (gap == QLatin1String("confirmation")) {
            // A confirmation of the first account is up when the service refuses the refresh: it
            // closes unanswered, and answering it is no longer possible.
            QString peer;
            for (const Chat &c : Store::instance()->chats)
                if (c.isDirect() && firstOnly.contains(c.id))
                    peer = c.peerId;
            QVERIFY(!peer.isEmpty());
            // The chat list's own question, as its menu asks it.
            const Chat *own = nullptr;
            for (const Chat &c : Store::instance()->chats)
                if (c.isDirect() && c.peerId == peer)
                    own = &c;
            QVERIFY(own);
            // The menu is never shown: it is filled as the chat list would fill it, and the action
            // is triggered directly, which puts up the real question.
            QMenu menu;
            w.chatListWidget()->fillMenu(menu, *own);
            for (QAction *a : menu.actions())
                if (a->text() == QStringLiteral("Заблокировать"))
                    a->trigger();
            QPointer<QuestionCard> card = questions::shown();
            QVERIFY(card);
            QCOMPARE(card->titleText(), QStringLiteral("Заблокировать?"));
            lose(QStringLiteral("refused"), w);
            waitForMainPage(w, second);
            settle();
            QVERIFY(!card);
            QVERIFY(!questions::shown());
            QTest::qWait(300);
            // No block request may have been sent at all, under either account, since the question
            // was never answered.
            QCOMPARE(server->requestCount("POST", QStringLiteral("/api/users/%1/block").arg(peer)), 0);
        }
    }
};

#ifdef VORN_WEBHOST_PATH
// Cases close windows while the main one may be hidden. By default Qt quits the application when
// its last visible window closes, which could break off the run, so that is turned off.
VORN_TEST_MAIN_WITH(TestAccountWindows, QApplication, QStringLiteral("VornArdis"), miniapptest::prepare(),
                    QApplication::setQuitOnLastWindowClosed(false))
#else
VORN_TEST_MAIN_WITH(TestAccountWindows, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(),
                    QApplication::setQuitOnLastWindowClosed(false))
#endif

#include "tst_accountwindows.moc"
