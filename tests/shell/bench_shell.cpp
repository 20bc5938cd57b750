// Start-up and memory of the desktop client, for comparison with other messengers.
//
//   bench_shell startup            time from process start to the sign-in page painted
//   bench_shell idle <serviceUrl>  resident memory once idle on the main page (signs in as the
//                                  demo user first; the session stays in $HOME for later runs)
//
// Run it with a private HOME; "idle" wants a stand-in service already listening.

#include "core/api.h"
#include "core/clock.h"
#include "core/serviceregistry.h"
#include "core/sessionstore.h"
#include "shell/loginview.h"
#include "shell/mainwindow.h"
#include "store/store.h"
#include "tests/shotsenv.h"
#include "ui/frame.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// Milliseconds since the kernel started this process (includes loading the libraries).
double sinceProcessStart()
{
    // -1 stands for "could not be read" and goes into the printed line as it is, so a negative
    // figure there is no measurement.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The second field is the program name in brackets and may itself hold spaces or brackets, so
    // the split starts after the last ')'. The + 2 skips the bracket and the space behind it,
    // which puts field 3 at index 0.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Index 19 because counting starts at field 3: 22 - 3 = 19.
    const double startTicks = fields.value(19).toDouble(); // field 22 of stat
    timespec now{};
    // The kernel counts the start in clock ticks since boot, time in suspend included, so the
    // present has to come from the boot clock too; the wall clock has another zero.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    // With 100 ticks a second, a start at tick 12345 is 123450 ms after boot; if the clock now
    // reads 123800 ms, the result is 350.
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Runs onPaint once, after the first paint event of the widget it is installed on. An empty
// onPaint means there is nothing left to report.
class FirstPaint : public QObject
{
public:
    std::function<void()> onPaint;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onPaint) {
            auto fn = std::move(onPaint);
            // A moved-from std::function has no defined content, so it is emptied explicitly;
            // otherwise a second paint could report again.
            onPaint = nullptr;
            // The filter sees the event before the widget does. The zero timer puts the callback
            // off until the event loop runs again, when the painting is done, and drops it if the
            // widget is gone by then.
            QTimer::singleShot(0, watched, fn);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Copied before QApplication takes its own options out of argc and argv, so the mode has to be
    // the first argument.
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("startup");
    int rc = 0;
    {
        QApplication app(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("VornArdis"));
        QApplication::setApplicationName(QStringLiteral("VornArdis"));
        QApplication::setApplicationVersion(QStringLiteral("1.0.12"));
        // The run ends through the explicit exit() calls below, not through a window closing.
        QApplication::setQuitOnLastWindowClosed(false);
        if (mode == "idle" && argc > 2)
            QSettings().setValue(QStringLiteral("serviceUrl"), QString::fromLocal8Bit(argv[2]));
        // The only exit of a startup run hangs on the sign-in page being painted, so a session
        // left by an earlier run has to go first.
        if (mode == "startup")
            SessionStore::instance().clear(QStringLiteral("benchmark"));
        Theme::instance();
        frame::install();
        {
            MainWindow window;
            FirstPaint watcher;
            if (mode == "startup") {
                window.signInPage()->installEventFilter(&watcher);
                watcher.onPaint = [] {
                    std::printf("sign-in page painted %.0f ms after process start\n", sinceProcessStart());
                    QApplication::exit(0);
                };
            } else {
                // Sign in as the demo user through the phone code, then wait until idle.
                auto *login = window.signInPage();
                // The chat list is listened to only after the sign-in, so earlier changes do not
                // start the wait. Both connections end with the window.
                QObject::connect(login, &LoginView::signedIn, &window, [&window] {
                    QObject::connect(Store::instance(), &Store::chatsChanged, &window, [] {
                        // chatsChanged can come many times; only the first one starts the five
                        // seconds, and later ones do not prolong them.
                        static bool armed = false;
                        if (armed)
                            return;
                        armed = true;
                        QTimer::singleShot(5000, [] {
                            std::printf("chats %d, resident memory idle on the main page: %ld KiB\n",
                                        int(Store::instance()->chats.size()), shotsenv::residentKb());
                            QApplication::exit(0);
                        });
                    });
                });
                // A session kept from an earlier run leads straight to the main page, where no
                // sign-in follows to start the wait, so a fixed time is used.
                if (window.onMainPage()) {
                    QTimer::singleShot(6000, [] {
                        std::printf("chats %d, resident memory idle on the main page: %ld KiB\n",
                                    int(Store::instance()->chats.size()), shotsenv::residentKb());
                        QApplication::exit(0);
                    });
                } else {
                    const QString phone = QStringLiteral("+79990000001");
                    Api::instance()->anonymous(QStringLiteral("POST"), QStringLiteral("/auth/phone/start"), {{"phone", phone}},
                                               [phone, login](const Reply &) {
                        Api::instance()->anonymous(QStringLiteral("POST"), QStringLiteral("/auth/phone/otp-login"),
                                                   {{"phone", phone}, {"code", QStringLiteral("123456")}}, [login](const Reply &reply) {
                            const QJsonObject auth = reply.data().toObject();
                            // The session is stored before signedIn goes out, so whatever reacts
                            // to the signal finds it in place. The signal is sent by hand because
                            // the page's own form took no part.
                            SessionStore::instance().save(auth.value("accessToken").toString(), auth.value("refreshToken").toString(),
                                                          auth.value("user").toObject().value("id").toString());
                            emit login->signedIn();
                        });
                    });
                }
            }
            window.show();
            rc = QApplication::exec();
        }
        // Runs after the inner block has destroyed the window, but while the application object
        // still exists.
        ServiceRegistry::drain();
    }
    return rc;
}
