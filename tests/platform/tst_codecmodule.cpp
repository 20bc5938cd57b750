// Without the codec module next to the program, a story video and a voice message fail with a
// Russian reason, and the program goes on.
#include "platform/aacencoder.h"
#include "platform/remux.h"
#include "tests/testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestCodecModule : public QObject
{
    Q_OBJECT

    const QString missing = QStringLiteral("нет модуля кодеков (libvorncodecs.so)");

private slots:
    void initTestCase()
    {
        QVERIFY2(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/libvorncodecs.so")),
                 "this test runs where the codec module is absent");
    }

    void aMissingModuleIsNamedWhereVideosAndVoiceAreUsed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString video = dir.filePath(QStringLiteral("clip.mp4"));
        QFile file(video);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, '\0'));
        file.close();

        // Asked twice: the failed load is remembered, and answered the same way.
        for (int i = 0; i < 2; ++i) {
            Remux remux(video);
            QVERIFY(!remux.isValid());
            QVERIFY(remux.suffix().isEmpty());
            QCOMPARE(remux.error(), missing);
            QVERIFY(!remux.write(dir.filePath(QStringLiteral("copy.mp4"))));
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("copy.mp4"))));

            AacEncoder encoder;
            QVERIFY(!encoder.open(dir.filePath(QStringLiteral("voice.m4a")), 48000, 1, AacEncoder::Sample::Int16));
            QCOMPARE(encoder.errorString(), missing);
            QVERIFY(!encoder.isOpen());
            const char samples[4] = {};
            QVERIFY(!encoder.write(samples, sizeof samples));
            QVERIFY(!encoder.finish());
            encoder.abort();
            QCOMPARE(encoder.framesWritten(), 0);
            QCOMPARE(encoder.durationMs(), 0);
        }
    }
};

VORN_TEST_MAIN(TestCodecModule, QCoreApplication, QStringLiteral("VornArdis"))
#include "tst_codecmodule.moc"
