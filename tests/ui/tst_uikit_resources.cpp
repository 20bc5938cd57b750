/*
 * Checks that the bundled resources have the properties their readers count on. Pictures are
 * tested for size, alpha, a faithful shrink and a seamless repeat; the two text lists are parsed
 * line by line as tab-separated fields; the emoji pack is checked against the index that points
 * into it. The tests only read and share nothing, so their order does not matter.
 */
#include "tests/ui/uikit_testenv.h"
#include "ui/emoji.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QResource>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <cstdlib>

class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void picturesHaveTheirSizes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("icon") << ":/icon.png" << QSize(512, 512);
        QTest::newRow("smallest window icon") << ":/appicon/16.png" << QSize(16, 16);
        QTest::newRow("largest window icon") << ":/appicon/128.png" << QSize(128, 128);
        QTest::newRow("light logo") << ":/logo-light.png" << QSize(823, 128);
        QTest::newRow("dark logo") << ":/logo-dark.png" << QSize(823, 128);
        // The strip sizes follow from the large logo: 823 * 30 / 128 is 192.9, so 193, and 823 *
        // 60 / 128 is 385.8, so 386.
        QTest::newRow("light logo strip") << ":/logo-light-30.png" << QSize(193, 30);
        QTest::newRow("dark logo strip, double density") << ":/logo-dark-60.png" << QSize(386, 60);
        QTest::newRow("doodles") << ":/doodles.png" << QSize(1600, 1600);
    }

    void picturesHaveTheirSizes()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        // A missing or unreadable picture gives a null image of size 0 x 0, which the size
        // comparison catches.
        const QImage img(path);
        QCOMPARE(img.size(), size);
        QVERIFY(img.hasAlphaChannel());
    }

    void aLogoStripIsTheLargeLogoShrunkAsTheBarWouldShrinkIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("height");
        // Two logos at two heights make four rows. name + 2 skips the ":/", giving tags such as
        // "logo-light 30".
        for (const char *name : {":/logo-light", ":/logo-dark"})
            for (const int height : {30, 60})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(name + 2)).arg(height)))
                    << QString::fromLatin1(name) << height;
    }

    void aLogoStripIsTheLargeLogoShrunkAsTheBarWouldShrinkIt()
    {
        QFETCH(QString, name);
        QFETCH(int, height);
        // Both images go to the same premultiplied format, where a nearly clear pixel has small
        // colour values, so differences that would hardly show weigh little.
        const QImage strip = QImage(QStringLiteral("%1-%2.png").arg(name).arg(height))
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage shrunk = QImage(name + QStringLiteral(".png"))
                                  .scaledToHeight(height, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Has to come before the loop, which reads both images at the strip's coordinates.
        QCOMPARE(strip.size(), shrunk.size());
        // Stored without premultiplying, a faint pixel comes back a step off.
        int worst = 0;
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x) {
                const QRgb a = strip.pixel(x, y), b = shrunk.pixel(x, y);
                // Keeps the largest difference of any channel, alpha included, so one bad pixel is
                // enough to fail.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("a channel differs by %1").arg(worst)));
    }

    void doodleTileRepeatsWithoutASeam()
    {
        // Across the wrap (last column to first, last row to first) neighbouring pixels differ
        // no more than neighbours inside the tile do.
        const QImage img(":/doodles.png");
        const int w = img.width(), h = img.height();
        // The mean change in alpha between two columns; colour is left out.
        auto columnStep = [&](int a, int b) {
            qint64 sum = 0;
            for (int y = 0; y < h; ++y)
                sum += qAbs(qAlpha(img.pixel(a, y)) - qAlpha(img.pixel(b, y)));
            return double(sum) / h;
        };
        auto rowStep = [&](int a, int b) {
            qint64 sum = 0;
            for (int x = 0; x < w; ++x)
                sum += qAbs(qAlpha(img.pixel(x, a)) - qAlpha(img.pixel(x, b)));
            return double(sum) / w;
        };
        double inside = 0;
        // Ten neighbouring pairs, at 100, 250 and so on to 1450, stand for the inside. One index
        // serves columns and rows because the tile is square.
        for (int i = 100; i < w - 100; i += 150)
            inside = qMax(inside, qMax(columnStep(i, i + 1), rowStep(i, i + 1)));
        // A blank tile would have no step anywhere and pass the checks below without proving
        // anything.
        QVERIFY(inside > 0);
        // The wrap may be up to half as rough again as the roughest pair sampled.
        QVERIFY2(columnStep(w - 1, 0) <= inside * 1.5, qPrintable(QString::number(columnStep(w - 1, 0))));
        QVERIFY2(rowStep(h - 1, 0) <= inside * 1.5, qPrintable(QString::number(rowStep(h - 1, 0))));
    }

    void catalogueHasEightSectionsOfKnownEmoji()
    {
        QFile f(":/emoji.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList titles;
        int emoji = 0, unknown = 0;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            // Trimming also takes off a carriage return, which would otherwise stick to the last
            // emoji.
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QStringList fields = line.split('\t');
            // Guards the reads of fields 1 and 2 below, the title and the space-separated emoji.
            QVERIFY(fields.size() >= 3);
            titles << fields.at(1);
            for (const QString &e : fields.at(2).split(' ', Qt::SkipEmptyParts)) {
                ++emoji;
                // A bool counts as 0 or 1, so this adds one for each emoji that is not known.
                unknown += !hasEmoji(e);
            }
        }
        // The order of the sections is compared as well as their names.
        QCOMPARE(titles, QString::fromUtf8("Смайлики и люди|Животные и природа|Еда и напитки|Занятия|"
                                           "Путешествия и места|Предметы|Символы|Флаги")
                             .split('|'));
        // An empty or truncated list would have no unknown emoji either, so the count needs a
        // floor.
        QVERIFY(emoji > 1300);
        QCOMPARE(unknown, 0);
    }

    void keywordListIsNormalised()
    {
        QFile f(":/emoji-keywords.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        int lines = 0;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            ++lines;
            // Without a tab indexOf gives -1 and mid starts at 0, so the whole line is checked.
            const QString words = line.mid(line.indexOf('\t') + 1);
            QCOMPARE(words, words.toLower());
            // U+0451 is the small letter ё. Its capital already fails the lower-case check above.
            QVERIFY(!words.contains(QChar(0x0451)));
        }
        QVERIFY(lines > 1000);
    }

    void emojiTreeIsStoredUncompressed()
    {
        // Offsets in the index count from the start of the stored bytes. QResource::data() hands
        // out a compressed resource still packed, and there they would point at the wrong places.
        const QResource bin(":/emoji/emoji.bin");
        QVERIFY(bin.isValid());
        QCOMPARE(bin.compressionAlgorithm(), QResource::NoCompression);
        // the pictures follow each other without gaps up to the end of the file
        qint64 end = 0;
        // Takes the furthest end, so the entries may come in any order. The offset is widened
        // before the addition to keep the sum from overflowing.
        for (const EmojiSlot &slot : emojiIndex().entries)
            end = qMax(end, qint64(slot.offset) + slot.length);
        QCOMPARE(end, bin.size());
    }

    void translationLoads()
    {
        QTranslator t;
        // load returns false for a missing file and for one that is not a translation.
        QVERIFY(t.load(":/translations/qtbase_ru.qm"));
    }
};

VORN_UIKIT_TEST_MAIN(TestResources, "tst_uikit_resources")
#include "tst_uikit_resources.moc"
