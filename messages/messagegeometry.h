#pragma once

// Pure rules of the message view that layout, painting and the mouse share: which messages are
// emoji-only, which attachments are media, album tiles, poll state, links in text, counts in
// Russian, the recent reactions.

#include "core/model.h"

#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

bool isEmojiOnly(const Message &m);
bool isKnownAttachmentKind(const QString &kind);
bool isVideoAttachment(const Attachment &a);
bool isVisualMedia(const Attachment &a);
QString otherAttachmentLabel(const Message &m);
// A dark own bubble takes white marks instead of the accent colour.
bool onDarkBubble(bool mine);

// Tiles of an album of the given aspect ratios (at most 10) within width A from top y. Widths
// too narrow for the gaps give tiles no narrower than one pixel, never a division by zero.
QList<QRectF> albumLayout(const QList<double> &ratios, double width, double top);
// The one tile of a single picture.
QRectF singleTile(double ratio, double width, double top);
// "m:ss" of milliseconds.
QString durationText(qint64 ms);
// "1 234" views read "1,2K".
QString viewsText(int views);
// The Russian word for n of something: one ("голос"), few ("голоса"), many ("голосов").
QString countWord(int n, const QString &one, const QString &few, const QString &many);

// One link found in a laid-out text: its start and length in UTF-16 units.
struct TextLink
{
    int start = 0;
    int length = 0;
    QString url;
};
// The http and https links of a text. A link ends at any Unicode space or line break (the layout
// string has U+2028 for line breaks), and never ends in punctuation.
QList<TextLink> findLinks(const QString &text);
// Only http and https links are ever opened.
bool openableLink(const QString &url);

struct PollState
{
    bool voted = false;
    bool closed = false;
    bool authored = false;
    bool hidden = false;
    bool showResults = false;
    bool canVote = false;
    bool canRevote = false;
    bool canClose = false;
};
PollState pollState(const QJsonObject &poll, const QString &myId);

// The quick reactions offered when the user has picked none.
const QStringList &defaultReactionList();
// Reactions: the recent picks first, then the defaults, at most 8; remembering keeps 5.
QStringList loadRecentReactions();
void rememberReaction(const QString &reaction);
// Reads the keys of played bursts from the settings again (they are kept in memory).
void reloadReactionSeen();
QString reactionKey(const QString &messageId, const QString &reaction);
// "![e](reference)" reactions name a custom emoji by its picture.
bool isCustomReaction(const QString &reaction);
QString customReactionReference(const QString &reaction);
