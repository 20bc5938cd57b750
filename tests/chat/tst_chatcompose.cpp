// What the input plate makes of the user's intent, against the real stand-in over loopback: the
// voice recording gesture on the send button (with the private PulseAudio microphone), a failed
// voice upload kept for another try, the attachment gate, scheduled and when-online sending and
// the list of waiting messages, and the send effects of arriving messages.
#include "chat/chatpane.h"
#include "chat/inputbox.h"
#include "compose/attachmenu.h"
#include "compose/schedulesheet.h"
#include "compose/sendmenu.h"
#include "compose/sendfx.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/scheduled.h"
#include "messages/messageview.h"
#include "services/voicerecorder.h"
#include "store/store.h"
#include "tests/chat/chatpane_env.h"
#include "tests/core/foundation_env.h"
#include "ui/modalcard.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QToolTip>

#include <memory>

namespace {

using chatpanetest::me;
using chatpanetest::HubLog;

} // namespace

// Drives one ChatPane by synthetic mouse and wheel events and by direct calls to its members, then
// checks the result in the pane's own state, in the process-wide Store and in the dev::Server that
// answers it. init() builds a fresh server, signs in and puts a new pane in a window; cleanup()
// takes them down again. Store, Hub, VoiceRecorder, SessionStore and QSettings outlive a single
// test, so whatever a test changes there must be reset by cleanup() or by the test itself. A slot
// ending in _data supplies the rows for the slot of the same name. User notices, successes
// included, are observed through Store::problem, and negative checks first let the event loop run
// for a moment.
class TestChatCompose : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    // Owns the pane through Qt's parent-child relation. It is declared after the server, so even
    // without cleanup() it would be destroyed first, while the server still exists.
    std::unique_ptr<QWidget> window;
    // Not an owner: the pane dies with window, which is why cleanup() sets this back to null
    // straight after the reset.
    ChatPane *pane = nullptr;
    // One directory for the whole run, not one for each test, so a file stays there for later
    // tests unless something removes it.
    QTemporaryDir files;

    // Needs a live server. Tests that drop the server to imitate a lost connection must fetch chat
    // ids before they do so.
    dev::Chats &chats() { return dev::Chats::of(*server); }
    Store *store() { return Store::instance(); }
    InputBox *input() { return pane->input; }
    // Found by object name; the result is null while the pane has no such child.
    QWidget *recLock() { return pane->findChild<QWidget *>(QStringLiteral("recLock")); }
    QString directWith(const QString &other) { return chats().directBetween(me, other).id; }

    // Returns the full path, or an empty string when the file cannot be opened. Opening for
    // writing truncates, so reusing a name replaces the earlier content.
    QString writeFile(const QString &name, const QByteArray &bytes = "x")
    {
        const QString path = files.path() + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        // The data is surely on disk only once the QFile is destroyed on return, which happens
        // before the caller can use the path.
        f.write(bytes);
        return path;
    }

    // Counts exact matches since this test's server was created. The path is the one the server
    // sees, with the "/api" prefix that calls through Api leave out.
    int requests(const QByteArray &method, const QString &path) const
    {
        int n = 0;
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.method == method && r.path == path)
                ++n;
        return n;
    }

    // Succeeds once the store holds a history for the chat. If it was loaded earlier in the test
    // the wait ends at once, so returning to a chat does not prove that anything was fetched
    // again.
    bool open(const QString &id)
    {
        pane->openChat(id);
        return QTest::qWaitFor([&] { return store()->history.contains(pane->currentKey); }, 5000);
    }

    bool arrived(const QString &key, const std::function<bool(const Message &)> &test, int timeout = 5000)
    {
        // A message still marked pending does not count, so a text sent from the pane passes only
        // once the store holds it without that mark. The event loop runs while waiting, which is
        // what lets the answer come in.
        return QTest::qWaitFor([&] {
            for (const Message &m : store()->messages(key))
                if (!m.pending && test(m))
                    return true;
            return false;
        }, timeout);
    }

    // Mouse events on the send button in global terms, as the gesture reads them.
    void mouse(QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
    {
        QPushButton *b = pane->sendButton;
        // The global position is computed from the button's place at this moment. The local point
        // may lie far outside the button, as it does when the cursor is dragged away with the
        // button held down.
        QMouseEvent e(type, QPointF(local), QPointF(b->mapToGlobal(local)), Qt::LeftButton, buttons, Qt::NoModifier);
        // sendEvent() delivers synchronously, so a test can check the pane's state on the very
        // next line.
        QApplication::sendEvent(b, &e);
    }
    void press() { mouse(QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton); }
    // Measured from the same point press() uses: moveUp(70) lands at y = 20 - 70 = -50, and a
    // negative value moves down, so moveUp(-30) lands at y = 50.
    void moveUp(int up) { mouse(QEvent::MouseMove, QPoint(20, 20 - up), Qt::LeftButton); }
    // A release reports the buttons still held afterwards, hence NoButton here while the released
    // button itself is passed by mouse().
    void releaseAt(QPoint local) { mouse(QEvent::MouseButtonRelease, local, Qt::NoButton); }

    // The recorder needs a microphone: the private PulseAudio of tools/test.sh gives one.
    bool microphone()
    {
        // Starting is the only probe: if it works, the trial recording is cancelled at once so
        // that the test begins with an idle recorder.
        if (!VoiceRecorder::instance()->start())
            return false;
        VoiceRecorder::instance()->cancel();
        return true;
    }

    // The texts of the pane's popup once it is up ("(off) " before disabled ones); act runs
    // while it is up, then it closes.
    QStringList popupTexts(const std::function<void()> &opens, const std::function<void(QMenu *)> &act = {})
    {
        QStringList texts;
        // A timer has to look for the menu because opens() may not return while the menu is up;
        // the timer still fires inside the menu's nested event loop.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopped before act runs. If act lets events through, another tick would otherwise
            // add the same texts a second time.
            poll.stop();
            for (QAction *a : menu->actions())
                texts.append((a->isEnabled() ? QString() : QStringLiteral("(off) ")) + a->text());
            // Runs before close(), while the menu and its actions are sure to be there for the
            // callback.
            if (act)
                act(menu);
            menu->close();
        });
        // Must precede opens(), since with a blocking menu nothing after that call would run until
        // the menu had closed.
        poll.start();
        opens();
        (void)QTest::qWaitFor([&] { return !texts.isEmpty(); }, 5000);
        // Empty if no popup with entries showed up within five seconds.
        return texts;
    }

    // Opens a chat of that kind for the signed-in user, with that role and those member rights.
    QString chatOfKind(const QString &kind, const QString &role, int rights)
    {
        const QString id = chatpanetest::createChat(*server, kind);
        // Created before loadChats(), so the signal cannot slip by unnoticed.
        QSignalSpy loaded(store(), &Store::chatsChanged);
        store()->loadChats();
        // An empty id reports failure at any of the three steps: the list not reloaded, the chat
        // missing from it, or its history not arriving. Callers check for that.
        if (!loaded.wait(5000) || !store()->findChat(id) || !open(id))
            return {};
        // Looked up again instead of being kept across open(), whose wait runs the event loop and
        // may let the store change its chats.
        Chat *c = store()->findChat(id);
        // Role and rights are written straight into the store's copy, after loading, so that a
        // reload does not overwrite them. The server is not told, so these tests show what the
        // pane makes of the values and not what the server would permit.
        c->myRole = role;
        c->memberPermissions = rights;
        return id;
    }

    // The send options sheet the pane opened over its window, if any (it has no meta-object).
    template<class T>
    T *sheet()
    {
        // Only a visible widget counts, so a sheet that was closed but not yet deleted is passed
        // over. With two open at once the first one found wins, which is why tests close one sheet
        // before opening the next.
        for (QWidget *w : window->findChildren<QWidget *>())
            if (auto *t = dynamic_cast<T *>(w); t && t->isVisible())
                return t;
        return nullptr;
    }
    // The send options sheet, laid out as it would be painted.
    SendMenu *sendMenu()
    {
        // Null when no sheet is open; some tests rely on that to show that none appeared. Laying
        // it out here makes its rectangles usable for clicks without waiting for a paint.
        SendMenu *m = sheet<SendMenu>();
        if (m)
            m->relayout();
        return m;
    }
    QStringList rowLabels(const SendMenu *m)
    {
        QStringList labels;
        for (const SendMenu::Item &item : m->items)
            labels.append(item.label);
        return labels;
    }
    // A click on the n-th row of the sheet (rows of 48 px below a 4-px margin).
    void clickRow(SendMenu *m, int n)
    {
        // Aims at the middle of the row. For n = 2 that is 4 + 96 + 24 = 124 px below the top of
        // itemsRect, halfway through a row that spans 100 to 148.
        QTest::mouseClick(m, Qt::LeftButton, {}, QPointF(m->itemsRect.center().x(), m->itemsRect.top() + 4 + 48 * n + 24).toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        Theme::instance();
        QVERIFY(files.isValid());
    }

    void init()
    {
        // The server has to run before signIn(), and the user has to be signed in before the pane
        // is built, because the pane works from the shared session and store.
        server = std::make_unique<dev::Server>();
        QVERIFY(chatpanetest::signIn(*server, true));
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        pane = new ChatPane(window.get());
        pane->setGeometry(0, 0, 900, 700);
        window->show();
        // A widget can hold the keyboard focus only in an active window, and the voice test checks
        // that the focus returns to the input.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // Also runs after a test that stopped at a failed check, possibly in mid-recording. The
        // recorder is shared, so a recording left running would spoil the next test.
        if (VoiceRecorder::instance()->recording)
            VoiceRecorder::instance()->cancel();
        // The pane goes first, while the store, the hub and the server it uses are still there;
        // the server goes last, after the hub has stopped. Tests that already stopped the hub and
        // dropped the server pass through here too, and resetting an empty unique_ptr does
        // nothing.
        window.reset();
        pane = nullptr;
        Hub::instance()->stop();
        store()->clear();
        server.reset();
    }

    // ---- voice recording

    void theTimeLabelCountsMinutesSecondsAndTenths_data()
    {
        // Tenths are cut off, not rounded: 59990 ms must read 00:59,9 and not 01:00,0. Minutes do
        // not roll over into hours, so 100 minutes and 1500 ms give 100:01,5 with a third digit.
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("shown");
        QTest::newRow("start") << qint64(0) << "00:00,0";
        QTest::newRow("65.3 s") << qint64(65300) << "01:05,3";
        QTest::newRow("59.99 s") << qint64(59990) << "00:59,9";
        QTest::newRow("past 99 minutes") << qint64(100 * 60000 + 1500) << "100:01,5";
    }

    void theTimeLabelCountsMinutesSecondsAndTenths()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, shown);
        const QString on = ChatPane::recordingTimeText(ms, true);
        // Including the two spaces in the comparison shows that nothing, such as an extra digit,
        // stands between them and the time.
        QVERIFY(on.endsWith(QStringLiteral("&nbsp;&nbsp;") + shown));
        QVERIFY(on.contains(QStringLiteral("color:#ed4245")));
        // In the off phase the dot is drawn transparent instead of being left out, so the time
        // beside it does not shift when the dot blinks.
        QVERIFY(ChatPane::recordingTimeText(ms, false).contains(QStringLiteral("color:transparent")));
    }

    void holdingSlidingAndLockingRecordsARealVoiceMessage()
    {
        // Without a microphone the gesture cannot start a recording, so the test is skipped rather
        // than failed.
        if (!microphone())
            QSKIP("no microphone (run through tools/test.sh for the private PulseAudio)");
        const QString id = directWith("u3");
        QVERIFY(open(id));
        // Listens from before the press, so that the StartTyping expected at the end of the test
        // is caught.
        HubLog typing(server.get());

        // Recording starts on the press itself, not after a delay: the recorder and the pane's
        // flag are checked with no wait in between.
        press();
        QVERIFY(VoiceRecorder::instance()->recording);
        QVERIFY(pane->holdRecording);
        QVERIFY(pane->input->isHidden());
        QCOMPARE(pane->recHint->text(), QStringLiteral("Для отмены отпустите курсор вне поля"));
        QVERIFY(recLock()->isVisible());
        QCOMPARE(recLock()->size(), QSize(40, 76));
        // sliding down keeps the indicator at rest; 70 px up does not lock yet
        moveUp(-30);
        // The pull is held at 0 below the starting point. It reaches 1.0 at 70 px, where the
        // recording is still unlocked.
        QCOMPARE(recLock()->property("pull").toDouble(), 0.0);
        // At rest the indicator sits 10 px above the plate, its own height of 76 px included.
        QCOMPARE(recLock()->y(), pane->plate->y() - 76 - 10);
        moveUp(70);
        QVERIFY(!pane->recordLocked);
        QCOMPARE(recLock()->property("pull").toDouble(), 1.0);
        // One pixel more than before is enough: 70 does not lock and 71 does. Locking also shrinks
        // the indicator from 76 to 40 px in height and turns the hint into a cancel label.
        moveUp(71);
        QVERIFY(pane->recordLocked);
        QCOMPARE(recLock()->size(), QSize(40, 40));
        QCOMPARE(pane->recHint->text(), QStringLiteral("Отмена"));
        // letting go ends nothing once locked
        releaseAt(QPoint(20, -60));
        QVERIFY(VoiceRecorder::instance()->recording);
        // the indicator pauses (the time stands, the dot stays red) and resumes
        QTest::mouseClick(recLock(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(VoiceRecorder::instance()->isPaused());
        // Holds the whole markup, colour included, so the comparison below would also notice a dot
        // that blinks during the pause.
        const QString frozen = pane->recLabel->text();
        QVERIFY(frozen.contains(QStringLiteral("#ed4245")));
        // Long enough for a running clock to move on by four tenths. The label is then refreshed
        // by hand, so the check does not depend on when the pane's own update happens.
        QTest::qWait(400);
        pane->updateRecordingTime();
        QCOMPARE(pane->recLabel->text(), frozen);
        QTest::mouseClick(recLock(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!VoiceRecorder::instance()->isPaused());
        QTest::qWait(1300);
        // Only the whole second is compared, because the tenths depend on how long the steps above
        // took. The 1300 ms leave some room before the label would reach two seconds.
        QVERIFY(pane->recLabel->text().contains(QStringLiteral("00:01,")));
        QCOMPARE(pane->sendButton->toolTip(), QStringLiteral("Отправить голосовое"));
        pane->sendButton->click();
        QVERIFY(!VoiceRecorder::instance()->recording);
        QVERIFY(pane->input->isVisible());
        QVERIFY(pane->input->hasFocus());
        // Allowed twice the usual time, since the recording has to be uploaded and posted before
        // the message can arrive.
        QVERIFY(arrived(id, [](const Message &m) { return m.content.startsWith(QLatin1String("![voice](/uploads/")); },
                        10000));
        QString url;
        // "![voice](" is 9 characters long, so mid(9) drops it and chopped(1) drops the closing
        // bracket: "![voice](/uploads/a.m4a)" gives "/uploads/a.m4a". With several matches the
        // last one would win.
        for (const Message &m : store()->messages(id))
            if (m.content.startsWith(QLatin1String("![voice](")))
                url = m.content.mid(9).chopped(1);
        const dev::Server::StoredFile *stored = server->storedFile(url);
        QVERIFY(stored);
        // An MP4 container starts with a four-byte size followed by the type "ftyp". Finding it at
        // offset 4, together with the minimum size below, shows that real audio was stored and not
        // just any bytes.
        QCOMPARE(stored->bytes.mid(4, 4), QByteArray("ftyp"));
        QVERIFY(stored->bytes.size() > 1000);
        // Exactly one start and one stop for the whole recording; locking, pausing and resuming
        // must not announce anything more.
        QCOMPARE(typing.targets({"StartTyping", "StopTyping"}), (QStringList{"StartTyping", "StopTyping"}));
    }

    void shortClicksAndReleasesOutsideThePlateSendNothing()
    {
        if (!microphone())
            QSKIP("no microphone (run through tools/test.sh for the private PulseAudio)");
        const QString id = directWith("u3");
        QVERIFY(open(id));
        // a click: cancelled at once, with the two-line hint
        press();
        // Let go at the same point right after the press, so only the short duration can make the
        // pane discard it.
        releaseAt(QPoint(20, 20));
        QVERIFY(!VoiceRecorder::instance()->recording);
        QCOMPARE(QToolTip::text(), QStringLiteral("Чтобы записать голосовое сообщение,\nудерживайте кнопку мыши."));
        // held long enough, let go over the message list: discarded
        press();
        // A full second rules out the short-click case, leaving the place of the release as the
        // only reason to discard the recording.
        QTest::qWait(1000);
        // mouse() expects coordinates of the button, so the centre of the message list, known in
        // the pane's coordinates, is converted first.
        releaseAt(pane->sendButton->mapFrom(pane, pane->view->geometry().center()));
        QVERIFY(!VoiceRecorder::instance()->recording);
        // Esc ends a held recording too
        press();
        QVERIFY(VoiceRecorder::instance()->recording);
        // Emits the shortcut's signal directly, so the test does not depend on which widget has
        // the focus.
        pane->findChild<QShortcut *>(QStringLiteral("recEsc"))->activated();
        QVERIFY(!VoiceRecorder::instance()->recording);
        QVERIFY(!pane->holdRecording);
        // Gives an upload started by mistake time to reach the server; counting straight away
        // would prove nothing.
        QTest::qWait(500);
        QCOMPARE(requests("POST", "/api/files/upload-voice"), 0);
    }

    void aFailedVoiceUploadWaitsForARetry()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        // The length is passed explicitly because the literal contains zero bytes, at which a
        // plain C string would end. The literal is split after \x18 because the "f" of "ftyp"
        // would otherwise be read as another hex digit.
        QByteArray m4a("\0\0\0\x18" "ftypM4A \0\0\0\0M4A mp42", 24);
        m4a += QByteArray(2000, '\x01');
        const QString path = writeFile("rec.m4a", m4a);
        // Makes the first upload fail with status 500; the retry further down gets through to the
        // server.
        server->addHttpFault({QStringLiteral("/api/files/upload-voice"), 500, 0, 1, "POST"});
        QSignalSpy problems(store(), &Store::problem);
        pane->uploadVoice(path);
        QTRY_COMPARE(problems.count(), 1);
        // The recording exists nowhere else, so the file must survive the failure or there would
        // be nothing to send again.
        QVERIFY(QFile::exists(path));
        QWidget *bar = pane->findChild<QWidget *>(QStringLiteral("voiceRetry"));
        QVERIFY(bar && bar->isVisible());
        // another chat does not show it; coming back does
        pane->openChat(directWith("u2"));
        // Checked without waiting: the bar has to follow the open chat as soon as openChat()
        // returns.
        QVERIFY(bar->isHidden());
        QVERIFY(open(id));
        QVERIFY(bar->isVisible());
        bar->findChild<QPushButton *>(QStringLiteral("voiceRetryAgain"))->click();
        QVERIFY(arrived(id, [](const Message &m) { return m.content.startsWith(QLatin1String("![voice](/uploads/")); }));
        // Polled, because the file may be removed slightly later than the message arrives.
        QTRY_VERIFY(!QFile::exists(path));
        QVERIFY(bar->isHidden());

        // dropping it removes the file and sends nothing
        const QString second = writeFile("rec2.m4a", m4a);
        server->addHttpFault({QStringLiteral("/api/files/upload-voice"), 500, 0, 1, "POST"});
        pane->uploadVoice(second);
        // The pointer from the first failure is used again, so the pane has to show the same bar
        // widget and not build a new one.
        QTRY_VERIFY(bar->isVisible());
        bar->findChild<QPushButton *>(QStringLiteral("voiceRetryDrop"))->click();
        // Dropping deletes the file within the click itself, hence no waiting here.
        QVERIFY(!QFile::exists(second));
        QVERIFY(bar->isHidden());
    }

    // A recording that cannot be read sends nothing and is not offered for a retry that could
    // never succeed; one that waits on the bar and then goes missing leaves it quietly.
    void aVoiceFileThatCannotBeReadIsNotOfferedForARetry()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        // The later check compares against this count, so it shows that the unreadable file caused
        // no request at all.
        const int uploads = requests("POST", "/api/files/upload-voice");
        QSignalSpy problems(store(), &Store::problem);
        pane->uploadVoice(QDir::tempPath() + QStringLiteral("/no-such-recording.m4a"));
        // Lets queued work run before the checks that nothing happened.
        QTest::qWait(100);
        QCOMPARE(problems.count(), 0);
        QWidget *bar = pane->findChild<QWidget *>(QStringLiteral("voiceRetry"));
        // No bar at all is as good as a hidden one, as no upload has failed yet in this pane.
        QVERIFY(!bar || bar->isHidden());
        QCOMPARE(requests("POST", "/api/files/upload-voice"), uploads);

        QByteArray m4a("\0\0\0\x18" "ftypM4A \0\0\0\0M4A mp42", 24);
        const QString path = writeFile("vanishing.m4a", m4a);
        server->addHttpFault({QStringLiteral("/api/files/upload-voice"), 500, 0, 1, "POST"});
        pane->uploadVoice(path);
        QTRY_COMPARE(problems.count(), 1);
        // Looked up again because the earlier search may have found nothing.
        bar = pane->findChild<QWidget *>(QStringLiteral("voiceRetry"));
        QVERIFY(bar && bar->isVisible());
        // The file disappears while the bar still offers it, so the retry below meets a path that
        // no longer opens.
        QVERIFY(QFile::remove(path));
        bar->findChild<QPushButton *>(QStringLiteral("voiceRetryAgain"))->click();
        QTest::qWait(100);
        // Still the one report from the refused upload: the failed retry adds no second notice.
        QCOMPARE(problems.count(), 1);
        QVERIFY(bar->isHidden());
        // The entry for this chat has to go too, not only the bar, since a remaining entry would
        // still stand for a recording that is gone.
        QVERIFY(!pane->failedVoices.contains(id));
    }

    // ---- the send options

    void sendOptionsOfferWhenOnlineOnlyToAVipWritingToAPerson_data()
    {
        // whenOnline is true only where both conditions meet. The VIP rows for saved messages, a
        // bot and a group show that being VIP is not enough without a person on the other side.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<bool>("whenOnline");
        QTest::newRow("a person, VIP") << "direct" << true << true;
        QTest::newRow("a person, not VIP") << "direct" << false << false;
        QTest::newRow("saved messages, VIP") << "saved" << true << false;
        QTest::newRow("a bot, VIP") << "bot" << true << false;
        QTest::newRow("a group, VIP") << "group" << true << false;
    }
    void sendOptionsOfferWhenOnlineOnlyToAVipWritingToAPerson()
    {
        QFETCH(QString, kind);
        QFETCH(bool, vip);
        QFETCH(bool, whenOnline);
        QVERIFY(!chatOfKind(kind, "Member", 255).isEmpty());
        // Set after the chat has loaded and before sendOptions(), which builds the rows from the
        // store's current user.
        store()->me.isVip = vip;
        input()->setMarkup(QStringLiteral("готово"));
        pane->sendOptions(QPoint());
        SendMenu *m = sendMenu();
        QVERIFY(m);
        // The order is part of the check, and clickRow() depends on it: scheduling is row 0, and
        // the when-online row, if present, is row 2.
        QStringList expected{"Отложенная отправка", "Отправить без звука"};
        if (whenOnline)
            expected.append("Когда будет в сети");
        QCOMPARE(rowLabels(m), expected);
        QVERIFY(m->effectsEnabled);
        QCOMPARE(m->vip, vip);
        QCOMPARE(m->text, QStringLiteral("готово"));
        m->close();
    }

    void sendOptionsNeedSomethingToSendAndNoEdit()
    {
        const QString id = directWith("u3");
        // Posted on the server before the chat is opened, so that it arrives with the history and
        // there is a message of one's own to edit.
        const dev::ChatMessage own = chats().post(id, me, "моё");
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty() && store()->messages(id).last().id == own.id);
        // nothing typed, nothing attached: the microphone, no sheet
        pane->sendOptions(QPoint());
        QVERIFY(!sheet<SendMenu>());
        // editing: no sheet either
        pane->startEdit(store()->messages(id).last());
        pane->sendOptions(QPoint());
        QVERIFY(!sheet<SendMenu>());
        // Has to end the edit before the next step, because addFiles() accepts nothing while a
        // message is being edited.
        pane->escape();
        QVERIFY(!pane->editing);
        // only an attachment: its label, no effects
        pane->addFiles({writeFile("only.txt")}, false);
        pane->sendOptions(QPoint());
        SendMenu *m = sendMenu();
        QVERIFY(m);
        // With no text to preview, the sheet shows a fixed label for the attachment.
        QCOMPARE(m->text, QStringLiteral("Вложение"));
        QVERIFY(!m->effectsEnabled);
        // Closed so that the next sendMenu() cannot pick up this sheet in place of the new one.
        m->close();
        // text beside an attachment: still no effects
        input()->setMarkup(QStringLiteral("подпись"));
        pane->sendOptions(QPoint());
        m = sendMenu();
        QVERIFY(m);
        // Typed text takes the place of the attachment label, but the attachment still keeps the
        // effects off.
        QCOMPARE(m->text, QStringLiteral("подпись"));
        QVERIFY(!m->effectsEnabled);
        m->close();
    }

    // The effect picked in the sheet goes out with the message; "Когда будет в сети" hands the
    // text to the service for the peer.
    void theSheetHandsOnItsEffectAndItsRows()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        // Needed for the third row, which is clicked further down.
        store()->me.isVip = true;
        input()->setMarkup(QStringLiteral("салют"));
        pane->sendOptions(QPoint());
        SendMenu *m = sendMenu();
        QVERIFY(m);
        // The cell is searched by its emoji, so the test does not depend on the order of the
        // effects. Left at -1, it fails the check after the loop instead of clicking somewhere
        // arbitrary.
        int fire = -1;
        for (int i = 0; i < m->cells.size(); ++i)
            if (m->cells.at(i).emoji == QStringLiteral("🔥"))
                fire = i;
        QVERIFY(fire >= 0);
        QTest::mouseClick(m, Qt::LeftButton, {}, m->cells.at(fire).rect.center().toPoint());
        QCOMPARE(m->effect, QStringLiteral("🔥"));
        // Return sends with the effect chosen by the click before it.
        QTest::keyClick(m, Qt::Key_Return);
        QVERIFY(arrived(id, [](const Message &msg) { return msg.content == QStringLiteral("салют"); }));
        // Read from the server's own room, which proves that the effect travelled with the message
        // and was not merely remembered locally.
        QTRY_COMPARE(chats().room(id)->messages.last().effect, QStringLiteral("🔥"));
        QVERIFY(input()->isBlank());

        input()->setMarkup(QStringLiteral("когда появишься"));
        pane->sendOptions(QPoint());
        m = sendMenu();
        QVERIFY(m);
        QCOMPARE(m->items.size(), 3);
        clickRow(m, 2);
        dev::Scheduled &scheduled = dev::Scheduled::of(*server);
        QTRY_COMPARE(scheduled.items.size(), 1);
        QCOMPARE(scheduled.items.first().content, QStringLiteral("когда появишься"));
        QCOMPARE(scheduled.items.first().whenOnlineUserId, QStringLiteral("u3"));
        // A when-online item carries a user id in place of a time; the scheduled one in the next
        // test is the reverse.
        QVERIFY(!scheduled.items.first().sendAt.isValid());
        QVERIFY(input()->isBlank());
    }

    // "Отложенная отправка" opens the schedule sheet; its moment and its silence reach the service.
    void aScheduledSendGoesFromTheSheetToTheService()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        input()->setMarkup(QStringLiteral("утром"));
        pane->sendOptions(QPoint());
        SendMenu *m = sendMenu();
        QVERIFY(m);
        clickRow(m, 0);
        ScheduleSheet *when = nullptr;
        // The assignment sits inside the polled condition, so the search is repeated until the
        // sheet appears and the pointer is ready for use afterwards.
        QTRY_VERIFY((when = sheet<ScheduleSheet>()) != nullptr);
        // Opening the schedule sheet must not send anything yet; the request belongs to the
        // sheet's own button.
        QCOMPARE(requests("POST", "/api/scheduled"), 0);
        // tomorrow, an hour later than offered (late in the evening that hour would be today's
        // first, already past), silently
        for (ScheduleSheet::Wheel wheel : {ScheduleSheet::Day, ScheduleSheet::Hour}) {
            const QPointF at = when->wheelRect(wheel).center();
            // An angle of -120 is one notch of a standard mouse wheel, so the day and the hour
            // each move on by one step.
            QWheelEvent turn(at, when->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                             false);
            QApplication::sendEvent(when, &turn);
        }
        QTest::mouseClick(when, Qt::LeftButton, {}, when->muteRect.center().toPoint());
        QVERIFY(when->silent);
        // Read before the send button is clicked, as the sheet may be gone afterwards.
        const QDateTime chosen = when->chosenTime();
        QVERIFY(chosen > QDateTime::currentDateTime());
        QTest::mouseClick(when, Qt::LeftButton, {}, when->sendRect.center().toPoint());
        dev::Scheduled &scheduled = dev::Scheduled::of(*server);
        QTRY_COMPARE(scheduled.items.size(), 1);
        QCOMPARE(requests("POST", "/api/scheduled"), 1);
        const dev::ScheduledMessage &item = scheduled.items.first();
        QCOMPARE(item.content, QStringLiteral("утром"));
        QCOMPARE(item.chatId, id);
        QVERIFY(item.silent);
        // The service receives whole seconds, so the milliseconds are taken off the expected
        // value: 09:15:00.250 becomes 09:15:00.000. QDateTime compares moments, so the time zones
        // of the two values need not match.
        QCOMPARE(item.sendAt, chosen.toUTC().addMSecs(-chosen.time().msec()));
        QVERIFY(item.whenOnlineUserId.isEmpty());
        QVERIFY(input()->isBlank());
    }

    // ---- the attach menu

    void theAttachMenuOffersWhatTheChatAllows_data()
    {
        // The rows fix which right opens which entry: 2 gives media, 4 gives file and 32 gives
        // poll. The rights bind only members of groups and channels; admins and owners get the
        // full list even at 0, and a direct chat ignores them. Contact is offered in each row,
        // gift only in a direct chat with a person.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QStringList>("rows");
        const QStringList all{"media", "file", "poll", "contact"};
        QTest::newRow("direct") << "direct" << "Member" << 0 << QStringList{"media", "file", "contact", "gift"};
        QTest::newRow("saved messages: no gift") << "saved" << "Member" << 0 << QStringList{"media", "file", "contact"};
        QTest::newRow("a bot: no gift") << "bot" << "Member" << 0 << QStringList{"media", "file", "contact"};
        QTest::newRow("group member, every right") << "group" << "Member" << 255 << all;
        QTest::newRow("group member, photos only") << "group" << "Member" << 2 << QStringList{"media", "contact"};
        QTest::newRow("group member, files only") << "group" << "Member" << 4 << QStringList{"file", "contact"};
        QTest::newRow("group member, polls only") << "group" << "Member" << 32 << QStringList{"poll", "contact"};
        QTest::newRow("group member, no rights") << "group" << "Member" << 0 << QStringList{"contact"};
        QTest::newRow("group admin, members without rights") << "group" << "Admin" << 0 << all;
        QTest::newRow("group owner") << "group" << "Owner" << 0 << all;
        QTest::newRow("channel admin") << "channel" << "Admin" << 0 << all;
        QTest::newRow("channel member: no poll however the rights") << "channel" << "Member" << 255
                                                                    << QStringList{"media", "file", "contact"};
    }
    void theAttachMenuOffersWhatTheChatAllows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, role);
        QFETCH(int, rights);
        QFETCH(QStringList, rows);
        QVERIFY(!chatOfKind(kind, role, rights).isEmpty());
        pane->showAttachMenu();
        QVERIFY(pane->attachMenu->isVisible());
        QStringList keys;
        // Keys are collected in display order, so the comparison fails on a wrong order as well as
        // on a wrong set.
        for (const AttachItem &item : pane->attachMenu->items())
            keys.append(item.key);
        QCOMPARE(keys, rows);
        pane->attachMenu->hide();
    }

    // Every row opens what it offers: the two file dialogs (files sent as pictures or as files)
    // and the poll, contact and gift cards.
    void eachAttachRowOpensItsCard_data()
    {
        // The prefix of opens tells the test what to wait for: "dialog:" is followed by a window
        // title, "card:" by an object name.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("opens");
        QTest::newRow("photo or video") << "media" << "dialog:Фото или видео";
        QTest::newRow("file") << "file" << "dialog:Файл";
        QTest::newRow("poll") << "poll" << "card:pollDialog";
        QTest::newRow("contact") << "contact" << "card:contactPicker";
        QTest::newRow("gift") << "gift" << "card:giftDialog";
    }
    void eachAttachRowOpensItsCard()
    {
        QFETCH(QString, row);
        QFETCH(QString, opens);
        // A direct chat has no poll row, so the poll is tried in a group and the rest in a direct
        // chat.
        const QString id = chatOfKind(row == QLatin1String("poll") ? "group" : "direct", "Owner", 255);
        QVERIFY(!id.isEmpty());
        pane->showAttachMenu();
        QString dialogTitle;
        // A modal file dialog can hold up the code that opened it, so the timer closes it from
        // inside the dialog's own event loop. Rejecting it means no file is chosen.
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                dialogTitle = dialog->windowTitle();
                dialog->reject();
            }
        });
        watch.start();
        // Stands in for a click on the row, so the layout of the menu plays no part in this test.
        Q_EMIT pane->attachMenu->picked(row);
        if (opens.startsWith(QLatin1String("dialog:"))) {
            // mid(7) removes "dialog:"; the other branch removes the 5 characters of "card:".
            QTRY_COMPARE(dialogTitle, opens.mid(7));
        } else {
            const QString name = opens.mid(5);
            QWidget *card = nullptr;
            QTRY_VERIFY((card = window->findChild<QWidget *>(name)) != nullptr);
            QVERIFY(qobject_cast<ModalCard *>(card));
            card->close();
        }
        // Both sides must agree: a card row may not bring up a dialog as well, and a dialog row
        // must have shown one.
        QVERIFY(dialogTitle.isEmpty() == opens.startsWith(QLatin1String("card:")));
    }

    // ---- the attachment gate

    void theGateTakesThreeOrFiveFilesAndNoneWhileEditing_data()
    {
        // "pending" is the number kept after the second batch. Four files offered at once leave 3
        // and one notice: the surplus is dropped, not the whole batch. Reaching the limit exactly,
        // 3 or 5 with VIP, gives no notice.
        QTest::addColumn<int>("already");
        QTest::addColumn<int>("offered");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("toast");
        const QString three = QStringLiteral("К одному сообщению — до 3 вложений (с VIP — до 5)");
        const QString five = QStringLiteral("К одному сообщению — до 5 вложений");
        QTest::newRow("four at once") << 0 << 4 << false << false << 3 << three;
        QTest::newRow("one more to three") << 3 << 1 << false << false << 3 << three;
        QTest::newRow("three, no limit reached") << 0 << 3 << false << false << 3 << QString();
        QTest::newRow("VIP takes five") << 0 << 5 << true << false << 5 << QString();
        QTest::newRow("VIP sixth") << 5 << 1 << true << false << 5 << five;
        QTest::newRow("edit mode") << 0 << 2 << false << true << 0 << QStringLiteral("Сначала сохраните правку сообщения");
    }

    void theGateTakesThreeOrFiveFilesAndNoneWhileEditing()
    {
        QFETCH(int, already);
        QFETCH(int, offered);
        QFETCH(bool, vip);
        QFETCH(bool, editing);
        QFETCH(int, pending);
        QFETCH(QString, toast);
        // In this test it is ringColors that raises the limit: two colours allow five files, an
        // empty value three.
        store()->me.ringColors = vip ? QStringLiteral("#ff0000,#00ff00") : QString();
        QVERIFY(open(directWith("u3")));
        QStringList first;
        for (int i = 0; i < already; ++i)
            first.append(writeFile(QStringLiteral("a%1.txt").arg(i)));
        // This first batch only fills the chat. The spy is created after it, so the count covers
        // the second batch alone.
        pane->addFiles(first, false);
        if (editing)
            pane->editing = true;
        QSignalSpy problems(store(), &Store::problem);
        QStringList more;
        for (int i = 0; i < offered; ++i)
            more.append(writeFile(QStringLiteral("b%1.txt").arg(i)));
        pane->addFiles(more, false);
        QCOMPARE(pane->attachments.value(pane->currentKey).size(), pending);
        // When nothing was accepted there must be no entry at all for the chat, not an empty list.
        QCOMPARE(pane->attachments.contains(pane->currentKey), pending > 0);
        QCOMPARE(problems.count(), toast.isEmpty() ? 0 : 1);
        if (!toast.isEmpty())
            QCOMPARE(problems.first().first().toString(), toast);
        // The flag was raised by hand with no real edit behind it, so it is lowered the same way.
        pane->editing = false;
    }

    void foldersAndMissingPathsDoNotUseUpCapacity()
    {
        QVERIFY(open(directWith("u3")));
        QSignalSpy problems(store(), &Store::problem);
        // Five paths are offered, but only three are files, which is exactly the limit. If the
        // folder and the missing path counted, 2.txt and 3.txt would be turned away and a notice
        // would appear.
        pane->addFiles({files.path(), writeFile("1.txt"), files.path() + "/missing", writeFile("2.txt"), writeFile("3.txt")},
                       false);
        QCOMPARE(pane->attachments.value(pane->currentKey).size(), 3);
        QCOMPARE(problems.count(), 0);
        // each conversation keeps its own
        pane->openChat(directWith("u2"));
        // The key now belongs to the other chat, which has no entry; the first chat's three files
        // must still be there on return.
        QVERIFY(!pane->attachments.contains(pane->currentKey));
        QVERIFY(open(directWith("u3")));
        QCOMPARE(pane->attachments.value(pane->currentKey).size(), 3);
    }

    // ---- scheduled and when-online sending

    void aScheduledMessageReachesTheChatAtItsTime()
    {
        ManualClock serviceClock(QDateTime::currentMSecsSinceEpoch());
        dev::Scheduled &scheduled = dev::Scheduled::of(*server);
        // The service takes its time from the manual clock, so an hour passes by calling advance()
        // and not by waiting.
        scheduled.now = [&serviceClock] { return QDateTime::fromMSecsSinceEpoch(serviceClock.epochMs(), Qt::UTC); };
        const QString id = directWith("u3");
        QVERIFY(open(id));
        QSignalSpy problems(store(), &Store::problem);
        input()->setMarkup(QStringLiteral("позже"));
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(serviceClock.epochMs()).addSecs(3600);
        pane->sendWith(ChatPane::Scheduled, when, QString(), true);
        // The input is emptied straight away, before the service has answered. A refusal has to
        // bring the text back, as aRefusedScheduleKeepsTheText() checks.
        QVERIFY(input()->isBlank());
        // The confirmation comes through the same signal as errors, so one notice here means
        // success, as its text shows.
        QTRY_COMPARE(problems.count(), 1);
        QVERIFY(problems.first().first().toString().startsWith(QStringLiteral("Отправится ")));
        QCOMPARE(scheduled.items.size(), 1);
        QCOMPARE(scheduled.items.first().sendAt, when.toUTC().addMSecs(-when.time().msec()));
        QVERIFY(scheduled.items.first().silent);

        // not before its time
        serviceClock.advance(3599 * 1000);
        QCOMPARE(scheduled.sendDue(), 0);
        QTest::qWait(200);
        for (const Message &m : store()->messages(id))
            QVERIFY(m.content != QStringLiteral("позже"));
        serviceClock.advance(2000);
        QCOMPARE(scheduled.sendDue(), 1);
        QVERIFY(arrived(id, [](const Message &m) { return m.content == QStringLiteral("позже") && m.senderId == me; }));
        // Once sent, the item has to leave the list, or the next sendDue() would send it again.
        QVERIFY(scheduled.items.isEmpty());
    }

    void aRefusedScheduleKeepsTheText_data()
    {
        // The way of sending is stored as a plain int and cast back in the test, which spares
        // registering the enum with Qt's meta-type system.
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("networkDown");
        QTest::newRow("scheduled, refused") << int(ChatPane::Scheduled) << false;
        QTest::newRow("when online, refused") << int(ChatPane::WhenOnline) << false;
        QTest::newRow("scheduled, no connection") << int(ChatPane::Scheduled) << true;
    }

    void aRefusedScheduleKeepsTheText()
    {
        QFETCH(int, how);
        QFETCH(bool, networkDown);
        const QString id = directWith("u3");
        QVERIFY(open(id));
        if (networkDown) {
            // The hub is stopped before its server goes away. From here on server is null, which
            // the check at the end of the test allows for.
            Hub::instance()->stop();
            server.reset();
        } else {
            server->addHttpFault({QStringLiteral("/api/scheduled"), 403, 0, 1, "POST"});
        }
        QSignalSpy problems(store(), &Store::problem);
        input()->setMarkup(QStringLiteral("важный текст"));
        pane->sendWith(ChatPane::How(how), QDateTime::currentDateTime().addSecs(600), QString(), false);
        QTRY_COMPARE(problems.count(), 1);
        // The text is back in the input of the chat that is still open, exactly as typed.
        QCOMPARE(input()->markup(), QStringLiteral("важный текст"));
        if (server)
            QVERIFY(dev::Scheduled::of(*server).items.isEmpty());
    }

    void aRefusalAfterSwitchingChatsGoesBackIntoTheDraft()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        // The refusal has to stay outstanding until the other chat has been opened, or the test
        // would only repeat the simple case.
        server->addHttpFault({QStringLiteral("/api/scheduled"), 403, 300, 1, "POST"});
        QSignalSpy problems(store(), &Store::problem);
        input()->setMarkup(QStringLiteral("не потеряется"));
        pane->sendWith(ChatPane::Scheduled, QDateTime::currentDateTime().addSecs(600), QString(), false);
        QVERIFY(open(directWith("u2")));
        QTRY_COMPARE(problems.count(), 1);
        // The text belongs to the chat it was written in. As that chat is no longer open, it is
        // kept as its draft.
        QCOMPARE(store()->draft(id), QStringLiteral("не потеряется"));
    }

    void aWhenOnlineMessageGoesOutWhenThePeerComesOnline()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        QSignalSpy problems(store(), &Store::problem);
        input()->setMarkup(QStringLiteral("как появишься"));
        // No time is given: in this mode the peer coming online decides the moment.
        pane->sendWith(ChatPane::WhenOnline, QDateTime(), QString(), false);
        QTRY_COMPARE(problems.count(), 1);
        QVERIFY(problems.first().first().toString().startsWith(QStringLiteral("Отправится, когда ")));
        dev::Scheduled &scheduled = dev::Scheduled::of(*server);
        QCOMPARE(scheduled.items.size(), 1);
        QCOMPARE(scheduled.items.first().whenOnlineUserId, QStringLiteral("u3"));
        // Emitting the server's signal directly stands in for a second user connecting.
        Q_EMIT server->userOnlineChanged(QStringLiteral("u3"), true);
        QVERIFY(arrived(id, [](const Message &m) { return m.content == QStringLiteral("как появишься"); }));
    }

    void theStandInRefusesBadSchedules_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        // Qt Test calls the data function before init(), when there is no server to ask for a chat
        // id. The test replaces this word with the real id.
        const QString direct = QStringLiteral("DIRECT");
        QTest::newRow("no time") << QJsonObject{{"chatId", direct}, {"content", "x"}} << 400;
        QTest::newRow("bad time") << QJsonObject{{"chatId", direct}, {"content", "x"}, {"sendAt", "завтра"}} << 400;
        QTest::newRow("empty") << QJsonObject{{"chatId", direct}, {"content", "  "}, {"sendAt", "2030-01-01T00:00:00Z"}} << 400;
        QTest::newRow("not a member") << QJsonObject{{"chatId", "nope"}, {"content", "x"}, {"sendAt", "2030-01-01T00:00:00Z"}}
                                      << 404;
        QTest::newRow("online of a stranger") << QJsonObject{{"chatId", direct}, {"content", "x"}, {"whenOnlineUserId", "u9"}}
                                              << 400;
    }

    void theStandInRefusesBadSchedules()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        // The row "not a member" keeps its unknown chat id, which is what leads to 404 instead of
        // 400.
        if (body.value("chatId").toString() == QLatin1String("DIRECT"))
            body.insert("chatId", directWith("u3"));
        dev::Scheduled &scheduled = dev::Scheduled::of(*server);
        // Fixes the service's present at noon on 31 December 2029, so the 2030 time used in the
        // rows is 12 hours ahead and cannot itself be the reason for a refusal.
        scheduled.now = [] { return QDateTime(QDate(2029, 12, 31), QTime(12, 0), Qt::UTC); };
        // -1 means that no answer has come yet; any status the reply carries, a failure included,
        // ends the wait.
        int got = -1;
        Api::instance()->authorized("POST", "/scheduled", body, [&got](const Reply &r) { got = r.status; });
        QTRY_VERIFY(got != -1);
        QCOMPARE(got, status);
        QVERIFY(scheduled.items.isEmpty());
    }

    // ---- the list of waiting messages

    void theListShowsEachWaitingMessageAndCancelsIt()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        dev::Scheduled &scheduled = dev::Scheduled::of(*server);
        // Places items directly in the service, without a request. An invalid time makes the item
        // wait for u3 to come online.
        auto add = [&](const QString &sid, const QString &content, const QDateTime &at, const QString &author = me) {
            dev::ScheduledMessage m;
            m.id = sid;
            m.chatId = id;
            m.authorId = author;
            m.content = content;
            m.sendAt = at;
            if (!at.isValid())
                m.whenOnlineUserId = QStringLiteral("u3");
            scheduled.items.append(m);
        };
        // empty first
        QCOMPARE(popupTexts([&] { pane->scheduledList(); }),
                 (QStringList{"(off) Отложенных сообщений нет", "(off) Отложить — правой кнопкой по «Отправить»"}));

        // Built in local time and handed over as UTC. The list shows local time again, so the
        // expected text is the same in any time zone.
        const QDateTime at(QDate(2030, 3, 5), QTime(14, 30), Qt::LocalTime);
        add("s1", QStringLiteral("короткий   текст\nв две строки"), at.toUTC());
        add("s2", QString(60, QLatin1Char('a')), QDateTime());
        add("s3", QStringLiteral("![image](/uploads/1/a.png)"), at.toUTC());
        add("s4", QStringLiteral("чужое"), at.toUTC(), QStringLiteral("u3"));
        const QStringList texts = popupTexts([&] { pane->scheduledList(); });
        // Four items are stored but three are listed, because s4 was written by the other user.
        QCOMPARE(texts.size(), 3);
        // Runs of spaces and line breaks shrink to one space, so an entry stays on one line.
        QCOMPARE(texts.at(0), QStringLiteral("5 мар., 14:30 — короткий текст в две строки"));
        // 60 letters are cut to 40, followed by an ellipsis.
        QCOMPARE(texts.at(1), QStringLiteral("когда будет в сети — ") + QString(40, QLatin1Char('a')) + QStringLiteral("…"));
        QVERIFY(texts.at(2).startsWith(QStringLiteral("5 мар., 14:30 — ")));
        QVERIFY(!texts.at(2).contains(QStringLiteral("![image]")));

        // cancelling one: DELETE with its id, "Отменено"
        QSignalSpy problems(store(), &Store::problem);
        QString cancelText;
        popupTexts([&] { pane->scheduledList(); }, [&](QMenu *menu) {
            // A waiting message is an entry with a submenu, whose first action cancels it.
            QAction *cancel = menu->actions().first()->menu()->actions().first();
            cancelText = cancel->text();
            cancel->trigger();
        });
        QCOMPARE(cancelText, QStringLiteral("Отменить"));
        QTRY_COMPARE(problems.count(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Отменено"));
        QCOMPARE(requests("DELETE", "/api/scheduled/s1"), 1);
        // Only s1 is gone; the other user's s4 is still among the three.
        QCOMPARE(scheduled.items.size(), 3);
        // someone else's item cannot be cancelled by id
        int status = 0;
        // The menu does not list s4, so the request is made directly. The service answers 404 for
        // an item of another author.
        Api::instance()->call("DELETE", "/scheduled/s4", [&status](const Reply &r) { status = r.status; });
        QTRY_COMPARE(status, 404);
    }

    void theWaitingTimeReads_data()
    {
        // An empty value and an unreadable one must differ: the first means waiting for the peer,
        // the second is a time that could not be parsed. The last row has the shape of a date, but
        // its month, day and hour are out of range.
        QTest::addColumn<QString>("sendAt");
        QTest::addColumn<QString>("shown");
        const QDateTime at(QDate(2030, 3, 5), QTime(14, 30), Qt::LocalTime);
        QTest::newRow("no time: when the peer comes online") << QString() << QStringLiteral("когда будет в сети");
        QTest::newRow("a time") << at.toUTC().toString(Qt::ISODate) << QStringLiteral("5 мар., 14:30");
        QTest::newRow("a time that does not read") << QStringLiteral("завтра утром") << QStringLiteral("время не распознано");
        QTest::newRow("a broken date") << QStringLiteral("2030-13-45T99:00:00Z") << QStringLiteral("время не распознано");
    }
    void theWaitingTimeReads()
    {
        QFETCH(QString, sendAt);
        QFETCH(QString, shown);
        QCOMPARE(ChatPane::scheduledWhen(sendAt), shown);
    }

    void anOddIdIsListedButNeverEntersAPath()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        dev::ScheduledMessage m;
        // Put into the address of the DELETE request as it stands, the slashes and the question
        // mark would turn it into a different address.
        m.id = QStringLiteral("../../chats/x/leave?");
        m.chatId = id;
        m.authorId = me;
        m.content = QStringLiteral("странное");
        m.sendAt = QDateTime::currentDateTimeUtc().addDays(1);
        dev::Scheduled::of(*server).items.append(m);
        // Starts as true so that the test fails if the menu never appears and the callback never
        // runs.
        bool enabled = true;
        popupTexts([&] { pane->scheduledList(); }, [&](QMenu *menu) {
            QAction *cancel = menu->actions().first()->menu()->actions().first();
            enabled = cancel->isEnabled();
            // Triggered although it is disabled, so the look at the request log below also covers
            // the case where the action gets through.
            cancel->trigger();
        });
        QVERIFY(!enabled);
        QTest::qWait(200);
        // No DELETE to any path is accepted, since an odd id could have led to an unexpected one.
        for (const dev::LoggedRequest &r : server->requestLog())
            QVERIFY2(r.method != "DELETE", qPrintable(r.path));
    }

    void aNetworkFailureOpensTheListWithItsText()
    {
        QVERIFY(open(directWith("u3")));
        Hub::instance()->stop();
        server.reset();
        // The list still opens when it cannot be fetched, and its first line tells the user why it
        // is empty.
        QCOMPARE(popupTexts([&] { pane->scheduledList(); }).first(), QStringLiteral("(off) Нет связи с сервером"));
    }

    // ---- send effects

    void effectsAreRememberedOncePerAccount()
    {
        QVERIFY(open(directWith("u3")));
        // QSettings is stored outside the process, so entries from an earlier test or run have to
        // go first.
        QSettings().remove(QStringLiteral("effectSeen/") + me);
        // The answer says whether the id is new: true the first time, false on a repeat.
        QVERIFY(pane->markEffectSeen("m1"));
        QVERIFY(!pane->markEffectSeen("m1"));
        // Together with m1 that makes 301 ids. The list keeps 300, so the oldest falls out and m2
        // comes first.
        for (int i = 2; i <= 301; ++i)
            pane->markEffectSeen(QStringLiteral("m%1").arg(i));
        const QStringList seen = QSettings().value(QStringLiteral("effectSeen/") + me).toStringList();
        QCOMPARE(seen.size(), 300);
        QCOMPARE(seen.first(), QStringLiteral("m2"));
        // another account has a list of its own
        SessionStore::instance().userId = QStringLiteral("u7");
        QVERIFY(pane->markEffectSeen("m1"));
        // The session is shared with the tests that follow, so the real user id has to be put
        // back.
        SessionStore::instance().userId = me;
        QSettings().remove(QStringLiteral("effectSeen/u7"));
    }

    void anArrivingEffectIsRecordedOnlyInTheOpenChatAndNeverForOneself()
    {
        if (!sendfx::find(QStringLiteral("🎉")))
            QSKIP("the send-effect catalogue is empty in this build");
        const QString id = directWith("u3");
        QVERIFY(open(id));
        QSettings().remove(QStringLiteral("effectSeen/") + me);
        // Of these four only e1 meets the conditions. e2 belongs to a chat that is not open, e3 is
        // one's own, and e4 names no known effect. The slots run within the emit, so the settings
        // can be read without waiting.
        Q_EMIT store()->effectArrived(id, "e1", QStringLiteral("🎉"), false);
        Q_EMIT store()->effectArrived(directWith("u2"), "e2", QStringLiteral("🎉"), false);
        Q_EMIT store()->effectArrived(id, "e3", QStringLiteral("🎉"), true);
        Q_EMIT store()->effectArrived(id, "e4", QStringLiteral("not an effect"), false);
        const QStringList seen = QSettings().value(QStringLiteral("effectSeen/") + me).toStringList();
        QCOMPARE(seen, QStringList{"e1"});
    }

    void openingAChatPlaysOnlyTheNewestFreshEffectFromSomeoneElse()
    {
        if (!sendfx::find(QStringLiteral("🎉")))
            QSKIP("the send-effect catalogue is empty in this build");
        const QString id = directWith("u3");
        QVERIFY(open(id));
        QSettings().remove(QStringLiteral("effectSeen/") + me);
        // Builds a message of the given age for the store's history directly, so neither the
        // server nor its clock takes part.
        auto message = [&](const QString &mid, const QString &sender, const QString &effect, qint64 ageSecs) {
            Message m;
            m.id = mid;
            m.chatId = id;
            m.senderId = sender;
            m.content = QStringLiteral("x");
            m.effect = effect;
            m.time = QDateTime::currentDateTimeUtc().addSecs(-ageSecs);
            return m;
        };
        // A reference, so the assignments below change the history that the pane reads.
        QList<Message> &list = store()->history[id];
        // "mine" is the newest but is one's own and is passed over; "new", 30 seconds old, is
        // chosen, and "old" is not recorded although it was never seen.
        list = {message("old", "u3", QStringLiteral("🎉"), 60), message("new", "u3", QStringLiteral("🎉"), 30),
                message("mine", me, QStringLiteral("🎉"), 10)};
        // Opening the chat has already used up the check for this key; clearing it makes
        // checkChatEffect() look at the same chat again.
        pane->effectsKey.clear();
        pane->checkChatEffect();
        QCOMPARE(QSettings().value(QStringLiteral("effectSeen/") + me).toStringList(), QStringList{"new"});
        // a day old: nothing
        QSettings().remove(QStringLiteral("effectSeen/") + me);
        // 86401 seconds is one more than a full day, just beyond what still counts as fresh.
        list = {message("stale", "u3", QStringLiteral("🎉"), 86401)};
        pane->effectsKey.clear();
        pane->checkChatEffect();
        QVERIFY(QSettings().value(QStringLiteral("effectSeen/") + me).toStringList().isEmpty());
    }
};

// By default Qt quits the application when its last window closes. Here the window goes away after
// each test, so that behaviour is switched off for the run.
VORN_TEST_MAIN_WITH(TestChatCompose, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(),
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_chatcompose.moc"
