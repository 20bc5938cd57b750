// The profile editor: name, user name, about text, birthday and city, saved with one PUT of the
// changed keys; the phone shown read-only; deleting the account after two confirmations.
#include "settings/settingswindow.h"

#include "settings/settingskit.h"

#include "core/api.h"
#include "core/clock.h"
#include "core/jsonread.h"
#include "store/store.h"
#include "ui/datepicker.h"
#include "ui/icons.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// Fills a profile form from the loaded account, tracks what the user alters and sends only that.
// Two shared structs carry the state: edit follows the widgets, saved holds what counts as stored,
// and hasChanges compares them to switch the Save button. Handlers write edit first and call
// updateSaveState after it, because that lambda reads edit. A good reply moves the sent values
// into saved before the button is worked out again. The structs sit in shared pointers held by the
// lambdas, so they outlive accountPage. Account deletion uses none of this state.
constexpr int bioLimit = 500;

// One set of form values, used for the live edit, the stored state and the snapshot of a running
// save. Text fields are compared by value, while birthday and city rely on their changed flags.
struct Edit
{
    QString displayName;
    QString username;
    QString bio;
    // An invalid date means that no birthday is set; saving it sends null.
    QDate birthDate;
    bool birthDateChanged = false;
    QString city;
    QString cityRegion;
    // Filled only when a city is picked from the search, not from the loaded profile. They are
    // sent only with cityChanged set and a non-empty city, so the initial zeros stay out of the
    // request.
    double cityLat = 0;
    double cityLon = 0;
    bool cityChanged = false;
};

// Drops outer spaces and each "@", wherever it stands, so " @anna " and "anna" both give "anna"
// and typing the sign alone does not count as a change.
QString plainUsername(const QString &typed)
{
    return typed.trimmed().remove(QLatin1Char('@'));
}

// Normalises only the edit side, so saved must already hold trimmed texts and a plain user name.
// With "Anna" stored, "Anna " is no change. The two flags are taken as they are, without comparing
// dates or cities.
bool hasChanges(const Edit &edit, const Edit &saved)
{
    return edit.displayName.trimmed() != saved.displayName || plainUsername(edit.username) != saved.username
           || edit.bio.trimmed() != saved.bio || edit.birthDateChanged || edit.cityChanged;
}

// The query value percent-encoded as UTF-8, unreserved characters kept.
QString encodedQuery(const QString &text)
{
    // The encoded bytes are pure ASCII, so reading them as Latin-1 loses nothing. "я" becomes
    // "%D1%8F", and a typed "&" becomes "%26" instead of starting another query parameter.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

// Joins the non-empty parts only, so no stray dash or comma appears: name "Казань" with region
// "Татарстан" and country "Россия" gives "Казань — Татарстан, Россия", and a name alone stays as
// it is.
QString cityLine(const QJsonObject &city)
{
    const QString name = jsonString(city, "name");
    QStringList rest;
    for (const char *key : {"region", "country"})
        if (!jsonString(city, key).isEmpty())
            rest << jsonString(city, key);
    return rest.isEmpty() ? name : name + QStringLiteral(" — ") + rest.join(QStringLiteral(", "));
}

// The "@" drawn as the user name field's leading mark.
QIcon atIcon()
{
    // 40 device pixels square at ratio 2; the 28 px of the glyph are device pixels too.
    QPixmap pixmap(40, 40);
    // Must come before the painter is created, which then works in logical units: 40 device pixels
    // at ratio 2 make the 20 by 20 rectangle used below.
    pixmap.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Theme::instance().muted);
    p.setFont(Theme::instance().font(14, 400));
    p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("@"));
    // Ends painting before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

// The account goes for good once the service confirms; the window then signs out.
void deleteAccount(QPointer<SettingsWindow> self)
{
    // Reached only after both confirmations in accountPage; nothing here asks again.
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/users/me/delete"), QJsonObject(),
                                guarded(self, [self](const Reply &reply) {
                                    // A cancelled request ends quietly, with neither an error card
                                    // nor a sign-out.
                                    if (reply.cancelled)
                                        return;
                                    if (reply.ok()) {
                                        // Closing comes first, so listeners of signOut run after
                                        // the window has been told to close. A failed request
                                        // leaves the window open and shows the error instead.
                                        SettingsWindow *window = self;
                                        window->close();
                                        emit window->signOut();
                                        return;
                                    }
                                    QuestionCard::inform(self, QStringLiteral("Не получилось"), reply.errorText());
                                }));
}

} // namespace

// Builds the whole page in one pass and returns it without waiting for any request. The handlers
// reach the form values through the shared edit and saved, never through locals of this method by
// reference.
QWidget *SettingsWindow::accountPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("Редактировать профиль"), &body);
    // Parent for the labels and cards that go straight into the body; it relies on headedPage
    // having set body.
    QWidget *host = body->parentWidget();
    body->setSpacing(4);
    const Theme &theme = Theme::instance();

    auto edit = std::make_shared<Edit>();
    // Name and user name come from the Store's record, the other values from the window's own JSON
    // object me. Both are therefore loaded again after a save.
    const Person &person = Store::instance()->me;
    edit->displayName = person.displayName;
    edit->username = person.username;
    edit->bio = jsonString(me, "bio");
    edit->city = jsonString(me, "city");
    edit->cityRegion = jsonString(me, "cityRegion");
    edit->birthDate = parseTime(jsonString(me, "birthDate")).date();
    auto saved = std::make_shared<Edit>(*edit);
    // Brings the baseline to the form hasChanges expects. Without it, a stored name with a
    // trailing space would turn Save on as soon as a field was touched.
    saved->displayName = saved->displayName.trimmed();
    saved->username = plainUsername(saved->username);
    saved->bio = saved->bio.trimmed();
    const QString phone = jsonString(me, "phoneNumber");
    const bool verified = me.value(QStringLiteral("isPhoneVerified")).toBool(false);

    auto *save = new QPushButton(QStringLiteral("Сохранить"), page);
    save->setObjectName(QStringLiteral("headerAction"));
    save->setEnabled(false);
    save->setCursor(Qt::PointingHandCursor);
    // Relies on headedPage placing its header layout as the first item of the page; if that item
    // is not a layout, the button is not added to it.
    if (auto *header = page->layout()->itemAt(0)->layout())
        header->addWidget(save);
    // Created early because the lambdas below capture it; it joins the layout only at the end,
    // under the delete card.
    auto *status = new QLabel(host);
    status->setObjectName(QStringLiteral("status"));
    status->setAlignment(Qt::AlignHCenter);
    // The request callbacks are tied to the window, which can outlive this page, so the button and
    // label are held by pointers that turn null once the widgets are destroyed.
    QPointer<QPushButton> saveButton(save);
    QPointer<QLabel> statusLabel(status);

    // Single place where edits reach the button. The status text is cleared only when something
    // differs from saved, so "Сохранено" stays until the next real change, and typing a value and
    // undoing it turns Save off again.
    auto updateSaveState = [edit, saved, saveButton, statusLabel] {
        const bool changed = hasChanges(*edit, *saved);
        if (saveButton)
            saveButton->setEnabled(changed);
        if (changed && statusLabel)
            statusLabel->clear();
    };

    // This helper and the three after it capture locals by reference, so they may be called only
    // while the page is being built and must not be stored in a handler.
    auto addSection = [&](const QString &title) {
        body->addSpacing(14);
        body->addWidget(capsLabel(title, host));
        body->addSpacing(4);
    };
    auto fieldRow = [&](QFrame *card, QVBoxLayout *cardLayout, const QString &icon, QWidget *editor, bool separator) {
        auto *row = new QWidget(card);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(19, 2, 12, 2);
        line->setSpacing(17);
        auto *mark = new QLabel(row);
        mark->setPixmap(iconPixmap(icon, 22, theme.muted, 2));
        // A multi-line editor is taller than its icon, so the icon goes to the top beside the
        // first line: a 10 px margin plus the 22 px picture gives the fixed height of 32. Other
        // editors get a centred icon.
        if (qobject_cast<QPlainTextEdit *>(editor)) {
            mark->setContentsMargins(0, 10, 0, 0);
            mark->setFixedSize(22, 32);
            line->addWidget(mark, 0, Qt::AlignTop);
        } else {
            mark->setFixedSize(22, 22);
            line->addWidget(mark, 0, Qt::AlignVCenter);
        }
        line->addWidget(editor, 1);
        cardLayout->addWidget(row);
        if (separator) {
            auto *rule = new QFrame(card);
            rule->setFixedHeight(1);
            // The 58 px indent starts the rule where the editor starts: 19 left margin, 22 icon
            // and 17 spacing. Change it together with those numbers.
            rule->setStyleSheet(QStringLiteral("background: %1; margin-left: 58px;").arg(theme.border.name()));
            cardLayout->addWidget(rule);
        }
    };
    // Makes a clickable row with a clear button beside it and returns both. The title starts
    // empty, so the caller has to run its show lambda once, as showBirthday and showCity do, and
    // set onClick itself.
    auto pickerRow = [&](QVBoxLayout *cardLayout, const QString &icon) {
        auto *box = new QWidget(cardLayout->parentWidget());
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 8, 0);
        line->setSpacing(0);
        auto *row = new Row(icon, QString(), QStringLiteral("Нажмите, чтобы изменить"), box, false, false);
        line->addWidget(row, 1);
        auto *clear = new QPushButton(box);
        clear->setObjectName(QStringLiteral("icon"));
        clear->setIcon(tintedIcon(QStringLiteral("close"), theme.muted, theme.danger));
        clear->setIconSize(QSize(18, 18));
        clear->setFixedSize(32, 32);
        clear->setCursor(Qt::PointingHandCursor);
        clear->setToolTip(QStringLiteral("Убрать"));
        line->addWidget(clear);
        cardLayout->addWidget(box);
        return std::make_pair(row, clear);
    };
    auto addHint = [&](const QString &text) {
        QLabel *hint = mutedLabel(text, host);
        hint->setContentsMargins(12, 4, 12, 0);
        body->addWidget(hint);
    };

    // ---- the main fields
    addSection(QStringLiteral("Основное"));
    QVBoxLayout *mainRows = nullptr;
    QFrame *mainCard = cardFrame(host, &mainRows);
    auto *name = new QLineEdit(edit->displayName, mainCard);
    name->setObjectName(QStringLiteral("inCard"));
    name->setMaxLength(64);
    name->setPlaceholderText(QStringLiteral("Отображаемое имя"));
    fieldRow(mainCard, mainRows, QStringLiteral("person"), name, true);
    auto *username = new QLineEdit(edit->username, mainCard);
    username->setObjectName(QStringLiteral("inCard"));
    // The limit applies to the text as typed, so an "@" entered by hand takes one of the 32 places
    // although it is stripped on saving.
    username->setMaxLength(32);
    username->setPlaceholderText(QStringLiteral("Никнейм"));
    username->addAction(atIcon(), QLineEdit::LeadingPosition);
    fieldRow(mainCard, mainRows, QStringLiteral("link"), username, false);
    body->addWidget(mainCard);
    addHint(QStringLiteral("По никнейму вас найдут без номера: латиница, цифры и «_»."));

    // ---- about
    addSection(QStringLiteral("О себе"));
    QVBoxLayout *bioRows = nullptr;
    QFrame *bioCard = cardFrame(host, &bioRows);
    // QPlainTextEdit has no length limit of its own, so bioLimit is enforced in the textChanged
    // handler further down.
    auto *bio = new QPlainTextEdit(edit->bio, bioCard);
    bio->setObjectName(QStringLiteral("inCard"));
    bio->setPlaceholderText(QStringLiteral("Расскажите о себе"));
    bio->setFixedHeight(84);
    fieldRow(bioCard, bioRows, QStringLiteral("info"), bio, false);
    body->addWidget(bioCard);
    auto *counter = new QLabel(host);
    counter->setObjectName(QStringLiteral("muted"));
    counter->setAlignment(Qt::AlignRight);
    counter->setContentsMargins(0, 2, 12, 0);
    body->addWidget(counter);
    // Counts the untrimmed text in UTF-16 units, the same measure the limit check uses, so an
    // emoji outside the basic plane adds 2. It reads edit, which must be updated before the call.
    auto showBioCount = [edit, counter] { counter->setText(QStringLiteral("%1 / %2").arg(edit->bio.size()).arg(bioLimit)); };
    showBioCount();
    addHint(QStringLiteral("Видно всем, кто открывает ваш профиль."));

    // ---- birthday
    addSection(QStringLiteral("День рождения"));
    QVBoxLayout *birthdayRows = nullptr;
    QFrame *birthdayCard = cardFrame(host, &birthdayRows);
    auto [birthdayRow, birthdayClear] = pickerRow(birthdayRows, QStringLiteral("cake"));
    body->addWidget(birthdayCard);
    addHint(QStringLiteral("Друзья увидят уведомление в день вашего рождения."));
    // The init captures are needed because C++17 does not let a lambda capture structured bindings
    // by their plain names.
    auto showBirthday = [edit, birthdayRow = birthdayRow, birthdayClear = birthdayClear] {
        birthdayRow->title = edit->birthDate.isValid()
                                 ? QLocale(QLocale::Russian).toString(edit->birthDate, QStringLiteral("d MMMM yyyy"))
                                 : QStringLiteral("Не указан");
        // The title is assigned as a plain field, so a repaint is requested here.
        birthdayRow->update();
        birthdayClear->setVisible(edit->birthDate.isValid());
    };
    showBirthday();
    QPointer<SettingsWindow> self(this);
    birthdayRow->onClick = [self, edit, showBirthday, updateSaveState] {
        if (!self)
            return;
        // With no birthday set the picker starts at 1 January 2000; that date enters edit only if
        // the user confirms it.
        const QDate initial = edit->birthDate.isValid() ? edit->birthDate : QDate(2000, 1, 1);
        DatePicker::pick(self, QStringLiteral("День рождения"), initial, QDate::currentDate(),
                         [edit, showBirthday, updateSaveState](QDate date) {
                             edit->birthDate = date;
                             // The flag alone marks the change, since hasChanges does not compare
                             // dates.
                             edit->birthDateChanged = true;
                             showBirthday();
                             updateSaveState();
                         });
    };
    connect(birthdayClear, &QPushButton::clicked, page, [edit, showBirthday, updateSaveState] {
        // The invalid date together with the flag makes Save send null, which is how a removal
        // differs from an untouched birthday.
        edit->birthDate = QDate();
        edit->birthDateChanged = true;
        showBirthday();
        updateSaveState();
    });

    // ---- city
    addSection(QStringLiteral("Город"));
    QVBoxLayout *cityRows = nullptr;
    QFrame *cityCard = cardFrame(host, &cityRows);
    auto [cityRow, cityClear] = pickerRow(cityRows, QStringLiteral("home"));
    body->addWidget(cityCard);
    addHint(QStringLiteral("Виден в вашем профиле. Поможет найти знакомых рядом."));
    auto showCity = [edit, cityRow = cityRow, cityClear = cityClear] {
        if (edit->city.isEmpty())
            cityRow->title = QStringLiteral("Не указан");
        else if (edit->cityRegion.isEmpty())
            cityRow->title = edit->city;
        else
            cityRow->title = edit->city + QStringLiteral(", ") + edit->cityRegion;
        cityRow->update();
        cityClear->setVisible(!edit->city.isEmpty());
    };
    showCity();
    connect(cityClear, &QPushButton::clicked, page, [edit, showCity, updateSaveState] {
        edit->city.clear();
        // The region goes with the name, so no leftover region is sent. The coordinates can stay,
        // because Save skips them for an empty city.
        edit->cityRegion.clear();
        edit->cityChanged = true;
        showCity();
        updateSaveState();
    });
    cityRow->onClick = [self, page, edit, showCity, updateSaveState] {
        if (!self)
            return;
        // On the heap and a child of the page: should the page or its account go while the
        // picker is up, the picker goes with them.
        auto *dialog = new QDialog(page);
        // The dialog owns the timer, field and list as children, so closing it frees them
        // together.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QStringLiteral("Город"));
        dialog->setStyleSheet(self->card->styleSheet());
        dialog->resize(380, 420);
        auto *column = new QVBoxLayout(dialog);
        auto *query = new QLineEdit(dialog);
        query->setPlaceholderText(QStringLiteral("Начните вводить название"));
        column->addWidget(query);
        auto *list = new QListWidget(dialog);
        column->addWidget(list, 1);
        auto *timer = new Timer(dialog);
        timer->setSingleShot(true);
        timer->setInterval(350);
        // Each keystroke restarts the 350 ms wait, so a word typed without longer pauses leads to
        // one request instead of one per letter.
        connect(query, &QLineEdit::textChanged, timer, [timer] { timer->start(); });
        connect(timer, &Timer::timeout, dialog, [dialog, query, list] {
            const QString q = query->text().trimmed();
            // One letter is not searched; old results are removed so they do not stand under a
            // query they do not match.
            if (q.size() < 2) {
                list->clear();
                return;
            }
            Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/geo/cities?q=") + encodedQuery(q),
                                  guarded(dialog, [query, list, q](const Reply &reply) {
                                      // Replies can arrive late or out of order. One for "Каз" is
                                      // dropped when the field already reads "Казань", and also
                                      // after the field was emptied, so the list matches the
                                      // current text.
                                      if (query->text().trimmed() != q)
                                          return;
                                      list->clear();
                                      for (const QJsonValue &v : reply.data().toArray()) {
                                          const QJsonObject city = v.toObject();
                                          auto *item = new QListWidgetItem(cityLine(city), list);
                                          // The whole city object travels with the item, so take
                                          // can read the name, region and coordinates without
                                          // another request.
                                          item->setData(Qt::UserRole, city);
                                      }
                                      // This row carries no city data, which is why take ignores a
                                      // click on it.
                                      if (list->count() == 0)
                                          new QListWidgetItem(QStringLiteral("Ничего не нашлось"), list);
                                  }));
        });
        auto take = [dialog, edit, showCity, updateSaveState](QListWidgetItem *item) {
            const QJsonObject chosen = item ? item->data(Qt::UserRole).toJsonObject() : QJsonObject();
            // An empty object means the "nothing found" row or no item; the dialog then stays
            // open.
            if (chosen.isEmpty())
                return;
            edit->city = jsonString(chosen, "name");
            edit->cityRegion = jsonString(chosen, "region");
            // A missing or non-numeric coordinate becomes 0.
            edit->cityLat = chosen.value(QStringLiteral("lat")).toDouble(0);
            edit->cityLon = chosen.value(QStringLiteral("lon")).toDouble(0);
            edit->cityChanged = true;
            showCity();
            updateSaveState();
            dialog->accept();
        };
        // Activation covers the Enter key and itemClicked the single click. Where the platform
        // activates on a single click both can fire, and the second run writes the same values.
        connect(list, &QListWidget::itemActivated, dialog, take);
        connect(list, &QListWidget::itemClicked, dialog, take);
        // Returns at once instead of blocking, so the choice comes back only through take.
        dialog->open();
    };

    // ---- phone
    addSection(QStringLiteral("Телефон"));
    QVBoxLayout *phoneRows = nullptr;
    QFrame *phoneCard = cardFrame(host, &phoneRows);
    auto *phoneRow = new Row(QStringLiteral("phone"), phone.isEmpty() ? QStringLiteral("Не указан") : phone,
                             phone.isEmpty() ? QString() : QStringLiteral("Номер телефона"), phoneCard, false, false);
    // The phone is display only: it is never written to edit and no save includes it.
    makeInert(phoneRow);
    if (verified)
        phoneRow->trailIcon = QStringLiteral("shield-check");
    phoneRows->addWidget(phoneRow);
    body->addWidget(phoneCard);
    addHint(verified ? QStringLiteral("Подтверждённый номер изменить нельзя. Обратитесь в поддержку.")
                     : QStringLiteral("Добавьте номер в приложении на телефоне, чтобы друзья находили вас по контактам."));

    // ---- deleting the account
    body->addSpacing(18);
    QVBoxLayout *deleteRows = nullptr;
    QFrame *deleteCard = cardFrame(host, &deleteRows);
    auto *remove = new Row(QStringLiteral("delete"), QStringLiteral("Удалить аккаунт"), QString(), deleteCard, true, false);
    // Each step starts from the previous one's callback: the question, then the typed word, then
    // the request. Leaving either dialog without confirming sends nothing.
    remove->onClick = [self] {
        if (!self)
            return;
        QuestionCard::confirm(
            self, QStringLiteral("Удалить аккаунт?"),
            QStringLiteral("Аккаунт, переписка, снимки и подписки будут удалены навсегда. Группы и "
                           "каналы, где вы владелец, перейдут другим."),
            QStringLiteral("Удалить"),
            [self] {
                QuestionCard::askText(self, QStringLiteral("Удалить аккаунт"),
                                      QStringLiteral("Чтобы подтвердить, напишите слово УДАЛИТЬ:"), QString(),
                                      QStringLiteral("Удалить"), [self](const QString &word) {
                                          // Outer spaces and letter case are forgiven, so "
                                          // удалить " passes; another word ends the flow without a
                                          // message.
                                          if (word.trimmed().compare(QStringLiteral("УДАЛИТЬ"), Qt::CaseInsensitive) != 0)
                                              return;
                                          deleteAccount(self);
                                      });
            },
            QuestionCard::Danger);
    };
    deleteRows->addWidget(remove);
    body->addWidget(deleteCard);
    body->addSpacing(8);
    body->addWidget(status);
    body->addStretch(1);

    // ---- editing
    connect(name, &QLineEdit::textChanged, page, [edit, updateSaveState](const QString &text) {
        // Keeps the raw text, spaces included; trimming is left to hasChanges and Save so that the
        // field is not rewritten under the cursor.
        edit->displayName = text;
        updateSaveState();
    });
    connect(username, &QLineEdit::textChanged, page, [edit, updateSaveState](const QString &text) {
        edit->username = text;
        updateSaveState();
    });
    connect(bio, &QPlainTextEdit::textChanged, page, [edit, bio, showBioCount, updateSaveState] {
        QString text = bio->toPlainText();
        // For a paste that makes 520 characters, the text is cut to 500 and set again. That emits
        // textChanged at once, and the nested call, now within the limit, updates edit, counter
        // and button. The outer call must return without storing anything itself.
        if (text.size() > bioLimit) {
            text.truncate(bioLimit);
            bio->setPlainText(text); // re-enters with the cut text
            // Setting the text puts the cursor back at the start, so it is moved to the end for
            // typing to go on.
            QTextCursor cursor = bio->textCursor();
            cursor.movePosition(QTextCursor::End);
            bio->setTextCursor(cursor);
            return;
        }
        edit->bio = text;
        showBioCount();
        updateSaveState();
    });

    // ---- saving: only the changed keys; on success only what was sent counts as stored, so an
    // edit typed while the request ran stays unsaved and Save stays on for it.
    connect(save, &QPushButton::clicked, page, [self, edit, saved, saveButton, statusLabel] {
        const QString nameText = edit->displayName.trimmed();
        // An empty or blank name stops the save before anything is sent, even if other fields
        // changed.
        if (nameText.isEmpty()) {
            statusLabel->setText(QStringLiteral("Имя не может быть пустым"));
            return;
        }
        const QString usernameText = plainUsername(edit->username);
        const QString bioText = edit->bio.trimmed();
        QJsonObject changes;
        if (nameText != saved->displayName)
            changes.insert(QStringLiteral("displayName"), nameText);
        if (usernameText != saved->username)
            changes.insert(QStringLiteral("username"), usernameText);
        if (bioText != saved->bio)
            changes.insert(QStringLiteral("bio"), bioText);
        // A set date goes out as text such as "1990-05-03", a removed one as null.
        if (edit->birthDateChanged)
            changes.insert(QStringLiteral("birthDate"), edit->birthDate.isValid()
                                                            ? QJsonValue(edit->birthDate.toString(Qt::ISODate))
                                                            : QJsonValue(QJsonValue::Null));
        // A removed city is sent as two empty strings without coordinates; a picked one sends all
        // four keys.
        if (edit->cityChanged) {
            changes.insert(QStringLiteral("city"), edit->city);
            changes.insert(QStringLiteral("cityRegion"), edit->cityRegion);
            if (!edit->city.isEmpty()) {
                changes.insert(QStringLiteral("cityLat"), edit->cityLat);
                changes.insert(QStringLiteral("cityLon"), edit->cityLon);
            }
        }
        if (changes.isEmpty())
            return;
        // A snapshot, because edit goes on changing while the request runs. The reply handler must
        // compare and store these values, not the current ones.
        Edit sent = *edit;
        sent.displayName = nameText;
        sent.username = usernameText;
        sent.bio = bioText;
        // Off while the request starts; a further edit can switch it on again through
        // updateSaveState.
        saveButton->setEnabled(false);
        statusLabel->setText(QStringLiteral("Сохраняем…"));
        Api::instance()->authorized(
            QStringLiteral("PUT"), QStringLiteral("/users/me"), changes,
            guarded(self, [self, edit, saved, saveButton, statusLabel, changes, sent](const Reply &reply) {
                // On failure saved and both flags stay as they were, so pressing Save again sends
                // the same changes.
                if (!reply.ok()) {
                    if (statusLabel)
                        statusLabel->setText(reply.errorText());
                    if (saveButton)
                        saveButton->setEnabled(true);
                    return;
                }
                // Only keys that were in the request may move into saved; otherwise an edit that
                // was not sent would be taken for a stored one.
                if (changes.contains(QStringLiteral("displayName")))
                    saved->displayName = sent.displayName;
                if (changes.contains(QStringLiteral("username")))
                    saved->username = sent.username;
                if (changes.contains(QStringLiteral("bio")))
                    saved->bio = sent.bio;
                if (changes.contains(QStringLiteral("birthDate"))) {
                    saved->birthDate = sent.birthDate;
                    // If another date was picked meanwhile, the flag stays set and that date goes
                    // with the next save. The city below follows the same rule, comparing both
                    // name and region.
                    if (edit->birthDate == sent.birthDate)
                        edit->birthDateChanged = false;
                }
                if (changes.contains(QStringLiteral("city"))) {
                    saved->city = sent.city;
                    saved->cityRegion = sent.cityRegion;
                    saved->cityLat = sent.cityLat;
                    saved->cityLon = sent.cityLon;
                    if (edit->city == sent.city && edit->cityRegion == sent.cityRegion)
                        edit->cityChanged = false;
                }
                if (statusLabel)
                    statusLabel->setText(QStringLiteral("Сохранено"));
                // Set directly rather than through updateSaveState, which would erase the
                // "Сохранено" text if newer edits are pending.
                if (saveButton)
                    saveButton->setEnabled(hasChanges(*edit, *saved));
                Store::instance()->loadMe();
                self->loadMe();
            }));
    });
    return page;
}
