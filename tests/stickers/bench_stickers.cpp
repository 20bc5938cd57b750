// The emoji panel's costs, run by hand (prints one line per figure):
//   building a panel; its first paint cold and warm; each wheel notch over a full scroll of the
//   emoji tab (p50/p95/max); a search keystroke with 20 packs of 50 stickers; how many paints 50
//   Images::ready in one event-loop turn cause; the CPU 25 animated stickers on screen take and
//   how long their animations run on after the panel hides.
#include "devserver/media.h"
#include "services/images.h"
#include "stickers/emojipanel.h"
#include "store/store.h"
#include "tests/shotsenv.h"
#include "ui/emoji.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

double percentile(QList<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * (v.size() - 1) + 0.5)));
}

StickerPack pack(int n, int count, const QString &urlPattern)
{
    StickerPack p;
    p.id = QStringLiteral("bench%1").arg(n);
    p.name = QStringLiteral("Набор %1").arg(n);
    p.inPanel = true;
    const QStringList tags{QStringLiteral("🔥"), QStringLiteral("😀"), QStringLiteral("❤️"), QStringLiteral("👍"), QStringLiteral("🐱")};
    for (int i = 0; i < count; ++i)
        p.stickers.append(Sticker{QStringLiteral("b%1-%2").arg(n).arg(i), urlPattern.arg(n).arg(i), tags.at(i % tags.size())});
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    shotsenv::isolate(home);
    QApplication app(argc, argv);
    shotsenv::identify(app, QStringLiteral("VornArdisStickerBench"));
    shotsenv::dress();
    dev::Server server;
    if (!server.listen(0))
        return 1;
    shotsenv::signIn(server, QStringLiteral("u1"), QStringLiteral("bench"));

    QWidget window;
    window.resize(900, 780);
    window.show();

    // building, cold (the catalogue read for the first time) and warm
    QElapsedTimer t;
    t.start();
    (void)hasEmoji(QStringLiteral("😀"));
    std::printf("emoji index loaded first (the chat list has done so before any panel opens): %.2f ms\n", ms(t));
    t.restart();
    {
        QFile f(QStringLiteral(":/emoji.txt"));
        f.open(QIODevice::ReadOnly);
        const QByteArray text = f.readAll();
        t.restart();
        const qsizetype n = EmojiPanel::parseCatalogue(text).size();
        std::printf("catalogue parse alone (%lld sections): %.2f ms\n", n, ms(t));
    }
    t.restart();
    auto *panel = new EmojiPanel(&window);
    const double buildCold = ms(t);
    t.restart();
    delete new EmojiPanel(&window);
    const double buildWarm = ms(t);
    std::printf("build panel: cold %.2f ms, warm %.2f ms (goal <= 30 ms)\n", buildCold, buildWarm);

    panel->resize(376, 560);
    panel->relayout();
    // cold: no emoji picture decoded yet in this process
    const int cachedBefore = emojiCacheCount();
    t.restart();
    (void)panel->grab();
    const double paintCold = ms(t);
    t.restart();
    (void)panel->grab();
    const double paintWarm = ms(t);
    std::printf("(pictures cached before the first paint: %d)\n", cachedBefore);
    // opened as the chat pane opens it: packs load, the keyword index warms up after the paint
    panel->popupFor(window.mapToGlobal(QPoint(400, 760)), QString());
    QTest::qWait(800);
    std::printf("first paint: cold %.2f ms, warm %.2f ms (goals <= 60 ms cold, <= 5 ms warm)\n", paintCold, paintWarm);

    // a full scroll of the emoji tab, one wheel notch and its repaint at a time
    auto notches = [&]() {
        QList<double> times;
        panel->scrollTo(0);
        const QPoint at = panel->gridRect().center().toPoint();
        double last = -1;
        while (panel->scroll != last) {
            last = panel->scroll;
            t.restart();
            QWheelEvent e(at, panel->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(panel, &e);
            panel->repaint();
            times.append(ms(t));
        }
        return times;
    };
    const QList<double> first = notches();
    const QList<double> second = notches();
    std::printf("wheel notch, first full scroll (%lld notches, %d emoji pictures cached at the end): p50 %.2f, p95 %.2f, "
                "max %.2f ms (goal p95 <= 16 ms)\n",
                qsizetype(first.size()), emojiCacheCount(), percentile(first, 0.5), percentile(first, 0.95),
                percentile(first, 1));
    std::printf("wheel notch, second full scroll: p50 %.2f, p95 %.2f, max %.2f ms\n", percentile(second, 0.5),
                percentile(second, 0.95), percentile(second, 1));

    // a search keystroke with 20 sticker packs of 50
    panel->packsLoaded = true;
    panel->stickerPacks.clear();
    for (int n = 0; n < 20; ++n)
        panel->stickerPacks.append(pack(n, 50, QStringLiteral("/media/none/%1-%2.png")));
    panel->rebuild();
    QList<double> keys;
    for (const QString &word : {QStringLiteral("огонь"), QStringLiteral("сердце"), QStringLiteral("кот"), QStringLiteral("набор 1")}) {
        for (int i = 1; i <= word.size(); ++i) {
            t.restart();
            panel->search->setText(word.left(i));
            panel->repaint();
            keys.append(ms(t));
            std::printf("  \"%s\": %.2f ms\n", qPrintable(word.left(i)), keys.last());
        }
        panel->search->clear();
    }
    std::printf("search keystroke with 20 packs of 50 (%lld keystrokes, repaint included): p50 %.2f, p95 %.2f, max %.2f ms "
                "(goal <= 10 ms)\n",
                qsizetype(keys.size()), percentile(keys, 0.5), percentile(keys, 0.95), percentile(keys, 1));

    // 50 pictures arriving in one turn of the event loop
    QTest::qWait(50);
    QApplication::processEvents();
    const int before = panel->paints;
    for (int i = 0; i < 50; ++i)
        Q_EMIT Images::instance()->ready(QStringLiteral("/media/x%1.png").arg(i));
    QApplication::processEvents(); // the one turn in which the update requests are delivered
    std::printf("50 Images::ready in one turn: %d paint(s) (goal 1)\n", panel->paints - before);

    // 25 animated stickers on screen
    dev::Media &media = dev::Media::of(server);
    const QByteArray gif = media.files.value(QStringLiteral("/media/stickers/party1.gif")).bytes;
    if (gif.isEmpty()) {
        std::printf("no animated demo sticker\n");
        return 1;
    }
    for (int i = 0; i < 25; ++i)
        media.put(QStringLiteral("/media/bench/anim0-%1.gif").arg(i), gif, "image/gif");
    panel->stickerPacks = {pack(0, 25, QStringLiteral("/media/bench/anim%1-%2.gif"))};
    panel->stickerTab = true;
    panel->openPacks.insert(QStringLiteral("bench0"));
    panel->rebuild();
    panel->scrollTo(0);
    int onScreen = 0;
    for (const PanelSection &s : panel->stickerSections)
        for (const PanelCell &c : s.cells)
            if (!c.url.isEmpty() && c.rect.bottom() <= panel->gridRect().height())
                ++onScreen;
    QTest::qWait(2000); // downloads and first frames
    int frames = 0;
    QDateTime lastFrame;
    QObject::connect(Images::instance(), &Images::frameChanged, [&] {
        ++frames;
        lastFrame = QDateTime::currentDateTimeUtc();
    });
    const double cpu0 = cpuSeconds();
    t.restart();
    QTest::qWait(5000);
    const double wall = t.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    std::printf("%d animated stickers on screen: %.1f %% of a core over %.1f s, %d frame changes, %d paints "
                "(goal <= 40 %%)\n",
                onScreen, 100 * cpu / wall, wall, frames, panel->paints);
    const QDateTime hidden = QDateTime::currentDateTimeUtc();
    panel->hide();
    QTest::qWait(4000);
    std::printf("animations ran on %.2f s after hiding (goal <= 2.5 s)\n",
                lastFrame.isValid() && lastFrame > hidden ? hidden.msecsTo(lastFrame) / 1000.0 : 0.0);
    return 0;
}
