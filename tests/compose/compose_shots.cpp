// Pictures of the composer extras over a chat window, light and dark: the send menu (collapsed
// and expanded, with a chosen effect and the VIP hint), the schedule sheet, the attach menu, a
// burst in flight and the poll, gift and contact cards.
// Usage: compose_shots <folder>
#include "compose/attach.h"
#include "compose/attachmenu.h"
#include "compose/effectlayer.h"
#include "compose/schedulesheet.h"
#include "compose/sendfx.h"
#include "compose/sendmenu.h"
#include "core/clock.h"
#include "tests/messages/messages_env.h"
#include "tests/shotsenv.h"
#include "ui/modalcard.h"
#include "ui/theme.h"

#include <QDir>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace messagestest;

// Signs in to an in-process dev::Server, opens a chat in one window and walks through the same
// scenes once per theme, saving eight PNG files each time, named scene plus look, such as
// poll-dark.png. Both passes share the window, so each scene is closed or run out before the next
// one opens. Most pictures go through shoot; the burst is grabbed directly, on a manual clock.
int main(int argc, char **argv)
{
    // Declared before the application, so the folder is removed only after the application is
    // gone.
    QTemporaryDir home;
    shotsenv::isolate(home);
    QApplication app(argc, argv);
    shotsenv::identify(app, QStringLiteral("VornArdisShots"));
    shotsenv::dress();
    QLocale::setDefault(QLocale(QLocale::Russian));
    const QString out = shotsenv::outputFolder(argc, argv);

    dev::Server server;
    if (!server.listen(0))
        return 1;
    signIn(server, QStringLiteral("u1"));
    connectHub();
    loadChats();
    const QString room = roomNamed(server, QStringLiteral("Дизайн и медиа"));
    loadMessages(room);
    QString direct;
    // Stays empty if no direct chat with u2 is found; the gift and contact cards use this id, the
    // poll uses the room.
    for (const Chat &c : Store::instance()->chats)
        if (c.isDirect() && c.peerId == QLatin1String("u2"))
            direct = c.id;

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new MessageView(&window);
    layout->addWidget(view);
    window.resize(1100, 760);
    window.show();
    view->setChat(room);
    pump(2000);

    // Gives the scene time to settle, then grabs the window together with its child widgets.
    auto shoot = [&](const QString &name) {
        pump(400);
        window.grab().save(QDir(out).filePath(name + QStringLiteral(".png")));
    };
    auto closeAll = [&] {
        // Works on a snapshot of the direct children, so closing one does not disturb the loop.
        // Only the three listed types are closed, which leaves the message view in place.
        for (QWidget *w : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (dynamic_cast<ModalCard *>(w) || dynamic_cast<SendMenu *>(w) || dynamic_cast<ScheduleSheet *>(w))
                w->close();
        pump(50);
    };
    // Stands in for the send button the menu opens from: 40 x 40, ending 20 pixels from the right
    // and bottom edges of the 1100 x 760 window, in global coordinates.
    const QRect sendButton(window.mapToGlobal(QPoint(1040, 700)), QSize(40, 40));
    const QList<SendMenu::Item> rows{{QStringLiteral("Отложенная отправка"), QStringLiteral("alarm"), {}},
                                     {QStringLiteral("Отправить без звука"), QStringLiteral("mute"), {}},
                                     {QStringLiteral("Когда будет в сети"), QStringLiteral("person"), {}}};

    for (const QString look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        pump(300);

        SendMenu *menu = SendMenu::open(&window, sendButton, QStringLiteral("Встречаемся в семь у фонтана, не опаздывай!"),
                                        true, false, rows);
        shoot(QStringLiteral("sendmenu-") + look);
        // The state is written straight into the fields instead of being clicked, so the update()
        // below is needed to ask for a repaint.
        menu->effect = QStringLiteral("🔥");
        menu->hint = QStringLiteral("Этот эффект доступен с VIP");
        menu->expanded = true;
        menu->update();
        shoot(QStringLiteral("sendmenu-expanded-") + look);
        closeAll();

        ScheduleSheet *sheet = ScheduleSheet::open(&window, {});
        sheet->wheels[0] = 1.3;
        sheet->silent = true;
        shoot(QStringLiteral("schedule-") + look);
        closeAll();

        // Lives on the stack for one pass. Its destructor takes it out of the window's children,
        // so the window does not delete it a second time.
        AttachMenu attachMenu(&window);
        attachMenu.setItems({{QStringLiteral("media"), QStringLiteral("Фото или видео"), QStringLiteral("photo")},
                             {QStringLiteral("file"), QStringLiteral("Файл"), QStringLiteral("file")},
                             {QStringLiteral("poll"), QStringLiteral("Опрос"), QStringLiteral("poll")},
                             {QStringLiteral("contact"), QStringLiteral("Контакт"), QStringLiteral("person")},
                             {QStringLiteral("gift"), QStringLiteral("Подарок"), QStringLiteral("gift")}});
        attachMenu.popup(QRect(16, 700, 40, 40));
        shoot(QStringLiteral("attachmenu-") + look);
        // Hidden by hand, as closeAll does not name this type.
        attachMenu.hide();

        {
            // The manual clock covers this block only; the other scenes run on ordinary time.
            ManualClock clock;
            ManualClock::Scope scope(clock);
            sendfx::play(&window, QStringLiteral("🎉"), window.mapToGlobal(QPoint(700, 500)));
            clock.advance(400);
            // Grabbed without shoot and its wait, since the advance above already fixes the moment
            // at 400 ms.
            window.grab().save(QDir(out).filePath(QStringLiteral("burst-") + look + QStringLiteral(".png")));
            // Takes the burst to 5.4 s, past the 4 s goal bench_compose has for hiding the layer,
            // so that it is not left over in the poll picture.
            clock.advance(5000);
        }

        attach::askPoll(&window, room);
        shoot(QStringLiteral("poll-") + look);
        closeAll();
        attach::giveGift(&window, direct, QStringLiteral("u2"));
        // Together with the 400 in shoot the gift card gets 1900 ms before its picture; the
        // contact picker gets 1200.
        pump(1500);
        shoot(QStringLiteral("gift-") + look);
        closeAll();
        attach::pickContact(&window, direct);
        pump(800);
        shoot(QStringLiteral("contacts-") + look);
        closeAll();
    }
    return 0;
}
