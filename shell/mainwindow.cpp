#include "shell/mainwindow.h"

#include "calls/callwindow.h"
#include "chat/chatpane.h"
#include "core/accountsession.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/hub.h"
#include "core/navigator.h"
#include "core/sessionstore.h"
#include "groupcall/groupcallwindow.h"
#include "music/floatingplayer.h"
#include "music/miniplayer.h"
#include "music/musicview.h"
#include "music/player.h"
#include "settings/updatebar.h"
#include "settings/updater.h"
#include "settings/updatewindow.h"
#include "shell/chatlist.h"
#include "shell/firstpaint.h"
#include "shell/folderbar.h"
#include "shell/loginview.h"
#include "shell/sidetop.h"
#include "shell/trayicon.h"
#include "stories/feed.h"
#include "stories/storiesbar.h"
#include "stories/storycomposer.h"
#include "stories/storyviewer.h"
#include "store/store.h"
#include "ui/clearbutton.h"
#include "ui/frame.h"
#include "ui/framegate.h"
#include "ui/icons.h"
#include "ui/png.h"
#include "ui/theme.h"
#include "ui/titlebar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace {

// The longest the hub waits for a first frame that does not come (a window shown but covered).
constexpr int HubLatestMs = 1000;

const QString AppTitle = QStringLiteral("ВорнАрдис");

// The strip with the product logo at the foot of the chat list.
class LogoBar : public QWidget
{
public:
    explicit LogoBar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(56);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = Theme::instance();
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), t.window);
        p.fillRect(QRect(12, 0, width() - 24, 1), t.border);
        const QPixmap &logo = logoFor(t.dark, devicePixelRatioF());
        if (logo.isNull())
            return;
        const QSizeF size = logo.deviceIndependentSize();
        const int w = std::min(width() - 32, int(size.width()));
        p.drawPixmap(QRect(16, (height() - logoHeight) / 2, w, logoHeight), logo);
    }

private:
    static constexpr int logoHeight = 30;

    // The logo of the theme at the size it is drawn: the drawn strip is kept, not the large
    // picture it comes from (two of those would hold most of a megabyte). Ordinary and
    // double-density screens find that strip made at build time; others shrink the large one.
    const QPixmap &logoFor(bool dark, qreal ratio)
    {
        if (m_logo.isNull() || m_logoDark != dark || m_logoRatio != ratio) {
            const QString name = dark ? QStringLiteral(":/logo-dark") : QStringLiteral(":/logo-light");
            const int h = qRound(logoHeight * ratio);
            QImage strip = readPng(QStringLiteral("%1-%2.png").arg(name).arg(h));
            if (strip.height() != h) {
                const QImage source = readPng(name + QStringLiteral(".png"));
                strip = source.height() > 0 ? source.scaledToHeight(h, Qt::SmoothTransformation) : QImage();
            }
            m_logo = QPixmap();
            if (!strip.isNull()) {
                m_logo = QPixmap::fromImage(strip);
                m_logo.setDevicePixelRatio(ratio);
            }
            m_logoDark = dark;
            m_logoRatio = ratio;
        }
        return m_logo;
    }

    QPixmap m_logo;
    bool m_logoDark = false;
    qreal m_logoRatio = 0;
};

// Holds the chat pane's place until the pane is made, looking as the pane does with no chat.
class NoChat : public QWidget
{
public:
    explicit NoChat(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ChatPane::paintNoChat(p, rect());
    }
};

} // namespace

MainWindow::MainWindow()
    : QMainWindow(nullptr)
{
    setWindowTitle(AppTitle);
    setMinimumSize(760, 520);

    auto *central = new QWidget(this);
    auto *centralBox = new QVBoxLayout(central);
    centralBox->setContentsMargins(0, 0, 0, 0);
    centralBox->setSpacing(0);
    titleBar = new TitleBar(central);
    pages = new QStackedWidget(central);
    centralBox->addWidget(titleBar);
    centralBox->addWidget(pages, 1);
    setCentralWidget(central);
    frame::attach(this, titleBar);

    // Windows below this one ask for the settings window through the navigator: this window owns
    // it and wires it to the account actions, whoever asks.
    auto *navigator = new Navigator(this);
    connect(navigator, &Navigator::settingsAsked, this, [this](int page) { openSettings(page); });

    tray = new TrayIcon(this);
    tray->shownChat = [this] { return chatPane ? chatPane->shownConversation() : QString(); };
    connect(tray, &TrayIcon::showAsked, this, [this] { bringToFront(); });
    connect(tray, &TrayIcon::quitAsked, this, [this] { quitApp(); });
    connect(tray, &TrayIcon::openAsked, this, [this](const QString &chatId) { openChat(chatId); });

    connect(Updater::instance(), &Updater::quitRequested, this, [this] { quitApp(); });
    connect(Updater::instance(), &Updater::changed, this, [this] {
        const Updater *u = Updater::instance();
        if (!requiredUpdateShown && u->state == Updater::Available && u->manifest.required) {
            requiredUpdateShown = true;
            UpdateWindow::open(this);
        }
    });
    Timer::singleShot(5000, this, [] { Updater::instance()->check(false); });

    CallWindow::install();
    GroupCallWindow::install();

    connect(music::Player::instance(), &music::Player::changed, this, [this] { updateFloatingPlayer(); });

    readAutomationFirst();

    Store *store = Store::instance();
    // The unread sum in the title and the tray's tip follows a flood of messages once a frame.
    auto *titleGate = new FrameGate([this] { updateTitle(); }, this);
    connect(store, &Store::chatsChanged, titleGate, &FrameGate::request);
    connect(store, &Store::incoming, tray, &TrayIcon::notifyIncoming);
    connect(store, &Store::problem, this, [this](const QString &text) { toast(text, 4000); });
    connect(Api::instance(), &Api::signedOut, this, [this] {
        SessionStore::instance().resumeParked();
        backToLogin();
    });
    restoreGeometryOrDefault();

    readAutomationSecond();

    // The first frame shows the frame and the chat list; the rest of the main page follows it.
    afterFirstPaint(this, this, [this] {
        painted = true;
        startHubAfterFirstFrame();
        // Decoded after the first frame: the window manager shows it, the frame does not.
        setWindowIcon(appIcon());
        // The chat pane waits for the first chat to open: until then the placeholder paints what
        // an empty pane would, and the pane's widgets (about a megabyte and a half) are not made.
        if (!onMainPage())
            return;
        makeMusicView();
    });

    // A window that does not show (a start in the tray) has no first frame to wait for, and one
    // that shows but stays covered does not hold the hub back for long.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isVisible())
                startHubAfterFirstFrame();
        },
        Qt::QueuedConnection);
    Timer::singleShot(HubLatestMs, this, [this] { startHubAfterFirstFrame(); });

    const SessionStore &session = SessionStore::instance();
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty()) {
        pages->setCurrentWidget(ensureLoginView());
        loginView->reset();
    } else {
        enterMainPage();
    }
}

LoginView *MainWindow::ensureLoginView()
{
    if (loginView)
        return loginView;
    loginView = new LoginView(pages);
    pages->addWidget(loginView);
    connect(loginView, &LoginView::signedIn, this, [this] { enterMainPage(); });
    connect(loginView, &LoginView::returnAsked, this, [this] {
        if (SessionStore::instance().resumeParked())
            backToLogin();
    });
    return loginView;
}

MainWindow::~MainWindow()
{
    quitting = true; // a track stopped as the account ends makes no floating player now
    // The account's session ends while everything it talks to is still whole (its hang-up and
    // its drafts still go out); deleting it with the children would signal a half-gone window.
    if (AccountSession *ending = session.data()) {
        session = nullptr;
        ending->end();
    }
    // The floating player has no parent: it would outlive the window otherwise.
    delete floatingPlayer;
}

void MainWindow::startHubAfterFirstFrame()
{
    if (!hubAfterFirstFrame)
        return;
    hubAfterFirstFrame = false;
    if (onMainPage())
        Hub::instance()->start();
}

void MainWindow::ensureMainPage()
{
    if (mainPage)
        return;
    buildMainPage();
    restoreSplit();
}

void MainWindow::buildMainPage()
{
    mainPage = new QWidget(pages);
    // Styled before its children come: each is then polished once, when it first shows.
    applyStyle();
    auto *pageBox = new QVBoxLayout(mainPage);
    pageBox->setContentsMargins(0, 0, 0, 0);
    pageBox->setSpacing(0);
    splitter = new QSplitter(Qt::Horizontal, mainPage);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    pageBox->addWidget(splitter);

    auto *left = new QWidget(splitter);
    left->setMinimumWidth(280);
    auto *leftBox = new QVBoxLayout(left);
    leftBox->setContentsMargins(0, 0, 0, 0);
    leftBox->setSpacing(0);
    sideTop = new SideTop(left);
    storiesBar = new StoriesBar(left);
    searchWrap = new QWidget(left);
    searchWrap->setObjectName(QStringLiteral("searchWrap"));
    searchWrap->setAttribute(Qt::WA_StyledBackground);
    auto *searchBox = new QVBoxLayout(searchWrap);
    searchBox->setContentsMargins(12, 0, 12, 6);
    folderBar = new FolderBar(left);
    chatList = new ChatList(left);
    logoBar = new LogoBar(left);
    auto *updateBar = new UpdateBar(left);
    leftBox->addWidget(sideTop);
    leftBox->addWidget(storiesBar);
    leftBox->addWidget(searchWrap);
    leftBox->addWidget(folderBar);
    leftBox->addWidget(chatList, 1);
    leftBox->addWidget(logoBar);
    leftBox->addWidget(updateBar);

    auto *right = new QWidget(splitter);
    auto *rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 0, 0, 0);
    rightBox->setSpacing(0);
    auto *miniPlayer = new MiniPlayer(right);
    contentStack = new QStackedWidget(right);
    noChat = new NoChat(contentStack);
    contentStack->addWidget(noChat);
    rightBox->addWidget(miniPlayer);
    rightBox->addWidget(contentStack, 1);

    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({360, 900});
    pages->addWidget(mainPage);

    storiesBar->setVisible(QSettings().value(QStringLiteral("storiesOpen"), true).toBool());

    connect(storiesBar, &StoriesBar::openUser, this, [this](const QString &userId) {
        StoryViewer::open(this, story::Feed::instance()->groups, userId, false);
    });
    connect(storiesBar, &StoriesBar::compose, this, [this] { StoryComposer::open(this); });
    connect(miniPlayer, &MiniPlayer::openComposer, this, [this](const QString &composerId) {
        showMusic();
        if (musicView)
            musicView->openComposer(composerId);
    });
    connect(chatList, &ChatList::opened, this, [this] { showChats(); });
    connect(&Theme::instance(), &Theme::changed, logoBar, qOverload<>(&QWidget::update));
    connect(folderBar, &FolderBar::picked, chatList, &ChatList::setFolder);
    connect(chatList, &ChatList::opened, this, [this](const QString &chatId) { ensureChatPane()->openChat(chatId); });
    connect(chatList, &ChatList::openedMessage, this, [this](const QString &chatId, const QString &messageId, const QString &) {
        ensureChatPane()->openMessage(chatId, messageId);
    });
    connect(chatList, &ChatList::openedUser, this, [this](const QString &userId) {
        if (search)
            search->clear();
        showChats();
        openDirect(userId);
    });
    connect(chatList, &ChatList::joinAsked, this, [this](const QString &chatId, const QString &name, bool channel) {
        askJoin(chatId, name, channel);
    });
    connect(sideTop, &SideTop::musicAsked, this, [this] {
        if (musicView && contentStack->currentWidget() == musicView) {
            showChats();
        } else if (makeMusicView()) {
            showMusic();
            musicView->showHome();
        }
    });
    connect(sideTop, &SideTop::storiesAsked, this, [this] {
        const bool show = storiesBar->isHidden();
        storiesBar->setVisible(show);
        QSettings().setValue(QStringLiteral("storiesOpen"), show);
    });
    connect(sideTop, &SideTop::settingsAsked, this, [this] { openSettings(); });
    connect(sideTop, &SideTop::menuAsked, this, [this](const QPoint &pos) { showMainMenu(pos); });
    connect(&Theme::instance(), &Theme::changed, this, [this] { applyStyle(); });
    // A line edit lays out its text as it is made, and the first text of the program waits for
    // the system's font list: made once the window is on the screen, before its first paint.
    beforeFirstPaint(this, this, [this] { ensureSearch(); });
}

QLineEdit *MainWindow::ensureSearch()
{
    if (search || !searchWrap)
        return search;
    search = new QLineEdit(searchWrap);
    search->setPlaceholderText(QStringLiteral("Поиск"));
    addClearButton(search);
    QAction *searchIcon = search->addAction(tintedIcon(QStringLiteral("search"), Theme::instance().muted, QColor()),
                                            QLineEdit::LeadingPosition);
    searchWrap->layout()->addWidget(search);
    connect(&Theme::instance(), &Theme::changed, searchIcon, [searchIcon] {
        searchIcon->setIcon(tintedIcon(QStringLiteral("search"), Theme::instance().muted, QColor()));
    });
    connect(search, &QLineEdit::textChanged, chatList, &ChatList::setQuery);
    if (searchWrap->isVisible()) {
        // In place for the paint that follows: a layout shows a new child a turn later.
        search->show();
        searchWrap->parentWidget()->layout()->activate();
    }
    return search;
}

ChatPane *MainWindow::chatPaneWidget()
{
    return mainPage ? ensureChatPane() : nullptr;
}

ChatPane *MainWindow::ensureChatPane()
{
    ensureMainPage();
    if (chatPane)
        return chatPane;
    chatPane = new ChatPane(contentStack);
    // First in the column, before the music page, whichever was made first.
    contentStack->insertWidget(0, chatPane);
    if (contentStack->currentWidget() == noChat)
        contentStack->setCurrentWidget(chatPane);
    delete noChat;
    noChat = nullptr;
    connect(chatPane, &ChatPane::closedByEsc, this, [this] { chatList->setCurrent(QString()); });
    connect(chatPane, &ChatPane::infoAsked, this, [this] { showProfile(chatPane->chatId, QString()); });
    connect(chatPane, &ChatPane::profileAsked, this, [this](const QString &userId) { showProfile(QString(), userId); });
    return chatPane;
}

void MainWindow::showChats()
{
    contentStack->setCurrentWidget(ensureChatPane());
}

MusicView *MainWindow::makeMusicView()
{
    if (musicView)
        return musicView;
    // Only a signed-in account has a music page.
    if (!mainPage || !session || !session->isLive())
        return nullptr;
    // What the music screen holds (tabs, search, a composer's page) is the account's: it goes
    // with the session, and the next account gets a screen of its own.
    musicView = AccountSession::adopt(new MusicView(contentStack));
    contentStack->addWidget(musicView);
    connect(musicView, &MusicView::closed, this, [this] { showChats(); });
    connect(musicView, &MusicView::writeTo, this, [this](const QString &userId) {
        showChats();
        openDirect(userId);
    });
    return musicView;
}

void MainWindow::showMusic()
{
    if (makeMusicView())
        contentStack->setCurrentWidget(musicView);
}

QRect MainWindow::defaultGeometry(const QRect &a)
{
    int w = a.width() * 7 / 10;
    int h = a.height() * 8 / 10;
    w = std::clamp(w, std::min(760, a.width()), std::min(1600, a.width()));
    h = std::clamp(h, std::min(520, a.height()), std::min(1100, a.height()));
    // QRect::center() is off by one on even sizes (inclusive corners): take the half width.
    const QPoint centre(a.left() + a.width() / 2, a.top() + a.height() / 2);
    return QRect(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

QList<int> MainWindow::defaultSplit(int windowWidth)
{
    const int left = std::clamp(windowWidth * 3 / 10, 300, 420);
    return {left, std::max(400, windowWidth - left)};
}

void MainWindow::restoreGeometryOrDefault()
{
    QSettings settings;
    const QByteArray geometry = settings.value(QStringLiteral("windowGeometry")).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect a = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
        const QRect g = defaultGeometry(a);
        resize(g.size());
        move(g.topLeft());
    }
}

void MainWindow::restoreSplit()
{
    QSettings settings;
    if (!splitter->restoreState(settings.value(QStringLiteral("splitState")).toByteArray()))
        splitter->setSizes(defaultSplit(width()));
}

void MainWindow::applyStyle()
{
    const Theme &t = Theme::instance();
    mainPage->setStyleSheet(QStringLiteral(
        "QLineEdit { background: %1; color: %2; border: none; border-radius: 17px; padding: 8px 14px; font-size: 14px; }"
        "QSplitter::handle { background: %3; }#searchWrap { background: %5; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: %4; border-radius: 3px; min-height: 30px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                                .arg(t.popup.name(), t.text.name(), t.border.name(), t.muted.name(), t.window.name()));
}

bool MainWindow::onMainPage() const
{
    return mainPage && pages->currentWidget() == mainPage;
}

void MainWindow::bringToFront()
{
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    updateFloatingPlayer();
}

void MainWindow::toast(const QString &text, int ms)
{
    if (text.trimmed().isEmpty())
        return;
    if (!toastLabel) {
        toastLabel = new QLabel(this);
        toastLabel->setWordWrap(true);
        toastLabel->setAlignment(Qt::AlignCenter);
        toastLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        toastLabel->setStyleSheet(QStringLiteral(
            "QLabel { background: rgba(20, 24, 31, 225); color: white; border-radius: 10px; padding: 10px 16px; }"));
        toastLabel->setFont(Theme::instance().font(14, 400));
        toastTimer = new Timer(this);
        toastTimer->setSingleShot(true);
        connect(toastTimer, &Timer::timeout, toastLabel, &QWidget::hide);
    }
    toastLabel->setText(text);
    toastLabel->ensurePolished();
    const QFontMetrics fm(toastLabel->font());
    const int w = std::max(1, std::min({fm.horizontalAdvance(text) + 40, 520, width() - 40}));
    toastLabel->setFixedWidth(w);
    const int h = fm.boundingRect(QRect(0, 0, w - 32, 10000), Qt::AlignCenter | Qt::TextWordWrap, text).height() + 22;
    toastLabel->setFixedHeight(h);
    toastLabel->move((width() - w) / 2, height() - h - 96);
    toastLabel->raise();
    toastLabel->show();
    toastTimer->start(ms);
}

void MainWindow::updateTitle()
{
    int sum = 0;
    for (const Chat &c : Store::instance()->chats)
        if (!c.isMuted)
            sum += std::max(0, c.unreadCount);
    const QString title = sum > 0 ? QStringLiteral("ВорнАрдис (%1)").arg(sum) : AppTitle;
    // Every message changes the chats; the count seldom stays where it was, but when it does
    // the title bar is not painted again.
    if (title == windowTitle() && !title.isEmpty())
        return;
    setWindowTitle(title);
    tray->setToolTip(sum > 0 ? QStringLiteral("ВорнАрдис — непрочитанных: %1").arg(sum) : AppTitle);
    titleBar->update();
}

void MainWindow::updateFloatingPlayer()
{
    // Made with the first track played: until then it has nothing to show, and a start does not
    // wait for a window of its own that stays hidden.
    if (!floatingPlayer) {
        if (quitting || !music::Player::instance()->hasCurrent())
            return;
        floatingPlayer = new FloatingPlayer;
        connect(floatingPlayer, &FloatingPlayer::openAsked, this, [this] {
            bringToFront();
            showMusic();
        });
        connect(floatingPlayer, &FloatingPlayer::closeAsked, this, [this] {
            music::Player::instance()->stop();
            floatingDismissed = true;
            updateFloatingPlayer();
        });
    }
    if (isVisible() && !isMinimized()) {
        floatingDismissed = false;
        if (floatingPlayer->isVisible())
            floatingPlayer->hide();
        return;
    }
    if (!floatingDismissed && !quitting && music::Player::instance()->hasCurrent()) {
        if (!floatingPlayer->isVisible()) {
            floatingPlayer->placeDefault();
            floatingPlayer->show();
        }
        return;
    }
    if (floatingPlayer->isVisible())
        floatingPlayer->hide();
}

void MainWindow::quitApp()
{
    quitting = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QSettings settings;
    settings.setValue(QStringLiteral("windowGeometry"), saveGeometry());
    if (splitter)
        settings.setValue(QStringLiteral("splitState"), splitter->saveState());
    const SessionStore &session = SessionStore::instance();
    if (!quitting && tray->available() && !session.accessToken.isEmpty() && !session.refreshToken.isEmpty()
        && settings.value(QStringLiteral("trayOnClose"), true).toBool()) {
        hide();
        updateFloatingPlayer();
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!shownOnce) {
        shownOnce = true;
        frame::onShow(this);
    }
    updateFloatingPlayer();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Hidden to the tray or by the system: the floating player keeps the music in reach.
    Timer::singleShot(0, this, [this] { updateFloatingPlayer(); });
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (frame::nativeEvent(this, titleBar, message, result))
        return true;
    return QMainWindow::nativeEvent(eventType, message, result);
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
        titleBar->update();
    if (event->type() == QEvent::WindowStateChange)
        Timer::singleShot(0, this, [this] { updateFloatingPlayer(); });
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && chatPane && !chatPane->chatId.isEmpty())
        Store::instance()->markRead(chatPane->chatId);
}
