// The input plate's buttons: the send button's states and clicks, the pulse rings round it, the
// bottom action of channels and bot chats, the pane's style and the entry into group calls.

#include "chat/chatpane.h"

#include "calls/calls.h"
#include "chat/inputbox.h"
#include "compose/sendmenu.h"
#include "core/clock.h"
#include "platform/screenpresence.h"
#include "groupcall/groupcall.h"
#include "services/images.h"
#include "services/voicerecorder.h"
#include "stickers/chatgreeting.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/useridle.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QFrame>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <cmath>
#include <functional>

namespace {

enum SendState { RecordingHeld, RecordingLocked, Microphone, Send };

bool isOwnerOrAdmin(const Chat &c)
{
    return c.myRole == QLatin1String("Owner") || c.myRole == QLatin1String("Admin");
}

} // namespace

// Two rings that grow out of the send button and fade while a message is ready to go.
//
// The rings cross the plate's edge, and the plate floats over the message list: a see-through
// frame would make the list, the plate and its buttons repaint thirty times a second. So the
// widget is opaque and draws a copy of what lies beneath it, taken again only when something
// under it has painted itself anew (looked at with an application event filter on paints, only
// while the rings show).
class ChatPane::Pulse : public QWidget
{
public:
    Pulse(QWidget *parent, QWidget *anchorButton) : QWidget(parent), anchor(anchorButton)
    {
        setObjectName(QStringLiteral("pulse"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        hide();
        // Single-shot, armed again by the paint of each frame: in a window that is not on
        // screen nothing paints, so the rings wait for it without waking anyone.
        timer.setSingleShot(true);
        timer.setInterval(FrameMs);
        QObject::connect(&timer, &Timer::timeout, this, [this] { tick(); });
        // Left alone, the rings rest like every eye-catcher; the next input wakes them.
        QObject::connect(UserIdle::instance(), &UserIdle::changed, this, [this] { wake(); });
        QObject::connect(ScreenPresence::instance(), &ScreenPresence::changed, this, [this](bool exposed) {
            if (exposed)
                wake();
        });
        QObject::connect(ringTimer(), &Timer::timeout, this, [this] {
            if (onRing) {
                onRing = false;
                timer.stop();
                tick();
            }
        });
        // The button coming into view (the window shown, the bottom action gone) wakes the rings.
        anchor->installEventFilter(this);
    }

    // The frames run only while the rings show; anything that may bring them back wakes them.
    void wake()
    {
        if (!timer.isActive())
            timer.start(FrameMs);
    }

    void tick()
    {
        bool want = active && active() && anchor->isVisible() && !UserIdle::instance()->isIdle();
        if (want) {
            // The setting is read at most twice a second, not on every frame.
            const qint64 now = Clock::instance().monotonicMs();
            if (settingReadAt < 0 || now - settingReadAt > 500) {
                animations = boolSetting("animations", true);
                settingReadAt = now;
            }
            want = animations;
        }
        if (want != isVisible()) {
            setVisible(want);
            raised = false;
            backdropDirty = true;
            // While the rings show, every paint of a widget is looked at: one under them makes
            // the copy stale.
            if (want)
                qApp->installEventFilter(this);
            else
                qApp->removeEventFilter(this);
        }
        if (!want) {
            timer.stop();
            return;
        }
        // Moving or restacking exposes what lies around the rings again: only when it changed.
        const QRect r = QRect(anchor->mapTo(parentWidget(), QPoint(0, 0)), anchor->size()).adjusted(-18, -18, 18, 18);
        if (r != geometry()) {
            setGeometry(r);
            backdropDirty = true;
        }
        if (!raised) {
            raise();
            raised = true;
        }
        if (backdropDirty || backdrop.isNull())
            takeBackdrop();
        // A window covered by others would still be painted: the expose that uncovers it
        // paints the rings and so brings their frames back.
        if (ScreenPresence::instance()->anyExposed())
            update();
    }

    std::function<bool()> active;

    // The copy is taken between paints, never inside one; for at most one frame the rings may
    // stand on what was there before. While it is taken this layer counts as see-through and
    // paints nothing, or the pane would leave out what lies beneath it.
    void takeBackdrop()
    {
        rendering = true;
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        backdrop = parentWidget()->grab(geometry());
        setAttribute(Qt::WA_OpaquePaintEvent, true);
        rendering = false;
        backdropDirty = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == anchor && event->type() == QEvent::Show)
            wake();
        if (event->type() == QEvent::Paint && !rendering && !backdropDirty && watched != this && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            QWidget *pane = parentWidget();
            if (w == pane || pane->isAncestorOf(w)) {
                const QRect painted = static_cast<QPaintEvent *>(event)->rect().translated(w->mapTo(pane, QPoint(0, 0)));
                if (painted.intersects(geometry()))
                    backdropDirty = true;
            }
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        if (rendering)
            return;
        // Avatar rings moving elsewhere: the next frame comes with their clock's tick.
        if (ringClockRunning()) {
            onRing = true;
            timer.start(FrameMs + RingFrameMs);
        } else if (!timer.isActive()) {
            timer.start(FrameMs);
        }
        QPainter p(this);
        p.drawPixmap(0, 0, backdrop);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        const QPointF centre = QRectF(rect()).center();
        for (int i = 0; i < 2; ++i) {
            double phase = Clock::instance().monotonicMs() / 2400.0 + i * 0.5;
            phase -= std::floor(phase);
            QColor c = Theme::instance().accent;
            c.setAlphaF(float((1 - phase) * 0.55));
            p.setPen(QPen(c, 2));
            const double radius = std::min(anchor->width(), anchor->height()) * 0.5 * (phase * 0.9 + 1);
            p.drawEllipse(centre, radius, radius);
        }
    }

private:
    static constexpr int FrameMs = 33;
    QWidget *anchor;
    Timer timer{this};
    bool onRing = false;
    qint64 settingReadAt = -1;
    bool raised = false;
    QPixmap backdrop;
    bool backdropDirty = true;
    bool rendering = false;
    bool animations = true;
};

void ChatPane::makePulse()
{
    pulse = new Pulse(this, sendButton);
    pulse->active = [this] {
        return !canRecordVoice() && !editing && !VoiceRecorder::instance()->recording;
    };
}

bool ChatPane::canRecordVoice() const
{
    return input->isBlank() && !editing && !attachments.contains(currentKey);
}

void ChatPane::updateSendButton()
{
    if (pulse)
        pulse->wake();
    const bool recording = VoiceRecorder::instance()->recording;
    const int state = recording ? (recordLocked ? RecordingLocked : RecordingHeld)
                                : (canRecordVoice() ? Microphone : Send);
    // Style sheets and icons are costly to apply; typing changes nothing most of the time.
    if (state == sendButtonState)
        return;
    sendButtonState = state;
    const Theme &t = Theme::instance();
    switch (state) {
    case RecordingHeld:
    case RecordingLocked:
        sendButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 20px; }"
                                                 " QPushButton:hover { background: %2; }")
                                      .arg(t.accent.name(), t.accent.lighter(110).name()));
        sendButton->setIcon(tintedIcon(state == RecordingHeld ? QStringLiteral("mic") : QStringLiteral("send"),
                                       Qt::white, Qt::white));
        sendButton->setToolTip(state == RecordingHeld ? QString() : QStringLiteral("Отправить голосовое"));
        break;
    case Microphone:
        sendButton->setStyleSheet(QString());
        sendButton->setIcon(tintedIcon(QStringLiteral("mic"), t.muted, t.subtext));
        sendButton->setToolTip(QString());
        break;
    default:
        sendButton->setStyleSheet(QString());
        sendButton->setIcon(tintedIcon(QStringLiteral("send"), t.accent, t.accent));
        sendButton->setToolTip(QStringLiteral("Отправить (Enter). Правая кнопка — без звука или позже"));
        break;
    }
}

void ChatPane::sendButtonClicked()
{
    if (VoiceRecorder::instance()->recording) {
        stopRecording(true);
        return;
    }
    if (!canRecordVoice()) {
        sendWith(Normal, QDateTime(), QString(), false);
        return;
    }
    if (startRecording())
        lockRecording();
}

void ChatPane::updateBottomAction()
{
    const Chat *c = Store::instance()->chat(currentKey);
    const bool mute = c && c->isChannel() && !isOwnerOrAdmin(*c);
    botStart = !mute && c && c->isDirect() && c->members.value(c->peerId).isBot && greeting && greeting->isVisible();
    if (!actionButton) {
        actionButton = new QPushButton(plate);
        actionButton->setObjectName(QStringLiteral("bottomAction"));
        actionButton->setCursor(Qt::PointingHandCursor);
        actionButton->setFlat(true);
        actionButton->setMinimumHeight(44);
        plate->layout()->addWidget(actionButton);
        connect(actionButton, &QPushButton::clicked, this, [this] {
            if (botStart) {
                Store::instance()->send(currentKey, QStringLiteral("/start"), false, QString());
                return;
            }
            if (const Chat *chat = Store::instance()->chat(currentKey)) {
                Store::instance()->setMuted(currentKey, !chat->isMuted);
                QTimer::singleShot(0, this, &ChatPane::updateBottomAction);
            }
        });
    }
    const bool action = mute || botStart;
    actionButton->setVisible(action);
    inputRow->setVisible(!action);
    if (!action)
        return;
    actionButton->setText(botStart ? QStringLiteral("НАЧАТЬ")
                                   : (c->isMuted ? QStringLiteral("Включить звук") : QStringLiteral("Без звука")));
    const Theme &t = Theme::instance();
    actionButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 15px; font-weight: 600; border: none;"
                                               " border-radius: 22px; background: transparent; }"
                                               "QPushButton:hover { background: %2; }")
                                    .arg(t.accent.name(), t.hover.name(QColor::HexArgb)));
}

void ChatPane::applyStyle()
{
    const Theme &t = Theme::instance();
    setStyleSheet(QStringLiteral(
        "ChatPane { background: %1; }"
        "InputBox { background: transparent; color: %3; border: none; padding: 6px 4px; font-size: 15px; }"
        "QFrame#plate { background: %2; border-radius: 24px; border: 1px solid %6; }"
        "QPushButton { color: %4; font-size: 20px; border-radius: 20px; }"
        "QPushButton:hover { background: %5; }"
        "QLabel { color: %3; font-size: 13px; } QLabel#rec { font-size: 15px; padding-left: 10px; }"
        "QPushButton#recHint { font-size: 14px; border-radius: 8px; padding: 0 12px; }"
        "QPushButton#recHint:hover { background: transparent; }")
                      .arg(t.window.name(), t.panel.name(), t.text.name(), t.accent.name(), t.control.name(),
                           t.border.name()));
    // The input stands on the plate's colour and paints it itself.
    input->setBackdrop(t.panel);
    attachButton->setIcon(tintedIcon(QStringLiteral("attach"), t.muted, t.subtext));
    emojiButton->setIcon(tintedIcon(QStringLiteral("smile"), t.muted, t.subtext));
    recCancel->setIcon(tintedIcon(QStringLiteral("close"), t.muted, t.danger));
    for (QPushButton *b : {attachButton, emojiButton, recCancel, sendButton})
        b->setIconSize(QSize(24, 24));
    sendButtonState = -1; // the colours changed: apply the state again
    updateSendButton();
    if (actionButton && actionButton->isVisible())
        updateBottomAction();
}

void ChatPane::startGroupCall(GroupCall::Mode mode, const QPoint &at)
{
    const QString id = !chatId.isEmpty() ? chatId : currentKey;
    const Chat *c = Store::instance()->chat(id);
    if (!c)
        return;
    GroupCall *calls = GroupCall::instance();
    if (calls->start(id, c->title(Store::instance()->myId()), mode))
        return;
    QToolTip::showText(at, Calls::instance()->phase != Calls::Idle ? QStringLiteral("Сначала завершите звонок")
                                                                    : calls->notice);
}

void ChatPane::sendOptions(const QPoint &at)
{
    Q_UNUSED(at);
    if (canRecordVoice() || editing || currentKey.isEmpty())
        return;
    const Store *store = Store::instance();
    const Chat *c = store->chat(currentKey);
    const bool whenOnline = c && c->isDirect() && !c->isSaved(store->myId()) && !c->members.value(c->peerId).isBot
                            && store->me.isVip;
    const bool pending = attachments.contains(currentKey);
    QList<SendMenu::Item> rows;
    rows.append({QStringLiteral("Отложенная отправка"), QStringLiteral("alarm"), [this] { scheduleSend(); }});
    rows.append({QStringLiteral("Отправить без звука"), QStringLiteral("mute"),
                 [this] { sendWith(Silent, QDateTime(), QString(), false); }});
    if (whenOnline)
        rows.append({QStringLiteral("Когда будет в сети"), QStringLiteral("person"),
                     [this] { sendWith(WhenOnline, QDateTime(), QString(), false); }});
    const QString plain = input->toPlainText().trimmed();
    const QString preview = plain.isEmpty() ? QStringLiteral("Вложение") : plain;
    const bool effects = !pending && !plain.isEmpty();
    SendMenu *menu = SendMenu::open(this, QRect(sendButton->mapToGlobal(QPoint(0, 0)), sendButton->size()), preview,
                                    effects, store->me.isVip, rows);
    QPointer<ChatPane> self(this);
    menu->onSend = [self](const QString &effect) {
        if (self)
            self->sendWith(Normal, QDateTime(), effect, false);
    };
}

void ChatPane::showCallMenu(const QPoint &at)
{
    const Store *store = Store::instance();
    const Chat *c = store->chat(shownConversation());
    if (c && c->isTopic())
        c = store->chat(c->parentChatId);
    if (!c || c->isChannel())
        return;
    if (!c->isDirect()) {
        startGroupCall(GroupCall::Mode::Call, at);
        return;
    }
    const QString peer = c->peerId;
    const QString chat = c->id;
    const QString title = c->title(store->myId());
    const QString avatar = c->avatar();
    const Theme &t = Theme::instance();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("callMenu"));
    connect(menu->addAction(tintedIcon(QStringLiteral("phone"), t.subtext), QStringLiteral("Аудиозвонок")),
            &QAction::triggered, this, [=, this] { callPeer(peer, chat, title, avatar, false, at); });
    connect(menu->addAction(tintedIcon(QStringLiteral("video"), t.subtext), QStringLiteral("Видеозвонок")),
            &QAction::triggered, this, [=, this] { callPeer(peer, chat, title, avatar, true, at); });
    menu->popup(at);
}

void ChatPane::callPeer(const QString &peerId, const QString &chat, const QString &title, const QString &avatar,
                        bool video, const QPoint &at)
{
    if (!Calls::instance()->call(peerId, chat, title, avatar, video))
        QToolTip::showText(at, Calls::instance()->notice);
}
