// Chat administration against the loopback stand-in: the rights model as the service enforces it
// (each role against each action), member permissions when sending, the administration dialog's
// sections by rights, appointing one of two namesakes, rights saves that keep the bits the
// editors do not show, the ban list, adding people (a banned one refused, a retry without those
// already added), topics created, renamed and deleted, and switches that keep edits made elsewhere.

#include "admin/addmembersdialog.h"
#include "admin/managechatdialog.h"
#include "admin/rightseditor.h"
#include "core/clock.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "store/store.h"
#include "tests/questions.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QInputDialog>
#include <QJsonDocument>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

namespace {

// The dialog as the program opens it, kept (not deleted on close) until the test's scope ends.
struct Managed
{
    // Opening goes through the static ManageChatDialog::open(), with the host as parent, so a test
    // gets the dialog built from whatever the store holds for chatId at that moment. The chat must
    // therefore be loaded first, usually by reload().
    Managed(QWidget *host, const QString &chatId)
        : dialog(ManageChatDialog::open(host, chatId))
    {
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // The QPointer reads null if the dialog has already been destroyed along with its parent, and
    // deleting null does nothing, so there is no double delete.
    ~Managed() { delete dialog.data(); }
    // Dereferences without a check, so it may be used only while the dialog still exists.
    ManageChatDialog &operator*() const { return *dialog; }
    QPointer<ManageChatDialog> dialog;
};

// Runs fn once on the next modal window that is not open yet, from the event loop.
void onModal(std::function<void(QWidget *)> fn)
{
    // The timer has no parent and frees itself once it has found its window. The callbacks passed
    // in often capture locals of the test by reference, so a test has to wait until the modal
    // window has been dealt with before it returns.
    auto *timer = new QTimer;
    timer->setInterval(10);
    // A modal window that is already open at the time of the call is remembered, so that fn gets
    // the next one and not the one the caller may be running under.
    QPointer<QWidget> before = QApplication::activeModalWidget();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn, before] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == before || !w->isVisible())
            return;
        // Stopped before fn runs, because fn may itself run the event loop through QTRY_COMPARE or
        // qWait. A timer still ticking there would find the same window and call fn a second time.
        timer->stop();
        timer->deleteLater();
        fn(w);
    });
    timer->start();
}

// Finds the first button below the widget whose text matches exactly, or null. Where a label
// repeats, as with the buttons of each admin row, this is the one in the first row, so pass the
// row itself to reach a particular one.
QPushButton *buttonNamed(QWidget *in, const QString &text)
{
    for (QPushButton *b : in->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The texts come in list order, which pageTitled() relies on: entry n of the navigation belongs to
// page n of the stack.
QStringList navTexts(ManageChatDialog &d)
{
    QStringList out;
    auto *nav = d.findChild<QListWidget *>(QStringLiteral("nav"));
    for (int i = 0; i < nav->count(); ++i)
        out.append(nav->item(i)->text());
    return out;
}

// Returns null when the dialog does not offer the section, since indexOf() then gives -1. Pages
// are found by the visible section title, so a renamed section breaks the lookup and not just the
// sectionsByRights rows.
QWidget *pageTitled(ManageChatDialog &d, const QString &section)
{
    const int row = navTexts(d).indexOf(section);
    auto *pages = d.findChild<QStackedWidget *>();
    return row < 0 ? nullptr : pages->widget(row);
}

// Looks at direct children only, so that a label with the same object name deeper inside a page is
// not taken for the dialog's own status line. The widget must have such a label, as the result is
// used unchecked.
QString statusOf(QWidget *d)
{
    return d->findChild<QLabel *>(QStringLiteral("status"), Qt::FindDirectChildrenOnly)->text();
}

// What as() reports about a request. The error stays empty when the reply carries no "error" text,
// as with a 204 that has no body, so success rows can compare against an empty string.
struct Answer
{
    int status = 0;
    QString error;
};

} // namespace

class TestChatAdmin : public QObject
{
    Q_OBJECT

    dev::Server *server = nullptr;
    // Used only by as(), apart from the program's own networking, so that a test can act as u2 or
    // u5 while the program stays signed in as u1.
    QNetworkAccessManager net;
    QWidget *host = nullptr;

    dev::Chats &chats() { return dev::Chats::of(*server); }

    // Reloads the chat list until the store holds exactly u1's chats of the stand-in (an earlier
    // "chatsChanged" may arrive first).
    bool reload()
    {
        // The expected set is worked out from the server's data each time: rooms that are not
        // topics, have u1 as a member and are not marked removed for u1. A room left behind by a
        // failed test is therefore expected too and does not upset later reloads.
        QSet<QString> expected;
        for (const dev::ChatRoom &r : std::as_const(chats().rooms))
            if (!r.isTopic() && chats().isMember(r, QStringLiteral("u1")) && !r.state.value(QStringLiteral("u1")).removed)
                expected.insert(r.id);
        const auto held = [] {
            QSet<QString> ids;
            for (const Chat &c : Store::instance()->chats)
                ids.insert(c.id);
            return ids;
        };
        // The spy exists before the load starts, so a signal that comes early is not missed.
        QSignalSpy loaded(Store::instance(), &Store::chatsChanged);
        Store::instance()->loadChats();
        // Each pass waits for one signal or 100 ms, then compares again, which gives the load
        // about five seconds in total. A signal from an older load only costs one pass.
        for (int i = 0; i < 50 && held() != expected; ++i)
            loaded.wait(100);
        // Only ids are compared. A changed name or role in a chat the store already holds is not
        // waited for, so tests that make such a change wait for that value themselves.
        return held() == expected;
    }

    // Sends one request straight to the service as the given user and blocks until it is answered.
    // The path is what follows "/api" and must begin with a slash.
    Answer as(const QString &userId, const QByteArray &verb, const QString &path, const QJsonObject &body = {})
    {
        // A new token is issued for every call, under a device id of its own, so the call does not
        // use the token saved for the program's session.
        const QString access = server->issueTokens(userId, QStringLiteral("other-1")).value("accessToken").toString();
        QNetworkRequest request(QUrl(server->baseUrl() + QStringLiteral("/api") + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + access.toUtf8());
        // A GET goes out without a body; the other verbs carry JSON, which is an empty object when
        // the caller gives none.
        QNetworkReply *reply = net.sendCustomRequest(request, verb, verb == "GET" ? QByteArray() : QJsonDocument(body).toJson());
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Answer a;
        // The status stays 0 if no HTTP answer came at all, for example when the connection
        // failed, so such a case cannot pass for a 200 or 204.
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A body that is empty or not JSON parses to an empty object, which gives an empty error
        // and no failure here.
        a.error = QJsonDocument::fromJson(reply->readAll()).object().value("error").toString();
        reply->deleteLater();
        return a;
    }

    // The pointer leads into the room's own member list, so changes through it act on the server's
    // data. Use it before the list changes, and look the member up again after a request. Null
    // means the user is not in the room.
    static dev::ChatMember *memberOf(dev::ChatRoom &r, const QString &id)
    {
        for (dev::ChatMember &m : r.members)
            if (m.userId == id)
                return &m;
        return nullptr;
    }

    // A group owned by u1: u2 an admin with every right (appointed by u1), u3 one with the
    // details right only, u5 one with details and appointing, u6 one with the invite right
    // appointed by u5, u4 a member. Members may only write.
    dev::ChatRoom &rightsGroup()
    {
        dev::ChatRoom &r = chats().createRoom(QStringLiteral("Group"), QStringLiteral("Права"), QStringLiteral("u1"),
                                              {"u2", "u3", "u4", "u5", "u6"});
        // Role, mask and appointer are set together because the service's answers depend on the
        // three of them: the rows refused with "назначили не вы" turn on appointedBy and not on
        // the mask.
        const auto admin = [&](const char *id, int mask, const char *by) {
            dev::ChatMember *m = memberOf(r, QString::fromLatin1(id));
            m->role = QStringLiteral("Admin");
            m->adminPermissions = mask;
            r.appointedBy.insert(m->userId, QString::fromLatin1(by));
        };
        // 0xF7 is the low eight bits without 0x8, the one bit among them that the admin editor
        // does not show.
        admin("u2", 0xF7, "u1");
        admin("u3", 0x1, "u1");
        // 0x41 is 0x1 for the details plus 0x40 for appointing. It does not contain the 0x10 of
        // u6, and the rows about granting and withdrawing rights depend on that gap.
        admin("u5", 0x41, "u1");
        admin("u6", 0x10, "u5");
        r.memberPermissions = 0x1;
        return r;
    }

private slots:
    void initTestCase()
    {
        server = new dev::Server(this);
        QVERIFY(server->listen(0));
        // The address and the session must be in place before the first reload(), since the store
        // loads its chats from this service as u1.
        QSettings().setValue(QStringLiteral("serviceUrl"), server->baseUrl());
        // The token is issued for the device id that the session store itself uses, so the saved
        // session and the server agree on the device.
        const QJsonObject auth = server->issueTokens(QStringLiteral("u1"), SessionStore::instance().deviceId);
        SessionStore::instance().save(auth.value("accessToken").toString(), auth.value("refreshToken").toString(), QStringLiteral("u1"));
        Theme::instance();
        // u10 and u11 share a display name and have no username, which leaves nothing but the id
        // to tell them apart. The namesake test needs exactly that. u8 and u9 are people to be
        // added, one found by search and one banned.
        for (const auto &[id, name, user] : {std::tuple{"u8", "Пётр Лебедев", "petr"}, std::tuple{"u9", "Вера Орлова", "vera"},
                                             std::tuple{"u10", "Иван Петров", ""}, std::tuple{"u11", "Иван Петров", ""}}) {
            dev::User u;
            u.id = QString::fromUtf8(id);
            u.displayName = QString::fromUtf8(name);
            u.username = QString::fromUtf8(user);
            server->addUser(u);
        }
        // Doubles as a check that the address and the saved session work, because the store can
        // only match the server's rooms after an authorised load.
        QVERIFY(reload());
        host = new QWidget;
        host->resize(1100, 800);
        host->show();
    }

    void cleanupTestCase() { delete host; }

    void cleanup()
    {
        for (QDialog *d : host->findChildren<QDialog *>())
            delete d;
    }

    // Each row is one request by one actor against a freshly built rightsGroup(), so rows do not
    // influence each other and may be added in any order. The path is appended to /chats/<id>, and
    // an empty one means the chat itself.
    void rightsTable_data()
    {
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QString no = QStringLiteral("Недостаточно прав");
        const QString notMine = QStringLiteral("Этого администратора назначили не вы");
        const QJsonObject rename{{"name", "Новое имя"}, {"description", ""}, {"avatarUrl", ""}};
        QTest::newRow("owner renames") << "u1" << "PUT" << "" << rename << 200 << "";
        QTest::newRow("details admin renames") << "u3" << "PUT" << "" << rename << 200 << "";
        QTest::newRow("member cannot rename") << "u4" << "PUT" << "" << rename << 403 << no;
        // u3 may rename the group, as the row above shows, so the 400 can only come from the
        // address of the photo.
        QTest::newRow("details admin cannot point the photo elsewhere")
            << "u3" << "PUT" << "" << QJsonObject{{"name", "X"}, {"avatarUrl", "file:///etc/passwd"}} << 400 << "Неверный адрес снимка";
        // The details right (0x1) governs member permissions. u6 holds only 0x10 and is refused,
        // while u3 with 0x1 is accepted in the next row.
        QTest::newRow("invite admin cannot set member permissions")
            << "u6" << "PUT" << "/member-permissions" << QJsonObject{{"memberPermissions", 255}, {"slowModeSeconds", 0}} << 403 << no;
        QTest::newRow("details admin sets member permissions")
            << "u3" << "PUT" << "/member-permissions" << QJsonObject{{"memberPermissions", 3}, {"slowModeSeconds", 30}} << 204 << "";
        // Sent by the owner, so that rights play no part: 45 seconds is refused for its value,
        // whereas 30 passed in the row before.
        QTest::newRow("slow mode outside the choices refused")
            << "u1" << "PUT" << "/member-permissions" << QJsonObject{{"memberPermissions", 3}, {"slowModeSeconds", 45}} << 400
            << "Неверные права участников";
        // The invite link hangs on 0x10 alone, for reading as well as resetting. u3 manages the
        // details yet gets neither.
        QTest::newRow("invite admin reads the invite link") << "u6" << "GET" << "/invite" << QJsonObject{} << 200 << "";
        QTest::newRow("details admin cannot read the invite link") << "u3" << "GET" << "/invite" << QJsonObject{} << 403 << no;
        QTest::newRow("details admin cannot reset the invite link") << "u3" << "DELETE" << "/invite" << QJsonObject{} << 403 << no;
        QTest::newRow("appointing admin appoints a member")
            << "u2" << "PUT" << "/members/u4/role" << QJsonObject{{"userId", "u4"}, {"role", "Admin"}} << 204 << "";
        QTest::newRow("details admin cannot appoint")
            << "u3" << "PUT" << "/members/u4/role" << QJsonObject{{"userId", "u4"}, {"role", "Admin"}} << 403 << no;
        // u2 holds every right the editor shows, and still the three rows from here on are refused
        // because u1 appointed u3. Demoting, editing rights and removing are separate routes, so
        // each has its own row.
        QTest::newRow("admin cannot demote an admin it did not appoint")
            << "u2" << "PUT" << "/members/u3/role" << QJsonObject{{"userId", "u3"}, {"role", "Member"}} << 403 << notMine;
        QTest::newRow("admin cannot edit rights of an admin it did not appoint")
            << "u2" << "PUT" << "/members/u3/permissions" << QJsonObject{{"adminPermissions", 3}} << 403 << notMine;
        QTest::newRow("admin cannot remove an admin it did not appoint")
            << "u2" << "DELETE" << "/members/u3" << QJsonObject{} << 403 << notMine;
        // What counts is the difference between the old and new masks. From 0x10 to 0x11 only 0x1
        // changes, and u5 holds that in its 0x41. The 0x10 it lacks may stay as it is.
        QTest::newRow("admin edits its own appointee within its rights")
            << "u5" << "PUT" << "/members/u6/permissions" << QJsonObject{{"adminPermissions", 0x11}} << 204 << "";
        // From 0x10 to 0x12 the changed bit is 0x2, which is not in u5's 0x41.
        QTest::newRow("admin cannot grant a right it lacks")
            << "u5" << "PUT" << "/members/u6/permissions" << QJsonObject{{"adminPermissions", 0x12}} << 403
            << "Можно менять только те права, которые есть у вас";
        // Going from 0x10 to 0 clears 0x10, which u5 does not hold. Taking a right away is limited
        // in the same way as giving one, even for the admin who made the appointment.
        QTest::newRow("admin cannot withdraw a right it lacks")
            << "u5" << "PUT" << "/members/u6/permissions" << QJsonObject{{"adminPermissions", 0}} << 403
            << "Можно менять только те права, которые есть у вас";
        QTest::newRow("nobody edits the owner's rights")
            << "u2" << "PUT" << "/members/u1/permissions" << QJsonObject{{"adminPermissions", 1}} << 403 << "Владельца изменить нельзя";
        // Without this rule an admin with the appointing right could widen its own mask, here to
        // 255, which includes the 0x8 it does not have.
        QTest::newRow("nobody edits its own rights")
            << "u2" << "PUT" << "/members/u2/permissions" << QJsonObject{{"adminPermissions", 255}} << 403 << "Нельзя применить это к себе";
        // The owner passes the rights checks, so the refusal is about the target: u4 has no admin
        // role and therefore no admin mask to edit. Hence 400 and not 403.
        QTest::newRow("rights of a plain member are not admin rights")
            << "u1" << "PUT" << "/members/u4/permissions" << QJsonObject{{"adminPermissions", 1}} << 400 << "Это не администратор";
        QTest::newRow("owner edits any admin") << "u1" << "PUT" << "/members/u3/permissions" << QJsonObject{{"adminPermissions", 3}} << 204 << "";
        QTest::newRow("owner cannot remove itself") << "u1" << "DELETE" << "/members/u1" << QJsonObject{} << 400 << "Нельзя применить это к себе";
        QTest::newRow("owner bans a member") << "u1" << "POST" << "/bans/u4" << QJsonObject{} << 204 << "";
        QTest::newRow("details admin cannot ban") << "u3" << "POST" << "/bans/u4" << QJsonObject{} << 403 << no;
        QTest::newRow("details admin cannot list bans") << "u3" << "GET" << "/bans" << QJsonObject{} << 403 << no;
        // The group is new for each row and nobody is banned in it, so the ban made in an earlier
        // row does not count here.
        QTest::newRow("unbanning someone not banned") << "u1" << "DELETE" << "/bans/u4" << QJsonObject{} << 404 << "Пользователь не заблокирован";
        // The group's member permissions are 0x1, which covers plain text only. In the rows that
        // follow the service tells the kind of message from its content: a marker such as ![image]
        // or ![file], or a web address within ordinary text.
        QTest::newRow("member writes text") << "u4" << "POST" << "/messages" << QJsonObject{{"content", "привет"}} << 200 << "";
        QTest::newRow("member cannot send a photo")
            << "u4" << "POST" << "/messages" << QJsonObject{{"content", "![image](/uploads/a.jpg)"}} << 403 << "В этом чате нельзя отправлять снимки и видео";
        QTest::newRow("member cannot send a file")
            << "u4" << "POST" << "/messages" << QJsonObject{{"content", "![file](/uploads/a.pdf|a.pdf)"}} << 403 << "В этом чате нельзя отправлять файлы";
        QTest::newRow("member cannot send a voice message")
            << "u4" << "POST" << "/messages" << QJsonObject{{"content", "![voice](/uploads/a.m4a)"}} << 403 << "В этом чате нельзя отправлять голосовые";
        QTest::newRow("member cannot send a sticker")
            << "u4" << "POST" << "/messages" << QJsonObject{{"content", "![sticker](st1)"}} << 403 << "В этом чате нельзя отправлять стикеры и подарки";
        QTest::newRow("member cannot send a link")
            << "u4" << "POST" << "/messages" << QJsonObject{{"content", "смотри https://example.org"}} << 403 << "В этом чате нельзя отправлять ссылки";
        // The same content was refused for u4. u3 may send it merely by being an admin, as its
        // mask holds only the details right.
        QTest::newRow("admins are not bound by member permissions")
            << "u3" << "POST" << "/messages" << QJsonObject{{"content", "![image](/uploads/a.jpg)"}} << 200 << "";
        QTest::newRow("member cannot add people") << "u4" << "POST" << "/members" << QJsonObject{{"userId", "u8"}} << 403 << no;
        QTest::newRow("invite admin adds a person") << "u6" << "POST" << "/members" << QJsonObject{{"userId", "u8"}} << 204 << "";
        QTest::newRow("adding a member twice") << "u1" << "POST" << "/members" << QJsonObject{{"userId", "u4"}} << 409 << "Уже в чате";
        // Deleting belongs to the owner: even the widest admin mask in this group does not allow
        // it.
        QTest::newRow("admin cannot delete the group") << "u2" << "DELETE" << "" << QJsonObject{} << 403 << no;
        // %34 is the digit 4, so the path names u4 and has to work just as the plain form does.
        QTest::newRow("a percent-encoded member id")
            << "u1" << "PUT" << "/members/u%34/role" << QJsonObject{{"userId", "u4"}, {"role", "Admin"}} << 204 << "";
        QTest::newRow("details admin switches protection") << "u3" << "PUT" << "/protected" << QJsonObject{{"enabled", true}} << 204 << "";
        QTest::newRow("member cannot switch protection") << "u4" << "PUT" << "/protected" << QJsonObject{{"enabled", true}} << 403 << no;
        QTest::newRow("details admin sets auto-delete") << "u3" << "PUT" << "/auto-delete" << QJsonObject{{"seconds", 86400}} << 204 << "";
        // The owner sends it, so the refusal rests on the link's format: the slashes and dots are
        // outside the permitted characters.
        QTest::newRow("a link with a slash refused")
            << "u1" << "PUT" << "/link" << QJsonObject{{"link", "a/../b"}} << 400 << "Ссылка: от 5 до 32 знаков — латиница, цифры и «_»";
        QTest::newRow("details admin saves a link") << "u3" << "PUT" << "/link" << QJsonObject{{"link", "prava_group"}} << 204 << "";
    }

    // Runs one row and removes its group afterwards. Only the server's data is involved, so no
    // reload() is needed.
    void rightsTable()
    {
        QFETCH(QString, actor);
        QFETCH(QString, verb);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        dev::ChatRoom &r = rightsGroup();
        const QString id = r.id;
        const Answer a = as(actor, verb.toLatin1(), QStringLiteral("/chats/") + id + path, body);
        // Compared ahead of the status, because the first mismatch ends the test and the service's
        // wording explains more than a number.
        QCOMPARE(a.error, error);
        QCOMPARE(a.status, status);
        chats().rooms.remove(id);
    }

    // A new admin does not receive the appointing right by default: 0x40 is absent from the
    // everyday 0x13, so it does not appear even though u5 holds it. What is left of 0x13 within
    // 0x41 is 0x1.
    void appointmentStartsWithinTheAppointersRights()
    {
        dev::ChatRoom &r = rightsGroup();
        const QString id = r.id;
        QCOMPARE(as("u5", "PUT", QStringLiteral("/chats/%1/members/u4/role").arg(id), {{"userId", "u4"}, {"role", "Admin"}}).status, 204);
        dev::ChatMember *m = memberOf(*chats().room(id), QStringLiteral("u4"));
        QCOMPARE(m->role, QStringLiteral("Admin"));
        QCOMPARE(m->adminPermissions, 0x1); // everyday rights 0x13, cut to u5's 0x41
        // The service must record the acting user as the appointer. Without that entry the
        // demotion below would be refused, as it is for u2 with u3 in the rights table.
        QCOMPARE(chats().room(id)->appointedBy.value(QStringLiteral("u4")), QStringLiteral("u5"));
        // u5 appointed u4, so u5 may now demote it.
        QCOMPARE(as("u5", "PUT", QStringLiteral("/chats/%1/members/u4/role").arg(id), {{"userId", "u4"}, {"role", "Member"}}).status, 204);
        chats().rooms.remove(id);
    }

    void banRemovesMembershipAndBlocksAdding()
    {
        dev::ChatRoom &r = rightsGroup();
        const QString id = r.id;
        QCOMPARE(as("u1", "POST", QStringLiteral("/chats/%1/bans/u4").arg(id)).status, 204);
        QVERIFY(!chats().isMember(*chats().room(id), QStringLiteral("u4")));
        // Even the owner cannot add a banned person; the ban has to be lifted first.
        const Answer refused = as("u1", "POST", QStringLiteral("/chats/%1/members").arg(id), {{"userId", "u4"}});
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.error, QStringLiteral("Пользователь заблокирован в этом чате"));
        QCOMPARE(as("u1", "DELETE", QStringLiteral("/chats/%1/bans/u4").arg(id)).status, 204);
        // Lifting the ban does not bring the membership back, so this add is answered with 204 and
        // not with the 409 given for someone already in the chat.
        QCOMPARE(as("u1", "POST", QStringLiteral("/chats/%1/members").arg(id), {{"userId", "u4"}}).status, 204);
        QVERIFY(chats().isMember(*chats().room(id), QStringLiteral("u4")));
        chats().rooms.remove(id);
    }

    // The expected results follow one rule: bits the editor does not show come from the old mask,
    // and the shown ones from the checkboxes. With 0x1FF, the shown bits 0xFF and only 0x01
    // checked, 0x100 is kept and the result is 0x101.
    void savedMaskKeepsHiddenBits_data()
    {
        QTest::addColumn<int>("old");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("checked");
        QTest::addColumn<int>("saved");
        // Taken from the row tables themselves and not written as constants, so the two masks
        // follow when a right is added to a table.
        const int admin = rights::shownBits(rights::adminRightRows());
        const int member = rights::shownBits(rights::memberPermissionRows());
        QTest::newRow("owner saves 255 unchanged") << 255 << admin << 0xF7 << 255;
        // The hidden bit was off before and must not be switched on: the result is just the two
        // checked bits.
        QTest::newRow("admin bit 0x8 stays off") << 0x1 << admin << 0x3 << 0x3;
        QTest::newRow("member bits above 0x80 stay") << 0x1FF << member << 0x01 << 0x101;
        QTest::newRow("nothing checked clears only the shown bits") << 0x3FF << member << 0 << 0x300;
    }

    void savedMaskKeepsHiddenBits()
    {
        QFETCH(int, old);
        QFETCH(int, shown);
        QFETCH(int, checked);
        QFETCH(int, saved);
        QCOMPARE(rights::savedMask(old, shown, checked), saved);
    }

    void sectionsByRights_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("topics");
        QTest::addColumn<QStringList>("sections");
        QTest::newRow("owner of a group with topics")
            << "Group" << "Owner" << 255 << true
            << QStringList{"Сведения", "Тип группы", "Настройки", "Права участников", "Темы", "Администраторы", "Чёрный список"};
        // A channel has no section for member permissions, even for its owner, and its type
        // section is worded for a channel.
        QTest::newRow("owner of a channel")
            << "Channel" << "Owner" << 255 << false
            << QStringList{"Сведения", "Тип канала", "Настройки", "Администраторы", "Чёрный список"};
        // The group has topics here, yet the section for them stays hidden, since 0x40 opens the
        // administrators' page and nothing else.
        QTest::newRow("admin with appointing only") << "Group" << "Admin" << 0x40 << true << QStringList{"Администраторы"};
        QTest::newRow("admin with banning only") << "Group" << "Admin" << 0x80 << false << QStringList{"Чёрный список"};
        // Without rights the navigation holds one placeholder entry and is not left empty.
        QTest::newRow("member") << "Group" << "Member" << 0 << false << QStringList{"Нет прав"};
    }

    void sectionsByRights()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(int, mask);
        QFETCH(bool, topics);
        QFETCH(QStringList, sections);
        // The room is created with u2 as owner and u1 as plain member. That already fits the
        // "Member" row, so the branches below deal only with the other two roles.
        dev::ChatRoom &r = chats().createRoom(type, QStringLiteral("Разделы"), QStringLiteral("u2"), {"u1", "u3"});
        r.hasTopics = topics;
        dev::ChatMember *me = memberOf(r, QStringLiteral("u1"));
        if (role == QLatin1String("Owner")) {
            // The ownership is moved: u2 steps down so that the room does not end up with two
            // owners.
            memberOf(r, QStringLiteral("u2"))->role = QStringLiteral("Member");
            me->role = role;
        } else if (role == QLatin1String("Admin")) {
            me->role = role;
            me->adminPermissions = mask;
        }
        const QString id = r.id;
        // The role and mask are changed on the server before the load, because the dialog decides
        // on its sections from the store's copy.
        QVERIFY(reload());
        Managed managed(host, id);
        ManageChatDialog &d = *managed;
        QCOMPARE(navTexts(d), sections);
        chats().rooms.remove(id);
        // Loads once more so that the store drops the removed room before the next row.
        QVERIFY(reload());
    }

    void appointingPicksTheChosenNamesake()
    {
        dev::ChatRoom &r = chats().createRoom(QStringLiteral("Group"), QStringLiteral("Тёзки"), QStringLiteral("u1"), {"u10", "u11"});
        const QString id = r.id;
        QVERIFY(reload());
        Managed managed(host, id);
        ManageChatDialog &d = *managed;
        d.show();
        QWidget *page = pageTitled(d, QStringLiteral("Администраторы"));
        QVERIFY(page);
        QStringList offered;
        // Set up before the click, since the picker only appears because of it. A failed QVERIFY
        // inside the callback leaves just the callback, so the outcome is checked again outside
        // through offered.
        onModal([&offered](QWidget *w) {
            auto *picker = qobject_cast<QInputDialog *>(w);
            QVERIFY(picker);
            offered = picker->comboBoxItems();
            // The choice is made by position, because both entries read the same. If the dialog
            // went by the label, it would find u10 and the checks below would fail.
            picker->findChild<QComboBox *>()->setCurrentIndex(1);
            picker->accept();
        });
        buttonNamed(page, QStringLiteral("Назначить администратора"))->click();
        QTRY_COMPARE(offered, (QStringList{"Иван Петров", "Иван Петров"}));
        // The second of two namesakes, in id order, not the first one with the same label.
        QTRY_COMPARE(memberOf(*chats().room(id), QStringLiteral("u11"))->role, QStringLiteral("Admin"));
        QCOMPARE(memberOf(*chats().room(id), QStringLiteral("u10"))->role, QStringLiteral("Member"));
        QTRY_COMPARE(statusOf(&d), QStringLiteral("Назначен(а)"));
        // The rows follow the store: the owner, then the new admin with its buttons.
        QTRY_COMPARE(page->findChildren<QFrame *>(QStringLiteral("row")).size(), 2);
        chats().rooms.remove(id);
    }

    void rowsWaitForTheRightsDialogToClose()
    {
        dev::ChatRoom &r = rightsGroup();
        const QString id = r.id;
        QVERIFY(reload());
        Managed managed(host, id);
        ManageChatDialog &d = *managed;
        d.show();
        QWidget *page = pageTitled(d, QStringLiteral("Администраторы"));
        // The owner u1 and the four admins u2, u3, u5 and u6. The plain member u4 has no row.
        QCOMPARE(page->findChildren<QFrame *>(QStringLiteral("row")).size(), 5);
        // The QPointer turns null the moment the button is destroyed, which is how the test
        // notices a rebuild of the rows.
        QPointer<QPushButton> rights = buttonNamed(page, QStringLiteral("Права"));
        bool survived = false;
        onModal([&](QWidget *w) {
            // Someone demotes an admin meanwhile: the list changes shape under the open dialog.
            memberOf(*chats().room(id), QStringLiteral("u3"))->role = QStringLiteral("Member");
            Store::instance()->loadChats();
            QTRY_COMPARE(Store::instance()->chat(id)->members.value(QStringLiteral("u3")).role, QStringLiteral("Member"));
            // Leaves time for a rebuild that the store's change might set off. Checking straight
            // away would also pass if the rows were about to be replaced.
            QTest::qWait(50);
            // The button that opened the rights dialog must outlive it; rebuilding the rows at
            // this point would destroy it.
            survived = !rights.isNull();
            buttonNamed(w, QStringLiteral("Отмена"))->click();
        });
        rights->click();
        QTRY_VERIFY(survived);
        // The postponed rebuild does happen once the dialog has closed: u3 is no longer an admin,
        // so four of the five rows remain.
        QTRY_COMPARE(page->findChildren<QFrame *>(QStringLiteral("row")).size(), 4);
        chats().rooms.remove(id);
    }

    void rightsSavesKeepHiddenBits()
    {
        dev::ChatRoom &r = rightsGroup();
        // 0x49 contains the hidden 0x8 next to two shown rights. Ticking 0x2 in the editor has to
        // give 0x4B, not 0x43.
        memberOf(r, QStringLiteral("u2"))->adminPermissions = 0x8 | 0x1 | 0x40;
        // 0x100 lies above the bits that have a checkbox on the member permissions page.
        r.memberPermissions = 0x1FF;
        const QString id = r.id;
        QVERIFY(reload());
        // Copies, so that a later load of the store cannot change what the editor is given.
        const Chat chat = *Store::instance()->chat(id);
        const Person admin = chat.members.value(QStringLiteral("u2"));
        QCOMPARE(admin.adminPermissions, 0x49);
        onModal([](QWidget *w) {
            // Checkboxes are found by their "bit" property and not by their label, so a change of
            // wording does not affect this.
            for (QCheckBox *box : w->findChildren<QCheckBox *>())
                if (box->property("bit").toInt() == 0x2)
                    box->setChecked(true);
            buttonNamed(w, QStringLiteral("Сохранить"))->click();
        });
        ManageChatDialog::editAdmin(host, chat, admin);
        // It shows without waiting: the answer above runs, and the dialog closes, a few turns later.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
        QCOMPARE(memberOf(*chats().room(id), QStringLiteral("u2"))->adminPermissions, 0x8 | 0x1 | 0x2 | 0x40);

        // Opened only after the admin's rights have been saved, to go through the second editor,
        // the one for member permissions, in the same group.
        Managed managed(host, id);

        ManageChatDialog &d = *managed;
        QWidget *page = pageTitled(d, QStringLiteral("Права участников"));
        for (QCheckBox *box : page->findChildren<QCheckBox *>())
            if (box->property("bit").toInt() == 0x1)
                box->setChecked(false);
        buttonNamed(page, QStringLiteral("Сохранить"))->click();
        QTRY_COMPARE(statusOf(&d), QStringLiteral("Права сохранены"));
        // Unticking 0x1 takes 0x1FF to 0x1FE. Had the page saved only what it shows, 0x100 would
        // be lost and 0xFE would be left.
        QCOMPARE(chats().room(id)->memberPermissions, 0x1FE);
        chats().rooms.remove(id);
    }

    void adminRightsEditorOnlyOffersHeldRights()
    {
        dev::ChatRoom &r = rightsGroup();
        const QString id = r.id;
        QVERIFY(reload());
        // Only this copy is altered to make u1 an admin with two rights; in the store u1 stays the
        // owner. The editor goes by the chat it is handed.
        Chat chat = *Store::instance()->chat(id);
        chat.myRole = QStringLiteral("Admin");
        chat.myAdminPermissions = 0x40 | 0x10;
        QList<int> enabled;
        onModal([&enabled](QWidget *w) {
            for (QCheckBox *box : w->findChildren<QCheckBox *>())
                if (box->isEnabled())
                    enabled.append(box->property("bit").toInt());
            buttonNamed(w, QStringLiteral("Отмена"))->click();
        });
        ManageChatDialog::editAdmin(host, chat, chat.members.value(QStringLiteral("u3")));
        // It shows without waiting: the answer above runs, and the dialog closes, a few turns later.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
        // u3 holds 0x1, which the acting admin lacks, so that box is disabled too: a right one
        // does not have can be neither given nor withdrawn. The order is that of the checkboxes in
        // the dialog.
        QCOMPARE(enabled, (QList<int>{0x10, 0x40}));
        chats().rooms.remove(id);
    }

    void banListShowsAndLiftsBans()
    {
        dev::ChatRoom &r = rightsGroup();
        const QString id = r.id;
        // Banned through the service and not by writing to the room's data, so that the entry is
        // made the way a real ban is, with the date that the row shows.
        QCOMPARE(as("u1", "POST", QStringLiteral("/chats/%1/bans/u4").arg(id)).status, 204);
        QVERIFY(reload());
        Managed managed(host, id);
        ManageChatDialog &d = *managed;
        QWidget *page = pageTitled(d, QStringLiteral("Чёрный список"));
        // The bans are asked for when the page is built and arrive later, hence the waiting
        // comparison.
        QTRY_COMPARE(page->findChildren<QFrame *>(QStringLiteral("row")).size(), 1);
        const QString today = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy"));
        bool dated = false;
        for (QLabel *l : page->findChildren<QLabel *>(QStringLiteral("muted")))
            dated = dated || l->text() == QStringLiteral("заблокирован(а) ") + today;
        QVERIFY(dated);
        buttonNamed(page, QStringLiteral("Разблокировать"))->click();
        QTRY_COMPARE(statusOf(&d), QStringLiteral("Разблокирован(а)"));
        QTRY_COMPARE(page->findChildren<QFrame *>(QStringLiteral("row")).size(), 0);
        bool empty = false;
        // The labels are searched anew on each attempt, because the page puts up the message only
        // after the list has been emptied.
        QTRY_VERIFY((empty = [&] {
            for (QLabel *l : page->findChildren<QLabel *>(QStringLiteral("muted")))
                if (l->text() == QStringLiteral("Никто не заблокирован."))
                    return true;
            return false;
        }()));
        QVERIFY(chats().room(id)->banned.isEmpty());
        chats().rooms.remove(id);
    }

    void aBanListWithoutAnyoneToShowSaysSo()
    {
        // The service lists entries whose person has no id: nothing could be lifted from them.
        dev::ChatRoom &r = rightsGroup();
        const QString id = r.id;
        // The empty id is written straight into the server's data, as no request could ban a
        // person without an id.
        r.banned.insert(QString());
        QVERIFY(reload());
        Managed managed(host, id);
        ManageChatDialog &d = *managed;
        QWidget *page = pageTitled(d, QStringLiteral("Чёрный список"));
        auto said = [page] {
            for (QLabel *l : page->findChildren<QLabel *>(QStringLiteral("muted")))
                if (l->text() == QStringLiteral("Никто не заблокирован."))
                    return true;
            return false;
        };
        QTRY_VERIFY(said());
        // Checked only after the message has appeared. A page still waiting for its answer could
        // have no rows either, and the check would then prove nothing.
        QCOMPARE(page->findChildren<QFrame *>(QStringLiteral("row")).size(), 0);
        QVERIFY(!buttonNamed(page, QStringLiteral("Разблокировать")));
        chats().rooms.remove(id);
    }

    void addingRetriesOnlyThoseNotAdded()
    {
        // u8 and u9 share a chat with u1, so the pool offers them; u9 is banned from the target.
        dev::ChatRoom &met = chats().createRoom(QStringLiteral("Group"), QStringLiteral("Знакомые"), QStringLiteral("u1"), {"u8", "u9"});
        dev::ChatRoom &r = chats().createRoom(QStringLiteral("Group"), QStringLiteral("Цель"), QStringLiteral("u1"), {"u2"});
        r.banned.insert(QStringLiteral("u9"));
        const QString metId = met.id, id = r.id;
        QVERIFY(reload());
        // Empties the log so that the count at the end covers only the requests of this dialog.
        server->clearRequestLog();
        QStringList listed;
        onModal([&](QWidget *w) {
            auto *list = w->findChild<QListWidget *>(QStringLiteral("candidates"));
            auto *search = w->findChild<QLineEdit *>(QStringLiteral("search"));
            // The full list is noted before a search narrows it; the checks on who must not be
            // offered use this copy.
            for (int i = 0; i < list->count(); ++i)
                listed.append(list->item(i)->data(Qt::UserRole).toString());
            search->setText(QStringLiteral("@ве")); // filters by "ве": Вера only
            QCOMPARE(list->count(), 1);
            // u9 is ticked while the filter is on. The count of two further down shows that the
            // tick outlives the change of filter.
            list->item(0)->setCheckState(Qt::Checked);
            search->clear();
            // u8 is looked up by id, because the order of the list changes with the ticks and a
            // fixed row would not be reliable.
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->data(Qt::UserRole).toString() == QLatin1String("u8"))
                    list->item(i)->setCheckState(Qt::Checked);
            QCOMPARE(statusOf(w), QStringLiteral("Выбрано: 2"));
            // Ticked people lead the list.
            QCOMPARE(list->item(0)->checkState(), Qt::Checked);
            buttonNamed(w, QStringLiteral("Добавить"))->click();
            // One round sends both people: u8 is added and u9 refused. The dialog shows the
            // refusal and stays open, so that the user can try again.
            QTRY_COMPARE(statusOf(w), QStringLiteral("Пользователь заблокирован в этом чате"));
            QVERIFY(w->isVisible());
            // The second round ends with the very same text. Without clearing the label, the next
            // QTRY_COMPARE would pass at once on the old message, and the dialog would be closed
            // before the retry was answered.
            w->findChild<QLabel *>(QStringLiteral("status"), Qt::FindDirectChildrenOnly)->clear();
            buttonNamed(w, QStringLiteral("Добавить"))->click();
            QTRY_COMPARE(statusOf(w), QStringLiteral("Пользователь заблокирован в этом чате"));
            buttonNamed(w, QStringLiteral("Отмена"))->click();
        });
        ManageChatDialog::addMembers(host, id);
        // It shows without waiting: the answer above runs, and the dialog closes, a few turns later.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
        QVERIFY(!listed.contains(QStringLiteral("u1")));   // not oneself
        QVERIFY(!listed.contains(QStringLiteral("u2")));   // not a member
        QVERIFY(!listed.contains(QStringLiteral("u7")));   // not a bot
        QVERIFY(listed.contains(QStringLiteral("u8")));
        // The refusal of u9 does not undo the successful add of u8.
        QVERIFY(chats().isMember(*chats().room(id), QStringLiteral("u8")));
        QStringList bodies;
        for (const dev::LoggedRequest &req : server->requestLog())
            if (req.method == "POST" && req.path.endsWith(QLatin1String("/members")))
                bodies.append(QJsonDocument::fromJson(req.body).object().value("userId").toString());
        // Sorted because the test is about how often each person was sent, not about the order of
        // the requests.
        bodies.sort();
        // u8 once; u9 twice (the first round and the retry).
        QCOMPARE(bodies, (QStringList{"u8", "u9", "u9"}));
        chats().rooms.remove(id);
        chats().rooms.remove(metId);
    }

    void searchWaitsForAPauseAndTwoLetters()
    {
        // Пётр (u8) shares no chat with u1: only the service's user search can offer him.
        dev::ChatRoom &r = chats().createRoom(QStringLiteral("Group"), QStringLiteral("Поиск"), QStringLiteral("u1"), {"u2"});
        const QString id = r.id;
        QVERIFY(reload());
        server->clearRequestLog();
        // Time passes for the dialog only through advance(), which lets the pause before a search
        // be tested to the millisecond. It has to be installed before the dialog opens.
        ManualClock clock;
        Clock::install(&clock);
        const auto searches = [this] {
            QStringList out;
            for (const dev::LoggedRequest &req : server->requestLog())
                if (req.path == QLatin1String("/api/users/search"))
                    out.append(QUrlQuery(req.query).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded));
            return out;
        };
        QStringList listed;
        onModal([&](QWidget *w) {
            auto *list = w->findChild<QListWidget *>(QStringLiteral("candidates"));
            auto *search = w->findChild<QLineEdit *>(QStringLiteral("search"));
            // One letter is too short: even after a full second on the clock no request goes out.
            search->setText(QStringLiteral("П"));
            clock.advance(1000);
            // This wait is in real time. It lets a request that was wrongly sent reach the log, so
            // that the empty result means something.
            QTest::qWait(50);
            QCOMPARE(searches(), QStringList());
            // The leading @ is not part of the query: two letters remain, and the service receives
            // "Пё".
            search->setText(QStringLiteral("@Пё"));
            clock.advance(399);
            QTest::qWait(50);
            QCOMPARE(searches(), QStringList());
            // 399 ms were not enough; the one that makes it 400 sets the search off.
            clock.advance(1);
            QTRY_COMPARE(searches(), QStringList{QStringLiteral("Пё")});
            QTRY_COMPARE(list->count(), 1);
            listed.append(list->item(0)->data(Qt::UserRole).toString());
            buttonNamed(w, QStringLiteral("Отмена"))->click();
        });
        ManageChatDialog::addMembers(host, id);
        // It shows without waiting: the answer above runs, and the dialog closes, a few turns later.
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
        // The manual clock is a local of this test, so it must not stay installed after the test
        // returns.
        Clock::install(nullptr);
        QCOMPARE(listed, QStringList{QStringLiteral("u8")});
        chats().rooms.remove(id);
    }

    // The dialog goes (its account ended) while a question, a file dialog or a line to fill in
    // is open over it: nothing was waiting in a loop of its own, so the program lives, and the
    // answer given afterwards to nobody acts on nothing.
    void whatIsOpenOverTheDialogGoesWithIt_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("delete question") << QStringLiteral("Удалить группу");
        QTest::newRow("photo file dialog") << QStringLiteral("Сменить снимок");
    }
    void whatIsOpenOverTheDialogGoesWithIt()
    {
        QFETCH(QString, button);
        dev::ChatRoom &r = rightsGroup();
        const QString id = r.id;
        QVERIFY(reload());
        // Held by a plain QPointer and not by Managed, because the destruction of the dialog is
        // the very thing this test performs.
        QPointer<ManageChatDialog> dialog = ManageChatDialog::open(host, id);
        QWidget *page = pageTitled(*dialog, QStringLiteral("Сведения"));
        buttonNamed(page, button)->click();
        // Which of the two appears depends on the row: deleting asks through a question card,
        // changing the photo opens a file dialog. The check below accepts either.
        QPointer<QuestionCard> card = questions::shown();
        QPointer<QFileDialog> files = dialog->findChild<QFileDialog *>();
        QVERIFY(card || (files && files->isVisible()));
        dialog->close(); // as the session closes it, then deletes it
        delete dialog.data();
        // The file dialog is a child of the dialog and dies with it at once. The question card may
        // take a few turns of the event loop, hence the waiting check for it.
        QVERIFY(!files);
        QTRY_VERIFY(!card);
        QTest::qWait(100);
        // The group is still there, so the unanswered delete question was not taken as a yes.
        QVERIFY(chats().room(id));
        QVERIFY(!QApplication::activeModalWidget());
        chats().rooms.remove(id);
    }

    void topicsRoundTrip()
    {
        dev::ChatRoom &r = rightsGroup();
        r.hasTopics = true;
        const QString id = r.id;
        QVERIFY(reload());
        Managed managed(host, id);
        ManageChatDialog &d = *managed;
        d.show();
        QWidget *page = pageTitled(d, QStringLiteral("Темы"));
        QVERIFY(page);
        const auto rows = [page] { return page->findChildren<QFrame *>(QStringLiteral("row")); };
        QCOMPARE(rows().size(), 0);

        buttonNamed(page, QStringLiteral("Новая тема"))->click();
        // The spaces are there on purpose: the topic's label further down shows the name trimmed.
        QVERIFY(questions::answer(QuestionCard::Yes, QStringLiteral("  Релиз  ")));
        // Creating a topic asks twice, first for the name and then for the icon. The second card
        // must already be open when the first answer returns.
        QuestionCard *icon = questions::shown();
        QVERIFY(icon);
        icon->findChild<QLineEdit *>(QStringLiteral("topicIcon"))->setText(QStringLiteral("🚀"));
        icon->answer(QuestionCard::Yes);
        QTRY_COMPARE(rows().size(), 1);
        QCOMPARE(statusOf(&d), QStringLiteral("Тема создана"));
        QCOMPARE(rows().first()->findChild<QLabel *>()->text(), QStringLiteral("🚀  Релиз"));

        buttonNamed(rows().first(), QStringLiteral("Переименовать"))->click();
        QVERIFY(questions::shown());
        // The rename question starts with the bare name. If the icon were part of it, saving would
        // write the icon into the name.
        QCOMPARE(questions::shown()->line()->text(), QStringLiteral("Релиз"));
        QVERIFY(questions::answer(QuestionCard::Yes, QStringLiteral("Релиз 2")));
        // While the rows are rebuilt there may be none for a moment, and first() needs a list that
        // is not empty. The size is therefore tested on every attempt, with an empty string
        // standing for "not yet".
        QTRY_COMPARE(rows().size() == 1 ? rows().first()->findChild<QLabel *>()->text() : QString(), QStringLiteral("🚀  Релиз 2"));

        buttonNamed(rows().first(), QStringLiteral("Удалить"))->click();
        QVERIFY(questions::answer(QuestionCard::Yes));
        QTRY_COMPARE(rows().size(), 0);
        QVERIFY(chats().topicsOf(id).isEmpty());
        chats().rooms.remove(id);
    }

    void switchesKeepEditsMadeElsewhere()
    {
        dev::ChatRoom &r = rightsGroup();
        const QString id = r.id;
        QVERIFY(reload());
        Managed managed(host, id);
        ManageChatDialog &d = *managed;
        // Renamed after the dialog was built (the details page saves through the same route).
        chats().room(id)->name = QStringLiteral("Переименована");
        Store::instance()->loadChats();
        // Waits for the name itself: reload() compares only ids and would return before the new
        // name had arrived.
        QTRY_COMPARE(Store::instance()->chat(id)->name, QStringLiteral("Переименована"));
        QWidget *page = pageTitled(d, QStringLiteral("Тип группы"));
        page->findChildren<QRadioButton *>().first()->setChecked(true); // public
        QTRY_COMPARE(statusOf(&d), QStringLiteral("Тип изменён"));
        QVERIFY(chats().room(id)->isPublic);
        // Switching the type also saves the chat's details. If the dialog sent the name it was
        // built with, "Права" would overwrite the newer name here.
        QCOMPARE(chats().room(id)->name, QStringLiteral("Переименована"));
        chats().rooms.remove(id);
    }

    void anIdThatCannotGoIntoAPathSendsNothing()
    {
        // This chat exists only in the store, not on the server. Put into a path unchecked, its id
        // would climb out with ".." and end at another route, with the question mark cutting off
        // the rest.
        Chat odd;
        odd.id = QStringLiteral("../chats/c1/leave?");
        odd.type = QStringLiteral("Group");
        odd.name = QStringLiteral("Странная");
        odd.myRole = QStringLiteral("Owner");
        Store::instance()->chats.append(odd);
        server->clearRequestLog();
        {
            Managed managed(host, odd.id);
            ManageChatDialog &d = *managed;
            QWidget *page = pageTitled(d, QStringLiteral("Сведения"));
            buttonNamed(page, QStringLiteral("Сохранить"))->click();
            // Compared without waiting: the refusal comes within the click, before a request could
            // have been answered.
            QCOMPARE(statusOf(&d), QStringLiteral("Неверный идентификатор"));
            // Gives a request that was sent after all the time to show up in the log examined
            // below.
            QTest::qWait(100);
        }
        for (const dev::LoggedRequest &r : server->requestLog())
            QVERIFY2(!r.path.contains(QLatin1String("leave")), qPrintable(r.path));
        // The made-up chat is taken out of the store by hand, since the other tests expect the
        // store to match the server.
        Store::instance()->chats.removeIf([](const Chat &c) { return c.name == QLatin1String("Странная"); });
    }

    void detailsSaveTrimsAndRefusesEmptyNames()
    {
        dev::ChatRoom &r = rightsGroup();
        const QString id = r.id;
        QVERIFY(reload());
        Managed managed(host, id);
        ManageChatDialog &d = *managed;
        QWidget *page = pageTitled(d, QStringLiteral("Сведения"));
        auto *name = page->findChild<QLineEdit *>();
        name->setText(QStringLiteral("   "));
        buttonNamed(page, QStringLiteral("Сохранить"))->click();
        // A name of spaces alone is empty after trimming. The message is there as soon as the
        // click returns, so the dialog refuses it without asking the service.
        QCOMPARE(statusOf(&d), QStringLiteral("Нужно название"));
        name->setText(QStringLiteral("  Новое  "));
        page->findChild<QPlainTextEdit *>()->setPlainText(QStringLiteral(" о нас \n"));
        buttonNamed(page, QStringLiteral("Сохранить"))->click();
        QTRY_COMPARE(statusOf(&d), QStringLiteral("Сохранено"));
        QCOMPARE(chats().room(id)->name, QStringLiteral("Новое"));
        // Both ends are trimmed, including the line break at the end of the description, while the
        // space between the words stays.
        QCOMPARE(chats().room(id)->description, QStringLiteral("о нас"));
        QVERIFY(buttonNamed(page, QStringLiteral("Удалить группу")));
        chats().rooms.remove(id);
    }
};

VORN_TEST_MAIN(TestChatAdmin, QApplication, QStringLiteral("VornArdis"))
#include "tst_chatadmin.moc"
