// The profile of a 10,000-member group: how long a rebuild of its panel takes (goal: p95 at
// most 40 ms) and its member sort (goal: at most 10 ms, collation keys and a partial sort of the
// first 200), and that rebuilds of the same chat send no further shared-media request.
// Usage: bench_profiles [runs]
#include "admin/infopanel.h"
#include "admin/medialist.h"
#include "admin/memberorder.h"
#include "admin/profilewindow.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "store/store.h"
#include "ui/frame.h"
#include "ui/theme.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

using shotsenv::pump;

using shotsenv::percentile;
using shotsenv::randomName;

} // namespace

// Fills the demo team group with 10,000 made-up members inside the store, then times the sort of
// its first 200 members, the same sort with nobody online, and rebuilds of the profile panel.
// After that it fires bursts of chatsChanged and counts the rebuilds that follow. Media requests
// are counted before and after, both in the panel's list and at the server. The goals are printed,
// not enforced; codes 1 to 3 mean that the server, the group or a full head of 200 was not there.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    shotsenv::isolate(home);
    QApplication app(argc, argv);
    shotsenv::identify(app, QStringLiteral("VornArdisBench"));
    shotsenv::dress();
    // At least five runs: 3 on the command line becomes 5, and no argument gives 50.
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 50;

    dev::Server server;
    if (!server.listen(0))
        return 1;
    shotsenv::signIn(server, QString::fromLatin1(dev::demo::meId), QStringLiteral("bench"));
    Store::instance()->loadChats();
    pump(1500);
    // Points into the store's own list, so it is used only up to the next pump, when the list may
    // change; from there on the copied id serves.
    Chat *group = nullptr;
    for (Chat &c : Store::instance()->chats)
        if (c.name == QStringLiteral("Команда ВорнАрдиса"))
            group = &c;
    if (!group)
        return 2;
    QRandomGenerator rng(7);
    for (int i = 0; i < 10000; ++i) {
        Person p;
        p.id = QStringLiteral("big%1").arg(i);
        p.displayName = randomName(rng);
        p.isOnline = rng.bounded(10) == 0;
        p.role = i < 5 ? QStringLiteral("Admin") : QStringLiteral("Member");
        group->members.insert(p.id, p);
    }
    // The members were inserted straight into the map, so the count has to be brought in line by
    // hand.
    group->memberCount = int(group->members.size());
    const QString id = group->id;

    QList<double> sorts;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QList<Person> head = members::firstMembers(group->members, 200);
        sorts.append(t.nsecsElapsed() / 1e6);
        if (head.size() != 200)
            return 3;
    }

    // The worst case for the keyed sort: nobody online, every name of the biggest group keyed.
    QHash<QString, Person> offline = group->members;
    // Looping over the non-const copy detaches it, so the store's members keep their online flags,
    // and the copying is done before timing starts.
    for (Person &p : offline)
        p.isOnline = false;
    QList<double> offlineSorts;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        members::firstMembers(offline, 200);
        offlineSorts.append(t.nsecsElapsed() / 1e6);
    }

    QWidget host;
    host.resize(1180, 820);
    host.show();
    ProfileWindow *w = ProfileWindow::showChat(&host, id);
    pump(1500);
    InfoPanel *panel = w->panel;
    MediaList *media = panel->media;
    const int requestsBefore = media ? media->requests : -1;
    const int serverMediaBefore = server.requestCount("GET", QStringLiteral("/api/chats/%1/media").arg(id));

    QList<double> rebuilds;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        panel->rebuildNow();
        // Forces the layout now; otherwise it could wait for the event loop and fall outside the
        // timing.
        panel->body->layout()->activate();
        rebuilds.append(t.nsecsElapsed() / 1e6);
        pump(5);
    }
    // Hub-style bursts: ten chat-list changes per turn.
    const int builtBefore = panel->rebuildCount;
    for (int i = 0; i < 10; ++i) {
        // Ten signals go out with no event loop between them, so a panel that gathers changes can
        // answer each ten with one rebuild: about 10 builds for 100 signals.
        for (int k = 0; k < 10; ++k)
            emit Store::instance()->chatsChanged();
        pump(20);
    }
    const int burstBuilds = panel->rebuildCount - builtBefore;
    pump(300);
    const int serverMediaAfter = server.requestCount("GET", QStringLiteral("/api/chats/%1/media").arg(id));

    std::printf("member sort of 10000 (first 200): median %.2f ms, p95 %.2f ms (goal <= 10 ms)\n",
                percentile(sorts, 0.5), percentile(sorts, 0.95));
    std::printf("member sort of 10000 with nobody online: median %.2f ms, p95 %.2f ms\n",
                percentile(offlineSorts, 0.5), percentile(offlineSorts, 0.95));
    std::printf("rebuild of the 10000-member profile: median %.2f ms, p95 %.2f ms (goal <= 40 ms), %d runs\n",
                percentile(rebuilds, 0.5), percentile(rebuilds, 0.95), runs);
    std::printf("100 chat-list changes in 10 turns: %d rebuilds\n", burstBuilds);
    // If the panel has made another list, the old pointer is compared but not read, and -1 is
    // printed.
    std::printf("shared-media requests during same-chat rebuilds: list %d -> %d, service %d -> %d (goal: no change)\n",
                requestsBefore, media == panel->media ? media->requests : -1, serverMediaBefore, serverMediaAfter);
    return 0;
}
