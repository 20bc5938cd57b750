// Questions with folding answers, the feedback form, the about page and the privacy policy. All
// texts are fixed here; only the feedback form talks to the service.
#include "settings/settingswindow.h"

#include "settings/settingskit.h"
#include "settings/updater.h"

#include "core/api.h"
#include "ui/png.h"
#include "ui/questioncard.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// Settings of this build: who answers for the program and where.
struct Staff
{
    const char *name;
    const char *role;
    // Without the @: the about page adds it to the subtitle, and the same bare string goes out
    // with openUser.
    const char *username;
};
// Name and role are decoded as UTF-8 on the about page, username as Latin-1, so a username has to
// stay plain ASCII while the other two may be Cyrillic. The contacts card gets one row per entry,
// in this order.
const Staff staff[] = {
    {"Анна Морозова", "Поддержка", "anna"},
    {"Алексей Ворнов", "Разработка", "alexey"},
};
// Plain ASCII, since the about page and the policy both decode it as Latin-1. A change here
// reaches the text on both pages and the target of the mail link.
constexpr const char *supportMail = "support@vornardis.local";

// Swaps only the path, so scheme, host and port stay those of siteAddress(). The path must start
// with a slash, as "/privacy" does: QUrl treats an address that has a host and a relative path as
// invalid.
QUrl sitePage(const QString &path)
{
    QUrl url(siteAddress());
    url.setPath(path);
    return url;
}

// With heading false the object name stays empty, which lets policyPage give the label the name
// muted afterwards.
QLabel *paragraph(const QString &text, QWidget *parent, bool heading)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A rule of the window's style sheet rather than a sheet of the label's own: each own sheet
    // makes the style engine compute that label's style apart.
    if (heading)
        label->setObjectName(QStringLiteral("paragraphHeading"));
    return label;
}

} // namespace

static QString feedbackDeviceLine()
{
    // One arg() call with three values fills the places in a single pass; with chained calls a %2
    // that happened to stand in the device text would be replaced too.
    return QStringLiteral("ВорнАрдис (%1) %2 · %3").arg(deviceText(), appVersion(), QSysInfo::prettyProductName());
}

// Each question is a Row followed by a hidden answer label in the same card, and a click on the
// row toggles the label below it. Answers fold independently, so several can be open at once.
QWidget *SettingsWindow::faqPage()
{
    // headedPage fills body through the pointer, so it has to run before body->parentWidget() is
    // read. That host becomes the parent of the page's widgets, which ties their lifetime to the
    // page.
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("Вопросы о ВорнАрдис"), &body);
    QWidget *host = body->parentWidget();
    const char *const pairs[][2] = {
        {"Как изменить никнейм?", "Щёлкните по своему снимку слева сверху → Аккаунт → поле «Никнейм» → «Сохранить»."},
        {"Как удалить сообщение?", "Правой кнопкой по сообщению → «Удалить»."},
        {"Как создать группу или канал?", "Меню ☰ слева сверху → «Новая группа» или «Новый канал»."},
        {"Как включить тёмную тему?",
         "Настройки → Темы и чаты → «Тёмная». Можно и по расписанию — ночью тёмная, днём светлая."},
        {"Как добавить реакцию на сообщение?",
         "Правой кнопкой по сообщению → «Отклик» → смайлик. «Другой…» — свои смайлики из наборов."},
        {"Как отправить голосовое сообщение?",
         "При пустом поле ввода нажмите на микрофон справа, ещё раз — отправить. Esc — отменить."},
        {"Как отправить видеокружок?", "Кнопка с камерой рядом с микрофоном — запись с веб-камеры, до минуты."},
        {"Как закрепить сообщение?", "Правой кнопкой по сообщению → «Закрепить». Закреплённых может быть до трёх."},
        {"Как подключить ещё одно устройство?",
         "На телефоне: Профиль → Устройства → Подключить устройство, и наведите камеру на QR-код на экране входа."},
        {"Как добавить второй аккаунт?", "Настройки → «Добавить аккаунт». Переключаться — щелчком по аккаунту там же."},
    };
    QVBoxLayout *rows = nullptr;
    QFrame *card = cardFrame(host, &rows);
    for (const auto &pair : pairs) {
        auto *row = new Row(QStringLiteral("info"), QString::fromUtf8(pair[0]), QString(), card, false, true);
        auto *answer = new QLabel(QString::fromUtf8(pair[1]), card);
        answer->setWordWrap(true);
        answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
        answer->setContentsMargins(60, 0, 16, 12);
        answer->setObjectName(QStringLiteral("muted"));
        // An explicit hide survives the showing of the page: Qt shows children along with their
        // parent, except those hidden by hand. A hidden label takes no room in the layout.
        answer->hide();
        // isHidden() tells whether the label itself was hidden, whatever its parents do, so each
        // click flips it. The bare pointer holds because row and answer belong to the same card.
        row->onClick = [answer] { answer->setVisible(answer->isHidden()); };
        rows->addWidget(row);
        rows->addWidget(answer);
    }
    body->addWidget(card);
    body->addSpacing(8);
    auto *ask = new QPushButton(QStringLiteral("Не нашли ответа? Напишите нам"), host);
    QPointer<SettingsWindow> self(this);
    connect(ask, &QPushButton::clicked, this, [self] {
        if (self)
            self->feedback(QStringLiteral("Вопрос"));
    });
    body->addWidget(ask);
    // Takes the spare height, so short content stays at the top instead of spreading out.
    body->addStretch(1);
    return page;
}

// Asks for a text, posts it, then reports the outcome in a second card; nothing here waits, each
// step runs in the callback of the one before. topic is only handed to the question card: the
// request carries message and deviceInfo, so it doesn't tell from which button the form was
// opened.
void SettingsWindow::feedback(const QString &topic)
{
    // The window can go away between question, request and reply, so the callbacks carry a
    // QPointer, which turns null when the window is destroyed.
    QPointer<SettingsWindow> self(this);
    QuestionCard::askLongText(this, topic, QStringLiteral("Опишите, что случилось или чего не хватает:"),
                              QStringLiteral("Отправить"), [self](const QString &typed) {
                                  // Spaces and line breaks alone count as empty, and then no
                                  // request is sent. Otherwise the trimmed text is what goes out.
                                  const QString text = typed.trimmed();
                                  if (text.isEmpty())
                                      return;
                                  Api::instance()->authorized(
                                      QStringLiteral("POST"), QStringLiteral("/feedback"),
                                      QJsonObject{{"message", text}, {"deviceInfo", feedbackDeviceLine()}},
                                      guarded(self, [self](const Reply &reply) {
                                          // A cancelled request ends without a card; other
                                          // failures show the reply's errorText.
                                          if (reply.cancelled)
                                              return;
                                          QuestionCard::inform(self, QStringLiteral("Обращение"),
                                                               reply.ok() ? QStringLiteral("Отправлено. Спасибо — ответим в "
                                                                                           "чате «ВорнАрдис».")
                                                                          : reply.errorText());
                                      }));
                              });
}

QWidget *SettingsWindow::aboutPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("О нас"), &body);
    QWidget *host = body->parentWidget();
    QPointer<SettingsWindow> self(this);
    auto *logo = new QLabel(host);
    // Fits the picture into 96 by 96 without distortion: an image of 512 by 256 would become 96 by
    // 48.
    logo->setPixmap(QPixmap::fromImage(readPng(QStringLiteral(":/icon.png"))).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignHCenter);
    body->addWidget(logo);
    auto *name = new QLabel(QStringLiteral("ВорнАрдис"), host);
    name->setAlignment(Qt::AlignHCenter);
    name->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    body->addWidget(name);
    QLabel *motto = mutedLabel(QStringLiteral("мессенджер, который сближает"), host);
    motto->setAlignment(Qt::AlignHCenter);
    body->addWidget(motto);
    body->addSpacing(6);
    body->addWidget(paragraph(QStringLiteral("Современный мессенджер для личных сообщений, групп, голосовых, фото и файлов. "
                                             "Всё устроено так, чтобы в «Ворне» было легко войти, приятно остаться и "
                                             "удобно общаться каждый день."),
                              host, false));
    body->addSpacing(8);
    body->addWidget(capsLabel(QStringLiteral("Чем хорош"), host));
    QVBoxLayout *goodRows = nullptr;
    QFrame *goodCard = cardFrame(host, &goodRows);
    const char *const good[][2] = {
        {"Быстрый", "Сообщение уходит сразу, не дожидаясь ответа сервера."},
        {"Безопасный", "Вы решаете, кому виден номер, время в сети и день рождения."},
        {"Индивидуальный", "Темы, обои, облака, значок у имени и обводка снимка."},
        {"Удобный", "Черновик доезжает до другого устройства, несколько аккаунтов."},
        {"Мультимедийный", "Голосовые и кружки, истории, звонки, трансляции."},
    };
    for (const auto &line : good) {
        auto *row = new Row(QStringLiteral("check"), QString::fromUtf8(line[0]), QString::fromUtf8(line[1]), goodCard,
                            false, false);
        makeInert(row);
        goodRows->addWidget(row);
    }
    body->addWidget(goodCard);
    body->addSpacing(8);
    body->addWidget(capsLabel(QStringLiteral("Контакты"), host));
    QVBoxLayout *contactRows = nullptr;
    QFrame *contactCard = cardFrame(host, &contactRows);
    for (const Staff &member : staff) {
        const QString username = QString::fromLatin1(member.username);
        auto *row = new Row(QStringLiteral("person"), QString::fromUtf8(member.name),
                            QString::fromUtf8(member.role) + QStringLiteral(" · @") + username, contactCard, false, true);
        row->onClick = [self, username] {
            if (!self)
                return;
            // close() runs first and the signal follows, so whoever handles openUser starts after
            // it. The emit still needs the object to exist then; Qt defers its delete-on-close to
            // the event loop, so the bare pointer lasts to the end of the handler.
            SettingsWindow *window = self;
            window->close();
            emit window->openUser(username);
        };
        contactRows->addWidget(row);
    }
    auto *report = new Row(QStringLiteral("info"), QStringLiteral("Сообщить о проблеме"),
                           QStringLiteral("Пара слов о том, что случилось"), contactCard, false, true);
    report->onClick = [self] {
        if (self)
            self->feedback(QStringLiteral("Сообщить о проблеме"));
    };
    contactRows->addWidget(report);
    auto *mail = new Row(QStringLiteral("send"), QStringLiteral("Поддержка"), QString::fromLatin1(supportMail), contactCard,
                         false, true);
    mail->onClick = [] {
        // The subject goes in through QUrlQuery, so its Cyrillic letters are encoded as a link
        // needs. The desktop then opens its own mail program; nothing is sent from here.
        QUrl url(QStringLiteral("mailto:") + QString::fromLatin1(supportMail));
        url.setQuery(QUrlQuery{{QStringLiteral("subject"), QStringLiteral("ВорнАрдис")}});
        QDesktopServices::openUrl(url);
    };
    contactRows->addWidget(mail);
    // Shows only the host name; the click opens the full siteAddress(), read again at that moment.
    auto *site = new Row(QStringLiteral("link"), QStringLiteral("Сайт"), QUrl(siteAddress()).host(), contactCard, false, true);
    site->onClick = [] { QDesktopServices::openUrl(QUrl(siteAddress())); };
    contactRows->addWidget(site);
    body->addWidget(contactCard);
    body->addSpacing(10);
    QLabel *thanks = mutedLabel(QStringLiteral("Спасибо, что вы с нами\nСделано в ВорнАрдис · %1").arg(appVersion()), host);
    thanks->setAlignment(Qt::AlignHCenter);
    body->addWidget(thanks);
    body->addStretch(1);
    return page;
}

QWidget *SettingsWindow::policyPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("Политика конфиденциальности"), &body);
    QWidget *host = body->parentWidget();
    const QString mail = QString::fromLatin1(supportMail);
    // A block with an empty heading gets no heading label and its text is drawn muted; that is how
    // the two opening blocks differ from the numbered ones. The last block takes the address from
    // supportMail, so it can't drift from the about page.
    const QList<QPair<QString, QString>> blocks{
        {QString(), QStringLiteral("Последнее обновление: 29 сентября 2026")},
        {QString(), QStringLiteral("Оператор персональных данных — владелец сервиса ВорнАрдис, который отвечает за их "
                                   "обработку и за этот документ.")},
        {QStringLiteral("1. Сбор данных"),
         QStringLiteral("Мы храним номер телефона, имя, никнейм, снимки профиля и то, что вы сами указали о себе. "
                        "Сообщения хранятся на наших серверах, чтобы переписка была доступна на всех ваших устройствах.")},
        {QStringLiteral("2. Использование данных"),
         QStringLiteral("Данные нужны для входа, доставки сообщений и поиска знакомых. Для рекламы мы их не используем.")},
        {QStringLiteral("3. Проверка содержимого"),
         QStringLiteral("Все чаты автоматически проверяются на запрещённое содержимое.\n\nСообщения, отмеченные проверкой "
                        "или жалобой, просматривает сотрудник.\n\nДоступ уполномоченных сотрудников к данным "
                        "записывается в журнал.")},
        {QStringLiteral("4. Передача третьим лицам"),
         QStringLiteral("Мы не продаём данные и не передаём их рекламодателям. Государственным органам они раскрываются "
                        "только там, где этого требует закон.")},
        {QStringLiteral("5. Push-уведомления"),
         QStringLiteral("Уведомления на компьютере показывает сама программа через рабочий стол; на телефоне их доставляет "
                        "служба уведомлений системы. Их можно выключить в настройках.")},
        {QStringLiteral("6. Удаление данных"),
         QStringLiteral("Аккаунт удаляется в приложении: Настройки → Аккаунт → Удалить аккаунт. Отдельные сообщения и "
                        "истории вы можете удалять сами в любой момент.")},
        {QStringLiteral("7. Контакты"), QStringLiteral("По вопросам конфиденциальности: ") + mail},
    };
    for (const auto &[heading, text] : blocks) {
        if (!heading.isEmpty())
            body->addWidget(paragraph(heading, host, true));
        QLabel *label = paragraph(text, host, false);
        // Set before the page is shown: the style sheet picks its rule by this name when the label
        // is first polished, and renaming a label already on screen wouldn't restyle it.
        if (heading.isEmpty())
            label->setObjectName(QStringLiteral("muted"));
        body->addWidget(label);
    }
    body->addSpacing(8);
    auto *open = new QPushButton(QStringLiteral("Открыть на сайте"), host);
    connect(open, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(sitePage(QStringLiteral("/privacy"))); });
    body->addWidget(open);
    body->addStretch(1);
    return page;
}
