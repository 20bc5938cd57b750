// Without the codec module next to the program, a story video and a voice message fail with a
// Russian reason, and the program goes on.
#include "platform/aacencoder.h"
#include "platform/remux.h"
#include "tests/platform/moduleprobe.h"
#include "tests/testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

class TestCodecModule : public QObject
{
    Q_OBJECT

    const QString missing = QStringLiteral("нет модуля кодеков (libvorncodecs.so)");

    static bool probing() { return !qEnvironmentVariableIsEmpty("VORN_MODULE_PROBE"); }

private slots:
    void initTestCase()
    {
        if (probing())
            return;
        QVERIFY2(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/libvorncodecs.so")),
                 "this test runs where the codec module is absent");
    }

    // Run by the test below in a copy of this program: what a story video is told.
    void whatTheModuleSays()
    {
        if (!probing())
            QSKIP("run by aModuleThatIsThereButCannotBeUsedSaysWhy in a folder of its own");
        std::fprintf(stdout, "probe: %s\n", Remux(QCoreApplication::applicationFilePath()).error().toUtf8().constData());
        std::fflush(stdout);
    }

    // A module that is there but cannot be used is not called missing: a damaged file (or one whose
    // libraries are absent) says so, with the loader's reason in the log; a module of another
    // build of the interface is never called.
    void aModuleThatIsThereButCannotBeUsedSaysWhy_data()
    {
        QTest::addColumn<QString>("module"); // a file to put there, or "damaged"
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("logged");
        QTest::newRow("damaged") << "damaged" << "модуль кодеков не загружается (libvorncodecs.so)" << "libvorncodecs.so";
        QTest::newRow("another build of the interface") << VORN_FAKE_CODECS_PATH << "модуль кодеков другой версии (libvorncodecs.so)"
                                                         << "vorn_codecs_entry_i";
        // This build's own module is used: it reads the file (a program, not a video).
        QTest::newRow("this build's module") << VORN_CODECS_PATH << "файл не читается как видео" << "";
    }
    void aModuleThatIsThereButCannotBeUsedSaysWhy()
    {
        QFETCH(QString, module);
        QFETCH(QString, told);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("libvorncodecs.so"));
        if (module == QLatin1String("damaged")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        } else {
            QVERIFY(QFile::copy(module, target));
        }
        QProcess::ExitStatus status = QProcess::CrashExit;
        const QString output = moduleprobe::run(dir.path(), &status);
        QCOMPARE(status, QProcess::NormalExit); // never called into
        QVERIFY2(output.contains(QStringLiteral("probe: ") + told + QLatin1Char('\n')), qPrintable(output));
        QVERIFY2(output.contains(logged), qPrintable(output));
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
