#include "settings/settingswindow.h"

#include "core/sessionstore.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

struct PageInfo { int number; const char *title; };
const PageInfo pageTitles[] = {
    {1, "Аккаунт"}, {2, "Уведомления"}, {3, "Конфиденциальность"}, {4, "Устройства"}, {5, "Оформление"},
    {6, "VIP"}, {8, "Данные и память"}, {9, "Интерфейс"}, {10, "Монеты"}, {11, "Бизнес"},
    {12, "Вопросы и ответы"}, {13, "О программе"}, {14, "Политика конфиденциальности"},
};

QString titleOf(int number)
{
    if (number == 7)
        number = 1;
    for (const PageInfo &info : pageTitles)
        if (info.number == number)
            return QString::fromUtf8(info.title);
    return QStringLiteral("Настройки");
}

QPushButton *linkButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("settingsRow"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QCheckBox *settingBox(const QString &text, const QString &key, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setChecked(QSettings().value(key, true).toBool());
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { QSettings().setValue(key, on); });
    return box;
}

// A page's column, edge to edge in the card.
QVBoxLayout *pageLayout(QWidget *page)
{
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    return box;
}

// A label of the page's own look ("settingsName", "settingsMuted"), added to its column.
QLabel *addLabel(QVBoxLayout *box, const QString &text, const QString &objectName, QWidget *page)
{
    auto *label = new QLabel(text, page);
    label->setObjectName(objectName);
    box->addWidget(label);
    return label;
}

} // namespace

bool notificationsEnabled()
{
    return QSettings().value(QStringLiteral("notify"), true).toBool();
}

SettingsWindow *SettingsWindow::open(QWidget *parent)
{
    QWidget *host = parent ? parent->window() : nullptr;
    if (host) {
        if (auto *existing = host->findChild<SettingsWindow *>(QString(), Qt::FindDirectChildrenOnly)) {
            existing->raise();
            existing->activateWindow();
            return existing;
        }
    }
    auto *w = new SettingsWindow(host);
    w->show();
    w->raise();
    w->setFocus(Qt::OtherFocusReason);
    return w;
}

SettingsWindow::SettingsWindow(QWidget *parent)
    : ModalCard(parent, 0.5, false)
{
    preferredSize = QSize(480, 600);
    build();
    connect(&Theme::instance(), &Theme::changed, this, &SettingsWindow::applyStyle);
    applyStyle();
}

void SettingsWindow::build()
{
    content = new QWidget(card);
    content->setObjectName(QStringLiteral("settingsContent"));
    layout->addWidget(content);
    auto *box = new QVBoxLayout(content);
    box->setContentsMargins(24, 2, 24, 4);
    box->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *back = linkButton(QStringLiteral("←"), content);
    back->setObjectName(QStringLiteral("settingsBack"));
    heading = new QLabel(QStringLiteral("Настройки"), content);
    heading->setObjectName(QStringLiteral("settingsHeading"));
    auto *closeButton = linkButton(QStringLiteral("✕"), content);
    closeButton->setObjectName(QStringLiteral("settingsBack"));
    head->addWidget(back);
    head->addWidget(heading, 1);
    head->addWidget(closeButton);
    box->addLayout(head);
    pages = new QStackedWidget(content);
    box->addWidget(pages, 1);
    pages->addWidget(rootPage());
    connect(back, &QPushButton::clicked, this, [this] {
        if (page == 0)
            this->close();
        else
            openPage(0);
    });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

QWidget *SettingsWindow::rootPage()
{
    auto *w = new QWidget;
    QVBoxLayout *box = pageLayout(w);
    box->setSpacing(2);
    const Person &me = Store::instance()->me;
    addLabel(box, me.displayName.isEmpty() ? QStringLiteral("ВорнАрдис") : me.displayName,
             QStringLiteral("settingsName"), w);
    addLabel(box, Store::instance()->myPhone, QStringLiteral("settingsMuted"), w);
    box->addSpacing(10);
    for (const PageInfo &info : pageTitles) {
        auto *row = linkButton(QString::fromUtf8(info.title), w);
        const int number = info.number;
        connect(row, &QPushButton::clicked, this, [this, number] { openPage(number); });
        box->addWidget(row);
    }
    box->addStretch(1);
    return w;
}

QWidget *SettingsWindow::accountPage()
{
    auto *w = new QWidget;
    QVBoxLayout *box = pageLayout(w);
    const Person &me = Store::instance()->me;
    addLabel(box, me.displayName, QStringLiteral("settingsName"), w);
    if (!me.username.isEmpty())
        addLabel(box, QLatin1Char('@') + me.username, QStringLiteral("settingsMuted"), w);
    addLabel(box, Store::instance()->myPhone, QStringLiteral("settingsMuted"), w);
    box->addSpacing(12);
    const auto &parked = SessionStore::instance().parked;
    if (!parked.isEmpty()) {
        addLabel(box, QStringLiteral("Другие аккаунты"), QStringLiteral("settingsMuted"), w);
        for (const auto &account : parked) {
            const QString label = account.name.isEmpty() ? account.phone : account.name;
            auto *row = linkButton(QStringLiteral("Переключиться на «%1»").arg(label), w);
            const QString userId = account.userId;
            connect(row, &QPushButton::clicked, this, [this, userId] {
                close();
                emit switchAccount(userId);
            });
            box->addWidget(row);
        }
    }
    auto *add = linkButton(QStringLiteral("Добавить аккаунт"), w);
    connect(add, &QPushButton::clicked, this, [this] {
        close();
        emit addAccount();
    });
    box->addWidget(add);
    auto *out = linkButton(QStringLiteral("Выйти из аккаунта"), w);
    out->setObjectName(QStringLiteral("settingsDanger"));
    connect(out, &QPushButton::clicked, this, [this] {
        close();
        emit signOut();
    });
    box->addWidget(out);
    box->addStretch(1);
    return w;
}

QWidget *SettingsWindow::notificationsPage()
{
    auto *w = new QWidget;
    QVBoxLayout *box = pageLayout(w);
    box->addWidget(settingBox(QStringLiteral("Уведомления о сообщениях"), QStringLiteral("notify"), w));
    box->addWidget(settingBox(QStringLiteral("Упоминания в заглушённых чатах"), QStringLiteral("notifyMentions"), w));
    box->addWidget(settingBox(QStringLiteral("Показывать текст сообщения"), QStringLiteral("notifyPreview"), w));
    box->addWidget(settingBox(QStringLiteral("Мигать кнопкой на панели задач"), QStringLiteral("notifyFlash"), w));
    box->addWidget(settingBox(QStringLiteral("Сворачивать в трей при закрытии"), QStringLiteral("trayOnClose"), w));
    box->addStretch(1);
    return w;
}

QWidget *SettingsWindow::themePage()
{
    auto *w = new QWidget;
    QVBoxLayout *box = pageLayout(w);
    const std::pair<const char *, const char *> choices[] = {
        {"Светлая", "light"}, {"Тёмная", "dark"}, {"Как в системе", "system"}};
    for (const auto &[title, key] : choices) {
        auto *row = linkButton(QString::fromUtf8(title), w);
        const QString choice = QString::fromLatin1(key);
        connect(row, &QPushButton::clicked, this, [choice] { Theme::instance().setChoice(choice); });
        box->addWidget(row);
    }
    box->addStretch(1);
    return w;
}

QWidget *SettingsWindow::aboutPage()
{
    auto *w = new QWidget;
    QVBoxLayout *box = pageLayout(w);
    addLabel(box, QStringLiteral("ВорнАрдис"), QStringLiteral("settingsName"), w);
    addLabel(box, QStringLiteral("Версия %1").arg(QCoreApplication::applicationVersion()),
             QStringLiteral("settingsMuted"), w);
    box->addStretch(1);
    return w;
}

QWidget *SettingsWindow::laterPage(const QString &title)
{
    auto *w = new QWidget;
    QVBoxLayout *box = pageLayout(w);
    QLabel *text = addLabel(box, QStringLiteral("Раздел «%1» появится в следующей версии.").arg(title),
                            QStringLiteral("settingsMuted"), w);
    text->setWordWrap(true);
    box->addStretch(1);
    return w;
}

void SettingsWindow::openPage(int number)
{
    if (number < 0 || number > 14)
        return;
    page = number;
    while (pages->count() > 1) {
        QWidget *old = pages->widget(1);
        pages->removeWidget(old);
        old->deleteLater();
    }
    if (number == 0) {
        heading->setText(QStringLiteral("Настройки"));
        pages->setCurrentIndex(0);
        return;
    }
    QWidget *content = nullptr;
    switch (number) {
    case 1:
    case 7: content = accountPage(); break;
    case 2: content = notificationsPage(); break;
    case 5: content = themePage(); break;
    case 13: content = aboutPage(); break;
    default: content = laterPage(titleOf(number)); break;
    }
    heading->setText(titleOf(number));
    pages->addWidget(content);
    pages->setCurrentWidget(content);
}

void SettingsWindow::applyStyle()
{
    const Theme &t = Theme::instance();
    content->setStyleSheet(QStringLiteral(
        "#settingsContent { background: transparent; }"
        "QLabel#settingsHeading { color: %1; font-size: 18px; font-weight: 700; }"
        "QLabel#settingsName { color: %1; font-size: 17px; font-weight: 600; }"
        "QLabel#settingsMuted { color: %2; font-size: 13px; }"
        "QPushButton#settingsRow { background: transparent; color: %1; border: none; text-align: left; padding: 9px 6px; font-size: 14px; }"
        "QPushButton#settingsRow:hover { background: %3; border-radius: 8px; }"
        "QPushButton#settingsDanger { background: transparent; color: %4; border: none; text-align: left; padding: 9px 6px; font-size: 14px; }"
        "QPushButton#settingsBack { background: transparent; color: %5; border: none; font-size: 16px; padding: 4px 8px; }"
        "QCheckBox { color: %1; font-size: 14px; padding: 6px 2px; }")
                               .arg(t.text.name(), t.muted.name(), t.hover.name(), t.danger.name(), t.accent.name()));
}
