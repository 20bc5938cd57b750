// Run by hand: settings_shots <folder>. Pictures of every settings page built here (as the card
// shows it and, for long pages, the whole page), the update bar in each state and the update
// window, in the light and the dark look.
#include "settings/ringsheet.h"
#include "settings/settingskit.h"
#include "settings/settingswindow.h"
#include "tests/settings/settingsdoor.h"
#include "settings/updatebar.h"
#include "settings/updatewindow.h"
#include "tests/settings/settings_env.h"

#include "core/api.h"
#include "store/store.h"
#include "ui/frame.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>

SETTINGSTEST_USE_TEST_KEY()

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() called outside a running exec() leaves deleteLater() objects alive, so
        // closed windows and sheets would stay children of the host and still be found by
        // findChild; this call deletes them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A photo for the profile: a soft gradient with a face-like shape.
QString makePhoto(const QString &path, QColor a, QColor b)
{
    QImage image(800, 800, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 800, 800);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 224, 196));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(400, 300), 150, 180);
    p.setBrush(QColor(60, 50, 60));
    p.drawEllipse(QRectF(130, 520, 540, 400));
    // The painter must let go of the image before it is saved.
    p.end();
    image.save(path);
    return path;
}

void uploadPhoto(const QString &file)
{
    bool done = false;
    // Two requests in a row: the upload's answer gives the address, and the PUT sent from inside
    // that callback makes it the avatar. done is set by any answer to the PUT, also a refusal.
    Api::instance()->upload(QStringLiteral("/files/upload"), file, QStringLiteral("file"), [&](const QString &url) {
        Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"), QJsonObject{{"avatarUrl", url}},
                                    [&](const Reply &) { done = true; });
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The whole scrolling content of the current page, on the window colour.
void saveWholePage(SettingsWindow *w, const QString &path)
{
    // The page either holds a scroll area or is one itself; a page with neither gets no whole-page
    // picture.
    auto *area = w->stack->currentWidget()->findChild<QScrollArea *>();
    if (!area)
        area = qobject_cast<QScrollArea *>(w->stack->currentWidget());
    if (!area || !area->widget())
        return;
    QWidget *content = area->widget();
    // Width as on screen, height as the content asks for: a 400 px wide viewport over content with
    // a 1800 px hint gives a 400 by 1800 picture.
    const QSize size(area->viewport()->width(), content->sizeHint().height());
    content->resize(size);
    settle(100);
    QPixmap picture(size);
    picture.fill(Theme::instance().window);
    // With DrawChildren alone the content's own background is not painted, so the colour filled in
    // above shows between the rows.
    content->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    picture.save(path);
    // Hands the sizing back to the area, which fits the content to the viewport again after the
    // resize above.
    area->setWidgetResizable(true);
}

} // namespace

int main(int argc, char **argv)
{
    servicestest::isolate();
    QApplication app(argc, argv);
    servicestest::identify();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("settings-shots");
    QDir().mkpath(out);
    std::unique_ptr<dev::Server> server;
    if (!servicestest::startSignedIn(server))
        return 1;
    Theme::instance();
    frame::install();
    QTemporaryDir dir;
    // uploadPhoto returns after its PUT is answered, so the two run in order and the second photo
    // is the one set last.
    uploadPhoto(makePhoto(dir.path() + QStringLiteral("/a.png"), QColor(90, 140, 220), QColor(40, 60, 120)));
    uploadPhoto(makePhoto(dir.path() + QStringLiteral("/b.png"), QColor(230, 150, 90), QColor(150, 60, 80)));
    Store::instance()->loadMe();
    settle(500);

    QWidget host;
    host.resize(1200, 860);
    host.setAutoFillBackground(true);
    host.show();

    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, Theme::instance().chatBackground);
        host.setPalette(palette);
        SettingsWindow *w = SettingsDoor::open(&host);
        settle(1200);
        w->grab().save(out + QStringLiteral("/%1-root.png").arg(look));
        saveWholePage(w, out + QStringLiteral("/%1-root-whole.png").arg(look));
        // The number is what openPage() takes; the name goes into the file name, so 1 in the light
        // look gives light-account.png and light-account-whole.png.
        const std::pair<int, const char *> pages[] = {{1, "account"},   {2, "notifications"}, {3, "privacy"},
                                                      {4, "devices"},   {5, "theme"},         {6, "vip"},
                                                      {8, "data"},      {9, "interface"},     {10, "coins"},
                                                      {11, "business"}, {12, "questions"},    {13, "about"},
                                                      {14, "policy"}};
        for (const auto &[number, name] : pages) {
            w->openPage(number);
            settle(300);
            // 14 px more on each side than the card, so a 400 by 700 card gives a 428 by 728
            // picture with its surroundings.
            w->grab(w->card->geometry().adjusted(-14, -14, 14, 14)).save(out + QStringLiteral("/%1-%2.png").arg(look, QString::fromLatin1(name)));
            saveWholePage(w, out + QStringLiteral("/%1-%2-whole.png").arg(look, QString::fromLatin1(name)));
            w->back();
            settle(50);
        }
        w->close();
        settle(100);

        // The VIP pages as a VIP account sees them, with the ring and badge sheets.
        servicestest::signIn(*server, QStringLiteral("u4"));
        Store::instance()->loadMe();
        settle(400);
        w = SettingsDoor::open(&host);
        settle(800);
        w->openPage(6);
        settle(400);
        auto cardShot = [&](const QString &name) {
            w->grab(w->card->geometry().adjusted(-14, -14, 14, 14)).save(out + QStringLiteral("/%1-%2.png").arg(look, name));
        };
        cardShot(QStringLiteral("vip-member"));
        saveWholePage(w, out + QStringLiteral("/%1-vip-member-whole.png").arg(look));
        for (Row *row : w->stack->currentWidget()->findChildren<Row *>())
            if (row->title == QStringLiteral("Цвета обводки") && row->onClick)
                row->onClick();
        settle(300);
        // The sheet is a child of the host, not of the settings window, so it is looked up and
        // grabbed there.
        if (auto *sheet = host.findChild<RingSheet *>()) {
            for (const char *hex : {"FFD700", "E53935", "2979FF"})
                sheet->toggleColor(QString::fromLatin1(hex));
            settle(200);
            host.grab().save(out + QStringLiteral("/%1-ring-sheet.png").arg(look));
            sheet->close();
            settle(100);
        }
        for (Row *row : w->stack->currentWidget()->findChildren<Row *>())
            if (row->title == QStringLiteral("Значок рядом с именем") && row->onClick)
                row->onClick();
        settle(300);
        if (auto *sheet = host.findChild<BadgeSheet *>()) {
            host.grab().save(out + QStringLiteral("/%1-badge-sheet.png").arg(look));
            sheet->close();
            settle(100);
        }
        w->push(w->awayPage());
        settle(400);
        cardShot(QStringLiteral("away-member"));
        saveWholePage(w, out + QStringLiteral("/%1-away-member-whole.png").arg(look));
        // One step back from the away page and one from page 6.
        w->back();
        w->back();
        w->close();
        settle(100);
        servicestest::signIn(*server);
        Store::instance()->loadMe();
        settle(300);

        Updater *u = Updater::instance();
        // The updater's fields are set by hand, with no download; the bar and the window read them
        // once changed() is emitted below.
        u->manifest.version = QStringLiteral("1.0.13");
        u->manifest.size = 48 * 1048576;
        u->manifest.notes = QStringLiteral("• Новые темы и обои\n• Обновления проверяются подписью\n• Быстрее открываются настройки");
        const std::pair<int, const char *> states[] = {{Updater::Available, "available"}, {Updater::Downloading, "downloading"},
                                                       {Updater::Ready, "ready"}, {Updater::Failed, "failed"},
                                                       {Updater::Available, "foreign"}};
        UpdateBar bar(&host);
        bar.setGeometry(0, 0, 340, 60);
        for (const auto &[state, name] : states) {
            u->state = state;
            // 19 of 48 MB, so the progress pictures show about 40 %.
            u->received = 19 * 1048576;
            u->total = u->manifest.size;
            u->errorText = QStringLiteral("Загрузка прервалась — нажмите «Обновить», чтобы продолжить");
            // "foreign" is the Available state again, but with an empty install root, which is why
            // the name and not the state decides here.
            u->installRoot = QByteArray(name) == "foreign" ? QString() : dir.path();
            emit u->changed();
            settle(50);
            bar.grab().save(out + QStringLiteral("/%1-bar-%2.png").arg(look, QString::fromLatin1(name)));
            UpdateWindow *window = UpdateWindow::open(&host);
            settle(200);
            window->grab(window->card->geometry().adjusted(-14, -14, 14, 14)).save(out + QStringLiteral("/%1-window-%2.png").arg(look, QString::fromLatin1(name)));
            window->close();
            settle(50);
        }
        // The next look opens its settings window with an idle updater, as the first one did.
        u->state = Updater::Idle;
        u->manifest = UpdateManifest();
    }
    return 0;
}
