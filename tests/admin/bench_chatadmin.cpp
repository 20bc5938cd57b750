// The add-members dialog over a pool of 10,000 people: how long one keystroke's filter and refill
// takes (goal: at most 16 ms), and the administrators page fill of a 10,000-member group with 40
// admins (goal: at most 5 ms).
// Usage: bench_chatadmin [runs]
#include "admin/addmembersdialog.h"
#include "admin/managechatdialog.h"
#include "store/store.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using shotsenv::pump;

using shotsenv::percentile;
using shotsenv::randomName;

} // namespace

// Builds a group of 10,000 made-up people in the store and times three things on it: typing in the
// add-members dialog, the dialog's filter without its list, and refills of the administrators
// page. The dialog is driven by a timer set before it opens, the page by emitting chatsChanged by
// hand. Times are collected in milliseconds and printed beside the goals, not checked against
// them, so a slow run exits with 0 too. Codes 1 and 2 mean that the server did not start or no
// chats were loaded.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    shotsenv::isolate(home);
    QApplication app(argc, argv);
    shotsenv::identify(app, QStringLiteral("VornArdisBench"));
    shotsenv::dress();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    dev::Server server;
    if (!server.listen(0))
        return 1;
    shotsenv::signIn(server, QString::fromLatin1(dev::demo::meId), QStringLiteral("bench"));
    Store::instance()->loadChats();
    pump(1500);
    Store *store = Store::instance();
    if (store->chats.isEmpty())
        return 2;

    // Ten thousand people met in a big group; the target is a small group of mine.
    QRandomGenerator rng(11);
    Chat big;
    big.id = QStringLiteral("benchBig");
    big.type = QStringLiteral("Group");
    big.name = QStringLiteral("Большая");
    big.myRole = QStringLiteral("Owner");
    for (int i = 0; i < 10000; ++i) {
        Person p;
        p.id = QStringLiteral("big%1").arg(i);
        p.displayName = randomName(rng);
        p.username = QStringLiteral("user%1").arg(i);
        // The first 40 are administrators; with the owner added below, they make the 41 named in
        // the printout.
        p.role = i < 40 ? QStringLiteral("Admin") : QStringLiteral("Member");
        big.members.insert(p.id, p);
    }
    big.members.insert(store->myId(), Person{store->myId(), QStringLiteral("Я"), {}, {}, false, false, {}, {}, {},
                                             false, false, QStringLiteral("Owner"), 255, {}, false});
    Chat target;
    target.id = QStringLiteral("benchTarget");
    target.type = QStringLiteral("Group");
    target.name = QStringLiteral("Цель");
    target.myRole = QStringLiteral("Owner");
    target.members.insert(store->myId(), big.members.value(store->myId()));
    // The store gets copies: the rename near the end changes the stored group, not big, from which
    // the bare pool is filled. The target holds me alone, so none of the ten thousand is already
    // in it.
    store->chats.append(big);
    store->chats.append(target);

    QWidget host;
    host.resize(1180, 820);
    host.show();

    // The texts grow, shrink, empty the field and switch to usernames, so both narrowing and
    // widening the list are timed; 20 texts make 60 keystrokes in three runs.
    const QStringList typing{"А", "Ан", "Анн", "Анна", "Анна ", "Анна П", "Анна Пе", "Анна Пет", "Анна Пе", "Анна П",
                             "Анна", "", "@u", "@us", "@user1", "@user12", "@user123", "", "ё", "ёл"};
    QList<double> keys;
    for (int run = 0; run < runs; ++run) {
        // Set before the dialog opens and fired from the wait below. It takes run, keys and typing
        // by reference, so the iteration must not end before it has run; waiting until the dialog
        // is gone sees to that.
        QTimer::singleShot(200, [&] {
            auto *dialog = host.findChild<QDialog *>(QStringLiteral("addMembers"));
            if (!dialog)
                return;
            auto *search = dialog->findChild<QLineEdit *>(QStringLiteral("search"));
            auto *list = dialog->findChild<QListWidget *>(QStringLiteral("candidates"));
            for (const QString &text : typing) {
                QElapsedTimer t;
                t.start();
                search->setText(text); // the filter and refill run inside textChanged
                // Read before pump, so repaints left to the event loop are not part of the figure.
                keys.append(t.nsecsElapsed() / 1e6);
                pump(2);
            }
            if (list->count() == 0 && run == 0)
                std::printf("warning: the last filter listed nobody\n");
            dialog->reject();
        });
        QElapsedTimer opening;
        opening.start();
        ManageChatDialog::addMembers(&host, target.id);
        // It shows without waiting; the typing above runs in it and closes it.
        while (host.findChild<QDialog *>(QStringLiteral("addMembers")))
            pump(5);
        // This span holds the 200 ms delay and the whole typing, not the opening alone.
        if (run == 0)
            std::printf("add-members dialog over 10000 people: opened and closed in %.0f ms\n", opening.nsecsElapsed() / 1e6);
    }

    // The filter alone, without the list.
    addmembers::Pool pool;
    for (const Person &p : std::as_const(big.members))
        pool.insert({p.id, p.displayName, p.username, p.avatarUrl});
    QList<double> filters;
    for (int run = 0; run < runs; ++run)
        for (const QString &text : typing) {
            QElapsedTimer t;
            t.start();
            const QList<addmembers::Candidate> hits = pool.matching(addmembers::searchText(text), {});
            filters.append(t.nsecsElapsed() / 1e6);
        }

    QList<double> fills, rebuilds;
    {
        std::unique_ptr<ManageChatDialog> opened(ManageChatDialog::open(&host, big.id));
        // The unique_ptr owns the dialog; if closing deleted it as well, it would be deleted
        // twice.
        opened->setAttribute(Qt::WA_DeleteOnClose, false);
        ManageChatDialog &dialog = *opened;
        pump(200);
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer t;
            t.start();
            // Slots connected directly run inside emit, so their work is done when the timer is
            // read.
            emit store->chatsChanged(); // the administrators page refills from the store
            fills.append(t.nsecsElapsed() / 1e6);
            pump(2);
        }
        // An administrator renamed each time: the rows are made again.
        Chat *stored = store->findChat(big.id);
        for (int i = 0; i < 50; ++i) {
            // big3 lies below 40 and so is one of the administrators; a new name on each pass
            // keeps the page from finding its data unchanged.
            stored->members[QStringLiteral("big3")].displayName = QStringLiteral("Админ %1").arg(i);
            QElapsedTimer t;
            t.start();
            emit store->chatsChanged();
            rebuilds.append(t.nsecsElapsed() / 1e6);
            pump(2);
        }
    }

    std::printf("add-members keystroke over 10000 people: median %.2f ms, p95 %.2f ms, max %.2f ms (goal <= 16 ms), %lld keystrokes\n",
                percentile(keys, 0.5), percentile(keys, 0.95), percentile(keys, 1.0), qlonglong(keys.size()));
    std::printf("add-members filter alone over 10000 people: median %.2f ms, p95 %.2f ms, max %.2f ms\n",
                percentile(filters, 0.5), percentile(filters, 0.95), percentile(filters, 1.0));
    std::printf("administrators page fill, 10000 members, 41 listed, nothing changed: median %.2f ms, p95 %.2f ms (goal <= 5 ms)\n",
                percentile(fills, 0.5), percentile(fills, 0.95));
    std::printf("administrators page fill, 10000 members, 41 listed, one admin renamed: median %.2f ms, p95 %.2f ms (goal <= 5 ms)\n",
                percentile(rebuilds, 0.5), percentile(rebuilds, 0.95));
    return 0;
}
