// Costs of the input plate, run by hand: the send button's pulse rings (share of one core while a
// message is ready, and while the window is hidden), and the thumbnails of five 24-megapixel
// photos attached at once (time until the last tile is ready, and how long the GUI thread was
// held by the attaching).
// Usage: bench_chatplate [seconds per CPU sample, default 5]
#include "chat/attachstrip.h"
#include "chat/chatpane.h"
#include "chat/inputbox.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

// Processor time of the whole process, in milliseconds. All threads count, the decoding ones too,
// so it can grow faster than the wall clock. 2 s and 500,000,000 ns give 2000 + 500 = 2500.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Share of one core the process used while the event loop ran for ms.
double coreShare(int ms)
{
    // Events already waiting are handled before the first reading, so their cost is not charged to
    // the sample.
    QApplication::processEvents();
    const double before = cpuMs();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // Divides by the measured time rather than by ms, because the loop may end late. 50 ms of
    // processor time over 5000 ms gives 1.0; several busy threads can take the result above 100.
    return (cpuMs() - before) / double(wall.elapsed()) * 100.0;
}

// Writes one JPEG into dir and returns its path. n sets the file name and the two hues: n = 4
// gives 280 and (280 + 180) % 360 = 100. A failed save is printed and the path is returned all the
// same.
QString photo(const QString &dir, int n)
{
    // 6000 x 4000 with detail in it, so the decoder has real work.
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 6000, 4000);
    g.setColorAt(0, QColor::fromHsv((n * 70) % 360, 200, 230));
    g.setColorAt(1, QColor::fromHsv((n * 70 + 180) % 360, 180, 90));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 3));
    // The two ends step by different amounts, so the lines cross at many angles: i = 100 runs from
    // x = 9700 % 6000 = 3700 at the top to 5300 at the bottom.
    for (int i = 0; i < 400; ++i)
        p.drawLine((i * 97) % 6000, 0, (i * 53) % 6000, 4000);
    p.end();
    const QString path = dir + QStringLiteral("/photo%1.jpg").arg(n);
    if (!image.save(path, "jpg", 90))
        std::printf("could not write %s\n", qPrintable(path));
    return path;
}

// The first three fields of the file, the averages over 1, 5 and 15 minutes; empty where the file
// cannot be opened, as on systems without /proc.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // The environment has to be set before QApplication exists, because Qt picks its platform
    // plugin while constructing it. Settings and caches then land in the temporary folder, which
    // goes away with home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    // A platform chosen by the caller wins, so the same program can be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("VornArdis"));
    app.setApplicationName(QStringLiteral("VornArdisBench"));
    QStandardPaths::setTestModeEnabled(true);
    // No argument means 5 seconds. atoi gives 0 for text such as "abc", and the lower bound turns
    // that into 1.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    Theme::instance();

    dev::Server server;
    // Port 0 lets the system choose a free port, so the address is asked for only after this call.
    server.listen(0);
    QSettings().setValue(QStringLiteral("serviceUrl"), server.baseUrl());
    const QString me = QString::fromLatin1(dev::demo::meId);
    const QJsonObject tokens = server.issueTokens(me, SessionStore::instance().deviceId);
    SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), me);
    // The spy exists before the request, so the signal cannot slip by unseen.
    QSignalSpy loaded(Store::instance(), &Store::chatsChanged);
    Store::instance()->loadChats();
    loaded.wait(5000);
    QString chat;
    for (const Chat &c : Store::instance()->chats)
        if (c.isDirect() && !c.isSaved(me)) {
            chat = c.id;
            break;
        }

    QWidget window;
    window.resize(1100, 760);
    auto *pane = new ChatPane(&window);
    pane->setGeometry(window.rect());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    pane->openChat(chat);
    QTest::qWait(500);
    auto *input = pane->findChild<InputBox *>();

    // ---- the pulse
    input->setMarkup(QString());
    // The baseline: what the window costs with nothing to send. The rings' own cost is the
    // difference, so 1.8 ready and 0.3 idle print as 1.5.
    const double idle = coreShare(seconds * 1000);
    input->setMarkup(QStringLiteral("Готово к отправке"));
    const double ready = coreShare(seconds * 1000);
    // The text stays in the input, so only the visibility differs from the sample before.
    window.hide();
    QApplication::processEvents();
    const double hidden = coreShare(seconds * 1000);
    window.show();
    std::printf("send button pulse: %.2f %% of a core while a message is ready (%.2f %% with nothing ready, so "
                "the rings cost %.2f %%; goal <= 2 %%), %.2f %% while the window is hidden (goal: nothing)\n",
                ready, idle, ready - idle, hidden);

    if (qEnvironmentVariableIsSet("BENCH_PULSE_ONLY"))
        return 0;

    // ---- thumbnails of five 24-megapixel photos
    QStringList photos;
    for (int i = 0; i < 5; ++i)
        photos.append(photo(home.path(), i));
    input->setMarkup(QString());
    // Five at once is a VIP's allowance.
    Store::instance()->me.ringColors = QStringLiteral("#ffd700,#ff8c00");
    // The photos are already written here, so encoding them is not timed. onGui below covers just
    // the part of addFiles that runs before it returns.
    QElapsedTimer t;
    t.start();
    pane->addFiles(photos, false);
    const qint64 onGui = t.elapsed();
    auto *strip = pane->findChild<AttachStrip *>();
    // True only with exactly five tiles that all have a thumbnail; four finished tiles do not
    // count.
    const auto ready5 = [&] {
        const QList<AttachStrip::Item> &items = strip->items();
        if (items.size() != 5)
            return false;
        for (const AttachStrip::Item &item : items)
            if (item.thumbnail.isNull())
                return false;
        return true;
    };
    QTimer poll;
    QEventLoop loop;
    // Checked from inside a running event loop, so that results meant for the GUI thread can be
    // delivered between checks. After 10 seconds it gives up, and the summary then says so.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ready5() || t.elapsed() > 10000)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    for (const AttachStrip::Item &item : strip->items())
        std::printf("  %s: %s, %lld bytes, thumbnail %dx%d\n", qPrintable(item.name), item.isImage ? "picture" : "file",
                    item.size, item.thumbnail.width(), item.thumbnail.height());
    std::printf("five 24-megapixel photos: all thumbnails after %lld ms (goal <= 200), the GUI thread held %lld ms "
                "by attaching them%s\n",
                t.elapsed(), onGui, ready5() ? "" : " (NOT ALL READY)");
    // One decode alone, for comparison.
    {
        QElapsedTimer one;
        one.start();
        QImageReader reader(photos.first());
        reader.setAutoTransform(true);
        QSize size = reader.size();
        // Expanding covers the square instead of fitting in it: 6000 x 4000 becomes 216 x 144. Set
        // before read(), the size lets the JPEG decoder scale while it decodes.
        size.scale(144, 144, Qt::KeepAspectRatioByExpanding);
        reader.setScaledSize(size);
        const QImage image = reader.read();
        std::printf("  one photo decoded alone at %dx%d in %lld ms; %d threads in the pool, load average %s\n",
                    image.width(), image.height(), one.elapsed(), QThreadPool::globalInstance()->maxThreadCount(),
                    qPrintable(loadAverage()));
    }
    return 0;
}
