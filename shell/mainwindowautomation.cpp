// Command-line options that drive the window without a user, for scripted checks and pictures.

#include "shell/mainwindow.h"

#include "admin/managechatdialog.h"
#include "calls/callengine.h"
#include "calls/calls.h"
#include "calls/screenpicker.h"
#include "chat/chatpane.h"
#include "core/clock.h"
#include "groupcall/groupcall.h"
#include "services/privatetemp.h"
#include "settings/settingswindow.h"
#include "shell/chatlist.h"
#include "shell/loginview.h"
#include "shell/trayicon.h"
#include "stories/storycomposer.h"
#include "store/store.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTextStream>

#include <memory>

namespace {

// Every argument that starts with option, with the option cut off; once per occurrence.
QStringList valuesOf(const QString &option)
{
    QStringList out;
    // The option passed in carries its own "=", so "--call=" does not pick up
    // "--call-preview=ringing". A bare "--open=" still counts and yields an empty string.
    for (const QString &arg : QCoreApplication::arguments())
        if (arg.startsWith(option))
            out << arg.mid(option.size());
    return out;
}

bool hasArgument(const QString &option)
{
    // Compares whole arguments, case included: "--info" is found, "--info=1" is not.
    return QCoreApplication::arguments().contains(option);
}

// "path|5" → ("path", 5); a "|" in first place belongs to the path.
std::pair<QString, int> pathAndPage(const QString &value)
{
    // The last bar is the one that splits, so a path may hold others: "a|b|5" gives ("a|b", 5).
    const int bar = int(value.lastIndexOf(QLatin1Char('|')));
    // Covers both no bar at all (-1) and a bar in first place (0): "|5" stays a path, with page 0.
    if (bar <= 0)
        return {value, 0};
    bool ok = false;
    const int page = value.mid(bar + 1).toInt(&ok);
    // A tail that is not a number is still cut off and means page 0: "shot.png|x" gives
    // ("shot.png", 0).
    return {value.left(bar), ok ? page : 0};
}

// Replaces whatever the file held. A path that cannot be opened is passed over in silence, so a
// script has to check that the log exists.
void writeLog(const QString &path, const QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
}

QString fieldsText(const QStringList &fields, int limit)
{
    // The cut comes before the tidying, so the result can be shorter than limit. simplified()
    // turns line breaks into single spaces, which keeps one event on one line of the log.
    return fields.join(QLatin1Char('|')).left(limit).simplified();
}

// The first chat in the store's order whose title contains text, or null; an empty text matches
// the first chat. The pointer leads into the store's own list, so use it at once and do not keep
// it for a later turn of the event loop.
const Chat *firstTitled(const QString &text)
{
    const Store *store = Store::instance();
    for (const Chat &c : store->chats)
        if (c.title(store->myId()).contains(text, Qt::CaseInsensitive))
            return &c;
    return nullptr;
}

// Saves a call frame into this process's private temporary folder: a fixed name in the shared
// one could be read by another local user, or planted as a link to a file of ours.
void saveFrame(const QImage &frame, const QString &prefix)
{
    if (frame.isNull())
        return;
    const QString path = privateTempFile(prefix, QStringLiteral(".png"));
    if (!path.isEmpty())
        frame.save(path, "PNG");
}

} // namespace

// Nothing acts during this call: each option only arms a timer, and the delays count from here.
// The window is the timers' context, so those still waiting are dropped if it is destroyed.
void MainWindow::readAutomationFirst()
{
    for (const QString &state : valuesOf(QStringLiteral("--call-preview=")))
        Timer::singleShot(2500, this, [state] {
            Calls::instance()->preview(state, QStringLiteral("Алина"), Store::instance()->me.avatarUrl);
        });
    // The callback ignores what was picked; this only puts the picker on the screen.
    if (hasArgument(QStringLiteral("--screen-picker")))
        Timer::singleShot(2500, this, [this] { ScreenPicker::pick(this, [](bool, qint64) {}); });
    for (const QString &path : valuesOf(QStringLiteral("--group-test=")))
        Timer::singleShot(6000, this, [this, path] { groupTest(path); });
    for (const QString &path : valuesOf(QStringLiteral("--call-selftest=")))
        Timer::singleShot(2000, this, [this, path] { callSelfTest(path); });
    // What the start came to, for the checks of damaged files: the page shown and the notice of
    // the sign-in page ("-": on standard output); then the program ends.
    for (const QString &path : valuesOf(QStringLiteral("--report-start=")))
        Timer::singleShot(3000, this, [this, path] {
            // The sign-in page may never have been made (a start with a kept session goes straight
            // to the main page), so notice() is asked only when that page is the current one.
            const bool login = pages->currentWidget() == loginView;
            const QStringList lines{QStringLiteral("page=") + (login ? QStringLiteral("login") : QStringLiteral("main")),
                                    QStringLiteral("notice=") + (login ? loginView->notice() : QString())};
            if (path == QLatin1String("-")) {
                QFile out;
                if (out.open(stdout, QIODevice::WriteOnly))
                    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
            } else {
                writeLog(path, lines);
            }
            // The exit code is 0 whichever page was shown, so a script must read the lines to
            // learn the outcome.
            QCoreApplication::exit(0);
        });
}

void MainWindow::readAutomationSecond()
{
    // Runs at once rather than from a timer, because it only starts listening for chatsChanged; a
    // list announced before that would be missed.
    for (const QString &text : valuesOf(QStringLiteral("--open=")))
        openFromArgument(text);
    for (const QString &text : valuesOf(QStringLiteral("--search=")))
        Timer::singleShot(2500, this, [this, text] {
            // The search field belongs to the main page, so the page has to be there first. This
            // builds it without leaving the sign-in page if that is the one shown.
            ensureMainPage();
            ensureSearch()->setText(text);
        });
    for (const QString &value : valuesOf(QStringLiteral("--grab-settings="))) {
        const auto [path, page] = pathAndPage(value);
        // The names are captured as copies (path = path) because C++17 lambdas cannot capture
        // structured bindings directly. Times add up: the window opens at 2 s, turns to the page
        // at 3.5 s and is pictured at 5.5 s. openSettings() gives null unless the main page is
        // showing. The inner timers hang on the settings window, so they go if it is destroyed
        // first.
        Timer::singleShot(2000, this, [this, path = path, page = page] {
            SettingsWindow *settings = openSettings();
            if (!settings)
                return;
            Timer::singleShot(1500, settings, [settings, page] { settings->openPage(page); });
            Timer::singleShot(3500, settings, [settings, path] {
                const QPixmap picture = settings->grab(settings->card->geometry());
                if (!picture.isNull())
                    picture.save(path);
            });
        });
    }
    for (int i = 0, n = int(QCoreApplication::arguments().count(QStringLiteral("--tray-quit-test"))); i < n; ++i)
        Timer::singleShot(3000, this, [this] {
            close();
            Timer::singleShot(2000, this, [this] {
                // The item is found by its exact label; if the tray menu's wording changes, this
                // must change too, or the test ends without quitting and without a message.
                for (QAction *action : tray->menu()->actions())
                    if (action->text() == QStringLiteral("Выйти")) {
                        action->trigger();
                        return;
                    }
            });
        });
    for (const QString &text : valuesOf(QStringLiteral("--notify=")))
        Timer::singleShot(5000, this, [this, text] {
            const Chat *c = firstTitled(text);
            if (!c)
                return;
            const QString title = c->title(Store::instance()->myId());
            // A direct chat is keyed by the other person's id; a group, or a direct chat with no
            // peer id, falls back to the chat's own id.
            const QString colorKey = c->isDirect() && !c->peerId.isEmpty() ? c->peerId : c->id;
            const QString ring = c->isDirect() ? c->members.value(c->peerId).ringColors : QString();
            tray->showNotice(*c, title, QStringLiteral("Проверка уведомления"), c->avatar(), title, colorKey, ring);
        });
    for (const QString &value : valuesOf(QStringLiteral("--compose="))) {
        // "a.png;;b.png" gives two files. An empty value gives an empty list, and the composer is
        // still opened with it.
        QStringList files = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        Timer::singleShot(2500, this, [this, files] { StoryComposer::openWith(this, files); });
    }
    for (const QString &text : valuesOf(QStringLiteral("--toast=")))
        Timer::singleShot(2500, this, [this, text] { toast(text, 10000); });
    // Calls the person of a direct chat, named by title or user id ("--call=Алина", "--call=video:u2").
    for (const QString &value : valuesOf(QStringLiteral("--call=")))
        Timer::singleShot(5000, this, [this, value] {
            const bool video = value.startsWith(QLatin1String("video:"));
            const QString name = video ? value.mid(6) : value;
            const Store *store = Store::instance();
            for (const Chat &c : store->chats) {
                const QString title = c.title(store->myId());
                // The id must match exactly, while any part of the title will do, in either case.
                // The first fit in list order wins, so an earlier title match beats a later exact
                // id.
                if (!c.isDirect() || c.isSaved(store->myId()) || (c.peerId != name && !title.contains(name, Qt::CaseInsensitive)))
                    continue;
                if (!Calls::instance()->call(c.peerId, c.id, title, c.avatar(), video))
                    toast(Calls::instance()->notice, 5000);
                // One call per option, whether it started or was refused with a toast; the warning
                // below is for no match only.
                return;
            }
            qWarning("--call=: no direct chat with %s", qPrintable(name));
        });
}

void MainWindow::openFromArgument(const QString &text)
{
    // The handler has to disconnect itself, but its handle exists only once connect() returns. The
    // shared holder is captured empty and filled afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(Store::instance(), &Store::chatsChanged, this, [this, text, connection] {
        const Store *store = Store::instance();
        QString matched;
        for (const Chat &c : store->chats) {
            if (c.title(store->myId()).contains(text, Qt::CaseInsensitive) || c.id.startsWith(text)) {
                matched = c.id;
                break;
            }
        }
        // Stays connected, so a chat that is not listed yet is tried again at the next
        // chatsChanged.
        if (matched.isEmpty())
            return;
        // Comes before the chat is opened, so a later chatsChanged cannot open it again over what
        // the user or the next option chose.
        disconnect(*connection);
        openChat(matched);
        for (const QString &next : valuesOf(QStringLiteral("--then-open=")))
            Timer::singleShot(2000, this, [this, next] {
                if (const Chat *c = firstTitled(next))
                    openChat(c->id);
            });
        // The empty user id makes showProfile() take the chat's profile rather than a person's.
        if (hasArgument(QStringLiteral("--info")))
            showProfile(matched, QString());
        for (const QString &value : valuesOf(QStringLiteral("--grab-manage="))) {
            const auto [path, page] = pathAndPage(value);
            Timer::singleShot(3000, this, [this, matched, path = path, page = page] {
                ManageChatDialog::grabPage(this, matched, path, page);
            });
        }
    });
}

void MainWindow::groupTest(const QString &path)
{
    auto lines = std::make_shared<QStringList>();
    const Store *store = Store::instance();
    const Chat *solo = nullptr;
    for (const Chat &c : store->chats) {
        if (c.isDirect() || c.isChannel() || c.isTopic())
            continue;
        *lines << QStringLiteral("group %1 people=%2 members=%3").arg(c.title(store->myId())).arg(c.members.size()).arg(c.memberCount);
        // Remembers the first group whose only member is counted as one; the loop goes on so that
        // the log lists the other groups too.
        if (!solo && c.memberCount == 1)
            solo = &c;
    }
    if (!solo) {
        *lines << QStringLiteral("no solo group");
        writeLog(path, *lines);
        return;
    }
    const QString title = solo->title(store->myId());
    *lines << QStringLiteral("join %1").arg(title);
    auto done = std::make_shared<bool>(false);
    GroupCall *call = GroupCall::instance();
    // Both listeners are connected before start(), so what it emits while running is logged as
    // well. The lines are shared because the handlers outlive this function.
    auto onChanged = connect(call, &GroupCall::changed, this, [lines, done, call] {
        if (!*done)
            *lines << QStringLiteral("changed note=%1 tiles=%2").arg(call->notice).arg(call->participants().size());
    });
    auto onEvent = connect(CallEngine::instance(), &CallEngine::event, this, [lines, done](const QString &kind, const QStringList &fields) {
        if (!*done && kind != QLatin1String("ice"))
            *lines << QStringLiteral("engine %1 %2").arg(kind, fieldsText(fields, 60));
    });
    call->start(solo->id, title, GroupCall::Mode::Call);
    Timer::singleShot(15000, this, [this, lines, done, path, onChanged, onEvent] {
        // Leaving comes before done is set, so changes emitted during leave() still reach the log.
        // After that nothing is added, and the file is written once, at the end.
        GroupCall::instance()->leave();
        *done = true;
        disconnect(onChanged);
        disconnect(onEvent);
        writeLog(path, *lines);
    });
}

void MainWindow::callSelfTest(const QString &path)
{
    CallEngine *engine = CallEngine::instance();
    auto lines = std::make_shared<QStringList>();
    // A failed load does not end the test: the error is logged and the later steps still run and
    // report their own results.
    const bool available = engine->load();
    *lines << QStringLiteral("available=%1 %2").arg(available ? 1 : 0).arg(engine->error);
    *lines << QStringLiteral("start=%1").arg(engine->start(true, 1, CallEngine::defaultIceServers()) ? 1 : 0);
    for (const CallEngine::Device &d : engine->devices())
        *lines << QStringLiteral("device %1 [%2] %3").arg(d.kind, d.id, d.name);
    *lines << QStringLiteral("camera=%1").arg(engine->setCamera(true, QString()) ? 1 : 0);
    auto done = std::make_shared<bool>(false);
    auto onEvent = connect(engine, &CallEngine::event, engine, [lines, done](const QString &kind, const QStringList &fields) {
        if (!*done)
            *lines << QStringLiteral("event %1 %2").arg(kind, fieldsText(fields, 120));
    });
    engine->createOffer(0);
    // These timers hang on the engine, not on the window. The camera gets 3 s to deliver a
    // picture; without one the log says 0x0 and no file is saved.
    Timer::singleShot(3000, engine, [engine, lines] {
        const QImage frame = engine->frame(QStringLiteral("local"));
        *lines << QStringLiteral("local frame=%1x%2").arg(frame.width()).arg(frame.height());
        saveFrame(frame, QStringLiteral("vorn-cam-"));
        *lines << QStringLiteral("screen=%1").arg(engine->shareScreen(true, 10, 2000) ? 1 : 0);
    });
    // Counted from the same moment as the timer above, so sharing has had about 3 s. The same
    // "local" frame is read again, and the two sizes in the log can be compared.
    Timer::singleShot(6000, engine, [engine, lines, done, path, onEvent] {
        const QImage frame = engine->frame(QStringLiteral("local"));
        *lines << QStringLiteral("after screen frame=%1x%2").arg(frame.width()).arg(frame.height());
        saveFrame(frame, QStringLiteral("vorn-screen-"));
        engine->shareScreen(false, 15, 2500);
        // Stops before done is set, so events emitted while stopping are still logged.
        engine->stop();
        *lines << QStringLiteral("stopped");
        *done = true;
        disconnect(onEvent);
        writeLog(path, *lines);
    });
}
