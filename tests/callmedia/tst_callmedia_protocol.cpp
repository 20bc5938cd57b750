// The text side of the call media library on its own: event texts, the list-buffer copy, ICE
// server strings, screen titles and the local frame clock.
#include "callmedia/protocol.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace vorncall;

class CallMediaProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void eventTextsJoinFieldsWithNewlinesOnly()
    {
        // The event name comes first and there is no newline after the last field.
        QCOMPARE(eventText("state", {"0", "connected"}), std::string("state\n0\nconnected"));
        QCOMPARE(eventText("remote", {"1"}), std::string("remote\n1"));
        // An SDP keeps its CRLF line ends; a missing stream id leaves an empty field.
        QCOMPARE(eventText("sdp", {"0", "offer", "v=0\r\ns=-\r\n"}), std::string("sdp\n0\noffer\nv=0\r\ns=-\r\n"));
        // The empty field shows as two newlines in a row, which keeps "t1" in fifth place. Leaving
        // it out would shift the fields behind it. Newlines inside a field are not escaped either:
        // the SDP above can be recovered by splitting at the first three newlines and taking the
        // rest.
        QCOMPARE(eventText("track", {"0", "video", "", "t1"}), std::string("track\n0\nvideo\n\nt1"));
        QCOMPARE(eventText("error", {"Не удалось открыть звук"}), std::string("error\nНе удалось открыть звук"));
    }

    void listCopyReportsFullLengthWhateverTheBuffer_data()
    {
        // The size is what the copy is told it may use, terminating NUL included, so at most size
        // - 1 characters of text arrive.
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("copied");
        QTest::newRow("one byte holds only the NUL") << 1 << QByteArray();
        QTest::newRow("four bytes hold three") << 4 << QByteArray("mic");
        QTest::newRow("length plus one holds all") << 17 << QByteArray("mic\t0\tA\tB C\nx\ty\t");
        QTest::newRow("larger is fine") << 64 << QByteArray("mic\t0\tA\tB C\nx\ty\t");
    }
    void listCopyReportsFullLengthWhateverTheBuffer()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, copied);
        std::string text;
        appendListLine(text, "mic", "0", "A\tB C");  // a name with a tab stays as it is
        // Added by hand without a line end. The list line is 12 characters with its newline, and
        // these 4 bring the text to 16, so 17 is the smallest size that holds it whole.
        text += "x\ty\t";
        QCOMPARE(int(text.size()), 16);
        // Two spare bytes follow the stated size, and everything starts as '#', so a write just
        // past the end shows up without leaving the vector.
        std::vector<char> buffer(size_t(size) + 2, '#');
        // The result is the full length even when the text was cut, so a caller can detect
        // truncation: 16 >= 4 means cut, 16 < 17 means complete.
        QCOMPARE(copyListText(text, buffer.data(), size), 16);
        // Reads up to the first NUL, so this also depends on the copy having terminated the text
        // at every size.
        QCOMPARE(QByteArray(buffer.data()), copied);
        QCOMPARE(buffer[size_t(size)], '#');  // nothing written past the given size
    }

    void listCopyWithoutBufferOnlyMeasures()
    {
        // A null buffer only measures, even when the size claims room for 100 bytes.
        QCOMPARE(copyListText("abc\n", nullptr, 0), 4);
        QCOMPARE(copyListText("abc\n", nullptr, 100), 4);
        char c = '#';
        // Zero and negative sizes leave the buffer alone, without even a NUL, which is why c is
        // still '#' below. With one byte and an empty text, the NUL is written.
        QCOMPARE(copyListText("abc\n", &c, 0), 4);
        QCOMPARE(copyListText("abc\n", &c, -3), 4);
        QCOMPARE(c, '#');
        QCOMPARE(copyListText("", &c, 1), 0);
        QCOMPARE(c, '\0');
    }

    void iceServerStrings()
    {
        // Each entry is URLs separated by spaces or tabs, then user, then password, divided by
        // "|". The three entries without a URL produce no server, so seven strings give four
        // servers and the sixth and seventh become indexes 2 and 3.
        const auto servers = parseIceServers({
            "stun:a.example:19302 stun:b.example:19302",
            "turn:t.example:3478?transport=udp\t turn:t.example:3478?transport=tcp|user|secret|extra",
            "",
            "|user|secret",
            "   |user",
            "stun:c.example|",
            "stun:d.example||pw",
        });
        QCOMPARE(servers.size(), size_t(4));
        QCOMPARE(servers[0].urls, (std::vector<std::string>{"stun:a.example:19302", "stun:b.example:19302"}));
        QVERIFY(servers[0].username.empty() && servers[0].password.empty());
        QCOMPARE(servers[1].urls.size(), size_t(2));
        QCOMPARE(servers[1].username, std::string("user"));
        // The fourth field, "extra", is ignored and does not become part of the password.
        QCOMPARE(servers[1].password, std::string("secret"));
        QCOMPARE(servers[2].urls, std::vector<std::string>{"stun:c.example"});
        QVERIFY(servers[2].username.empty());
        // The empty user between the two bars keeps its place, so "pw" is still read as the
        // password.
        QCOMPARE(servers[3].username, std::string());
        QCOMPARE(servers[3].password, std::string("pw"));
    }

    void untitledScreensAreNumberedAmongThemselves()
    {
        // The counter lives in this object and advances on empty titles alone. The named monitor
        // in between does not use up a number, so the second untitled screen gets 2 and not 3.
        ScreenTitles titles;
        QCOMPARE(titles.next(""), std::string("Экран 1"));
        QCOMPARE(titles.next("Монитор DP-1"), std::string("Монитор DP-1"));
        QCOMPARE(titles.next(""), std::string("Экран 2"));
    }

    void connectionStateNames()
    {
        // The position in this array is the state number, so the order matters. Numbers on either
        // side of 0 to 5 must give "unknown".
        const char* expected[] = {"new", "connecting", "connected", "disconnected", "failed", "closed"};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(connectionStateName(i), expected[i]);
        QCOMPARE(connectionStateName(6), "unknown");
        QCOMPARE(connectionStateName(-1), "unknown");
    }

    void frameTimesRiseStrictly()
    {
        // Each claim yields the larger of the given time and the last stamp plus one, and stores
        // it as the new last stamp. A time of 900 after 1001 therefore gives 1002.
        std::atomic<int64_t> last{0};
        QCOMPARE(claimFrameTime(last, 1000), int64_t(1000));
        QCOMPARE(claimFrameTime(last, 1000), int64_t(1001));  // same microsecond
        QCOMPARE(claimFrameTime(last, 900), int64_t(1002));   // clock behind the last stamp
        QCOMPARE(claimFrameTime(last, 5000), int64_t(5000));
    }

    void frameTimesStayUniqueAcrossThreads()
    {
        // Camera and screen push at once: no stamp may repeat or go backwards.
        std::atomic<int64_t> last{0};
        // Sized before any thread starts, because each thread keeps a reference to its own element
        // and growing the outer vector would invalidate it. Only the atomic is shared between
        // threads.
        std::vector<std::vector<int64_t>> stamps(4);
        std::vector<std::thread> threads;
        for (auto& out : stamps) {
            threads.emplace_back([&last, &out] {
                // The time stays at 42, so every claim but the first collides and has to take the
                // next free value.
                for (int i = 0; i < 20000; ++i)
                    out.push_back(claimFrameTime(last, 42));
            });
        }
        // All threads are joined before the first check. A failing check returns from the test at
        // once, and destroying a thread that is still joinable would end the whole process.
        for (auto& t : threads)
            t.join();
        std::vector<int64_t> all;
        for (const auto& out : stamps) {
            for (size_t i = 1; i < out.size(); ++i)
                QVERIFY(out[i] > out[i - 1]);
            all.insert(all.end(), out.begin(), out.end());
        }
        // Sorting puts equal stamps from different threads side by side, where adjacent_find can
        // see them.
        std::sort(all.begin(), all.end());
        QVERIFY(std::adjacent_find(all.begin(), all.end()) == all.end());
        // 4 threads times 20000 claims is 80000 stamps. Starting at 42 with no gaps, the last one
        // is 80041.
        QCOMPARE(all.back(), int64_t(42 + 80000 - 1));
    }
};

QTEST_APPLESS_MAIN(CallMediaProtocolTest)
#include "tst_callmedia_protocol.moc"
