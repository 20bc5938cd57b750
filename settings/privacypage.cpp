// Who may see the phone, the birthday and the last-seen time, and who may write or add the user:
// read once, each change written at once. A refused change goes back to what the service keeps,
// and "Сохранено" shows only while no change of this visit has failed.
#include "settings/settingswindow.h"

#include "settings/settingskit.h"

#include "core/api.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace {

struct Item
{
    // Name of the field both in the settings read by GET and in the single-field body of each PUT.
    const char *key;
    const char *title;
    const char *icon;
    // Adds Никто to the menu; without it the choice is everyone or contacts. Of the six items only
    // messagesPolicy goes without.
    bool allowNobody;
};

// Shown in this order. The count passed with the table at the section() call is written by hand,
// so a new entry needs it raised as well.
const Item seeItems[] = {
    {"phoneVisibility", "Номер телефона", "phone", true},
    {"birthDateVisibility", "День рождения", "cake", true},
    {"lastSeenVisibility", "Время в сети", "clock", true},
};
const Item contactItems[] = {
    {"messagesPolicy", "Писать сообщения", "send", false},
    {"groupsPolicy", "Добавлять в группы", "group", true},
    {"channelsPolicy", "Добавлять в каналы", "channel", true},
};

// Values other than nobody and contacts, the empty string included, come out as Все.
QString choiceTitle(const QString &value)
{
    if (value == QLatin1String("nobody"))
        return QStringLiteral("Никто");
    if (value == QLatin1String("contacts"))
        return QStringLiteral("Мои контакты");
    return QStringLiteral("Все");
}

// The property holds the service's value, which is passed to the menu as the current choice; value
// holds the title the user sees. Setting both here keeps them in step.
void showChoice(Row *row, const QString &value)
{
    row->setProperty("choice", value);
    row->value = choiceTitle(value);
    row->update();
}

// What the page keeps between replies: the rows, and per key the value the service holds and
// how many of its changes are still on the way.
struct PrivacyState
{
    QList<QPair<QString, QPointer<Row>>> rows;
    // Changed only by a successful reply, never by a click, so it is what a refused change falls
    // back to.
    QHash<QString, QString> stored;
    QHash<QString, int> pending;
    int failedPending = 0; // failures since the last time nothing was on the way
    // Sum of all pending counts; zero marks the end of a batch of changes.
    int inFlight = 0;
};

} // namespace

QWidget *SettingsWindow::privacyPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("Конфиденциальность"), &body);
    QWidget *host = body->parentWidget();
    auto *status = new QLabel(QStringLiteral("Загружаем…"), host);
    status->setObjectName(QStringLiteral("status"));
    // Shared by the row handlers and the replies, which outlive this function. It points to the
    // rows only weakly, so a handler that holds the state and the state that lists the rows don't
    // keep each other alive.
    auto state = std::make_shared<PrivacyState>();
    QPointer<QLabel> statusLabel(status);

    auto section = [&](const QString &title, const Item *items, int count) {
        body->addWidget(capsLabel(title, host));
        QVBoxLayout *rows = nullptr;
        QFrame *card = cardFrame(host, &rows);
        for (int i = 0; i < count; ++i) {
            const Item &item = items[i];
            auto *row = new Row(QLatin1String(item.icon), QString::fromUtf8(item.title), QString(), card, false, true);
            row->value = QStringLiteral("…");
            row->setProperty("choice", QString());
            // Stays off until the first read succeeds, so a choice can't be made against an
            // unknown value. If the read fails, the row keeps its … and stays disabled.
            row->setEnabled(false);
            const QString key = QLatin1String(item.key);
            QList<QPair<QString, QString>> choices{{QStringLiteral("Все"), QStringLiteral("everyone")},
                                                   {QStringLiteral("Мои контакты"), QStringLiteral("contacts")}};
            if (item.allowNobody)
                choices.append({QStringLiteral("Никто"), QStringLiteral("nobody")});
            QPointer<Row> guard(row);
            row->onClick = [guard, key, choices, state, statusLabel] {
                if (!guard)
                    return;
                choiceMenu(guard, choices, guard->property("choice").toString(),
                           [guard, key, state, statusLabel](const QString &picked, const QString &) {
                               if (!guard)
                                   return;
                               // The pick shows at once, before the service answers; the reply
                               // below confirms it or takes it back.
                               showChoice(guard, picked);
                               if (statusLabel)
                                   statusLabel->setText(QStringLiteral("Сохраняем…"));
                               // Counted before the request goes out, so a reply finds its own
                               // change in the counters.
                               ++state->pending[key];
                               ++state->inFlight;
                               Api::instance()->authorized(
                                   QStringLiteral("PUT"), QStringLiteral("/users/me/privacy"), QJsonObject{{key, picked}},
                                   guarded(guard, [guard, key, picked, state, statusLabel](const Reply &reply) {
                                       // Both counters drop first, as the tests below ask what is
                                       // still on the way. Example: everyone is stored, the user
                                       // picks contacts, then nobody. The first reply stores
                                       // contacts and leaves pending at 1, so the row still shows
                                       // nobody; if the second is refused, pending is 0 and the
                                       // row goes back to contacts.
                                       --state->pending[key];
                                       --state->inFlight;
                                       if (reply.ok()) {
                                           state->stored.insert(key, picked);
                                       } else {
                                           ++state->failedPending;
                                           if (statusLabel)
                                               statusLabel->setText(reply.errorText());
                                       }
                                       // Once the last change of this item is answered the row
                                       // shows what the service keeps.
                                       if (state->pending.value(key) == 0 && guard)
                                           showChoice(guard, state->stored.value(key));
                                       // With two changes out, a refusal of the first sets
                                       // failedPending to 1, so the success of the second leaves
                                       // the error text standing.
                                       if (reply.ok() && state->failedPending == 0 && statusLabel)
                                           statusLabel->setText(QStringLiteral("Сохранено"));
                                       // The batch is over, so its failures no longer hold back
                                       // Сохранено for the next change. Resetting before the test
                                       // above would let the last success hide an earlier error.
                                       if (state->inFlight == 0)
                                           state->failedPending = 0;
                                   }));
                           });
            };
            rows->addWidget(row);
            state->rows.append({key, QPointer<Row>(row)});
        }
        body->addWidget(card);
        body->addSpacing(8);
    };
    section(QStringLiteral("Кто может видеть"), seeItems, 3);
    section(QStringLiteral("Кто может связаться"), contactItems, 3);
    body->addWidget(mutedLabel(QStringLiteral("Настройки применяются ко всем, кроме тех, с кем у вас уже есть переписка. "
                                              "Время в сети VIP видят и у тех, кто его скрыл."),
                               host));
    body->addSpacing(6);
    body->addWidget(status);
    body->addStretch(1);

    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/me/privacy"),
                          guarded(status, [state, statusLabel](const Reply &reply) {
                              if (!reply.ok()) {
                                  statusLabel->setText(reply.errorText());
                                  return;
                              }
                              const QJsonObject data = reply.data().toObject();
                              for (const auto &[key, row] : state->rows) {
                                  // Lower case, because choiceTitle and the menu values are
                                  // lower-case: CONTACTS would otherwise read as Все.
                                  const QString value = data.value(key).toString().toLower();
                                  state->stored.insert(key, value);
                                  if (!row)
                                      continue;
                                  showChoice(row, value);
                                  row->setEnabled(true);
                              }
                              statusLabel->clear();
                          }));
    return page;
}
