// Figures of the message view over 10 000 mixed messages in a 900 x 1000 viewport: what a
// picture arriving elsewhere costs, one changed row, viewport paints, paging back through the
// history, scrolling, opening the chat and idling.
// Usage: bench_messageview
#include "tests/messages/messages_env.h"
#include "tests/testenv.h"

#include "core/clock.h"
#include "services/images.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace messagestest;

namespace {

const QString Key = QStringLiteral("bench-chat");

QList<Message> mixed(int count)
{
    QList<Message> out;
    out.reserve(count);
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-qint64(count) * 90);
    const QStringList senders{"u1", "u2", "u3", "u4"};
    for (int i = 0; i < count; ++i) {
        Message m;
        m.id = QStringLiteral("b%1").arg(i);
        m.chatId = Key;
        m.senderId = senders.at(i % 4 == 3 ? 0 : (i / 3) % 4);
        m.senderName = m.senderId;
        m.time = start.addSecs(qint64(i) * 90);
        m.sentAt = m.time.toString(Qt::ISODateWithMs);
        m.isRead = true;
        switch (i % 10) {
        case 3:
            m.content = QStringLiteral("![image](/uploads/demo/album-1.jpg)![image](/uploads/demo/album-2.jpg)![image](/uploads/demo/album-3.jpg)");
            m.attachments = {{"image", "/uploads/demo/album-1.jpg", {}}, {"image", "/uploads/demo/album-2.jpg", {}},
                             {"image", "/uploads/demo/album-3.jpg", {}}};
            break;
        case 5:
            m.text = QStringLiteral("Почитайте: https://example.org/news");
            break;
        case 7:
            m.text = QStringLiteral("Голосуем");
            m.attachments = {{"poll", "poll-demo-lunch", {}}};
            break;
        default:
            m.text = QStringLiteral("Сообщение номер %1: немного текста, чтобы строка переносилась%2")
                         .arg(i)
                         .arg(i % 4 == 0 ? QStringLiteral(" и ещё одна длинная фраза для второй строки 👍") : QString());
        }
        m.content = m.content.isEmpty() ? m.text : m.content;
        if (i % 6 == 0)
            m.reactions = {{"👍", 2, true, {"u1", "u2"}, false, false}, {"🔥", 5, false, {"u2", "u3", "u4", "u5", "u6"}, false, false}};
        out.append(m);
    }
    return out;
}

// CPU time of this thread: on a busy machine the wall clock also counts the time others ran.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

void report(const char *what, double value, const char *unit, const char *goal)
{
    std::printf("%-58s %10.3f %-4s (goal %s)\n", what, value, unit, goal);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    testenv::isolate();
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

    Store *store = Store::instance();
    Chat chat;
    chat.id = Key;
    chat.type = QStringLiteral("Group");
    chat.name = QStringLiteral("Бенчмарк");
    store->chats.append(chat);
    const QList<Message> all = mixed(10000);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new MessageView(&window);
    layout->addWidget(view);
    window.resize(900, 1000);
    window.show();
    pump(200);

    // Warm the pictures, the poll and the card with a short chat first.
    store->history.insert(Key, all.mid(0, 40));
    view->setChat(Key);
    pump(2500);
    view->setChat(QString());

    // Opening the chat.
    store->history.insert(Key, all);
    QElapsedTimer t;
    t.start();
    double cpu = cpuMs();
    view->setChat(Key);
    view->viewport()->repaint();
    report("open a chat of 10 000 messages (rebuild + first paint)", ms(t), "ms", "<= 100");
    report("  the same in CPU time of the GUI thread", cpuMs() - cpu, "ms", "<= 100");
    // BENCH_OPEN_ONLY=n: open the chat n more times and stop (for profiling the first layout).
    for (int k = 0; k < qEnvironmentVariableIntValue("BENCH_OPEN_ONLY"); ++k) {
        view->setChat(QString());
        t.restart();
        view->setChat(Key);
        view->viewport()->repaint();
        report("open again", ms(t), "ms", "<= 100");
    }
    if (qEnvironmentVariableIsSet("BENCH_OPEN_ONLY"))
        return 0;
    // The rows far from the screen are laid out while the user reads: let that finish first.
    auto settled = [&] {
        QElapsedTimer rest;
        rest.start();
        const double restCpu = cpuMs();
        qint64 seen = -1;
        while (seen != view->layoutCount && rest.elapsed() < 20000) {
            seen = view->layoutCount;
            pump(300);
        }
        return cpuMs() - restCpu;
    };
    report("  then the rest laid out in the background, CPU time", settled(), "ms", "-");

    // A picture arrives that no row shows.
    qint64 layouts = view->layoutCount, paints = view->paintCount;
    Q_EMIT Images::instance()->ready(QStringLiteral("https://elsewhere.example/a.png"));
    pump(100);
    report("Images::ready elsewhere: rows laid out", double(view->layoutCount - layouts), "", "0");
    report("Images::ready elsewhere: repaints", double(view->paintCount - paints), "", "0");

    // One changed row.
    QList<double> changed;
    cpu = cpuMs();
    for (int k = 0; k < 20; ++k) {
        QList<Message> &list = store->history[Key];
        list[list.size() - 1 - k].isEdited = !list[list.size() - 1 - k].isEdited;
        t.restart();
        view->rebuild(true);
        changed.append(ms(t));
    }
    const double changedCpu = (cpuMs() - cpu) / 20;
    std::sort(changed.begin(), changed.end());
    report("one changed row: rebuild (median of 20)", changed.at(10), "ms", "<= 4");
    report("  the same in CPU time (mean)", changedCpu, "ms", "<= 4");

    // Viewport paints: text only, then with album, card, poll and chips.
    // Wall and CPU medians and p99 of 200 paints.
    struct Paints
    {
        double median, p99, cpuMedian, cpuP99;
    };
    auto paints99 = [&]() {
        QList<double> times, cpuTimes;
        QScrollBar *bar = view->verticalScrollBar();
        for (int k = 0; k < 200; ++k) {
            // Walk the rows for a window whose messages are of the kind wanted.
            bar->setValue(bar->maximum() - (k * 977) % qMax(1, bar->maximum() / 2));
            t.restart();
            const double before = cpuMs();
            view->viewport()->repaint();
            cpuTimes.append(cpuMs() - before);
            times.append(ms(t));
        }
        std::sort(times.begin(), times.end());
        std::sort(cpuTimes.begin(), cpuTimes.end());
        return Paints{times.at(times.size() / 2), times.at(times.size() * 99 / 100), cpuTimes.at(cpuTimes.size() / 2),
                      cpuTimes.at(cpuTimes.size() * 99 / 100)};
    };
    {
        // Text only: the same chat without its rich messages.
        QList<Message> plain;
        for (const Message &m : all)
            if (m.attachments.isEmpty() && !m.text.contains(QLatin1String("http")) && m.reactions.isEmpty())
                plain.append(m);
        store->history.insert(Key, plain);
        view->setChat(Key);
        settled();
        const Paints text = paints99();
        report("viewport paint, text only (median)", text.median, "ms", "<= 2");
        report("viewport paint, text only (p99)", text.p99, "ms", "<= 8");
        report("  the same in CPU time (median / p99)", text.cpuMedian, "ms", "<= 2");
        report("", text.cpuP99, "ms", "<= 8");
    }
    store->history.insert(Key, all);
    view->setChat(Key);
    pump(1000);
    settled();
    {
        const Paints rich = paints99();
        report("viewport paint, album + card + poll + chips (median)", rich.median, "ms", "<= 4");
        report("viewport paint, album + card + poll + chips (p99)", rich.p99, "ms", "<= 8");
        report("  the same in CPU time (median / p99)", rich.cpuMedian, "ms", "<= 4");
        report("", rich.cpuP99, "ms", "<= 8");
    }

    // Scrolling 250 steps lays out nothing.
    layouts = view->layoutCount;
    QScrollBar *bar = view->verticalScrollBar();
    for (int k = 0; k < 250; ++k) {
        bar->setValue(bar->value() - 40);
        view->viewport()->repaint();
    }
    report("250-step scroll: rows laid out", double(view->layoutCount - layouts), "", "0");

    // Paging back: the history grows by pages of 50 at its front.
    store->history.insert(Key, all.mid(all.size() - 50));
    view->setChat(Key);
    pump(100);
    double worst = 0, total = 0;
    int pages = 0;
    for (qsizetype have = 50; have < all.size(); have += 50) {
        store->history.insert(Key, all.mid(all.size() - have - 50));
        t.restart();
        view->rebuild(true);
        const double page = ms(t);
        worst = qMax(worst, page);
        total += page;
        ++pages;
    }
    report("paging back to 10 000 messages: mean per page of 50", total / pages, "ms", "<= 16.7");
    report("paging back to 10 000 messages: worst page", worst, "ms", "<= 16.7");

    // A pasted log of 30 000 characters on screen: no picture of its whole length is kept, and a
    // picture that arrives for something else costs one paint of what shows.
    {
        QList<Message> pasted = all.mid(all.size() - 20);
        QString log;
        for (int line = 0; log.size() < 30000; ++line)
            log += QStringLiteral("%1 INFO запрос обработан за %2 мс\n").arg(line, 5, 10, QLatin1Char('0')).arg(line % 97);
        pasted[10].text = log;
        pasted[10].attachments.clear();
        pasted[10].reactions.clear();
        pasted[10].senderId = QStringLiteral("u2");
        store->history.insert(Key, pasted);
        view->setChat(Key);
        pump(200);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() - 600);
        view->viewport()->repaint();
        report("30 000-character message on screen: row pictures kept", double(view->keptPictureBytes()) / 1048576,
               "MB", "< one viewport (3.4)");
        QList<double> times;
        for (int k = 0; k < 50; ++k) {
            Q_EMIT Images::instance()->ready(QStringLiteral("/media/elsewhere-%1.png").arg(k));
            t.restart();
            view->viewport()->repaint();
            times.append(ms(t));
        }
        std::sort(times.begin(), times.end());
        report("  then a paint after a picture arrived elsewhere (median)", times.at(times.size() / 2), "ms", "<= 2");
    }

    // Idle: nothing animates, nothing repaints.
    view->scrollToBottom();
    pump(1500);
    paints = view->paintCount;
    pump(10000);
    report("repaints in 10 s idle", double(view->paintCount - paints), "", "0");
    return 0;
}
