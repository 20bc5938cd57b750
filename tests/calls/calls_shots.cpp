// Pictures of the call window (ringing, calling, talking with video and preview, the pill) and of
// the share picker, light and dark: calls_shots <folder>. Run under an X server (xvfb-run) with
// the xcb platform so that the picker lists and pictures real screens and windows.
#include "calls/callwindow.h"
#include "calls/calls.h"
#include "calls/screenpicker.h"
#include "tests/calls/calls_fakes.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The gradient runs from corner to corner and the text height follows the picture, 120 pixels for
// a height of 720, so the caption shows how the window scales or crops the frame.
QImage scene(int w, int h, QColor a, QColor b, const QString &text)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(h / 6);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// Hands the picture over through the engine's static callback. The line length in bytes is passed
// separately from the width because rows may be padded.
void push(const QString &tag, const QImage &image)
{
    CallEngine::onFrame(CallEngine::instance(), tag.toUtf8().constData(), image.constBits(), image.width(), image.height(),
                        int(image.bytesPerLine()));
}

// The wait runs the event loop so that pending layout and painting are done first. grab() renders
// the widget itself, so other windows lying over it do not show in the picture.
void save(QWidget *w, const QString &path)
{
    QTest::qWait(150);
    w->grab().save(path);
}

} // namespace

int main(int argc, char **argv)
{
    testenv::isolate();
    QApplication app(argc, argv);
    testenv::identify();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Creates missing parent folders too, and does nothing if the folder is there.
    QDir().mkpath(out);

    FakeEngine engine;
    // push and the window reach the engine through CallEngine::instance(), so the fake goes in
    // before either is used.
    CallEngine::install(&engine);
    Calls *calls = Calls::instance();
    calls->invoke = [](const QString &, const QJsonArray &) { return true; };
    CallWindow::install();

    // The look is part of each file name, so the dark pass does not overwrite the light one.
    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        calls->preview(QStringLiteral("ringing"), QStringLiteral("Алина Соколова"), QString());
        save(CallWindow::current(), out + QStringLiteral("/call-ringing-%1.png").arg(look));
        calls->preview(QStringLiteral("preview"), QStringLiteral("Алина Соколова"), QString());
        save(CallWindow::current(), out + QStringLiteral("/call-calling-%1.png").arg(look));

        calls->preview(QStringLiteral("talking"), QStringLiteral("Алина Соколова"), QString());
        // The fields are set by hand because no real call negotiates them. remoteTrack must match
        // the tag of the first push, or that frame is not taken for the other side's picture.
        calls->sessionVideo = true;
        calls->camera = true;
        calls->muted = true;
        calls->remoteTrack = QStringLiteral("remote-1");
        calls->remoteVideo = true;
        push(QStringLiteral("remote-1"), scene(1280, 720, QColor(30, 110, 90), QColor(20, 40, 120), QStringLiteral("Собеседник")));
        push(QStringLiteral("local"), scene(1280, 720, QColor(160, 90, 40), QColor(90, 30, 60), QStringLiteral("Я")));
        QTest::qWait(50);
        save(CallWindow::current(), out + QStringLiteral("/call-video-%1.png").arg(look));
        // Turning video off gives the sound-only picture next, and also keeps these flags from
        // carrying over into the dark pass.
        calls->remoteVideo = false;
        calls->camera = false;
        calls->muted = false;
        save(CallWindow::current(), out + QStringLiteral("/call-talking-%1.png").arg(look));
        CallWindow::current()->setCompact(true);
        save(CallWindow::current(), out + QStringLiteral("/call-compact-%1.png").arg(look));
        // Back to the full window, since the next pass begins with the ringing picture.
        CallWindow::current()->setCompact(false);
    }
    calls->hangUp();
    CallWindow::current()->hide();

    // The picker against the real library, with a couple of windows of our own on screen.
    CallEngine::install(nullptr);
    QWidget doc;
    doc.setWindowTitle(QStringLiteral("Отчёт за квартал"));
    // The layout and label belong to doc, which lives on the stack and deletes them when main
    // ends.
    auto *box = new QVBoxLayout(&doc);
    auto *text = new QLabel(QStringLiteral("Выручка выросла на 12 %"), &doc);
    text->setStyleSheet(QStringLiteral("font-size: 28px; color: #224; background: #eef;"));
    box->addWidget(text);
    doc.resize(640, 400);
    doc.move(40, 40);
    doc.show();
    // Gives the X server time to map and draw the window before the picker lists what is on
    // screen.
    QTest::qWait(600);
    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        // The callback is empty: nothing is chosen here, the picker is only pictured and closed.
        ScreenPicker *picker = ScreenPicker::pick(nullptr, [](bool, qint64) {});
        // Waits 300 ms past the picker's own thumbnail limit, so the picture is taken after that
        // time has run out.
        QTest::qWait(ScreenPicker::thumbnailLimitMs + 300);
        save(picker, out + QStringLiteral("/picker-%1.png").arg(look));
        picker->close();
    }
    // With the fake back and no sources in its list, the picker shows its empty state whatever is
    // really on screen.
    engine.sourceList = {};
    CallEngine::install(&engine);
    Theme::instance().setChoice(QStringLiteral("dark"));
    ScreenPicker *empty = ScreenPicker::pick(nullptr, [](bool, qint64) {});
    save(empty, out + QStringLiteral("/picker-empty-dark.png"));
    empty->close();
    // Takes the fake out again before it is destroyed at the end of main.
    CallEngine::install(nullptr);
    return 0;
}
