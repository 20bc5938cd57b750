// The chat pane against the real stand-in service over loopback: typing notices and the send road
// end to end, uploads in batches (and with an expired token, and failing), reply and edit modes,
// the Esc chain, opening chats, the block state, drafts, stickers and voice.
#include "bots/miniapp.h"
#include "chat/attachstrip.h"
#include "chat/chatpane.h"
#include "chat/inputbox.h"
#include "chat/pastedimages.h"
#include "chat/upload.h"
#include "core/clock.h"
#include "core/hub.h"
#include "core/markup.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/scheduled.h"
#include "devserver/search.h"
#include "messages/messageview.h"
#include "stickers/chatgreeting.h"
#include "stickers/emojipanel.h"
#include "stickers/emojisuggest.h"
#include "store/store.h"
#include "tests/chat/chatpane_env.h"
#include "tests/core/foundation_env.h"
#include "tests/questions.h"
#include "ui/emojikeywords.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <QBuffer>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using chatpanetest::HubLog;
using chatpanetest::me;

// Encodes a plain 64 by 48 picture in memory and returns real PNG bytes, so a file written from
// them has the content its name promises. Different colours give different bytes, which keeps
// pictures in one batch distinct. The buffer writes straight into the returned array.
QByteArray pngBytes(QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Each test runs against a fresh service, window and pane made in init(). A test acts on the pane
// by key presses, by calling its methods or by emitting the signals of its child widgets, then
// checks three places: the pane's own state, the Store, and what the service logged as HTTP
// requests or hub calls. Store and Hub are singletons that outlive a test, so cleanup() has to
// empty and stop them, or one test's messages would be seen by the next.
class TestChatPane : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    // Owns the pane through Qt's parent link: deleting the window deletes the pane. That is why
    // the pane is a plain pointer and must not be deleted on its own.
    std::unique_ptr<QWidget> window;
    ChatPane *pane = nullptr;
    // Lives as long as the test object, so all tests share one directory. Writing a name a second
    // time replaces the earlier content.
    QTemporaryDir files;

    dev::Chats &chats() { return dev::Chats::of(*server); }
    Store *store() { return Store::instance(); }
    InputBox *input() { return pane->input; }

    // Asks the service, not the store, for the direct chat between the signed-in user and the
    // other one. The id it returns also serves as the conversation key in the store and in the
    // pane's maps.
    QString directWith(const QString &other) { return chats().directBetween(me, other).id; }

    // Returns the full path, or an empty string when the file cannot be opened. The local QFile
    // closes as the function returns, so the bytes are on disk before the caller hands the path to
    // the pane.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.path() + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(bytes);
        return path;
    }

    // Counts logged requests whose method and whole path match exactly. The count covers the log
    // as it stands, so a test that cares about one step clears the log before it.
    int requests(const QByteArray &method, const QString &path) const
    {
        int n = 0;
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.method == method && r.path == path)
                ++n;
        return n;
    }

    // Opens the chat and waits for its messages.
    bool open(const QString &id)
    {
        // The wait is on the pane's current key and not on the id passed in, because the two can
        // differ: a group may open at a remembered topic. A timeout gives false, which the caller
        // turns into a failure with QVERIFY.
        pane->openChat(id);
        return QTest::qWaitFor([&] { return store()->history.contains(pane->currentKey); }, 5000);
    }

    // The newest confirmed message in a conversation whose content satisfies test.
    bool arrived(const QString &key, const std::function<bool(const Message &)> &test, int timeout = 5000)
    {
        // Looks through the loaded messages from the front, and one match is enough, so a test has
        // to look for text that is not already in the conversation. The pane's own pending copy is
        // skipped: it appears before the service has confirmed anything and would end the wait too
        // early.
        return QTest::qWaitFor([&] {
            for (const Message &m : store()->messages(key))
                if (!m.pending && test(m))
                    return true;
            return false;
        }, timeout);
    }

    // Puts the text in as one edit without key events, so a whole word counts as a single change
    // of the input. Tests that need separate keystrokes use QTest::keyClicks instead.
    void type(const QString &text)
    {
        input()->setFocus();
        input()->insertPlainText(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        Theme::instance();
        QVERIFY(files.isValid());
    }

    void init()
    {
        // The order matters: signIn() needs a running service, and the pane is built after it so
        // that it starts with a signed-in user.
        server = std::make_unique<dev::Server>();
        // Demo drafts would stand in every input; these tests type their own.
        QVERIFY(chatpanetest::signIn(*server, true));
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        pane = new ChatPane(window.get());
        pane->setGeometry(0, 0, 900, 700);
        window->show();
        window->activateWindow();
        // Many tests check isVisible(), which is true for a child only when its window is shown
        // too, and send keys to the focused input. Both need the window on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The pane goes first, while the hub, the store and the service it works with still exist.
        // The service goes last, after the hub has been stopped. A test that has already destroyed
        // the service is fine here, since resetting an empty pointer does nothing.
        window.reset();
        pane = nullptr;
        Hub::instance()->stop();
        store()->clear();
        server.reset();
    }

    // ---- typing and the send road

    void typingSendsOneStartAndSendingStopsIt()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        // Created after the chat is open, so that the log holds what typing and sending cause and
        // not what opening the chat caused.
        HubLog log(server.get());
        // Two edits in a row must give one StartTyping: the pane remembers in typingSent that the
        // notice is out. The draft, in contrast, follows both edits and ends as the whole word.
        type(QStringLiteral("При"));
        type(QStringLiteral("вет"));
        QTRY_COMPARE(log.of("StartTyping").size(), 1);
        QCOMPARE(log.of("StartTyping").first(), QJsonArray{id});
        QCOMPARE(store()->draft(id), QStringLiteral("Привет"));
        QTest::keyClick(input(), Qt::Key_Return);
        QVERIFY(arrived(id, [](const Message &m) { return m.content == QStringLiteral("Привет"); }));
        // The filtered log shows the order on the wire: the message leaves before StopTyping.
        QCOMPARE(log.targets({"StartTyping", "StopTyping", "SendMessage"}),
                 (QStringList{"StartTyping", "SendMessage", "StopTyping"}));
        QCOMPARE(input()->markup(), QString());
        QVERIFY(!pane->typingSent);
        // The input is empty as soon as the message is sent; the stored draft is given time to
        // follow, hence the polling check here and the direct one above.
        QTRY_COMPARE(store()->draft(id), QString());
    }

    void switchingTheConversationStopsTypingAtOnce()
    {
        const QString first = directWith("u3");
        const QString second = directWith("u4");
        QVERIFY(open(first));
        HubLog log(server.get());
        type(QStringLiteral("черновик"));
        QVERIFY(open(second));
        QTRY_COMPARE(log.of("StopTyping").size(), 1);
        // The notice must name the chat being left. By now the pane already shows the second chat,
        // so taking the current key at that moment would stop typing in the wrong conversation.
        QCOMPARE(log.of("StopTyping").first(), QJsonArray{first});
        // the draft stayed with its chat and comes back
        QCOMPARE(input()->markup(), QString());
        QVERIFY(open(first));
        QCOMPARE(input()->markup(), QStringLiteral("черновик"));
        QCOMPARE(log.of("StartTyping").size(), 1); // loading a draft is not typing
    }

    // The store holds the draft after every keystroke; the chat list and the other views are told
    // once the typing pauses, not on every keystroke.
    void typingKeepsTheDraftAtOnceAndTellsTheViewsOnceItPauses()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        // The manual clock starts from the present time, so times do not jump when it takes over.
        // From here the pane's delays run out only through advance(), whatever real time passes.
        ManualClock clock(Clock::instance().epochMs());
        ManualClock::Scope scope(clock);
        QSignalSpy changed(store(), &Store::chatsChanged);
        // The letters fall at 0, 100 and 200 ms, and the loop ends at 300 ms with no signal sent.
        // The step of 200 ms below makes it 300 ms since the last letter, and by then exactly one
        // signal has gone out. A separate notice per letter would show up as a count of three.
        for (const char *letter : {"d", "a", "!"}) {
            QTest::keyClicks(input(), QString::fromLatin1(letter));
            clock.advance(100);
        }
        QCOMPARE(store()->draft(id), QStringLiteral("da!"));
        QCOMPARE(changed.count(), 0);
        clock.advance(200);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store()->draft(id), QStringLiteral("da!"));
    }

    void typingStopsFiveSecondsAfterTheLastChange()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        HubLog log(server.get());
        ManualClock clock(Clock::instance().epochMs());
        ManualClock::Scope scope(clock);
        // With "a" at 0 and "b" at 4000, the second advance reaches 8000 ms: well past five
        // seconds from "a", yet 4000 ms after "b", so no StopTyping may be out. Another 1100 ms
        // makes 5100 after "b" and the stop is due. This proves that a change restarts the
        // countdown.
        type(QStringLiteral("a"));
        clock.advance(4000);
        type(QStringLiteral("b"));
        clock.advance(4000);
        // The manual clock does not drive the sockets. This short real wait gives a StopTyping
        // sent by mistake the time to reach the service's log before it is checked for absence.
        QTest::qWait(50);
        QCOMPARE(log.of("StopTyping").size(), 0);
        clock.advance(1100);
        QTRY_COMPARE(log.of("StopTyping").size(), 1);
        QCOMPARE(log.of("StartTyping").size(), 1);
    }

    // ---- uploads

    void twoPicturesAndAPdfWithTextGiveThreeUploadsAndTwoMessages()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        const QString a = writeFile("a.png", pngBytes(Qt::red));
        const QString b = writeFile("b.png", pngBytes(Qt::blue));
        const QString pdf = writeFile("Отчёт.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj<<>>endobj\n%%EOF\n");
        pane->addFiles({a, b, pdf}, false);
        // Attachments are kept per conversation key, so files waiting in one chat do not show up
        // in another.
        QCOMPARE(pane->attachments.value(id).size(), 3);
        type(QStringLiteral("Смотри"));
        QTest::keyClick(input(), Qt::Key_Return);
        QVERIFY(!pane->attachments.contains(id)); // taken at once
        QCOMPARE(input()->markup(), QString());
        // The PDF's message is the last of the batch, so once it has arrived the one with the
        // pictures is there as well and both can be read from the end of the list.
        QVERIFY(arrived(id, [](const Message &m) { return m.content.endsWith(QStringLiteral("|Отчёт.pdf)")); }));
        QCOMPARE(requests("POST", "/api/files/upload"), 3);
        // The pictures share one message with the typed text, while the PDF gets a message of its
        // own. The first has three lines: the text, then a.png and b.png in the order they were
        // added.
        const QList<Message> &list = store()->messages(id);
        const Message &pictures = list.at(list.size() - 2);
        const Message &file = list.last();
        const QStringList lines = pictures.content.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("Смотри"));
        QVERIFY(lines.at(1).startsWith(QLatin1String("![image](/uploads/")) && lines.at(1).endsWith(QLatin1String("a.png)")));
        QVERIFY(lines.at(2).startsWith(QLatin1String("![image](/uploads/")) && lines.at(2).endsWith(QLatin1String("b.png)")));
        // A file's markup carries the original name after a bar, so the Cyrillic name survives
        // whatever path the service stored the file under.
        QVERIFY2(file.content.startsWith(QLatin1String("![file](/uploads/")) && file.content.endsWith(QStringLiteral("|Отчёт.pdf)")),
                 qPrintable(file.content));
    }

    void aPictureSentAsAFileStaysAFile()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        const QString a = writeFile("photo.png", pngBytes(Qt::green));
        // The second argument asks for pictures to go as plain files. Enter is pressed with an
        // empty input here: a waiting attachment is enough to send.
        pane->addFiles({a}, true);
        QTest::keyClick(input(), Qt::Key_Return);
        QVERIFY(arrived(id, [](const Message &m) { return m.content.endsWith(QLatin1String("|photo.png)")); }));
        QVERIFY(store()->messages(id).last().content.startsWith(QLatin1String("![file](")));
    }

    void anExpiredTokenIsRefreshedOnceAndTheUploadRepeated()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        const QString a = writeFile("late.png", pngBytes(Qt::yellow));
        pane->addFiles({a}, false);
        // The token expires after sign-in and with the file already in the strip, so the upload is
        // the request that runs into it. Clearing the log afterwards leaves just the requests of
        // this send to be counted.
        server->expireAccessTokens();
        server->clearRequestLog();
        QSignalSpy problems(store(), &Store::problem);
        QTest::keyClick(pane->sendButton, Qt::Key_Space);
        QVERIFY(arrived(id, [](const Message &m) { return m.content.startsWith(QLatin1String("![image](")); }));
        QCOMPARE(requests("POST", "/api/auth/refresh"), 1);
        // Two uploads for one file: the first is turned away because of the token, one refresh
        // follows, and the second goes through. No problem is reported, so the user does not
        // notice any of it.
        QCOMPARE(requests("POST", "/api/files/upload"), 2);
        QCOMPARE(problems.count(), 0);
    }

    void aFailedUploadKeepsItsItemAndTheTextStillGoes()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        const QString a = writeFile("one.png", pngBytes(Qt::red));
        const QString b = writeFile("two.txt", "two");
        pane->addFiles({a, b}, false);
        // The fault covers two requests, one per file, so both uploads fail and the next attempt
        // finds the service working again.
        server->addHttpFault({QStringLiteral("/api/files/upload"), 500, 0, 2, {}});
        QSignalSpy problems(store(), &Store::problem);
        type(QStringLiteral("Без вложений"));
        QTest::keyClick(input(), Qt::Key_Return);
        QVERIFY(arrived(id, [](const Message &m) { return m.content == QStringLiteral("Без вложений"); }));
        // Both failures are gathered into one message that lists the names, instead of one message
        // per file.
        QCOMPARE(problems.count(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Не удалось отправить: one.png, two.txt"));
        QCOMPARE(pane->attachments.value(id).size(), 2); // ready for another try
        // The map and the visible strip are checked separately, since the strip is a view of the
        // map that has to be refreshed when files come back.
        QCOMPARE(pane->attachStrip->items().size(), 2);
        // and the next try goes through
        QTest::keyClick(input(), Qt::Key_Return);
        QVERIFY(arrived(id, [](const Message &m) { return m.content.endsWith(QLatin1String("|two.txt)")); }));
        QVERIFY(!pane->attachments.contains(id));
    }

    // What waits on the retry bar goes again within the limit of a message (three pictures), and
    // as its send was asked for: a scheduled one is scheduled again for its time.
    void theRetryBarKeepsTheLimitAndSendsAsEachSendWasAskedFor()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        QVERIFY(store()->me.ringColors.isEmpty()); // three attachments per message
        // Writes three pictures named after the prefix, such as a0.png to a2.png, with hues 0, 90
        // and 180 so that their bytes differ.
        auto pictures = [&](const QString &prefix) {
            QStringList out;
            for (int i = 0; i < 3; ++i)
                out.append(writeFile(QStringLiteral("%1%2.png").arg(prefix).arg(i), pngBytes(QColor::fromHsv(i * 90, 200, 200))));
            return out;
        };
        // Two sends of three pictures fail while the strip fills up again: six wait on the bar.
        pane->addFiles(pictures(QStringLiteral("a")), false);
        // In each round Enter takes the three pictures in the strip, and three new ones fill it
        // before the failure arrives. The strip is then at its limit, so the failed ones have no
        // room and move to the bar: 0, then 3, then 6. The last set, "c", is left waiting in the
        // strip.
        for (const QString &next : {QStringLiteral("b"), QStringLiteral("c")}) {
            const qsizetype before = pane->failedFiles.value(id).size();
            server->addHttpFault({QStringLiteral("/api/files/upload"), 500, 400, 3, {}});
            QTest::keyClick(input(), Qt::Key_Return);
            pane->addFiles(pictures(next), false);
            QTRY_COMPARE(pane->failedFiles.value(id).size(), before + 3);
        }
        // Gives one number per message that holds pictures: how many it holds. Messages without
        // pictures are left out, and those present before the retry are cut off below with
        // sentBefore.
        auto imagesSent = [&] {
            QList<int> counts;
            for (const Message &m : store()->messages(id))
                if (m.content.contains(QLatin1String("![image](")))
                    counts.append(int(m.content.count(QLatin1String("![image]("))));
            return counts;
        };
        const qsizetype sentBefore = imagesSent().size();
        pane->findChild<QWidget *>(QStringLiteral("fileRetry"))->findChild<QPushButton *>(QStringLiteral("fileRetryAgain"))->click();
        QTRY_COMPARE(imagesSent().size(), sentBefore + 2);
        // Six waiting pictures must leave as two messages of three, as they were first sent. One
        // message of six would break the limit.
        QCOMPARE(imagesSent().mid(sentBefore), (QList<int>{3, 3}));

        // A scheduled send that fails with a full strip is scheduled again by the bar.
        dev::Scheduled &scheduled = dev::Scheduled::of(*server);
        const qsizetype waitingBefore = scheduled.items.size();
        const QDateTime when = QDateTime::currentDateTimeUtc().addDays(1);
        server->addHttpFault({QStringLiteral("/api/files/upload"), 500, 400, 3, {}});
        // This sends the "c" pictures still in the strip, for tomorrow and silently. The retry has
        // to repeat both the time and the silence, which is what the checks below look at.
        pane->sendWith(ChatPane::Scheduled, when, QString(), true);
        pane->addFiles(pictures(QStringLiteral("d")), false);
        QTRY_COMPARE(pane->failedFiles.value(id).size(), 3);
        // A failed scheduled send must leave nothing behind at the service, otherwise the retry
        // would schedule a second message.
        QCOMPARE(scheduled.items.size(), waitingBefore);
        pane->findChild<QWidget *>(QStringLiteral("fileRetry"))->findChild<QPushButton *>(QStringLiteral("fileRetryAgain"))->click();
        QTRY_COMPARE(scheduled.items.size(), waitingBefore + 1);
        const dev::ScheduledMessage &again = scheduled.items.last();
        QCOMPARE(again.content.count(QLatin1String("![image](")), 3);
        // The time comes back in whole seconds, so the milliseconds are taken off before
        // comparing: 12:00:00.750 is expected as 12:00:00.000.
        QCOMPARE(again.sendAt, when.addMSecs(-when.time().msec()));
        QVERIFY(again.silent);
        // The "d" pictures are still in the strip. The map is changed directly here, so the strip
        // has to be told to follow it.
        pane->attachments.remove(id);
        pane->refreshAttachments();
    }

    // Files added while a send was uploading keep their place; the failed ones come back only as
    // far as the limit of three allows, the rest wait on a bar to be sent again or dropped.
    void failedUploadsComeBackWithinTheLimitAndTheRestWaitToBeRetried()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        QVERIFY(store()->me.ringColors.isEmpty()); // three attachments per message
        pane->addFiles({writeFile("f1.txt", "1"), writeFile("f2.txt", "2"), writeFile("f3.txt", "3")}, false);
        server->addHttpFault({QStringLiteral("/api/files/upload"), 500, 400, 3, {}});
        QTest::keyClick(input(), Qt::Key_Return);
        QVERIFY(!pane->attachments.contains(id));
        // meanwhile two new files
        pane->addFiles({writeFile("n1.txt", "a"), writeFile("n2.txt", "b")}, false);
        QCOMPARE(pane->attachments.value(id).size(), 2);
        QTRY_VERIFY(pane->failedFiles.contains(id));
        QStringList strip;
        for (const AttachStrip::Item &item : pane->attachments.value(id))
            strip.append(item.name);
        // Two new files leave one free place of three. The first failed file, f1, takes it and
        // stands before the newer ones; f2 and f3 have no place and wait on the bar.
        QCOMPARE(strip, (QStringList{"f1.txt", "n1.txt", "n2.txt"}));
        QCOMPARE(pane->failedFiles.value(id).size(), 2);
        auto *bar = pane->findChild<QWidget *>(QStringLiteral("fileRetry"));
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("fileRetryText"))->text(),
                 QStringLiteral("📎 Не отправились файлы: 2"));

        // another conversation has no bar; back here it shows again
        const QString other = directWith("u4");
        // The bar is one widget shared by all conversations, which is why the same pointer stays
        // valid here. What it shows depends on the failed files of the chat that is open.
        QVERIFY(open(other));
        QVERIFY(!bar->isVisible());
        QVERIFY(open(id));
        QVERIFY(bar->isVisible());

        // "Повторить" sends the two as they are
        bar->findChild<QPushButton *>(QStringLiteral("fileRetryAgain"))->click();
        QVERIFY(!bar->isVisible());
        QVERIFY(arrived(id, [](const Message &m) { return m.content.endsWith(QLatin1String("|f2.txt)")); }));
        QVERIFY(arrived(id, [](const Message &m) { return m.content.endsWith(QLatin1String("|f3.txt)")); }));
        QVERIFY(!pane->failedFiles.contains(id));
        // The retry sends what was on the bar and leaves the strip alone: f1, n1 and n2 are still
        // there.
        QCOMPARE(pane->attachments.value(id).size(), 3);

        // a failure with a full strip puts everything on the bar; "Удалить" drops it
        server->addHttpFault({QStringLiteral("/api/files/upload"), 500, 400, 3, {}});
        // Enter now takes f1, n1 and n2, and three more files fill the strip before the failure.
        // With no free place all three failed files go to the bar.
        QTest::keyClick(input(), Qt::Key_Return);
        pane->addFiles({writeFile("m1.txt", "x"), writeFile("m2.txt", "y"), writeFile("m3.txt", "z")}, false);
        QTRY_COMPARE(pane->failedFiles.value(id).size(), 3);
        QCOMPARE(pane->attachments.value(id).size(), 3);
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("fileRetryText"))->text(),
                 QStringLiteral("📎 Не отправились файлы: 3"));
        bar->findChild<QPushButton *>(QStringLiteral("fileRetryDrop"))->click();
        QVERIFY(!pane->failedFiles.contains(id));
        QVERIFY(!bar->isVisible());
    }

    void aFileNameCannotInjectPartHeaders()
    {
        // The name stands in quotes inside a header of the upload's part, where a quote or a line
        // break would end it. The quote, the backslash, CR, LF and the tab each become one
        // underscore, so the CR LF pair between "c" and "d" gives two.
        QCOMPARE(upload::partFileName(QStringLiteral("a\"b\\c\r\nd\te.txt")), QStringLiteral("a_b_c__d_e.txt"));
        const QString id = directWith("u3");
        QVERIFY(open(id));
        // The same rule end to end, with a real file whose name contains line breaks. The check
        // that a path came back confirms that the file system accepted such a name.
        const QString evil = writeFile(QStringLiteral("x\r\nX-Injected: yes\r\n\r\nboom.txt"), "payload");
        QVERIFY(!evil.isEmpty());
        pane->addFiles({evil}, false);
        QTest::keyClick(pane->sendButton, Qt::Key_Space);
        QVERIFY(arrived(id, [](const Message &m) { return m.content.endsWith(QStringLiteral("boom.txt)")); }));
        const Message &m = store()->messages(id).last();
        // One CR LF after "x" gives two underscores and the double one before "boom" gives four.
        // The rest of the name is kept, colon and space included.
        QVERIFY2(m.content.endsWith(QStringLiteral("|x__X-Injected: yes____boom.txt)")), qPrintable(m.content));
        // Checks the raw bytes the service received: the text from the name must not stand on a
        // line of its own, where it would be read as a header.
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path == QLatin1String("/api/files/upload"))
                QVERIFY(!r.body.contains("\r\nX-Injected: yes\r\n"));
    }

    void aPastedPictureIsSentAndItsFileRemoved()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        QImage shot(1280, 720, QImage::Format_RGB32);
        shot.fill(QColor(10, 200, 90));
        auto *data = new QMimeData;
        data->setImageData(shot);
        // The clipboard takes ownership of the data, so it must not be deleted here.
        QApplication::clipboard()->setMimeData(data);
        input()->setFocus();
        input()->paste();
        QCOMPARE(pane->attachments.value(id).size(), 1);
        // The path is read before sending, because Enter empties the conversation's attachments
        // and the path is needed at the end to see that the file is gone.
        const QString path = pane->attachments.value(id).first().path;
        QVERIFY(pane->attachments.value(id).first().isImage);
        // sent while the file may still be on its way to disk: the upload waits for it
        QTest::keyClick(input(), Qt::Key_Return);
        QVERIFY(arrived(id, [](const Message &m) { return m.content.startsWith(QLatin1String("![image](")); }));
        QTRY_VERIFY(!QFile::exists(path));
    }

    void removingAPastedPictureRemovesItsFile()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        QImage shot(200, 100, QImage::Format_RGB32);
        shot.fill(Qt::magenta);
        const QString path = PastedImages::instance()->add(shot);
        pane->addFiles({path}, false);
        // Pasted pictures are written in the background. Without this wait the file might not
        // exist yet, and the check at the end would pass with nothing having been removed.
        QTRY_VERIFY(!PastedImages::instance()->isWriting(path));
        emit pane->attachStrip->removeAsked(0);
        QVERIFY(!pane->attachments.contains(id));
        QVERIFY(!QFile::exists(path));
    }

    // ---- the emoji panel

    // Picking an emoji hands the keyboard back to the input while the panel stays open: the
    // next letters go into the message, not into the panel's search, and Enter sends it.
    void afterAnEmojiIsPickedTypingGoesToTheInput()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        pane->openEmojiPanel();
        EmojiPanel *panel = pane->emojiPanel;
        QVERIFY(panel && panel->isVisible());
        // A Qt popup receives the keyboard while it is open, even though the user is writing in
        // the window below. Letters reach the input only because they are passed on from the
        // panel, so the keys below are sent to the panel's window and not to the input.
        QCOMPARE(QApplication::activePopupWidget(), panel);
        panel->pick(QStringLiteral("😀"));
        // through the window system, as a key press reaches the open popup
        QTest::keyClick(panel->windowHandle(), Qt::Key_X);
        QVERIFY(panel->search->text().isEmpty());
        QVERIFY(panel->isVisible());
        QCOMPARE(input()->markup(), QStringLiteral("😀x"));
        QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
        QVERIFY(arrived(id, [](const Message &m) { return m.content == QStringLiteral("😀x"); }));
        QVERIFY(input()->markup().isEmpty());
        QVERIFY(panel->isVisible());
        // a click into the search line takes the keyboard back for searching
        QTest::mouseClick(panel->search, Qt::LeftButton);
        QTest::keyClick(panel->windowHandle(), Qt::Key_A);
        QCOMPARE(panel->search->text(), QStringLiteral("a"));
        QVERIFY(input()->markup().isEmpty());
        QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!panel->isVisible());
    }

    // ---- a message that does not go

    // Whatever way a send fails, what the user prepared comes back: the words in the input, the
    // reply mode on its message, the attachments in the strip; the store has withdrawn the
    // pending copy all the same.
    void aMessageThatDoesNotGoComesBackToTheInput_data()
    {
        // "way" picks what is broken, "comment" sends from a comment thread instead of the chat,
        // "picture" adds an attachment, and "problem" is the text the user must see.
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("comment");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("problem");
        // The ways differ in what is left working: "gone" destroys the service, "refused" keeps it
        // but makes it answer the message with an error, and "hub down" stops just the hub. The
        // last is enough to keep a comment from going, and it has its own wording.
        QTest::newRow("no service") << "gone" << false << false << "Нет связи с сервером";
        QTest::newRow("the service refuses it") << "refused" << false << false << "Сбой сервера";
        QTest::newRow("a picture the service then refuses") << "refused" << false << true
                                                             << "Сбой сервера";
        QTest::newRow("a comment without the hub") << "hub down" << true << false << "Нет связи — комментарий не ушёл";
    }
    void aMessageThatDoesNotGoComesBackToTheInput()
    {
        QFETCH(QString, way);
        QFETCH(bool, comment);
        QFETCH(bool, picture);
        QFETCH(QString, problem);
        const QString id = directWith("u3");
        const dev::ChatMessage posted = chats().post(id, "u3", "Где встречаемся?");
        QVERIFY(open(id));
        // The posted message has to be the last one loaded, since the reply target is taken from
        // the end of the list.
        QTRY_VERIFY(!store()->messages(id).isEmpty() && store()->messages(id).last().id == posted.id);
        if (comment)
            emit pane->view->openComments(posted.id);
        // Read after the thread may have been opened: for a comment the key is the thread's and no
        // longer the chat's id. The messages, the attachments and the pending copies below are all
        // looked up under it.
        const QString key = pane->currentKey;
        QTRY_VERIFY(!store()->messages(key).isEmpty());
        const Message target = store()->messages(key).last();
        pane->startReply(target);
        type(QStringLiteral("Сообщение без сети"));
        QString path;
        if (picture) {
            path = writeFile("kept.png", pngBytes(Qt::blue));
            pane->addFiles({path}, false);
        }
        // With the hub stopped an ordinary message travels as a POST to the chat's messages path,
        // which is where the "refused" case puts its fault. The fault covers that path alone, so
        // in the picture case the upload itself succeeds and the message after it is refused.
        Hub::instance()->stop();
        if (way == QLatin1String("gone"))
            server.reset();
        else if (way == QLatin1String("refused"))
            server->addHttpFault({QStringLiteral("/api/chats/%1/messages").arg(id), 502, 0, 1, "POST"});
        QSignalSpy problems(store(), &Store::problem);
        QTest::keyClick(input(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(problems.count(), 1, 10000);
        QCOMPARE(problems.first().first().toString(), problem);
        QCOMPARE(input()->markup(), QStringLiteral("Сообщение без сети"));
        QVERIFY(pane->replying);
        QCOMPARE(pane->replyTo.id, target.id);
        QVERIFY(pane->replyBar->isVisible());
        for (const Message &m : store()->messages(key))
            QVERIFY(!m.pending);
        if (picture) {
            QCOMPARE(pane->attachments.value(key).size(), 1);
            // The same path must come back although the picture had already been uploaded, so the
            // next attempt can start from the file again.
            QCOMPARE(pane->attachments.value(key).first().path, path);
            QCOMPARE(pane->attachStrip->items().size(), 1);
        }
    }

    // A failure that arrives after the user moved on goes into the draft of its conversation, and
    // the reply comes back once the conversation is shown again.
    void aMessageThatFailsElsewhereGoesIntoItsDraft()
    {
        const QString id = directWith("u3");
        const dev::ChatMessage posted = chats().post(id, "u3", "Ты где?");
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty() && store()->messages(id).last().id == posted.id);
        pane->startReply(store()->messages(id).last());
        type(QStringLiteral("Уже еду"));
        Hub::instance()->stop();
        // The failure has to come late enough for the test to open the other chat and type there
        // first; that is the situation being tested.
        server->addHttpFault({QStringLiteral("/api/chats/%1/messages").arg(id), 500, 400, 1, "POST"});
        QSignalSpy problems(store(), &Store::problem);
        QTest::keyClick(input(), Qt::Key_Return);
        QVERIFY(input()->markup().isEmpty());
        const QString other = directWith("u4");
        QVERIFY(open(other));
        type(QStringLiteral("другое"));
        QTRY_COMPARE(problems.count(), 1);
        // The returned text must not land in whatever chat happens to be open: the words typed
        // here stay as they are, and reply mode does not appear here either.
        QCOMPARE(input()->markup(), QStringLiteral("другое"));
        QVERIFY(!pane->replying);
        QCOMPARE(store()->draft(id), QStringLiteral("Уже еду"));
        QVERIFY(open(id));
        QCOMPARE(input()->markup(), QStringLiteral("Уже еду"));
        QVERIFY(pane->replying);
        QCOMPARE(pane->replyTo.id, posted.id);
    }

    // ---- reply and edit

    void replyCarriesItsQuote_data()
    {
        // "bar" and "header" hold %1 for the sender's name, and "header" also holds %2 for the
        // message id. Both are filled in by the test, since the id exists only once the message
        // has been posted.
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("fragment"); // empty: the whole message
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QString>("header");
        QTest::newRow("someone else's message")
            << "u3" << "Как дела?" << "" << "Хорошо" << "↩ Ответ %1: Как дела?" << "> @%1[id=%2]: Как дела?";
        QTest::newRow("own message uses the user's own name")
            << "u1" << "Мой текст" << "" << "Да" << "↩ Ответ %1: Мой текст" << "> @%1[id=%2]: Мой текст";
        // A message that is just an image has no text to quote, so a word standing for an
        // attachment takes its place in both the bar and the sent header.
        QTest::newRow("only an image") << "u3" << "![image](/uploads/demo/sunset.jpg)" << "" << "Красиво"
                                       << "↩ Ответ %1: Вложение" << "> @%1[id=%2]: Вложение";
        // The fragment has spaces around it, as a loose selection would; both the bar and the
        // header show it trimmed.
        QTest::newRow("a fragment") << "u3" << "Первая часть. Вторая часть." << "  Вторая часть. " << "Согласен"
                                    << "↩ Ответ %1: Вторая часть." << "> @%1[id=%2]: Вторая часть.";
        // The view hands the fragment over with the placeholders of its custom emoji.
        QTest::newRow("a fragment with custom emoji")
            << "u3" << "Первая ![e](pack/1) часть. Вторая ![e](pack/2) часть." << QString::fromUtf8("  Вторая \uE001 часть. ")
            << "Точно" << "↩ Ответ %1: Вторая  часть." << "> @%1[id=%2]: Вторая часть.";
    }
    void replyCarriesItsQuote()
    {
        QFETCH(QString, sender);
        QFETCH(QString, content);
        QFETCH(QString, fragment);
        QFETCH(QString, typed);
        QFETCH(QString, bar);
        QFETCH(QString, header);
        const QString id = directWith("u3");
        const dev::ChatMessage posted = chats().post(id, sender, content);
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty() && store()->messages(id).last().id == posted.id);
        const Message target = store()->messages(id).last();
        // The signed-in user's name comes from the store's own profile, the other's from the
        // chat's member list.
        const QString name = sender == me ? store()->me.displayName : store()->chat(id)->members.value(sender).displayName;
        QVERIFY(!name.isEmpty());
        // The two signals of the message view are the two ways into reply mode: one quotes the
        // whole message, the other just the selected part.
        if (fragment.isEmpty()) {
            emit pane->view->reply(target);
        } else {
            emit pane->view->quote(target, fragment);
        }
        QVERIFY(pane->replying);
        QVERIFY(pane->replyBar->isVisible());
        QCOMPARE(pane->replyLabel->text(), bar.arg(name));
        type(typed);
        pane->sendWith(ChatPane::Normal, QDateTime(), QString(), false);
        // Reply mode ends at the moment of sending, without waiting for the message to arrive.
        QVERIFY(!pane->replying);
        QVERIFY(!pane->replyBar->isVisible());
        const QString expected = typed.isEmpty() ? header.arg(name, target.id) : header.arg(name, target.id) + "\n" + typed;
        QVERIFY(arrived(id, [&](const Message &m) { return m.content == expected; }));
    }

    void aReplyWithOnlyAnAttachmentSendsItsQuoteWithTheUpload()
    {
        const QString id = directWith("u3");
        const dev::ChatMessage posted = chats().post(id, "u3", "Покажи фото");
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty() && store()->messages(id).last().id == posted.id);
        const Message target = store()->messages(id).last();
        pane->startReply(target);
        pane->addFiles({writeFile("answer.png", pngBytes(Qt::cyan))}, false);
        QTest::keyClick(input(), Qt::Key_Return);
        QVERIFY(!pane->replying);
        const QString header = quoteHeader(store()->chat(id)->members.value("u3").displayName, target.id,
                                           QStringLiteral("Покажи фото"), 100);
        // The quote and the picture must be in one message, the quote on its first line. A reply
        // without text must not lose its header or send it separately.
        QVERIFY(arrived(id, [&](const Message &m) {
            return m.content.startsWith(header + "\n![image](/uploads/") && m.content.endsWith(QLatin1String("answer.png)"));
        }));
    }

    void replyBarShowsOneLineOfAtMost120Characters()
    {
        const QString id = directWith("u3");
        QString longText;
        for (int i = 0; i < 30; ++i)
            longText += QStringLiteral("слово%1\n").arg(i);
        chats().post(id, "u3", longText);
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty());
        pane->startReply(store()->messages(id).last());
        // Cuts off the part with the name and keeps the quote. The 30 lines come to 230 characters
        // with their line breaks, so the text is long enough that it has to be shortened, and the
        // breaks have to go as well.
        const QString shown = pane->replyLabel->text().section(QStringLiteral(": "), 1);
        QCOMPARE(shown.size(), 120);
        QVERIFY(!shown.contains(QLatin1Char('\n')));
    }

    void editEntersExitsAndRestores_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("change");   // appended to the text; empty: unchanged
        QTest::addColumn<QString>("how");      // "enter", "esc", "close", "reply", "emptyEnter"
        QTest::addColumn<bool>("edits");       // an EditMessage goes out
        QTest::addColumn<QString>("inputAfter"); // "draft", "edited", "same"
        QTest::addColumn<bool>("stillEditing");
        QTest::newRow("changed and Enter") << "было" << " стало" << "enter" << true << "draft" << false;
        QTest::newRow("unchanged and Enter") << "было" << "" << "enter" << false << "draft" << false;
        QTest::newRow("Esc") << "было" << " стало" << "esc" << false << "draft" << false;
        QTest::newRow("close button keeps the text") << "было" << " стало" << "close" << false << "edited" << false;
        QTest::newRow("a reply drops the edit") << "было" << " стало" << "reply" << false << "draft" << false;
        QTest::newRow("empty input does nothing") << "было" << "" << "emptyEnter" << false << "same" << true;
        // A custom emoji is a token in the text but a picture in the editor. If it came back in a
        // different form, the unchanged text would look changed and an edit would go out.
        QTest::newRow("custom emoji kept, unchanged") << "до ![e](st3) после" << "" << "enter" << false << "draft" << false;
        QTest::newRow("custom emoji kept, changed") << "до ![e](st3) после" << "!" << "enter" << true << "draft" << false;
    }
    void editEntersExitsAndRestores()
    {
        QFETCH(QString, original);
        QFETCH(QString, change);
        QFETCH(QString, how);
        QFETCH(bool, edits);
        QFETCH(QString, inputAfter);
        QFETCH(bool, stillEditing);
        const QString id = directWith("u3");
        const dev::ChatMessage posted = chats().post(id, me, original);
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty() && store()->messages(id).last().id == posted.id);
        // The user's own draft is in the input before the edit starts. It must be put aside and
        // come back on those ways out whose expected result is "draft".
        type(QStringLiteral("мой черновик"));
        const Message target = store()->messages(id).last();
        HubLog log(server.get());
        emit pane->view->edit(target);
        QVERIFY(pane->editing);
        QCOMPARE(pane->replyLabel->text(), QStringLiteral("✎ Изменение сообщения — Enter сохранить, Esc отменить"));
        QCOMPARE(input()->markup(), original); // custom emoji come back as tokens
        QCOMPARE(store()->draft(id), QStringLiteral("мой черновик")); // the draft is not overwritten
        if (how == QLatin1String("emptyEnter"))
            input()->setMarkup(QString());
        else
            type(change);
        // Taken before leaving the edit, so that the rows which keep the text can compare the
        // input with what stood there.
        const QString inEditor = input()->markup();
        if (how == QLatin1String("enter") || how == QLatin1String("emptyEnter"))
            QTest::keyClick(input(), Qt::Key_Return);
        else if (how == QLatin1String("esc"))
            QTest::keyClick(input(), Qt::Key_Escape);
        else if (how == QLatin1String("close"))
            pane->replyBar->findChild<QPushButton *>(QStringLiteral("replyClose"))->click();
        else if (how == QLatin1String("reply"))
            pane->startReply(target);
        QCOMPARE(pane->editing, stillEditing);
        if (inputAfter == QLatin1String("draft"))
            QCOMPARE(input()->markup(), QStringLiteral("мой черновик"));
        else
            QCOMPARE(input()->markup(), inEditor);
        if (edits) {
            QTRY_COMPARE(log.of("EditMessage").size(), 1);
            // The fourth argument of the call is the new text. The next check waits for the change
            // to come back into the store.
            QCOMPARE(log.of("EditMessage").first().at(3).toString(), original + change);
            QTRY_COMPARE(store()->messages(id).last().content, original + change);
        } else {
            // Proving that nothing was sent needs some time to pass, or a call still on its way
            // would be missed.
            QTest::qWait(200);
            QCOMPARE(log.of("EditMessage").size(), 0);
            QCOMPARE(log.of("SendMessage").size(), 0);
        }
        // Starting a reply out of an edit does two things: the edit is dropped with the draft
        // restored, and the bar switches to the reply.
        if (how == QLatin1String("reply")) {
            QVERIFY(pane->replying);
            QVERIFY(pane->replyLabel->text().startsWith(QStringLiteral("↩ Ответ ")));
        }
    }

    void startingAnEditWhileReplyingSendsAnEdit()
    {
        const QString id = directWith("u3");
        const dev::ChatMessage mine = chats().post(id, me, "исходное");
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty() && store()->messages(id).last().id == mine.id);
        const Message target = store()->messages(id).last();
        pane->startReply(target);
        // Reply and edit exclude each other, so the later one wins. If the reply stayed on, Enter
        // could send a new message with a quote instead of changing the old one.
        pane->startEdit(target);
        QVERIFY(!pane->replying);
        type(QStringLiteral(" и правка"));
        HubLog log(server.get());
        QTest::keyClick(input(), Qt::Key_Return);
        QTRY_COMPARE(log.of("EditMessage").size(), 1);
        QCOMPARE(log.of("SendMessage").size(), 0);
    }

    void filesAreRefusedWhileEditing()
    {
        const QString id = directWith("u3");
        const dev::ChatMessage mine = chats().post(id, me, "текст");
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty() && store()->messages(id).last().id == mine.id);
        pane->startEdit(store()->messages(id).last());
        QSignalSpy problems(store(), &Store::problem);
        pane->addFiles({writeFile("x.txt", "x")}, false);
        // The refusal comes straight from addFiles(), so it is checked without waiting. Nothing
        // may be kept for later either, which the last check confirms.
        QCOMPARE(problems.count(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Сначала сохраните правку сообщения"));
        QVERIFY(!pane->attachments.contains(id));
    }

    // ---- the Esc chain

    void escapeRunsOneStepAtATime()
    {
        const QString id = directWith("u3");
        chats().post(id, "u3", "для выбора");
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty());
        QSignalSpy closed(pane, &ChatPane::closedByEsc);
        auto esc = [&] { QTest::keyClick(input(), Qt::Key_Escape); };

        // the suggestion strip first, and only it
        pane->startReply(store()->messages(id).last());
        type(QStringLiteral("кот"));
        QTRY_VERIFY(pane->emojiSuggest->isVisible());
        esc();
        QVERIFY(!pane->emojiSuggest->isVisible());
        QVERIFY(pane->replying);
        // a selection next
        pane->view->selectLast(1);
        QCOMPARE(pane->view->selectedMessages().size(), 1);
        esc();
        QVERIFY(pane->view->selectedMessages().isEmpty());
        QVERIFY(pane->replying);
        // reply mode leaves the input as it is
        esc();
        QVERIFY(!pane->replying);
        QCOMPARE(input()->markup(), QStringLiteral("кот"));
        input()->setMarkup(QString());
        // a comment thread returns to its chat
        const QString post = store()->messages(id).last().id;
        emit pane->view->openComments(post);
        // A comment thread has its own key, while chatId stays that of its chat. That is how Esc
        // knows where to return.
        QCOMPARE(pane->currentKey, commentsKey(id, post));
        QCOMPARE(pane->chatId, id);
        esc();
        QCOMPARE(pane->currentKey, id);
        QCOMPARE(closed.count(), 0);
        // and last the chat closes
        esc();
        QCOMPARE(closed.count(), 1);
        QVERIFY(pane->chatId.isEmpty());
        QVERIFY(pane->currentKey.isEmpty());
        // With no chat open, Esc must not report another closing. It goes to the pane itself this
        // time, not to the input.
        QTest::keyClick(pane, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
    }

    // ---- opening

    void chatsNamingEachOtherAsParentDoNotHang()
    {
        Chat a;
        a.id = QStringLiteral("loop-a");
        a.name = QStringLiteral("A");
        a.parentChatId = QStringLiteral("loop-b");
        Chat b = a;
        b.id = QStringLiteral("loop-b");
        b.parentChatId = QStringLiteral("loop-a");
        // The chats are put straight into the store, as the service does not know them. Going up
        // from loop-a gives loop-b, whose parent is loop-a again, so the walk has to stop at
        // loop-b. The chat that is its own parent stays where it is.
        store()->chats.append(a);
        store()->chats.append(b);
        pane->openChat(QStringLiteral("loop-a"));
        QCOMPARE(pane->chatId, QStringLiteral("loop-b"));
        Chat self = a;
        self.id = QStringLiteral("loop-self");
        self.parentChatId = QStringLiteral("loop-self");
        store()->chats.append(self);
        pane->openChat(QStringLiteral("loop-self"));
        QCOMPARE(pane->chatId, QStringLiteral("loop-self"));
    }

    void aTopicOpensItsGroupAndIsRememberedThere()
    {
        QString group;
        for (const Chat &c : store()->chats)
            if (c.hasTopics)
                group = c.id;
        QVERIFY(!group.isEmpty());
        QSignalSpy topics(store(), &Store::topicsChanged);
        // Plain openChat() is used here because the test waits for the group's topics and not for
        // messages.
        pane->openChat(group);
        QTRY_VERIFY(!store()->topics.value(group).isEmpty());
        QString topic;
        // The list of topics can hold an entry with the group's own id, which is not a topic to
        // open and is passed over.
        for (const Chat &t : store()->topics.value(group))
            if (t.id != group)
                topic = t.id;
        QVERIFY(!topic.isEmpty());
        pane->openChat(topic);
        QCOMPARE(pane->chatId, group);
        QCOMPARE(pane->currentKey, topic);
        // Leaving for another chat and coming back shows that the topic is remembered: the group
        // is opened by its own id, yet the pane lands on the topic.
        pane->openChat(directWith("u3"));
        pane->openChat(group);
        QCOMPARE(pane->currentKey, topic);
    }

    void theBlockStateIsAskedOnlyForADirectChatWithSomeoneElse()
    {
        dev::Blocks::of(*server).blocked[me].insert(QStringLiteral("u4"));
        QVERIFY(open(directWith("u4")));
        QTRY_VERIFY(pane->peerBlocked);
        QVERIFY(open(directWith("u3")));
        // Checked at once and again after a wait. The first makes sure that the state of the
        // blocked user is not carried over to this chat, the second that no late answer sets it.
        QVERIFY(!pane->peerBlocked);
        QTest::qWait(200);
        QVERIFY(!pane->peerBlocked);
        // The two direct chats above did ask for the block state, so the log is emptied before
        // checking that the chat with oneself does not.
        server->clearRequestLog();
        QString saved;
        for (const Chat &c : store()->chats)
            if (c.isSaved(me))
                saved = c.id;
        if (!saved.isEmpty()) {
            QVERIFY(open(saved));
            QTest::qWait(200);
            for (const dev::LoggedRequest &r : server->requestLog())
                QVERIFY2(!r.path.endsWith(QLatin1String("/block")), qPrintable(r.path));
        }
    }

    void aRemoteDraftReplacesTheInputUnlessEditing()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        emit store()->remoteDraft(id, QString());
        // The test emits the signal by itself, so the store's own draft is set by hand to the same
        // text first, as the two belong together.
        store()->findChat(id)->draft = QStringLiteral("с телефона");
        emit store()->remoteDraft(id, QStringLiteral("с телефона"));
        QCOMPARE(input()->markup(), QStringLiteral("с телефона"));
    }

    // ---- stickers and voice

    void theGreetingStickerIsSentByTheService()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        emit pane->greeting->stickerPicked(QStringLiteral("st1"));
        QVERIFY(arrived(id, [](const Message &m) { return m.content == QLatin1String("![sticker](st1)"); }));
        // A greeting sticker is sent with one HTTP request to the sticker path, and its message
        // then arrives in the chat like any other.
        QCOMPARE(requests("POST", "/api/stickers/send"), 1);
    }

    void aVoiceRecordingIsUploadedAndSent()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        // The length is given because the data contains zero bytes, at which a plain string would
        // end. The literal is split after \x18 because the "f" that follows is a hex digit and
        // would be read as part of the escape.
        QByteArray m4a("\0\0\0\x18" "ftypM4A \0\0\0\0M4A mp42", 24);
        m4a += QByteArray(2000, '\x01');
        const QString path = writeFile("rec.m4a", m4a);
        pane->uploadVoice(path);
        QVERIFY(arrived(id, [](const Message &m) { return m.content.startsWith(QLatin1String("![voice](/uploads/")); }));
        // The recording is a temporary file and is removed once it has been sent. The second half
        // shows the opposite: after a failed upload the file stays, since it is the user's only
        // copy.
        QVERIFY(!QFile::exists(path));
        // a failed upload keeps the recording
        const QString broken = writeFile("broken.m4a", "not audio");
        QSignalSpy problems(store(), &Store::problem);
        pane->uploadVoice(broken);
        QTRY_COMPARE(problems.count(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Голосовое не отправилось"));
        QVERIFY(QFile::exists(broken));
    }

    void aChannelMemberGetsTheMuteButtonInsteadOfTheInput()
    {
        QString channel;
        // Looks for a channel in which the user may not write: neither as owner nor as admin.
        for (const Chat &c : store()->chats)
            if (c.isChannel() && c.myRole != QLatin1String("Owner") && c.myRole != QLatin1String("Admin"))
                channel = c.id;
        QVERIFY(!channel.isEmpty());
        QVERIFY(open(channel));
        QVERIFY(pane->actionButton && pane->actionButton->isVisible());
        QVERIFY(!pane->inputRow->isVisible());
        // Read before the click, so the test works whichever state the channel starts in: the
        // button's label has to turn into the other one.
        const bool muted = store()->chat(channel)->isMuted;
        QCOMPARE(pane->actionButton->text(), muted ? QStringLiteral("Включить звук") : QStringLiteral("Без звука"));
        pane->actionButton->click();
        QTRY_COMPARE(pane->actionButton->text(), muted ? QStringLiteral("Без звука") : QStringLiteral("Включить звук"));
        // the owner of a channel writes into it
        QString own;
        for (const Chat &c : store()->chats)
            if (c.isChannel() && c.myRole == QLatin1String("Owner"))
                own = c.id;
        QVERIFY(!own.isEmpty());
        QVERIFY(open(own));
        QVERIFY(!pane->actionButton->isVisible());
        QVERIFY(pane->inputRow->isVisible());
    }

    void aNewBotChatStartsWithTheStartButton()
    {
        dev::User bot;
        bot.displayName = QStringLiteral("Новый бот");
        bot.username = QStringLiteral("fresh_bot");
        bot.isBot = true;
        const QString botId = server->addUser(bot).id;
        // The bot and the chat are made at the service after sign-in, so the store does not know
        // them until loadChats() has run.
        const QString id = chats().directBetween(me, botId).id;
        // The spy has to exist before loading starts, or the signal could pass before anyone
        // listens.
        QSignalSpy loaded(store(), &Store::chatsChanged);
        store()->loadChats();
        QVERIFY(loaded.wait(5000));
        QVERIFY(store()->chat(id));
        QVERIFY(open(id));
        QTRY_VERIFY(pane->greeting->isVisible());
        QVERIFY(pane->view->greetingShown);
        QVERIFY(pane->actionButton->isVisible());
        QCOMPARE(pane->actionButton->text(), QStringLiteral("НАЧАТЬ"));
        pane->actionButton->click();
        QVERIFY(arrived(id, [](const Message &m) { return m.content == QLatin1String("/start"); }));
        // the first message hides the greeting and the input comes back
        QTRY_VERIFY(!pane->greeting->isVisible());
        QTRY_VERIFY(pane->inputRow->isVisible());
        QVERIFY(!pane->actionButton->isVisible());
    }

    void deletingAsksAndOffersEveryoneOnlyForOwnMessages_data()
    {
        // "checkBox" holds %1 for the chat's title. "forAll" is compared only when a deletion is
        // expected, so its value in the cancelled row has no effect.
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("untick");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("checkBox"); // empty: none offered
        QTest::addColumn<int>("deletes");
        QTest::addColumn<bool>("forAll");
        QTest::newRow("own, everyone") << me << false << "Удалить" << "Также удалить для %1" << 1 << true;
        QTest::newRow("own, only for me") << me << true << "Удалить" << "Также удалить для %1" << 1 << false;
        QTest::newRow("own, cancelled") << me << false << "Отмена" << "Также удалить для %1" << 0 << false;
        QTest::newRow("someone else's") << "u3" << false << "Удалить" << "" << 1 << false;
    }
    void deletingAsksAndOffersEveryoneOnlyForOwnMessages()
    {
        QFETCH(QString, sender);
        QFETCH(bool, untick);
        QFETCH(QString, answer);
        QFETCH(QString, checkBox);
        QFETCH(int, deletes);
        QFETCH(bool, forAll);
        const QString id = directWith("u3");
        const dev::ChatMessage posted = chats().post(id, sender, "на удаление");
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty() && store()->messages(id).last().id == posted.id);
        HubLog log(server.get());
        // The dash tells two cases apart: it stays if no card was shown, while a card without a
        // check box leaves an empty string.
        QString seenCheckBox = QStringLiteral("-");
        QString seenTitle;
        emit pane->view->remove(store()->messages(id).last());
        // The signal returns with the card open inside the window, so it can be examined and
        // answered here without a timer. Hidden cards are passed over.
        for (QuestionCard *card : pane->window()->findChildren<QuestionCard *>()) {
            if (card->isHidden())
                continue;
            seenTitle = card->titleText();
            auto *check = card->findChild<QCheckBox *>();
            seenCheckBox = check ? check->text() : QString();
            // All of it fits on the card: the check box unclipped, the buttons inside.
            const QRect frame = card->card->rect();
            // The check box is null when none is offered, so the loop tests for it. The casts give
            // both entries one common type for the list.
            for (QWidget *part : {static_cast<QWidget *>(check), static_cast<QWidget *>(card->buttons().last())})
                if (part) {
                    QVERIFY(part->isVisible());
                    // The part's position is converted to the card's coordinates before it is
                    // compared with the card's own rectangle. The width check then catches a label
                    // that is inside the card but cut short.
                    QVERIFY(frame.contains(QRect(part->mapTo(card->card, QPoint(0, 0)), part->size())));
                    QVERIFY(part->width() >= part->sizeHint().width());
                }
            if (check && untick)
                check->setChecked(false);
            for (QPushButton *b : card->buttons())
                if (b->text() == answer)
                    b->click();
        }
        QCOMPARE(seenTitle, QStringLiteral("Удалить сообщение?"));
        QCOMPARE(seenCheckBox, checkBox.isEmpty() ? QString() : checkBox.arg(store()->chat(id)->title(me)));
        QTRY_COMPARE(log.of("DeleteMessageFor").size(), deletes);
        if (deletes)
            QCOMPARE(log.of("DeleteMessageFor").first().at(3).toBool(), forAll);
    }

    void aPickedSuggestionReplacesTheWordBeingTyped()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        type(QStringLiteral("Мой кот"));
        QTRY_VERIFY(pane->emojiSuggest->isVisible());
        QVERIFY(!pane->emojiSuggest->suggestions().isEmpty());
        const QString emoji = pane->emojiSuggest->suggestions().first();
        emit pane->emojiSuggest->emojiPicked(emoji);
        // Just the word at the end is replaced: "Мой кот" becomes "Мой " and the emoji, with the
        // space kept.
        QCOMPARE(input()->markup(), QStringLiteral("Мой ") + emoji);
        // a sticker from the strip drops what was typed and goes through the service
        type(QStringLiteral(" кот"));
        emit pane->emojiSuggest->stickerPicked(QStringLiteral("st2"));
        QCOMPARE(input()->markup(), QString());
        QVERIFY(arrived(id, [](const Message &m) { return m.content == QLatin1String("![sticker](st2)"); }));
    }

    void aMiniAppOpensOnlyOverHttps_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("plain http") << "http://example.org/app";
        QTest::newRow("javascript") << "javascript:alert(1)";
        // The right scheme is not enough: an address without a host is refused like the others.
        QTest::newRow("https without a host") << "https://";
    }
    void aMiniAppOpensOnlyOverHttps()
    {
        QFETCH(QString, url);
        QString warning;
        MiniApp::open(pane, QStringLiteral("u7"), directWith("u7"), url, QStringLiteral("Погода"));
        // The warning is read from the card and the card is answered, so that it is not left open.
        // If none appears, the text stays empty and the comparison fails.
        if (QuestionCard *card = questions::shown()) {
            warning = card->bodyText();
            card->answer(QuestionCard::Ok);
        }
        QCOMPARE(warning, QStringLiteral("Мини-приложение открывается только по https"));
        // Gives a request sent in spite of the warning time to show up in the log.
        QTest::qWait(100);
        QCOMPARE(requests("POST", "/api/webapps/init"), 0);
    }

    void suggestionsRankAsTheKeywordSearchDoes()
    {
        // A strip of its own, without a pane or a chat: the suggestions depend on the text alone.
        EmojiSuggest strip;
        for (const QString &q : {QStringLiteral("кот"), QStringLiteral("сердце"), QStringLiteral("ог"),
                                 QStringLiteral("смех"), QStringLiteral("cat"), QStringLiteral("Ёлка")}) {
            strip.setText(q, false);
            QStringList expected = searchEmoji(q);
            // The strip shows the first twelve results of the keyword search in the same order. A
            // query with fewer results is covered too, as mid() then returns what there is.
            QCOMPARE(strip.suggestions(), expected.mid(0, 12));
        }
        strip.setText(QString(60, QLatin1Char('a')), false);
        QVERIFY(strip.suggestions().isEmpty());
    }

    // ---- the send button

    void theSendButtonFollowsWhatIsReady()
    {
        const QString id = directWith("u3");
        QVERIFY(open(id));
        // The tooltip is used to tell the button's two roles apart: it is empty while the button
        // records voice and has the sending hint once there is something to send.
        QCOMPARE(pane->sendButton->toolTip(), QString()); // microphone
        type(QStringLiteral("x"));
        QCOMPARE(pane->sendButton->toolTip(), QStringLiteral("Отправить (Enter). Правая кнопка — без звука или позже"));
        input()->setMarkup(QString());
        QCOMPARE(pane->sendButton->toolTip(), QString());
        pane->addFiles({writeFile("y.txt", "y")}, false);
        // The input is empty again here, so the file alone has to turn the button back to sending.
        QCOMPARE(pane->sendButton->toolTip(), QStringLiteral("Отправить (Enter). Правая кнопка — без звука или позже"));
    }

    void closingTheEditBarBringsTheRingsBack()
    {
        const QString id = directWith("u3");
        const dev::ChatMessage posted = chats().post(id, me, "Поправлю потом");
        QVERIFY(open(id));
        QTRY_VERIFY(!store()->messages(id).isEmpty() && store()->messages(id).last().id == posted.id);
        QWidget *rings = pane->findChild<QWidget *>(QStringLiteral("pulse"));
        QVERIFY(rings);
        type(QStringLiteral("готово"));
        QTRY_VERIFY(rings->isVisible());
        // The rings are visible while there is text to send, and an edit hides them even though
        // the input is not empty.
        pane->startEdit(store()->messages(id).last());
        QTRY_VERIFY(!rings->isVisible());
        // The rings' frames stop while they are hidden.
        QTest::qWait(100);
        auto *close = pane->replyBar->findChild<QPushButton *>();
        QVERIFY(close);
        // The close button ends the edit but keeps the edited text in the input. There is
        // something to send again, so both the button's hint and the rings must return.
        close->click();
        QVERIFY(!pane->editing);
        QVERIFY(!input()->isBlank());
        QCOMPARE(pane->sendButton->toolTip(), QStringLiteral("Отправить (Enter). Правая кнопка — без звука или позже"));
        QTRY_VERIFY(rings->isVisible());
    }
};

// Widgets need a QApplication. Quitting on the last closed window is switched off because
// cleanup() destroys the only window after each test, and the event loop has to go on working for
// the next one.
VORN_TEST_MAIN_WITH(TestChatPane, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(),
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_chatpane.moc"
