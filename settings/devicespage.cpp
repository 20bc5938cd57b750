// The account's sessions: this device and the others, each other one can be ended, or all of
// them at once. The refresh token names this device to the service; it travels in the query of
// the list request (the service expects it there), so that address is never written to a log.
#include "settings/settingswindow.h"

#include "settings/settingskit.h"

#include "core/api.h"
#include "core/jsonread.h"
#include "core/sessionstore.h"
#include "services/restpath.h"
#include "ui/avatar.h"
#include "ui/questioncard.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLayoutItem>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Removes everything a previous load put into the list. Widgets are deleted through the event
// loop, since the layout item does not own them, and nested layouts are emptied before their item
// is deleted.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

} // namespace

// Matches on parts of the device name, ignoring case. Phones are tested before browsers, so
// "Chrome on Android" gets the phone icon and not the link one; a name that matches nothing gets
// the settings icon.
QString sessionIcon(const QString &name)
{
    const QString lower = name.toLower();
    if (lower.contains(QLatin1String("android")) || lower.contains(QLatin1String("iphone")))
        return QStringLiteral("phone");
    for (const char *browser : {"chrome", "edge", "firefox", "safari"})
        if (lower.contains(QLatin1String(browser)))
            return QStringLiteral("link");
    return QStringLiteral("settings");
}

// Builds the line under a device name: a state or a time, then whichever of country and address
// the service sent. The current session returns early, as it is online by definition and needs no
// time.
QString sessionStatus(const QJsonObject &session)
{
    QStringList place;
    for (const char *key : {"country", "ipAddress"})
        if (!jsonString(session, key).isEmpty())
            place << jsonString(session, key);
    // The leading separator belongs to the suffix, so a session without a place ends cleanly after
    // the time.
    const QString suffix = place.isEmpty() ? QString() : QStringLiteral(" · ") + place.join(QStringLiteral(" · "));
    if (session.value(QStringLiteral("isCurrent")).toBool(false))
        return QStringLiteral("в сети") + suffix;
    // A session without a last use falls back to the time it was created.
    QString time = jsonString(session, "lastUsedAt");
    if (time.isEmpty())
        time = jsonString(session, "createdAt");
    return timeLabel(parseTime(time)) + suffix;
}

QWidget *SettingsWindow::devicesPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("Устройства"), &body);
    QWidget *host = body->parentWidget();
    body->addWidget(mutedLabel(QStringLiteral("Подключить ещё один компьютер: откройте ВорнАрдис на нём и отсканируйте "
                                              "QR-код телефоном — Профиль → Устройства → Подключить устройство."),
                               host));
    body->addSpacing(6);
    // The list has to be added to body before loadDevices() runs: only then does its
    // parentWidget() return host, which loadDevices() uses both as the parent of new widgets and
    // as the sign that the page still exists.
    auto *list = new QVBoxLayout;
    list->setSpacing(6);
    body->addLayout(list);
    body->addSpacing(6);
    auto *endAll = new QPushButton(QStringLiteral("Завершить все другие сеансы"), host);
    endAll->setObjectName(QStringLiteral("danger"));
    body->addWidget(endAll, 0, Qt::AlignLeft);
    body->addStretch(1);

    QPointer<SettingsWindow> self(this);
    // Two separate lifetimes are watched: the window, which runs the reload, and the page, which
    // owns the list layout. The list itself is a raw pointer and may be touched only while host is
    // alive.
    QPointer<QWidget> alive(host);
    connect(endAll, &QPushButton::clicked, host, [self, alive, list] {
        if (!self)
            return;
        QuestionCard::confirm(self, QStringLiteral("Завершить другие сеансы?"),
                              QStringLiteral("На всех других устройствах придётся войти заново."), QStringLiteral("Завершить"),
                              [self, alive, list] {
                                  // The refresh token is read when the user confirms, not when the
                                  // page is built, so the request carries the one stored at that
                                  // moment. The reply's result is ignored and the list is loaded
                                  // again either way, so it shows what the service really holds.
                                  Api::instance()->authorized(QStringLiteral("DELETE"), QStringLiteral("/auth/sessions"),
                                                              QJsonObject{{"currentToken", SessionStore::instance().refreshToken}},
                                                              guarded(self, [self, alive, list](const Reply &) {
                                                                  if (alive)
                                                                      self->loadDevices(list);
                                                              }));
                              }, QuestionCard::Danger);
    });
    loadDevices(list);
    return page;
}

// Fetches the sessions and rebuilds the list from scratch. It runs when the page opens and again
// after each attempt to end sessions; the old rows stay visible until the reply arrives.
void SettingsWindow::loadDevices(QVBoxLayout *list)
{
    QPointer<SettingsWindow> self(this);
    QPointer<QWidget> alive(list->parentWidget());
    // Percent-encoding keeps characters with a meaning in a query from changing it: "a+b" is sent
    // as "a%2Bb". The result is plain ASCII, so fromLatin1 loses nothing.
    const QString token = QString::fromLatin1(SessionStore::instance().refreshToken.toUtf8().toPercentEncoding());
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/auth/sessions?currentToken=") + token,
                          guarded(this, [self, alive, list](const Reply &reply) {
        // Comes before any use of list, because the window can outlive the page the request was
        // made for.
        if (!alive)
            return;
        QWidget *host = alive;
        clearLayout(list);
        if (!reply.ok()) {
            list->addWidget(mutedLabel(reply.errorText(), host));
            return;
        }
        QList<QJsonObject> current, others;
        for (const QJsonValue &v : reply.data().toArray()) {
            const QJsonObject session = v.toObject();
            (session.value(QStringLiteral("isCurrent")).toBool(false) ? current : others).append(session);
        }
        // Adds a caption and a card, or nothing at all for an empty group. Capturing by reference
        // is fine here because it is called only within this handler, while host and list are in
        // scope.
        auto addSection = [&](const QString &title, const QList<QJsonObject> &sessions) {
            if (sessions.isEmpty())
                return;
            list->addWidget(capsLabel(title, host));
            QVBoxLayout *rows = nullptr;
            QFrame *card = cardFrame(host, &rows);
            for (const QJsonObject &session : sessions) {
                QString name = jsonString(session, "deviceName");
                if (name.isEmpty())
                    name = QStringLiteral("Устройство");
                auto *box = new QWidget(card);
                auto *line = new QHBoxLayout(box);
                line->setContentsMargins(0, 0, 8, 0);
                auto *row = new Row(sessionIcon(name), name, sessionStatus(session), box, false, false);
                makeInert(row);
                line->addWidget(row, 1);
                // This device gets no button, so its own session cannot be ended from a row.
                if (!session.value(QStringLiteral("isCurrent")).toBool(false)) {
                    // Only a plain id makes a path of one session: an empty or odd one would
                    // reach another route ("/auth/sessions/" ends them all).
                    const QString segment = pathSegment(jsonString(session, "id"));
                    if (!segment.isEmpty()) {
                        auto *end = new QPushButton(QStringLiteral("Завершить"), box);
                        end->setObjectName(QStringLiteral("end"));
                        end->setCursor(Qt::PointingHandCursor);
                        line->addWidget(end);
                        // The closure copies the id and the pointers but not the row or the
                        // button, because the reload deletes both.
                        QObject::connect(end, &QPushButton::clicked, box, [self, alive, list, segment] {
                            if (!self)
                                return;
                            Api::instance()->call(QStringLiteral("DELETE"), QStringLiteral("/auth/sessions/") + segment,
                                                  guarded(self, [self, alive, list](const Reply &) {
                                                      if (alive)
                                                          self->loadDevices(list);
                                                  }));
                        });
                    }
                }
                rows->addWidget(box);
            }
            list->addWidget(card);
            list->addSpacing(6);
        };
        addSection(QStringLiteral("Это устройство"), current);
        addSection(QStringLiteral("Другие устройства"), others);
        // Shown even when the current device is listed, so the page says outright that there is
        // nothing else to end.
        if (others.isEmpty())
            list->addWidget(mutedLabel(QStringLiteral("Других активных сеансов нет."), host));
    }));
}
