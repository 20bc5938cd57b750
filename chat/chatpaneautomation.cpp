// Command-line options that drive the pane without a user, for automated checks of playback,
// deletion, selection, speech, attachments and the emoji panel. They act in every chat opened,
// each after its own delay, on the pane's state at that moment.

#include "chat/chatpane.h"

#include "chat/videoviewer.h"
#include "core/clock.h"
#include "messages/messageview.h"
#include "services/player.h"
#include "services/speech.h"
#include "stickers/emojipanel.h"
#include "store/store.h"
#include "ui/questioncard.h"

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

// The arguments as the program got them, its own path first.
void ChatPane::runAutomation(const QStringList &args)
{
    // The loop only sets timers, so options can be combined and run in order of their delays, not
    // of the arguments. Unknown arguments are ignored.
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Matches by prefix and hands back the rest: "--select-last=3" gives "3". The value may be
        // empty, which still counts as a match.
        auto valued = [&arg](const char *option, QString *value) {
            const QLatin1String name(option);
            if (!arg.startsWith(name))
                return false;
            *value = arg.mid(name.size());
            return true;
        };
        QString value;
        // The whole probe takes about 8.9 seconds: 4 before sending, 4 more before the deletion,
        // and 0.9 before the question is answered.
        if (arg == QLatin1String("--self-delete-test")) {
            Timer::singleShot(4000, this, [this] { selfDeleteProbe(); });
        } else if (valued("--play-video=", &value)) {
            Timer::singleShot(3000, this, [this, value] {
                VideoViewer::open(this, Attachment{QStringLiteral("file"), value, QStringLiteral("test.mp4")});
            });
        } else if (valued("--play-inline=", &value)) {
            Timer::singleShot(3000, this, [value] { Player::instance()->toggle(value); });
        } else if (arg == QLatin1String("--drop-last")) {
            Timer::singleShot(4000, this, [this] {
                const QList<Message> &list = Store::instance()->messages(currentKey);
                if (!currentKey.isEmpty() && !list.isEmpty())
                    Store::instance()->removeMessage(currentKey, list.last().id);
            });
        } else if (valued("--dissolve-last=", &value)) {
            // toInt gives 0 for text that is not a number.
            const int n = value.toInt();
            Timer::singleShot(4000, this, [this, n] { view->dissolveLast(n); });
        } else if (valued("--select-last=", &value)) {
            const int n = value.toInt();
            Timer::singleShot(3000, this, [this, n] { view->selectLast(n); });
        } else if (arg == QLatin1String("--speak-last")) {
            Timer::singleShot(2500, this, [this] {
                const QList<Message> &list = Store::instance()->messages(currentKey);
                const Message *best = nullptr;
                // Looks at the ten newest messages at most, from the end backwards. Skipped ones
                // count towards the ten too.
                for (qsizetype i = list.size() - 1, seen = 0; i >= 0 && seen < 10; --i, ++seen) {
                    const Message &m = list.at(i);
                    if (m.text.isEmpty() || m.pending || m.text.contains(QLatin1String("://")))
                        continue;
                    // The longest text wins. The comparison is strict, so of two equally long
                    // texts the newer one, met first, is kept.
                    if (!best || m.text.size() > best->text.size())
                        best = &m;
                }
                if (best)
                    Speech::instance()->speak(currentKey, best->id, best->sentAt);
            });
        } else if (valued("--attach=", &value)) {
            // Several files are separated by a bar: "a.png|b.pdf" adds two in one call, under the
            // same limits as files picked by hand.
            const QStringList paths = value.split(QLatin1Char('|'));
            Timer::singleShot(2500, this, [this, paths] { addFiles(paths, false); });
        } else if (valued("--grab-emoji=", &value)) {
            // The click comes 3.5 seconds before the grab, which leaves the panel time to open and
            // draw. Without a panel no picture is written.
            Timer::singleShot(1500, this, [this] { emojiButton->click(); });
            Timer::singleShot(5000, this, [this, value] {
                if (emojiPanel)
                    emojiPanel->grab(emojiPanel->rect()).save(value);
            });
        }
    }
}

void ChatPane::selfDeleteProbe()
{
    Store *store = Store::instance();
    const Chat *c = store->chat(currentKey);
    // Runs only in the user's own saved chat, so the test message goes to nobody else.
    if (!c || !c->isSaved(store->myId()))
        return;
    store->send(currentKey, QStringLiteral("тест удаления"), false, QString());
    Timer::singleShot(4000, this, [this] { selfDeleteRun(); });
}

void ChatPane::selfDeleteRun()
{
    // currentKey is read afresh. If another chat was opened or a newer message came in, the last
    // text differs and nothing is deleted.
    const QList<Message> &list = Store::instance()->messages(currentKey);
    if (list.isEmpty() || list.last().text != QStringLiteral("тест удаления"))
        return;
    // The flag is up only during the call to removeMessages, so it has to be read before that call
    // returns.
    selfDeleteTest = true;
    // A copy, so the message stays valid whatever happens to the list during removal.
    const Message newest = list.last();
    removeMessages({newest});
    selfDeleteTest = false;
    // The confirmation is up now; this answers it as a user would, unless it went meanwhile.
    QPointer<QuestionCard> card;
    // If several cards are showing, the last one found is answered.
    for (QuestionCard *open : window()->findChildren<QuestionCard *>())
        if (!open->isHidden())
            card = open;
    Timer::singleShot(900, this, [card] {
        if (!card)
            return;
        // The button is found by its visible label, so a changed wording on the card leaves the
        // question unanswered.
        for (QPushButton *b : card->buttons())
            if (b->text() == QStringLiteral("Удалить"))
                b->click();
    });
}
