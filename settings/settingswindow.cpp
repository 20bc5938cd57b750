/*
 * Runs the settings window as a stack of pages, with the root menu at index 0 and each opened page
 * on top of the one it came from. push() adds a page, and back() drops the top one or closes the
 * window at the root. The last good /users/me reply is kept in me, and loadMe() renews it and
 * replaces the root page with a freshly built one instead of updating its widgets. Photo changes
 * go to the server first, then both the Store's profile and the window's copy are read again. The
 * root page's callbacks reach the window through a QPointer, since they may run after it is gone.
 */
#include "settings/settingswindow.h"
#include "core/accountsession.h"

#include "core/localsettings.h"
#include "settings/banner.h"
#include "settings/settingskit.h"
#include "settings/updater.h"
#include "settings/updatewindow.h"

#include "chat/imageviewer.h"
#include "core/api.h"
#include "core/jsonread.h"
#include "core/serviceaddress.h"
#include "core/sessionstore.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/datepicker.h"
#include "ui/questioncard.h"
#include "ui/theme.h"
#include "ui/wallpaper.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The root page's header: the banner with the account card laid over its lower edge.
class Hero : public QWidget
{
public:
    explicit Hero(QWidget *parent)
        : QWidget(parent)
    {
    }

    // Both pointers must be set before the first resize, because resizeEvent uses them unchecked.
    // rootPage fills them in before the layout gives the header its size.
    Banner *banner = nullptr;
    QWidget *panel = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int W = width();
        // The banner's height follows the width within limits: 400 wide gives 340, 300 wide gives
        // the floor of 300, and 800 wide gives the ceiling of 560.
        const int a = qBound(300, W * 85 / 100, 560);
        banner->setGeometry(0, 0, W, a);
        const int cardHeight = panel->sizeHint().height();
        panel->setGeometry(12, a - 24, W - 24, cardHeight);
        // The card overlaps the banner by 24, so the overlap is counted once: a banner of 340 and
        // a card of 100 make 416. Changing the height here brings another resize event, which
        // settles because the banner's height depends on the width alone.
        setFixedHeight(cardHeight + a - 24);
    }
};

// The percent-encoding of a query value: every byte of the UTF-8 text but the unreserved ones.
QString encodedQueryValue(const QString &text)
{
    // Without the encoding, an "&" or "#" inside the text would end the query value early.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

// Reloads after a failure too, so the page goes back to what the server holds. Both copies are
// needed: rootPage takes the name and main photo from the Store, and the list of photos from the
// window's own reply.
void afterPhotoReply(SettingsWindow *window, const Reply &reply)
{
    if (!reply.ok())
        emit Store::instance()->problem(reply.errorText());
    Store::instance()->loadMe();
    window->loadMe();
}

} // namespace

bool notificationsEnabled()
{
    return LocalSettings::instance()->flag(QStringLiteral("notify"), true);
}

// Gives an empty text when the field is missing, is no string, does not parse or lies in the past,
// so callers read an empty result as no running subscription. The moment is compared as an instant
// but shown as a local date: 22:00 UTC on 31 January appears as 1 February at UTC+3.
QString vipExpiryText(const QJsonObject &me)
{
    const QJsonValue value = me.value(QStringLiteral("vipExpiresAt"));
    if (!value.isString())
        return {};
    const QDateTime until = parseTime(value.toString());
    if (!until.isValid() || until <= QDateTime::currentDateTimeUtc())
        return {};
    return QLocale(QLocale::Russian).toString(until.toLocalTime().date(), QStringLiteral("d MMMM yyyy"));
}

QString deviceText()
{
    const QString type = QSysInfo::productType();
    if (type == QLatin1String("windows"))
        return QStringLiteral("Windows");
    // Qt uses either name for this platform, depending on its version.
    if (type == QLatin1String("macos") || type == QLatin1String("osx"))
        return QStringLiteral("macOS");
    // Keeps just the first word of the system's name, so one that begins "Ubuntu " gives "Ubuntu".
    // An empty or "unknown" name falls through to the general word below.
    const QString word = QSysInfo::prettyProductName().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (!word.isEmpty() && word.compare(QLatin1String("unknown"), Qt::CaseInsensitive) != 0)
        return word;
    return QStringLiteral("Linux");
}

QString themeSummary()
{
    const Theme &t = Theme::instance();
    QString setTitle;
    for (const ColorSet &set : Theme::colorSets())
        if (set.key == t.colorSet)
            setTitle = set.title;
    // The night schedule outranks the chosen mode. Any mode not matched below keeps the text for
    // following the system.
    const QString mode = t.nightSchedule ? QStringLiteral("schedule") : t.choice();
    QString modeText = QStringLiteral("как в системе");
    if (mode == QLatin1String("light"))
        modeText = QStringLiteral("светлая");
    else if (mode == QLatin1String("dark"))
        modeText = QStringLiteral("тёмная");
    else if (mode == QLatin1String("schedule"))
        modeText = QStringLiteral("ночью тёмная");
    return setTitle + QStringLiteral(" · ") + modeText + QStringLiteral(", обои, облака");
}

QString siteAddress()
{
    // The service's own address: this build knows no other web site, and links nowhere else.
    return baseUrl();
}

// Gives each host at most one visible settings window: a second call raises the one already there
// and returns it. The parent is first widened to its top-level window, so calls from different
// widgets of one window find the same child. Without a parent there is nowhere to search, and a
// new window is made each time.
SettingsWindow *SettingsWindow::open(QWidget *parent)
{
    QWidget *host = parent ? parent->window() : nullptr;
    if (host) {
        // A window closed in this turn of the event loop is still a child until it is deleted.
        for (SettingsWindow *existing : host->findChildren<SettingsWindow *>(QString(), Qt::FindDirectChildrenOnly))
            if (!existing->isHidden()) {
                existing->raise();
                return existing;
            }
    }
    auto *w = new SettingsWindow(host);
    AccountSession::adopt(w);
    w->show();
    w->raise();
    // Key presses would otherwise keep going to whichever widget had the focus before.
    w->setFocus(Qt::OtherFocusReason);
    return w;
}

// The root page is built at once from the Store's profile and a still empty me, so the window has
// content before the network answers. loadMe() then replaces that page when the reply arrives.
SettingsWindow::SettingsWindow(QWidget *parent)
    : ModalCard(parent, 0.32, true)
{
    stack = new QStackedWidget(card);
    layout->addWidget(stack);
    stack->addWidget(rootPage());
    // The theme page's wallpaper tiles need the doodle picture decoded and scaled: begun now, off
    // the GUI thread, it is ready before the page is asked for.
    prepareWallpaperPreviews();
    // A theme change only swaps the style sheet. Texts and colours that rootPage works out while
    // building, such as the theme summary and the colour of the update link, stay until the page
    // is built again.
    connect(&Theme::instance(), &Theme::changed, this, &SettingsWindow::applyStyle);
    applyStyle();
    loadMe();
}

SettingsWindow::~SettingsWindow() = default;

// The placeholders are, in order, window, text, muted, popup, accent, panel, danger and control,
// so a new colour belongs at the end of the list. name() writes a colour without its alpha. The
// selectors after "#" must match the object names that the page builders set, or the widget falls
// back to the general rule for its type.
void SettingsWindow::applyStyle()
{
    const Theme &t = Theme::instance();
    card->setStyleSheet(
        QStringLiteral(
            "QStackedWidget, QScrollArea, #page { background: transparent; }"
            "QDialog { background: %1; }"
            "QLabel { color: %2; font-size: 14px; }"
            "QLabel#title { font-size: 17px; font-weight: 700; }"
            "QLabel#heading { color: %5; font-size: 13px; font-weight: 600; padding: 10px 4px 2px 4px; }"
            "QLabel#muted { color: %3; font-size: 12px; }"
            "QLabel#paragraphHeading { font-weight: 600; padding-top: 6px; }"
            "QSlider::groove:horizontal { height: 4px; background: %4; border-radius: 2px; }"
            "QSlider::sub-page:horizontal { background: %5; border-radius: 2px; }"
            "QSlider::handle:horizontal { background: %5; width: 16px; height: 16px; margin: -6px 0; border-radius: 8px; }"
            "QLabel#caps { color: %3; font-size: 11px; font-weight: 700; letter-spacing: 1px; padding-left: 12px; }"
            "QLineEdit#inCard, QPlainTextEdit#inCard { background: transparent; padding: 10px 2px; border-radius: 0; }"
            "QPushButton#headerAction { background: transparent; color: %5; padding: 6px 10px; }"
            "QPushButton#headerAction:disabled { color: %3; }"
            "QPushButton#headerAction:hover:enabled { background: %8; }"
            "QLabel#status { color: %3; font-size: 13px; }"
            "QLineEdit, QPlainTextEdit, QComboBox, QDateEdit { background: %4; color: %2; border: none; border-radius: 10px; padding: 8px 12px; font-size: 14px; }"
            "QComboBox::drop-down, QDateEdit::drop-down { border: none; width: 26px; }"
            "QRadioButton, QCheckBox { color: %2; font-size: 14px; spacing: 10px; padding: 4px 0; }"
            "QPushButton { border: none; border-radius: 10px; padding: 9px 16px; font-size: 14px; font-weight: 600; background: %6; color: %5; }"
            "QPushButton#primary { background: %5; color: white; }"
            "QPushButton#danger { background: transparent; color: %7; }"
            "QPushButton#icon { background: transparent; padding: 0; }"
            "QPushButton#icon:hover { background: %8; border-radius: 16px; }"
            "QPushButton#end { background: transparent; color: %7; font-weight: 500; padding: 4px 8px; }"
            "QFrame#card, QFrame#device { background: %6; border-radius: 14px; }")
            .arg(t.window.name(), t.text.name(), t.muted.name(), t.popup.name(), t.accent.name(), t.panel.name(),
                 t.danger.name(), t.control.name()));
}

// The leading "::" is needed, as this method hides the free function of the same name.
QWidget *SettingsWindow::headedPage(const QString &title, QVBoxLayout **body)
{
    return ::headedPage(title, body, [window = QPointer<SettingsWindow>(this)] {
        if (window)
            window->back();
    });
}

// The stack takes ownership of the page. New pages go to the end, so the page on show is also the
// last one, which back() relies on when it steps down by one.
void SettingsWindow::push(QWidget *page)
{
    stack->addWidget(page);
    stack->setCurrentWidget(page);
}

void SettingsWindow::back()
{
    const int at = stack->currentIndex();
    // Index 0 is the root, where going back means leaving the settings.
    if (at <= 0) {
        close();
        return;
    }
    QWidget *page = stack->currentWidget();
    stack->setCurrentIndex(at - 1);
    stack->removeWidget(page);
    // removeWidget only takes the page out of the stack and does not delete it. Deletion waits for
    // the event loop because back() usually runs from a click on a button inside this very page.
    page->deleteLater();
}

// A failed reply leaves both me and the root page as they were.
void SettingsWindow::loadMe()
{
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/me"), guarded(this, [this](const Reply &reply) {
        if (!reply.ok())
            return;
        // Stored before the page is rebuilt, since rootPage reads the phone, the photos and the
        // subscription from it.
        me = reply.data().toObject();
        QWidget *old = stack->widget(0);
        // The new root goes in before the old one is taken out, so the stack never runs empty and
        // the pages above keep their places. With the account page open, the stack is root and
        // account before and after, and the account page stays on show.
        stack->insertWidget(0, rootPage());
        stack->removeWidget(old);
        old->deleteLater();
        if (stack->count() == 1)
            stack->setCurrentIndex(0);
    }));
}

// The numbers are what callers pass to open a page directly, so they must keep their meaning. 1
// and 7 build the same page, and an unknown number leaves the stack untouched.
void SettingsWindow::openPage(int page)
{
    QWidget *built = nullptr;
    switch (page) {
    case 1: built = accountPage(); break;
    case 2: built = notificationsPage(); break;
    case 3: built = privacyPage(); break;
    case 4: built = devicesPage(); break;
    case 5: built = themePage(); break;
    case 6: built = vipPage(); break;
    case 7: built = accountPage(); break;
    case 8: built = dataPage(); break;
    case 9: built = interfacePage(); break;
    case 10: built = coinsPage(); break;
    case 11: built = businessPage(); break;
    case 12: built = faqPage(); break;
    case 13: built = aboutPage(); break;
    case 14: built = policyPage(); break;
    default: return;
    }
    push(built);
    // The birthday row is recognised by its icon name alone. If accountPage gave that row another
    // icon, the page would still open, but without the picker. It runs after push() so that the
    // page is already in the window.
    if (page == 7) {
        // The account page with its birthday picker open.
        for (Row *row : built->findChildren<Row *>())
            if (row->icon == QLatin1String("cake") && row->onClick) {
                row->onClick();
                break;
            }
    }
}

// Builds a complete new root page on each call and keeps no pointers into it. It draws on two
// sources: the Store's person for name, avatar and ring colours, and me for phone, photo list and
// subscription. Until the first reply me is empty, so the phone is left out and the photos fall
// back to the person's avatar.
QWidget *SettingsWindow::rootPage()
{
    const Person &person = Store::instance()->me;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(10);

    auto *hero = new Hero(page);
    hero->banner = new Banner(hero);
    QVBoxLayout *accounts = nullptr;
    hero->panel = cardFrame(hero, &accounts);
    // Keeps the card above the banner where the two overlap.
    hero->panel->raise();
    // The same 24 by which Hero lays the card over the banner. Changing one calls for the other.
    hero->banner->bottomInset = 24;
    column->addWidget(hero);

    Banner *banner = hero->banner;
    banner->extra = me.value(QStringLiteral("phoneNumber")).toString();
    for (const QJsonValue &v : me.value(QStringLiteral("avatars")).toArray())
        if (v.isString() && !v.toString().isEmpty())
            banner->photos << v.toString();
    // Covers both the time before the first reply and a reply whose list holds no usable entry, so
    // a user with an avatar still sees it in the banner.
    if (banner->photos.isEmpty() && !person.avatarUrl.isEmpty())
        banner->photos << person.avatarUrl;
    QPointer<SettingsWindow> self(this);
    banner->onClose = [self] {
        if (self)
            self->close();
    };
    banner->onAdd = [self] {
        if (self)
            self->pickAvatar();
    };
    // The viewer gets the list as it was when this banner was built, so the index it is handed
    // always refers to the same photo.
    const QStringList photos = banner->photos;
    banner->onOpen = [self, photos](int index) {
        if (self)
            ImageViewer::open(self, photos, index);
    };
    banner->onMakePrimary = [self](const QString &url) {
        if (self)
            setMainPhoto(self, url);
    };
    banner->onRemove = [self](const QString &url) {
        if (self)
            deletePhoto(self, url);
    };

    const QString phone = me.value(QStringLiteral("phoneNumber")).toString();
    auto *current = new Row(QString(), person.displayName,
                            phone.isEmpty() ? QStringLiteral("Текущий аккаунт") : QStringLiteral("Текущий аккаунт · ") + phone,
                            hero->panel, false, false);
    current->avatar = true;
    current->avatarUrl = person.avatarUrl;
    current->avatarName = person.displayName;
    current->avatarKey = person.id;
    makeInert(current);
    accounts->addWidget(current);
    const QList<ParkedAccount> &parked = SessionStore::instance().parked;
    for (const ParkedAccount &account : parked) {
        auto *row = new Row(QString(), account.name.isEmpty() ? QStringLiteral("Аккаунт") : account.name, account.phone,
                            hero->panel, false, false);
        row->avatar = true;
        row->avatarUrl = account.avatar;
        row->avatarName = account.name;
        row->avatarKey = account.userId;
        row->setToolTip(QStringLiteral("Переключиться"));
        // Copied because account refers into the session store's own list, which may have changed
        // by the time the row is clicked.
        const QString userId = account.userId;
        // The window only announces the choice. The switch itself is left to whoever is connected
        // to the signal.
        row->onClick = [self, userId] {
            if (self)
                emit self->switchAccount(userId);
        };
        accounts->addWidget(row);
    }
    // The one added stands for the current account, which is not among the parked ones. With two
    // parked and a limit of three, 3 < 3 is false and the row is left out. The limit is asked for
    // with whether the person has ring colours.
    if (parked.size() + 1 < SessionStore::instance().accountLimit(!person.ringColors.isEmpty())) {
        auto *add = new Row(QStringLiteral("plus"), QStringLiteral("Добавить аккаунт"), QString(), hero->panel, false, false);
        add->onClick = [self] {
            if (self)
                emit self->addAccount();
        };
        accounts->addWidget(add);
    }

    auto *menu = new QVBoxLayout;
    menu->setContentsMargins(12, 0, 12, 0);
    menu->setSpacing(10);
    column->addLayout(menu);
    // Returns the card's inner layout, and menuRow gets back to the card through
    // rows->parentWidget(). Both lambdas serve only while this function runs, as this one captures
    // locals by reference.
    auto menuCard = [&]() {
        QVBoxLayout *rows = nullptr;
        menu->addWidget(cardFrame(page, &rows));
        return rows;
    };
    auto menuRow = [&](QVBoxLayout *rows, const QString &icon, const QString &title, const QString &subtitle,
                       std::function<void()> action) {
        auto *row = new Row(icon, title, subtitle, rows->parentWidget(), false, true);
        row->onClick = std::move(action);
        rows->addWidget(row);
        return row;
    };
    // Turns a page builder into a click handler. The page is built on the click and not here, so
    // opening the settings costs just the root page, and each visit shows a newly built page.
    auto pushing = [self](QWidget *(SettingsWindow::*builder)()) {
        return [self, builder] {
            if (self)
                self->push((self->*builder)());
        };
    };
    QVBoxLayout *first = menuCard();
    menuRow(first, QStringLiteral("person"), QStringLiteral("Аккаунт"), QStringLiteral("Номер, имя пользователя, «О себе»"),
            pushing(&SettingsWindow::accountPage));
    menuRow(first, QStringLiteral("unmute"), QStringLiteral("Уведомления"),
            QStringLiteral("Сообщения, упоминания, значок на панели задач"), pushing(&SettingsWindow::notificationsPage));
    menuRow(first, QStringLiteral("download"), QStringLiteral("Данные и память"), QStringLiteral("Кэш и папка загрузок"),
            pushing(&SettingsWindow::dataPage));
    menuRow(first, QStringLiteral("read"), QStringLiteral("Конфиденциальность"),
            QStringLiteral("Время захода, номер, кто может писать"), pushing(&SettingsWindow::privacyPage));
    menuRow(first, QStringLiteral("phone"), QStringLiteral("Устройства"), QStringLiteral("Управление активными сеансами"),
            pushing(&SettingsWindow::devicesPage));
    menuRow(first, Theme::instance().dark ? QStringLiteral("moon") : QStringLiteral("sun"), QStringLiteral("Темы и чаты"),
            themeSummary(), pushing(&SettingsWindow::themePage));
    menuRow(first, QStringLiteral("settings"), QStringLiteral("Интерфейс"),
            QStringLiteral("Язык, отправка по Enter, трей, автозапуск"), pushing(&SettingsWindow::interfacePage));

    QVBoxLayout *second = menuCard();
    // An empty text means no running subscription. It decides both the subtitle and whether the
    // user's own badge is shown.
    const QString expiry = vipExpiryText(me);
    Row *vip = menuRow(second, QStringLiteral("check"), QStringLiteral("ВорнАрдис VIP"),
                       expiry.isEmpty() ? QStringLiteral("Что даёт подписка")
                                        : QStringLiteral("Значок, обводка · до ") + expiry,
                       pushing(&SettingsWindow::vipPage));
    // The ring is never empty here, so Row paints its ring preview and the "check" icon passed
    // above does not show. Without a badge, the preview has a star in the middle.
    vip->ring = person.ringColors.isEmpty() ? QStringLiteral("default") : person.ringColors;
    if (!expiry.isEmpty())
        vip->badge = person.statusEmoji;
    menuRow(second, QStringLiteral("react"), QStringLiteral("Монеты ВорнАрдис"), QStringLiteral("Баланс, покупка, история"),
            pushing(&SettingsWindow::coinsPage));
    menuRow(second, QStringLiteral("channel"), QStringLiteral("ВорнАрдис для Бизнеса"), QStringLiteral("Каналы, группы, боты"),
            pushing(&SettingsWindow::businessPage));

    QVBoxLayout *third = menuCard();
    // The subtitle shows only the host part, while the click opens the full address.
    const QUrl site(siteAddress());
    menuRow(third, QStringLiteral("link"), QStringLiteral("Официальный сайт"), site.host(),
            [site] { QDesktopServices::openUrl(site); });
    menuRow(third, QStringLiteral("info"), QStringLiteral("Вопросы о ВорнАрдис"), QString(),
            pushing(&SettingsWindow::faqPage));
    menuRow(third, QStringLiteral("group"), QStringLiteral("О нас"), QString(), pushing(&SettingsWindow::aboutPage));
    menuRow(third, QStringLiteral("shield"), QStringLiteral("Политика конфиденциальности"), QString(),
            pushing(&SettingsWindow::policyPage));

    QVBoxLayout *fourth = menuCard();
    auto *out = new Row(QStringLiteral("logout"), QStringLiteral("Выйти"), QString(), fourth->parentWidget(), true, false);
    out->onClick = [self] {
        if (!self)
            return;
        // Nothing happens until the user confirms. Then the window is closed first, and signOut is
        // emitted after that, so its handlers start once close() has returned.
        QuestionCard::confirm(self, QStringLiteral("Выйти?"), QStringLiteral("Выйти из аккаунта на этом компьютере?"),
                              QStringLiteral("Выйти"), [self] {
                                  SettingsWindow *window = self;
                                  window->close();
                                  emit window->signOut();
                              }, QuestionCard::Danger);
    };
    fourth->addWidget(out);

    // "check" is no real address, just a marker in the link. The label is not set to open links by
    // itself, so the click arrives as linkActivated and starts the update check.
    QLabel *version = mutedLabel(QStringLiteral("ВорнАрдис (%1) %2<br><a href='check' style='color:%3; "
                                                "text-decoration:none'>Проверить обновления</a>")
                                     .arg(deviceText(), appVersion(), Theme::instance().accent.name()),
                                 page);
    version->setObjectName(QStringLiteral("muted"));
    version->setTextFormat(Qt::RichText);
    version->setAlignment(Qt::AlignHCenter);
    version->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(version, &QLabel::linkActivated, this, [self] {
        if (self)
            checkForUpdates(self);
    });
    menu->addWidget(version);
    column->addStretch(1);
    return scrollWrap(page);
}

void SettingsWindow::pickAvatar()
{
    // A child of the window: it goes with the window (and its account) without answering.
    auto *dialog = new QFileDialog(this, QStringLiteral("Снимок профиля"), QString(),
                                   QStringLiteral("Снимки (*.jpg *.jpeg *.png *.webp)"));
    // The dialog is shown with open(), which returns at once, so it has to free itself when it
    // closes. Cancelling emits no fileSelected, and nothing is uploaded.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, &SettingsWindow::uploadAvatar);
    dialog->open();
}

// Works in two steps: the file is uploaded first, and the address that comes back is then written
// to the profile as avatarUrl. An empty address means the upload failed, and the profile is left
// unchanged.
void SettingsWindow::uploadAvatar(const QString &file)
{
    if (file.isEmpty())
        return;
    // Lets the callbacks tell whether the window still exists. They need it only for the last
    // reload, so the profile request goes out either way.
    QPointer<SettingsWindow> self(this);
    Api::instance()->upload(QStringLiteral("/files/upload"), file, QStringLiteral("file"), [self](const QString &url) {
        if (url.isEmpty()) {
            emit Store::instance()->problem(QStringLiteral("Снимок не загрузился"));
            return;
        }
        // Runs on even when the window has closed meanwhile: the photo is the user's choice.
        Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"), QJsonObject{{"avatarUrl", url}},
                                    [self](const Reply &reply) {
                                        if (!reply.ok())
                                            emit Store::instance()->problem(reply.errorText());
                                        // Read again even after an error, so the Store shows what
                                        // the server really kept.
                                        Store::instance()->loadMe();
                                        if (self)
                                            self->loadMe();
                                    });
    });
}

// Sends the same request as the second step of uploadAvatar, for a photo that already has an
// address. Afterwards afterPhotoReply reports an error, if there was one, and reloads.
void setMainPhoto(SettingsWindow *window, const QString &url)
{
    Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"), QJsonObject{{"avatarUrl", url}},
                                guarded(window, [window](const Reply &reply) { afterPhotoReply(window, reply); }));
}

// Asks first, and sends the request only from the confirmation. The address is captured by value
// because the answer comes after this function has returned.
void deletePhoto(SettingsWindow *window, const QString &url)
{
    QuestionCard::confirm(window, QStringLiteral("Удалить снимок?"), QStringLiteral("Снимок пропадёт из профиля."),
                          QStringLiteral("Удалить"), [window, url] {
                              // The photo is named in the query and not in a body, hence the
                              // encoding: "/f/1.jpg" travels as "%2Ff%2F1.jpg".
                              Api::instance()->call(QStringLiteral("DELETE"),
                                                    QStringLiteral("/users/me/avatars?url=") + encodedQueryValue(url),
                                                    guarded(window, [window](const Reply &reply) { afterPhotoReply(window, reply); }));
                          }, QuestionCard::Danger);
}
