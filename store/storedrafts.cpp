// Drafts (local edits, uploads, changes from other devices, the trace file) and typing marks.

#include "store/store.h"

#include "core/api.h"
#include "core/reply.h"
#include "core/sessionstore.h"
#include "store/storepaths.h"

#include <QFile>
#include <QTime>

#include <algorithm>

namespace {

constexpr qint64 localDraftWinsMs = 5000;

QString hashed(const QString &text)
{
    return QString::number(text.size()) + QLatin1Char(':') + QString::number(quint64(qHash(text, 0)));
}

// The trace is switched by the environment, which can change while the program runs; the lines
// are only built when it is on (a keystroke must not hash the draft twice for nothing).
bool tracingDrafts()
{
    return !qEnvironmentVariableIsEmpty("VORN_TRACE_DRAFT");
}

// Nothing but white space (the upload of such a draft goes at once), without copying the text.
bool blank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.isSpace(); });
}

} // namespace

void Store::traceDraft(const QString &line) const
{
    // Read afresh each time: the trace can be switched on while the program runs.
    const QByteArray path = qgetenv("VORN_TRACE_DRAFT");
    if (path.isEmpty())
        return;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(line.toUtf8());
}

void Store::setDraft(const QString &chatId, const QString &text)
{
    if (storeDraft(chatId, text))
        Q_EMIT chatsChanged();
}

void Store::typeDraft(const QString &chatId, const QString &text)
{
    // The chat list, the header and the other views repaint once after a run of keystrokes; the
    // draft itself, its edit time and its upload are current at once.
    if (storeDraft(chatId, text))
        draftNotice.start();
}

bool Store::storeDraft(const QString &chatId, const QString &text)
{
    Chat *c = findChat(chatId);
    if (!c || c->draft == text)
        return false;
    if (tracingDrafts())
        traceDraft(QStringLiteral("%1 setDraft %2 old=%3 new=%4\n")
                       .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), chatId.left(8),
                            hashed(c->draft), hashed(text)));
    c->draft = text;
    draftEditedAt.insert(chatId, Clock::instance().epochMs());
    pendingDrafts.insert(chatId, text);
    m_draftTokens.insert(chatId, SessionStore::instance().accessToken);
    draftTimer.start(blank(text) ? 0 : 1000);
    return true;
}

void Store::flushDrafts()
{
    const QHash<QString, QString> drafts = std::exchange(pendingDrafts, {});
    m_draftTokens.clear();
    for (auto it = drafts.cbegin(); it != drafts.cend(); ++it)
        Api::instance()->authorized(QStringLiteral("PATCH"), QStringLiteral("/chats/%1/draft").arg(pathPart(it.key())),
                                    QJsonObject{{"text", it.value()}}, [](const Reply &) {});
}

void Store::applyRemoteDraft(Chat &c, const QString &chatId, const QString &fromDevice, const QString &draft)
{
    if (fromDevice == SessionStore::instance().deviceId)
        return;
    if (Clock::instance().epochMs() - draftEditedAt.value(chatId, 0) < localDraftWinsMs)
        return;
    if (tracingDrafts())
        traceDraft(QStringLiteral("%1 remote %2 from=%3 old=%4 new=%5\n")
                       .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), chatId.left(8),
                            fromDevice.left(8), hashed(c.draft), hashed(draft)));
    c.draft = draft;
    Q_EMIT chatsChanged();
    Q_EMIT remoteDraft(chatId, draft);
}

void Store::sweepTyping()
{
    const qint64 now = Clock::instance().epochMs();
    QStringList changed;
    for (auto it = typing.begin(); it != typing.end();) {
        const qsizetype before = it->size();
        it->removeIf([now](const QHash<QString, qint64>::iterator &mark) { return mark.value() < now; });
        if (it->size() != before)
            changed.append(it.key());
        it = it->isEmpty() ? typing.erase(it) : std::next(it);
    }
    if (typing.isEmpty())
        typingTimer.stop();
    for (const QString &chatId : std::as_const(changed))
        Q_EMIT typingChanged(chatId);
}

QStringList Store::typingNames(const QString &chatId) const
{
    QStringList names;
    const auto marks = typing.constFind(chatId);
    if (marks == typing.constEnd())
        return names;
    const Chat *c = chat(chatId);
    for (auto it = marks->constBegin(); it != marks->constEnd(); ++it) {
        QString name;
        if (c) {
            const auto member = c->members.constFind(it.key());
            if (member != c->members.constEnd())
                name = member->displayName;
        }
        names.append(name.isEmpty() ? QStringLiteral("кто-то") : name.section(QLatin1Char(' '), 0, 0));
    }
    return names;
}
