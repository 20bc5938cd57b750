// The settings pages that talk to the service, against the stand-in: the profile editor (also
// with edits typed while a save runs), sessions (ending one signs that device out), privacy
// (a refused change goes back), VIP pages locked for an ordinary account and open for a VIP one,
// the ring sheet's choice saved, coins and the shop bot, feedback, and the wording helpers.
#include "devserver/account.h"
#include "settings/ringsheet.h"
#include "stickers/emojipanel.h"
#include "settings/settingskit.h"
#include "settings/settingswindow.h"
#include "tests/questions.h"
#include "tests/settings/settingsdoor.h"
#include "settings/vippage.h"
#include "tests/settings/settings_env.h"

#include "core/api.h"
#include "core/sessionstore.h"
#include "store/store.h"
#include "ui/avatar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QWebSocket>

SETTINGSTEST_USE_TEST_KEY()

namespace {

// Returns the first row with exactly this title, hidden ones included, or nullptr. Pages add and
// remove rows when an answer arrives, so tests call it again inside QTRY_VERIFY to wait for a row
// to come or go.
Row *rowTitled(QWidget *in, const QString &title)
{
    for (Row *row : in->findChildren<Row *>())
        if (row->title == title)
            return row;
    return nullptr;
}

// isVisible() is true only when every parent is shown too, so a button on a page of the stack that
// is not the current one does not match. That is why the host is shown in initTestCase. Returns
// nullptr when there is no match.
QPushButton *buttonTexted(QWidget *in, const QString &text)
{
    for (QPushButton *b : in->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

// The label is found by its object name. Its exact text is how the tests tell a running save from
// a finished or a refused one.
QLabel *statusOf(QWidget *page)
{
    return page->findChild<QLabel *>(QStringLiteral("status"));
}

// Runs f once on each modal dialog, pop-up menu or question card that opens, until f returns true.
void onNextModal(std::function<bool(QWidget *)> f)
{
    // A timer is used because the call that opens a dialog may not return until the dialog is
    // answered; the timer still fires in the dialog's own loop. So this has to be called before
    // the click. f must return true in the end, or the timer goes on and answers the dialogs of
    // later tests.
    auto *timer = new QTimer;
    // QPointer turns null when its widget is deleted, so a new dialog that happens to get an old
    // one's address is not taken for one already handled.
    auto handled = std::make_shared<QList<QPointer<QWidget>>>();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, f, handled] {
        // A pop-up is looked for first, then a modal dialog, then a question card, so with several
        // open the first of these is taken.
        QWidget *w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        if (!w)
            w = questions::shown();
        if (!w || handled->contains(w))
            return;
        // Noted before f runs: f may turn the event loop, and the next tick would otherwise hand
        // it the same widget again. A widget for which f returned false is not offered a second
        // time; the timer waits for another one.
        handled->append(w);
        if (f(w)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

// A raw request with a given bearer token, outside the program's Api (a second client).
int rawStatus(dev::Server &server, const QByteArray &verb, const QString &path, const QString &token,
              const QByteArray &body = {})
{
    // A manager of its own keeps the program's session out of it: the status belongs to the token
    // given here. Paths are full ones, "/api/users/me", where Api takes "/users/me".
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(server.baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = nam.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Blocks in a local loop until the reply is finished. With no HTTP answer at all the attribute
    // is empty and the result is 0.
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

QJsonObject lastBody(dev::Server &server, const QByteArray &method, const QString &path)
{
    // Searched from the newest entry back, so after two PUTs to one path the second body is
    // returned. An empty object means no such request, or a body that is not a JSON object; a
    // comparison with the expected keys fails in both cases.
    const auto &log = server.requestLog();
    for (auto it = log.crbegin(); it != log.crend(); ++it)
        if (it->method == method && it->path == path)
            return QJsonDocument::fromJson(it->body).object();
    return {};
}

} // namespace

class AccountPagesTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the host, so it is destroyed after it: the windows are gone before the
    // service they talk to.
    std::unique_ptr<dev::Server> server;
    std::unique_ptr<QWidget> host;

    // Opens the window and waits up to 5 s for the profile, since the pages are filled from w->me
    // when they are opened. If the profile does not come, the window is returned without going to
    // the page.
    SettingsWindow *openWindow(int page)
    {
        SettingsWindow *w = SettingsDoor::open(host.get());
        if (!QTest::qWaitFor([w] { return !w->me.isEmpty(); }, 5000))
            return w;
        if (page)
            w->openPage(page);
        return w;
    }
    // Signs in and waits until the Store has the new user, which windows opened later rely on. A
    // failed QTRY_COMPARE leaves this helper but not the test that called it.
    void signInAs(const char *userId)
    {
        servicestest::signIn(*server, QString::fromLatin1(userId));
        Store::instance()->loadMe();
        QTRY_COMPARE(Store::instance()->me.id, QString::fromLatin1(userId));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(servicestest::startSignedIn(server));
        Store::instance()->loadMe();
        // The profile has to be in the Store before the first test, because tests read
        // me.displayName and cleanup compares me.id.
        QTRY_VERIFY(!Store::instance()->me.id.isEmpty());
        host = std::make_unique<QWidget>();
        host->resize(1100, 860);
        host->show();
    }

    // Runs after every test, failed ones too. The windows are closed first and waited for, since
    // close() does not remove them from the host at once. Faults that a failed test did not use up
    // would otherwise hit the next test's requests, and a test that changed accounts would leave
    // the rest signed in as someone else.
    void cleanup()
    {
        for (SettingsWindow *w : host->findChildren<SettingsWindow *>())
            w->close();
        QTRY_VERIFY(host->findChildren<SettingsWindow *>().isEmpty());
        server->clearFaults();
        if (Store::instance()->me.id != QLatin1String(dev::demo::meId))
            signInAs(dev::demo::meId);
    }

    void wording_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        // The rows sit on the edges of the Russian plural rules: 21 takes the form of 1 and 22
        // that of 2, but 11, 14 and 111 take the form of 5, and -1 counts like 1. Durations with a
        // rest use short units (90 is 1 min 30 s), even ones a full word. Hours become days when
        // they divide by 24: 504 / 24 = 21 days, while 21 and 22 stay hours.
        const std::tuple<const char *, qint64, const char *> rows[] = {
            {"duration", 45, "45 с"},        {"duration", 90, "1 мин 30 с"},  {"duration", 60, "1 минута"},
            {"duration", 120, "2 минуты"},   {"duration", 300, "5 минут"},    {"duration", 660, "11 минут"},
            {"duration", 1260, "21 минута"}, {"hours", 24, "сутки"},          {"hours", 12, "12 часов"},
            {"hours", 21, "21 час"},         {"hours", 22, "22 часа"},        {"hours", 48, "2 суток"},
            {"hours", 120, "5 суток"},       {"hours", 504, "21 сутки"},      {"coins", 1, "монета"},
            {"coins", 2, "монеты"},          {"coins", 5, "монет"},           {"coins", 11, "монет"},
            {"coins", 14, "монет"},          {"coins", 21, "монета"},         {"coins", 22, "монеты"},
            {"coins", 111, "монет"},         {"coins", 122, "монеты"},        {"coins", -1, "монета"},
            {"coins", 0, "монет"},
        };
        // Tags are built from kind and number, such as "coins 21", so a failing row names its
        // input. The texts are Cyrillic and need fromUtf8.
        for (const auto &[kind, n, text] : rows)
            QTest::addRow("%s %lld", kind, qlonglong(n)) << QString::fromLatin1(kind) << n << QString::fromUtf8(text);
    }
    void wording()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, n);
        QFETCH(QString, text);
        // Any kind other than the two named here is checked with coinWord.
        if (kind == QLatin1String("duration"))
            QCOMPARE(vip::durationText(n), text);
        else if (kind == QLatin1String("hours"))
            QCOMPARE(vip::hoursText(n), text);
        else
            QCOMPARE(coinWord(n), text);
    }

    void perksTakeLimitsWithDefaults()
    {
        // An empty object stands for limits that have not come from the service, so the texts must
        // be complete without them. The checks go by position in the list, so a perk put in before
        // index 4 shifts them.
        const QList<VipPerk> defaults = vipPerks(QJsonObject());
        QCOMPARE(defaults.size(), 11);
        QCOMPARE(defaults.at(2).subtitle, QStringLiteral("До 500 МБ вместо 100"));
        QCOMPARE(defaults.at(3).subtitle, QStringLiteral("До 2 минуты вместо 1 минута"));
        QCOMPARE(defaults.at(4).subtitle, QStringLiteral("2 суток вместо сутки"));
        // A fraction is cut, not rounded: 1024.9 reads 1024. A number sent as a string is not
        // taken, so "12" leaves the text at its default instead of giving 12 hours.
        const QList<VipPerk> some = vipPerks(QJsonObject{{"file.vip", 1024.9}, {"story.lifetime.hours", "12"}});
        QCOMPARE(some.at(2).subtitle, QStringLiteral("До 1024 МБ вместо 100"));
        QCOMPARE(some.at(4).subtitle, QStringLiteral("2 суток вместо сутки"));
    }

    void sessionRows_data()
    {
        QTest::addColumn<QJsonObject>("session");
        QTest::addColumn<QString>("status");
        // A fixed past date; the expected text comes from timeLabel() itself, so the rows do not
        // depend on the time zone or the wording of dates.
        const QDateTime old = QDateTime(QDate(2020, 3, 4), QTime(10, 0), Qt::UTC);
        const QString stamp = old.toString(Qt::ISODateWithMs);
        const QString day = timeLabel(old);
        QTest::newRow("current, both places") << QJsonObject{{"isCurrent", true}, {"country", "Россия"}, {"ipAddress", "1.2.3.4"}}
                                             << QStringLiteral("в сети · Россия · 1.2.3.4");
        // The current session says "в сети" in place of a time, and a missing country or address
        // leaves no separator behind.
        QTest::newRow("current, no place") << QJsonObject{{"isCurrent", true}} << QStringLiteral("в сети");
        QTest::newRow("other, address only") << QJsonObject{{"lastUsedAt", stamp}, {"ipAddress", "1.2.3.4"}}
                                            << day + QStringLiteral(" · 1.2.3.4");
        QTest::newRow("created when never used") << QJsonObject{{"createdAt", stamp}, {"country", "Россия"}}
                                                << day + QStringLiteral(" · Россия");
        // Without a time the place still follows its separator, so the text begins with " · ".
        // With neither there is no text at all.
        QTest::newRow("no time") << QJsonObject{{"country", "Россия"}} << QStringLiteral(" · Россия");
        QTest::newRow("nothing") << QJsonObject{{"id", 5}} << QString();
    }
    void sessionRows()
    {
        QFETCH(QJsonObject, session);
        QFETCH(QString, status);
        QCOMPARE(sessionStatus(session), status);
    }

    void sessionIcons()
    {
        // Letter case does not matter, and a browser is recognised even with a system named after
        // it. A name that matches nothing gets the general icon.
        QCOMPARE(sessionIcon(QStringLiteral("Samsung ANDROID 14")), QStringLiteral("phone"));
        QCOMPARE(sessionIcon(QStringLiteral("iPhone 15")), QStringLiteral("phone"));
        QCOMPARE(sessionIcon(QStringLiteral("Firefox 120 · Linux")), QStringLiteral("link"));
        QCOMPARE(sessionIcon(QStringLiteral("Edge")), QStringLiteral("link"));
        QCOMPARE(sessionIcon(QStringLiteral("Устройство")), QStringLiteral("settings"));
    }

    // Name and bio saved with one PUT of the changed keys; a bio typed while that PUT runs is not
    // counted as saved: Save stays on and the next PUT carries it.
    void accountEditsRoundTrip()
    {
        SettingsWindow *w = openWindow(1);
        QWidget *page = w->stack->currentWidget();
        // The line edits are told apart by their placeholder texts, so a change of wording on the
        // page has to be made here too.
        QLineEdit *name = nullptr;
        for (QLineEdit *e : page->findChildren<QLineEdit *>())
            if (e->placeholderText() == QStringLiteral("Отображаемое имя"))
                name = e;
        auto *bio = page->findChild<QPlainTextEdit *>();
        auto *save = page->findChild<QPushButton *>(QStringLiteral("headerAction"));
        QVERIFY(name && bio && save);
        QVERIFY(!save->isEnabled());
        // The spaces around the name are part of the case: the request checked below must carry it
        // trimmed.
        name->setText(QStringLiteral("  Алексей Н.  "));
        QVERIFY(save->isEnabled());
        name->setText(Store::instance()->me.displayName);
        QVERIFY2(!save->isEnabled(), "back to the stored value");
        // A blank name still counts as a change. click() does nothing on a disabled button, so the
        // error text also shows that Save was on.
        name->setText(QStringLiteral("   "));
        save->click();
        QCOMPARE(statusOf(page)->text(), QStringLiteral("Имя не может быть пустым"));

        name->setText(QStringLiteral("  Алексей Н.  "));
        bio->setPlainText(QStringLiteral("Первый текст"));
        server->addHttpFault(dev::HttpFault{QStringLiteral("/api/users/me"), 0, 400, 1, "PUT"});
        // Emptied so that lastBody() below can find no PUT from before this save.
        server->clearRequestLog();
        save->click();
        QCOMPARE(statusOf(page)->text(), QStringLiteral("Сохраняем…"));
        QVERIFY(!save->isEnabled());
        // No event loop runs between the click and this line, so the first PUT is surely
        // unanswered when the second text is typed.
        bio->setPlainText(QStringLiteral("Второй текст"));
        QTRY_COMPARE(statusOf(page)->text(), QStringLiteral("Сохранено"));
        // The body has just the two changed keys, without the user name, and the bio as it was at
        // the click, not the one typed after it.
        const QJsonObject first = lastBody(*server, "PUT", QStringLiteral("/api/users/me"));
        QCOMPARE(first, (QJsonObject{{"displayName", "Алексей Н."}, {"bio", "Первый текст"}}));
        QCOMPARE(server->user(QStringLiteral("u1"))->displayName, QStringLiteral("Алексей Н."));
        QCOMPARE(server->user(QStringLiteral("u1"))->bio, QStringLiteral("Первый текст"));
        QVERIFY2(save->isEnabled(), "the bio typed meanwhile is still unsaved");
        save->click();
        QTRY_COMPARE(server->user(QStringLiteral("u1"))->bio, QStringLiteral("Второй текст"));
        // The name now equals the stored one, so the second PUT carries the bio alone.
        QCOMPARE(lastBody(*server, "PUT", QStringLiteral("/api/users/me")), (QJsonObject{{"bio", "Второй текст"}}));
        QTRY_COMPARE(statusOf(page)->text(), QStringLiteral("Сохранено"));
        QVERIFY(!save->isEnabled());

        // A bio longer than the limit is cut, and a new user name loses its "@".
        bio->setPlainText(QString(600, QLatin1Char('x')));
        QCOMPARE(bio->toPlainText().size(), 500);
        // Back to the stored bio, so that the user name is the one change left to save.
        bio->setPlainText(QStringLiteral("Второй текст"));
        for (QLineEdit *e : page->findChildren<QLineEdit *>())
            if (e->placeholderText() == QStringLiteral("Никнейм"))
                e->setText(QStringLiteral(" @alexey_n "));
        save->click();
        QTRY_COMPARE(server->user(QStringLiteral("u1"))->username, QStringLiteral("alexey_n"));
        QTRY_COMPARE(statusOf(page)->text(), QStringLiteral("Сохранено"));
        // The window's own copy of the profile has to follow the save as well; a page opened later
        // is filled from it.
        QTRY_COMPARE(w->me.value("username").toString(), QStringLiteral("alexey_n"));

        // A refusal shows the service's text and keeps Save on for a retry.
        for (QLineEdit *e : page->findChildren<QLineEdit *>())
            if (e->placeholderText() == QStringLiteral("Никнейм"))
                e->setText(QStringLiteral("maria"));
        save->click();
        QTRY_COMPARE(statusOf(page)->text(), QStringLiteral("Это имя пользователя уже занято"));
        QVERIFY(save->isEnabled());
    }

    // The birthday and the city round trip through "/users/me": stored, read back on the next
    // visit, cleared as null and as empty strings.
    void birthdayAndCityRoundTrip()
    {
        bool done = false;
        Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"),
                                    QJsonObject{{"birthDate", "1990-05-01"}, {"city", "Казань"},
                                                {"cityRegion", "Республика Татарстан"}, {"cityLat", 55.8}, {"cityLon", 49.1}},
                                    [&](const Reply &r) { done = r.ok(); });
        // done takes r.ok(), so a refused PUT fails here and not later as a missing row. The data
        // is stored before the window opens, because the page is filled when it is built.
        QTRY_VERIFY(done);
        SettingsWindow *w = openWindow(1);
        QWidget *page = w->stack->currentWidget();
        QVERIFY(rowTitled(page, QStringLiteral("1 мая 1990")));
        QVERIFY(rowTitled(page, QStringLiteral("Казань, Республика Татарстан")));
        QList<QPushButton *> clears;
        for (QPushButton *b : page->findChildren<QPushButton *>())
            if (b->toolTip() == QStringLiteral("Убрать"))
                clears << b;
        // One button for the date and one for the city. They are told apart from the other buttons
        // by their tooltip.
        QCOMPARE(clears.size(), 2);
        for (QPushButton *b : clears)
            b->click();
        QCOMPARE(rowTitled(page, QStringLiteral("Не указан")) != nullptr, true);
        page->findChild<QPushButton *>(QStringLiteral("headerAction"))->click();
        QTRY_COMPARE(statusOf(page)->text(), QStringLiteral("Сохранено"));
        const QJsonObject sent = lastBody(*server, "PUT", QStringLiteral("/api/users/me"));
        // The request clears the date with null and the city and region with empty strings. It
        // does not name the coordinates; that they are gone from the profile below is the
        // service's doing.
        QCOMPARE(sent, (QJsonObject{{"birthDate", QJsonValue::Null}, {"city", ""}, {"cityRegion", ""}}));
        QTRY_VERIFY(w->me.value("birthDate").isNull());
        QCOMPARE(w->me.value("city").toString(), QString());
        QVERIFY(!w->me.contains("cityLat"));

        // The city search: one character asks nothing, the answer reads name — region, country.
        int asked = server->requestCount("GET", QStringLiteral("/api/geo/cities"));
        Reply found;
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/geo/cities?q=%D0%A2%D1%80"), [&](const Reply &r) { found = r; });
        QTRY_VERIFY(found.status != 0);
        // The count is by path without the query, and taken as a difference, so requests made
        // earlier do not matter.
        QCOMPARE(server->requestCount("GET", QStringLiteral("/api/geo/cities")), asked + 1);
        QCOMPARE(found.data().toArray().size(), 2);
        QCOMPARE(found.data().toArray().at(0).toObject().value("region").toString(), QStringLiteral("Москва"));
    }

    // Ending another session signs that device out: its access and refresh tokens stop working,
    // while this device stays in. The list never shows the refresh token, and no log line does.
    void endingASessionSignsThatDeviceOut()
    {
        const QJsonObject other = server->issueTokens(QStringLiteral("u1"), QStringLiteral("second-laptop"));
        const QString otherAccess = other.value("accessToken").toString();
        // Checked before the session is ended, so that the 401 later on can come only from ending
        // it.
        QCOMPARE(rawStatus(*server, "GET", QStringLiteral("/api/users/me"), otherAccess), 200);
        // The other device is also connected to the hub.
        QWebSocket hub;
        QStringList records;
        connect(&hub, &QWebSocket::textMessageReceived, this, [&](const QString &t) {
            // The hub ends each JSON record with the character 0x1e, and one text message may hold
            // several records.
            for (const QString &r : t.split(QChar(0x1e), Qt::SkipEmptyParts))
                records << r;
        });
        // Swapping "http" for "ws" also turns https into wss. The token is percent-encoded because
        // it travels in the query.
        hub.open(QUrl(server->baseUrl().replace(QStringLiteral("http"), QStringLiteral("ws"))
                      + QStringLiteral("/hubs/chat?access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(otherAccess))));
        QTRY_COMPARE(hub.state(), QAbstractSocket::ConnectedState);
        // The SignalR handshake; the hub accepts it with an empty object. Waiting for that answer
        // makes sure the connection counts as open before the session is ended.
        hub.sendTextMessage(QString::fromUtf8("{\"protocol\":\"json\",\"version\":1}\x1e"));
        QTRY_COMPARE(records, QStringList{"{}"});

        // A message handler is a plain function pointer, so its lambda can capture nothing and the
        // list has to be static. It is cleared because a static keeps its content between runs.
        static QStringList messages;
        messages.clear();
        auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            messages << text;
        });
        SettingsWindow *w = openWindow(4);
        QWidget *page = w->stack->currentWidget();
        QTRY_VERIFY(rowTitled(page, QStringLiteral("Устройство")));
        // Put back before the checks, so that their own output is printed and not collected.
        qInstallMessageHandler(previous);
        for (const QString &m : std::as_const(messages))
            QVERIFY2(!m.contains(SessionStore::instance().refreshToken), qPrintable(m));
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.path == QLatin1String("/api/auth/sessions") && r.method == "GET")
                QVERIFY(r.query.startsWith(QLatin1String("currentToken=")));

        // The title could belong to several devices; the words "в сети" at the start of the
        // subtitle mark the current session, as sessionRows shows.
        Row *mine = nullptr;
        for (Row *row : page->findChildren<Row *>())
            if (row->subtitle.startsWith(QStringLiteral("в сети")))
                mine = row;
        QVERIFY2(mine, "this device is listed as online");
        // Each row shares its parent with its own "end" button, so the search from the parent
        // stays within one session. This device has no such button and cannot be ended from its
        // row.
        QVERIFY(!mine->parentWidget()->findChild<QPushButton *>(QStringLiteral("end")));
        QVERIFY(rowTitled(page, QStringLiteral("Android · Pixel 7")));
        QCOMPARE(rowTitled(page, QStringLiteral("Android · Pixel 7"))->icon, QStringLiteral("phone"));

        Row *laptop = rowTitled(page, QStringLiteral("Устройство"));
        auto *end = laptop->parentWidget()->findChild<QPushButton *>(QStringLiteral("end"));
        QVERIFY(end);
        end->click();
        QTRY_VERIFY(!rowTitled(page, QStringLiteral("Устройство")));
        QCOMPARE(rawStatus(*server, "GET", QStringLiteral("/api/users/me"), otherAccess), 401);
        QTRY_COMPARE(hub.state(), QAbstractSocket::UnconnectedState);
        // Type 7 is SignalR's Close message: the hub says goodbye before the socket goes down, so
        // the device is told and not just cut off.
        QCOMPARE(QJsonDocument::fromJson(records.last().toUtf8()).object().value("type").toInt(), 7);
        // A dead access token alone would not sign the device out, since the refresh token could
        // get it a new one.
        QCOMPARE(rawStatus(*server, "POST", QStringLiteral("/api/auth/refresh"), QString(),
                           QJsonDocument(QJsonObject{{"refreshToken", other.value("refreshToken")}}).toJson()),
                 401);
        QVERIFY(rowTitled(page, QStringLiteral("Android · Pixel 7")));

        // An empty id reaches the end-all route, which ends nothing without this device's token.
        Reply bare;
        Api::instance()->call(QStringLiteral("DELETE"), QStringLiteral("/auth/sessions/"), [&](const Reply &r) { bare = r; });
        QTRY_VERIFY(bare.status != 0);
        QCOMPARE(bare.status, 400);
        QCOMPARE(server->sessions(QStringLiteral("u1")).size() >= 2, true);

        // All others: asked first, then only this device is left and it still works.
        onNextModal([](QWidget *w) {
            auto *card = qobject_cast<QuestionCard *>(w);
            if (!card)
                return false;
            card->answer(QuestionCard::Yes);
            return true;
        });
        // The answerer above has to be in place before this click. Dialogs other than question
        // cards are passed over.
        buttonTexted(page, QStringLiteral("Завершить все другие сеансы"))->click();
        QTRY_VERIFY(!rowTitled(page, QStringLiteral("Android · Pixel 7")));
        bool none = false;
        QTRY_VERIFY((none = [&] {
            for (QLabel *l : page->findChildren<QLabel *>())
                if (l->text() == QStringLiteral("Других активных сеансов нет."))
                    return true;
            return false;
        }()));
        // The body names this device's refresh token; it is how the service knows which session to
        // spare.
        QCOMPARE(lastBody(*server, "DELETE", QStringLiteral("/api/auth/sessions")).value("currentToken").toString(),
                 SessionStore::instance().refreshToken);
        QCOMPARE(rawStatus(*server, "GET", QStringLiteral("/api/users/me"), SessionStore::instance().accessToken), 200);
    }

    // A refused change goes back to what the service keeps, and no later success says
    // "Сохранено" over it while it was pending.
    void privacyRefusedAndReverted()
    {
        SettingsWindow *w = openWindow(3);
        QWidget *page = w->stack->currentWidget();
        Row *lastSeen = rowTitled(page, QStringLiteral("Время в сети"));
        QVERIFY(lastSeen);
        // Checked before any event loop runs: until the stored settings arrive the row is off, so
        // a choice cannot be made on top of an unknown value.
        QVERIFY(!lastSeen->isEnabled());
        QTRY_VERIFY(lastSeen->isEnabled());
        QCOMPARE(lastSeen->value, QStringLiteral("Все"));
        // Calls the row's handler directly and triggers the entry with the given text. trigger()
        // from code does not close the menu, so it is closed by hand; otherwise it would still be
        // the active pop-up at the next pick. An entry that is not in the menu changes nothing,
        // and the checks after the call notice it.
        auto pick = [](Row *row, const QString &title) {
            row->onClick();
            // The menu pops up without waiting: picked from at once.
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *a : menu->actions())
                if (a->text() == title) {
                    a->trigger();
                    menu->close();
                }
        };

        pick(lastSeen, QStringLiteral("Никто"));
        // The new value shows at once, before the service has answered; this is what must be taken
        // back on a refusal.
        QCOMPARE(lastSeen->value, QStringLiteral("Никто"));
        QCOMPARE(statusOf(page)->text(), QStringLiteral("Сохраняем…"));
        QTRY_COMPARE(statusOf(page)->text(), QStringLiteral("Сохранено"));
        QCOMPARE(lastBody(*server, "PUT", QStringLiteral("/api/users/me/privacy")),
                 (QJsonObject{{"lastSeenVisibility", "nobody"}}));
        QVERIFY(server->user(QStringLiteral("u1"))->lastSeenHidden);

        // Two changes on the way: the first is refused, the second succeeds after that.
        server->addHttpFault(dev::HttpFault{QStringLiteral("/api/users/me/privacy"), 500, 500, 1, "PUT"});
        // Each fault is spent on one PUT, in the order added: the change of the time online meets
        // the refusal, the change for groups this one, which succeeds later.
        server->addHttpFault(dev::HttpFault{QStringLiteral("/api/users/me/privacy"), 0, 1000, 1, "PUT"});
        Row *groups = rowTitled(page, QStringLiteral("Добавлять в группы"));
        pick(lastSeen, QStringLiteral("Мои контакты"));
        pick(groups, QStringLiteral("Мои контакты"));
        // The row showed "Мои контакты" since the pick, so this wait really sees it go back to the
        // last value the service accepted.
        QTRY_COMPARE(lastSeen->value, QStringLiteral("Никто"));
        QTRY_COMPARE(dev::Account::of(*server).privacy.value("u1").value("groupsPolicy").toString(),
                     QStringLiteral("contacts"));
        // The service stores the change before the page has its answer; the short wait lets that
        // answer arrive, so that a wrong "Сохранено" would be seen below.
        QTest::qWait(50);
        // The choice is kept beside the visible text, and both have to go back, or the two would
        // disagree.
        QCOMPARE(lastSeen->property("choice").toString(), QStringLiteral("nobody"));
        QCOMPARE(groups->value, QStringLiteral("Мои контакты"));
        QCOMPARE(statusOf(page)->text(), QStringLiteral("Сбой сервера"));

        // Opening the page again reads what the service keeps.
        w->back();
        w->openPage(3);
        // The page is built anew, so the rows found earlier must not be used any more.
        page = w->stack->currentWidget();
        QTRY_VERIFY(rowTitled(page, QStringLiteral("Время в сети"))->isEnabled());
        QCOMPARE(rowTitled(page, QStringLiteral("Время в сети"))->value, QStringLiteral("Никто"));
        QCOMPARE(rowTitled(page, QStringLiteral("Добавлять в группы"))->value, QStringLiteral("Мои контакты"));
        // A stored value that is not among the options checks none of them.
        QVERIFY(!buildChoiceMenu(page, {{"Все", "everyone"}}, "nobody", {})->actions().at(0)->isChecked());
    }

    // Without VIP the profile rows are locked and the status page offers VIP; with it they open,
    // and the ring sheet's colours reach the profile.
    void vipPagesLockedAndOpen()
    {
        {
            SettingsWindow *w = openWindow(6);
            QWidget *page = w->stack->currentWidget();
            for (const char *title : {"Значок рядом с именем", "Цвета обводки", "Статус и часы работы"}) {
                Row *row = nullptr;
                // These titles can stand on more than one row of the page; the height of 72 picks
                // out the profile row. A locked row has the lock icon and no handler at all, so a
                // click on it has nothing to run.
                for (Row *r : page->findChildren<Row *>())
                    if (r->title == QString::fromUtf8(title) && r->height() == 72)
                        row = r;
                QVERIFY2(row, title);
                QCOMPARE(row->trailIcon, QStringLiteral("lock"));
                QVERIFY(!row->onClick);
            }
            QVERIFY(buttonTexted(page, QStringLiteral("Купить VIP")));
            // The page starts with built-in limits (500 instead of 100) and takes the service's
            // when they arrive, hence the wait.
            QTRY_COMPARE(rowTitled(page, QStringLiteral("Файлы крупнее"))->subtitle, QStringLiteral("До 2000 МБ вместо 500"));
            w->push(w->awayPage());
            QTRY_VERIFY(buttonTexted(w->stack->currentWidget(), QStringLiteral("Купить VIP")));
            QVERIFY(!buttonTexted(w->stack->currentWidget(), QStringLiteral("Сохранить")));
            bool refused = false;
            // Sent past the page, to check that the service itself refuses ring colours without
            // VIP with 403 and that the lock is not just in the window.
            Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"),
                                        QJsonObject{{"vipRingColors", "FFD700,E53935"}},
                                        [&](const Reply &r) { refused = r.status == 403; });
            QTRY_VERIFY(refused);
            QSignalSpy asked(w, &SettingsWindow::openUser);
            w->back();
            buttonTexted(w->stack->currentWidget(), QStringLiteral("Купить VIP"))->click();
            QCOMPARE(asked.count(), 1);
            QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("shopbot"));
        }
        // Nothing in the block above closes the window: it goes by itself after asking for the
        // bot's chat. The VIP part must not find the old one under the host.
        QTRY_VERIFY(host->findChildren<SettingsWindow *>().isEmpty());

        signInAs("u4");
        SettingsWindow *w = openWindow(6);
        QWidget *page = w->stack->currentWidget();
        QVERIFY(buttonTexted(page, QStringLiteral("Продлить")));
        Row *ring = rowTitled(page, QStringLiteral("Цвета обводки"));
        QVERIFY(ring && ring->onClick && ring->trailIcon.isEmpty());
        ring->onClick();
        RingSheet *sheet = host->findChild<RingSheet *>();
        QVERIFY(sheet);
        // Nothing has been changed yet, so there is nothing to apply.
        QVERIFY(!sheet->apply->isEnabled());
        // Order matters: after three colours the list is FFD700, E53935, 2979FF; the fourth toggle
        // takes E53935 out and the fifth puts it back at the end, giving FFD700, 2979FF, E53935.
        for (const char *hex : {"FFD700", "E53935", "2979FF", "E53935", "E53935"})
            sheet->toggleColor(QString::fromLatin1(hex));
        QCOMPARE(sheet->colors, (QStringList{"FFD700", "2979FF", "E53935"}));
        sheet->apply->click();
        // The choice is followed through all its places: the service, the page's status line and
        // the Store, from which the rest of the program takes the ring.
        QTRY_COMPARE(server->user(QStringLiteral("u4"))->vipRingColors, QStringLiteral("FFD700,2979FF,E53935"));
        QTRY_COMPARE(statusOf(page)->text(), QStringLiteral("Сохранено"));
        QTRY_COMPARE(Store::instance()->me.ringColors, QStringLiteral("FFD700,2979FF,E53935"));

        Row *status = rowTitled(page, QStringLiteral("Статус и часы работы"));
        status->onClick();
        QWidget *away = w->stack->currentWidget();
        // The form and its button appear once the stored status has been read.
        QTRY_VERIFY(buttonTexted(away, QStringLiteral("Сохранить")));
        buttonTexted(away, QStringLiteral("Сохранить"))->click();
        QTRY_COMPARE(statusOf(away)->text(), QStringLiteral("Сохранено"));
        const QJsonObject sent = lastBody(*server, "PUT", QStringLiteral("/api/users/me/away"));
        // Unlike the profile page, this form sends all of its fields on each save, although
        // nothing was changed here.
        QCOMPARE(sent.size(), 8);
        QCOMPARE(sent.value("businessTimeZone").toString(), QStringLiteral("Europe/Moscow"));
    }

    // The badge sheet embeds the emoji panel: a plain emoji and a custom emoji from a pack both
    // become the badge.
    void theBadgeSheetTakesEmojiAndCustomEmoji()
    {
        QStringList badges;
        // A new sheet for each kind of emoji, since a sheet closes after one choice.
        for (int round = 0; round < 2; ++round) {
            auto *sheet = new BadgeSheet(host.get(), [&badges](const QString &badge) { badges << badge; });
            sheet->show();
            EmojiPanel *panel = sheet->findChild<EmojiPanel *>();
            QVERIFY(panel);
            QVERIFY(panel->inReactionMode());
            // The sheet may delete itself when it closes. The pointer turns null then, so the wait
            // below does not touch a dead widget.
            QPointer<BadgeSheet> alive(sheet);
            if (round == 0)
                panel->pick(QStringLiteral("😀"));
            else
                Q_EMIT panel->customPicked(QStringLiteral("ce7"), QStringLiteral("/media/emoji/ce7.png"));
            QTRY_VERIFY(!alive || !alive->isVisible());
        }
        // A plain emoji is stored as itself, a custom one as "![e](id)". Only the id gets into the
        // badge, not the image path that came with the signal.
        QCOMPARE(badges, (QStringList{QStringLiteral("😀"), QStringLiteral("![e](ce7)")}));
    }

    // Balance, packs and history from the service; a pack asks the shop bot for an offer and
    // leads to its chat; the shop bot is found by its user name.
    void coinsAndTheShopBot()
    {
        SettingsWindow *w = openWindow(10);
        QWidget *page = w->stack->currentWidget();
        QLabel *balance = nullptr;
        // The label is made when the service has answered, so the assignment is part of the
        // condition and is tried again until it finds one.
        QTRY_VERIFY((balance = page->findChild<QLabel *>(QStringLiteral("balance"))));
        QTRY_COMPARE(balance->text(), QStringLiteral("120"));
        Row *pack = nullptr;
        QTRY_VERIFY((pack = rowTitled(page, QStringLiteral("100 монет"))));
        QCOMPARE(pack->emoji, QStringLiteral("🪙"));
        QCOMPARE(pack->value, QStringLiteral("99 ₽"));
        QCOMPARE(rowTitled(page, QStringLiteral("550 монет"))->emoji, QStringLiteral("💰"));
        QVERIFY(!rowTitled(page, QStringLiteral("30 монет")));
        bool historyShown = false;
        QTRY_VERIFY((historyShown = [&] {
            for (QLabel *l : page->findChildren<QLabel *>())
                if (l->text() == QStringLiteral("Подарок к регистрации"))
                    return true;
            return false;
        }()));
        // The spy must be there before the click. The window asks for the chat after the offer has
        // been made, so the first signal also means that the offer can be checked.
        QSignalSpy asked(w, &SettingsWindow::openUser);
        pack->onClick();
        QTRY_COMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("shopbot"));
        QCOMPARE(dev::Account::of(*server).offers.size(), 1);
        QCOMPARE(dev::Account::of(*server).offers.first().value("product").toString(), QStringLiteral("coins-100"));

        Reply bot;
        // With "@" in front the last part of the path is a user name, not an id; the answer must
        // be the bot's fixed id.
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/@shopbot"), [&](const Reply &r) { bot = r; });
        QTRY_VERIFY(bot.status != 0);
        QCOMPARE(bot.data().toObject().value("id").toString(), QString::fromLatin1(dev::shopBotId));
        QVERIFY(bot.data().toObject().value("isBot").toBool());
    }

    // The feedback form sends the text with the device line; the stand-in keeps it. Blank text
    // sends nothing.
    void feedbackReachesTheService()
    {
        SettingsWindow *w = openWindow(12);
        // Shared and not a plain local, because the copy held by the timer's function can outlive
        // this one.
        auto boxesAnswered = std::make_shared<int>(0);
        auto answer = [boxesAnswered](const QString &text) {
            onNextModal([text, boxesAnswered](QWidget *w) {
                auto *card = qobject_cast<QuestionCard *>(w);
                if (!card)
                    return false;
                // The card with a text box is the form; a question card without one is the message
                // that follows a sent text, counted below.
                if (card->findChild<QPlainTextEdit *>()) {
                    questions::fill(card, text);
                    card->answer(QuestionCard::Yes);
                    // Blank text brings no second card, so the watcher stops here. After a real
                    // text it returns false to stay for the message box.
                    return !text.trimmed().isEmpty() ? false : true;
                }
                ++*boxesAnswered;
                card->answer(QuestionCard::Ok);
                return true;
            });
        };
        answer(QStringLiteral("  \n  "));
        buttonTexted(w->stack->currentWidget(), QStringLiteral("Не нашли ответа? Напишите нам"))->click();
        QTRY_VERIFY(!questions::shown());
        // Nothing is expected to happen, so there is no state to wait for; the pause gives a
        // wrongly sent request time to arrive.
        QTest::qWait(100);
        QCOMPARE(dev::Account::of(*server).feedback.size(), 0);
        answer(QStringLiteral("  Не приходят уведомления  "));
        buttonTexted(w->stack->currentWidget(), QStringLiteral("Не нашли ответа? Напишите нам"))->click();
        QTRY_COMPARE(dev::Account::of(*server).feedback.size(), 1);
        const dev::FeedbackNote note = dev::Account::of(*server).feedback.first();
        // The text arrives trimmed, with the id of the signed-in user.
        QCOMPARE(note.message, QStringLiteral("Не приходят уведомления"));
        QCOMPARE(note.userId, QStringLiteral("u1"));
        QVERIFY(note.deviceInfo.startsWith(QStringLiteral("ВорнАрдис (")));
        QVERIFY(note.deviceInfo.contains(QStringLiteral(" 1.0.12 · ")));
        // The answer box comes with the reply, after the service has the text.
        QTRY_COMPARE(*boxesAnswered, 1);
        QTRY_VERIFY(!questions::shown());

        // A question folds open and shut.
        Row *q = rowTitled(w->stack->currentWidget(), QStringLiteral("Как удалить сообщение?"));
        QLabel *answerLabel = nullptr;
        for (QLabel *l : w->stack->currentWidget()->findChildren<QLabel *>())
            if (l->text() == QStringLiteral("Правой кнопкой по сообщению → «Удалить»."))
                answerLabel = l;
        // isHidden() tells the label's own state, where isVisible() would also be false when a
        // parent is hidden.
        QVERIFY(q && answerLabel && answerLabel->isHidden());
        q->onClick();
        QVERIFY(!answerLabel->isHidden());
        q->onClick();
        QVERIFY(answerLabel->isHidden());
    }

    // Deleting the account: the word confirms in any letter case, and the window signs out.
    void accountDeletion()
    {
        // A spare account is deleted, so the demo user the other tests need is left alone. Its
        // tokens are made on the service and saved straight into the session, for this same
        // device.
        const QJsonObject spare = server->issueTokens(QStringLiteral("u5"), SessionStore::instance().deviceId);
        SessionStore::instance().save(spare.value("accessToken").toString(), spare.value("refreshToken").toString(),
                                      QStringLiteral("u5"));
        Store::instance()->loadMe();
        QTRY_COMPARE(Store::instance()->me.id, QStringLiteral("u5"));
        SettingsWindow *w = openWindow(1);
        QSignalSpy out(w, &SettingsWindow::signOut);
        onNextModal([](QWidget *m) {
            auto *card = qobject_cast<QuestionCard *>(m);
            if (!card)
                return false;
            // Two cards come one after the other. The first has no input line: it gets Yes, and
            // false keeps the watcher waiting. The second wants the word, given here in small
            // letters and with spaces around it.
            if (!card->line()) {
                card->answer(QuestionCard::Yes);
                return false;
            }
            questions::fill(card, QStringLiteral(" удалить "));
            card->answer(QuestionCard::Yes);
            return true;
        });
        rowTitled(w->stack->currentWidget(), QStringLiteral("Удалить аккаунт"))->onClick();
        QTRY_COMPARE(out.count(), 1);
        // The account stays on the service marked as deleted, so it can still be looked up, but
        // none of its sessions is left. cleanup then signs the demo user in again.
        QVERIFY(server->user(QStringLiteral("u5"))->extra.value("isDeleted").toBool());
        QVERIFY(server->sessions(QStringLiteral("u5")).isEmpty());
    }
};

// Makes a main() with a QApplication, which the widgets need, and runs the slots in the order of
// their declaration. The moc file has to be included because the class with Q_OBJECT is declared
// in this source file.
QTEST_MAIN(AccountPagesTest)
#include "tst_accountpages.moc"
