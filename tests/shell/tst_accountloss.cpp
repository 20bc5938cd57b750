// One account at a time, as a user sees it in the main window against the loopback stand-in:
// whatever way the account is lost (signing out, the service refusing the refresh, switching to
// a parked account), nothing of it stays on screen, nothing it had in flight reaches the service
// under the next account, and the settings window opened from the pack window or the gift dialog
// acts like the one opened from the menu.

#include "admin/managechatdialog.h"
#include "admin/profilewindow.h"
#include "chat/chatpane.h"
#include "compose/attach.h"
#include "compose/giftgrid.h"
#include "core/accountsession.h"
#include "core/api.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/coins.h"
#include "devserver/devserver.h"
#include "devserver/groupcalls.h"
#include "groupcall/callbar.h"
#include "music/floatingplayer.h"
#include "music/musicview.h"
#include "music/player.h"
#include "platform/network.h"
#include "settings/settingskit.h"
#include "settings/settingswindow.h"
#include "shell/loginview.h"
#include "shell/mainwindow.h"
#include "shell/sidetop.h"
#include "stickers/emojipanel.h"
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

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using twoaccounts::first;
using twoaccounts::second;
using twoaccounts::settle;

// Answers the next question card as soon as it is up.
void answerNext(std::function<void(QuestionCard *)> answer)
{
    // Returns at once and looks for a card every 10 ms, so it has to be called before the action
    // that raises the question. That also works when the action does not return until the card is
    // answered.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QuestionCard *card = questions::shown();
        if (!card)
            return;
        // Stopped before answering, because the answer may run the event loop or call answerNext
        // again, and this timer must not answer a second card. deleteLater is used since the timer
        // is still sending its signal.
        timer->stop();
        timer->deleteLater();
        answer(card);
    });
    timer->start();
}

void pressYes(QuestionCard *card)
{
    card->answer(QuestionCard::Yes);
}

// The visible settings row with this title (the page in front; rows of pages underneath are hidden).
Row *rowTitled(QWidget *settings, const QString &title)
{
    // Titles may occur on several pages, so visibility decides. The null result lets callers
    // repeat the search until the page is up.
    for (Row *row : settings->findChildren<Row *>())
        if (row->title == title && row->isVisible())
            return row;
    return nullptr;
}

// The same search for push buttons: null until a visible button carries exactly this text, which
// callers poll for.
QPushButton *buttonTitled(QWidget *settings, const QString &text)
{
    for (QPushButton *b : settings->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

// Presses a settings row as a user would: scrolled into view first (a press that lands outside
// the card closes the window).
void press(QWidget *row)
{
    // Goes up through the parents to the nearest scroll area and scrolls only that one. A widget
    // outside any scroll area is pressed where it stands.
    for (QWidget *up = row->parentWidget(); up; up = up->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            area->ensureWidgetVisible(row);
            break;
        }
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
}

} // namespace

class TestAccountLoss : public QObject, twoaccounts::Fixture
{
    Q_OBJECT


    static QString groupOf(const QString &userId)
    {
        // The search goes by the chats of whoever is signed in; the id passed in plays no part.
        // Topics, channels and direct chats are passed over, and the role must be Owner or Admin
        // because the administration dialog is opened on the result.
        for (const Chat &c : Store::instance()->chats)
            if (!c.isDirect() && c.type != QLatin1String("Channel") && !c.isTopic() && !c.hasTopics
                && (c.myRole == QLatin1String("Owner") || c.myRole == QLatin1String("Admin")))
                return c.id;
        Q_UNUSED(userId);
        // An empty id means there is no such group; the callers check for it before going on.
        return QString();
    }

    // The settings window as the gift dialog opens it when the coins run short.
    SettingsWindow *settingsFromGiftDialog(MainWindow &w)
    {
        const QString direct = dev::Chats::of(*server).directBetween(first, QStringLiteral("u3")).id;
        // Far below the 500 of the gift pressed later, so the purchase has to end in "not enough
        // coins".
        dev::Coins::of(*server).balances[first] = 20;
        attach::giveGift(&w, direct, QStringLiteral("u3"));
        ModalCard *dialog = nullptr;
        QTest::qWaitFor([&] {
            for (ModalCard *card : w.findChildren<ModalCard *>())
                if (card->objectName() == QLatin1String("giftDialog") && card->isVisible())
                    dialog = card;
            return dialog != nullptr;
        }, 5000);
        if (!dialog)
            return nullptr;
        // The grid has no meta-object of its own: findChild cannot tell it apart.
        attach::GiftGrid *grid = nullptr;
        for (QObject *o : dialog->findChildren<QObject *>())
            if (auto *g = dynamic_cast<attach::GiftGrid *>(o))
                grid = g;
        // Cell 6 is pressed below, so at least seven gifts must have arrived; with fewer there is
        // nothing at that index.
        if (!grid || !QTest::qWaitFor([&] { return grid->gifts.size() >= 7; }, 5000))
            return nullptr;
        // Turns null when the dialog is deleted, which the last wait relies on; the plain pointer
        // would be left dangling.
        QPointer<ModalCard> alive(dialog);
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(6).center().toPoint()); // the crown, 500
        // Yes to the price, then Ok to "not enough coins".
        auto press = [&w](int answer) {
            for (QuestionCard *card : w.findChildren<QuestionCard *>())
                if (!card->isHidden()) {
                    card->answer(answer);
                    return true;
                }
            return false;
        };
        // The first answer is given without waiting, so the price question must be up as soon as
        // the click returns. The second card may take a while and is polled for.
        if (!press(QuestionCard::Yes) || !QTest::qWaitFor([&] { return press(QuestionCard::Ok); }, 5000))
            return nullptr;
        // Both conditions count: the gift dialog has to be gone and the settings window has to be
        // there.
        if (!QTest::qWaitFor([&] { return !alive && w.findChild<SettingsWindow *>(); }, 5000))
            return nullptr;
        return w.findChild<SettingsWindow *>();
    }

private slots:
    void initTestCase()
    {
        makePhoto();
        Theme::instance();
    }

    void cleanup()
    {
        // QtTest calls this after each data row, failed ones included, so the accounts of one row
        // do not leak into the next.
        forgetAccounts();
    }

    void nothingOfTheAccountOutlivesIt_data()
    {
        // One row for each way to lose the account. The test body is the same for all three and
        // branches on this text only at the moment of the loss.
        QTest::addColumn<QString>("way");
        QTest::newRow("signing out") << QStringLiteral("sign-out");
        QTest::newRow("the service refuses the refresh") << QStringLiteral("refused");
        QTest::newRow("switching to the parked account") << QStringLiteral("switch");
    }

    void nothingOfTheAccountOutlivesIt()
    {
        QFETCH(QString, way);
        std::unique_ptr<MainWindow> window = openMainWindow(true);
        QVERIFY(window);
        MainWindow &w = *window;
        // The story viewer is opened on the last group further down, and constLast() must not be
        // called on an empty list.
        QTRY_VERIFY_WITH_TIMEOUT(!story::Feed::instance()->groups.isEmpty(), 5000);
        // Kept now because the store will hold the second account's token by the time the running
        // requests are compared with it.
        const QString firstToken = SessionStore::instance().accessToken;
        QTest::qWait(200); // the entry's own requests come in
        // Method and path of what signing in asks for by itself. The second account will rightly
        // ask for the same, so these are left out of the later comparison.
        QSet<QString> entryPaths;
        for (const dev::LoggedRequest &r : server->requestLog())
            entryPaths.insert(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path);
        // From this position on, the log holds the requests of the windows opened below.
        const int windowsFrom = int(server->requestLog().size());

        // A group with a call going on, open in the chat pane: the call bar shows.
        const QString group = groupOf(first);
        QVERIFY(!group.isEmpty());
        dev::GroupCalls::of(*server).calls[group].insert(QStringLiteral("u3"));
        w.openChat(group);
        ChatPane *pane = w.chatPaneWidget();
        auto *callBar = pane->findChild<CallBar *>();
        QVERIFY(callBar);
        QTRY_VERIFY_WITH_TIMEOUT(callBar->isVisible(), 5000);

        // A profile, the story viewer, and the composer with its upload under way (the stand-in
        // holds the upload until the client gives up).
        QPointer<ProfileWindow> profile = ProfileWindow::showUser(&w, QStringLiteral("u3"));
        // The windows are held in QPointers, which turn null on deletion; the checks after the
        // loss read just that.
        QVERIFY(profile);
        const story::Group shown = story::Feed::instance()->groups.constLast();
        QPointer<StoryViewer> viewer = StoryViewer::open(&w, story::Feed::instance()->groups, shown.userId, false);
        QVERIFY(viewer);
        server->addHttpFault({QStringLiteral("/api/stories"), 0, 1500, -1, "POST", true});
        QPointer<QWidget> composer = StoryComposer::openWith(&w, {photo});
        QVERIFY(composer);
        QPushButton *publish = nullptr;
        for (QPushButton *b : composer->findChildren<QPushButton *>())
            if (b->text().startsWith(QStringLiteral("Опубликовать")))
                publish = b;
        QVERIFY(publish);
        // A click on a disabled button does nothing, so the test waits until the composer lets it
        // publish.
        QTRY_VERIFY_WITH_TIMEOUT(publish->isEnabled() && publish->isVisible(), 5000);
        QTest::mouseClick(publish, Qt::LeftButton);
        // The upload has reached the service and is now in flight. The same count is compared
        // again at the end to rule out a second try.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", QStringLiteral("/api/stories")), 1, 5000);

        // The music screen with a track playing.
        emit w.sideTopWidget()->musicAsked(QPoint());
        QPointer<MusicView> music = w.findChild<MusicView *>();
        QVERIFY(music);
        QCOMPARE(w.rightColumn()->currentWidget(), music.data());
        QTRY_VERIFY_WITH_TIMEOUT(!music->currentList().isEmpty(), 5000);
        // Playback belongs to a singleton and not to the music screen, so deleting the screen
        // alone would not end it; this is why hasCurrent() is checked separately later.
        music::Player::instance()->play(music->currentList(), 0);
        QVERIFY(music::Player::instance()->hasCurrent());

        // Settings opened from the pack window, and the emoji panel of the chat.
        QPointer<SettingsWindow> settings = settingsFromPackWindow(w);
        QVERIFY(settings);
        QPushButton *emojiButton = nullptr;
        for (QPushButton *b : pane->findChildren<QPushButton *>())
            if (b->toolTip() == QStringLiteral("Смайлики и стикеры"))
                emojiButton = b;
        QVERIFY(emojiButton);
        emojiButton->click();
        QPointer<EmojiPanel> panel = pane->findChild<EmojiPanel *>();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());

        // With everything of the first account up, the chat administration dialog opens (modal)
        // and, while it is up, the account is lost.
        const QDateTime opened = QDateTime::currentDateTimeUtc();
        // Opened last, on top of all the other windows, so that the loss happens with a modal
        // dialog in front.
        QPointer<ManageChatDialog> manage = ManageChatDialog::open(&w, group);
        QVERIFY(manage && manage->isVisible());
        {
            if (way == QLatin1String("sign-out")) {
                w.signOut();
            } else if (way == QLatin1String("switch")) {
                w.switchAccount(second);
            } else {
                // Every access token expires and the refresh is refused: the next request
                // finds the session lost.
                server->addHttpFault({QStringLiteral("/api/auth/refresh"), 401, 0, 1, "POST"});
                // The order matters: the refusal is already in place, then the tokens expire, and
                // only then does loadChats send the request that runs into both.
                server->expireAccessTokens();
                Store::instance()->loadChats();
            }
        }
        // The dialog ends when the account does.
        QVERIFY(QTest::qWaitFor([&] { return !manage; }, 5000));
        Q_UNUSED(opened);

        // All three ways end here: the parked second account takes over after a sign-out and after
        // a refusal just as it does after a switch.
        waitForMainPage(w, second);
        settle();

        // Nothing of the first account on screen.
        QVERIFY(!profile);
        QVERIFY(!viewer);
        QVERIFY(!composer);
        QVERIFY(!settings);
        QVERIFY(!panel);
        QVERIFY(!music);
        QVERIFY(!w.findChild<PackWindow *>());
        QVERIFY(!w.findChild<ManageChatDialog *>());
        // The floating player is looked for among the top-level windows. It may live on, as long
        // as it is hidden.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *floating = qobject_cast<FloatingPlayer *>(top))
                QVERIFY(floating->isHidden());
        }
        QVERIFY(!music::Player::instance()->hasCurrent());
        // The pane itself stays and is used again by the next account, so it is checked for being
        // empty and not for being gone.
        QCOMPARE(w.rightColumn()->currentWidget(), pane);
        QVERIFY(pane->chatId.isEmpty());
        QVERIFY(callBar->isHidden());
        // A hidden bar with a running timer would go on asking about the first account's call.
        QVERIFY(!callBar->timer.isActive());
        for (const Chat &c : Store::instance()->chats)
            QVERIFY2(c.id != group || Store::instance()->me.id == second, "the first account's group stays listed");
        // The upload under way was given up: nothing of the first account is left in flight, and
        // no second try went out for it.
        for (NetReply *reply : NetReply::running())
            QVERIFY2(reply->requestHeader("Authorization") != "Bearer " + firstToken.toUtf8(),
                     qPrintable(reply->url().path()));
        // Leaves time for a repeated upload to show up before the count is compared.
        QTest::qWait(1800);
        QCOMPARE(server->requestCount("POST", QStringLiteral("/api/stories")), 1);

        // No request of the first account's windows went out under the second account's token.
        QSet<QString> windowPaths;
        const QList<dev::LoggedRequest> &log = server->requestLog();
        int lostAt = windowsFrom;
        // Collects what the first account's windows asked for, up to the first request of the
        // second account. If the windows start at entry 40 and the second account first appears at
        // 75, entries 40 to 74 are collected and the check below begins at 75.
        for (int i = windowsFrom; i < log.size(); ++i) {
            const QString key = QString::fromLatin1(log.at(i).method) + QLatin1Char(' ') + log.at(i).path;
            if (log.at(i).userId == second) {
                lostAt = i;
                break;
            }
            if (!entryPaths.contains(key))
                windowPaths.insert(key);
        }
        // With an empty set the loop below would pass without checking anything.
        QVERIFY(!windowPaths.isEmpty());
        for (int i = lostAt; i < log.size(); ++i) {
            // Late requests still logged under the first account are no fault here; only those
            // sent as the second one count.
            if (log.at(i).userId != second)
                continue;
            const QString key = QString::fromLatin1(log.at(i).method) + QLatin1Char(' ') + log.at(i).path;
            QVERIFY2(!windowPaths.contains(key), qPrintable(QStringLiteral("sent for the first account: ") + key));
        }

        // The music screen the second account opens is its own, freshly loaded.
        emit w.sideTopWidget()->musicAsked(QPoint());
        // The old screen is known to be deleted by now, so the one found is new.
        auto *fresh = w.findChild<MusicView *>();
        QVERIFY(fresh);
        QCOMPARE(w.rightColumn()->currentWidget(), fresh);
    }

    // No account changes here: the bar has to fall silent by itself when its chat closes, both on
    // its own timer and when an event comes in from the service.
    void closingTheChatHidesTheCallBarAndStopsAsking()
    {
        std::unique_ptr<MainWindow> window = openMainWindow(false);
        QVERIFY(window);
        MainWindow &w = *window;
        const QString group = groupOf(first);
        QVERIFY(!group.isEmpty());
        dev::GroupCalls::of(*server).calls[group].insert(QStringLiteral("u3"));
        w.openChat(group);
        auto *bar = w.chatPaneWidget()->findChild<CallBar *>();
        QVERIFY(bar);
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 5000);
        // Shows that the timer does run while the chat is open; without this the check after
        // closing would prove nothing.
        QVERIFY(bar->timer.isActive());

        // Esc twice closes the chat.
        QTest::keyClick(w.chatPaneWidget(), Qt::Key_Escape);
        QTest::keyClick(w.chatPaneWidget(), Qt::Key_Escape);
        QTRY_VERIFY(w.chatPaneWidget()->chatId.isEmpty());
        QVERIFY(bar->isHidden());
        QVERIFY(!bar->timer.isActive());
        // The bar must forget the chat as well, since the event sent next names exactly this one.
        QVERIFY(bar->chatId.isEmpty());
        // A call event of the closed chat shows nothing.
        const int asked = server->requestCount("GET", QStringLiteral("/api/media/call/%1/status").arg(group));
        server->invokeOnUser(first, QStringLiteral("GroupCallStarted"), {QJsonObject{{"chatId", group}}});
        // The event needs time to arrive; checked at once, the test would pass before the bar had
        // a chance to react.
        QTest::qWait(200);
        QVERIFY(bar->isHidden());
        QCOMPARE(server->requestCount("GET", QStringLiteral("/api/media/call/%1/status").arg(group)), asked);
    }

    void settingsFromThePackWindowAndTheGiftDialogAct_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("button");
        // Two origins times eight buttons make 16 rows, named like "gift: buy vip".
        for (const char *from : {"pack", "gift"})
            for (const char *button : {"buy coins", "coin pack", "buy vip", "staff", "sign out", "switch", "add account",
                                       "delete account"})
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(from), QLatin1String(button))))
                    << QString::fromLatin1(from) << QString::fromLatin1(button);
    }

    void settingsFromThePackWindowAndTheGiftDialogAct()
    {
        QFETCH(QString, from);
        QFETCH(QString, button);
        // The "add account" row starts without a parked account, because it expects exactly one
        // afterwards: the first.
        std::unique_ptr<MainWindow> window = openMainWindow(button != QLatin1String("add account"));
        QVERIFY(window);
        MainWindow &w = *window;

        QPointer<SettingsWindow> settings = from == QLatin1String("pack") ? settingsFromPackWindow(w) : settingsFromGiftDialog(w);
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(settings->findChild<QLabel *>(QStringLiteral("balance")), 5000); // the coins page
        // True once the open chat is a direct one whose other member is shopbot. The chat may not
        // be in the store yet; the null check then gives false and the caller tries again.
        auto shopBotOpened = [&] {
            const Chat *c = Store::instance()->chat(w.chatPaneWidget()->chatId);
            return c && c->isDirect() && c->members.value(c->peerId).username == QLatin1String("shopbot");
        };

        if (button == QLatin1String("buy coins")) {
            QPushButton *buy = nullptr;
            // The assignment inside the macro is repeated on each try, so buy holds the button as
            // soon as it turns up.
            QTRY_VERIFY((buy = buttonTitled(settings, QStringLiteral("Купить монеты"))));
            press(buy);
            QTRY_VERIFY_WITH_TIMEOUT(shopBotOpened(), 5000);
        } else if (button == QLatin1String("coin pack")) {
            Row *pack = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT([&] {
                // Coin packs are recognised by their price in roubles; with several on the page
                // the last one is pressed.
                for (Row *row : settings->findChildren<Row *>())
                    if (row->isVisible() && row->value.endsWith(QStringLiteral("₽")))
                        pack = row;
                return pack != nullptr;
            }(), 5000);
            press(pack);
            QTRY_VERIFY_WITH_TIMEOUT(shopBotOpened(), 5000);
            QCOMPARE(server->requestCount("POST", QStringLiteral("/api/payments/offer")), 1);
        } else if (button == QLatin1String("buy vip")) {
            settings->openPage(6);
            QPushButton *buy = nullptr;
            QTRY_VERIFY((buy = buttonTitled(settings, QStringLiteral("Купить VIP"))));
            press(buy);
            QTRY_VERIFY_WITH_TIMEOUT(shopBotOpened(), 5000);
        } else if (button == QLatin1String("staff")) {
            settings->openPage(13);
            Row *staff = nullptr;
            QTRY_VERIFY([&] {
                for (Row *row : settings->findChildren<Row *>())
                    if (row->isVisible() && row->subtitle.contains(QStringLiteral(" · @")))
                        staff = row;
                return staff != nullptr;
            }());
            // Takes what follows the separator: "Support · @helper" gives "helper".
            const QString username = staff->subtitle.section(QStringLiteral(" · @"), 1);
            press(staff);
            // Either sign will do: the service was asked for this user by name, or the chat with
            // the user is already open.
            QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("GET", QStringLiteral("/api/users/@") + username) == 1
                                         || [&] {
                                                const Chat *c = Store::instance()->chat(w.chatPaneWidget()->chatId);
                                                return c && c->members.value(c->peerId).username == username;
                                            }(),
                                     5000);
        } else if (button == QLatin1String("sign out")) {
            // The window opens on the coins page; the row is on the page before it.
            settings->back();
            Row *out = nullptr;
            QTRY_VERIFY((out = rowTitled(settings, QStringLiteral("Выйти"))));
            // Set up before the press, since the question may come up while the press is still
            // being handled.
            answerNext(pressYes);
            press(out);
            QTRY_COMPARE_WITH_TIMEOUT(SessionStore::instance().userId, second, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", QStringLiteral("/api/auth/logout")), 1, 5000);
            waitForMainPage(w, second);
        } else if (button == QLatin1String("switch")) {
            settings->back();
            Row *other = nullptr;
            QTRY_VERIFY((other = rowTitled(settings, QStringLiteral("Второй"))));
            press(other);
            QTRY_COMPARE_WITH_TIMEOUT(SessionStore::instance().userId, second, 5000);
            waitForMainPage(w, second);
            // The accounts change places: the second leaves the parked list and the first enters
            // it, so its length stays 1.
            QCOMPARE(SessionStore::instance().parked.size(), 1);
            QCOMPARE(SessionStore::instance().parked.first().userId, first);
        } else if (button == QLatin1String("add account")) {
            settings->back();
            Row *add = nullptr;
            QTRY_VERIFY((add = rowTitled(settings, QStringLiteral("Добавить аккаунт"))));
            press(add);
            QTRY_VERIFY_WITH_TIMEOUT(!w.onMainPage(), 5000);
            QCOMPARE(SessionStore::instance().parked.size(), 1);
            QCOMPARE(SessionStore::instance().parked.first().userId, first);
            // Nobody is signed in now: the first account is parked and the new one has yet to sign
            // in.
            QVERIFY(SessionStore::instance().accessToken.isEmpty());
        } else if (button == QLatin1String("delete account")) {
            settings->openPage(1);
            Row *remove = nullptr;
            QTRY_VERIFY((remove = rowTitled(settings, QStringLiteral("Удалить аккаунт"))));
            // Two cards follow each other: a question, then a field for the confirming word. The
            // second helper is started only after the first card is answered, so it does not take
            // that card for the input.
            answerNext([](QuestionCard *card) {
                pressYes(card);
                answerNext([](QuestionCard *input) {
                    questions::fill(input, QStringLiteral("УДАЛИТЬ"));
                    input->answer(QuestionCard::Yes);
                });
            });
            press(remove);
            // The deletion request is checked first, because a mere sign-out would bring up the
            // second account as well.
            QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", QStringLiteral("/api/users/me/delete")), 1, 5000);
            // Deleted, then signed out: the parked account takes over.
            QTRY_COMPARE_WITH_TIMEOUT(SessionStore::instance().userId, second, 5000);
            waitForMainPage(w, second);
        }
        settle();
        // Holds for every button: whatever was pressed, the settings window must have closed and
        // been deleted.
        QVERIFY(!settings);
    }
};

// Windows come and go from row to row, so closing the last one must not ask the application to
// quit.
VORN_TEST_MAIN_WITH(TestAccountLoss, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(),
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_accountloss.moc"
