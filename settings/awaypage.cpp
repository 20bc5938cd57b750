// The status and business hours editor (a VIP feature the service decides) and the business page.
#include "settings/settingswindow.h"

#include "settings/settingskit.h"

#include "core/api.h"
#include "core/jsonread.h"
#include "services/away.h"
#include "store/store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <memory>

namespace {

// Builds the editor for a user's status and opening hours, and a business page that links to it.
// awayPage shows a loading label, requests the record and creates the editor's widgets only inside
// the reply. The widgets hold the user's input, with the day rows and the business switch kept in
// shared pointers that outlive that reply. Saving reads them all and sends the full record, not
// just the differences. Times travel as minutes after midnight and are turned into clock times for
// the editors and back on saving.
struct DayRow
{
    QCheckBox *box = nullptr;
    QTimeEdit *fromEdit = nullptr;
    QTimeEdit *toEdit = nullptr;
    int day = 1; // 1 = Monday … 7 = Sunday
};

// Blank text becomes null, so a field holding only spaces is sent as no text; other text is sent
// trimmed.
QJsonValue textOrNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

// Tells whether the reply may be overwritten by another status template: it is empty or equals one
// of them exactly. One altered character makes it the user's own text.
bool isDefaultReply(const QString &text)
{
    if (text.isEmpty())
        return true;
    for (const away::Kind &kind : away::kinds())
        if (kind.text == text)
            return true;
    return false;
}

QTimeEdit *timeEdit(QWidget *parent, int minutes)
{
    // Takes minutes after midnight: 540 shows 09:00. The clamp matters because QTime wraps at
    // midnight, so 1440 would show as 00:00; it becomes 1439, or 23:59.
    auto *edit = new QTimeEdit(QTime(0, 0).addSecs(qBound(0, minutes, 1439) * 60), parent);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    return edit;
}

} // namespace

QWidget *SettingsWindow::awayPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("Статус и часы работы"), &body);
    QWidget *host = body->parentWidget();
    auto *status = new QLabel(QStringLiteral("Загрузка…"), host);
    status->setObjectName(QStringLiteral("status"));
    body->addWidget(status);
    body->addStretch(1);
    QPointer<SettingsWindow> self(this);

    // The callback is tied to host, not to the window, because it fills this page's layout and
    // label.
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/me/away"), guarded(host, [self, body, host, status](const Reply &reply) {
        if (!reply.ok()) {
            status->setText(reply.errorText());
            return;
        }
        status->clear();
        const QJsonObject record = reply.data().toObject();
        // Widgets go between the status label and the stretch. With the label at 0, the first
        // lands at 1, the next at 2, and the stretch keeps getting pushed to the end. The order of
        // the add calls is thus the order on screen.
        int at = body->indexOf(status) + 1;
        auto add = [&](QWidget *w) { body->insertWidget(at++, w); };
        // A missing flag counts as no VIP; the page then gets only the explanation and the buy
        // button.
        if (!record.value(QStringLiteral("vip")).toBool(false)) {
            add(mutedLabel(QStringLiteral("Статус с автоответом и часы работы с автоответом в нерабочее время — "
                                          "возможности VIP."),
                           host));
            auto *buy = new QPushButton(QStringLiteral("Купить VIP"), host);
            buy->setObjectName(QStringLiteral("primary"));
            QObject::connect(buy, &QPushButton::clicked, host, [self] {
                if (self)
                    self->openShopBot();
            });
            add(buy);
            return;
        }

        add(capsLabel(QStringLiteral("Статус"), host));
        auto *kind = new QComboBox(host);
        kind->addItem(QStringLiteral("Нет"), QString());
        for (const away::Kind &k : away::kinds())
            kind->addItem(k.icon + QLatin1Char(' ') + k.title, k.key);
        const int kindAt = kind->findData(jsonString(record, "statusKind"));
        // findData gives -1 for an unknown kind, so that case, like an empty one, selects "Нет" at
        // index 0.
        kind->setCurrentIndex(kindAt > 0 ? kindAt : 0);
        add(kind);
        auto *title = new QLineEdit(jsonString(record, "statusText").left(30), host);
        title->setMaxLength(30);
        title->setPlaceholderText(QStringLiteral("Название статуса, например «На встрече»"));
        // The status name belongs to the "custom" kind only; the handler below applies the same
        // rule when the kind changes.
        title->setVisible(kind->currentData().toString() == QLatin1String("custom"));
        add(title);
        const QDateTime loadedUntil = parseTime(jsonString(record, "statusUntil"));
        auto *until = new QComboBox(host);
        // Offered only when the record has an end time. It is then the first entry and the
        // selected one, so saving without touching this box keeps the loaded end; otherwise the
        // first entry is "Без срока".
        if (loadedUntil.isValid())
            until->addItem(QStringLiteral("Как сейчас: ") + away::untilText(loadedUntil), QStringLiteral("keep"));
        until->addItem(QStringLiteral("Без срока"), QStringLiteral("none"));
        until->addItem(QStringLiteral("1 час"), QStringLiteral("1h"));
        until->addItem(QStringLiteral("4 часа"), QStringLiteral("4h"));
        until->addItem(QStringLiteral("До конца дня"), QStringLiteral("today"));
        until->addItem(QStringLiteral("Неделя"), QStringLiteral("week"));
        until->setCurrentIndex(0);
        add(until);
        auto *reply_ = new QPlainTextEdit(jsonString(record, "statusReply"), host);
        reply_->setPlaceholderText(QStringLiteral("Автоответ при статусе. Пусто — без автоответа"));
        reply_->setFixedHeight(72);
        add(reply_);

        add(capsLabel(QStringLiteral("Бизнес"), host));
        // Shared by the switch callback, which writes it, and the save handler, which reads it.
        auto businessOn = std::make_shared<bool>(record.value(QStringLiteral("businessOn")).toBool(false));
        QVBoxLayout *hourRows = nullptr;
        QFrame *hoursCard = cardFrame(host, &hourRows);
        auto days = std::make_shared<QList<DayRow>>();
        const QList<away::Hours> hours = away::parseHours(record.value(QStringLiteral("businessHours")));
        for (const away::Weekday &w : away::weekdays()) {
            DayRow row;
            // The weekday list uses 0 for Sunday, while the rows and the hours records use 7.
            row.day = w.day == 0 ? 7 : w.day;
            // Points into hours, which lives until the loop is done. The search does not stop at
            // the first match, so of two entries for one day the later one is shown.
            const away::Hours *found = nullptr;
            for (const away::Hours &h : hours)
                if (h.day == row.day)
                    found = &h;
            auto *line = new QWidget(hoursCard);
            auto *l = new QHBoxLayout(line);
            l->setContentsMargins(14, 4, 14, 4);
            row.box = new QCheckBox(w.name, line);
            row.box->setChecked(found);
            row.fromEdit = timeEdit(line, found ? found->from : 9 * 60);
            // The editor cannot show 24:00, so an end of 1440 appears as 23:59, and saving turns
            // 23:59 back into 1440. A day without hours is prefilled with 09:00 to 18:00 but stays
            // disabled.
            row.toEdit = timeEdit(line, found ? (found->to == 1440 ? 1439 : found->to) : 18 * 60);
            row.fromEdit->setEnabled(found);
            row.toEdit->setEnabled(found);
            l->addWidget(row.box, 1);
            l->addWidget(row.fromEdit);
            l->addWidget(new QLabel(QStringLiteral("–"), line));
            l->addWidget(row.toEdit);
            QObject::connect(row.box, &QCheckBox::toggled, row.fromEdit, &QWidget::setEnabled);
            QObject::connect(row.box, &QCheckBox::toggled, row.toEdit, &QWidget::setEnabled);
            hourRows->addWidget(line);
            days->append(row);
        }
        hoursCard->setVisible(*businessOn);
        add(switchRow(host, QStringLiteral("Часы работы"),
                      QStringLiteral("Видны в профиле — «Открыто до 18:00»; вне их — автоответ"), *businessOn,
                      [businessOn, hoursCard, days](bool on) {
                          *businessOn = on;
                          hoursCard->setVisible(on);
                          bool any = false;
                          for (const DayRow &d : *days)
                              any = any || d.box->isChecked();
                          // Switching on with no day ticked selects Monday to Friday, and the
                          // toggled connections enable their time fields. If at least one day is
                          // ticked, the selection is left alone.
                          if (on && !any)
                              for (const DayRow &d : *days)
                                  if (d.day <= 5)
                                      d.box->setChecked(true);
                      }));
        add(hoursCard);
        auto *zone = new QComboBox(host);
        for (const away::Zone &z : away::zones())
            zone->addItem(z.title, z.id);
        QString zoneId = jsonString(record, "businessTimeZone");
        if (zoneId.isEmpty())
            zoneId = QStringLiteral("Europe/Moscow");
        // A zone id not in the list gives -1, which qMax turns into the first entry.
        zone->setCurrentIndex(qMax(0, zone->findData(zoneId)));
        add(zone);
        auto *outside = new QPlainTextEdit(jsonString(record, "businessAwayText"), host);
        outside->setPlaceholderText(QStringLiteral("Автоответ в нерабочее время. Пусто — без автоответа"));
        outside->setFixedHeight(72);
        add(outside);
        add(mutedLabel(QStringLiteral("Автоответ уходит в личных сообщениях — одному человеку не чаще раза в 4 часа. "
                                      "Статус важнее часов работы."),
                       host));
        auto *save = new QPushButton(QStringLiteral("Сохранить"), host);
        save->setObjectName(QStringLiteral("primary"));
        add(save);

        // Connected only now, so filling the editor changed nothing the user had.
        QObject::connect(kind, &QComboBox::currentIndexChanged, host, [kind, title, reply_] {
            const QString key = kind->currentData().toString();
            title->setVisible(key == QLatin1String("custom"));
            // A reply the user wrote is kept when the kind changes; only an empty or unaltered
            // template text is replaced. Choosing "Нет" leaves the text as it is.
            if (key.isEmpty() || !isDefaultReply(reply_->toPlainText()))
                return;
            for (const away::Kind &k : away::kinds())
                if (k.key == key)
                    reply_->setPlainText(k.text);
        });
        QPointer<QLabel> statusLabel(status);
        QObject::connect(save, &QPushButton::clicked, host, [self, kind, title, until, reply_, businessOn, days, zone,
                                                              outside, loadedUntil, statusLabel] {
            if (!self)
                return;
            const QString key = kind->currentData().toString();
            const QString choice = until->currentData().toString();
            const QDateTime now = QDateTime::currentDateTime();
            // Stays invalid for "none", which is later sent as null. The other choices count from
            // the moment Save is pressed, not from when they were picked.
            QDateTime end;
            if (choice == QLatin1String("keep"))
                end = loadedUntil;
            else if (choice == QLatin1String("1h"))
                end = now.addSecs(3600);
            else if (choice == QLatin1String("4h"))
                end = now.addSecs(14400);
            else if (choice == QLatin1String("today"))
                end = QDateTime(now.date(), QTime(23, 59));
            else if (choice == QLatin1String("week"))
                end = now.addDays(7);
            QJsonArray ranges;
            for (const DayRow &d : *days) {
                // Unticked days are left out of the array; that is how a closed day is expressed.
                if (!d.box->isChecked())
                    continue;
                const QTime to = d.toEdit->time();
                // Milliseconds divided by 60000 give minutes: 09:00 is 32400000 ms, hence 540.
                ranges.append(QJsonObject{{"day", d.day},
                                          {"from", d.fromEdit->time().msecsSinceStartOfDay() / 60000},
                                          {"to", to == QTime(23, 59) ? 1440 : to.msecsSinceStartOfDay() / 60000}});
            }
            const QJsonValue null(QJsonValue::Null);
            // Each key is sent on every save. With no status, the kind, text and end are null
            // while the reply text still goes along, and the hours are sent even when the business
            // switch is off.
            const QJsonObject body{
                {"statusKind", key.isEmpty() ? null : QJsonValue(key)},
                {"statusText", key == QLatin1String("custom") ? textOrNull(title->text()) : null},
                {"statusUntil", key.isEmpty() || !end.isValid() ? null
                                                                 : QJsonValue(end.toUTC().toString(Qt::ISODateWithMs))},
                {"statusReply", textOrNull(reply_->toPlainText())},
                {"businessOn", *businessOn},
                {"businessHours", ranges},
                {"businessTimeZone", zone->currentData().toString()},
                {"businessAwayText", textOrNull(outside->toPlainText())},
            };
            if (statusLabel)
                statusLabel->setText(QStringLiteral("Сохраняем…"));
            // Tied to the window rather than the page, so the callback can still run after the
            // page is gone; the label may not exist then and is checked first.
            Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me/away"), body,
                                        guarded(self, [statusLabel](const Reply &r) {
                                            if (statusLabel)
                                                statusLabel->setText(r.ok() ? QStringLiteral("Сохранено") : r.errorText());
                                            // Runs after a failed save as well as a good one,
                                            // outside the label check.
                                            away::forget(Store::instance()->myId());
                                        }));
        });
    }));
    return page;
}

// Needs no request of its own: the feature rows are fixed, and only the hours row and the button
// at the bottom respond to clicks.
QWidget *SettingsWindow::businessPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("ВорнАрдис для Бизнеса"), &body);
    QWidget *host = body->parentWidget();
    body->addWidget(capsLabel(QStringLiteral("Что уже работает"), host));
    QVBoxLayout *rows = nullptr;
    QFrame *card = cardFrame(host, &rows);
    // Each entry holds an icon name, a title and a subtitle. The icon names are ASCII, but the
    // Cyrillic texts must be read with fromUtf8 or they would come out garbled.
    const char *const lines[][3] = {
        {"channel", "Канал с постами и комментариями", "Новости, статистика просмотров и охвата"},
        {"group", "Группа с правами и темами", "Администраторы, права участников, разделы"},
        {"settings", "Бот для приёма обращений", "Создаётся у BotFather, отвечает за вас"},
    };
    for (const auto &line : lines) {
        auto *row = new Row(QLatin1String(line[0]), QString::fromUtf8(line[1]), QString::fromUtf8(line[2]), card, false, false);
        makeInert(row);
        rows->addWidget(row);
    }
    QPointer<SettingsWindow> self(this);
    auto *hours = new Row(QStringLiteral("clock"), QStringLiteral("Часы работы и автоответ"),
                          QStringLiteral("В профиле — «Открыто до 18:00»; вне часов — автоответ. С VIP"), card, false, true);
    // The editor is created on each click rather than in advance, so every opening requests the
    // current record.
    hours->onClick = [self] {
        if (self)
            self->push(self->awayPage());
    };
    rows->addWidget(hours);
    body->addWidget(card);
    body->addWidget(mutedLabel(QStringLiteral("Канал, группа и бот доступны каждому. Часы работы и автоответ — с VIP. "
                                              "Напишите нам, если чего-то не хватает."),
                               host));
    body->addSpacing(8);
    auto *write = new QPushButton(QStringLiteral("Написать нам"), host);
    write->setObjectName(QStringLiteral("primary"));
    connect(write, &QPushButton::clicked, this, [self] {
        if (self)
            self->feedback(QStringLiteral("Написать нам"));
    });
    body->addWidget(write);
    body->addStretch(1);
    return page;
}
