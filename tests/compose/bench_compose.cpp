// Figures of the composer extras against their goals: painting a burst of 62 particles with
// trails over 1920 x 1080, a window frame during a burst (only the particles' squares repainted,
// against a full-window repaint), when the layer hides after a burst starts, how often a custom
// picture is scaled, grabBlurred of a 1920 x 1080 window, and the contact picker with 500 people
// per keystroke.
// Usage: bench_compose
#include "compose/attach.h"
#include "compose/effectlayer.h"
#include "compose/sendfx.h"
#include "compose/sendmenu.h"
#include "core/clock.h"
#include "tests/messages/messages_env.h"
#include "tests/testenv.h"
#include "ui/modalcard.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace messagestest;

namespace {

// Signs in to an in-process dev::Server, opens one chat in a full-size window and runs six
// measurements on that window one after another. The burst sections share one pattern: start a
// burst, find its layer with layerOf, then move the manual clock by hand until the layer stops
// ticking. Times come mostly from cpuMs and go out through report. Goals are only printed beside
// the values; the exit code is non-zero only when the server cannot listen or the picker's search
// field is not found.
double cpuMs()
{
    timespec ts{};
    // Counts only the CPU time of the calling thread, so waiting and work done on other threads
    // stay out of the figures.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // 2 s and 500000 ns give 2000.5 ms.
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void report(const char *what, double value, const char *unit, const char *goal)
{
    std::printf("%-62s %10.2f %-4s (goal %s)\n", what, value, unit, goal);
}

// Looks at direct children only and returns the first layer, or null when there is none, so a
// burst has to be started first.
sendfx::Layer *layerOf(QWidget *window)
{
    for (QObject *o : window->children())
        if (auto *l = dynamic_cast<sendfx::Layer *>(o))
            return l;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    testenv::isolate();
    // Has to happen before QApplication is built, because Qt picks its platform plugin there. A
    // value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testenv::identify(QStringLiteral("VornArdisBench"));
    QLocale::setDefault(QLocale(QLocale::Russian));
    Theme::instance().setChoice(QStringLiteral("light"));

    dev::Server server;
    if (!server.listen(0))
        return 1;
    signIn(server, QStringLiteral("u1"));
    connectHub();
    loadChats();
    const QString room = roomNamed(server, QStringLiteral("Дизайн и медиа"));
    loadMessages(room);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new MessageView(&window);
    layout->addWidget(view);
    window.resize(1920, 1080);
    window.show();
    view->setChat(room);
    pump(2500);

    // From here to the end of main, burst time moves only through clock.advance, so a burst's age
    // does not depend on how fast the machine paints. The chat was loaded before this, on ordinary
    // time.
    ManualClock clock;
    ManualClock::Scope scope(clock);

    // 1. One paint of a rain burst (46 main particles with three trail copies each, 16 accents)
    // at its fullest, into a 1920 x 1080 surface.
    {
        sendfx::play(&window, QStringLiteral("👎"), window.mapToGlobal(QPoint(960, 540)));
        sendfx::Layer *layer = layerOf(&window);
        // The clock then stands still, so all 60 rounds paint the same moment of the burst.
        clock.advance(600);
        QImage surface(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        double best = 1e9, total = 0;
        const int rounds = 60;
        for (int i = 0; i < rounds; ++i) {
            // Clearing is left out of the timed part; without it each round would blend over the
            // previous one.
            surface.fill(Qt::transparent);
            const double c = cpuMs();
            // The empty region means the whole layer, and the empty flags leave out the window
            // background and child widgets, so only the layer's own painting is timed.
            layer->render(&surface, QPoint(), QRegion(), QWidget::RenderFlags());
            const double spent = cpuMs() - c;
            best = std::min(best, spent);
            total += spent;
        }
        report("layer paint, 62 particles with trails, 1920x1080 (mean)", total / rounds, "ms", "<= 3");
        report("layer paint, 62 particles with trails, 1920x1080 (best)", best, "ms", "<= 3");
    }

    // 2. Window frames during a burst: a tick and the repaint it asks for, over the whole burst.
    auto frames = [&](bool wholeWindow) {
        sendfx::play(&window, QStringLiteral("🎉"), window.mapToGlobal(QPoint(960, 700)));
        sendfx::Layer *layer = layerOf(&window);
        pump(50);
        double total = 0, worst = 0;
        int count = 0;
        // The cap stops the loop after 400 steps of 16 ms, 6.4 s of manual time, even if the layer
        // keeps ticking.
        while (layer->ticking() && count < 400) {
            const double c = cpuMs();
            clock.advance(16); // the tick
            // Widens the dirty area to the whole layer; Qt merges it with the squares the tick
            // asked for into one repaint.
            if (wholeWindow)
                layer->update();
            // Delivers the posted repaint inside the timed span; update() by itself only queues
            // it.
            QApplication::processEvents();
            const double spent = cpuMs() - c;
            total += spent;
            worst = std::max(worst, spent);
            if (qEnvironmentVariableIsSet("BENCH_FRAMES"))
                std::printf("frame %d: %.2f ms\n", count, spent);
            ++count;
        }
        // With no frames at all the divisor becomes 1 and both figures are 0.
        return std::make_pair(total / std::max(1, count), worst);
    };
    {
        const auto [mean, worst] = frames(false);
        report("window frame during a burst, particle squares (mean)", mean, "ms", "<= 12");
        report("window frame during a burst, particle squares (worst)", worst, "ms", "<= 12");
        const auto [fullMean, fullWorst] = frames(true);
        report("window frame during a burst, whole window (mean, for comparison)", fullMean, "ms", "-");
        report("window frame during a burst, whole window (worst, for comparison)", fullWorst, "ms", "-");
    }

    // 3. When the layer is hidden and its timer stopped, over 200 bursts of every kind.
    {
        double latest = 0;
        int ticksAfter = 0;
        for (int i = 0; i < 200; ++i) {
            const QString emoji = sendfx::effects().at(i % sendfx::effects().size()).emoji;
            sendfx::play(&window, emoji, window.mapToGlobal(QPoint(960, 540)));
            sendfx::Layer *layer = layerOf(&window);
            while (layer->ticking())
                clock.advance(16);
            latest = std::max(latest, layer->elapsed());
            // Remembers the count at the stop, so any tick during the further second shows up as a
            // difference.
            const int ticks = layer->ticks;
            clock.advance(1000);
            ticksAfter += layer->ticks - ticks;
            // A layer still visible adds 1000, so one figure covers both conditions: two layers
            // left showing without ticking would give 2000, and 0 means every layer was both
            // hidden and still.
            if (layer->isVisible())
                ticksAfter += 1000;
        }
        report("layer hidden and stopped after the start (latest of 200)", latest, "s", "<= 4");
        report("ticks after the layer stopped (sum of 200)", ticksAfter, "", "0");
    }

    // 4. A custom picture is scaled once per burst, whatever the particle count.
    {
        QImage big(1024, 1024, QImage::Format_ARGB32_Premultiplied);
        big.fill(Qt::magenta);
        sendfx::burst(&window, QStringLiteral("😍"), big, window.mapToGlobal(QPoint(960, 540)));
        sendfx::Layer *layer = layerOf(&window);
        // QImage copies that share pixel data have the same cacheKey, while separately scaled ones
        // differ, so the size of the set is the number of scaled pictures.
        QSet<qint64> keys;
        for (int i = 0; i < 46; ++i)
            keys.insert(layer->particles.at(i).image.cacheKey());
        report("distinct scaled copies of a 1024x1024 custom picture", keys.size(), "", "1");
        const double c = cpuMs();
        // The clock does not move between these 20 starts, so only the cost of starting is
        // averaged.
        for (int i = 0; i < 20; ++i)
            sendfx::burst(&window, QStringLiteral("😍"), big, window.mapToGlobal(QPoint(960, 540)));
        report("burst start with a 1024x1024 custom picture", (cpuMs() - c) / 20, "ms", "-");
        // Lets the burst run out so that it does not overlap the blur measurement.
        while (layer->ticking())
            clock.advance(16);
    }

    // 5. grabBlurred of the 1920 x 1080 window.
    {
        // The first result is dropped, which keeps one-time costs out of the ten timed calls.
        grabBlurred(&window);
        double total = 0, worst = 0;
        for (int i = 0; i < 10; ++i) {
            // Wall time this time, unlike cpuMs: waiting and the work of other threads count too.
            QElapsedTimer t;
            t.start();
            const QImage blurred = grabBlurred(&window);
            const double spent = t.nsecsElapsed() / 1e6;
            total += spent;
            worst = std::max(worst, spent);
        }
        report("grabBlurred, 1920x1080 window (mean)", total / 10, "ms", "<= 30");
        report("grabBlurred, 1920x1080 window (worst)", worst, "ms", "<= 30");
    }

    // 6. The contact picker with 500 people: the list rebuilt on every keystroke.
    {
        Store *store = Store::instance();
        Chat big;
        big.id = QStringLiteral("bench-people");
        big.type = QStringLiteral("Group");
        big.name = QStringLiteral("Пятьсот");
        const QStringList first{"Анна", "Борис", "Вера", "Глеб", "Дарья", "Егор", "Жанна", "Зоя", "Игорь", "Кира"};
        for (int i = 0; i < 500; ++i) {
            Person p;
            p.id = QStringLiteral("p%1").arg(i);
            // For i = 13 the name is first.at(3) with the number 13, "Глеб Фамилия13", and the
            // username is user13. Each first name goes to 50 people.
            p.displayName = QStringLiteral("%1 Фамилия%2").arg(first.at(i % first.size())).arg(i);
            p.username = QStringLiteral("user%1").arg(i);
            big.members.insert(p.id, p);
        }
        // The chat exists only in the local store and has to be there before the picker opens.
        store->chats.append(big);
        attach::pickContact(&window, room);
        QLineEdit *search = nullptr;
        for (ModalCard *c : window.findChildren<ModalCard *>())
            if (c->objectName() == QLatin1String("contactPicker"))
                search = c->findChild<QLineEdit *>(QStringLiteral("search"));
        // Exit code 2 tells a missing search field from the server failure, which gives 1.
        if (!search)
            return 2;
        pump(100);
        // Types a name, deletes it letter by letter, then tries usernames: user1 begins 111 of
        // them, user all 500. Neighbouring entries differ, also from the last back to the first of
        // the next round, so every setText is a real change; QLineEdit sends textChanged only
        // then.
        const QStringList typed{"А", "Ан", "Анн", "Анна", "Анн", "Ан", "А", "", "user1", "user", ""};
        double total = 0, worst = 0;
        for (int round = 0; round < 3; ++round) {
            for (const QString &text : typed) {
                const double c = cpuMs();
                search->setText(text);
                // Brings the repaint of the rebuilt list into the keystroke's time.
                QApplication::processEvents();
                const double spent = cpuMs() - c;
                total += spent;
                worst = std::max(worst, spent);
            }
        }
        // 3 rounds of 11 texts make 33 keystrokes.
        const int n = 3 * int(typed.size());
        report("contact picker, 500 people, per keystroke (mean)", total / n, "ms", "<= 20");
        report("contact picker, 500 people, per keystroke (worst)", worst, "ms", "<= 20");
    }
    return 0;
}
