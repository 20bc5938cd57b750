// Chat list with 10,000 chats: filtering by a query, and painting one full viewport of rows into
// an image. Goals: a viewport paint under 1.7 ms (a tenth of a 60 Hz frame), filtering under one
// frame (16.7 ms). Run by hand: build-*/tests/bench_chatlist
#include "core/sessionstore.h"
#include "shell/chatlist.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/emojitext.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Fills the store with 10,000 generated chats, times the chat list's work on them with medianMs
// and prints the figures. Filtering, title matching and copying run on the plain list, while
// painting and rebuilding go through a shown ChatList widget. The environment, the session and the
// store are set up in that order before the widget is made. Smaller loops at the end time
// previews, time labels, texts and avatars by themselves, to show which of them weighs most in a
// paint.
const QString Me = QStringLiteral("u1");
const char *const Names[] = {"Анна", "Борис", "Вера", "Глеб", "Дарья", "Егор", "Жанна", "Зоя",
                             "Игорь", "Кира", "Лев", "Мила", "Никита", "Ольга", "Павел", "Рита"};

// The index alone decides every property, so each run measures the same data. The remainder by 3
// picks the type: chat 0 is direct, 1 a group, 2 a channel, 3 direct again. The other remainders
// overlap freely; chat 0 is pinned, muted, archived and has a draft all at once.
QList<Chat> makeChats(int n)
{
    QList<Chat> out;
    out.reserve(n);
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1767225600000LL, Qt::UTC);
    for (int i = 0; i < n; ++i) {
        Chat c;
        c.id = QStringLiteral("c%1").arg(i);
        c.createdAt = base;
        Person self;
        self.id = Me;
        self.displayName = QStringLiteral("Я");
        c.members.insert(Me, self);
        const QString name = QString::fromUtf8(Names[i % 16]) + QStringLiteral(" %1").arg(i);
        if (i % 3 == 0) {
            c.type = QStringLiteral("Direct");
            Person p;
            // Peer ids start at u100, so a peer never replaces the entry for Me in the members.
            p.id = QStringLiteral("u%1").arg(i + 100);
            p.displayName = name;
            p.isOnline = i % 2;
            p.isVip = i % 7 == 0;
            c.members.insert(p.id, p);
            c.peerId = p.id;
        } else {
            c.type = i % 3 == 1 ? QStringLiteral("Group") : QStringLiteral("Channel");
            c.name = QStringLiteral("Группа ") + name;
        }
        c.hasLastMessage = true;
        c.lastMessage.id = QStringLiteral("m%1").arg(i);
        c.lastMessage.content = QStringLiteral("Последнее сообщение номер %1, довольно длинное, чтобы обрезаться").arg(i);
        c.lastMessage.text = c.lastMessage.content;
        c.lastMessage.senderId = Me;
        // Each chat's last message is a minute older than the one before it: chat 0 has the base
        // time, chat 60 an hour earlier.
        c.lastMessage.time = base.addSecs(-i * 60);
        // Chat 35 gets 35 unread and chat 45 gets 5, but chat 40 gets none, since 40 % 40 is 0.
        c.unreadCount = i % 5 == 0 ? i % 40 : 0;
        c.isMuted = i % 11 == 0;
        c.isPinned = i < 3;
        if (i % 13 == 0)
            c.archivedAt = base.addSecs(60);
        if (i % 17 == 0)
            c.draft = QStringLiteral("черновик");
        out.append(c);
    }
    return out;
}

// Calls f the given number of times and returns the middle wall-clock time, so a few disturbed
// runs don't shift the figure. For an even count it takes the upper of the two middle values:
// index 25 of 50. At least one run is needed, as an empty vector has no middle element.
template<class F>
double medianMs(int runs, F &&f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // These variables have to be in place before QApplication is constructed and before the
    // session is saved, so that settings land in the temporary directory.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    SessionStore::instance().save(QStringLiteral("a"), QStringLiteral("r"), Me);

    const QList<Chat> chats = makeChats(10000);
    Store::instance()->chats = chats;
    const QList<Folder> folders;

    int kept = 0;
    // Any argument, "paint" included, cuts the filter, title, copy and rebuild timings to a single
    // run.
    const bool quick = argc > 1;
    const double filterQuery = medianMs(quick ? 1 : 50, [&] {
        // Two of the 16 names, Анна and Жанна, contain the query, which makes 1,250 of the 10,000
        // chats by name.
        kept = int(ChatList::filter(chats, folders, QString(), QStringLiteral("ан"), false, Me).shown.size());
    });
    const double filterAll = medianMs(quick ? 1 : 50, [&] {
        ChatList::filter(chats, folders, QString(), QString(), false, Me);
    });

    int titled = 0;
    const double titles = medianMs(quick ? 1 : 50, [&] {
        // Reset inside the timed function, or the count would add up over all the runs.
        titled = 0;
        for (const Chat &c : chats)
            titled += c.title(Me).contains(QStringLiteral("ан"), Qt::CaseInsensitive);
    });
    QList<Chat> copies;
    const double copying = medianMs(quick ? 1 : 50, [&] {
        copies.clear();
        for (const Chat &c : chats)
            copies.append(c);
    });

    ChatList list;
    list.resize(360, 800);
    list.show();
    // The size, the layout and the scroll range must be settled before the image takes the
    // viewport's size and the offset is read from the scroll bar.
    QApplication::processEvents();
    list.rebuild();
    QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const int scroll = list.verticalScrollBar()->maximum() / 2;
    // Warm the glyph and icon caches first, as a running program has them.
    for (int i = 0; i < 5; ++i) {
        QPainter p(&image);
        list.paintRows(p, image.size(), scroll);
    }
    // "paint" as the first argument: paint only, many times (for a profiler).
    const bool paintOnly = argc > 1 && QByteArray(argv[1]) == "paint";
    const double paint = medianMs(paintOnly ? 3000 : 200, [&] {
        // The painter lives inside the function because only one may be active on an image at a
        // time; starting and ending it is part of the measured time.
        QPainter p(&image);
        list.paintRows(p, image.size(), scroll);
    });
    // A viewport of rows never painted before (scrolling into new rows): nothing laid out yet.
    int fresh = 0;
    const double coldPaint = medianMs(paintOnly ? 300 : 60, [&] {
        QPainter p(&image);
        // Each run jumps 997 rows further, so successive viewports don't overlap: 997 rows down,
        // then 1,994, wrapping at the end of the range. qMax keeps the remainder from dividing by
        // zero when there is nothing to scroll.
        list.paintRows(p, image.size(), (++fresh * 997 * Theme::instance().rowHeight) % qMax(1, list.verticalScrollBar()->maximum()));
    });
    const double rebuild = medianMs(quick ? 1 : 30, [&] { list.rebuild(); });

    // Where a paint's time goes, for one viewport's worth of rows.
    const int rows = image.height() / Theme::instance().rowHeight + 1;
    const double previews = medianMs(200, [&] {
        for (int i = 0; i < rows; ++i)
            (void)chats.at(i).preview(Me);
    });
    const double labels = medianMs(200, [&] {
        for (int i = 0; i < rows; ++i)
            (void)timeLabel(chats.at(i).lastMessage.time);
    });
    const double texts = medianMs(200, [&] {
        QPainter p(&image);
        p.setFont(Theme::instance().font(14, 400));
        // Three texts are drawn for each row, all at the same place, so this is the cost of
        // drawing them without the list's own layout.
        for (int i = 0; i < rows * 3; ++i)
            drawEmojiText(&p, QRectF(70, 10, 250, 22), chats.at(i).lastMessage.text, Qt::AlignLeft | Qt::AlignVCenter);
    });
    const double avatars = medianMs(200, [&] {
        QPainter p(&image);
        for (int i = 0; i < rows; ++i)
            paintAvatar(&p, QRectF(14, 10, 52, 52), QString(), QStringLiteral("Анна Б"), chats.at(i).id, QString());
    });
    std::printf("  previews %.3f, time labels %.3f, texts %.3f, avatars %.3f ms\n", previews, labels, texts, avatars);
    std::printf("chats: 10000, viewport %dx%d, rows visible ~%d\n", image.width(), image.height(),
                image.height() / Theme::instance().rowHeight + 1);
    std::printf("filter by query \"ан\" (%d kept): %.3f ms (goal < 16.7)\n", kept, filterQuery);
    std::printf("filter without query:          %.3f ms\n", filterAll);
    std::printf("full rebuild (filter + range): %.3f ms\n", rebuild);
    // Titles and copying were timed in loops of their own, not inside rebuild, so these two
    // figures are for comparison and need not add up to it.
    std::printf("  of which titles and matching: %.3f ms (%d)\n", titles, titled);
    std::printf("  copying 10000 chats:          %.3f ms\n", copying);
    std::printf("viewport repaint (hover, tick): %.3f ms (goal < 1.7)\n", paint);
    std::printf("viewport of new rows:          %.3f ms (goal < 1.7)\n", coldPaint);
    // The goals are only printed beside the figures; the exit code is 0 whether or not they are
    // met.
    return 0;
}
