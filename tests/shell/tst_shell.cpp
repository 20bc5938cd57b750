// The sign-in page and the main window against the loopback stand-in service.

#include "chat/chatpane.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/login.h"
#include "music/floatingplayer.h"
#include "music/musicview.h"
#include "platform/network.h"
#include "shell/chatlist.h"
#include "shell/loginview.h"
#include "shell/mainwindow.h"
#include "shell/sidetop.h"
#include "shell/trayicon.h"
#include "store/store.h"
#include "tests/questions.h"
#include "tests/testenv.h"
#include "ui/framegate.h"
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <QtTest>

#include <functional>
#include <optional>

namespace {

// Several buttons share the object name "link", so the role property picks one. The first match
// wins, and a role that is not there gives null, which the callers below dereference without a
// check.
QPushButton *linkButton(QWidget *page, const char *role)
{
    for (QPushButton *b : page->findChildren<QPushButton *>(QStringLiteral("link")))
        if (b->property("role").toString() == QLatin1String(role))
            return b;
    return nullptr;
}

// Clicks "Войти по номеру телефона" on the painted QR card.
void clickPhoneLink(LoginView *view)
{
    // The link is painted by the page and is no widget of its own, so the click goes to the page
    // itself. The area is asked for at the moment of the click because the page may have been
    // resized since the last one.
    QTest::mouseClick(view, Qt::LeftButton, {}, view->phoneLinkArea().center().toPoint());
}

// Runs seen at every paint event of a window, before the window paints.
class FrameWatch : public QObject
{
public:
    // The window becomes the parent, so a watch that is not deleted earlier goes away with it.
    // Whatever seen captures must live at least as long as the watch. The filter sits on the
    // window alone, so paint events of child widgets do not reach it.
    FrameWatch(QWidget *window, std::function<void()> seen)
        : QObject(window)
        , seen(std::move(seen))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            seen();
        // The base class answers false, so the paint event goes on to the window and watching does
        // not change what is drawn.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> seen;
};

} // namespace

// Drives LoginView and MainWindow against one in-process server that serves the whole run.
// SessionStore, Store, Hub and QSettings are shared by all tests here, so a test first prepares
// the session it needs and only then creates the window. Two kinds of time are in play:
// countdowns, polls and delays move with clock.advance(), while network answers take real time and
// are awaited with QTRY macros. A typical step therefore advances the clock and then waits for the
// effect.
class TestShell : public QObject
{
    Q_OBJECT

    dev::Server *server = nullptr;
    // Stands still between calls to advance(), which is why countdown texts can be compared
    // exactly. It is not set back between tests, so they should rely on how far they advance it
    // and not on its absolute value.
    ManualClock clock;
    // Built from clock and declared after it: members are destroyed in reverse order, so the scope
    // ends while the clock still exists.
    std::unique_ptr<ManualClock::Scope> clockScope;
    QNetworkAccessManager net;

    // The phone side of a QR sign-in: a signed-in device confirms the token.
    int confirmQr(const QString &token, const QString &userId = QStringLiteral("u1"))
    {
        // The confirming device has an id and tokens of its own. SessionStore is not touched, so a
        // session that appears in it later must have come through the page under test.
        const QString access = server->issueTokens(userId, QStringLiteral("phone-1")).value("accessToken").toString();
        QNetworkRequest request(QUrl(server->baseUrl() + QStringLiteral("/api/auth/qr/confirm")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + access.toUtf8());
        QNetworkReply *reply = net.post(request, QJsonDocument(QJsonObject{{"token", token}}).toJson());
        // The request makes progress only while an event loop runs, so this nested loop turns
        // until the reply finishes. To the caller the confirmation looks synchronous: once the
        // status is back, the next poll can already find the token confirmed.
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Without an HTTP answer the attribute is an invalid QVariant and the status becomes 0, so
        // callers comparing with 200 fail as they should.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    // Puts a session straight into the store without going through LoginView. Called before a
    // MainWindow is created, it makes the window start on the main page. The tokens are issued by
    // the server for the store's own device id, so requests made with them are accepted.
    void signInAs(const QString &userId)
    {
        const QJsonObject auth = server->issueTokens(userId, SessionStore::instance().deviceId);
        SessionStore::instance().save(auth.value("accessToken").toString(), auth.value("refreshToken").toString(), userId);
    }

    // Only builds the entry. The caller appends it to SessionStore's parked list and writes the
    // list before creating the window. The tokens are real ones from the server, so the window can
    // go on working as this account after a switch.
    ParkedAccount parkedFor(const QString &userId, const QString &name)
    {
        const QJsonObject auth = server->issueTokens(userId, SessionStore::instance().deviceId);
        ParkedAccount a;
        a.userId = userId;
        a.access = auth.value("accessToken").toString();
        a.refresh = auth.value("refreshToken").toString();
        a.name = name;
        return a;
    }

    // Answers the next question card with answer and keeps its text in *text.
    void answerNextCard(int answer, QString *text)
    {
        // The handler is registered now and runs when a card appears, so this must be called
        // before the action that raises the question. *text is written at that later moment: the
        // string has to stay alive until then, and callers wait for it to become non-empty.
        questions::onEach([text, answer](QuestionCard *card) {
            *text = card->bodyText();
            card->answer(answer);
            return true;
        });
    }

private slots:
    void initTestCase()
    {
        server = new dev::Server(this);
        // Port 0 lets the system choose a free port, so the address is known only after listening
        // has begun. It is stored as serviceUrl right after that, before a test creates its first
        // page or window.
        QVERIFY(server->listen(0));
        QSettings().setValue(QStringLiteral("serviceUrl"), server->baseUrl());
        clockScope = std::make_unique<ManualClock::Scope>(clock);
        Theme::instance();
    }

    // Qt Test runs this before each test function and again before each data row. It drops what
    // earlier tests leave in the session, the request log, the login options and the saved window
    // layout. Server faults, registered users and posted chats are not handled here: a test that
    // adds a fault removes it itself, and a test that registers a number needs one that no other
    // test has registered.
    void init()
    {
        SessionStore &s = SessionStore::instance();
        s.parked.clear();
        s.writeParked();
        s.clear(QStringLiteral("test"));
        server->clearRequestLog();
        server->ext<dev::LoginOptions>() = dev::LoginOptions();
        // Closing a window saves its geometry and split, so without these two removals the layout
        // of one test would carry over into the next.
        QSettings().remove(QStringLiteral("windowGeometry"));
        QSettings().remove(QStringLiteral("splitState"));
    }

    // Covers the whole path from token to pixels: the real program is started as a child process,
    // fetches a code from the server in this process, saves a picture of its page, and zbarimg
    // reads the text back from that picture.
    void signInScreenshotOfTheProgramDecodesToTheQrText()
    {
        const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        if (zbar.isEmpty())
            QSKIP("zbarimg is not installed");
        QTemporaryDir dir;
        // The program in test mode keeps its settings under ~/.qttest: point it at our server.
        const QString conf = dir.path() + QStringLiteral("/.qttest/config/VornArdis");
        QDir().mkpath(conf);
        {
            // The inner scope matters: the QSettings destructor writes the file, so the address is
            // on disk before the program starts and reads it.
            QSettings program(conf + QStringLiteral("/VornArdis.conf"), QSettings::IniFormat);
            program.setValue(QStringLiteral("serviceUrl"), server->baseUrl());
        }
        server->ext<dev::LoginOptions>().nextQrToken = QStringLiteral("7f3a9c01d2e4b5a6c7d8e9f0a1b2c3d4");
        const QString shot = dir.path() + QStringLiteral("/qr.png");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child gets a home and config directory inside the temporary one, so it finds the
        // settings written above and leaves the user's own alone. The process id in USER gives
        // each run a different user name, and USERNAME is removed so that the real name does not
        // remain beside it.
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("USER"), QStringLiteral("vorn-shell-test-%1").arg(QCoreApplication::applicationPid()));
        env.remove(QStringLiteral("USERNAME"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VORN_PROGRAM), {QStringLiteral("--login-qr"), QStringLiteral("--grab=") + shot});
        QVERIFY(program.waitForStarted(10000));
        // The child needs answers from the server in this process, so the wait has to keep the
        // event loop turning. A blocking waitForFinished() would hold up the very answers the
        // child waits for. The zbarimg run further down needs nothing from this process and can be
        // waited for that way.
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 30000);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QFile::exists(shot));
        QProcess reader;
        reader.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), shot});
        QVERIFY(reader.waitForFinished(20000));
        // The page puts "qr:" before the token, so the symbol holds 3 + 32 = 35 bytes, within the
        // 42 that fit.
        QCOMPARE(reader.readAllStandardOutput().trimmed(), QByteArray("qr:7f3a9c01d2e4b5a6c7d8e9f0a1b2c3d4"));
    }

    // count is the full length of a number in the chosen country, and it decides the grouping, not
    // the number of digits typed so far. Ten digits split as 3 3-2-2, nine as 2 3-2-2 and eight as
    // 2 2-2-2. A separator appears only when a digit follows it: "912" of nine gives "91 2", but
    // "91" of nine stays "91" with no trailing space.
    void phoneNumbersFormatByCountryLength_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("ten") << "9123456789" << 10 << "912 345-67-89";
        QTest::newRow("nine") << "912345678" << 9 << "91 234-56-78";
        QTest::newRow("eight") << "91234567" << 8 << "91 23-45-67";
        QTest::newRow("partial") << "9123" << 10 << "912 3";
        QTest::newRow("partial nine") << "91" << 9 << "91";
        QTest::newRow("three of nine") << "912" << 9 << "91 2";
        QTest::newRow("empty") << "" << 10 << "";
    }
    void phoneNumbersFormatByCountryLength()
    {
        QFETCH(QString, digits);
        QFETCH(int, count);
        QFETCH(QString, formatted);
        QCOMPARE(formatPhone(digits, count), formatted);
    }

    void typedNumbersDropCountryCodeAndTrunkPrefix_data()
    {
        QTest::addColumn<int>("countryRow");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("complete");
        // The first three rows each come to eleven digits once other characters are dropped. A
        // leading 7 or 8 is taken as the prefix and removed, leaving ten. With a leading 9 there
        // is no prefix, so the surplus last digit goes instead.
        QTest::newRow("russia with +7") << 0 << "+7 9123456789" << "912 345-67-89" << true;
        QTest::newRow("russia with 8") << 0 << "89123456789" << "912 345-67-89" << true;
        QTest::newRow("russia eleventh digit dropped") << 0 << "91234567891" << "912 345-67-89" << true;
        // Twelve digits: without 375, the nine of 912345678 remain and are grouped as 91
        // 234-56-78.
        QTest::newRow("belarus with 375") << 1 << "375912345678" << "91 234-56-78" << true;
        QTest::newRow("short") << 0 << "912" << "912" << false;
        QTest::newRow("letters ignored") << 0 << "9a1b2" << "912" << false;
    }
    void typedNumbersDropCountryCodeAndTrunkPrefix()
    {
        QFETCH(int, countryRow);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, complete);
        LoginView view;
        view.resize(900, 700);
        view.reset();
        clickPhoneLink(&view);
        QCOMPARE(view.currentStep(), int(LoginView::Phone));
        // The country is chosen before typing, because both the prefix to remove and the full
        // length depend on it.
        view.findChild<QComboBox *>()->setCurrentIndex(countryRow);
        auto *edit = view.findChild<QLineEdit *>(QStringLiteral("phone"));
        edit->setFocus();
        // Each character is a key event of its own, so the field is formatted over and over while
        // the number is incomplete. This also exercises the removal of a prefix that arrives digit
        // by digit, which setText() would not.
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(view.findChild<QPushButton *>(QStringLiteral("next"))->isEnabled(), complete);
    }

    // The QR page comes first and has no fields: the phone card, its country list and the flags
    // are made when the phone step first shows, for every country, and stay for later visits.
    void thePhoneCardAndFlagsComeWithThePhoneStep()
    {
        LoginView view;
        view.resize(900, 700);
        view.reset();
        QCOMPARE(view.currentStep(), int(LoginView::Qr));
        QVERIFY(!view.findChild<QComboBox *>());
        QVERIFY(!view.findChild<QLineEdit *>());
        clickPhoneLink(&view);
        QCOMPARE(view.currentStep(), int(LoginView::Phone));
        auto *country = view.findChild<QComboBox *>();
        QVERIFY(country);
        QCOMPARE(country->count(), int(LoginView::countries().size()));
        // A window that is not active cannot give its field the keyboard focus, and this view is
        // never shown. The second condition accepts that case.
        QVERIFY(view.findChild<QLineEdit *>(QStringLiteral("phone"))->hasFocus() || !view.isActiveWindow());
        for (int i = 0; i < country->count(); ++i) {
            QVERIFY2(!country->itemIcon(i).isNull(), qPrintable(country->itemText(i)));
            // The dial code travels as item data in the same order as countries(), so a row index
            // means the same country in both.
            QCOMPARE(country->itemData(i).toString(), QString::fromLatin1(LoginView::countries().at(i).dial));
        }
        QCOMPARE(country->itemText(0), QStringLiteral("+7  Россия"));
        // Back to the QR code and to the phone again: the same list, drawn once.
        const qint64 first = country->itemIcon(3).cacheKey();
        QPushButton *toQr = nullptr;
        for (QPushButton *button : view.findChildren<QPushButton *>())
            if (button->property("role").toString() == QLatin1String("switch"))
                toQr = button;
        QVERIFY(toQr);
        toQr->click();
        QCOMPARE(view.currentStep(), int(LoginView::Qr));
        clickPhoneLink(&view);
        QCOMPARE(view.currentStep(), int(LoginView::Phone));
        QCOMPARE(view.findChild<QComboBox *>(), country);
        QCOMPARE(country->count(), int(LoginView::countries().size()));
        // Copies of a QIcon share a cache key, while an icon drawn again gets a new one. Equal
        // keys therefore show that the flag was kept and not repainted on the second visit.
        QCOMPARE(country->itemIcon(3).cacheKey(), first);
    }

    // The card of the phone steps is placed when it shows, inside the page, at any size the
    // page had while it was hidden.
    void thePhoneCardIsPlacedWhenItShows()
    {
        LoginView view;
        view.resize(900, 700);
        view.reset();
        // Resized while the card is still hidden. The centring check below uses 1100, so a
        // position worked out earlier for a width of 900 would fail it.
        view.resize(1100, 800);
        clickPhoneLink(&view);
        auto *card = view.findChild<QFrame *>(QStringLiteral("loginCard"));
        // The view itself is never shown, so isVisible() would be false for all its children.
        // isVisibleTo() asks whether the card would show if the page did.
        QVERIFY(card && card->isVisibleTo(&view));
        QVERIFY(QRect(0, 0, 1100, 800).contains(card->geometry()));
        QCOMPARE(card->geometry().left(), (1100 - card->width()) / 2);
        QVERIFY(card->height() >= std::max(card->sizeHint().height(), 360));
    }

    void changingCountryShortensTheNumber()
    {
        LoginView view;
        view.resize(900, 700);
        clickPhoneLink(&view);
        auto *edit = view.findChild<QLineEdit *>(QStringLiteral("phone"));
        QTest::keyClicks(edit, QStringLiteral("9123456789"));
        view.findChild<QComboBox *>()->setCurrentIndex(6); // Armenia, 8 digits
        // Ten digits were typed and the new country takes eight: 9123456789 is cut at the end to
        // 91234567 and grouped again as 91 23-45-67. The placeholder reads the same because it is
        // a sample number made of the same leading digits.
        QCOMPARE(edit->text(), QStringLiteral("91 23-45-67"));
        QCOMPARE(edit->placeholderText(), QStringLiteral("91 23-45-67"));
    }

    void phoneSignInWithDemoCodeReachesMainPageAndStopsQrPolling()
    {
        MainWindow w;
        w.resize(1000, 700);
        LoginView *login = w.signInPage();
        QVERIFY(!w.onMainPage());
        QTRY_VERIFY(login->isPolling());
        // Kept before leaving the QR step: the last part of the test confirms exactly this
        // abandoned token.
        const QString oldQr = login->currentQrToken();
        clickPhoneLink(login);
        // Checked without waiting, so polling has to stop within the click itself and not at the
        // next timer tick.
        QVERIFY(!login->isPolling());
        QTest::keyClicks(login->findChild<QLineEdit *>(QStringLiteral("phone")), QStringLiteral("9990000001"));
        QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("next")), Qt::LeftButton);
        QTRY_COMPARE(login->currentStep(), int(LoginView::Code));
        QCOMPARE(login->findChild<QLabel *>(QStringLiteral("hint"))->text(), QStringLiteral("Отправили код на +79990000001"));
        QCOMPARE(linkButton(login, "resend")->text(), QStringLiteral("Отправить ещё раз через 5:00"));
        QVERIFY(!linkButton(login, "resend")->isEnabled());
        clock.advance(1000);
        QCOMPARE(linkButton(login, "resend")->text(), QStringLiteral("Отправить ещё раз через 4:59"));
        // The sixth digit submits by itself.
        QTest::keyClicks(login->findChild<QLineEdit *>(QStringLiteral("code")), server->demoCode());
        QTRY_VERIFY(w.onMainPage());
        // A reference to the live singleton, so s.accessToken shows the current value each time it
        // is read. The copy taken further down is what the final comparison needs in order to
        // notice a replaced token.
        const SessionStore &s = SessionStore::instance();
        QCOMPARE(s.userId, QStringLiteral("u1"));
        QVERIFY(!s.accessToken.isEmpty() && !s.refreshToken.isEmpty());
        // The code is submitted by the sixth digit alone. A count of exactly one shows that no
        // second login request went out for the same code.
        QCOMPARE(server->requestCount("POST", "/api/auth/phone/otp-login"), 1);

        // The old code gets confirmed on a phone later: the page behind the main page must
        // neither poll nor replace the live sign-in.
        const QString liveAccess = s.accessToken;
        QCOMPARE(confirmQr(oldQr), 200);
        const int pollsBefore = server->requestCount("GET", "/api/auth/qr/poll/" + oldQr);
        // Ten seconds cover several poll intervals, as the QR tests get a poll after two. The
        // short real wait that follows gives a stray request time to reach the server's log before
        // the count is compared.
        clock.advance(10000);
        QTest::qWait(100);
        QCOMPARE(server->requestCount("GET", "/api/auth/qr/poll/" + oldQr), pollsBefore);
        QVERIFY(!login->isPolling());
        QCOMPARE(s.accessToken, liveAccess);
    }

    void unknownNumberRegistersWithAName()
    {
        LoginView view;
        view.resize(900, 700);
        QSignalSpy signedIn(&view, &LoginView::signedIn);
        view.reset();
        clickPhoneLink(&view);
        QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("phone")), QStringLiteral("9001112233"));
        QTest::keyClick(view.findChild<QLineEdit *>(QStringLiteral("phone")), Qt::Key_Return);
        QTRY_COMPARE(view.currentStep(), int(LoginView::Code));
        QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("code")), server->demoCode());
        // The code is accepted, but no account has this number, so the page asks for a name before
        // it reports a sign-in.
        QTRY_COMPARE(view.currentStep(), int(LoginView::Name));
        auto *name = view.findChild<QLineEdit *>(QStringLiteral("name"));
        QTest::keyClick(name, Qt::Key_Return);
        // Compared at once, with no wait for the server: an empty name is turned down by the page
        // itself, and the step stays the same so that the name can be filled in.
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("error"))->text(), QStringLiteral("Укажите имя"));
        // The spaces around the name are typed on purpose. The server must end up with the trimmed
        // name, while the space between the two words stays.
        name->setText(QStringLiteral("  Новый Человек "));
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_COMPARE(signedIn.count(), 1);
        QVERIFY(server->userByPhone(QStringLiteral("+79001112233")));
        QCOMPARE(server->userByPhone(QStringLiteral("+79001112233"))->displayName, QStringLiteral("Новый Человек"));
        // After a finished sign-in the page is back at its first step, ready for its next use, and
        // does not keep the phone form.
        QCOMPARE(view.currentStep(), int(LoginView::Qr));
    }

    void wrongCodeShowsTheServiceErrorAndKeepsTheStep()
    {
        LoginView view;
        view.resize(900, 700);
        clickPhoneLink(&view);
        QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("phone")), QStringLiteral("9990000001"));
        QTest::keyClick(view.findChild<QLineEdit *>(QStringLiteral("phone")), Qt::Key_Return);
        QTRY_COMPARE(view.currentStep(), int(LoginView::Code));
        auto *code = view.findChild<QLineEdit *>(QStringLiteral("code"));
        QTest::keyClicks(code, QStringLiteral("000000"));
        auto *error = view.findChild<QLabel *>(QStringLiteral("error"));
        // isHidden() reflects the label's own hide and show calls. isVisible() would stay false
        // here, because the view is never shown.
        QTRY_VERIFY(!error->isHidden());
        QCOMPARE(error->text(), QStringLiteral("Неверный код"));
        QCOMPARE(view.currentStep(), int(LoginView::Code));
        // The field must be usable again after the refusal, otherwise the user could not correct
        // the code on the same step.
        QVERIFY(code->isEnabled());
        QVERIFY(SessionStore::instance().accessToken.isEmpty());
    }

    void signInAnswerWithoutRefreshTokenLeavesTheSessionAlone()
    {
        // A session that already exists, with recognisable values. An answer that lacks the
        // refresh token must replace neither of the two, because a half-written pair would lose
        // the working session without giving a new one.
        SessionStore::instance().save(QStringLiteral("keep-access"), QStringLiteral("keep-refresh"), QStringLiteral("u5"));
        server->ext<dev::LoginOptions>().omitRefreshToken = true;
        LoginView view;
        view.resize(900, 700);
        QSignalSpy signedIn(&view, &LoginView::signedIn);
        clickPhoneLink(&view);
        QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("phone")), QStringLiteral("9990000001"));
        QTest::keyClick(view.findChild<QLineEdit *>(QStringLiteral("phone")), Qt::Key_Return);
        QTRY_COMPARE(view.currentStep(), int(LoginView::Code));
        QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("code")), server->demoCode());
        auto *error = view.findChild<QLabel *>(QStringLiteral("error"));
        QTRY_VERIFY(!error->isHidden());
        QCOMPARE(signedIn.count(), 0);
        QCOMPARE(SessionStore::instance().accessToken, QStringLiteral("keep-access"));
        QCOMPARE(SessionStore::instance().refreshToken, QStringLiteral("keep-refresh"));
    }

    void qrCodeSignsInOnceThePhoneConfirms()
    {
        MainWindow w;
        LoginView *login = w.signInPage();
        QTRY_VERIFY(login->isPolling());
        QCOMPARE(login->qrCode().size, 29);
        QCOMPARE(login->qrStatusText(), QStringLiteral("Ждём подтверждения…"));
        clock.advance(2000);
        // Waits until the first poll has reached the server before confirming. That puts the
        // confirmation between two polls: the first still finds the token unconfirmed, and the one
        // after the next two seconds brings the tokens.
        QTRY_COMPARE(server->requestCount("GET", "/api/auth/qr/poll/" + login->currentQrToken()), 1);
        QCOMPARE(confirmQr(login->currentQrToken(), QStringLiteral("u2")), 200);
        clock.advance(2000);
        QTRY_VERIFY(w.onMainPage());
        // The session belongs to the account that confirmed on the phone, so u2 is used here to
        // tell it from the helper's default u1.
        QCOMPARE(SessionStore::instance().userId, QStringLiteral("u2"));
        QVERIFY(!login->isPolling());
    }

    void leavingTheQrStepPausesPollingAndComingBackKeepsTheCode()
    {
        LoginView view;
        view.resize(900, 700);
        view.reset();
        QTRY_VERIFY(view.isPolling());
        const QString token = view.currentQrToken();
        clickPhoneLink(&view);
        QVERIFY(!view.isPolling());
        linkButton(&view, "switch")->click();
        QCOMPARE(view.currentStep(), int(LoginView::Qr));
        // Polling is on again right after the click, with no wait for the network. Together with
        // the unchanged token this shows that the code at hand is resumed and no new one is
        // requested.
        QVERIFY(view.isPolling());
        QCOMPARE(view.currentQrToken(), token);
    }

    void returnPillAsksToGoBackOnEveryStep()
    {
        LoginView view;
        view.resize(900, 700);
        QSignalSpy asked(&view, &LoginView::returnAsked);
        // While returnName is empty there is nothing to go back to, and a click at this spot must
        // do nothing. Setting the name is enough to make the same spot respond.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(asked.count(), 0);
        view.returnName = QStringLiteral("Алексей");
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(asked.count(), 1);
        clickPhoneLink(&view);
        QCOMPARE(view.currentStep(), int(LoginView::Phone));
        // The same point as on the QR step: the pill has to stay in place and remain clickable on
        // the phone step as well.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(asked.count(), 2);
    }

    void resendWaitsFiveMinutes()
    {
        LoginView view;
        view.resize(900, 700);
        clickPhoneLink(&view);
        QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("phone")), QStringLiteral("9990000002"));
        QTest::keyClick(view.findChild<QLineEdit *>(QStringLiteral("phone")), Qt::Key_Return);
        QTRY_COMPARE(view.currentStep(), int(LoginView::Code));
        QPushButton *resend = linkButton(&view, "resend");
        // The countdown starts at 300 seconds. After 239 there are 61 left, shown as 1:01, and
        // after 52 more there are 9, shown as 0:09 with padded seconds. The last 9 bring it to
        // zero, which changes the text and enables the button.
        clock.advance(239 * 1000);
        QCOMPARE(resend->text(), QStringLiteral("Отправить ещё раз через 1:01"));
        clock.advance(52 * 1000);
        QCOMPARE(resend->text(), QStringLiteral("Отправить ещё раз через 0:09"));
        QVERIFY(!resend->isEnabled());
        clock.advance(9 * 1000);
        QCOMPARE(resend->text(), QStringLiteral("Отправить код ещё раз"));
        QVERIFY(resend->isEnabled());
        resend->click();
        // The count includes the request sent when the number was entered, so the resend is the
        // second. Only then is the countdown expected at its full 300 seconds again.
        QTRY_COMPARE(server->requestCount("POST", "/api/auth/phone/start"), 2);
        QTRY_COMPARE(view.resendSeconds(), 300);
    }

    void qrConfirmationWithoutUsableTokensStoresNothingAndOffersANewCode()
    {
        SessionStore::instance().save(QStringLiteral("keep-access"), QStringLiteral("keep-refresh"), QStringLiteral("u5"));
        server->ext<dev::LoginOptions>().omitRefreshToken = true;
        LoginView view;
        QSignalSpy signedIn(&view, &LoginView::signedIn);
        view.reset();
        QTRY_VERIFY(view.isPolling());
        const QString spent = view.currentQrToken();
        QCOMPARE(confirmQr(spent), 200);
        clock.advance(2000);
        // The confirmed token is used up even though its answer could not be used, so polling it
        // further would be pointless. The page stops, shows the failure and requests a new code
        // five seconds later.
        QTRY_VERIFY(!view.isPolling());
        QCOMPARE(signedIn.count(), 0);
        QCOMPARE(SessionStore::instance().accessToken, QStringLiteral("keep-access"));
        QVERIFY(view.qrStatusText().startsWith(QStringLiteral("Не получилось войти")));
        clock.advance(5000);
        // Both conditions are needed: the token may be empty while the new code is on its way, and
        // an empty string also differs from the spent one.
        QTRY_VERIFY(!view.currentQrToken().isEmpty() && view.currentQrToken() != spent);
        QVERIFY(view.isPolling());
    }

    void qrTokenTooLongForTheCodeSaysSo()
    {
        // With "qr:" in front, 40 characters make 43 bytes, one above the limit of 42, so no
        // symbol can be built. The 39 characters used below make exactly 42 and fit.
        server->ext<dev::LoginOptions>().nextQrToken = QString(40, QLatin1Char('a'));
        LoginView view;
        view.reset();
        QTRY_VERIFY(view.qrStatusText().startsWith(QStringLiteral("Не получилось показать QR-код")));
        QCOMPARE(view.qrCode().size, 0);
        // A code that cannot be shown cannot be scanned either, so it must not be polled.
        QVERIFY(!view.isPolling());

        server->ext<dev::LoginOptions>().nextQrToken = QString(39, QLatin1Char('b'));
        view.reset();
        QTRY_COMPARE(view.qrCode().size, 29);
        QVERIFY(view.isPolling());
    }

    void aResetFromThePhoneStepAsksForOneCode()
    {
        // Going back to the QR step asks for a code, and so does the reset itself: one request.
        LoginView view;
        view.resize(900, 700);
        view.reset();
        QTRY_VERIFY(view.isPolling());
        clickPhoneLink(&view);
        QVERIFY(!view.isPolling());
        const QString path = QStringLiteral("/api/auth/qr/create");
        // Counted after the page has left the QR step, so the difference covers the reset alone
        // and not the code requested at the start.
        const int before = server->requestCount("POST", path);
        view.reset();
        QTRY_VERIFY(view.isPolling());
        // Polling can begin as soon as the first answer is in. The extra real time lets a second
        // create request, if one was sent, arrive before the count is taken.
        QTest::qWait(50);
        QCOMPARE(server->requestCount("POST", path), before + 1);
    }

    void failedQrCreateRetriesEveryFiveSeconds()
    {
        // Only the first create request may fail: the retry after five seconds has to succeed for
        // the rest of the test to pass.
        server->addHttpFault({QStringLiteral("/api/auth/qr/create"), 503, 0, 1, {}});
        LoginView view;
        view.reset();
        // The service's own error text stands in the status line.
        QTRY_COMPARE(view.qrStatusText(), QStringLiteral("Сбой сервера"));
        QVERIFY(view.currentQrToken().isEmpty());
        clock.advance(5000);
        QTRY_VERIFY(!view.currentQrToken().isEmpty());
        QCOMPARE(view.qrStatusText(), QStringLiteral("Ждём подтверждения…"));
        // init() does not clear faults, so the test removes its own.
        server->clearFaults();
    }

    void signOutEntersTheParkedAccountThenTheSignInPage()
    {
        signInAs(QStringLiteral("u1"));
        // Both tokens are copied before signOut() puts the next account's tokens into the store.
        // The logout request is sent later and is compared with these copies.
        const QString u1Access = SessionStore::instance().accessToken;
        const QString u1Refresh = SessionStore::instance().refreshToken;
        SessionStore::instance().parked.append(parkedFor(QStringLiteral("u2"), QStringLiteral("Второй")));
        SessionStore::instance().writeParked();
        MainWindow w;
        QVERIFY(w.onMainPage());
        // A start with a kept session makes no sign-in page until one is needed.
        QVERIFY(!w.findChild<LoginView *>());
        w.signOut();
        // The switch to the parked account is finished when signOut() returns, while the logout of
        // the old one is still on its way and has to be waited for.
        QVERIFY(w.onMainPage());
        QCOMPARE(SessionStore::instance().userId, QStringLiteral("u2"));
        QVERIFY(SessionStore::instance().parked.isEmpty());
        QTRY_COMPARE(server->requestCount("POST", "/api/auth/logout"), 1);
        for (const dev::LoggedRequest &r : server->requestLog()) {
            if (r.path == QLatin1String("/api/auth/logout")) {
                // The leaving account's own token, never the next one's.
                QCOMPARE(r.headers.value("authorization"), "Bearer " + u1Access.toUtf8());
                QCOMPARE(QJsonDocument::fromJson(r.body).object().value("refreshToken").toString(), u1Refresh);
            }
        }
        // Entering u2 works with the parked access token as it is, so no refresh may have been
        // requested.
        QCOMPARE(server->requestCount("POST", "/api/auth/refresh"), 0);

        // No account is parked any more, so this sign-out has nowhere to go but the sign-in page,
        // which is created now and only once.
        w.signOut();
        QVERIFY(!w.onMainPage());
        QCOMPARE(w.findChildren<LoginView *>().size(), 1);
        QVERIFY(w.findChild<LoginView *>()->isVisibleTo(&w));
        QVERIFY(SessionStore::instance().accessToken.isEmpty());
        QTRY_COMPARE(server->requestCount("POST", "/api/auth/logout"), 2);
    }

    void signOutKeepsTheSearchTextButNotTheLeavingAccountsResults()
    {
        // A message only u1 can find: u2 is no member of u1's chat with u3.
        dev::Chats &chats = dev::Chats::of(*server);
        chats.post(chats.directBetween(QStringLiteral("u1"), QStringLiteral("u3")).id, QStringLiteral("u1"),
                   QStringLiteral("кукурузник на рассвете"));
        signInAs(QStringLiteral("u1"));
        SessionStore::instance().parked.append(parkedFor(QStringLiteral("u2"), QStringLiteral("Второй")));
        SessionStore::instance().writeParked();
        MainWindow w;
        ChatList *list = w.chatListWidget();
        w.searchField()->setText(QStringLiteral("кукурузник"));
        // A search starts only some time after the text changed, and 400 ms is enough to pass that
        // delay. The results then come over the network and need the real wait.
        clock.advance(400);
        QTRY_VERIFY(!list->messageSection().isEmpty());

        // From here the log holds only what is sent around and after the switch, which lets the
        // loop at the end require u2 for every search request.
        server->clearRequestLog();
        w.signOut();
        QCOMPARE(SessionStore::instance().userId, QStringLiteral("u2"));
        QCOMPARE(w.searchField()->text(), QStringLiteral("кукурузник"));
        QCOMPARE(list->currentQuery(), QStringLiteral("кукурузник"));
        // Checked right after signOut(), before the new search has run: the old results have to go
        // with the account and must not linger until fresh ones replace them.
        QVERIFY(list->messageSection().isEmpty());
        QVERIFY(list->foundSection().isEmpty());

        // The kept text is searched again, now as u2, who finds nothing of u1's.
        clock.advance(400);
        auto askedAsU2 = [this] {
            for (const dev::LoggedRequest &r : server->requestLog())
                if (r.path == QLatin1String("/api/search/messages") && r.userId == QLatin1String("u2"))
                    return true;
            return false;
        };
        QTRY_VERIFY(askedAsU2());
        // The request being in the log does not mean its answer has been handled. The wait lets
        // the answer reach the list before the list is checked for being empty.
        QTest::qWait(100);
        QVERIFY(list->messageSection().isEmpty());
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path.contains(QLatin1String("search")))
                QCOMPARE(r.userId, QStringLiteral("u2"));
    }

    void rejectedRefreshFallsBackToTheParkedAccount()
    {
        signInAs(QStringLiteral("u1"));
        SessionStore::instance().parked.append(parkedFor(QStringLiteral("u2"), QStringLiteral("Второй")));
        SessionStore::instance().writeParked();
        MainWindow w;
        QVERIFY(w.onMainPage());
        // The first load must succeed as u1. Otherwise the rejection below could not be told from
        // a start that never worked.
        QTRY_VERIFY(!Store::instance()->chats.isEmpty());
        server->revokeUser(QStringLiteral("u1"));
        // Revoking on the server is not noticed by the window on its own. This request is refused,
        // and so is the attempt to refresh the tokens, which leads to the parked account.
        Store::instance()->loadChats();
        QTRY_COMPARE(SessionStore::instance().userId, QStringLiteral("u2"));
        QVERIFY(w.onMainPage());
        QTRY_COMPARE(Store::instance()->me.id, QStringLiteral("u2"));
        QVERIFY(!SessionStore::instance().refreshToken.isEmpty());
    }

    void addingAnAccountParksTheCurrentOneWithinTheLimit()
    {
        signInAs(QStringLiteral("u1"));
        MainWindow w;
        // The name comes with the profile over the network. The way back carries it as returnName,
        // so the account must not be parked before it is known.
        QTRY_VERIFY(!Store::instance()->me.displayName.isEmpty());
        const QString myName = Store::instance()->me.displayName;
        w.addAccount();
        QVERIFY(!w.onMainPage());
        QCOMPARE(SessionStore::instance().parked.size(), 1);
        QCOMPARE(w.signInPage()->returnName, myName);

        // The way back: the pill resumes the parked account.
        signInAs(QStringLiteral("u3"));
        // The session of u3 was written straight to the store, as if that sign-in had just
        // finished. Switching takes u1 out of the parked list and puts u3 in, so the list still
        // has one entry, which makes two accounts with the current one.
        w.switchAccount(QStringLiteral("u1"));
        QVERIFY(w.onMainPage());
        QCOMPARE(SessionStore::instance().userId, QStringLiteral("u1"));
        QCOMPARE(SessionStore::instance().parked.size(), 1);

        // Two accounts already: a third is refused without VIP.
        QString text;
        // Set up before addAccount(), which raises the card. The refusal has to leave the current
        // account signed in and unparked.
        answerNextCard(QuestionCard::Ok, &text);
        w.addAccount();
        QTRY_VERIFY(!text.isEmpty());
        QCOMPARE(text, QStringLiteral("Можно держать до 2 аккаунтов. С VIP — до 5."));
        QCOMPARE(SessionStore::instance().userId, QStringLiteral("u1"));
    }

    void userNamesArePercentEncodedIntoThePath()
    {
        signInAs(QStringLiteral("u1"));
        MainWindow w;
        server->clearRequestLog();
        // Each special character would change the request if it were put into the URL as it is:
        // ".." could climb to another path, "?" would start a query and "#" a fragment that is
        // never sent.
        w.openUsername(QStringLiteral("evil/../../chats?x=1#y"));
        QTRY_VERIFY(w.toastWidget() && !w.toastWidget()->isHidden());
        QCOMPARE(w.toastWidget()->text(), QStringLiteral("Не нашли такого пользователя"));
        bool seen = false;
        for (const dev::LoggedRequest &r : server->requestLog()) {
            if (r.path.startsWith(QLatin1String("/api/users/@"))) {
                seen = true;
                // The server logs the whole name as part of the path and an empty query, so
                // nothing in the name was taken as URL syntax.
                QCOMPARE(r.path, QStringLiteral("/api/users/@evil/../../chats?x=1#y"));
                QVERIFY(r.query.isEmpty());
            }
        }
        // Without this the loop would also pass when no user request had been logged at all.
        QVERIFY(seen);
    }

    void toastIgnoresBlanksAndWrapsLongTexts()
    {
        MainWindow w;
        w.resize(1000, 700);
        w.toast(QStringLiteral("   "), 4000);
        // The label is created by the first toast that has text, so after blanks alone the pointer
        // is still null.
        QVERIFY(!w.toastWidget());
        w.toast(QStringLiteral("Коротко"), 4000);
        QVERIFY(!w.toastWidget()->isHidden());
        QVERIFY(w.toastWidget()->width() < 520);
        // Each of the 60 spaces is replaced by a word and a space, giving a text of 60 words. That
        // is far too wide for one line, so the width stops at 520 and the height grows instead.
        w.toast(QString(60, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("слово ")), 4000);
        QCOMPARE(w.toastWidget()->width(), 520);
        QVERIFY(w.toastWidget()->height() > 60);
        // The position is worked out from the final height: the lower edge stays 96 pixels above
        // the bottom of the window however many lines the text takes.
        QCOMPARE(w.toastWidget()->y(), w.height() - w.toastWidget()->height() - 96);
        clock.advance(4000);
        QVERIFY(w.toastWidget()->isHidden());
    }

    void titleCountsUnreadOfUnmutedChats()
    {
        MainWindow w;
        Chat muted;
        muted.id = QStringLiteral("m");
        muted.unreadCount = 3;
        muted.isMuted = true;
        Chat open;
        open.id = QStringLiteral("o");
        open.unreadCount = 2;
        // The chats are put into the store by hand, and assigning them tells no one, so the signal
        // has to be emitted as well. Of the 3 + 2 unread messages only the 2 of the unmuted chat
        // count.
        Store::instance()->chats = {muted, open};
        emit Store::instance()->chatsChanged();
        QCOMPARE(w.windowTitle(), QStringLiteral("ВорнАрдис (2)"));
        // Set while the tray icon was not yet made: the icon carries it.
        QCOMPARE(w.trayIcon()->icon()->toolTip(), QStringLiteral("ВорнАрдис — непрочитанных: 2"));
        Store::instance()->chats.clear();
        emit Store::instance()->chatsChanged();
        // The second change within the frame shows when the frame is over.
        clock.advance(FrameGate::FrameMs);
        QCOMPARE(w.windowTitle(), QStringLiteral("ВорнАрдис"));
    }

    void firstStartGeometryFollowsTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        // The expected size is 70 % of the width and 80 % of the height, rounded down: 956 by 582,
        // centred at (1366 - 956) / 2 = 205 and (728 - 582) / 2 = 73. The small screen is filled
        // entirely. On the huge one the same shares would give 2688 by 1728, and the size stops at
        // 1600 by 1100.
        QTest::newRow("1366x728") << QRect(0, 0, 1366, 728) << QRect(205, 73, 956, 582);
        QTest::newRow("narrow") << QRect(0, 0, 700, 500) << QRect(0, 0, 700, 500);
        QTest::newRow("huge") << QRect(0, 0, 3840, 2160) << QRect(1120, 530, 1600, 1100);
    }
    void firstStartGeometryFollowsTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(MainWindow::defaultGeometry(available), expected);
    }

    void splitterDefaultsFollowTheWidth()
    {
        // The list gets 30 % of the width, but at least 300 and at most 420: 1600 would give 480
        // and 900 would give 270. The rest goes to the chat, so the two parts add up to the full
        // width.
        QCOMPARE(MainWindow::defaultSplit(1000), (QList<int>{300, 700}));
        QCOMPARE(MainWindow::defaultSplit(1600), (QList<int>{420, 1180}));
        QCOMPARE(MainWindow::defaultSplit(900), (QList<int>{300, 600}));
    }

    void closingSavesGeometryAndSplitter()
    {
        {
            MainWindow w;
            w.openChat(QString()); // the chat list and pane exist from here on
            QVERIFY(w.splitterWidget());
            // The window is closed and then destroyed at the end of the scope, so the second
            // window below starts from the saved settings alone.
            w.close();
        }
        QVERIFY(!QSettings().value(QStringLiteral("windowGeometry")).toByteArray().isEmpty());
        const QByteArray saved = QSettings().value(QStringLiteral("splitState")).toByteArray();
        QVERIFY(!saved.isEmpty());
        {
            // Closed on the sign-in page, where the main page was never built: the split the
            // user left last time stays as it was.
            MainWindow w;
            if (!w.onMainPage())
                QVERIFY(!w.mainPageWidget());
            w.close();
        }
        // Byte for byte the same as before: a window without a splitter must not write an empty or
        // default state over the saved one.
        QCOMPARE(QSettings().value(QStringLiteral("splitState")).toByteArray(), saved);
    }

    void theMainPageIsBuiltOnFirstEntry()
    {
        if (!SessionStore::instance().accessToken.isEmpty())
            QSKIP("a session is kept: the window starts on the main page");
        MainWindow w;
        QVERIFY(!w.onMainPage());
        QVERIFY(!w.mainPageWidget());
        QVERIFY(!w.chatListWidget());
        w.openChat(QString());
        QVERIFY(w.mainPageWidget());
        QVERIFY(w.chatListWidget() && w.chatPaneWidget() && w.splitterWidget());
        // Built once: asked again, it is the same page.
        QWidget *page = w.mainPageWidget();
        // A second call must not replace the page, because pointers to its widgets are held
        // elsewhere, as this test does with page.
        w.openChat(QString());
        QCOMPARE(w.mainPageWidget(), page);
    }

    void aKeptSessionShowsTheListAndMakesTheChatPaneForTheFirstChat()
    {
        signInAs(QStringLiteral("u1"));
        {
            // The first frame holds the frame and the list; the music page follows it, and the
            // chat pane waits for the first chat.
            MainWindow w;
            QVERIFY(w.onMainPage());
            QVERIFY(w.findChildren<ChatPane *>().isEmpty());
            QVERIFY(w.findChildren<MusicView *>().isEmpty());
            w.resize(1000, 700);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_VERIFY(w.findChild<MusicView *>());
            // The music page is already there, so work that follows the first frame has begun. The
            // pause gives a chat pane that is created too early the time to appear and fail the
            // check.
            QTest::qWait(50);
            QVERIFY(w.findChildren<ChatPane *>().isEmpty());
            QTRY_VERIFY(!Store::instance()->chats.isEmpty());
            // Emits the list's own signal, which follows the same route as a click on the row
            // without needing its position.
            emit w.chatListWidget()->opened(Store::instance()->chats.constFirst().id);
            QCOMPARE(w.findChildren<ChatPane *>().size(), 1);
            QCOMPARE(w.rightColumn()->currentWidget(), w.findChild<ChatPane *>());
            // The music page was added first, yet the pane has to take index 0. Its place in the
            // stack does not depend on the order of creation.
            QCOMPARE(w.rightColumn()->indexOf(w.findChild<ChatPane *>()), 0);
        }
        {
            // A chat clicked before the window has painted opens in a pane made for it, once.
            MainWindow w;
            QTRY_VERIFY(!Store::instance()->chats.isEmpty());
            QVERIFY(w.findChildren<ChatPane *>().isEmpty());
            const QString id = Store::instance()->chats.constFirst().id;
            emit w.chatListWidget()->opened(id);
            QCOMPARE(w.findChildren<ChatPane *>().size(), 1);
            ChatPane *pane = w.findChild<ChatPane *>();
            QCOMPARE(pane->chatId, id);
            QCOMPARE(w.rightColumn()->currentWidget(), pane);
            w.resize(1000, 700);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_VERIFY(w.findChild<MusicView *>());
            // The steps after the first frame run later than the click here, and they must find
            // the existing pane and neither add a second nor change its chat.
            QCOMPARE(w.findChildren<ChatPane *>().size(), 1);
            QCOMPARE(w.chatPaneWidget(), pane);
            QCOMPARE(pane->chatId, id);
        }
        {
            // Opened from outside the list (a notification, automation) before any frame.
            MainWindow w;
            QTRY_VERIFY(!Store::instance()->chats.isEmpty());
            const QString id = Store::instance()->chats.constLast().id;
            w.openChat(id);
            QVERIFY(w.chatPaneWidget());
            QCOMPARE(w.chatPaneWidget()->chatId, id);
        }
    }

    void aKeptSessionOpensTheHubOnceTheFirstFrameHasShown()
    {
        // The hub's socket waits for the TLS defaults: the window is built and painted first.
        // Hidden (a start in the tray), it has no frame to wait for and the hub opens at once.
        signInAs(QStringLiteral("u1"));
        // A hub that has not made a socket yet counts as unconnected, so the checks need not
        // distinguish the two cases.
        const auto hubSocketState = [] {
            const QWebSocket *socket = Hub::instance()->findChild<QWebSocket *>();
            return socket ? socket->state() : QAbstractSocket::UnconnectedState;
        };
        for (const bool shown : {true, false}) {
            // The hub is a singleton and outlives the window, so a connection left from an earlier
            // test or from the first pass would make this one meaningless.
            Hub::instance()->stop();
            QCOMPARE(hubSocketState(), QAbstractSocket::UnconnectedState);
            MainWindow w;
            QVERIFY(w.onMainPage());
            // Empty means that no paint has happened yet. Only the first paint is recorded; later
            // ones may well find the socket connecting.
            std::optional<QAbstractSocket::SocketState> atFirstPaint;
            auto *watch = new FrameWatch(&w, [&] {
                if (!atFirstPaint)
                    atFirstPaint = hubSocketState();
            });
            if (shown) {
                w.resize(1000, 700);
                w.show();
                QVERIFY(QTest::qWaitForWindowExposed(&w));
                QTRY_VERIFY(atFirstPaint.has_value());
                QCOMPARE(*atFirstPaint, QAbstractSocket::UnconnectedState);
            }
            QTRY_VERIFY_WITH_TIMEOUT(Hub::instance()->isConnected(), 10000);
            // The lambda refers to atFirstPaint, which is destroyed before w. Deleting the watch
            // here keeps it from being called with a dead reference while the window closes.
            delete watch;
        }
    }

    void theFirstRequestsGoOutOnceTheWindowIsBuiltAndShown_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("a kept session's list") << true << QByteArray("GET") << QStringLiteral("/api/chats");
        QTest::newRow("the sign-in page's code") << false << QByteArray("POST") << QStringLiteral("/api/auth/qr/create");
    }

    void theFirstRequestsGoOutOnceTheWindowIsBuiltAndShown()
    {
        // The requests the first frame waits for go out on the event loop's first turn, while the
        // display maps the window, not while the window is being built.
        QFETCH(bool, kept);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        if (kept)
            signInAs(QStringLiteral("u1"));
        // Returns the paths and not just a count, so that a failed check can print which request
        // went out too early.
        const auto asking = [] {
            QStringList paths;
            for (NetReply *reply : NetReply::running())
                paths.append(reply->url().path());
            return paths;
        };
        // Requests left from an earlier test would look like requests of this window. They have to
        // finish before the window is created and before the server's count is taken.
        QTRY_VERIFY(asking().isEmpty());
        const int before = server->requestCount(method, path);
        MainWindow w;
        QCOMPARE(w.onMainPage(), kept);
        w.resize(1000, 700);
        w.show();
        // The event loop has not been given a turn by this test since the window was created, so a
        // request found here must have been started by the constructor or by show() itself.
        QVERIFY2(asking().isEmpty(), qPrintable(asking().join(QLatin1Char(' '))));
        QTRY_VERIFY(server->requestCount(method, path) > before);
        if (kept) {
            QTRY_VERIFY(!Store::instance()->chats.isEmpty());
        } else {
            QTRY_VERIFY(w.signInPage()->isPolling());
            // One code for the page however many times it was asked before the request went out.
            QCOMPARE(server->requestCount(method, path), before + 1);
        }
    }

    void theSearchFieldIsMadeOnceTheWindowShowsAndInPlaceForItsFirstPaint()
    {
        // A line edit lays out text as it is made, and the program's first text waits for the
        // system's font list: the field comes after the window is asked to show, before it paints.
        signInAs(QStringLiteral("u1"));
        // Looks the field up by its placeholder, because searchField() creates the field when
        // there is none and would spoil the check. The cast on the last line gives both returns
        // the same type, which the lambda needs to deduce its own.
        const auto field = [](QWidget *in) {
            for (QLineEdit *edit : in->findChildren<QLineEdit *>())
                if (edit->placeholderText() == QStringLiteral("Поиск"))
                    return edit;
            return static_cast<QLineEdit *>(nullptr);
        };
        {
            MainWindow w;
            QVERIFY(w.onMainPage());
            QVERIFY(!field(w.mainPageWidget()));
            struct FirstPaint : QObject {
                QWidget *window = nullptr;
                std::function<void()> seen;
                bool eventFilter(QObject *watched, QEvent *event) override
                {
                    auto *widget = qobject_cast<QWidget *>(watched);
                    // Installed on the whole application, since a child widget may be the first to
                    // receive a paint event. The window() comparison keeps other windows out.
                    // Taking seen out with std::exchange makes it run once, and the emptied
                    // function also tells the test that the paint has happened.
                    if (event->type() == QEvent::Paint && seen && widget && widget->window() == window)
                        std::exchange(seen, nullptr)();
                    return false;
                }
            } watch;
            watch.window = &w;
            bool inPlace = false;
            QString why = QStringLiteral("no paint");
            watch.seen = [&] {
                QLineEdit *search = field(w.mainPageWidget());
                ChatList *list = w.chatListWidget();
                // Existing is not enough: the field must also be visible and already have a
                // sensible height, otherwise the first frame would show the page shifting.
                if (!search || !search->isVisible() || search->height() < 20) {
                    why = QStringLiteral("no field shown and laid out at the first paint");
                    return;
                }
                // Both edges are mapped to the window, because the two widgets may have different
                // parents and their own coordinates could not be compared.
                const int fieldBottom = search->mapTo(&w, QPoint(0, search->height())).y();
                const int listTop = list->mapTo(&w, QPoint(0, 0)).y();
                inPlace = listTop >= fieldBottom;
                why = QStringLiteral("the list's top %1 above the field's bottom %2").arg(listTop).arg(fieldBottom);
            };
            qApp->installEventFilter(&watch);
            w.resize(1000, 700);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_VERIFY(!watch.seen);
            // Removed once the first paint is recorded. watch and the variables its lambda refers
            // to are local to this block.
            qApp->removeEventFilter(&watch);
            QVERIFY2(inPlace, qPrintable(why));
            QCOMPARE(w.searchField(), field(w.mainPageWidget()));
        }
        // A start in the tray never shows: the field is made when first asked for.
        MainWindow hidden;
        QVERIFY(hidden.onMainPage());
        QLineEdit *search = hidden.searchField();
        QVERIFY(search);
        QCOMPARE(search, field(hidden.mainPageWidget()));
        QCOMPARE(hidden.searchField(), search);
    }

    void theFloatingPlayerIsMadeWithTheFirstTrackNotAtTheStart()
    {
        signInAs(QStringLiteral("u1"));
        const auto floating = [] {
            int made = 0;
            // The player is a window of its own, so it is looked for among the application's
            // top-level widgets. The comparison adds 1 for each one found.
            for (QWidget *top : QApplication::topLevelWidgets())
                made += qobject_cast<FloatingPlayer *>(top) != nullptr;
            return made;
        };
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.findChild<MusicView *>());
        // Hiding the main window is a moment when a floating player could be called for. With no
        // track there must still be none, even after the event loop has had time to run.
        w.hide();
        QTest::qWait(20);
        QCOMPARE(floating(), 0);
    }

    void headerNameShrinksThenWraps()
    {
        const QFontMetricsF fm(Theme::instance().font(17, 700));
        const SideTop::NameLayout shortName = SideTop::layoutName(QStringLiteral("Анна"), 200);
        QCOMPARE(shortName.pixelSize, 17);
        QVERIFY(!shortName.twoLines);
        const QString longName = QStringLiteral("Константин Константинопольский Младший");
        // 80 % of the width the name needs at 17 pixels. Text width grows roughly with the font
        // size, so about 17 * 0.8 = 13.6 pixels would fit, inside the checked range from 12 to
        // below 17.
        const int w = int(fm.horizontalAdvance(longName) * 0.8);
        const SideTop::NameLayout shrunk = SideTop::layoutName(longName, w);
        QVERIFY(!shrunk.twoLines);
        QVERIFY(shrunk.pixelSize >= 12 && shrunk.pixelSize < 17);
        // Too narrow for one line even at the smallest single-line size, so the name is split. The
        // first line has to be an unchanged beginning of the name.
        const SideTop::NameLayout wrapped = SideTop::layoutName(longName, 120);
        QVERIFY(wrapped.twoLines);
        QVERIFY(wrapped.pixelSize >= 11 && wrapped.pixelSize <= 14);
        QVERIFY(!wrapped.line1.isEmpty());
        QVERIFY(longName.startsWith(wrapped.line1));
        // A single word has no space to break at. The layout still reports two lines, but the
        // second is empty and the first is cut and ends with an ellipsis, U+2026.
        const SideTop::NameLayout oneWord = SideTop::layoutName(QStringLiteral("Суперкалифраджилистикэкспиалидоциус"), 60);
        QVERIFY(oneWord.twoLines);
        QVERIFY(oneWord.line2.isEmpty());
        QVERIFY(oneWord.line1.endsWith(QChar(0x2026)));
    }
};

// The tests close and hide their only window again and again. With Qt's default setting, closing
// the last one asks the application to quit while later tests still need its event loop.
VORN_TEST_MAIN_WITH(TestShell, QApplication, QStringLiteral("VornArdis"), (void)0,
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_shell.moc"
