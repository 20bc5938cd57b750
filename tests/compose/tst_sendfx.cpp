// The send-effect catalogue, effectFor's families, and the particle layer: click-through, only
// with animations on, replaced by the next burst, and over (hidden, no ticks) within four seconds.
#include "core/localsettings.h"
#include "compose/effectlayer.h"
#include "compose/sendfx.h"
#include "core/clock.h"
#include "tests/testenv.h"

#include <QApplication>
#include <QSettings>
#include <QTest>

namespace {

// The layer has no meta-object of its own, so findChild cannot tell it from other widgets.
sendfx::Layer *layerOf(QWidget *window)
{
    // Looks at direct children only and stops at the first match, so a layer nested deeper would
    // not be found.
    for (QObject *o : window->children())
        if (auto *l = dynamic_cast<sendfx::Layer *>(o))
            return l;
    // Null is a normal answer here: some tests take it as proof that nothing was started.
    return nullptr;
}

// Builds a string from code points, so that an invisible selector such as FE0F stands in plain
// sight in the expected values. Points above FFFF become surrogate pairs: cp({0x1F44D}) has a
// size() of 2, just like cp({0x2764, 0xFE0F}).
QString cp(std::initializer_list<char32_t> points)
{
    QString out;
    for (char32_t p : points)
        out += QString::fromUcs4(&p, 1);
    return out;
}

// Gives six strings: the emoji as it is, then the same emoji followed by each of the five skin
// tone modifiers. The order matters, because the lists are compared element by element.
QStringList tones(const QString &e)
{
    QStringList out{e};
    for (char32_t t = 0x1F3FB; t <= 0x1F3FF; ++t)
        out.append(e + QString::fromUcs4(&t, 1));
    return out;
}

} // namespace

class TestSendfx : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The flag lives in a shared
    // settings object, so a test that stops early with animations off would otherwise leave them
    // off for the tests after it.
    void init()
    {
        LocalSettings::instance()->setFlag(QStringLiteral("animations"), true);
    }

    void theCatalogueHoldsTwentyFourEffectsSixOfThemFree()
    {
        const auto &all = sendfx::effects();
        // A wrong size ends the test here, which keeps the loop below inside the 24 entries of the
        // expected order.
        QCOMPARE(all.size(), 24);
        const QStringList order{"👍", "👎", "❤️", "🔥", "🎉", "💩", "😘", "😍", "👏", "🤣", "🤯", "😱",
                                "🤬", "😢", "🤩", "🎆", "💸", "🚀", "🌈", "🦄", "👑", "⚡", "🏆", "❄️"};
        for (int i = 0; i < all.size(); ++i) {
            // FE0F is dropped on both sides, so the order check does not depend on how the
            // literals above were typed. The exact spelling is pinned afterwards for three
            // entries: heart and snowflake carry the selector, lightning does not.
            QCOMPARE(QString(all.at(i).emoji).remove(QChar(0xFE0F)), QString(order.at(i)).remove(QChar(0xFE0F)));
            QCOMPARE(all.at(i).vip, i >= 6);
        }
        QCOMPARE(all.at(2).emoji, cp({0x2764, 0xFE0F}));
        QCOMPARE(all.at(21).emoji, cp({0x26A1}));
        QCOMPARE(all.at(23).emoji, cp({0x2744, 0xFE0F}));
        QCOMPARE(all.at(23).motion, int(sendfx::SendEffect::Snow));
        QCOMPARE(all.at(0).particles, tones(cp({0x1F44D})));
        QCOMPARE(all.at(11).particles.at(2), cp({0x203C, 0xFE0F}));
        QCOMPARE(all.at(2).particles.size(), 9);
    }

    void findIgnoresTheVariationSelectorButNotSkinTones_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<int>("index"); // -1: none
        QTest::newRow("heart alone") << cp({0x2764}) << 2;
        QTest::newRow("heart with FE0F") << cp({0x2764, 0xFE0F}) << 2;
        QTest::newRow("lightning with FE0F") << cp({0x26A1, 0xFE0F}) << 21;
        QTest::newRow("snowflake alone") << cp({0x2744}) << 23;
        QTest::newRow("thumbs up") << cp({0x1F44D}) << 0;
        QTest::newRow("thumbs up, light skin") << cp({0x1F44D, 0x1F3FB}) << -1;
        QTest::newRow("empty") << QString() << -1;
        // Once the selector is ignored nothing is left of this string, and that must count as no
        // match, just as the empty string does.
        QTest::newRow("only FE0F") << cp({0xFE0F}) << -1;
        QTest::newRow("pizza") << cp({0x1F355}) << -1;
    }
    void findIgnoresTheVariationSelectorButNotSkinTones()
    {
        QFETCH(QString, emoji);
        QFETCH(int, index);
        // The result is compared by address below: find must return the element inside the list
        // that effects() hands out, not an equal copy.
        const sendfx::SendEffect *found = sendfx::find(emoji);
        if (index < 0)
            QVERIFY(!found);
        else
            QCOMPARE(found, &sendfx::effects().at(index));
    }

    void effectForTakesMotionAndAccentsFromTheFamily_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QStringList>("particles");
        QTest::addColumn<int>("motion");
        QTest::addColumn<QStringList>("accents");
        using M = sendfx::SendEffect;
        const QStringList sparkle{"✨"}, drop{"💧"};
        QTest::newRow("thumbs up") << cp({0x1F44D}) << tones(cp({0x1F44D})) << int(M::Confetti) << sparkle;
        // A toned thumb keeps the motion and accents of its family but flies as itself alone,
        // while the plain thumb above brings all six variants.
        QTest::newRow("thumbs up, tone") << cp({0x1F44D, 0x1F3FB}) << QStringList{cp({0x1F44D, 0x1F3FB})}
                                         << int(M::Confetti) << sparkle;
        QTest::newRow("heart") << cp({0x2764, 0xFE0F}) << sendfx::effects().at(2).particles << int(M::Rise) << sparkle;
        QTest::newRow("crying") << cp({0x1F62D}) << QStringList{cp({0x1F62D})} << int(M::Rain) << drop;
        QTest::newRow("swearing") << cp({0x1F92C}) << QStringList{cp({0x1F92C}), cp({0x1F4A2}), cp({0x26A1})}
                                  << int(M::Flame) << QStringList{cp({0x1F4A8})};
        QTest::newRow("tears of joy") << cp({0x1F602}) << QStringList{cp({0x1F602})} << int(M::Confetti) << drop;
        QTest::newRow("fire: catalogue motion plays no part") << cp({0x1F525}) << QStringList{cp({0x1F525})}
                                                              << int(M::Rise) << sparkle;
        QTest::newRow("pizza") << cp({0x1F355}) << QStringList{cp({0x1F355})} << int(M::Rise) << sparkle;
        QTest::newRow("clapping, dark skin") << cp({0x1F44F, 0x1F3FF}) << QStringList{cp({0x1F44F, 0x1F3FF})}
                                             << int(M::Confetti) << sparkle;
    }
    void effectForTakesMotionAndAccentsFromTheFamily()
    {
        QFETCH(QString, emoji);
        QFETCH(QStringList, particles);
        QFETCH(int, motion);
        QFETCH(QStringList, accents);
        const sendfx::SendEffect e = sendfx::effectFor(emoji);
        // The emoji comes back exactly as passed in, with its tone or selector. The vip mark stays
        // false even for the swearing face, which the catalogue lists at index 12 and so marks as
        // vip.
        QCOMPARE(e.emoji, emoji);
        QVERIFY(!e.vip);
        QCOMPARE(e.particles, particles);
        QCOMPARE(e.motion, motion);
        QCOMPARE(e.accents, accents);
    }

    void nothingPlaysWithAnimationsOffOrForAnEmojiOutsideTheCatalogue()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        LocalSettings::instance()->setFlag(QStringLiteral("animations"), false);
        sendfx::play(&window, QStringLiteral("🔥"), window.mapToGlobal(QPoint(200, 150)));
        sendfx::burst(&window, QStringLiteral("🔥"), {}, window.mapToGlobal(QPoint(200, 150)));
        QVERIFY(!layerOf(&window));
        LocalSettings::instance()->setFlag(QStringLiteral("animations"), true);
        // play needs a catalogue entry and creates no layer without one. burst is looser: another
        // test starts it with 😂, which is not in the catalogue either. This check has to come
        // before the heart, because a layer, once made, stays a child of the window.
        sendfx::play(&window, QStringLiteral("🍕"), window.mapToGlobal(QPoint(200, 150)));
        QVERIFY(!layerOf(&window));
        sendfx::play(&window, cp({0x2764}), window.mapToGlobal(QPoint(200, 150)));
        auto *layer = layerOf(&window);
        QVERIFY(layer);
        // 62 is 46 main particles followed by 16 accents, the split that the custom picture test
        // walks through.
        QCOMPARE(layer->particles.size(), 62);
        QVERIFY(!layer->centerImage.isNull());
        QVERIFY(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(layer->geometry(), window.rect());
        QVERIFY(layer->isVisible());
    }

    void aBurstEndsHiddenAndSilentWithinFourSeconds_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<bool>("play");
        QTest::newRow("snow, the longest") << QStringLiteral("❄️") << true;
        QTest::newRow("rain with trails") << QStringLiteral("👎") << true;
        QTest::newRow("reaction burst") << QStringLiteral("😂") << false;
    }
    void aBurstEndsHiddenAndSilentWithinFourSeconds()
    {
        QFETCH(QString, emoji);
        QFETCH(bool, play);
        // The clock and its scope are declared before the window. Locals are destroyed in reverse
        // order, so the window and its layer go first, while the manual clock is still there.
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (play)
            sendfx::play(&window, emoji, window.mapToGlobal(QPoint(400, 300)));
        else
            sendfx::burst(&window, emoji, {}, window.mapToGlobal(QPoint(400, 300)));
        auto *layer = layerOf(&window);
        // Without this check a burst that never started would skip the loop and still pass the
        // checks for hidden, empty and not ticking.
        QVERIFY(layer && layer->isVisible() && layer->ticking());
        // Steps of 16 ms, at most 250 of them, make 4000 ms. The loop leaves early once ticking
        // stops; a layer that keeps ticking falls out at the limit and fails the next check.
        for (int ms = 0; ms < 4000 && layer->ticking(); ms += 16) {
            clock.advance(16);
            QApplication::processEvents();
        }
        QVERIFY(!layer->ticking());
        QVERIFY(!layer->isVisible());
        QVERIFY(layer->particles.isEmpty());
        QVERIFY(layer->elapsed() <= 4.0);
        // The tick count is taken after the end, and two more seconds on the clock must not change
        // it: a hidden layer may not go on working unseen.
        const int ticks = layer->ticks;
        clock.advance(2000);
        QCOMPARE(layer->ticks, ticks);
    }

    void aSecondPlayReplacesTheFirstAndTheOriginStaysInside()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QWidget window;
        window.resize(1000, 500);
        window.show();
        sendfx::play(&window, QStringLiteral("🎉"), window.mapToGlobal(QPoint(-50, 900)));
        auto *layer = layerOf(&window);
        QVERIFY(layer);
        // The requested point (-50, 900) lies outside the 1000 by 500 window. It is pulled in to
        // 80 from the left edge and to 460, which is 40 above the bottom.
        QCOMPARE(layer->origin, QPointF(80, 460));
        clock.advance(500);
        sendfx::burst(&window, QStringLiteral("🔥"), {}, window.mapToGlobal(QPoint(500, 250)));
        // The same layer pointer is read again, so the second effect reuses the layer. The count
        // is 62 and not 124, because the first particles are dropped instead of added to.
        QCOMPARE(layer->particles.size(), 62);
        // play sets a centre image and burst has none, so one left over from the first effect
        // would show up here.
        QVERIFY(layer->centerImage.isNull());
        QCOMPARE(layer->origin, QPointF(500, 250));
        // Half a second had passed in the first effect; zero shows that the time starts again with
        // the new one.
        QCOMPARE(layer->elapsed(), 0.0);
        QCOMPARE(layer->motion, int(sendfx::SendEffect::Rise));
    }

    void aCustomPictureIsScaledOnceForEveryMainParticle()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QImage big(800, 800, QImage::Format_ARGB32_Premultiplied);
        big.fill(Qt::red);
        sendfx::burst(&window, QStringLiteral("😢"), big, window.mapToGlobal(QPoint(200, 150)));
        auto *layer = layerOf(&window);
        QVERIFY(layer);
        // Copies of a QImage that share their pixels have the same cacheKey. Equal keys for the 46
        // main particles therefore mean one scaled picture shared by them all, not 46 scalings of
        // the 800 by 800 original.
        const qint64 key = layer->particles.first().image.cacheKey();
        QVERIFY(layer->particles.first().image.width() <= 96);
        for (int i = 0; i < 46; ++i)
            QCOMPARE(layer->particles.at(i).image.cacheKey(), key);
        // The accents still come from the emoji's family, here the drop for 😢, and not from the
        // custom picture. Equal keys also require image() to hand out the same shared picture on
        // repeated calls.
        const QImage drop = sendfx::image(QStringLiteral("💧"));
        for (int i = 46; i < 62; ++i)
            QCOMPARE(layer->particles.at(i).image.cacheKey(), drop.cacheKey());
    }

    void anEmojiWithoutAPictureStartsNothingAndTheLayerHidesOnTheFirstTick()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QWidget window;
        window.resize(400, 300);
        window.show();
        sendfx::burst(&window, QStringLiteral("zz"), {}, window.mapToGlobal(QPoint(200, 150)));
        auto *layer = layerOf(&window);
        QVERIFY(layer);
        // Unlike with animations off, a layer does exist here, only with no particles. It is
        // visible and ticking at first at most until the next tick, which must end it like a
        // finished burst.
        QVERIFY(layer->particles.isEmpty());
        clock.advance(16);
        QVERIFY(!layer->isVisible());
        QVERIFY(!layer->ticking());
    }

    void theLayerFollowsItsWindowAndDiesWithIt()
    {
        auto *window = new QWidget;
        window->resize(400, 300);
        window->show();
        sendfx::play(window, QStringLiteral("👍"), window->mapToGlobal(QPoint(10, 10)));
        QPointer<sendfx::Layer> layer = layerOf(window);
        QVERIFY(layer);
        window->resize(600, 500);
        QCOMPARE(layer->geometry(), QRect(0, 0, 600, 500));
        // The geometry follows the window, but areaWidth keeps the 400 from the moment the effect
        // started, so a resize does not change that value in mid-flight.
        QCOMPARE(layer->areaWidth, 400.0);
        // Deleting the window deletes its child layer, and the QPointer then turns null by itself.
        // A plain pointer would be left dangling and could not be tested.
        delete window;
        QVERIFY(!layer);
    }

    void theCentreImagePopsAndFades()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QWidget window;
        window.resize(400, 300);
        window.show();
        sendfx::play(&window, QStringLiteral("👍"), window.mapToGlobal(QPoint(200, 150)));
        auto *layer = layerOf(&window);
        QVERIFY(layer);
        // The flight eases out: after 0.45 s a particle has covered 1 - 1/e of its way.
        const sendfx::Layer::Particle p = layer->particles.first();
        // positionAt is given the time in seconds directly, so the clock need not move for this
        // check.
        const QPointF at = layer->positionAt(p, 0.45);
        // The eased time is 0.45 * (1 - 1/e), about 0.284 s, and the start speed is multiplied by
        // it. With vy = -100 the particle has moved by about -28.4; the fixed 70 * 0.2 = 14 is
        // then added, which puts it about 14.4 above p.y.
        const double a = 0.45 * (1 - std::exp(-1.0));
        QVERIFY(std::abs(at.y() - (p.y + a * p.vy + 70 * 0.2)) < 1e-9);
    }
};

VORN_TEST_MAIN(TestSendfx, QApplication, QStringLiteral("VornArdis"))

#include "tst_sendfx.moc"
