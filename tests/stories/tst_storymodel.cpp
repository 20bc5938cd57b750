// The story feed's records and runs, and the overlay document with its clamps and geometry.

#include "stories/feed.h"
#include "stories/overlay.h"
#include "store/store.h"
#include "tests/testenv.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QtTest>

namespace {

// Text that is invalid JSON, or whose root is not an array, gives an empty array and no error. A
// slip in a fixture thus shows up as a wrong number of groups.
QJsonValue parseJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// Builds frames f0, f1 and so on, one for each batch key, with only the fields that the run
// functions are tested on.
story::Group groupOf(const QStringList &batches, const QList<bool> &viewed)
{
    story::Group g;
    for (int i = 0; i < batches.size(); ++i) {
        story::Story s;
        s.id = QStringLiteral("f%1").arg(i);
        s.batchId = batches.at(i);
        // A viewed list shorter than the batches leaves the remaining frames viewed.
        s.isViewed = viewed.value(i, true);
        g.stories.append(s);
    }
    return g;
}

} // namespace

// Checks the story code below the widgets, with no server: JSON replies go through Feed::parse(),
// groups through the run functions, and overlays through writer, reader and painter. Most tests
// build their input by hand and compare exact results, so they pin down rounding, clamping and
// defaults as well as the usual case. The painting tests draw into images in memory and compare
// pixels. Contact names put into the Store singleton stay there for the tests that follow.
class TestStoryModel : public QObject
{
    Q_OBJECT

private slots:
    // Whole numbers are held to 2..60, so 1 becomes 2 and 600 becomes 60. A value that is no
    // usable integer takes the default 5 instead: 7.5 is not rounded, the string "7" is not
    // converted, and 1e300 gives 5, not 60.
    void durationIsReadAndClamped_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero") << "0" << 2;
        QTest::newRow("one") << "1" << 2;
        QTest::newRow("seven") << "7" << 7;
        QTest::newRow("61") << "61" << 60;
        QTest::newRow("600") << "600" << 60;
        QTest::newRow("fraction") << "7.5" << 5;
        QTest::newRow("text") << "\"7\"" << 5;
        QTest::newRow("huge") << "1e300" << 5;
    }
    void durationIsReadAndClamped()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        // The value goes into the document unquoted, so the row itself decides its JSON type: 7 is
        // a number, while "\"7\"" stays a string.
        const QByteArray doc = "[{\"userId\":\"u2\",\"stories\":[{\"id\":\"a\",\"mediaUrl\":\"/m.jpg\",\"duration\":" + value.toUtf8() + "}]}]";
        const auto groups = story::Feed::parse(QJsonDocument::fromJson(doc).array());
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().stories.first().duration, expected);
    }

    void feedRecordsFollowTheReply()
    {
        // A saved contact name wins over the displayName in the reply, as u3 shows. An empty saved
        // name does not count, so u4 keeps the name from the reply.
        Store::instance()->contactNames.insert(QStringLiteral("u3"), QStringLiteral("Дима"));
        Store::instance()->contactNames.insert(QStringLiteral("u4"), QString());
        const auto groups = story::Feed::parse(parseJson(R"([
            {"userId":"u2","displayName":"","username":"maria","stories":[
                {"id":"a","mediaUrl":"/a.mp4","mediaType":"Video","music":{"title":"Only"}},
                {"id":"b","mediaUrl":"/b.mp4","mediaType":"video","isViewed":true,"likesCount":3,
                 "music":{"artist":"A","title":"T","audioUrl":"/t.wav","envelopeB64":"AP8="}},
                {"id":"c"}]},
            {"userId":"u3","displayName":"Дмитрий","stories":[{"id":"d","mediaUrl":"/d.jpg","text":5}]},
            {"userId":"u4","displayName":"Ольга","stories":[{"id":"e","mediaUrl":"/e.jpg"}]},
            {"userId":"u5","displayName":"Без медиа","stories":[{"id":"f"}]},
            7
        ])"));
        // Five entries go in and three come out: u5 has no frame with media, and the bare 7 is not
        // an object. Within u2, frame c is dropped for the same lack of a mediaUrl.
        QCOMPARE(groups.size(), 3);
        // An empty displayName falls back to the username.
        QCOMPARE(groups.at(0).displayName, QStringLiteral("maria"));
        QCOMPARE(groups.at(0).stories.size(), 2);
        const story::Story &a = groups.at(0).stories.at(0);
        // The media type is compared with case, so "Video" does not make a video while "video"
        // does.
        QVERIFY(!a.isVideo);
        // Without an artist the label is the title alone, with no dash in front.
        QCOMPARE(a.musicLabel, QStringLiteral("Only"));
        QVERIFY(a.musicUrl.isEmpty());
        const story::Story &b = groups.at(0).stories.at(1);
        QVERIFY(b.isVideo);
        QVERIFY(b.isViewed);
        QCOMPARE(b.likesCount, 3);
        QCOMPARE(b.musicLabel, QStringLiteral("A — T"));
        // The length is given because the first byte is zero; a plain C string would end there.
        QCOMPARE(b.envelope, QByteArray("\x00\xff", 2));
        QCOMPARE(groups.at(1).displayName, QStringLiteral("Дима"));
        // A text field that holds a number reads as empty and is not converted to "5".
        QVERIFY(groups.at(1).stories.first().text.isEmpty());
        QCOMPARE(groups.at(2).displayName, QStringLiteral("Ольга"));
    }

    void runsAreAdjacentFramesOfOneKey_data()
    {
        QTest::addColumn<QStringList>("batches");
        QTest::addColumn<QList<bool>>("viewed");
        QTest::addColumn<QString>("runs");
        QTest::addColumn<QString>("unseen");
        QTest::newRow("empty") << QStringList() << QList<bool>() << "" << "";
        // The key A returns after B, yet frame 3 opens a run of its own, because only neighbours
        // are joined. The first run is unseen since frame 1 in it is unviewed; one such frame is
        // enough.
        QTest::newRow("A A B A") << QStringList{"A", "A", "B", "A"} << QList<bool>{true, false, true, true} << "0-2 2-3 3-4" << "1 0 0";
        // Empty keys are equal as strings but must not join, or unrelated single frames would
        // merge into one run.
        QTest::newRow("no batch: one run each") << QStringList{"", "", ""} << QList<bool>{true, true, false} << "0-1 1-2 2-3" << "0 0 1";
        QTest::newRow("one batch") << QStringList{"X", "X", "X"} << QList<bool>{true, true, true} << "0-3" << "0";
    }
    void runsAreAdjacentFramesOfOneKey()
    {
        QFETCH(QStringList, batches);
        QFETCH(QList<bool>, viewed);
        QFETCH(QString, runs);
        QFETCH(QString, unseen);
        const story::Group g = groupOf(batches, viewed);
        QStringList got;
        // Runs are half-open: "0-2" covers frames 0 and 1, and the next run starts at 2.
        for (const auto &[from, to] : story::batchRuns(g))
            got << QStringLiteral("%1-%2").arg(from).arg(to);
        QCOMPARE(got.join(' '), runs);
        QStringList flags;
        for (bool f : story::unseenRuns(g))
            flags << (f ? "1" : "0");
        QCOMPARE(flags.join(' '), unseen);
    }

    void overlayRoundTripRounds()
    {
        story::Layer sticker;
        sticker.kind = 0;
        sticker.url = QStringLiteral("/media/stickers/st1.png");
        sticker.x = 0.123456;
        sticker.y = 0.98765;
        sticker.scale = 0.333333;
        sticker.rotation = 1.234567;
        story::Layer text;
        text.kind = 2;
        text.text = QStringLiteral("Привет\nмир");
        text.color = QColor(10, 20, 30, 128);
        text.scale = 0.07;
        story::Layer stroke;
        stroke.kind = 1;
        stroke.color = QColor(0x0A84FF);
        // Traced: (0.101, 0.101) lies about 0.0014 from the first point and (0.102, 0.1) lies
        // 0.002 from it, so both go. (0.5, 0.5) is far enough away and stays. The last point is
        // only 0.00014 further on, but it stays as the end of the stroke, which leaves three.
        stroke.points = {{0.1, 0.1}, {0.1010, 0.1010}, {0.102, 0.1}, {0.5, 0.5}, {0.5001, 0.5001}};
        story::Effect effect{5, 0.456, false};
        const QString json = story::overlayJson({sticker, text, stroke}, effect, true);
        const story::Overlay back = story::parseOverlay(json);
        QVERIFY(back.fit);
        QCOMPARE(back.effect.kind, 5);
        // The effect strength is written to two places, whereas positions, scale and rotation get
        // four: 0.456 becomes 0.46, and 0.123456 becomes 0.1235.
        QCOMPARE(back.effect.strength, 0.46);
        QCOMPARE(back.effect.beat, false);
        QCOMPARE(back.layers.size(), 3);
        QCOMPARE(back.layers.at(0).x, 0.1235);
        QCOMPARE(back.layers.at(0).y, 0.9877);
        QCOMPARE(back.layers.at(0).scale, 0.3333);
        QCOMPARE(back.layers.at(0).rotation, 1.2346);
        QCOMPARE(back.layers.at(1).text, text.text);
        QCOMPARE(back.layers.at(1).color, QColor(10, 20, 30)); // alpha is not written
        // Inner points closer than 0.004 to the last written one go; the ends always stay.
        QCOMPARE(back.layers.at(2).points.size(), 3);
        QCOMPARE(back.layers.at(2).points.last(), QPointF(0.5001, 0.5001));
        QVERIFY(json.contains(QLatin1String("\"align\":\"center\"")));
        // The document is written by hand: it must read back as JSON and be what Qt itself writes.
        text.text = QStringLiteral("\"кавычки\" \\ \t\x01 ✓");
        for (const bool withEffect : {false, true}) {
            const QString written = story::overlayJson({text, sticker, stroke}, withEffect ? effect : story::Effect{}, !withEffect);
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(written.toUtf8(), &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            // QJsonObject keeps its keys sorted, so the comparison also holds the writer to
            // alphabetical key order and to Qt's way of writing numbers. A new field written out
            // of order fails here even though the JSON is valid.
            QCOMPARE(written, QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
        }
        QCOMPARE(story::parseOverlay(story::overlayJson({text}, {}, false)).layers.first().text, text.text);
        // Numbers: four places, negative, whole, tiny and large ones all read back as written.
        story::Layer numbers = sticker;
        for (const double v : {0.0, -0.0, 1.0, -1.0, 0.5, 0.0001, -0.0001, 0.1235, 3.1416, -2.7183, 12345.6789, 1e-7}) {
            numbers.rotation = v;
            const QString written = story::overlayJson({numbers}, {}, false);
            const QJsonObject item = QJsonDocument::fromJson(written.toUtf8()).object().value("items").toArray().at(0).toObject();
            // Rounding is all the writer does to a rotation: 1e-7 becomes 0, while 12345.6789 is
            // written in full. Limits on the angle are applied when the document is read.
            QCOMPARE(item.value("r").toDouble(), std::round(v * 10000.0) / 10000.0);
            QCOMPARE(written, QString::fromUtf8(QJsonDocument::fromJson(written.toUtf8()).toJson(QJsonDocument::Compact)));
        }
    }

    void overlayReaderDefaultsAndDrops()
    {
        // Empty, blank, non-object and broken documents all give the same defaults: no layers, no
        // effect, strength 0.6, beat on, fit off.
        for (const QString &doc : {QString(), QStringLiteral("   "), QStringLiteral("[1,2]"), QStringLiteral("nonsense")}) {
            const story::Overlay o = story::parseOverlay(doc);
            QVERIFY(o.layers.isEmpty());
            QCOMPARE(o.effect.kind, 0);
            QCOMPARE(o.effect.strength, 0.6);
            QVERIFY(o.effect.beat);
            QVERIFY(!o.fit);
        }
        // Effect names are compared with case too. The unknown "Wave" discards the whole effect,
        // so its strength of 0.1 is ignored and the default 0.6 stands. With a known name the
        // strength is clamped to 0..1.
        QCOMPARE(story::parseOverlay(R"({"effect":{"t":"Wave","i":0.1,"m":false}})").effect.strength, 0.6);
        QCOMPARE(story::parseOverlay(R"({"effect":{"t":"pulse","i":1.7}})").effect.strength, 1.0);
        QCOMPARE(story::parseOverlay(R"({"effect":{"t":"pulse","i":-0.3}})").effect.strength, 0.0);
        const story::Overlay dropped = story::parseOverlay(
            R"({"items":[{"t":"sticker","url":""},{"t":"text","text":""},{"t":"draw","pts":[]},{"t":"gif","url":"x"},{"t":"draw","pts":[5]}]})");
        QCOMPARE(dropped.layers.size(), 1); // the stroke whose one point is not an array reads as (0, 0)
        QCOMPARE(dropped.layers.first().points.first(), QPointF(0, 0));
    }

    // Reading an overlay must bring its counts, sizes and positions within story::limits, whatever
    // the document says. Each input here exceeds one or more limits, and the limit constants
    // themselves are compared, so changing a constant does not break the test as long as the input
    // still exceeds it.
    void hostileOverlaysAreHeldToTheComposersRanges()
    {
        QJsonArray items;
        QJsonArray pts;
        // Since all the points clamp to one spot, the stroke never gains length, and only the
        // limit on the number of points can cut it.
        for (int i = 0; i < 30000; ++i)
            pts.append(QJsonArray{i * 7.0 + 1, -3}); // clamps to (1, 0) each: no length
        items.append(QJsonObject{{"t", "draw"}, {"pts", pts}, {"w", 40}});
        // Together with the stroke this makes 301 items, with stickers at even i and texts at odd
        // i.
        for (int i = 0; i < 300; ++i)
            items.append(QJsonObject{{"t", i % 2 ? "text" : "sticker"}, {"x", 1e9}, {"y", -5}, {"s", 1e6}, {"r", 1e12},
                                     {"url", "/x.png"}, {"text", QString(5000, QLatin1Char('a'))}});
        const story::Overlay o = story::parseOverlay(QString::fromUtf8(QJsonDocument(QJsonObject{{"items", items}}).toJson()));
        QCOMPARE(o.layers.size(), story::limits::maxLayers);
        QCOMPARE(o.layers.first().points.size(), story::limits::maxPointsPerStroke);
        QCOMPARE(o.layers.first().points.at(5), QPointF(1, 0));
        // A stroke that zigzags across the frame stops at the length limit.
        QJsonArray zigzag;
        for (int i = 0; i < 1000; ++i)
            zigzag.append(QJsonArray{double(i % 2), 0.5});
        const story::Overlay z = story::parseOverlay(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"items", QJsonArray{QJsonObject{{"t", "draw"}, {"pts", zigzag}}}}}).toJson()));
        // Each step crosses the full width and so has length 1. A limit of L thus allows L steps,
        // which join L + 1 points.
        QCOMPARE(z.layers.first().points.size(), int(story::limits::maxStrokeLength) + 1);
        QCOMPARE(o.layers.first().width, story::limits::strokeWidthMax);
        // Starts at 1 because layer 0 is the stroke, which has points and a width in place of
        // position and scale.
        for (int i = 1; i < o.layers.size(); ++i) {
            const story::Layer &l = o.layers.at(i);
            QCOMPARE(l.x, 1.0);
            QCOMPARE(l.y, 0.0);
            // The bound lies just above pi, leaving room for an angle rounded to four places.
            QVERIFY(std::abs(l.rotation) <= 3.1416);
            // The largest scale depends on the kind: 2 is text, and the other layers in this loop
            // are stickers.
            QCOMPARE(l.scale, l.kind == 2 ? story::limits::textScaleMax : story::limits::stickerScaleMax);
            QVERIFY(l.text.size() <= story::limits::maxTextLength);
        }
    }

    void coloursFollowTheColourRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected");
        const QColor fallback(1, 2, 3);
        QTest::newRow("bare") << "ff3b30" << QColor(0xFF, 0x3B, 0x30);
        QTest::newRow("upper") << "#FF3B30" << QColor(0xFF, 0x3B, 0x30);
        QTest::newRow("lower") << "#ff3b30" << QColor(0xFF, 0x3B, 0x30);
        // With eight digits the alpha comes first: 80 is alpha 128, and FF0000 is the red.
        QTest::newRow("argb") << "#80FF0000" << QColor(255, 0, 0, 128);
        QTest::newRow("short") << "#FFF" << fallback;
        QTest::newRow("not hex") << "#GG0000" << fallback;
        QTest::newRow("empty") << "" << fallback;
        QTest::newRow("hash only") << "#" << fallback;
        // From here to "other digits" the text is six characters long once a "#" is removed, so a
        // length check alone would let it through. Number conversions such as QString::toUInt()
        // accept a 0x prefix, and a Unicode digit test accepts the Arabic-Indic digits, so each
        // character has to be one of 0-9, a-f or A-F.
        QTest::newRow("0x prefix") << "0xFFFF" << fallback;
        QTest::newRow("hash and 0x") << "#0xFFFF" << fallback;
        QTest::newRow("leading blank") << " FFFFF" << fallback;
        QTest::newRow("trailing blank") << "FFFFF " << fallback;
        QTest::newRow("sign") << "+FFFFF" << fallback;
        QTest::newRow("minus") << "-FFFFF" << fallback;
        QTest::newRow("other digits") << QString::fromUtf8("\u0661\u0662\u0663\u0664\u0665\u0666") << fallback;
        QTest::newRow("seven") << "#1234567" << fallback;
    }
    void coloursFollowTheColourRule()
    {
        QFETCH(QString, text);
        QFETCH(QColor, expected);
        QCOMPARE(story::parseColor(text, QColor(1, 2, 3)), expected);
        // Writing drops the alpha of 10, keeps the leading zero of 0C and uses capitals.
        QCOMPARE(story::colorHex(QColor(0xAB, 0x0C, 0xEF, 10)), QStringLiteral("#AB0CEF"));
    }

    void geometryOfTheFrame()
    {
        // The frame is the largest 9:16 rectangle that fits, centred. Here the height decides: the
        // width is 1000 * 9 / 16 = 562.5, and the left edge is (1000 - 562.5) / 2 = 218.75. In the
        // 300-wide area the width decides instead, and the height is about 533.3.
        QCOMPARE(story::frameRect(QRectF(0, 0, 1000, 1000)), QRectF(218.75, 0, 562.5, 1000));
        const QRectF narrow = story::frameRect(QRectF(0, 0, 300, 1000));
        QCOMPARE(narrow.width(), 300.0);
        QVERIFY(qFuzzyCompare(narrow.height(), 300 * 16.0 / 9.0));
        QCOMPARE(narrow.center(), QPointF(150, 500));
        // The cover rectangle fills the area and may stick out of it: at width 1000 its height is
        // about 1777.8. An area that is already 9:16 comes back unchanged.
        const QRectF cover = story::coverRect(QRectF(0, 0, 1000, 1000));
        QCOMPARE(cover.width(), 1000.0);
        QVERIFY(qFuzzyCompare(cover.height(), 1000 * 16.0 / 9.0));
        QCOMPARE(story::coverRect(QRectF(0, 0, 90, 160)), QRectF(0, 0, 90, 160));
    }

    void effectLevelAndZoom()
    {
        QCOMPARE(story::effectLevel({0, 1, true}, 123, QByteArray(1, char(200)), 0), 0.0);
        const double one = story::effectLevel({2, 1, true}, 0, QByteArray(1, char(255)), 0);
        // With beat on, the level follows the envelope and not the clock. An envelope of one byte
        // offers a single value, so neither the later time nor the 5000 may change the result.
        QCOMPARE(story::effectLevel({2, 1, true}, 9999, QByteArray(1, char(255)), 5000), one);
        const QRectF f(0, 0, 90, 160);
        // The two expected zooms fit 1 + 0.06 * level: the loudest byte gives level 1 and 1.06,
        // and a silent one gives 1.012, which corresponds to level 0.2. Silence therefore still
        // leaves a slight zoom.
        QCOMPARE(story::effectTransform(2, story::effectLevel({2, 1, true}, 0, QByteArray(1, char(255)), 0), 0, f).m11(), 1.06);
        QVERIFY(qFuzzyCompare(story::effectTransform(2, story::effectLevel({2, 1, true}, 0, QByteArray(1, char(0)), 0), 0, f).m11(), 1.012));
        // With beat off the clock drives the level, and the loud envelope must not push it above
        // the strength of 0.8. The step of 37 samples many different phases, and 1e-9 absorbs
        // floating-point error.
        for (qint64 t = 0; t < 2000; t += 37) {
            const double l = story::effectLevel({1, 0.8, false}, t, QByteArray(4, char(255)), 0);
            QVERIFY(l >= 0.2 - 1e-9 && l <= 0.8 + 1e-9);
        }
        // A kind outside the known ones is named "none", as if there were no effect.
        QCOMPARE(story::effectKey(9), QStringLiteral("none"));
        QCOMPARE(story::effectTitle(3), QStringLiteral("Свечение"));
    }

    void layersDrawnInStepsGiveTheSamePicture_data()
    {
        QTest::addColumn<QList<story::Layer>>("layers");
        // The widest stroke makes neighbouring pieces overlap as much as possible, which is where
        // drawing in steps could differ from drawing at once.
        const auto stroke = [](const QList<QPointF> &points, const QColor &color) {
            story::Layer l;
            l.kind = 1;
            l.points = points;
            l.color = color;
            l.width = story::limits::strokeWidthMax;
            return l;
        };
        const auto text = [](const QString &body, double scale, double rotation) {
            story::Layer l;
            l.kind = 2;
            l.text = body;
            l.scale = scale;
            l.rotation = rotation;
            l.color = QColor(255, 220, 0);
            return l;
        };
        QList<QPointF> across, jumps;
        for (int i = 0; i < 150; ++i)
            across.append(QPointF(i / 150.0, 0.5 + 0.2 * std::sin(i / 9.0)));
        // x alternates between the left and right edge. As 37 and 60 share no factor, i * 37 % 60
        // visits each of the 60 heights once: 0, 37, 14 and so on.
        for (int i = 0; i < 60; ++i)
            jumps.append(QPointF(i % 2, (i * 37 % 60) / 60.0));
        // This picture never loads, so the layer draws nothing. Like the empty text in the same
        // row, it checks that stepping moves on past a layer without output.
        story::Layer missingSticker;
        missingSticker.url = QStringLiteral("https://127.0.0.1:1/never.png");
        QTest::newRow("one dot") << QList<story::Layer>{stroke({QPointF(0.5, 0.5)}, Qt::red)};
        // Translucent colour exposes overlap: where two steps painted the same pixel twice, the
        // result would be denser than in the single drawing.
        QTest::newRow("long stroke, translucent") << QList<story::Layer>{stroke(across, QColor(0, 128, 255, 140))};
        QTest::newRow("jumps across the frame") << QList<story::Layer>{stroke(jumps, Qt::magenta), stroke(across, Qt::green)};
        QTest::newRow("texts over strokes")
            << QList<story::Layer>{text(QString(120, QChar(0x0416)), story::limits::textScaleMax, 0.4), stroke(jumps, Qt::white),
                                   missingSticker, text(QStringLiteral("Привет"), 0.06, 0), text(QString(), 0.1, 0)};
    }
    // A crowded overlay is drawn over several paints; stopping after every piece must still give
    // exactly the picture of one drawing.
    void layersDrawnInStepsGiveTheSamePicture()
    {
        QFETCH(QList<story::Layer>, layers);
        const QRectF frame(0, 0, 180, 320);
        QImage whole(180, 320, QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is used again.
            QPainter p(&whole);
            story::paintLayers(p, frame, layers, nullptr);
        }
        QImage stepped(whole.size(), whole.format());
        stepped.fill(Qt::transparent);
        // Carries the position from one call to the next. Each pass makes a new QPainter, as
        // separate paints would, so nothing may depend on painter state left by the previous call.
        story::LayerProgress progress;
        int calls = 0;
        bool done = false;
        // The bound turns a drawing that never advances into a failed check instead of an endless
        // loop.
        while (!done && calls < 10000) {
            QPainter p(&stepped);
            done = story::paintLayersFrom(p, frame, layers, nullptr, progress, [] { return true; });
            ++calls;
        }
        QVERIFY(done);
        // A single layer may be finished in one call, so only rows with several layers must take
        // more.
        QVERIFY2(calls > 1 || layers.size() == 1, "a crowded overlay is drawn in more than one step");
        QCOMPARE(stepped, whole);
    }

    void selectionMarkOfAStickerNotYetLoadedIsSquare()
    {
        QImage image(200, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        story::Layer sticker;
        sticker.url = QStringLiteral("https://127.0.0.1:1/never.png");
        // The scale is a share of the frame's width: 0.5 * 200 gives the expected 100. The
        // position is left at its default, which puts the sticker in the centre of the frame, at
        // (100, 200).
        sticker.scale = 0.5;
        const QList<story::Layer> layers{sticker};
        QPainter p(&image);
        // The selected layer is given by its address within the list being painted. The list is
        // const, so first() returns the stored element without detaching.
        story::paintLayers(p, QRectF(0, 0, 200, 400), layers, &layers.first());
        p.end();
        // Only the dashed mark shows, around a square as wide as the sticker: 100 x 100 at the
        // centre, since the picture is not there to give its height.
        QRect marked;
        // Collects the bounding box of all pixels that are no longer black. An empty QRect united
        // with a pixel becomes that pixel, so no special start value is needed.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::black))
                    marked |= QRect(x, y, 1, 1);
        QVERIFY(!marked.isEmpty());
        // A few pixels of slack allow for the width of the dashed line around the square.
        QVERIFY2(qAbs(marked.width() - 100) <= 3 && qAbs(marked.height() - 100) <= 3,
                 qPrintable(QStringLiteral("%1 x %2").arg(marked.width()).arg(marked.height())));
        QVERIFY(qAbs(marked.center().x() - 100) <= 2 && qAbs(marked.center().y() - 200) <= 2);
        QCOMPARE(image.pixelColor(100, 200), QColor(Qt::black)); // nothing inside until it arrives
        // Not selected: nothing at all.
        image.fill(Qt::black);
        QPainter q(&image);
        story::paintLayers(q, QRectF(0, 0, 200, 400), layers, nullptr);
        q.end();
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                QCOMPARE(image.pixelColor(x, y), QColor(Qt::black));
    }
};

// A QGuiApplication is enough here: text drawing needs its fonts, but no widget is created.
VORN_TEST_MAIN(TestStoryModel, QGuiApplication, QStringLiteral("VornArdis"))
#include "tst_storymodel.moc"
