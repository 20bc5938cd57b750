// Send effects on arrival: a message that comes into the open conversation with an effect of the
// catalogue plays it over its bubble; opening a chat plays the newest unseen effect from someone
// else (a day old at most). What was seen is remembered per account, so an effect plays once on
// this machine.

#include "chat/chatpane.h"

#include "compose/sendfx.h"
#include "core/clock.h"
#include "messages/messageview.h"
#include "stickers/chatgreeting.h"
#include "store/store.h"

#include <QSettings>

namespace {

constexpr int seenLimit = 300;
constexpr qint64 freshSecs = 86400;

} // namespace

void ChatPane::makeEffects()
{
    connect(Store::instance(), &Store::effectArrived, this,
            [this](const QString &chat, const QString &messageId, const QString &effect, bool mine) {
        if (chat != currentKey || currentKey.isEmpty() || !sendfx::find(effect))
            return;
        if (!mine)
            markEffectSeen(messageId);
        playEffectSoon(messageId, effect);
    });
    connect(Store::instance(), &Store::messagesChanged, this, [this](const QString &key) {
        if (key == currentKey && !key.isEmpty())
            checkChatEffect();
    });
}

bool ChatPane::markEffectSeen(const QString &messageId)
{
    const QString key = QStringLiteral("effectSeen/") + Store::instance()->myId();
    QSettings settings;
    QStringList seen = settings.value(key).toStringList();
    if (seen.contains(messageId))
        return false;
    seen.append(messageId);
    while (seen.size() > seenLimit)
        seen.removeFirst();
    settings.setValue(key, seen);
    return true;
}

void ChatPane::playEffectSoon(const QString &messageId, const QString &effect)
{
    Timer::singleShot(350, this, [this, messageId, effect] {
        if (!isVisible())
            return;
        sendfx::play(this, effect, view->messageCenter(messageId));
    });
}

void ChatPane::checkChatEffect()
{
    if (effectsKey == currentKey)
        return;
    const Store *store = Store::instance();
    const QList<Message> messages = store->messages(currentKey);
    if (messages.isEmpty())
        return;
    effectsKey = currentKey;
    const QString me = store->myId();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->senderId == me || it->effect.isEmpty() || !sendfx::find(it->effect))
            continue;
        if (it->time.secsTo(Clock::instance().nowUtc()) > freshSecs)
            return;
        if (markEffectSeen(it->id))
            playEffectSoon(it->id, it->effect);
        return;
    }
}
