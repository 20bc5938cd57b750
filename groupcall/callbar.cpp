/*
 * Shows, for one chat at a time, whether a live stream or a group call is running, combining
 * polled status with pushed hub events. Each refresh asks for the live status first and, when no
 * stream is found, for the call status; a positive answer arms the single-shot timer for the next
 * poll, so polling lasts only while something is shown. Hub events change the strip at once and
 * schedule a refresh to confirm it. A generation number and the chat id tie each reply to the
 * request that is still current.
 */
#include "groupcall/callbar.h"

#include "core/api.h"
#include "core/guarded.h"
#include "core/hub.h"
#include "groupcall/groupcall.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Pause between polls while a call or stream is confirmed to be running.
constexpr int pollMs = 8000;
constexpr int catchUpMs = 2500;      // poll while a just-announced call reaches the status
constexpr int announcedMs = 15000;   // how long an announced call stays without participants
// Delay between a hub event and the status request that checks it.
constexpr int afterEventMs = 2500;
constexpr int afterOwnCallMs = 1200;

const QColor callColor(61, 179, 99);
const QColor liveColor(240, 78, 78);

} // namespace

CallBar::CallBar(QWidget *pane) : QWidget(pane)
{
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    hide();
    timer.setSingleShot(true);
    // The timer is single-shot, so each reply decides whether another poll follows; a path that
    // does not start it again ends the polling.
    connect(&timer, &Timer::timeout, this, &CallBar::refresh);
    connect(Hub::instance(), &Hub::event, this, &CallBar::onHubEvent);
    GroupCall *call = GroupCall::instance();
    connect(call, &GroupCall::changed, this, [this, call] {
        if (call->active && call->chatId == chatId)
            hide();
    });
    // GroupCall::finish() sends its "left" request just before closed is emitted, so the status is
    // asked a little later to give the service time to count the user out.
    connect(call, &GroupCall::closed, this, [this] { Timer::singleShot(afterOwnCallMs, this, [this] { refresh(); }); });
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

CallBar::~CallBar() = default;

QSize CallBar::sizeHint() const { return {400, 44}; }

void CallBar::setChat(const QString &id)
{
    chatId = id;
    // Without this reset, a call announced in the previous chat could keep an empty strip visible
    // in the new one.
    since = 0;
    timer.stop();
    ++generation;   // replies still under way are for another chat now
    hide();
    if (!chatId.isEmpty())
        refresh();
}

void CallBar::refresh()
{
    if (chatId.isEmpty())
        return;
    const Chat *chat = Store::instance()->chat(chatId);
    // Direct chats have no strip, and a chat the store does not know cannot be judged, so both
    // hide it without a request.
    if (!chat || chat->type == QLatin1String("Direct")) {
        hide();
        return;
    }
    const QString segment = pathSegment(chatId);
    if (segment.isEmpty()) {
        hide();
        return;
    }
    // Each refresh takes a new number, so when a hub event and the timer ask close together only
    // the latest request may change the strip.
    const int asked = ++generation;
    const QString forChat = chatId;
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/media/live/%1/status").arg(segment),
                          guarded(this, [this, asked, forChat](const Reply &reply) {
                              if (asked != generation || forChat != chatId)
                                  return;
                              const QJsonObject o = reply.data().toObject();
                              const int n = o.value(QLatin1String("count")).toInt(0);
                              // A failed request is treated like "no stream" and falls through to
                              // the call status instead of hiding the strip.
                              if (reply.ok() && o.value(QLatin1String("active")).toBool(false) && n > 0) {
                                  showState(true, n);
                                  timer.start(pollMs);
                                  return;
                              }
                              // The chat is looked up again because it may have left the store
                              // while the request was under way. For a channel the check ends
                              // here: only streams are shown there, not calls.
                              const Chat *chat = Store::instance()->chat(chatId);
                              if (!chat || chat->type == QLatin1String("Channel")) {
                                  hide();
                                  return;
                              }
                              askCallStatus(asked, forChat);
                          }));
}

// Second half of a refresh. It keeps the number taken by refresh() instead of drawing a new one,
// so both requests become stale together.
void CallBar::askCallStatus(int asked, const QString &forChat)
{
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/media/call/%1/status").arg(pathSegment(forChat)),
                          guarded(this, [this, asked, forChat](const Reply &reply) {
                              if (asked != generation || forChat != chatId)
                                  return;
                              const QJsonObject o = reply.data().toObject();
                              // A failed reply and an inactive call both count as zero
                              // participants.
                              const int n = reply.ok() && o.value(QLatin1String("active")).toBool(false)
                                                ? o.value(QLatin1String("count")).toInt(0)
                                                : 0;
                              if (n >= 1) {
                                  showState(false, n);
                                  timer.start(pollMs);
                              } else if (Clock::instance().epochMs() - since < announcedMs) {
                                  showState(false, 0);
                                  timer.start(catchUpMs);
                              } else {
                                  hide();
                              }
                          }));
}

void CallBar::showState(bool isLive, int n)
{
    const GroupCall *call = GroupCall::instance();
    // Checked before live and count are stored, so a reply or event that arrives while the user is
    // in this call cannot bring the strip back.
    if (call->active && call->chatId == chatId) {
        hide();
        return;
    }
    live = isLive;
    count = n;
    setAccessibleName(statusText());
    show();
    update();
}

void CallBar::onHubEvent(const QString &target, const QJsonArray &arguments)
{
    const bool updated = target == QLatin1String("GroupCallUpdated");
    const bool callStarted = target == QLatin1String("GroupCallStarted");
    const bool liveStarted = target == QLatin1String("LiveStarted");
    if (!updated && !callStarted && !liveStarted)
        return;
    // With no arguments, at(0) is undefined and gives an empty object, whose chat id cannot equal
    // the non-empty one tested below.
    const QJsonObject payload = arguments.at(0).toObject();
    if (chatId.isEmpty() || payload.value(QLatin1String("chatId")).toString() != chatId)
        return;
    if (updated) {
        const QJsonValue c = payload.value(QLatin1String("count"));
        // A missing or non-numeric count becomes -1, which matches neither shortcut below and
        // leads to a status request.
        const int n = c.isDouble() ? c.toInt(-1) : -1;
        // The last participant has left. Clearing since matters: otherwise a late empty status
        // within 15 s of the start would show the strip again.
        if (n == 0 && !live) {
            since = 0;
            hide();
            return;
        }
        if (n > 0 && !live) {
            showState(false, n);
            return;
        }
    } else {
        since = Clock::instance().epochMs();
        // A stream starts with a count of 1, which statusText() shows without a viewer number; a
        // call starts at 0 until its participants are known.
        if (liveStarted)
            showState(true, 1);
        else
            showState(false, 0);
    }
    Timer::singleShot(afterEventMs, this, [this] { refresh(); });
}

QString CallBar::statusText() const
{
    // One of those counted is not a viewer: 5 gives 4 watching, and 1 gives the plain text.
    if (live)
        return count >= 2 ? QStringLiteral("Идёт трансляция · %1 смотрят").arg(count - 1) : QStringLiteral("Идёт трансляция");
    return count >= 1 ? QStringLiteral("Идёт звонок · %1").arg(count) : QStringLiteral("Идёт звонок");
}

void CallBar::mousePressEvent(QMouseEvent *event)
{
    // The whole strip is the click target; the button is only painted.
    if (event->button() == Qt::LeftButton)
        emit joinAsked(live);
}

void CallBar::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::instance();
    const int w = width(), h = height();
    const QColor state = live ? liveColor : callColor;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), theme.panel);
    p.fillRect(QRect(0, h - 1, w, 1), theme.border);
    QColor tint = state;
    // An alpha of 28 out of 255 lays about 11% of the state colour over the panel.
    tint.setAlpha(28);
    p.fillRect(rect(), tint);

    p.setPen(Qt::NoPen);
    p.setBrush(state);
    p.drawEllipse(QPointF(22, h / 2.0), 5, 5);

    p.setPen(theme.text);
    p.setFont(theme.font(14, 600));
    // Starts right of the dot and leaves 122 pixels at the right for the button: in a 400 pixel
    // strip the text spans 38 to 278.
    p.drawText(QRect(38, 0, w - 160, h), Qt::AlignLeft | Qt::AlignVCenter, statusText());

    const QString label = live ? QStringLiteral("Смотреть") : QStringLiteral("Войти");
    const QFont buttonFont = theme.font(13, 600);
    // The button follows its label, with 14 pixels on each side: a 60 pixel label gives 88, so in
    // a 400 pixel strip it starts at 298.
    const int bw = QFontMetrics(buttonFont).horizontalAdvance(label) + 28;
    const QRect button(w - bw - 14, (h - 28) / 2, bw, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(state);
    p.drawRoundedRect(button, 14, 14);
    p.setPen(Qt::white);
    p.setFont(buttonFont);
    p.drawText(button, Qt::AlignCenter, label);
}
