// The program's binding of the call media library: event texts split into fields, list texts
// read and parsed, frames kept newest-first with one notification per burst, and the real library
// loaded from the program's folder, started and stopped (also by an engine going away mid-call).
#include "calls/callengine.h"
#include "tests/testenv.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <QSettings>

#include <algorithm>
#include <cstring>

namespace {

// Gives a test an engine of its own beside the shared CallEngine::instance(), one it can delete in
// the middle of a session.
class OwnEngine : public CallEngine
{
public:
    OwnEngine() = default;
};

// A list function whose text grows between the length call and the copy.
int growCalls = 0;
// Shared by both list functions below, so it is set again before each read.
QByteArray growText;
// Copies at most size - 1 bytes plus a terminating zero, but returns the full length whatever
// fitted. The caller sees from a result that is not smaller than its buffer that the text was cut.
int growingList(char *buffer, int size)
{
    ++growCalls;
    // The first call is the one that asks for the length. Growing on the second makes that length
    // too small for the copy.
    if (growCalls == 2)
        growText += "window\t77\tНовое окно\n";
    if (buffer && size > 0) {
        const int n = std::min(int(growText.size()), size - 1);
        std::memcpy(buffer, growText.constData(), size_t(n));
        buffer[n] = 0;
    }
    return int(growText.size());
}

// One that grows on every call: the unfinished last line is dropped.
int alwaysGrowing(char *buffer, int size)
{
    // Each call adds a line, so a buffer sized by the previous answer is always too short. The
    // length so far serves as the id, which gives each line its three fields.
    growText += "window\t" + QByteArray::number(growText.size()) + "\tокно\n";
    if (buffer && size > 0) {
        // The cut falls wherever the buffer ends, which may be inside a line or even inside a
        // Cyrillic letter of two bytes.
        const int n = std::min(int(growText.size()), size - 1);
        std::memcpy(buffer, growText.constData(), size_t(n));
        buffer[n] = 0;
    }
    return int(growText.size());
}

} // namespace

// The parsing cases call static functions of CallEngine and need no session. The cases that start
// a session on the shared engine stop it again, since the cases after them use the same object.
class TestCallEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The kind decides how many fields there are, and the last field takes all that remains. A
    // "state" has two, so "state\n0\nconnected\nx" gives "0" and "connected\nx"; an unknown kind
    // has one.
    void eventTextsSplitIntoTheFieldsOfTheirKind_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("fields");
        // A session description contains line breaks itself, so splitting at each of them would
        // tear it apart.
        const QString sdp = QStringLiteral("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n");
        QTest::newRow("sdp keeps its lines") << QStringLiteral("sdp\n0\noffer\n") + sdp << "sdp"
                                             << QStringList{"0", "offer", sdp};
        QTest::newRow("kind alone") << "state" << "state" << QStringList{};
        QTest::newRow("one field") << "state\n0" << "state" << QStringList{"0"};
        QTest::newRow("last field keeps the rest") << "state\n0\nconnected\nx" << "state"
                                                   << QStringList{"0", "connected\nx"};
        QTest::newRow("unknown kind is one field") << "hello\na\nb" << "hello" << QStringList{"a\nb"};
        QTest::newRow("trailing newline gives an empty last field") << "state\n0\n" << "state" << QStringList{"0", ""};
        QTest::newRow("ice") << "ice\n0\naudio\n0\ncandidate:1 1 udp 1 127.0.0.1 5000 typ host" << "ice"
                             << QStringList{"0", "audio", "0", "candidate:1 1 udp 1 127.0.0.1 5000 typ host"};
        QTest::newRow("empty") << "" << "" << QStringList{};
    }
    void eventTextsSplitIntoTheFieldsOfTheirKind()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QStringList, fields);
        QString gotKind;
        QStringList gotFields;
        CallEngine::splitEvent(text, &gotKind, &gotFields);
        QCOMPARE(gotKind, kind);
        QCOMPARE(gotFields, fields);
    }

    // Calls the library's callback by hand, with the engine as its context pointer. The null text
    // must not be dropped: it arrives first, as an event with an empty kind and no fields.
    void aNullEventTextIsStillDeliveredOnTheGuiThread()
    {
        OwnEngine engine;
        QSignalSpy events(&engine, &CallEngine::event);
        CallEngine::onEvent(&engine, nullptr);
        CallEngine::onEvent(&engine, "track\n0\nvideo\nstream\ntrack-1");
        QCOMPARE(events.count(), 0); // queued, never inside the library's callback
        // Waiting runs the event loop, which delivers both queued events in the order they were
        // reported.
        QTRY_COMPARE(events.count(), 2);
        QCOMPARE(events.at(0).at(0).toString(), QString());
        QCOMPARE(events.at(0).at(1).toStringList(), QStringList());
        // A "track" has four fields, the peer number among them.
        QCOMPARE(events.at(1).at(1).toStringList(), (QStringList{"0", "video", "stream", "track-1"}));
    }

    // A line needs three parts divided by tabs, and the third keeps further tabs.
    void listsKeepTabsInNamesAndDropShortLines()
    {
        const QList<CallDevice> devices = CallEngine::parseDevices(
            QStringLiteral("mic\t0\tМикрофон\tUSB\n\nspeaker\t1\n camera\tcam-1\tКамера\n"));
        // Of the four lines two remain: the empty one has no parts and "speaker\t1" has only two.
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices.at(0).kind, QStringLiteral("mic"));
        QCOMPARE(devices.at(0).name, QStringLiteral("Микрофон\tUSB"));
        // Nothing is trimmed, so the leading space stays part of the kind.
        QCOMPARE(devices.at(1).kind, QStringLiteral(" camera"));
        QVERIFY(CallEngine::parseDevices(QString()).isEmpty());

        const QList<ScreenSource> sources = CallEngine::parseScreenSources(
            QStringLiteral("screen\t388\tЭкран\nWindow\t5\tНе окно\nwindow\tx12\tОкно\twith tab\n"));
        QCOMPARE(sources.size(), 3);
        QVERIFY(!sources.at(0).window);
        QCOMPARE(sources.at(0).id, 388);
        QVERIFY(!sources.at(1).window); // the kind is compared exactly
        QVERIFY(sources.at(2).window);
        // "x12" is not a number and gives id 0, yet the line is kept.
        QCOMPARE(sources.at(2).id, 0);
        QCOMPARE(sources.at(2).title, QStringLiteral("Окно\twith tab"));
    }

    // readList() asks for the length, then copies. Here the length covers one line while the copy
    // already finds two, so only another read with a larger buffer can bring both.
    void aListThatGrowsBetweenTheTwoCallsIsReadAgainWhole()
    {
        growCalls = 0;
        growText = "screen\t1\tЭкран\n";
        const QString text = CallEngine::readList(&growingList);
        QCOMPARE(text, QStringLiteral("screen\t1\tЭкран\nwindow\t77\tНовое окно\n"));
        QCOMPARE(CallEngine::parseScreenSources(text).size(), 2);

        growText = "screen\t1\tЭкран\n";
        const QString cut = CallEngine::readList(&alwaysGrowing);
        // However often it is read, this list has outgrown the buffer. What is returned must
        // therefore end at a line break, and each line must still have its three parts.
        QVERIFY(cut.endsWith(QLatin1Char('\n')));
        for (const QString &line : cut.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QCOMPARE(line.split(QLatin1Char('\t')).size(), 3);
    }

    // The frames are handed over without returning to the event loop, so all twenty arrive before
    // the first notification can be delivered.
    void aBurstOfFramesGivesOneNotificationAndTheNewestFrame()
    {
        OwnEngine engine;
        QSignalSpy ready(&engine, &CallEngine::frameReady);
        QImage image(64, 36, QImage::Format_RGB32);
        for (int i = 0; i < 20; ++i) {
            image.fill(QColor(i * 10, 0, 0));
            CallEngine::onFrame(&engine, "remote-1", image.constBits(), 64, 36, int(image.bytesPerLine()));
        }
        QTRY_COMPARE(ready.count(), 1);
        // The wait above ends at the first notification; this pause lets a second one show itself.
        QTest::qWait(20);
        QCOMPARE(ready.count(), 1);
        // The last round has i = 19, and 19 * 10 gives a red of 190.
        QCOMPARE(engine.frame(QStringLiteral("remote-1")).pixelColor(3, 3), QColor(190, 0, 0));
        // Once a notification has been delivered, the next frame must cause a new one, or the
        // picture would stand still after the first burst.
        CallEngine::onFrame(&engine, "remote-1", image.constBits(), 64, 36, int(image.bytesPerLine()));
        QTRY_COMPARE(ready.count(), 2);
        QVERIFY(engine.frame(QStringLiteral("other")).isNull());
        // Nonsense from the library is dropped, not read past its end.
        CallEngine::onFrame(&engine, "bad", image.constBits(), 64, 36, 10);
        // A row of 64 pixels at four bytes takes 256 bytes. The call above gives a stride of 10,
        // too short for a row; this one has the right stride but no pixels.
        CallEngine::onFrame(&engine, "bad", nullptr, 64, 36, 256);
        QTest::qWait(10);
        QVERIFY(engine.frame(QStringLiteral("bad")).isNull());
    }

    // The setting may be one text with a server on each line, where blank lines are dropped and
    // spaces trimmed, or a ready list of strings. With no setting the list is empty.
    void noIceServerIsBuiltIn()
    {
        QSettings().remove(QStringLiteral("iceServers"));
        QVERIFY(CallEngine::defaultIceServers().isEmpty());
        QSettings().setValue(QStringLiteral("iceServers"), QStringLiteral("stun:127.0.0.1:3478\n\n turn:127.0.0.1:3478|u|p "));
        QCOMPARE(CallEngine::defaultIceServers(), (QStringList{"stun:127.0.0.1:3478", "turn:127.0.0.1:3478|u|p"}));
        QSettings().setValue(QStringLiteral("iceServers"), QStringList{"stun:127.0.0.1:1"});
        QCOMPARE(CallEngine::defaultIceServers(), QStringList{"stun:127.0.0.1:1"});
        // Removed again so that the value doesn't reach later cases through the settings.
        QSettings().remove(QStringLiteral("iceServers"));
    }

    // The order matters: load the library, try the guarded calls without a session, then start one
    // and make an offer. Offers are made asynchronously, so the result is awaited as an "sdp"
    // event.
    void theLibraryLoadsFromTheProgramFolderAndRunsASession()
    {
        CallEngine *engine = CallEngine::instance();
        QVERIFY2(engine->load(), qPrintable(engine->error));
        QVERIFY(engine->error.isEmpty());
        // Guarded operations without a session do nothing.
        QVERIFY(!engine->setCamera(true, QString()));
        QVERIFY(!engine->shareScreen(true, 15, 2500));
        engine->stop();
        QVERIFY(!engine->isStarted());

        QSignalSpy events(engine, &CallEngine::event);
        QVERIFY(engine->start(false, 1, {}));
        QVERIFY(engine->start(true, 2, {QStringLiteral("stun:127.0.0.1:9")})); // the running session stays
        const QList<CallDevice> devices = engine->devices();
        QVERIFY(std::any_of(devices.begin(), devices.end(), [](const CallDevice &d) { return d.kind == QLatin1String("mic"); }));
        engine->createOffer(0);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(events.begin(), events.end(),
                                             [](const QList<QVariant> &e) { return e.at(0).toString() == QLatin1String("sdp"); }),
                                 10000);
        for (const QList<QVariant> &e : events)
            if (e.at(0).toString() == QLatin1String("sdp")) {
                const QStringList f = e.at(1).toStringList();
                // The three fields are the peer number, the type of description and its text.
                QCOMPARE(f.size(), 3);
                QCOMPARE(f.at(1), QStringLiteral("offer"));
                QVERIFY(f.at(2).contains(QLatin1String("m=audio")));
            }
        engine->stop();
        QVERIFY(!engine->isStarted());
        // No picture of the ended session may be left for the next one to show.
        QVERIFY(engine->frame(QStringLiteral("local")).isNull());
    }

    // Window titles depend on what is running, so the only demand is one entry that is a whole
    // screen.
    void theScreenSourcesOfTheTestDisplayAreListed()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X server");
        const QList<ScreenSource> sources = CallEngine::instance()->screenSources();
        QVERIFY(std::any_of(sources.begin(), sources.end(), [](const ScreenSource &s) { return !s.window; }));
    }

    void anEngineGoingAwayMidCallStopsItsSessionFirst()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X server to share");
        // Ends any session of the shared engine, so that the new engine's session is the only one
        // running.
        CallEngine::instance()->stop();
        auto *engine = new OwnEngine;
        QVERIFY(engine->load());
        QVERIFY(engine->start(true, 1, {}));
        QSignalSpy ready(engine, &CallEngine::frameReady);
        QVERIFY(engine->shareScreen(true, 30, 2500));
        // Waits for real frames, so that the engine is deleted while the capture is at work and
        // not before it has begun.
        QTRY_VERIFY_WITH_TIMEOUT(ready.count() > 0, 10000);
        // Frames are still coming from the capture thread: destruction stops the session, so no
        // callback reaches the freed engine.
        delete engine;
        // Gives a callback that is still under way time to arrive while the test is running.
        QTest::qWait(300);
        // Deleting one engine must leave the library able to start a session for another.
        QVERIFY(CallEngine::instance()->start(false, 1, {}));
        CallEngine::instance()->stop();
    }
};

// The parentheses make the two qputenv calls one macro argument; a bare comma between them would
// split it in two.
VORN_TEST_MAIN_WITH(TestCallEngine, QApplication, QStringLiteral("VornArdis"),
                    (qputenv("VORN_CALL_HEADLESS_AUDIO", "1"), qputenv("VORN_CALL_LOOPBACK_ICE", "1")), (void)0)
#include "tst_callengine.moc"
