/*
 * Encodes payloads of up to 42 bytes with qrEncode, paints the modules into an image and compares
 * what zbarimg reads from it with the original bytes. The structural checks come before that
 * comparison, so they still run on a machine without zbarimg, where the round trip is skipped. The
 * remaining tests need no reader: they pin the size limit, the fixed patterns at their coordinates
 * and the repeatability of the output.
 */
#include "shell/qrcode.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QImage render(const QrCode &code, int module = 8, int quiet = 4)
{
    // The light border counts on both sides: a 29-module code gives (29 + 2 * 4) * 8 = 296 pixels.
    const int side = (code.size + 2 * quiet) * module;
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int r = 0; r < code.size; ++r)
        for (int c = 0; c < code.size; ++c)
            if (code.dark(r, c))
                p.fillRect((c + quiet) * module, (r + quiet) * module, module, module, Qt::black);
    return img;
}

// Reads the symbol back with zbar, the reader the sign-in screenshots are checked with.
QByteArray decode(const QrCode &code, bool *ran)
{
    *ran = false;
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // An empty result is also the right answer for the empty payload, so only *ran tells a missing
    // reader from a real reading.
    if (zbar.isEmpty())
        return {};
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    render(code).save(file);
    QProcess proc;
    proc.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), file});
    proc.waitForFinished(20000);
    *ran = true;
    QByteArray out = proc.readAllStandardOutput();
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

} // namespace

class TestQrCode : public QObject
{
    Q_OBJECT
private slots:
    void everyPayloadUpToTheLimitGivesA29Symbol_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("q");
        QTest::newRow("sign-in token") << QByteArray("qr:3f1c2a9be07d44b1a7c2e5f0");
        QTest::newRow("39-byte token") << (QByteArray("qr:") + QByteArray(39, 'A'));
        QTest::newRow("42 bytes, no pad codewords") << QByteArray(42, 'z');
        QTest::newRow("utf-8 text") << QStringLiteral("qr:вход-токен").toUtf8();
        // Steps through 1, 7, 13 up to 247: 42 distinct bytes, many above 127 and not valid UTF-8,
        // with no newline that decode() could chop off.
        QTest::newRow("all byte values") << [] {
            QByteArray b;
            for (int i = 0; i < 42; ++i)
                b.append(char(i * 6 + 1));
            return b;
        }();
    }
    void everyPayloadUpToTheLimitGivesA29Symbol()
    {
        QFETCH(QByteArray, payload);
        const QrCode code = qrEncode(payload);
        QCOMPARE(code.size, 29);
        QCOMPARE(code.modules.size(), 29 * 29);
        QVERIFY(qrMaskOf(code) >= 0);
        bool ran = false;
        const QByteArray read = decode(code, &ran);
        if (!ran)
            QSKIP("zbarimg is not installed");
        QCOMPARE(read, payload);
    }

    void payloadOverTheLimitGivesTheEmptyResult()
    {
        QCOMPARE(qrEncode(QByteArray(43, 'x')).size, 0);
        QVERIFY(qrEncode(QByteArray(43, 'x')).modules.isEmpty());
        // The limit covers the prefix too: 3 + 40 = 43 bytes, one more than the longest token
        // accepted above.
        QCOMPARE(qrEncode(QByteArray("qr:") + QByteArray(40, 'A')).size, 0);
    }

    void functionPatternsSitWhereReadersLookForThem()
    {
        // Coordinates are row, then column. With 29 modules a side, the far finder centres lie at
        // 29 - 4 = 25 and their separators at 29 - 8 = 21.
        const QrCode code = qrEncode("qr:abc");
        // Finder centres, their light separators, the fixed dark module, timing row and column.
        for (auto [r, c] : {std::pair{3, 3}, {3, 25}, {25, 3}})
            QVERIFY(code.dark(r, c));
        QVERIFY(!code.dark(7, 7));
        QVERIFY(!code.dark(7, 21));
        QVERIFY(!code.dark(21, 7));
        QVERIFY(code.dark(21, 8));
        for (int i = 8; i <= 20; ++i) {
            QCOMPARE(code.dark(6, i), i % 2 == 0);
            QCOMPARE(code.dark(i, 6), i % 2 == 0);
        }
        // The alignment pattern: dark centre, light ring around it, dark outer ring two modules
        // away.
        QVERIFY(code.dark(22, 22));
        QVERIFY(!code.dark(22, 21));
        QVERIFY(code.dark(20, 20));
    }

    void encodingIsDeterministic()
    {
        QCOMPARE(qrEncode("qr:token").modules, qrEncode("qr:token").modules);
        QVERIFY(qrEncode("qr:token-a").modules != qrEncode("qr:token-b").modules);
    }
};

QTEST_GUILESS_MAIN(TestQrCode)
#include "tst_qrcode.moc"
