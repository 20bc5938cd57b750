// Pictures of the stories bar, the story viewer and the composer against the stand-in's demo
// stories, light and dark. Usage: stories_shots <output folder>
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "stories/feed.h"
#include "stories/storiesbar.h"
#include "stories/storycomposer.h"
#include "stories/storyviewer.h"
#include "store/store.h"
#include "ui/frame.h"
#include "ui/theme.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

namespace {

using shotsenv::pump;

// Paints a gradient from a in the top left corner to b in the bottom right, with a translucent
// white disc over it, and returns the path of the JPEG it wrote. Both radii of the disc come from
// w, so it stays round whatever the shape: at 1080 by 1920 it has a radius of 194.4 and its centre
// at (324, 672).
QString picture(const QString &folder, const QString &name, QColor a, QColor b, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.3, h * 0.35), w * 0.18, w * 0.18);
    // Painting has to be finished before the image is written out.
    p.end();
    const QString path = folder + QLatin1Char('/') + name;
    image.save(path, "JPEG", 90);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first and so destroyed last: the pictures a and b lie in this folder and are used
    // until the end of the second pass.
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
    Store::instance()->loadMe();
    Store::instance()->loadChats();
    story::Feed::instance()->load();
    // The feed is loaded asynchronously, and its groups are handed to the viewer below, so the
    // answer needs time to arrive.
    pump(1500);

    const QString a = picture(home.path(), QStringLiteral("a.jpg"), QColor(0xFF7E5F), QColor(0x6A3093), 1080, 1920);
    const QString b = picture(home.path(), QStringLiteral("b.jpg"), QColor(0x11998E), QColor(0x38EF7D), 1600, 1200);

    // Gives the widget 600 ms to settle, renders it with everything inside it into a PNG and
    // prints where that went.
    auto shoot = [&](QWidget *w, const QString &name) {
        pump(600);
        const QString path = out + QLatin1Char('/') + name;
        w->grab().save(path);
        std::printf("%s\n", qPrintable(path));
    };

    // The look is chosen before the widgets of a pass are built, because the style sheets copy the
    // window colour into their text once and would not follow a later change.
    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        QWidget column;
        column.setAttribute(Qt::WA_StyledBackground);
        column.setObjectName(QStringLiteral("host"));
        column.setStyleSheet(QStringLiteral("#host { background: %1; }").arg(Theme::instance().window.name()));
        auto *box = new QVBoxLayout(&column);
        box->setContentsMargins(0, 0, 0, 0);
        auto *bar = new StoriesBar(&column);
        box->addWidget(bar);
        column.resize(380, 92);
        column.show();
        pump(800);
        shoot(&column, QStringLiteral("stories-bar-%1.png").arg(look));

        QWidget window;
        window.resize(1200, 800);
        window.setObjectName(QStringLiteral("host"));
        window.setAttribute(Qt::WA_StyledBackground);
        window.setStyleSheet(QStringLiteral("#host { background: %1; }").arg(Theme::instance().window.name()));
        window.show();
        QPointer<StoryViewer> viewer = StoryViewer::open(&window, story::Feed::instance()->groups, QStringLiteral("u2"), false);
        pump(1500);
        if (viewer) {
            // Without the pause the frame could run out and step on during the wait inside
            // shoot().
            viewer->pause();
            shoot(&window, QStringLiteral("stories-viewer-%1.png").arg(look));
            viewer->close();
        }
        QPointer<QWidget> composerWidget = StoryComposer::openWith(&window, {a, b});
        auto *composer = static_cast<StoryComposer *>(composerWidget.data());
        story::Layer text;
        text.kind = 2;
        text.text = QStringLiteral("Выходные у моря");
        text.y = 0.3;
        text.scale = 0.07;
        composer->frames.first().layers.append(text);
        story::Layer sticker;
        sticker.url = QStringLiteral("/media/stickers/st2.png");
        sticker.x = 0.7;
        sticker.y = 0.65;
        sticker.scale = 0.35;
        composer->frames.first().layers.append(sticker);
        story::Layer stroke;
        stroke.kind = 1;
        stroke.color = QColor(0xFF, 0x3B, 0x30);
        // 41 points of a wavy line in fractions of the frame: x runs from 0.15 to 0.75, y swings
        // by 0.04 about 0.8.
        for (int i = 0; i <= 40; ++i)
            stroke.points.append(QPointF(0.15 + i * 0.015, 0.8 + 0.04 * std::sin(i / 4.0)));
        composer->frames.first().layers.append(stroke);
        composer->selected = 1;
        composer->caption->setText(QStringLiteral("Лучший день лета"));
        composer->refreshSide();
        pump(800);
        shoot(&window, QStringLiteral("stories-composer-%1.png").arg(look));
        composer->close();
        // Closing does not destroy the composer at once; this lets it go before its parent window
        // leaves scope.
        pump(100);
    }
    return 0;
}
