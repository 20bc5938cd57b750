/*
 * Checks the painting and the behaviour of the shared widgets. Drawing is done into images whose
 * pixels are then read or compared with a reference drawn here; widgets get synthetic mouse, key
 * and wheel events; and time-bound behaviour is driven by a ManualClock, whose Scope is set up
 * before the object that is to run on it. The theme, the "animations" flag, the ring clock and the
 * picture caches are shared by the whole process, so a test sets what it depends on and puts back
 * what later ones rely on.
 */
#include "core/clock.h"
#include "core/localsettings.h"
#include "core/model.h"
#include "tests/paintcounter.h"
#include "tests/ui/uikit_testenv.h"
#include "ui/avatar.h"
#include "ui/clearbutton.h"
#include "ui/datepicker.h"
#include "ui/emojitext.h"
#include "ui/icons.h"
#include "ui/modalcard.h"
#include "ui/scrollthumb.h"
#include "ui/straightpaint.h"
#include "ui/switch.h"
#include "ui/theme.h"
#include "ui/useridle.h"
#include "ui/wallpaper.h"

#include <QApplication>
#include <QAction>
#include <QConicalGradient>
#include <QBackingStore>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

QString u(const char *s)
{
    // The literals hold Cyrillic and emoji as UTF-8 bytes; Latin-1 would turn each byte into a
    // character of its own.
    return QString::fromUtf8(s);
}

QImage canvas(int w, int h, QColor fill = Qt::white)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the fill is what makes two canvases comparable.
    img.fill(fill);
    return img;
}

// The same of a logical size at a pixel ratio.
QImage canvas(QSize size, qreal ratio, QColor fill)
{
    // The image is sized in device pixels: 74x74 logical at a ratio of 2 gives 148x148. With the
    // ratio set on it, a painter still works in logical units.
    QImage img = canvas(qRound(size.width() * ratio), qRound(size.height() * ratio), fill);
    img.setDevicePixelRatio(ratio);
    return img;
}

// Compares red, green and blue one by one; alpha plays no part, so a transparent pixel can count
// as near an opaque one.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Sends a wheel event with the given vertical delta to w.
void wheel(QWidget *w, int dy)
{
    // The pixel delta is left empty, so the widget has to go by the angle delta, where 120 is one
    // notch of a common wheel.
    QWheelEvent e(QPointF(50, 150), w->mapToGlobal(QPointF(50, 150)), QPoint(), QPoint(0, dy), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so a caller can check the effect on its next line; the
    // event stays owned by this function.
    QApplication::sendEvent(w, &e);
}

// 500 rows in a shown 300x400 list, with its thumb; null when the list never showed.
ScrollThumb *longListWithThumb(QListWidget &list)
{
    list.resize(300, 400);
    for (int i = 0; i < 500; ++i)
        list.addItem(QString::number(i));
    // The list has to be laid out on screen first, since the tests measure the thumb against the
    // viewport's real geometry. Callers check the result for null before they use it.
    list.show();
    return QTest::qWaitForWindowExposed(&list) ? ScrollThumb::attach(&list) : nullptr;
}

// The sparkles around an avatar in rect as they were once drawn, each shape filled antialiased
// at every frame: the look their kept pictures keep.
void fillSparkles(QPainter *painter, const QRectF &rect, const QList<QColor> &colours)
{
    // Seconds into the current hour. The values stay small enough for the sine terms below to keep
    // their precision; at the full hour the pattern jumps.
    const double t = double(Clock::instance().epochMs() % 3600000) / 1000.0;
    const double hw = rect.width() / 2;
    const QPointF c = rect.center();
    // Sizes grow with the avatar but have a floor. A 52-pixel avatar has hw 26, so small is 2.4
    // (0.09 would give 2.34), big is 5.2 and there are 6 sparkles; at 76 pixels hw is 38 and there
    // are 11.
    const double small = qMax(2.4, hw * 0.09), big = qMax(4.6, hw * 0.2);
    const int count = hw > 30 ? 11 : 6;
    const int n = int(colours.size());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const double phase = i * 2.399 + 0.7;
        // Counts lives: the whole part numbers the sparkle's current life, the fraction says how
        // far it has gone. One life lasts 1.6 to 2.8 seconds depending on i. For i = 0 at t = 0.8
        // this is 0.5 + 0.7 = 1.2: life 1, a fifth of the way.
        const double e = t / ((i % 5) * 0.3 + 1.6) + phase;
        const double f = std::floor(e);
        const double frac = e - f;
        // A repeatable pseudo-random number: r lies in 0..1 and depends on the sparkle and its
        // life alone, so it holds still during a life and changes with the next.
        const double g = std::sin(f * 12.9898 + phase * 78.233) * 43758.547;
        const double r = g - std::floor(g);
        // The squared sine rises from 0 to 1 at mid-life and falls back, so a sparkle fades in and
        // out without a jump. Below 0.02 it would be all but invisible and is skipped.
        const double s = std::sin(frac * M_PI);
        const double life = s * s;
        if (life < 0.02)
            continue;
        // The doubled modulo keeps the index in 0..n-1 for a negative sum too. The list must not
        // be empty, since n is the divisor.
        QColor colour = colours.at(((i + int(std::trunc(f))) % n + n) % n);
        // The term in t makes the sparkle drift slowly round the avatar while it lives; the other
        // terms choose where the life begins.
        const double a = f * 2.1 + phase * 1.7 + r * 1.3 + t * 0.12;
        // Between 0.82 and 1.2 times the half width: from just inside the avatar's edge to some
        // way outside it.
        const double dist = (r * 0.38 + 0.82) * hw;
        const QPointF p = c + QPointF(std::cos(a) * dist, std::sin(a) * dist);
        // The first factor spreads the sizes from small to big by i: 0 gives small, 7 gives 259 %
        // 10 = 9 and so big. The second grows the sparkle from 0.55 of that size to all of it as
        // life goes from 0 to 1.
        const double m = (double((i * 37) % 10) / 9.0 * (big - small) + small) * (life * 0.45 + 0.55);
        // Drawn from back to front: a wide faint halo, a tighter stronger one, the star, and last
        // a white core. Another order would hide the core or veil the star.
        colour.setAlpha(int(life * 70));
        painter->setBrush(colour);
        painter->drawEllipse(p, m * 1.9, m * 1.9);
        colour.setAlpha(int(life * 110));
        painter->setBrush(colour);
        painter->drawEllipse(p, m * 1.1, m * 1.1);
        painter->save();
        painter->translate(p);
        // A fixed tilt for each sparkle plus a swing from -25 to +25 degrees over its life.
        painter->rotate(i * 17 + (frac * 50 - 25));
        QPainterPath star;
        // Four points at a distance of 2m. The control point of all four curves is the centre,
        // which pulls the sides inwards and leaves thin rays.
        star.moveTo(0, -2 * m);
        star.quadTo(0, 0, 2 * m, 0);
        star.quadTo(0, 0, 0, 2 * m);
        star.quadTo(0, 0, -2 * m, 0);
        star.quadTo(0, 0, 0, -2 * m);
        colour.setAlpha(int(life * 255));
        painter->fillPath(star, colour);
        painter->restore();
        painter->setBrush(QColor(255, 255, 255, int(life * 230)));
        painter->drawEllipse(p, m * 0.32, m * 0.32);
    }
    painter->restore();
}

// How far apart two pictures of one size are: the mean over the channels of the pixels where
// either differs from plain, the largest difference of a channel, and the largest difference of
// a channel averaged over squares of box pixels a side (as the eye sees them from a little way
// off, where a pixel's worth of sampling no longer shows and a change of colour still does).
struct Apart
{
    double mean = 0;
    int most = 0;
    int mostSeen = 0;
};

// All three images must have the size of a, whose width and height drive the loops. Differences
// are in channel steps, 0 to 255.
Apart apart(const QImage &a, const QImage &b, const QImage &plain, int box)
{
    Apart out;
    qint64 sum = 0, touched = 0;
    const auto channel = [](QRgb p, int k) { return k == 0 ? qRed(p) : k == 1 ? qGreen(p) : qBlue(p); };
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y), pp = plain.pixel(x, y);
            // Pixels that neither picture touched are left out, or a large empty background would
            // press the mean towards zero.
            if (pa == pp && pb == pp)
                continue;
            ++touched;
            for (int k = 0; k < 3; ++k) {
                const int d = qAbs(channel(pa, k) - channel(pb, k));
                sum += d;
                out.most = qMax(out.most, d);
            }
        }
    // Three channels a touched pixel. Two touched pixels, one off by 3 in all channels and one
    // equal, give 9 / 6 = 1.5. Pictures that both equal plain give 0 instead of a division by
    // zero.
    out.mean = touched ? double(sum) / double(touched * 3) : 0;
    // The square slides by one pixel at a time and stays wholly inside the picture.
    for (int y = 0; y + box <= a.height(); ++y)
        for (int x = 0; x + box <= a.width(); ++x)
            for (int k = 0; k < 3; ++k) {
                // Summed with its sign, so that opposite errors in one square cancel: +10 beside
                // -10 is a matter of sampling and gives 0, while a shift of colour adds up. The
                // absolute value is taken after the sum for that reason.
                int d = 0;
                for (int j = 0; j < box; ++j)
                    for (int i = 0; i < box; ++i)
                        d += channel(a.pixel(x + i, y + j), k) - channel(b.pixel(x + i, y + j), k);
                out.mostSeen = qMax(out.mostSeen, qAbs(d) / (box * box));
            }
    return out;
}

// A widget that draws one ringed avatar and answers the ring clock as every avatar list does.
class RingWidget : public QWidget
{
public:
    RingWidget()
    {
        resize(400, 300);
        // This closes the loop that keeps a ring turning: painting the avatar records its ring
        // area, the tick takes that area and asks for a repaint, and the repaint records it again.
        // A widget that is not painted has nothing to take and drops out.
        connect(ringTimer(), &Timer::timeout, this, [this] {
            if (const QRegion rings = takeRingRegion(this); !rings.isEmpty())
                update(rings);
        });
    }
    // Counts paint events, so that a test can tell a running ring from a resting one.
    int paints = 0;
    QRegion lastPainted;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        // The region asked for, not the widget's rectangle: it shows whether a tick repainted the
        // ring alone.
        lastPainted = event->region();
        QPainter p(this);
        paintAvatar(&p, QRectF(20, 20, 60, 60), QString(), "Анна", "id1", "default");
    }
};

} // namespace

// Qt Test runs the slots in the order they are declared, in one process. Caches filled by one test
// are still full in the next, so cache sizes are compared with a value taken at the start of the
// test.
class TestWidgets : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, not before each test. A test that switches to the dark look has to switch back to
    // light before it ends.
    void initTestCase()
    {
        Theme::instance().setChoice("light");
    }

    // ---- icons ----
    void iconsAreTintedAndCached()
    {
        const int before = iconCacheSize();
        // A 20-pixel icon at a ratio of 2 is 40x40 device pixels.
        const QPixmap a = iconPixmap("send", 20, QColor(255, 0, 0), 2);
        QCOMPARE(a.size(), QSize(40, 40));
        QCOMPARE(a.devicePixelRatio(), 2.0);
        QCOMPARE(iconCacheSize(), before + 1);
        // The same name, size, colour and ratio are found again. Below, a new ratio and then a new
        // alpha add an entry each, so both belong to the key.
        iconPixmap("send", 20, QColor(255, 0, 0), 2);
        QCOMPARE(iconCacheSize(), before + 1);
        iconPixmap("send", 20, QColor(255, 0, 0), 3);
        QCOMPARE(iconCacheSize(), before + 2);
        iconPixmap("send", 20, QColor(255, 0, 0, 128), 2);
        QCOMPARE(iconCacheSize(), before + 3);
        // every covered pixel has the tint
        const QImage img = a.toImage();
        int covered = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Pixels on an antialiased edge are skipped: with partial alpha the stored colour
                // is rounded and may be a step off the tint.
                if (c.alpha() == 255) {
                    ++covered;
                    QCOMPARE(c, QColor(255, 0, 0));
                }
            }
        QVERIFY(covered > 100);
        // An unknown name gives a transparent pixmap of the full size, not a null one, so layouts
        // that count on the size still hold.
        const QImage none = iconPixmap("no-such-icon", 16, Qt::black, 2).toImage();
        QCOMPARE(none.size(), QSize(32, 32));
        QCOMPARE(none.pixelColor(16, 16).alpha(), 0);
    }

    void allSixtySixIconsExist()
    {
        const QStringList names = u("add-photo add-react alarm apps archive attach back block cake channel check checks "
                                    "circle clip clock close command copy delete down download edit eraser file folder-add "
                                    "forward gift group hidden home info keyboard link lock logout menu mic moon music mute "
                                    "open person phone photo pin plus poll premium react read reply ring search send "
                                    "settings shield shield-check smile stories sun transcribe translate unarchive unmute "
                                    "video volume")
                                      .split(' ');
        // Guards the list itself: a lost or doubled blank in the text above would change the
        // count.
        QCOMPARE(names.size(), 66);
        for (const QString &n : names) {
            const QImage img = iconPixmap(n, 24, Qt::black, 1).toImage();
            int covered = 0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    covered += img.pixelColor(x, y).alpha() > 128;
            // More than 15 of the 576 pixels must be at least half covered, which an empty drawing
            // for a missing name would not reach.
            QVERIFY2(covered > 15, qPrintable(n));
        }
    }

    // A list row drawn into a transparent picture of its own and copied by whole device pixels
    // shows its avatar, icons and emoji on the very device pixels a direct draw covers, a row cut
    // by the widget's top (at negative device coordinates, half a pixel off included) as well.
    void picturesOnWholeDevicePixelsLandAlikeAboveTheTop_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<double>("ratio");
        for (const char *what : {"initials avatar", "icon", "emoji"})
            for (const double ratio : {1.0, 1.25, 1.5, 2.0})
                QTest::newRow(qPrintable(QStringLiteral("%1 at %2 %").arg(QLatin1String(what)).arg(ratio * 100)))
                    << QString::fromLatin1(what) << ratio;
    }
    void picturesOnWholeDevicePixelsLandAlikeAboveTheTop()
    {
        QFETCH(QString, what);
        QFETCH(double, ratio);
        EmojiLine emoji;
        const QFont font = Theme::instance().font(14, 400);
        // Fills both the text layout and the emoji runs that drawEmojiImages needs below.
        emoji.measure(font, u("👍"));
        // Both routes draw through this one lambda, so a difference between them can come from the
        // position alone.
        const auto draw = [&](QPainter &p, double y) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            if (what == QLatin1String("initials avatar"))
                paintAvatar(&p, QRectF(10, y, 34, 34), QString(), u("Дмитрий Петров"), "u3", QString());
            else if (what == QLatin1String("icon"))
                paintIcon(&p, QRectF(10, y, 17, 17), "shield", Qt::black);
            else
                drawEmojiImages(&p, emoji.layout, QPointF(10, y), emoji.runs, 34);
        };
        // 40 logical pixels are whole device pixels at each of these ratios.
        constexpr double shift = 40;
        const QSize size(int(std::lround(60 * ratio)), int(std::lround(60 * ratio)));
        // Halves and quarters below zero are where rounding goes astray. At a ratio of 1, -13.5
        // rounds to -14, but shifted by 40 it is 26.5 and rounds to 27, which copied back is -13:
        // one pixel apart unless the painting takes care of it.
        for (const double deviceTop : {-13.0, -13.25, -13.5, -13.75, 13.5}) {
            // Given in device pixels and turned into logical ones, so that the same fraction of a
            // device pixel is tested at all ratios.
            const double y = deviceTop / ratio;
            QImage direct(size, QImage::Format_ARGB32_Premultiplied);
            direct.setDevicePixelRatio(ratio);
            direct.fill(Qt::white);
            QImage copied = direct;
            {
                QPainter p(&direct);
                draw(p, y);
            }
            // Taller by the shift, so that a row cut by the widget's top lies wholly inside this
            // picture: a top of -13 becomes 27 at a ratio of 1.
            QImage picture(QSize(size.width(), int(std::lround((60 + shift) * ratio))), QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            {
                QPainter p(&picture);
                p.translate(0, shift);
                draw(p, y);
            }
            {
                QPainter p(&copied);
                // Undoes the shift. As it is a whole number of device pixels, the picture is
                // copied pixel for pixel and not resampled.
                p.drawImage(QPointF(0, -shift), picture);
            }
            // Blending twice leaves a channel a few steps off; a pixel's shift leaves far more.
            int differ = 0;
            for (int py = 0; py < size.height(); ++py)
                for (int px = 0; px < size.width(); ++px) {
                    const QColor a = direct.pixelColor(px, py), b = copied.pixelColor(px, py);
                    differ += !near(a, b, 12);
                }
            QVERIFY2(differ == 0, qPrintable(QStringLiteral("at device top %1: %2 pixels differ").arg(deviceTop).arg(differ)));
        }
    }

    void paintIconCentresASquare()
    {
        QImage img = canvas(40, 30, Qt::transparent);
        img.setDevicePixelRatio(1);
        QPainter p(&img);
        // The square takes the smaller side, 14, and is centred: (20 - 14) / 2 = 3, hence x from 3
        // to 17. The second rectangle has no width, so nothing at all may appear from x 20 on.
        paintIcon(&p, QRectF(0, 0, 20, 14), "circle", Qt::black);
        paintIcon(&p, QRectF(20, 0, 0, 30), "circle", Qt::black);
        // The painter must be done with the image before its pixels are read.
        p.end();
        // drawn into x 3..17, y 0..14 only
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                if (img.pixelColor(x, y).alpha() > 0)
                    QVERIFY2(x >= 3 && x < 17 && y < 14, qPrintable(QString("%1,%2").arg(x).arg(y)));
        // An invalid hover colour means no hover tint, so the active picture must equal the normal
        // one.
        const QIcon icon = tintedIcon("send", Qt::gray, QColor());
        QVERIFY(!icon.isNull());
        const QImage active = icon.pixmap(QSize(24, 24), QIcon::Active).toImage();
        const QImage normal = icon.pixmap(QSize(24, 24), QIcon::Normal).toImage();
        QCOMPARE(active, normal);
        // Drawn at the size asked for, at the screen's density; the hover tint where one is given.
        const QIcon hover = tintedIcon("send", Qt::gray, Qt::red);
        QCOMPARE(hover.pixmap(QSize(20, 20)).size(), QSize(20, 20));
        // The size is logical: 16 at a ratio of 2 has to come as 32x32 real pixels, drawn sharp
        // and not scaled up.
        const QPixmap dense = hover.pixmap(QSize(16, 16), 2.0);
        QCOMPARE(dense.size(), QSize(32, 32));
        QCOMPARE(dense.devicePixelRatio(), 2.0);
        QVERIFY(hover.pixmap(QSize(24, 24), QIcon::Active).toImage() != hover.pixmap(QSize(24, 24), QIcon::Normal).toImage());
        QVERIFY(!hover.pixmap(QSize(24, 24), QIcon::Disabled).isNull());
    }

    // ---- avatars, badges, names, time ----
    void initialsAndColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // One letter each from the first two words, in upper case; a third word is dropped, and
        // leading or doubled blanks make no empty words.
        QTest::newRow("three words, extra blanks") << u("  анна   мария  петрова ") << u("АМ");
        // With nothing to take a letter from, a question mark stands in.
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("digits first") << u("2pac шакур") << u("2Ш");
        // A word that starts with neither a letter nor a digit is passed over, so a single initial
        // remains here.
        QTest::newRow("emoji then word") << u("🔥 огонь") << u("О");
        QTest::newRow("one word") << "vorn" << "V";
    }

    void initialsAndColours()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(initials(name), expected);
    }

    void avatarColourIsStable()
    {
        // An empty key is allowed and gets a fixed colour.
        QCOMPARE(avatarColor(""), QColor(0xE17076));
        QCOMPARE(avatarColor("a"), avatarColor("a"));
        // 'a' = 97; 97 mod 7 = 6
        QCOMPARE(avatarColor("a"), QColor(0xEE7AAE));
    }

    void ringColourTexts()
    {
        // The first colour is added again at the end, so that the ring's gradient closes without a
        // seam: two colours become three.
        QCOMPARE(ringColors("FF0000, 00FF00"), QList<QColor>({QColor(0xFF0000), QColor(0x00FF00), QColor(0xFF0000)}));
        const QList<QColor> def = ringColors("default");
        QCOMPARE(def.size(), 6);
        QCOMPARE(def.first(), QColor(0xFFD700));
        QCOMPARE(def.last(), QColor(0xFFD700));
        // One colour is too few for a ring, so the default set is used; a part that is not six
        // characters long does not count as a colour.
        QCOMPARE(ringColors("FF0000"), def);
        QCOMPARE(ringColors("#FF0000,#00FF00"), def); // a leading "#" makes seven characters
        // This list already ends on its first colour, so nothing is added.
        QCOMPARE(ringColors("FF0000,00FF00,FF0000").size(), 3);
    }

    void badges()
    {
        QImage img = canvas(200, 40);
        QPainter p(&img);
        // The return value is the width taken up; a count of zero draws nothing and takes none.
        QCOMPARE(paintBadge(&p, QPointF(100, 20), 0, Qt::blue), 0.0);
        QCOMPARE(paintBadge(&p, QPointF(100, 20), 7, Qt::blue), 20.0);
        const QFont f = Theme::instance().font(12, 600);
        // The text's width plus 12, but at least 20, which keeps a single digit such as 7 in a
        // full circle.
        QCOMPARE(paintBadge(&p, QPointF(100, 20), 999, Qt::blue), qMax(QFontMetricsF(f).horizontalAdvance("999") + 12, 20.0));
        // From 1000 on the text stays at 999+, so the badge stops growing.
        QCOMPARE(paintBadge(&p, QPointF(190, 20), 1000, Qt::blue), QFontMetricsF(f).horizontalAdvance("999+") + 12);
        p.end();
        QVERIFY(near(img.pixelColor(82, 20), QColor(Qt::blue)) || near(img.pixelColor(82, 12), QColor(Qt::blue)));
    }

    void nameMarks()
    {
        QImage img = canvas(200, 30);
        QPainter p(&img);
        Person plain;
        QCOMPARE(paintName(&p, 10, QRectF(0, 0, 200, 30), plain), 0.0);
        Person star;
        star.isVip = true;
        star.staffBadge = "admin";
        star.isComposer = true;
        // Each mark takes 17 pixels and a gap of 4, so three marks take 63. The caller can place
        // what follows from this sum.
        QCOMPARE(paintName(&p, 10, QRectF(0, 0, 200, 30), star), 3 * (17.0 + 4));
        Person withEmoji;
        withEmoji.statusEmoji = u("🔥");
        QCOMPARE(paintName(&p, 10, QRectF(0, 0, 200, 30), withEmoji), 18.0 + 4);
        p.end();
        // The caption joins the roles with a dot between them. The VIP mark adds no text, though
        // it does add a star to the name.
        QCOMPARE(roleCaption(star), u("Администрация ВорнАрдис · Композитор"));
        Person mod;
        mod.staffBadge = "moderator";
        QCOMPARE(roleCaption(mod), u("Модератор ВорнАрдис"));
        QCOMPARE(roleCaption(plain), QString());
    }

    // The label gets coarser with distance: the time for today, a word for yesterday, the weekday
    // up to six days back, and from seven days on the date. The year is added when it differs from
    // the present one: seven days before 8 January is 01.01, ten days before is 29.12.25.
    void timeLabels_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        // "now" is Thursday 8 January 2026, 15:00 UTC
        const QDate d(2026, 1, 8);
        QTest::newRow("today") << QDateTime(d, QTime(9, 5), Qt::UTC) << "09:05";
        QTest::newRow("yesterday") << QDateTime(d.addDays(-1), QTime(23, 0), Qt::UTC) << u("вчера");
        QTest::newRow("three days ago") << QDateTime(d.addDays(-3), QTime(12, 0), Qt::UTC) << u("пн");
        QTest::newRow("six days ago") << QDateTime(d.addDays(-6), QTime(12, 0), Qt::UTC) << u("пт");
        QTest::newRow("seven days ago, across new year") << QDateTime(d.addDays(-7), QTime(12, 0), Qt::UTC) << "01.01";
        QTest::newRow("ten days ago, last year") << QDateTime(d.addDays(-10), QTime(12, 0), Qt::UTC) << "29.12.25";
        // A moment in the future, as a clock that runs ahead can give, gets its weekday too.
        QTest::newRow("tomorrow") << QDateTime(d.addDays(1), QTime(12, 0), Qt::UTC) << u("пт");
        QTest::newRow("invalid") << QDateTime() << "";
    }

    void timeLabels()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 1, 8), QTime(15, 0), Qt::UTC);
        QCOMPARE(timeLabel(when, now), expected);
        ManualClock clock(now.toMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        // Without a second argument the present comes from the shared clock, which has to give the
        // same label.
        QCOMPARE(timeLabel(when), expected);
    }

    // Lists keep their labels per minute: a label of today is "yesterday" once the day turns.
    void timeLabelsFollowTheDayAsItTurns()
    {
        const QDateTime morning(QDate(2026, 1, 8), QTime(9, 5), Qt::UTC);
        // Half a minute before midnight, so that one minute later it is the next day.
        ManualClock clock(QDateTime(QDate(2026, 1, 8), QTime(23, 59, 30), Qt::UTC).toMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        QCOMPARE(timeLabel(morning), QStringLiteral("09:05"));
        QCOMPARE(timeLabel(morning.addSecs(20)), QStringLiteral("09:05"));
        clock.setEpochMs(clock.epochMs() + 60 * 1000);
        QCOMPARE(timeLabel(morning), u("вчера"));
        // Now 11 January, 00:00:30, three days after the message, which was on a Thursday. The
        // product still fits an int; from 25 days on it would not.
        clock.setEpochMs(clock.epochMs() + 2 * 24 * 3600 * 1000);
        QCOMPARE(timeLabel(morning), u("чт"));
    }

    // A frame of the ring clock repaints what the ring and its sparkles change over the seconds
    // they turn, and not much of what lies around the avatar.
    void ringAreaHoldsWhatItsFramesChange_data()
    {
        // The sides cover both sparkle counts and the floor of their sizes: 100 gives the larger
        // count, 30 is small enough for the smallest sparkles.
        QTest::addColumn<int>("side");
        QTest::newRow("chat list avatar") << 52;
        QTest::newRow("large avatar") << 100;
        QTest::newRow("small avatar") << 30;
    }

    void ringAreaHoldsWhatItsFramesChange()
    {
        QFETCH(int, side);
        // Without this flag the ring stands still and records no area.
        LocalSettings::instance()->setFlag("animations", true);
        ManualClock clock;
        ManualClock::Scope scope(clock);
        const QRectF avatar(100, 100, side, side);
        // The same avatar without a ring: what differs from it in a later frame was drawn by the
        // ring or its sparkles.
        QImage still = canvas(400, 400);
        {
            QPainter p(&still);
            paintAvatar(&p, avatar, QString(), "Анна", "id1", QString());
        }
        QRegion area;
        QRect changed;
        // 160 frames of 50 ms are 8 seconds, two whole turns of the ring and several lives of each
        // sparkle, so their reach is seen at its largest.
        for (int frame = 0; frame < 160; ++frame) {
            clock.setEpochMs(clock.epochMs() + 50);
            QImage img = canvas(400, 400);
            {
                QPainter p(&img);
                paintAvatar(&p, avatar, QString(), "Анна", "id1", "default");
            }
            // The area is collected over all frames, since one frame's share may leave out places
            // that a later frame paints.
            area += takeRingRegion(&img);
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (img.pixel(x, y) != still.pixel(x, y))
                        changed |= QRect(x, y, 1, 1);
        }
        QVERIFY(!changed.isEmpty());
        QVERIFY2(area.contains(changed), qPrintable(QStringLiteral("changed %1,%2 %3x%4")
                                                        .arg(changed.x()).arg(changed.y())
                                                        .arg(changed.width()).arg(changed.height())));
        // The room sparkles can reach at their largest, not a second avatar's width around them.
        const QRect bounds = area.boundingRect();
        // Holds the area down from the other side: without a limit, an area as large as the canvas
        // would pass too.
        QVERIFY2(bounds.width() <= changed.width() * 1.3 && bounds.height() <= changed.height() * 1.3,
                 qPrintable(QStringLiteral("area %1x%2 for changes %3x%4")
                                .arg(bounds.width()).arg(bounds.height()).arg(changed.width()).arg(changed.height())));
    }

    void ringClockRepaintsOnlyDevicesThatDrewARing()
    {
        LocalSettings::instance()->setFlag("animations", true);
        QImage a = canvas(100, 100), b = canvas(100, 100);
        {
            QPainter p(&a);
            paintAvatar(&p, QRectF(20, 20, 60, 60), QString(), "Анна", "id1", "default");
        }
        {
            QPainter p(&b);
            paintAvatar(&p, QRectF(20, 20, 60, 60), QString(), "Борис", "id2", QString());
        }
        QVERIFY(takeRingDevice(&a));
        QVERIFY(!takeRingDevice(&a)); // taken: no repaint without a new ring
        // An avatar without a ring leaves its device unrecorded, so a list without rings causes no
        // repaints.
        QVERIFY(!takeRingDevice(&b));
        QVERIFY(ringTimer()->isActive());
        // One tick in 50 ms, 20 frames a second.
        QCOMPARE(ringTimer()->interval(), 50);
        // initials on the key's colour in the middle, the ring outside the circle
        QVERIFY(near(b.pixelColor(30, 50), avatarColor("id2"), 8));
        // With animations off the ring is still drawn, but nothing is recorded for the clock.
        LocalSettings::instance()->setFlag("animations", false);
        QImage c = canvas(100, 100);
        {
            QPainter p(&c);
            paintAvatar(&p, QRectF(20, 20, 60, 60), QString(), "Анна", "id1", "FF0000,FF0000");
        }
        QVERIFY(!takeRingDevice(&c));
        // The ring lies outside the avatar, whose top edge is at y 20, so its line is looked for
        // three pixels above.
        QVERIFY(c.pixelColor(50, 17).red() > 200); // still ring drawn
        // Put back for the tests that follow, which expect rings that move.
        LocalSettings::instance()->setFlag("animations", true);
    }

    void ringClockRunsOnlyWhileARingIsPainted()
    {
        LocalSettings::instance()->setFlag("animations", true);
        QImage a = canvas(100, 100);
        {
            QPainter p(&a);
            paintAvatar(&p, QRectF(20, 20, 60, 60), QString(), "Анна", "id1", "default");
        }
        QVERIFY(ringTimer()->isActive());
        // Nobody draws that ring again: one tick, then the clock rests.
        QTRY_VERIFY_WITH_TIMEOUT(!ringTimer()->isActive(), 1000);

        // From here on the loop runs in real time, with no hand-driven clock: paint, tick, update,
        // paint again.
        RingWidget w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.paints >= 5);
        QVERIFY(ringTimer()->isActive());
        // A frame repaints the ring and its sparkles, not the widget.
        QVERIFY(!w.lastPainted.contains(QRect(200, 150, 1, 1)));
        QVERIFY(w.lastPainted.contains(QRect(20, 20, 60, 60)));

        w.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!ringTimer()->isActive(), 1000);
        const int hidden = w.paints;
        // Four tick times: long enough for a clock that still ran to show itself by a paint.
        QTest::qWait(200);
        QCOMPARE(w.paints, hidden);
        w.show();
        // Showing the widget paints its ring once, and that alone has to start the clock again.
        QTRY_VERIFY(w.paints >= hidden + 5);
    }

    // A frame is drawn straight into the window only where nothing is stacked over the widget (a
    // child of it, a later sibling of it or of a parent), cut to where the widget shows, and never
    // through a parent that is drawn otherwise (an effect, a native window, updates off).
    void aFrameIsDrawnStraightOnlyWhereNothingLiesOverIt_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QRect>("asked");
        QTest::addColumn<QRect>("drawn"); // empty: none
        // In the target's own coordinates. The target sits at 50,50, so this is 60,60 to 99,99 in
        // the parent, and a 40x40 sibling at 40,40 covers a corner of it.
        const QRect asked(10, 10, 40, 40);
        QTest::newRow("nothing over it") << "" << asked << asked;
        QTest::newRow("a later sibling over it") << "later sibling" << asked << QRect();
        QTest::newRow("an earlier sibling under it") << "earlier sibling" << asked << asked;
        QTest::newRow("a later sibling beside it") << "sibling beside" << asked << asked;
        QTest::newRow("a hidden sibling over it") << "hidden sibling" << asked << asked;
        // The mask leaves the sibling x 40 to 54 of the parent, while the asked area begins at 60.
        QTest::newRow("a later sibling masked off it") << "masked sibling" << asked << asked;
        QTest::newRow("its own child over it") << "child" << asked << QRect();
        QTest::newRow("a widget over its parent") << "over parent" << asked << QRect();
        // The target is 200x150, so 20 pixels are left in each direction.
        QTest::newRow("cut at its own edge") << "" << QRect(180, 130, 40, 40) << QRect(180, 130, 20, 20);
        // Moved up to y -20, the target has its first 20 rows above the parent's edge, so drawing
        // starts at its row 20.
        QTest::newRow("cut at its parent's edge") << "moved out" << QRect(0, 0, 40, 40) << QRect(0, 20, 40, 20);
        QTest::newRow("an effect on its parent") << "effect" << asked << QRect();
        QTest::newRow("a native window in between") << "native" << asked << QRect();
        QTest::newRow("updates off on its parent") << "updates off" << asked << QRect();
        QTest::newRow("its window not shown") << "not shown" << asked << QRect();
    }
    void aFrameIsDrawnStraightOnlyWhereNothingLiesOverIt()
    {
        QFETCH(QString, setup);
        QFETCH(QRect, asked);
        QFETCH(QRect, drawn);
        QWidget window;
        window.resize(400, 300);
        auto *parent = new QWidget(&window);
        parent->setGeometry(0, 0, 400, 300);
        const auto other = [&](const QRect &at) {
            auto *w = new QWidget(parent);
            w->setGeometry(at);
            return w;
        };
        // The order of creation is the stacking order: a sibling made before the target lies under
        // it, one made after it lies over it.
        if (setup == QLatin1String("earlier sibling"))
            other(QRect(40, 40, 40, 40));
        auto *target = new QWidget(parent);
        target->setGeometry(50, 50, 200, 150);
        if (setup == QLatin1String("later sibling"))
            other(QRect(40, 40, 40, 40));
        else if (setup == QLatin1String("sibling beside"))
            other(QRect(300, 220, 40, 40));
        else if (setup == QLatin1String("hidden sibling"))
            other(QRect(40, 40, 40, 40))->hide();
        else if (setup == QLatin1String("masked sibling"))
            other(QRect(40, 40, 40, 40))->setMask(QRegion(0, 0, 15, 40)); // ends where the widget begins
        else if (setup == QLatin1String("child"))
            (new QWidget(target))->setGeometry(20, 20, 10, 10);
        else if (setup == QLatin1String("over parent"))
            (new QWidget(&window))->setGeometry(0, 0, 100, 100);
        else if (setup == QLatin1String("moved out"))
            target->move(50, -20);
        else if (setup == QLatin1String("effect"))
            parent->setGraphicsEffect(new QGraphicsOpacityEffect);
        else if (setup == QLatin1String("updates off"))
            parent->setUpdatesEnabled(false);
        // Children made before the window is shown appear along with it; made later, they would
        // stay hidden until shown themselves.
        if (setup != QLatin1String("not shown")) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        // Asking for the window id turns the parent into a native window, which the rows above do
        // not have between target and window.
        if (setup == QLatin1String("native"))
            parent->winId();
        QCOMPARE(straightRegion(target, asked), drawn.isEmpty() ? QRegion() : QRegion(drawn));
        if (drawn.isEmpty())
            return;

        // Drawn, it holds to that region, even against drawing that takes its own clips off.
        QPalette palette = target->palette();
        palette.setColor(QPalette::Window, Qt::white);
        target->setPalette(palette);
        target->setAutoFillBackground(true);
        // Paints at once, so the target is white in the backing store before the red is drawn, and
        // a spill would show against it.
        target->repaint();
        const quint64 before = straightPaintCount();
        // The lambda first widens the clip to the whole widget, then drops it, then fills
        // everything: the limit has to hold below the painter's own clipping.
        QVERIFY(paintStraight(target, straightRegion(target, asked), [&](QPainter &p) {
            p.setClipRect(target->rect());
            p.setClipping(false);
            p.fillRect(target->rect(), Qt::red);
        }));
        QCOMPARE(straightPaintCount(), before + 1);
        // The cast holds for a raster backing store, whose paint device is a QImage. The copy
        // keeps the pixels as they are now, whatever is painted later.
        const QImage shown = static_cast<QImage *>(window.backingStore()->paintDevice())->copy();
        const QPoint at = target->mapTo(&window, QPoint(0, 0));
        const qreal ratio = shown.devicePixelRatio();
        const auto pixel = [&](QPoint p) { // the middle of logical pixel p, in device pixels
            const QPointF middle = (QPointF(p + at) + QPointF(0.5, 0.5)) * ratio;
            return shown.pixelColor(int(middle.x()), int(middle.y()));
        };
        // bottomRight() of a QRect is its last pixel inside: 49,49 for the asked area, not 50,50.
        for (const QPoint &p : {drawn.topLeft(), drawn.bottomRight(), drawn.center()})
            QCOMPARE(pixel(p), QColor(Qt::red));
        // One pixel further out must still be white. Where the area ends at the widget's own edge
        // that pixel is outside the widget and is left out.
        for (const QPoint &p : {drawn.topLeft() - QPoint(1, 0), drawn.bottomRight() + QPoint(1, 0),
                                drawn.bottomRight() + QPoint(0, 1)})
            if (target->rect().contains(p))
                QCOMPARE(pixel(p), QColor(Qt::white));
    }

    // The sparkles are drawn from kept pictures, turned, scaled and faded into place: they look as
    // they did when every shape was filled at every frame, over light and dark, at 100 and 200 %.
    // The bounds lie under what moving the filled sparkles by a quarter of a pixel and a degree
    // (about a frame's motion) changes: single pixels at a star's points by up to 120, squares of
    // two logical pixels by up to 45. A picture drawn at full life and only faded to a sparkle's
    // life is off by 37 to 51 in those squares: its core is whiter than a fading sparkle's.
    void sparklesLookAsWhenFilledShapeByShape_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("side");
        // Halved, these sides are 17, 26 and 38: the first two get 6 sparkles, the last 11.
        for (const qreal ratio : {1.0, 2.0})
            for (const int side : {34, 52, 76})
                QTest::newRow(qPrintable(QStringLiteral("%1 px at %2 %").arg(side).arg(ratio * 100))) << ratio << side;
    }

    void sparklesLookAsWhenFilledShapeByShape()
    {
        QFETCH(qreal, ratio);
        QFETCH(int, side);
        ManualClock clock;
        ManualClock::Scope scope(clock);
        const QRectF avatar(20, 20, side, side);
        const QSize size(side + 40, side + 40);
        // One function makes all three pictures. With moving it is the widget's own animated
        // drawing; with filled, a still ring plus the reference sparkles; with neither, the plain
        // picture the other two are measured against.
        const auto draw = [&](QColor fill, bool moving, bool filled) {
            QImage img = canvas(size, ratio, fill);
            // Read while the avatar is painted, so it must be set before the painter starts.
            LocalSettings::instance()->setFlag("animations", moving);
            {
                QPainter p(&img);
                paintAvatar(&p, avatar, QString(), "Анна", "id1", "default");
                if (filled)
                    fillSparkles(&p, avatar, ringColors("default"));
            }
            LocalSettings::instance()->setFlag("animations", true);
            // Takes what was recorded for this image, so that the ring clock is left with nothing
            // to do for it.
            takeRingRegion(&img);
            return img;
        };
        // A halo's error can vanish on white and show on a dark ground, or the other way round.
        for (const QColor fill : {QColor(Qt::white), QColor(0x17212B)}) {
            for (int frame = 0; frame < 16; ++frame) {
                // Whole turns of the ring, which then stands as it does still.
                clock.setEpochMs(1'700'000'000'000 + qint64(frame) * 4000);
                const QImage pictured = draw(fill, true, false);
                const QImage filled = draw(fill, false, true);
                // The box is two logical pixels a side, 2 device pixels at 100 % and 4 at 200 %,
                // so that one limit fits both. The plain picture has the still ring, which leaves
                // the sparkles alone to be measured.
                const Apart d = apart(pictured, filled, draw(fill, false, false), qRound(2 * ratio));
                const QString at = QStringLiteral("over %1 at %2 ms: mean %3, most %4, seen %5")
                                       .arg(fill.name()).arg(clock.epochMs()).arg(d.mean, 0, 'f', 2)
                                       .arg(d.most).arg(d.mostSeen);
                QVERIFY2(d.mean < 3, qPrintable(at));
                QVERIFY2(d.most <= 80, qPrintable(at));
                QVERIFY2(d.mostSeen <= 32, qPrintable(at));
            }
        }
    }

    // A ring turning on the clock is its conical gradient turned clockwise, one turn in four
    // seconds, at any point of the turn and at any scale.
    void aTurningRingLooksAsItsGradientTurned_data()
    {
        sparklesLookAsWhenFilledShapeByShape_data();
    }

    void aTurningRingLooksAsItsGradientTurned()
    {
        QFETCH(qreal, ratio);
        QFETCH(int, side);
        ManualClock clock;
        ManualClock::Scope scope(clock);
        const QRectF avatar(20, 20, side, side);
        const QSize size(side + 40, side + 40);
        const QColor fill(0x17212B);
        // No ring here, unlike the plain picture of the sparkle test, so ring and sparkles both
        // count as touched.
        QImage plain = canvas(size, ratio, fill);
        {
            QPainter p(&plain);
            paintAvatar(&p, avatar, QString(), "Анна", "id1", QString());
        }
        // In degrees of the turn these are 0, 33.3, 90, 202.5 and about 280: upright and slanted
        // positions alike.
        for (const qint64 ms : {0, 370, 1000, 2250, 3111}) {
            clock.setEpochMs(1'700'000'000'000 + ms);
            QImage pictured = canvas(size, ratio, fill);
            {
                QPainter p(&pictured);
                paintAvatar(&p, avatar, QString(), "Анна", "id1", "default");
            }
            takeRingRegion(&pictured);
            QImage reference = plain.copy();
            {
                QPainter p(&reference);
                p.setRenderHint(QPainter::Antialiasing);
                // The ring is a twenty-second of the side but at least 2 wide: 34 gives 2, 76
                // gives about 3.5.
                const double w = qMax(side / 22.0, 2.0);
                // The middle of the line lies half its width plus one outside the avatar, which
                // leaves a gap of one pixel between the two.
                const QRectF ring = avatar.adjusted(-w / 2 - 1, -w / 2 - 1, w / 2 + 1, w / 2 + 1);
                const double degrees = double((1'700'000'000'000 + ms) % 4000) / 4000.0 * 360.0;
                // Conical gradients count their angle counter-clockwise, so the minus turns the
                // ring clockwise.
                QConicalGradient g(ring.center(), -degrees);
                const QList<QColor> stops = ringColors("default");
                // Even steps from 0 to 1: six colours sit at 0, 0.2 and so on to 1. The last
                // equals the first, so there is no seam.
                for (int i = 0; i < stops.size(); ++i)
                    g.setColorAt(double(i) / double(stops.size() - 1), stops.at(i));
                p.setPen(QPen(QBrush(g), w));
                p.drawEllipse(ring);
                // After the ring, so that the sparkles lie over it as in the real drawing.
                fillSparkles(&p, avatar, stops);
            }
            const Apart d = apart(pictured, reference, plain, qRound(2 * ratio));
            const QString at = QStringLiteral("%1 ms into a turn: mean %2, most %3, seen %4")
                                   .arg(ms).arg(d.mean, 0, 'f', 2).arg(d.most).arg(d.mostSeen);
            QVERIFY2(d.mean < 3, qPrintable(at));
            QVERIFY2(d.mostSeen <= 32, qPrintable(at));
        }
    }

    void keptAvatarPicturesStayWithinTheirLimitAtEveryScale_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("100 %") << 1.0;
        QTest::newRow("200 %") << 2.0;
    }

    void keptAvatarPicturesStayWithinTheirLimitAtEveryScale()
    {
        QFETCH(qreal, ratio);
        // Not filled, as no pixel is read: only the bytes kept by the avatar cache matter here.
        QImage canvas(QSize(200, 200) * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        QPainter p(&canvas);
        // Two thousand people in four sizes, with and without rings.
        for (int i = 0; i < 2000; ++i) {
            // 36, 48, 60 and 72 in turn.
            const double side = 36 + 12 * (i % 4);
            // Name and key differ for each i, so no picture can be shared between people. Every
            // third one also has a ring colour of its own: i = 3 gives 100003. Far more pictures
            // are asked for than there are kinds of avatar in a normal list.
            paintAvatar(&p, QRectF(10, 10, side, side), QString(), QStringLiteral("Человек %1").arg(i),
                        QStringLiteral("u%1").arg(i), i % 3 ? QString() : QStringLiteral("%1,7C4DFF").arg(0x100000 + i, 6, 16));
        }
        // Without this the limit would also hold for a cache that keeps nothing.
        QVERIFY(keptAvatarBytes() > 0);
        QVERIFY2(keptAvatarBytes() <= keptAvatarLimit(), qPrintable(QString::number(keptAvatarBytes())));
    }

    void leftAloneTheEyeCatchersRestUntilTheNextInput()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QWidget w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        UserIdle *idle = UserIdle::instance();
        QSignalSpy changed(idle, &UserIdle::changed);
        // The caret's blink time belongs to the application. It is noted here to see that the very
        // same value comes back.
        const int flash = QApplication::cursorFlashTime();
        QVERIFY(flash > 0);
        QTest::mouseMove(&w, QPoint(10, 10)); // the rest is counted from here, on this clock
        QVERIFY(!idle->isIdle());
        // Just short of the limit. The key press then starts the count again, so another almost
        // full span does not reach it; only the 200 ms after that go past, at RestMs + 100.
        clock.advance(UserIdle::RestMs - 100);
        QTest::keyClick(&w, Qt::Key_A);
        clock.advance(UserIdle::RestMs - 100);
        QVERIFY(!idle->isIdle()); // the key press began the rest anew
        clock.advance(200);
        QVERIFY(idle->isIdle());
        QCOMPARE(QApplication::cursorFlashTime(), 0); // the caret stays shown, still
        // One signal for falling idle and one for waking; the inputs in between, which changed
        // nothing, gave none.
        QCOMPARE(changed.size(), 1);
        QTest::mouseMove(&w, QPoint(20, 20));
        QVERIFY(!idle->isIdle());
        QCOMPARE(QApplication::cursorFlashTime(), flash);
        QCOMPARE(changed.size(), 2);
    }

    // ---- ModalCard ----
    void cardGeometry_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("preferred");
        QTest::addColumn<QRect>("card");
        // 0.3 of 1000 would be 300, below the least width of 340. The height is 0.88 of the
        // window, 616, and the rest is shared evenly: 330 at the sides, 42 above and below.
        QTest::newRow("1000x700, 0.3") << QSize(1000, 700) << 0.3 << QSize() << QRect(330, 42, 340, 616);
        // Half of 1920 is 960 and is cut to the greatest width, 620; 0.88 of 1080 is 950.4, taken
        // as 950.
        QTest::newRow("1920x1080, 0.5") << QSize(1920, 1080) << 0.5 << QSize() << QRect(650, 65, 620, 950);
        // A preferred size replaces the ratio and is just centred: (760 - 360) / 2 = 200, (520 -
        // 470) / 2 = 25.
        QTest::newRow("760x520, preferred") << QSize(760, 520) << 0.3 << QSize(360, 470) << QRect(200, 25, 360, 470);
        // A margin of 12 on each side comes before the least width: 300 - 24 = 276.
        QTest::newRow("tiny window") << QSize(300, 200) << 0.5 << QSize() << QRect(12, 12, 276, 176);
    }

    void cardGeometry()
    {
        QFETCH(QSize, window);
        QFETCH(double, ratio);
        QFETCH(QSize, preferred);
        QFETCH(QRect, card);
        QCOMPARE(ModalCard::cardGeometry(window, ratio, preferred), card);
    }

    void cardFollowsItsWindowAndClosesOutside()
    {
        QWidget window;
        window.resize(1000, 700);
        window.show();
        // The card deletes itself when it closes; the QPointer turns null then, which is how the
        // test sees it.
        QPointer<ModalCard> card = new ModalCard(&window, 0.3, false);
        card->show();
        // The widget itself covers the whole window and catches clicks beside the card; the
        // visible card is its child.
        QCOMPARE(card->geometry(), QRect(0, 0, 1000, 700));
        QCOMPARE(card->card->geometry(), QRect(330, 42, 340, 616));
        window.resize(1920, 1080);
        QCOMPARE(card->geometry(), QRect(0, 0, 1920, 1080));
        // 0.3 of 1920 is 576, between the limits, so here the ratio itself decides.
        QCOMPARE(card->card->geometry().width(), 576);
        QTest::mouseClick(card, Qt::LeftButton, {}, card->card->geometry().center());
        QVERIFY(card);
        // Near the corner of the window and thus outside the card. Closing takes a turn of the
        // event loop, so the next line polls.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!card);
        QPointer<ModalCard> esc = new ModalCard(&window, 0.5, true);
        esc->show();
        QTest::keyClick(esc, Qt::Key_Escape);
        QTRY_VERIFY(!esc);
    }

    void cardDimsByLook()
    {
        QWidget window;
        window.resize(400, 400);
        auto *card = new ModalCard(&window, 0.5, false);
        card->show();
        auto render = [card] {
            QImage img(card->size(), QImage::Format_ARGB32);
            img.fill(Qt::transparent);
            // DrawChildren leaves out the window background, so the image keeps the veil's own
            // alpha instead of a blend with what is behind it.
            card->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
            return img;
        };
        // The card is already built: it has to follow the look at the time it is painted.
        Theme::instance().setChoice("dark");
        QImage dark = render();
        Theme::instance().setChoice("light");
        QImage light = render();
        // the window under it is transparent here: the veil's alpha shows
        QCOMPARE(dark.pixelColor(2, 2).alpha(), 150);
        QCOMPARE(light.pixelColor(2, 2).alpha(), 110);
        QVERIFY(near(light.pixelColor(200, 200), QColor(0xFFFFFF)));
        QVERIFY(near(dark.pixelColor(200, 200), QColor(0x1E1F22)));
        delete card;
    }

    // ---- DatePicker ----
    void pickerOpensOnJanuary2000ForAnInvalidDate()
    {
        QWidget window;
        window.resize(760, 520);
        window.show();
        // The callback writes to these by reference, so they are declared before the picker and
        // outlive it.
        QDate got;
        int calls = 0;
        QPointer<DatePicker> picker = DatePicker::open(&window, u("Дата рождения"), QDate(), QDate(2026, 1, 8),
                                                       [&](QDate d) { got = d, ++calls; });
        // The grid's month is kept as the first day of that month.
        QCOMPARE(picker->grid->month, QDate(2000, 1, 1));
        QCOMPARE(picker->grid->selected, QDate(2000, 1, 1));
        QCOMPARE(picker->card->geometry(), QRect(200, 25, 360, 470));
        // findChildren lists children in the order they were made, and the confirming button is
        // the last; its text is checked before it is clicked.
        auto *ok = picker->findChildren<QPushButton *>().last();
        QCOMPARE(ok->text(), u("Готово"));
        ok->click();
        // The date arrives during the click, before the picker has gone.
        QCOMPARE(got, QDate(2000, 1, 1));
        QCOMPARE(calls, 1);
        QTRY_VERIFY(!picker);
    }

    void escapeReportsNothing()
    {
        QWidget window;
        window.resize(760, 520);
        window.show();
        int calls = 0;
        QPointer<DatePicker> picker = DatePicker::open(&window, "t", QDate(2024, 6, 10), QDate(2024, 12, 31),
                                                       [&](QDate) { ++calls; });
        QTest::keyClick(picker, Qt::Key_Escape);
        QTRY_VERIFY(!picker);
        // Checked after the picker is gone, so a report made while closing would be counted too.
        QCOMPARE(calls, 0);
    }

    void gridNavigationBounds()
    {
        // The grid works without its picker or a window: its state is plain members that a test
        // can set directly.
        DatePicker::Grid g;
        g.resize(332, 340);
        g.max = QDate(2024, 12, 31);
        g.month = QDate(2024, 6, 1);
        g.selected = QDate(2024, 6, 10);
        // title click: 20 years ending at max's year
        QTest::mouseClick(&g, Qt::LeftButton, {}, g.titleRect().center().toPoint());
        QVERIFY(g.yearMode);
        // 2024 - 19 = 2005, so the page of 20 ends on the last year allowed and there is no next
        // one.
        QCOMPARE(g.yearBase, 2005);
        QVERIFY(!g.canNext());
        QVERIFY(g.canPrev());
        QTest::mouseClick(&g, Qt::LeftButton, {}, g.titleRect().center().toPoint());
        QVERIFY(!g.yearMode);
        g.month = QDate(1905, 3, 1);
        QTest::mouseClick(&g, Qt::LeftButton, {}, g.titleRect().center().toPoint());
        // 1900 is the first year on offer, so the page starts there and cannot go further back.
        QCOMPARE(g.yearBase, 1900);
        QVERIFY(!g.canPrev());
        g.yearMode = false;
        g.month = QDate(1900, 1, 1);
        QVERIFY(!g.canPrev());
        g.month = QDate(2024, 12, 1);
        QVERIFY(!g.canNext());
        // step() itself keeps to the limit; it does not rely on its caller asking canNext() first.
        g.step(1);
        QCOMPARE(g.month, QDate(2024, 12, 1));
        // the first cell is the Monday on or before the first; April 2024 starts on a Monday
        g.month = QDate(2024, 4, 1);
        QCOMPARE(g.firstShown(), QDate(2024, 4, 1));
        g.month = QDate(2024, 6, 1);
        // 1 June 2024 is a Saturday, so the grid starts five days earlier, on 27 May.
        QCOMPARE(g.firstShown(), QDate(2024, 5, 27));
    }

    void clickingAGreyDayTurnsThePage()
    {
        DatePicker::Grid g;
        g.resize(332, 340);
        g.max = QDate(2030, 1, 1);
        g.month = QDate(2024, 6, 1);
        g.selected = QDate(2024, 6, 10);
        // cell 41 is 7 July 2024
        QTest::mouseClick(&g, Qt::LeftButton, {}, g.dayRect(41).center().toPoint());
        // 27 May plus 41 days is 7 July. The choice of a day from the next month also moves the
        // page to that month.
        QCOMPARE(g.selected, QDate(2024, 7, 7));
        QCOMPARE(g.month, QDate(2024, 7, 1));
        // a day after max is ignored
        g.max = QDate(2024, 7, 3);
        // July 2024 starts on a Monday, so cell 20 is 21 July, past the new limit of 3 July.
        QTest::mouseClick(&g, Qt::LeftButton, {}, g.dayRect(20).center().toPoint());
        QCOMPARE(g.selected, QDate(2024, 7, 7));
    }

    void yearAfterMaxMonthShowsMaxMonth()
    {
        DatePicker::Grid g;
        g.resize(332, 340);
        // The limit lies in March, while the page shown is a November: keeping the month would
        // give November 2024, beyond it.
        g.max = QDate(2024, 3, 15);
        g.month = QDate(2010, 11, 1);
        g.yearMode = true;
        g.yearBase = 2005;
        // 2024 is cell 19
        QTest::mouseClick(&g, Qt::LeftButton, {}, g.yearRect(19).center().toPoint());
        QVERIFY(!g.yearMode);
        QCOMPARE(g.month, QDate(2024, 3, 1));
    }

    void doubleClickOnAYearConfirmsNothing()
    {
        DatePicker::Grid g;
        g.resize(332, 340);
        g.max = QDate(2030, 1, 1);
        g.month = QDate(2024, 6, 1);
        g.selected = QDate(2024, 6, 10);
        int confirmed = 0;
        g.picked = [&] { ++confirmed; };
        g.yearMode = true;
        g.yearBase = 2010;
        const QPoint onYear = g.yearRect(10).center().toPoint(); // 2020
        // A real double-click arrives as press, release and double-click. The first click already
        // turns the year page into days, so the double-click lands on whatever day is now at that
        // spot and must not count as a choice.
        QTest::mousePress(&g, Qt::LeftButton, {}, onYear);
        QTest::mouseRelease(&g, Qt::LeftButton, {}, onYear);
        QTest::mouseDClick(&g, Qt::LeftButton, {}, onYear);
        QCOMPARE(g.month, QDate(2020, 6, 1));
        QCOMPARE(confirmed, 0);
        QCOMPARE(g.selected, QDate(2024, 6, 10)); // no day chosen behind the user's back
        // a double-click on a day picks it and confirms
        const QPoint onDay = g.dayRect(16).center().toPoint();
        QTest::mousePress(&g, Qt::LeftButton, {}, onDay);
        QTest::mouseRelease(&g, Qt::LeftButton, {}, onDay);
        QTest::mouseDClick(&g, Qt::LeftButton, {}, onDay);
        QCOMPARE(confirmed, 1);
        // June 2020 starts on a Monday, so cell 16 is 17 June.
        QCOMPARE(g.selected, g.firstShown().addDays(16));
    }

    void touchpadDeltasAddUpToOneMonth()
    {
        DatePicker::Grid g;
        g.resize(332, 340);
        g.max = QDate(2030, 1, 1);
        g.month = QDate(2024, 6, 1);
        for (int i = 0; i < 5; ++i)
            wheel(&g, -20); // 100 of 120
        QCOMPARE(g.month, QDate(2024, 6, 1));
        wheel(&g, -20);
        QCOMPARE(g.month, QDate(2024, 7, 1));
        wheel(&g, 120);
        QCOMPARE(g.month, QDate(2024, 6, 1));
        // A delta of two notches in one event turns two months, not one.
        wheel(&g, 240);
        QCOMPARE(g.month, QDate(2024, 4, 1));
        // a change of direction starts afresh
        wheel(&g, 100);
        wheel(&g, -100);
        QCOMPARE(g.month, QDate(2024, 4, 1));
    }

    void maxTodayDisablesForwardAndGreysLaterDays()
    {
        // Today is read from the clock, so it has to be fixed for the accent ring to fall on a
        // known cell.
        ManualClock clock(QDateTime(QDate(2026, 1, 8), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        Theme::instance().setChoice("light");
        DatePicker::Grid g;
        g.resize(332, 340);
        g.max = QDate(2026, 1, 8);
        g.month = QDate(2026, 1, 1);
        g.selected = QDate(2026, 1, 2);
        QVERIFY(!g.canNext());
        QVERIFY(g.canPrev());
        // 20 January (cell 22: the grid starts on Monday 29 December) cannot be chosen
        QCOMPARE(g.firstShown(), QDate(2025, 12, 29));
        QTest::mouseClick(&g, Qt::LeftButton, {}, g.dayRect(22).center().toPoint());
        QCOMPARE(g.selected, QDate(2026, 1, 2));
        // grab() draws the widget without its being shown.
        const QImage img = g.grab().toImage();
        // its number is drawn in the border colour, an earlier day's in the text colour
        auto inkIn = [&img](QRectF cell, QColor want) {
            // Looks for a single pixel of the wanted colour, as thin digits are mostly blended at
            // their edges. The cell's logical coordinates are used as image pixels, which fits a
            // device pixel ratio of 1.
            for (int y = int(cell.top()); y < int(cell.bottom()); ++y)
                for (int x = int(cell.left()); x < int(cell.right()); ++x)
                    if (near(img.pixelColor(x, y), want, 2))
                        return true;
            return false;
        };
        QVERIFY(inkIn(g.dayRect(22), Theme::instance().border));
        QVERIFY(!inkIn(g.dayRect(22), Theme::instance().text));
        // Cell 8 is 6 January, two days before the limit.
        QVERIFY(inkIn(g.dayRect(8), Theme::instance().text));
        // today gets the accent ring
        QVERIFY(inkIn(g.dayRect(10), Theme::instance().accent));
    }

    void monthTitles()
    {
        QCOMPARE(DatePicker::monthTitle(QDate(2024, 3, 1)), u("Март 2024"));
        QCOMPARE(DatePicker::monthTitle(QDate(2000, 1, 1)), u("Январь 2000"));
    }

    // ---- wallpapers ----
    void wallpapers()
    {
        Theme &t = Theme::instance();
        t.setChoice("dark");
        QImage img = canvas(50, 50);
        {
            QPainter p(&img);
            // "NONE" means no picture: the plain chat background of the current look.
            paintChatWallpaper(&p, QRectF(0, 0, 50, 50), "NONE");
        }
        QCOMPARE(img.pixelColor(25, 25), t.chatBackground);
        // After the check above, since the switch also changes t.chatBackground.
        t.setChoice("light");
        const WallpaperPreset &sumerki = wallpaperPresets().at(1);
        QCOMPARE(sumerki.key, QStringLiteral("SUMERKI"));
        // Nine entries, so adding a wallpaper has to be followed here; SUMERKI is expected at
        // index 1.
        QCOMPARE(wallpaperPresets().size(), 9);
        // the base before the glows is the integer average 199, 198, 248: the glows stay close to it
        const QImage g = wallpaperGradient(sumerki, false);
        QCOMPARE(g.size(), QSize(96, 192));
        QCOMPARE(g.format(), QImage::Format_RGB32);
        QVERIFY(g.pixelColor(48, 96).blue() > 230);
        // empty and lower-case keys paint SUMERKI
        QImage a = canvas(120, 120), b = canvas(120, 120), c = canvas(120, 120);
        {
            QPainter p(&a);
            paintWallpaperPreview(&p, QRectF(0, 0, 120, 120), "SUMERKI");
            QPainter q(&b);
            paintWallpaperPreview(&q, QRectF(0, 0, 120, 120), "");
            QPainter r(&c);
            paintWallpaperPreview(&r, QRectF(0, 0, 120, 120), "sumerki");
        }
        QCOMPARE(a, b);
        QCOMPARE(a, c);
        // the doodle tile is tinted black at alpha 34 in the light look
        const QImage tile = doodlePattern(176, false).toImage();
        int drawn = 0;
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x) {
                const QColor px = tile.pixelColor(x, y);
                if (px.alpha() > 0) {
                    ++drawn;
                    // Antialiased edges have less than the full alpha, hence a limit and not an
                    // exact value. Black is seen by its red channel being 0.
                    QVERIFY(px.alpha() <= 34 && px.red() == 0);
                }
            }
        // An empty tile would pass the loop without a single check.
        QVERIFY(drawn > 100);
        // Equal cache keys mean that the same pixmap comes back and the pattern is not drawn
        // again.
        QCOMPARE(doodlePattern(176, false).cacheKey(), doodlePattern(176, false).cacheKey());
    }

    // ---- Switch ----
    void switchPositions()
    {
        Switch on;
        on.setChecked(true);
        QCOMPARE(on.sizeHint(), QSize(44, 26));
        // Ends the slide that setChecked() began; without a slide the knob is drawn at its final
        // place, and position reads 1.0.
        on.animation->stop();
        QImage img = on.grab().toImage();
        QCOMPARE(on.position, 1.0);
        // knob at the right end: white there, accent at the left end of the track
        QVERIFY(near(img.pixelColor(32, 13), Qt::white, 10));
        QVERIFY(near(img.pixelColor(8, 13), Theme::instance().accent, 10));

        // The switch above had the real clock; the one below has to be made after the scope, so
        // that its slide runs on this clock.
        ManualClock clock;
        ManualClock::Scope scope(clock);
        Switch s;
        s.setChecked(true); // starts the slide
        QVERIFY(s.animation->isActive());
        // Four ticks of 12 ms bring the knob about half way.
        clock.advance(12 * 4);
        QVERIFY(s.position > 0.4 && s.position < 0.6);
        s.setChecked(false); // reverses from where the knob is
        // One tick back from about the middle. A slide that started over from the right end would
        // read near 0.9 here.
        clock.advance(12);
        QVERIFY(s.position > 0.3 && s.position < 0.5);
        // More ticks than the way back needs: the position must stop at exactly 0 and the timer
        // must rest.
        clock.advance(12 * 10);
        QCOMPARE(s.position, 0.0);
        QVERIFY(!s.animation->isActive());

        Switch off;
        off.setEnabled(false);
        // Checked but disabled: the track takes the border colour in place of the accent.
        off.setChecked(true);
        off.animation->stop();
        const QImage dis = off.grab().toImage();
        QVERIFY(near(dis.pixelColor(8, 13), Theme::instance().border, 10));
    }

    // ---- ScrollThumb ----
    void scrollThumbGeometryAndDrag()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QListWidget list;
        ScrollThumb *thumb = longListWithThumb(list);
        QVERIFY(thumb);
        // The list's own bar is hidden but still holds range and value; the thumb reads and sets
        // them through it.
        QCOMPARE(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        const QRect vp = list.viewport()->geometry();
        // right() of a QRect is its last pixel, so a strip of 12 that starts at right - 11 ends
        // flush with the viewport.
        QCOMPARE(thumb->geometry(), QRect(vp.right() - 11, vp.top(), 12, vp.height()));
        QScrollBar *bar = list.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QRectF r = thumb->thumbRect();
        QCOMPARE(r.height(), 36.0); // a long list still gets a 36-pixel thumb
        QCOMPARE(r.top(), 4.0);
        QCOMPARE(r.width(), 4.0);
        // scrolling wakes it, then it fades after the pause
        bar->setValue(10);
        // A change of value alone sets the target at once; the opacity then follows on the clock.
        QCOMPARE(thumb->targetOpacity, 1.0);
        clock.advance(100);
        QCOMPARE(thumb->opacity, 1.0);
        // 1200 ms after the scroll the pause is over and the target has dropped; the fade itself
        // needs the further 400 ms below.
        clock.advance(1100);
        QCOMPARE(thumb->targetOpacity, 0.0);
        clock.advance(400);
        QCOMPARE(thumb->opacity, 0.0);
        // a press below the thumb pages down, above pages up; no drag
        bar->setValue(bar->maximum() / 2);
        // Read again, as the thumb has moved to the middle, where there is room for a page either
        // way.
        r = thumb->thumbRect();
        const int v = bar->value();
        QTest::mouseClick(thumb, Qt::LeftButton, {}, QPoint(8, int(r.bottom()) + 10));
        QCOMPARE(bar->value(), v + bar->pageStep());
        // The page down moved the thumb, so its place is asked for once more; the old one could
        // put the click on the thumb and start a drag.
        QTest::mouseClick(thumb, Qt::LeftButton, {}, QPoint(8, int(thumb->thumbRect().top()) - 10));
        QCOMPARE(bar->value(), v);
        QVERIFY(!thumb->dragging);
        // dragging to the top gives the minimum, past the bottom the maximum
        r = thumb->thumbRect();
        QTest::mousePress(thumb, Qt::LeftButton, {}, r.center().toPoint());
        QVERIFY(thumb->dragging);
        // Built by hand so that the move says the left button is held, which makes it a drag, and
        // so that it can lie far outside the strip. At y -50 the value stops at the minimum
        // instead of going below it.
        QMouseEvent up(QEvent::MouseMove, QPointF(8, -50), thumb->mapToGlobal(QPointF(8, -50)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(thumb, &up);
        QCOMPARE(bar->value(), bar->minimum());
        QMouseEvent down(QEvent::MouseMove, QPointF(8, 5000), thumb->mapToGlobal(QPointF(8, 5000)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(thumb, &down);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::mouseRelease(thumb, Qt::LeftButton, {}, QPoint(8, 300));
        QVERIFY(!thumb->dragging);
        // resizing moves the strip with the viewport
        list.resize(500, 300);
        QCOMPARE(thumb->geometry().right(), list.viewport()->geometry().right());
    }

    // A list kept scrolling by arrivals: each move of a shown thumb is drawn in the list's own
    // pass, not again by a fade step a frame later.
    void shownThumbMovesInTheListsOwnPaint()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QListWidget list;
        ScrollThumb *thumb = longListWithThumb(list);
        QVERIFY(thumb);
        QScrollBar *bar = list.verticalScrollBar();
        bar->setValue(10);
        // Long enough for the fade in to end: at full opacity the fade timer rests, although the
        // pause before fading out still runs.
        clock.advance(200);
        QCOMPARE(thumb->opacity, 1.0);
        QVERIFY(!thumb->fadeTimer->isActive());
        PaintCounter counter(thumb);
        for (int step = 1; step <= 5; ++step) {
            bar->setValue(10 + step);
            // Delivers the paint that the new value asked for, so the count that follows belongs
            // to the list's own pass.
            QCoreApplication::processEvents();
            const int drawn = counter.paints;
            QVERIFY(drawn > 0);
            // About one frame later. A scroll of a thumb that is already fully shown must not
            // start the fade steps again, so the count may not grow.
            clock.advance(16);
            QCoreApplication::processEvents();
            QCOMPARE(counter.paints, drawn);
            counter.paints = 0;
        }
        QCOMPARE(thumb->opacity, 1.0);
        // It still fades after the pause.
        clock.advance(1100 + 400);
        QCOMPARE(thumb->opacity, 0.0);
    }

    void shortListShowsNoThumb()
    {
        QListWidget list;
        list.resize(300, 400);
        list.addItem("one");
        list.show();
        ScrollThumb *thumb = ScrollThumb::attach(&list);
        // With nothing to scroll the thumb is empty, and wake() then leaves the target at 0
        // instead of showing a bare strip.
        QVERIFY(thumb->thumbRect().isEmpty());
        thumb->wake();
        QCOMPARE(thumb->targetOpacity, 0.0);
    }

    // ---- search fields ----
    void clearButtonShowsWithTextAndEmptiesTheFieldAsAnEdit()
    {
        QLineEdit edit;
        addClearButton(&edit);
        QCOMPARE(edit.actions().size(), 1);
        QAction *clear = edit.actions().first();
        // An empty field has nothing to clear, so the button starts hidden.
        QVERIFY(!clear->isVisible());
        QVERIFY(!clear->icon().isNull());
        QSignalSpy edited(&edit, &QLineEdit::textEdited);
        // QLineEdit does not emit textEdited for setText(), so this adds nothing to the spy; the
        // single signal below comes from the button.
        edit.setText(QStringLiteral("поиск"));
        QVERIFY(clear->isVisible());
        clear->trigger();
        QVERIFY(edit.text().isEmpty());
        QVERIFY(!clear->isVisible());
        // Code that searches as the user types listens to textEdited. The button has to send it,
        // with the empty text, or the old results would stay.
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.first().first().toString(), QString());
    }
};

VORN_UIKIT_TEST_MAIN(TestWidgets, "tst_uikit_widgets")
#include "tst_uikit_widgets.moc"
