// Pictures of the main window with the chat pane's overlays, light and dark: the search bar with
// a result, the selection bar, the image viewer over a list, the video viewer, the forward dialog.
// Usage: chatactions_shots <output folder>
#include "chat/chatpane.h"
#include "chat/forwarddialog.h"
#include "chat/imageviewer.h"
#include "chat/searchbar.h"
#include "chat/videoviewer.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "messages/messageview.h"
#include "services/mediapolicy.h"
#include "shell/mainwindow.h"
#include "store/store.h"
#include "tests/shotsenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

using shotsenv::pump;

int main(int argc, char **argv)
{
    QTemporaryDir home;
    shotsenv::isolate(home);
    QApplication app(argc, argv);
    shotsenv::identify(app, QStringLiteral("VornArdisShots"));
    shotsenv::dress();
    const QString out = shotsenv::outputFolder(argc, argv);
    dev::Server server;
    // Port 0 takes any free port, so several runs can go on side by side.
    if (!server.listen(0))
        return 1;
    shotsenv::signIn(server, QString::fromLatin1(dev::demo::meId), QStringLiteral("shots"));

    MainWindow window;
    window.resize(1280, 800);
    window.show();
    pump(1500);
    ChatPane *pane = window.chatPaneWidget();
    // Stays empty when no chat with u2 was loaded. There is no break, so the last match would win.
    QString direct;
    for (const Chat &c : Store::instance()->chats)
        if (c.isDirect() && c.peerId == QLatin1String("u2"))
            direct = c.id;

    QStringList pictures;
    for (int i = 0; i < 3; ++i) {
        QImage img(1600, 1000, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 1600, 1000);
        // The hues move with i, so the pages can be told apart: the third picture runs from 20 +
        // 180 = 200 to 200 + 80 = 280.
        g.setColorAt(0, QColor::fromHsv(20 + i * 90, 180, 240));
        g.setColorAt(1, QColor::fromHsv(200 + i * 40, 200, 90));
        p.fillRect(img.rect(), g);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 80));
        p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("Фото %1").arg(i + 1));
        p.end();
        const QString path = home.path() + QStringLiteral("/photo%1.jpg").arg(i);
        img.save(path);
        // Each generated file is registered before a viewer is given its address.
        trustLocalMedia(path);
        pictures.append(QUrl::fromLocalFile(path).toString());
    }
    const QString video = home.path() + QStringLiteral("/clip.mp4");
    // execute() returns only when ffmpeg has ended, so the clip is complete before it is
    // registered. It holds 3 s at 30 frames, 90 pictures.
    QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                 "testsrc2=size=1280x720:rate=30:duration=3", "-c:v", "libx264",
                                                 "-pix_fmt", "yuv420p", video});
    trustLocalMedia(video);

    // Both looks use the same window, so each scene is taken down before the next one; otherwise
    // the light round would show up in the dark pictures.
    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        pump(200);
        // Waits for the repaint, then saves the window with its child widgets, for example as
        // actions-search-light.png.
        auto shot = [&](const QString &name) {
            pump(400);
            window.grab().save(out + QStringLiteral("/actions-%1-%2.png").arg(name, look));
        };
        window.openChat(direct);
        pump(800);
        auto *bar = pane->findChild<SearchBar *>();
        // The bar is bound to the conversation first and filled afterwards, since opening it for
        // another chat empties the field.
        bar->open(pane->currentKey);
        bar->findChild<QLineEdit *>()->setText(QStringLiteral("завтра"));
        // Longer than the other waits: the search starts only once typing has paused, and then the
        // answer has to arrive.
        pump(1200);
        shot(QStringLiteral("search"));
        bar->hide();
        pane->findChild<MessageView *>()->selectLast(2);
        shot(QStringLiteral("selection"));
        pane->findChild<MessageView *>()->clearSelection();

        // Opens on the middle picture of three, so there is a neighbour on both sides.
        ImageViewer *images = ImageViewer::open(pane, pictures, 1);
        pump(800);
        shot(QStringLiteral("image"));
        images->close();

        VideoViewer *player = VideoViewer::open(pane, Attachment{QStringLiteral("file"), QUrl::fromLocalFile(video).toString(),
                                                                 QStringLiteral("Прогулка по набережной.mp4")});
        pump(1500);
        shot(QStringLiteral("video"));
        player->close();
        pump(200);

        // No messages are passed, as only the look of the dialog matters. It is grabbed by itself,
        // not as part of the window.
        auto *dialog = ForwardDialog::pick(pane, {});
        pump(400);
        dialog->grab().save(out + QStringLiteral("/actions-forward-%1.png").arg(look));
        // Deleted at once, so that no dialog is left over when the next look begins.
        delete dialog;
    }
    return 0;
}
