// Pictures of the emoji panel (both tabs, reaction mode), the pack window (list and pack), the
// chat greeting and the suggestion strip, light and dark, against the stand-in. Run by hand:
//   stickers_shots <output folder>
#include "devserver/chats.h"
#include "stickers/chatgreeting.h"
#include "stickers/emojipanel.h"
#include "stickers/emojisuggest.h"
#include "stickers/packwindow.h"
#include "store/store.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

// Runs the real widgets against a loopback server and writes one set of PNG files per theme into
// the output folder. The server, sign-in and seeded settings are shared by both passes, while each
// pass builds its own window and widgets. Every step follows the same path: change a widget's
// state, let the event loop run, then grab.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Must come before the application object, because Qt reads the platform name from the
    // environment while constructing it.
    shotsenv::isolate(home);
    QApplication app(argc, argv);
    shotsenv::identify(app, QStringLiteral("VornArdisStickerShots"));
    shotsenv::dress();
    const QString out = shotsenv::outputFolder(argc, argv);
    dev::Server server;
    if (!server.listen(0))
        return 1;
    // The store's loads below need the service address and tokens that this saves.
    shotsenv::signIn(server, QStringLiteral("u1"), QStringLiteral("shots"));
    Store::instance()->loadMe();
    Store::instance()->loadChats();
    QTest::qWait(300);
    // Seeded before any panel exists, so the recent rows have something to show in a fresh home. A
    // sticker entry is its id and its path joined by a bar.
    QSettings().setValue(QStringLiteral("recentEmoji"), QStringList{QStringLiteral("🔥"), QStringLiteral("😂"), QStringLiteral("👍")});
    QSettings().setValue(QStringLiteral("recentStickers"), QStringList{QStringLiteral("st3|/media/stickers/st3.png")});

    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        QWidget window;
        window.resize(900, 700);
        window.show();
        // A fixed wait of at least 30 × 30 = 900 ms, not a check that loading finished; a slower
        // load would be missing from the picture.
        auto settle = [] {
            for (int i = 0; i < 30; ++i)
                QTest::qWait(30);
        };
        auto *panel = new EmojiPanel(&window);
        panel->popupFor(window.mapToGlobal(QPoint(400, 650)), QString());
        settle();
        panel->grab().save(out + QStringLiteral("/panel-emoji-%1.png").arg(look));
        panel->stickerTab = true;
        panel->relayout();
        settle();
        panel->grab().save(out + QStringLiteral("/panel-stickers-%1.png").arg(look));
        panel->scrollTo(panel->contentHeight);
        settle();
        panel->grab().save(out + QStringLiteral("/panel-stickers-offered-%1.png").arg(look));
        panel->search->setText(QStringLiteral("огонь"));
        settle();
        panel->grab().save(out + QStringLiteral("/panel-search-%1.png").arg(look));
        panel->popupForReaction(window.mapToGlobal(QPoint(10, 10)));
        settle();
        panel->grab().save(out + QStringLiteral("/panel-reaction-%1.png").arg(look));
        panel->hide();

        auto *list = qobject_cast<PackWindow *>(PackWindow::open(&window, false));
        settle();
        window.grab().save(out + QStringLiteral("/packs-list-%1.png").arg(look));
        // Needs the settle above, since the list fills as packs load. value(3) yields a default
        // pack, not a failure, when there is no such entry.
        list->body->openPack(list->body->packs.value(3), true);
        settle();
        window.grab().save(out + QStringLiteral("/packs-pack-%1.png").arg(look));
        list->close();
        settle();

        // Declared after the window, so it is destroyed first and the parent does not delete a
        // stack object.
        ChatGreeting greeting(&window);
        dev::ChatRoom &room = dev::Chats::of(server).directBetween(QStringLiteral("u1"), QStringLiteral("u6"));
        // Emptied on the server before the chats and messages are loaded, so the store sees a chat
        // without messages.
        room.messages.clear();
        Store::instance()->loadChats();
        settle();
        Store::instance()->loadMessages(room.id);
        settle();
        greeting.setChat(room.id);
        settle();
        greeting.resize(greeting.sizeForWidth(600));
        greeting.grab().save(out + QStringLiteral("/greeting-%1.png").arg(look));

        EmojiSuggest strip(&window);
        strip.place(QPoint(10, 600), 600);
        strip.setText(QStringLiteral("👋"), true);
        settle();
        strip.grab().save(out + QStringLiteral("/suggest-stickers-%1.png").arg(look));
        strip.setText(QStringLiteral("кот"), false);
        settle();
        strip.grab().save(out + QStringLiteral("/suggest-emoji-%1.png").arg(look));
    }
    return 0;
}
