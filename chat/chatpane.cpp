// The pane's widget tree and wiring, the floating children's geometry, and its own events.

#include "chat/chatpane.h"

#include "bots/botpanel.h"
#include "bots/miniapp.h"
#include "calls/calls.h"
#include "core/accountsession.h"
#include "chat/chatheader.h"
#include "chat/imageviewer.h"
#include "chat/inputbox.h"
#include "chat/pastedimages.h"
#include "chat/pinnedbar.h"
#include "chat/searchbar.h"
#include "chat/topicbar.h"
#include "compose/attachmenu.h"
#include "core/clock.h"
#include "core/hub.h"
#include "groupcall/callbar.h"
#include "messages/messageview.h"
#include "services/downloads.h"
#include "services/voicerecorder.h"
#include "stickers/chatgreeting.h"
#include "stickers/emojisuggest.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/useridle.h"

#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

// Builds the widgets from top to bottom, since connections need both their ends to exist. Lambdas
// may name members made further down, because they read them through this when the signal fires.
// What floats over the list (plate, reply keyboard, greeting, suggestions) is left out of the
// column layout and placed by hand.
ChatPane::ChatPane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatPane"));
    // Runs out once, 5 seconds after its last start; the timeout handler near the end of this
    // constructor then takes back a typing notice that is still out.
    typingTimer = new Timer(this);
    typingTimer->setSingleShot(true);
    typingTimer->setInterval(5000);
    outbox = new Outbox(this);
    connect(outbox, &Outbox::returned, this, &ChatPane::giveBack);
    setAcceptDrops(true);
    // Files waiting to go, sends that failed and the conversations last shown are the account's:
    // another account opening a chat of the same id starts with none of them.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, &ChatPane::forgetAccount);
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header and bars over the message list.
    header = new ChatHeader(this);
    header->setCursor(Qt::PointingHandCursor);
    view = new MessageView(this);
    pinnedBar = new PinnedBar(this);
    topicBar = new TopicBar(this);
    searchBar = new SearchBar(this);
    column->addWidget(header);
    column->addWidget(searchBar);
    column->addWidget(topicBar);
    connect(searchBar, &SearchBar::go, view, &MessageView::jumpTo);
    // input is still null at this point; it exists by the time the search bar can be closed.
    connect(searchBar, &SearchBar::closed, this, [this] { input->setFocus(Qt::OtherFocusReason); });
    connect(header, &ChatHeader::searchAsked, this, [this] {
        // The search covers the conversation shown, which may be a topic or a comment thread, and
        // is not opened when there is none.
        if (!currentKey.isEmpty())
            searchBar->open(currentKey);
    });
    column->addWidget(pinnedBar);
    callBar = new CallBar(this);
    column->addWidget(callBar);
    connect(callBar, &CallBar::joinAsked, this, [this](bool live) {
        // The call bar is a direct child, so its geometry is already in the coordinates that the
        // pane's mapToGlobal expects.
        startGroupCall(live ? GroupCall::Mode::LiveWatch : GroupCall::Mode::Call,
                       mapToGlobal(callBar->geometry().center()));
    });
    connect(header, &ChatHeader::callAsked, this, &ChatPane::showCallMenu);
    connect(header, &ChatHeader::menuAsked, this, &ChatPane::chatMenu);
    connect(topicBar, &TopicBar::picked, this, &ChatPane::showConversation);
    // The list takes all the spare height. The plate lies over its lower part, and the bottom
    // inset set in placePlate makes up for that.
    column->addWidget(view, 1);
    connect(pinnedBar, &PinnedBar::go, view, &MessageView::jumpTo);

    // The floating plate: reply/edit bar, pending attachments, input row.
    plate = new QFrame(this);
    plate->setObjectName(QStringLiteral("plate"));
    // Never lower than twice its corner radius, or the style drops the rounding.
    plate->setMinimumHeight(48);
    auto *plateColumn = new QVBoxLayout(plate);
    plateColumn->setContentsMargins(0, 0, 0, 0);
    plateColumn->setSpacing(0);
    replyBar = new QWidget(plate);
    auto *replyRow = new QHBoxLayout(replyBar);
    replyRow->setContentsMargins(16, 6, 8, 0);
    replyLabel = new QLabel(replyBar);
    // Left to itself a QLabel guesses the format, and tags inside a quoted message would be
    // rendered rather than shown as typed.
    replyLabel->setTextFormat(Qt::PlainText);
    replyRow->addWidget(replyLabel, 1);
    auto *replyClose = new QPushButton(replyBar);
    replyClose->setObjectName(QStringLiteral("replyClose"));
    replyClose->setFlat(true);
    replyClose->setFixedSize(28, 28);
    replyClose->setCursor(Qt::PointingHandCursor);
    replyClose->setIcon(tintedIcon(QStringLiteral("close"), QColor(0x8a8f98), QColor(0x8a8f98)));
    replyClose->setIconSize(QSize(18, 18));
    replyRow->addWidget(replyClose);
    replyBar->hide();
    connect(replyClose, &QPushButton::clicked, this, [this] { leaveModes(false); });
    plateColumn->addWidget(replyBar);
    attachStrip = new AttachStrip(plate);
    plateColumn->addWidget(attachStrip);
    connect(attachStrip, &AttachStrip::removeAsked, this, &ChatPane::removeAttachment);
    connect(attachStrip, &AttachStrip::openAsked, this, &ChatPane::openPendingAttachment);

    inputRow = new QWidget(plate);
    auto *row = new QHBoxLayout(inputRow);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    auto roundButton = [this](const QString &tip) {
        auto *b = new QPushButton(inputRow);
        b->setFlat(true);
        b->setFixedSize(40, 40);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(tip);
        b->setIconSize(QSize(24, 24));
        return b;
    };
    attachButton = roundButton(QStringLiteral("Прикрепить файл"));
    recCancel = roundButton(QString());
    // The recording controls share the row with the input and stay hidden until they are needed.
    recCancel->hide();
    recLabel = new QLabel(inputRow);
    recLabel->setObjectName(QStringLiteral("rec"));
    recLabel->setMinimumWidth(110);
    recLabel->setTextFormat(Qt::RichText);
    recLabel->hide();
    recHint = new QPushButton(inputRow);
    recHint->setObjectName(QStringLiteral("recHint"));
    recHint->setFlat(true);
    recHint->setMinimumHeight(40);
    recHint->hide();
    input = new InputBox(inputRow);
    emojiButton = roundButton(QStringLiteral("Смайлики и стикеры"));
    sendButton = roundButton(QString());
    // With this policy a right click arrives as customContextMenuRequested, which opens the send
    // options below.
    sendButton->setContextMenuPolicy(Qt::CustomContextMenu);
    // The reply keyboard sits above the plate, over the list; its buttons go into the input row.
    botPanel = new BotPanel(this, inputRow);
    // The filter reports when the keyboard shows, hides or changes its layout, as the plate's
    // surroundings must then be placed again.
    botPanel->installEventFilter(this);
    connect(botPanel, &BotPanel::sendText, this, [this](const QString &text) {
        if (!currentKey.isEmpty())
            Store::instance()->send(currentKey, text, false, QString());
    });
    connect(botPanel, &BotPanel::openApp, this, [this](const QString &botId, const QString &url, const QString &title) {
        MiniApp::open(this, botId, currentKey, url, title);
    });
    row->addWidget(botPanel->menuButton, 0, Qt::AlignVCenter);
    // Bottom alignment keeps the buttons beside the last line when the input grows to several.
    row->addWidget(attachButton, 0, Qt::AlignBottom);
    row->addWidget(recCancel, 0, Qt::AlignBottom);
    row->addWidget(recLabel);
    // recHint and input have the same stretch, so whichever of them is visible fills the middle of
    // the row.
    row->addWidget(recHint, 1);
    row->addWidget(input, 1);
    row->addWidget(botPanel->commandsButton, 0, Qt::AlignBottom);
    row->addWidget(botPanel->keyboardButton, 0, Qt::AlignBottom);
    row->addWidget(emojiButton, 0, Qt::AlignBottom);
    row->addWidget(sendButton, 0, Qt::AlignBottom);

    plateColumn->addWidget(inputRow);
    // No layout manages the plate, so eventFilter has to notice when its content or the list
    // beneath it changes size. The attach button is watched for the pointer entering and leaving.
    plate->installEventFilter(this);
    view->installEventFilter(this);
    attachButton->installEventFilter(this);

    // The point comes in the button's own coordinates, hence the button's mapToGlobal and not the
    // pane's.
    connect(sendButton, &QPushButton::customContextMenuRequested, this,
            [this](const QPoint &at) { sendOptions(sendButton->mapToGlobal(at)); });
    connect(sendButton, &QPushButton::clicked, this, &ChatPane::sendButtonClicked);
    makeRecording();
    connect(input, &QTextEdit::textChanged, this, &ChatPane::updateSendButton);
    // Text that reaches the field without keys (pasted, dropped, put there by a test) is the
    // user's doing too: what rests while the window is left alone wakes for it.
    connect(input, &QTextEdit::textChanged, UserIdle::instance(), &UserIdle::wake);

    greeting = new ChatGreeting(this);
    connect(greeting, &ChatGreeting::shownChanged, this, [this](bool shown) {
        // The list keeps its own copy of the state, set before its viewport is asked to repaint.
        // When the greeting has just been hidden, placeGreeting returns at once.
        view->greetingShown = shown;
        view->viewport()->update();
        placeGreeting();
        updateBottomAction();
    });
    connect(greeting, &ChatGreeting::stickerPicked, this, [this](const QString &id) { sendSticker(id, false); });
    connect(greeting, &ChatGreeting::textPicked, this, [this](const QString &text) {
        if (!currentKey.isEmpty())
            Store::instance()->send(currentKey, text, false, QString());
    });
    connect(Store::instance(), &Store::messagesChanged, this, [this](const QString &key) {
        // The second test matters with no conversation open: an empty key would equal the empty
        // currentKey.
        if (key == currentKey && !key.isEmpty())
            greeting->updateShown();
    });
    makeEffects();

    makePulse();
    emojiSuggest = new EmojiSuggest(this);
    connect(input, &QTextEdit::textChanged, this, &ChatPane::updateSuggest);
    // Moving the cursor can change what to suggest without any change of text, so both signals
    // lead to the same update.
    connect(input, &QTextEdit::cursorPositionChanged, this, &ChatPane::updateSuggest);
    connect(emojiSuggest, &EmojiSuggest::emojiPicked, this, &ChatPane::suggestionPicked);
    // The true tells sendSticker that the pick came from a suggestion; the greeting above passes
    // false.
    connect(emojiSuggest, &EmojiSuggest::stickerPicked, this, [this](const QString &id) { sendSticker(id, true); });

    connect(input, &InputBox::submit, this, [this] { sendWith(Normal, QDateTime(), QString(), false); });
    connect(input, &InputBox::pasteFiles, this, [this](const QStringList &paths) { addFiles(paths, false); });
    connect(attachButton, &QPushButton::clicked, this, &ChatPane::pickFiles);
    attachMenu = new AttachMenu(this);
    connect(attachMenu, &AttachMenu::picked, this, &ChatPane::attachPicked);
    connect(emojiButton, &QPushButton::clicked, this, &ChatPane::openEmojiPanel);
    connect(header, &ChatHeader::clicked, this, &ChatPane::infoAsked);
    connect(PastedImages::instance(), &PastedImages::thumbnailReady, this, [this](const QString &path) {
        thumbnailArrived(path, PastedImages::instance()->thumbnail(path));
    });

    // What the message list asks for.
    connect(view, &MessageView::reply, this, &ChatPane::startReply);
    connect(view, &MessageView::quote, this, [this](const Message &message, const QString &fragment) {
        // The fragment keeps the message's custom-emoji placeholders: the copy keeps their list, so
        // that its plain text drops them from the reply bar and the quote.
        Message part = message;
        // Everything but the text is kept from the message, so the reply still points to the whole
        // original.
        part.text = fragment.trimmed();
        startReply(part);
    });
    connect(view, &MessageView::edit, this, &ChatPane::startEdit);
    connect(view, &MessageView::remove, this, &ChatPane::removeMessage);
    connect(view, &MessageView::forward, this, [this](const Message &message) { forwardMessages({message}); });
    connect(view, &MessageView::openFile, this, [](const Attachment &a) { downloadFile(a); });
    connect(view, &MessageView::botKey, this, &ChatPane::botKey);
    connect(view, &MessageView::openProfile, this, &ChatPane::profileAsked);
    connect(view, &MessageView::openComments, this, &ChatPane::openComments);
    connect(view, &MessageView::openVideo, this, &ChatPane::openMessageVideo);
    connect(view, &MessageView::openImage, this, [this](const QString &url) { ImageViewer::openOne(this, url); });
    connect(view, &MessageView::openImages, this,
            [this](const QStringList &urls, int index) { ImageViewer::open(this, urls, index); });
    connect(view, &MessageView::selectionChanged, this, &ChatPane::selectionChanged);

    connect(input, &InputBox::cancel, this, &ChatPane::escape);
    connect(Store::instance(), &Store::remoteDraft, this, [this](const QString &id, const QString &) {
        // While a message is being edited the input holds its text, and a draft arriving from
        // elsewhere must not replace it.
        if (id == currentKey && !editing)
            loadDraft();
    });
    // chatListed spares a chat that the store did not list when it was opened: its absence is then
    // no sign that it was removed.
    connect(Store::instance(), &Store::chatsChanged, this, [this] {
        // The open chat is gone from the store (left from its profile, removed elsewhere): it
        // closes, call bar and all, as it does when left from its own menu.
        if (chatId.isEmpty() || !chatListed)
            return;
        if (Store::instance()->chat(chatId))
            return;
        // The pane is emptied before the signal goes out, so that receivers find no chat open.
        openChat(QString());
        Q_EMIT closedByEsc();
    });
    connect(header, &ChatHeader::backAsked, this, [this] {
        QString chat;
        // The comments key carries its chat, so the way back needs no history: from "c:42:7" the
        // pane returns to "42". The id is copied into a local first, as showConversation changes
        // what is shown.
        if (splitCommentsKey(currentKey, &chat, nullptr)) {
            header->setChat(chat);
            showConversation(chat);
        }
    });
    connect(typingTimer, &Timer::timeout, this, [this] {
        // The flag tells that a notice really went out; without the test a timeout could send a
        // pointless "stopped typing".
        if (typingSent)
            Hub::instance()->typing(currentKey, false);
        typingSent = false;
    });
    // Qt calls slots in the order they were connected, so this one runs after the textChanged
    // handlers above.
    connect(input, &QTextEdit::textChanged, this, &ChatPane::inputChanged);

    // Styling and the opening of "no chat" come last, when the widgets they work on have been
    // made.
    applyStyle();
    connect(&Theme::instance(), &Theme::changed, this, &ChatPane::applyStyle);
    openChat(QString());
}

ChatPane::~ChatPane() = default;

// Gathers a burst of layout events into one placement. The zero timer fires once control is back
// in the event loop, and requests made until then find the flag set and return.
void ChatPane::schedulePlacement()
{
    if (placementQueued)
        return;
    placementQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the placement, not after: a layout change that the placement itself
        // causes can then queue another pass instead of being lost.
        placementQueued = false;
        placePlate();
    });
}

// Lays the plate over the bottom of the list, the reply keyboard on top of it, and reserves that
// space in the list. For a list at y 60, 500 high (bottom() is 559), a 48 px plate lands at y 501
// with an inset of 66. A keyboard of 120 px goes to y 381 and raises the inset to 186.
void ChatPane::placePlate()
{
    if (!plate || !view)
        return;
    const QRect r = view->geometry();
    const int h = plate->sizeHint().height();
    plate->setGeometry(r.left() + 14, r.bottom() - h - 10, r.width() - 28, h);
    plate->raise();
    int keyboard = 0;
    // isVisibleTo asks whether the keyboard would show along with the pane, so the geometry also
    // comes out right while the pane itself is hidden.
    if (botPanel && botPanel->isVisibleTo(this)) {
        keyboard = botPanel->heightForWidth(plate->width());
        // A negative height means that it does not depend on the width; the size hint is used
        // then.
        if (keyboard < 0)
            keyboard = botPanel->sizeHint().height();
        botPanel->setGeometry(plate->x(), plate->y() - keyboard, plate->width(), keyboard);
        botPanel->raise();
    }
    view->setBottomInset(h + 18 + keyboard);
    // These come after the plate has its geometry, because placeGreeting measures the space above
    // it.
    placeGreeting();
    placeRecLock();
    if (emojiSuggest->isVisible())
        emojiSuggest->place(plate->geometry().topLeft() + QPoint(8, -6), r.width() - 44);
    // Raised last, since the plate, the keyboard and the greeting have each just put themselves on
    // top.
    if (attachMenu->isVisible())
        attachMenu->raise();
}

// Centres the greeting in the space between the list's top and the plate, but at least 10 px below
// the top. With the list at 60, the plate at 501 and a greeting 200 high, a is (441 - 200 - 10) /
// 2 = 115, so y is 175. At a height of 430 a is 0, and y becomes 70.
void ChatPane::placeGreeting()
{
    // A hidden greeting needs no place: the shownChanged handler calls this again when it appears.
    if (!greeting->isVisible() || !view || !plate)
        return;
    const QRect r = view->geometry();
    const QSize s = greeting->sizeForWidth(r.width() - 40);
    const int a = (plate->geometry().top() - r.top() - s.height() - 10) / 2;
    greeting->setGeometry(r.left() + (r.width() - s.width()) / 2, a > 10 ? r.top() + a : r.top() + 10, s.width(),
                          s.height());
    greeting->raise();
}

void ChatPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Done at once so that the plate moves together with the window; the list's own resize event
    // queues one more pass.
    placePlate();
    // The selection bar covers the header exactly. It is null until it has been built.
    if (selectionBar)
        selectionBar->setGeometry(header->geometry());
}

bool ChatPane::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The recording gesture sees the send button's events first; those it takes never reach the
    // button and cause no click.
    if (watched == sendButton && recordingGesture(event))
        return true;
    // The plate has no parent layout to answer its LayoutRequest, so without this it would keep
    // its old height when the input grows or a bar appears inside it. The events are only observed
    // and still go on to their widgets.
    if ((watched == plate && type == QEvent::LayoutRequest)
        || (watched == botPanel && (type == QEvent::LayoutRequest || type == QEvent::Show || type == QEvent::Hide))
        || (watched == view && (type == QEvent::Move || type == QEvent::Resize)))
        schedulePlacement();
    if (watched == attachButton) {
        // Hovering brings up the menu, while a click still reaches the button and opens the file
        // picker.
        if (type == QEvent::Enter)
            showAttachMenu();
        else if (type == QEvent::Leave)
            attachMenu->armHide();
    }
    return QWidget::eventFilter(watched, event);
}

// Catches an Escape that the focused child left unhandled; the input reports its own through the
// cancel signal, and both end in escape().
void ChatPane::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        escape();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChatPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (currentKey.isEmpty())
        paintNoChat(p, rect());
    else
        p.fillRect(rect(), Theme::instance().window);
}

void ChatPane::paintNoChat(QPainter &p, const QRect &area)
{
    const Theme &t = Theme::instance();
    p.fillRect(area, t.window);
    p.setPen(t.muted);
    p.setFont(t.font(15, 400));
    p.drawText(area, Qt::AlignCenter, QStringLiteral("Выберите чат слева"));
}

void ChatPane::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag that is not accepted here gets no drop, so dropEvent need not ask whether a
    // conversation is open.
    if (event->mimeData()->hasUrls() && !currentKey.isEmpty())
        event->acceptProposedAction();
}

void ChatPane::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    // With no local file left the drop stays unaccepted.
    if (!paths.isEmpty()) {
        addFiles(paths, false);
        event->acceptProposedAction();
    }
}

// Deletes what the pane stored on disk for the account, then empties the lists, then redraws. The
// order counts: the paths are needed for the deletion, and the refreshes must find the lists
// already empty.
void ChatPane::forgetAccount()
{
    auto discard = [](const AttachStrip::Item &item) {
        // Only pictures that PastedImages owns are discarded. Other attachments are the user's own
        // files and must stay on disk.
        if (PastedImages::instance()->owns(item.path))
            PastedImages::instance()->discard(item.path);
    };
    // as_const keeps the loop from detaching, and so copying, the shared container.
    for (const QList<AttachStrip::Item> &items : std::as_const(attachments))
        for (const AttachStrip::Item &item : items)
            discard(item);
    for (const QList<FailedFile> &waiting : std::as_const(failedFiles))
        for (const FailedFile &f : waiting)
            discard(f.item);
    // Failed recordings were kept just for another try, and with the account gone there will be
    // none, so the files are removed directly.
    for (const QStringList &paths : std::as_const(failedVoices))
        for (const QString &path : paths)
            QFile::remove(path);
    attachments.clear();
    failedFiles.clear();
    failedVoices.clear();
    lastConversation.clear();
    refreshAttachments();
    refreshFailedFiles();
    refreshVoiceRetry();
}
