// Pictures of the administration dialog against the stand-in's demo data, light and dark: every
// section of the team group (turned into topics for the picture) with a ban, the rights editor of
// an administrator and the add-members dialog.
// Usage: managechat_shots <output folder>
#include "admin/managechatdialog.h"
#include "devserver/chats.h"
#include "store/store.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

using shotsenv::pump;

// Prepares the demo team group on the server, signs in, and then saves pictures of the dialogs for
// each look. The room is changed before sign-in, so the chats the store loads can already hold the
// new owner, topics and ban. Sections are opened one by one in fresh dialogs and grabbed directly,
// while the rights editor and the add-members dialog are caught by a timer as the active modal
// window. Codes 1 and 2 mean that the server did not start or the team was not found.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    shotsenv::isolate(home);
    QApplication app(argc, argv);
    shotsenv::identify(app, QStringLiteral("VornArdisShots"));
    shotsenv::dress();
    const QString out = shotsenv::outputFolder(argc, argv);

    dev::Server server;
    if (!server.listen(0))
        return 1;
    dev::Chats &chats = dev::Chats::of(server);
    dev::ChatRoom *team = nullptr;
    for (dev::ChatRoom &r : chats.rooms)
        if (r.name == QStringLiteral("Команда ВорнАрдиса"))
            team = &r;
    if (!team)
        return 2;
    const QString me = QString::fromLatin1(dev::demo::meId);
    for (dev::ChatMember &m : team->members) {
        if (m.userId == me)
            m.role = QStringLiteral("Owner"), m.adminPermissions = 255;
        else if (m.role == QLatin1String("Owner"))
            m.role = QStringLiteral("Admin"), m.adminPermissions = 0x53, team->appointedBy.insert(m.userId, me);
    }
    team->hasTopics = true;
    team->slowModeSeconds = 30;
    const QString teamId = team->id;
    chats.createTopic(teamId, QStringLiteral("Релиз"), QStringLiteral("🚀"), 0);
    chats.createTopic(teamId, QStringLiteral("Дизайн"), QString(), 0);
    // Looked up again by id after the topics are made, so the lines below do not rest on the
    // earlier pointer.
    team = chats.room(teamId);
    team->banned.insert(QStringLiteral("u6"));
    team->bannedAt.insert(QStringLiteral("u6"), QDateTime::currentDateTimeUtc().addDays(-3));
    team->members.removeIf([](const dev::ChatMember &m) { return m.userId == QLatin1String("u6"); });

    shotsenv::signIn(server, me, QStringLiteral("shots"));
    Store::instance()->loadChats();
    pump(1500);

    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        frame::applyAppStyleSheet();
        QWidget host;
        host.resize(1180, 820);
        host.setAutoFillBackground(true);
        host.show();
        pump(100);
        const QStringList names{"info", "type", "settings", "members", "topics", "admins", "bans"};
        // The row number picks both the section and the file name, so names must keep the order of
        // the nav list.
        for (int row = 0; row < names.size(); ++row) {
            auto *dialog = ManageChatDialog::open(&host, teamId);
            dialog->setAttribute(Qt::WA_DeleteOnClose, false);
            dialog->findChild<QListWidget *>(QStringLiteral("nav"))->setCurrentRow(row);
            pump(1200);
            dialog->grab().save(QStringLiteral("%1/manage-%2-%3.png").arg(out, names.at(row), look));
            delete dialog;
        }
        const Chat chat = *Store::instance()->chat(teamId);
        Person admin;
        for (const Person &p : chat.members)
            if (p.role == QLatin1String("Admin"))
                admin = p;
        // Set before the call, so it can fire whether editAdmin returns at once or runs its own
        // event loop. The 1200 ms pump outlasts the 800 ms, so this timer is done before the next
        // one is set and cannot catch the wrong dialog.
        QTimer::singleShot(800, [&] {
            if (auto *w = QApplication::activeModalWidget()) {
                w->grab().save(QStringLiteral("%1/manage-rights-%2.png").arg(out, look));
                w->close();
            }
        });
        ManageChatDialog::editAdmin(&host, chat, admin);
        pump(1200);
        QTimer::singleShot(800, [&] {
            if (auto *w = QApplication::activeModalWidget()) {
                w->grab().save(QStringLiteral("%1/manage-add-%2.png").arg(out, look));
                w->close();
            }
        });
        ManageChatDialog::addMembers(&host, teamId);
        pump(1200);
    }
    return 0;
}
