// Pictures of the main window with a demo chat open in the pane, light and dark: a direct chat
// with a draft, reply mode, edit mode, pending attachments, a group with topics, a channel for a
// member and the empty pane. Usage: chatpane_shots <output folder>
#include "chat/chatpane.h"
#include "chat/inputbox.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "shell/mainwindow.h"
#include "store/store.h"
#include "ui/frame.h"
#include "ui/theme.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

using shotsenv::pump;

// Id of the first loaded chat that passes the test, in the store's order, or an empty string. The
// caller has to expect the empty one: the channel picture is left out then.
QString find(const std::function<bool(const Chat &)> &test)
{
    for (const Chat &c : Store::instance()->chats)
        if (test(c))
            return c.id;
    return {};
}

} // namespace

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
    shotsenv::signIn(server, QString::fromLatin1(dev::demo::meId), QStringLiteral("shots"));

    // A bot nobody has written to yet: its chat shows the greeting and the start button.
    dev::User bot;
    bot.displayName = QStringLiteral("Помощник");
    bot.username = QStringLiteral("helper_bot");
    bot.isBot = true;
    // The id comes from the user the server returns; the local bot object was filled without one.
    const QString botId = server.addUser(bot).id;
    // Makes the room without posting in it, so the conversation stays empty and the greeting has
    // its place.
    dev::Chats::of(server).directBetween(QString::fromLatin1(dev::demo::meId), botId);

    MainWindow window;
    window.resize(1280, 800);
    window.show();
    pump(1500);
    ChatPane *pane = window.chatPaneWidget();
    // One input serves every conversation of the pane, which is why its text is set and cleared
    // around the switches below.
    auto *input = pane->findChild<InputBox *>();
    const QString direct = find([](const Chat &c) { return c.isDirect() && c.peerId == QLatin1String("u2"); });
    const QString group = find([](const Chat &c) { return c.hasTopics; });
    // Owners and administrators are ruled out so that the pane shows what a plain member of a
    // channel sees.
    const QString channel = find([](const Chat &c) { return c.isChannel() && c.myRole != QLatin1String("Owner")
                                                              && c.myRole != QLatin1String("Admin"); });

    // Two small pictures to attach.
    const QString picture = home.path() + QStringLiteral("/sunset.png");
    {
        QImage img(800, 500, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, 500);
        g.setColorAt(0, QColor(255, 170, 90));
        g.setColorAt(1, QColor(120, 60, 160));
        p.fillRect(img.rect(), g);
        // Painting ends before the image is saved.
        p.end();
        img.save(picture);
    }
    const QString document = home.path() + QStringLiteral("/Отчёт за квартал.pdf");
    {
        // The block closes the file, so all 180,000 bytes are written out before it is attached.
        // They are filler; the name alone makes it a document.
        QFile f(document);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(180000, 'x'));
    }

    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        pump(200);
        // Waits for the repaint and saves the window, for example as pane-dark-reply.png. look is
        // captured by reference, so the helper belongs to one round of the loop.
        auto shot = [&](const QString &name) {
            pump(400);
            window.grab().save(out + QStringLiteral("/pane-%1-%2.png").arg(name, look));
        };
        // An empty id leaves no conversation open, which is the empty pane.
        window.openChat(QString());
        shot(QStringLiteral("empty"));
        window.openChat(direct);
        pump(800);
        // Set after the chat is open, so that the draft belongs to this conversation.
        input->setMarkup(QStringLiteral("Привет! 😀 Как дела? Завтра в силе ") + QString::fromUtf8("👍"));
        shot(QStringLiteral("direct"));
        const QList<Message> messages = Store::instance()->messages(direct);
        // Reply and edit both need a message to work on; in an empty chat the two pictures are
        // skipped.
        if (!messages.isEmpty()) {
            pane->startReply(messages.constLast());
            shot(QStringLiteral("reply"));
            // Goes from the newest message back to the first one of the signed-in user, since
            // editing is for one's own messages. startEdit then takes the place of the reply begun
            // above.
            for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
                if (it->senderId == QLatin1String("u1")) {
                    pane->startEdit(*it);
                    break;
                }
            }
            shot(QStringLiteral("edit"));
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Esc leaves the edit mode, so the attachments are shown over a plain input. sendEvent
            // delivers at once, so an event on the stack will do.
            QApplication::sendEvent(input, &esc);
        }
        pane->addFiles({picture, document}, false);
        pump(600);
        shot(QStringLiteral("attachments"));
        input->setMarkup(QString());
        window.openChat(group);
        pump(800);
        shot(QStringLiteral("topics"));
        if (!channel.isEmpty()) {
            window.openChat(channel);
            pump(800);
            shot(QStringLiteral("channel"));
        }
        // Looked up here rather than with the others, by the bot's id, once the window has had
        // time to load the chats.
        const QString fresh = find([&](const Chat &c) { return c.isDirect() && c.peerId == botId; });
        window.openChat(fresh);
        pump(800);
        shot(QStringLiteral("greeting"));
        window.openChat(direct);
        input->setMarkup(QString());
        // Text and pending files are kept by the pane across chats; without this the dark round
        // would start with those of the light one.
        pane->attachments.clear();
    }
    return 0;
}
