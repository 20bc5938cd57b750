// Layout of one message row: the bubble and every block inside it, the keyboard under it, the
// time text, the row height and the clickable areas.
#include "messages/messageview.h"

#include "messages/messagegeometry.h"
#include "messages/messageparts.h"
#include "services/images.h"
#include "services/posters.h"
#include "services/resolver.h"
#include "services/speech.h"
#include "store/store.h"
#include "ui/emoji.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPointer>
#include <QTextLayout>

#include <cmath>

namespace {

// Font metrics are costly to make; the few the layout needs are kept per size and weight (the
// family of Theme::font never changes). They belong to the application and go with it, before
// the fonts they refer to.
class MetricsCache : public QObject
{
public:
    using QObject::QObject;
    // The key puts the pixel size above the low 16 bits and the weight in them: 13 px at weight
    // 600 gives 13 * 65536 + 600 = 852568.
    QHash<quint64, QFontMetricsF> metrics;
    // Copies of one font share its resolved engine, so layouts need not look it up again.
    QHash<quint64, QFont> fonts;
};

// The QPointer turns null once the application has deleted the cache, so a later call makes a new
// one instead of using a dangling pointer.
MetricsCache *metricsCache()
{
    static QPointer<MetricsCache> cache;
    if (!cache)
        cache = new MetricsCache(QCoreApplication::instance());
    return cache;
}

// Measures with the font that viewFont hands to the painting code, so a width reserved in the
// layout is the width drawn later.
const QFontMetricsF &metrics(int pixelSize, int weight)
{
    MetricsCache *cache = metricsCache();
    const quint64 k = (quint64(pixelSize) << 16) | quint64(weight);
    auto it = cache->metrics.find(k);
    if (it == cache->metrics.end())
        it = cache->metrics.insert(k, QFontMetricsF(viewFont(pixelSize, weight)));
    return *it;
}

} // namespace

// Stays outside the unnamed namespace because the painting code calls it too. Layout and painting
// must ask for the same size and weight, or text no longer fits the place measured for it.
QFont viewFont(int pixelSize, int weight)
{
    MetricsCache *cache = metricsCache();
    const quint64 k = (quint64(pixelSize) << 16) | quint64(weight);
    auto it = cache->fonts.find(k);
    if (it == cache->fonts.end())
        it = cache->fonts.insert(k, Theme::instance().font(pixelSize, weight));
    return *it;
}

namespace {

// Breaks the text into lines of the given width and sums their heights. Words that fit stay whole,
// and a longer one is cut anywhere, so no line needs more than the width.
double wrappedHeight(const QString &text, const QFont &font, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double h = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(1.0, width));
        line.setPosition(QPointF(0, h));
        h += line.height();
    }
    layout.endLayout();
    return h;
}

} // namespace

// Runs down the message with two running values: y, the top of the next block, and C, the widest
// content so far without padding. Blocks are placed relative to the bubble's left edge, and the
// bubble's own place is known only in step 20. Areas and tiles are appended, never cleared, so the
// row must come in with empty lists and with mine, showName, showAvatar and lastInRun already set.
void MessageView::layoutMessage(Row &row, const Message &m, double vw)
{
    Store *store = Store::instance();
    Resolver *resolver = Resolver::instance();
    const Chat *c = chat();
    const bool head = m.isThreadHead;
    row.emojiOnly = isEmojiOnly(m);

    // 1. Widths. A very narrow view still leaves the bubble room for a word and the time.
    double M = (channelMode || head) ? qMin((vw - 32) * 0.86, 620.0)
                                     : qMin((vw - (showSenders ? 56 : 16) - 16) * 0.78, 560.0);
    // A 100 px view without sender pictures gives (100 - 32) * 0.78 = 53 px, which is raised to 72
    // and leaves W = 48. A 400 px channel view gives 368 * 0.86 = 316 px.
    M = qMax(M, 72.0);
    // M is the widest bubble, W the widest content: 12 px of padding on either side, hence the x
    // of 12 in the blocks below.
    const double W = M - 24;

    // 2. Fonts.
    const int textPx = Theme::instance().textPx;
    // With a text size of 15 px, a message of emoji only is set at 39 px.
    const int textSize = row.emojiOnly ? qRound(textPx * 2.6) : textPx;
    const QFont textFont = viewFont(textSize, 400);
    const QFontMetricsF &meta = metrics(12, 400);

    double y = 8;
    double C = 0;
    // 3. Sender name.
    const bool nameLine = row.showName;
    if (nameLine) {
        QString name;
        if (head && c) {
            name = c->title(store->myId());
        } else if (c) {
            const auto member = c->members.constFind(m.senderId);
            if (member != c->members.constEnd())
                name = member->displayName;
        }
        // Reached with an empty name when there is no chat, the sender is not among its members,
        // or the title or display name is empty; the name carried by the message then serves.
        if (name.isEmpty())
            name = m.senderName;
        row.senderName = name;
        C = metrics(13, 600).horizontalAdvance(name);
        // The name's line is 18 px high and starts at 8, so the next block begins 2 px below it.
        y = 28;
    }
    // 4. Forward header.
    if (!m.forwardedName.isEmpty()) {
        C = qMax(C, meta.horizontalAdvance(QStringLiteral("Переслано от ") + m.forwardedName));
        y += 20;
    }
    // 5. Reply quote.
    const bool quoted = !m.quoteText.isEmpty() || !m.quoteAuthor.isEmpty();
    if (quoted) {
        // A quote asks for up to 220 px whatever the length of its text.
        C = qMax(C, qMin(220.0, W));
        // Without an id there is no message to go to: the quote keeps its 46 px but gets no
        // clickable area.
        if (!m.quoteId.isEmpty())
            row.hits.append({QRectF(12, y, W, 40), QuoteHit, m.quoteId, {}});
        y += 46;
    }

    // 6. Media tiles.
    QList<Attachment> visual;
    for (const Attachment &a : m.attachments)
        if (isVisualMedia(a))
            visual.append(a);
    // Tiles run from edge to edge of the bubble, so they are measured against M, not W. Their
    // share of C is therefore their width less 24, which the padding added in step 20 brings back.
    const double mediaWidth = qMin(430.0, M);
    double T = y;
    // With nothing above them the tiles start at the very top of the bubble, without the 8 px of
    // padding.
    if (!nameLine && m.forwardedName.isEmpty() && !quoted) {
        T = 0;
        row.mediaOnTop = !visual.isEmpty();
    }
    double tilesBottom = 0;
    if (!visual.isEmpty()) {
        // While a picture is not there, its tile has a guessed shape. The message is then noted
        // under posterRows or under the picture's address in layoutUrls, as its layout depends on
        // what arrives.
        auto aspect = [&](const Attachment &a, double fallback) {
            bool missing = false;
            const double r = mediaAspect(a, fallback, &missing);
            if (missing) {
                if (isVideoAttachment(a))
                    posterRows.insert(m.id);
                else
                    layoutUrls[a.url].insert(m.id);
            }
            return r;
        };
        if (visual.size() == 1) {
            const Attachment &a = visual.first();
            row.mediaRects.append(singleTile(aspect(a, isVideoAttachment(a) ? 16.0 / 9 : 4.0 / 3), mediaWidth, T));
            C = qMax(C, row.mediaRects.first().width() - 24);
        } else {
            QList<double> ratios;
            // An album shows at most ten tiles. With 13 pictures moreMedia becomes 3, and painting
            // writes "+3" over the last tile.
            for (int i = 0; i < visual.size() && i < 10; ++i)
                ratios.append(aspect(visual.at(i), 1));
            row.mediaRects = albumLayout(ratios, mediaWidth, T);
            if (visual.size() > 10)
                row.moreMedia = int(visual.size()) - 10;
            C = qMax(C, mediaWidth - 24);
        }
        for (int i = 0; i < row.mediaRects.size(); ++i) {
            const Attachment &a = visual.at(i);
            // Step 20 finds these areas again by comparing rectangles, so they must stay exact
            // copies of the tiles.
            row.hits.append({row.mediaRects.at(i), isVideoAttachment(a) ? VideoHit : ImageHit, a.url, a});
            tilesBottom = qMax(tilesBottom, row.mediaRects.at(i).bottom());
        }
        y = tilesBottom + 8;
    }

    // 7. Files.
    for (const Attachment &a : m.attachments) {
        if (a.kind != QLatin1String("file") || isVideoAttachment(a))
            continue;
        const QString label = a.name.isEmpty() ? QStringLiteral("Файл") : a.name;
        // The label's width plus 56 px for the icon column and a little air, at least 200 and at
        // most W: a label of 100 px gives 200. A longer name is shortened when painted.
        const double w = qMin(qMax(metrics(textPx, 400).horizontalAdvance(label) + 56, 200.0), W);
        row.hits.append({QRectF(12, y, w, 44), FileHit, a.url, a});
        y += 50;
        C = qMax(C, w);
    }

    // 8. Poll.
    for (const Attachment &a : m.attachments) {
        if (a.kind != QLatin1String("poll"))
            continue;
        resolverRows.insert(m.id);
        const double V = qMin(340.0, W);
        // The poll's height is known only to layoutPoll, which hands back the y where the next
        // block starts.
        y = layoutPoll(row, a, y, V, store->myId());
        C = qMax(C, V);
        // Only the first poll of a message is laid out.
        break;
    }

    // 9. Voice.
    Speech *speech = Speech::instance();
    const bool transcribe = store->me.isVip && !isComments;
    for (const Attachment &a : m.attachments) {
        if (a.kind != QLatin1String("voice"))
            continue;
        speechRows.insert(m.id);
        const double L = qMin(260.0, W);
        row.hits.append({QRectF(12, y, 40, 40), VoicePlayHit, a.url, a});
        // The band starts 10 px right of the play button, where paintVoice draws it. For L = 260
        // it covers 62 to 272, or 62 to 234 when the transcribe button takes 240 to 272.
        row.hits.append({QRectF(62, y + 8, (transcribe ? L - 88 : L - 50), 24), WaveformHit, a.url, a});
        if (transcribe) {
            row.hits.append({QRectF(L - 20, y + 6, 32, 28), TranscribeHit, a.url, a});
            speech->requestTranscript(key, a.url);
        }
        C = qMax(C, L);
        y += 46;
        if (transcribe) {
            QString shown;
            // A failure is shown before anything else, even for a hidden transcript. Hiding
            // suppresses just the transcript, and with nothing to show no height is taken.
            if (speech->failures.contains(a.url))
                shown = speech->failures.value(a.url);
            else if (!speech->hidden.contains(a.url))
                shown = speech->transcripts.value(a.url);
            if (!shown.isEmpty()) {
                const double h = wrappedHeight(shown, viewFont(13, 400), L);
                row.transcript = shown;
                row.transcriptRect = QRectF(12, y - 2, L, h);
                y += h + 6;
            }
        }
    }

    // 10. Sticker, video circle or gift: the first one only.
    for (const Attachment &a : m.attachments) {
        if (a.kind == QLatin1String("sticker")) {
            resolverRows.insert(m.id);
            row.stickerImage = resolver->sticker(a.url);
            row.stickerRect = QRectF(12, y, 180, 180);
            C = qMax(C, 180.0);
            y += 184;
        } else if (a.kind == QLatin1String("videocircle")) {
            row.circleUrl = a.url;
            row.stickerRect = QRectF(12, y, 220, 220);
            row.hits.append({row.stickerRect, CircleHit, a.url, a});
            C = qMax(C, 220.0);
            y += 224;
        } else if (a.kind == QLatin1String("gift")) {
            resolverRows.insert(m.id);
            row.stickerImage = resolver->gift(a.url);
            row.giftTitle = resolver->giftTitles.value(a.url, QStringLiteral("Подарок"));
            row.stickerRect = QRectF(12, y, 160, 160);
            C = qMax(C, 160.0);
            // 160 px of picture, then a gap of 2, the title line of 20 and 4 px of air, as
            // paintSticker draws them.
            y += 186;
        } else {
            continue;
        }
        break;
    }

    // 11. Forms without a bubble.
    const QString otherLabel = otherAttachmentLabel(m);
    const bool commentsOn = channelMode && c && c->allowComments;
    // Pictures go without a bubble only if they start at its top and nothing else needs its
    // background: no text, label, reactions or comments bar.
    row.bareMedia = !row.mediaRects.isEmpty() && m.text.isEmpty() && otherLabel.isEmpty() && row.mediaOnTop
                    && m.reactions.isEmpty() && !commentsOn;
    // Three cases lose the bubble: a lone sticker or video circle, emoji only, and bare media. A
    // sender name rules out the first two here, and rules out the third through mediaOnTop.
    row.noBubble = (!row.stickerRect.isNull() && row.giftTitle.isEmpty() && m.text.isEmpty() && m.quoteText.isEmpty()
                    && m.forwardedName.isEmpty() && !nameLine)
                   || (row.emojiOnly && !nameLine) || row.bareMedia;

    // 12. The text shown.
    QString shown = m.text;
    if (!otherLabel.isEmpty())
        shown = shown.isEmpty() ? otherLabel : otherLabel + QLatin1Char('\n') + shown;

    // 13. Time text.
    QString time = m.time.toLocalTime().toString(QStringLiteral("HH:mm"));
    // Each prefix goes in front of the earlier ones, so an edited automatic reply reads "автоответ
    // изм. 14:05", with the view count before it all.
    if (m.isEdited)
        time.prepend(QStringLiteral("изм. "));
    if (m.autoReply)
        time.prepend(QStringLiteral("автоответ "));
    if ((channelMode || head) && m.viewCount > 0) {
        row.views = m.viewCount;
        time = QChar(0x2003) + viewsText(m.viewCount) + QStringLiteral("  ") + time;
    }
    const double ticks = row.mine && readTicks ? 20 : 0;
    // timeWidth is the room to reserve, with a 10 px gap and the ticks; row.timeWidth below is the
    // text alone. A 30 px time on an own message with ticks reserves 60.
    const double timeWidth = meta.horizontalAdvance(time) + 10 + ticks;
    row.timeText = time;
    row.timeWidth = meta.horizontalAdvance(time);

    bool timeLine = false;
    // With reactions no line is added here for the time, because step 17 puts it beside or under
    // the chips.
    if (shown.isEmpty()) {
        // 14. No text.
        if (m.reactions.isEmpty())
            y += row.mediaRects.isEmpty() ? 18 : 14;
        row.timeInline = false;
        C = qMax(C, timeWidth);
    } else {
        // 15. Text.
        QString layoutText = shown;
        // QTextLayout breaks lines at U+2028, not at a newline. The swap is one for one, so
        // positions stay the same as in the shown text.
        layoutText.replace(QLatin1Char('\n'), QChar(0x2028));
        for (qsizetype i = 0; i < layoutText.size(); ++i) {
            const ushort u = layoutText.at(i).unicode();
            // Code units from U+E000 on are indexes into customEmoji: with three entries U+E002
            // means the last one, while U+E003 is out of range and stays an ordinary character.
            if (u >= 0xE000 && u - 0xE000 < m.customEmoji.size()) {
                row.customEmojiRuns.append({int(i), m.customEmoji.at(u - 0xE000)});
                // One em space holds the place of the emoji and keeps later positions unchanged.
                layoutText[i] = QChar(0x2003);
            }
        }
        if (!row.customEmojiRuns.isEmpty())
            resolverRows.insert(m.id);
        // Most texts hold no emoji at all: a scan of the code units spares the cluster walk.
        bool maybeEmoji = false;
        for (QChar ch : std::as_const(layoutText)) {
            // Plain digits have Unicode's Emoji property, so nothing below U+00A9 counts by
            // itself. A keycap such as 1, U+FE0F, U+20E3 is still caught by its later units.
            if (ch.isSurrogate() || (ch.unicode() >= 0xA9 && (hasEmoji(ch) || ch.unicode() == 0xFE0F || ch.unicode() == 0x20E3))) {
                maybeEmoji = true;
                break;
            }
        }
        if (maybeEmoji)
            row.emojiRuns = findEmojiRuns(layoutText);
        row.emojiSize = std::round(metrics(textSize, 400).height() * 1.05);

        auto layout = std::make_shared<QTextLayout>(layoutText, textFont);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        // Links are sought in the text given to the layout, so their positions can be used for
        // formats and cursors as they are.
        const QList<TextLink> links = findLinks(layoutText);
        QList<QTextLayout::FormatRange> formats;
        const QColor linkColour = onDarkBubble(row.mine) ? QColor(Qt::white) : Theme::instance().accent;
        for (const TextLink &l : links) {
            QTextLayout::FormatRange r;
            r.start = l.start;
            r.length = l.length;
            r.format.setFontUnderline(true);
            r.format.setForeground(linkColour);
            formats.append(r);
        }
        formats += emojiFormats(row.emojiRuns, textFont);
        QList<EmojiRun> customAsRuns;
        for (const EmojiRun &r : row.customEmojiRuns)
            customAsRuns.append({r.position, QString()});
        formats += emojiFormats(customAsRuns, textFont);
        // Formats go in before the lines are broken, since they can change the width of what they
        // cover.
        layout->setFormats(formats);
        // The glyphs shaped to break the lines are kept for drawing: shaping on every paint cost
        // more than the rest of a text row's drawing.
        layout->setCacheEnabled(true);
        layout->beginLayout();
        double h = 0, widest = 0, last = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(qMax(1.0, W));
            line.setPosition(QPointF(0, h));
            h += line.height();
            widest = qMax(widest, line.naturalTextWidth());
            // After the loop this holds the width of the last line, which decides whether the time
            // fits beside it.
            last = line.naturalTextWidth();
        }
        layout->endLayout();
        row.textOrigin = QPointF(12, y);
        // Keeps the newlines and the custom emoji code units that layoutText has replaced.
        row.plainText = shown;
        row.layout = layout;
        // With W = 232 and a time of 60 px, a last line of 120 takes the time beside it; one of
        // 190 would need 250, so the time gets its own line.
        row.timeInline = !row.emojiOnly && last + timeWidth <= W;
        // Beside a short last line the time may still widen the bubble: lines of 150 and 120 with
        // a time of 60 need 180.
        C = qMax(C, qMax(widest, row.timeInline ? last + timeWidth : timeWidth));
        for (const TextLink &l : links) {
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                // A link wrapped over several lines gets one area per line. Positions 10 to 40
                // over lines of 25 characters give 10 to 25 and 25 to 40; a line without a part of
                // the link is skipped.
                const int from = qMax(l.start, line.textStart());
                const int to = qMin(l.start + l.length, line.textStart() + line.textLength());
                if (from >= to)
                    continue;
                const double x1 = line.cursorToX(from), x2 = line.cursorToX(to);
                row.hits.append({QRectF(x1 + 12, line.y() + y, x2 - x1, line.height()), LinkHit, l.url, {}});
            }
        }
        y += h;

        // 15.8 Link card.
        if (!links.isEmpty() && m.attachments.isEmpty()) {
            // Noted before the lookup, so the row is on record even while the card is empty and
            // takes no room.
            resolverRows.insert(m.id);
            const LinkCard card = resolver->link(links.first().url);
            if (!card.title.isEmpty() || !card.description.isEmpty() || !card.imageUrl.isEmpty()) {
                const double K = qMin(380.0, W);
                const double headH = (card.siteName.isEmpty() ? 8 : 26) + (card.title.isEmpty() ? 0 : 20);
                double P = 0;
                if (!card.imageUrl.isEmpty()) {
                    const QImage image = Images::instance()->get(card.imageUrl);
                    if (image.isNull()) {
                        // Stands in for the height until the picture is there. A 1200 x 630
                        // picture in a 380 px card then gets 630 * 368 / 1200 = 193 px.
                        P = 120;
                        layoutUrls[card.imageUrl].insert(m.id);
                    } else {
                        P = qMin(200.0, image.height() * (K - 12) / qMax(image.width(), 1));
                    }
                }
                row.cardImageHeight = P;
                // Must agree with the steps in paintLinkCard: site name 18, title 20, description
                // 36, the rest padding. A full card with a 120 px picture comes to 212.
                const double cardH = (P > 0 ? 6 : 0) + P + 4 + headH + (card.description.isEmpty() ? 0 : 36);
                row.cardRect = QRectF(12, y + 6, K, cardH);
                row.cardUrl = links.first().url;
                row.hits.append({row.cardRect, CardHit, row.cardUrl, {}});
                // The card now lies under the last text line, so the time cannot stay there.
                row.timeInline = false;
                y += cardH + 8;
                C = qMax(C, K);
            }
        }
        // 15.9 Time line.
        if (!row.timeInline && (!row.emojiOnly || m.reactions.isEmpty())) {
            y += 18;
            timeLine = true;
        }
    }

    // 16. Read-aloud bar.
    if (speech->current == m.id && row.layout) {
        speechRows.insert(m.id);
        // Takes back the time line so that the bar sits right under the text or card; without
        // reactions the 18 px are added again below the bar.
        if (timeLine)
            y -= 18;
        row.timeInline = false;
        y += 4;
        row.speechBarY = y;
        const double B = qMax(C, 240.0);
        row.hits.append({QRectF(12, y, 30, 30), SpeechPlayHit, m.id, {}});
        row.hits.append({QRectF(52, y + 6, B - 70, 18), SpeechProgressHit, m.id, {}});
        // The close button ends at B + 12, the content's right edge. For B = 240 the three areas
        // span 12 to 42, 52 to 222 and 228 to 252.
        row.hits.append({QRectF(B - 12, y + 3, 24, 24), SpeechCloseHit, m.id, {}});
        y += 34 + (m.reactions.isEmpty() ? 18 : 0);
        C = qMax(C, B);
    }

    // 17. Reactions.
    if (!m.reactions.isEmpty()) {
        y += 6;
        double x = 12;
        // Also moves x past the chips of the last line and widens C; the y returned is that line's
        // top, as its 30 px are added further down.
        y = layoutChips(row, m, y, W, &C, &x);
        if (shown.isEmpty() || row.emojiOnly) {
            double widestTile = 0;
            for (const QRectF &t : std::as_const(row.mediaRects))
                widestTile = qMax(widestTile, t.right());
            const double limit = qMax(W + 12, widestTile - 12);
            // With W = 232 the limit is 244: chips ending at 190 and a time of 60 need 256, so the
            // time drops to a new line.
            if (x + timeWidth + 6 > limit) {
                x = 12;
                y += 30;
            }
            row.reactionsTimeY = y;
            C = qMax(C, x - 12 + timeWidth + 8);
        }
        y += 30;
    }

    // 18. Bottom.
    if (!row.mediaRects.isEmpty() && m.text.isEmpty() && otherLabel.isEmpty() && m.reactions.isEmpty())
        y = tilesBottom;
    else
        y += 8;

    // 19. Comments bar.
    if (commentsOn && !m.pending) {
        row.commentsY = y;
        // The bubble's width is not known yet; step 20 replaces the 10000.
        row.hits.append({QRectF(0, y, 10000, 42), CommentsHit, m.id, {}});
        y += 42;
        C = qMax(C, 200.0);
    }

    // 20. Bubble width and place.
    const double X0 = qMin(qMax(row.mediaRects.isEmpty() ? 64.0 : 0.0, C + 24), M);
    double X = std::ceil(X0);
    if (!row.mediaRects.isEmpty()) {
        double R = 0;
        for (const QRectF &t : std::as_const(row.mediaRects))
            R = qMax(R, t.right());
        X = std::ceil(qMax(R, X0));
        // Widening needs a sensible album to scale; a view too narrow for one keeps its tiles.
        if (X > R + 0.01 && R >= 1 && M >= 140) {
            // Other content made the bubble wider than the tiles, so they are stretched to fill
            // it. A single 300 x 200 tile in a 360 px bubble becomes 360 x 240, and all below it
            // moves by D = 40.
            const double s = X / R;
            // The areas still hold the old rectangles, so a copy is needed to match them after the
            // tiles change.
            const QList<QRectF> old = row.mediaRects;
            double newBottom = 0;
            for (QRectF &t : row.mediaRects) {
                // A single tile grows no higher than 460 unless it was higher already: 300 x 430
                // stretched by 1.2 would be 516 and is held at 460.
                if (row.mediaRects.size() == 1)
                    t = QRectF(0, T, X, qMin(t.height() * s, qMax(t.height(), 460.0)));
                else
                    t = QRectF(t.left() * s, T + (t.top() - T) * s, t.width() * s, t.height() * s);
                newBottom = qMax(newBottom, t.bottom());
            }
            const double D = newBottom - tilesBottom;
            for (HitArea &h : row.hits) {
                const qsizetype tile = (h.kind == ImageHit || h.kind == VideoHit) ? old.indexOf(h.rect) : -1;
                if (tile >= 0)
                    h.rect = row.mediaRects.at(tile);
                else if (h.rect.top() >= tilesBottom - 0.5)
                    h.rect.translate(0, D);
            }
            // Everything placed after step 6 has to move by D. A new block with its own stored
            // position needs a line here as well.
            row.textOrigin.ry() += row.layout ? D : 0;
            if (!row.transcriptRect.isNull())
                row.transcriptRect.translate(0, D);
            if (!row.pollRect.isNull())
                row.pollRect.translate(0, D);
            if (!row.stickerRect.isNull())
                row.stickerRect.translate(0, D);
            // A negative value means that the row has no such part, here and in the two tests
            // below.
            if (row.speechBarY >= 0)
                row.speechBarY += D;
            if (row.reactionsTimeY >= 0)
                row.reactionsTimeY += D;
            if (row.commentsY >= 0)
                row.commentsY += D;
            if (!row.cardRect.isNull())
                row.cardRect.translate(0, D);
            y += D;
            tilesBottom = newBottom;
        }
    }
    const double S = selected.isEmpty() ? 0 : 38;
    // Own bubbles hang on the right edge: a view of 400 and a bubble of 204 give 182. Others start
    // at 14, or at 52 beside avatars, and move 38 px right while messages are selected.
    const double bx = row.mine ? std::round(vw - 14 - X) : std::round(S + (showSenders ? 52 : 14));
    row.bubble = QRectF(bx, 0, X, y);
    for (HitArea &h : row.hits) {
        if (h.kind == CommentsHit)
            h.rect.setWidth(X);
        // From here on the areas count from the row's left edge, so those added later must include
        // bx themselves. Tiles, stickers and cards stay relative to the bubble, and painting adds
        // its left edge.
        h.rect.translate(bx, 0);
    }
    if (!row.transcriptRect.isNull())
        row.transcriptRect.translate(bx, 0);

    // 21. Sender name and avatar.
    if (showSenders && !row.mine && !m.senderId.isEmpty()) {
        if (nameLine)
            row.hits.append({QRectF(bx + 12, 8, qMin(220.0, X - 24), 18), SenderHit, m.senderId, {}});
        // The avatar stands at the bubble's bottom, so this must come before the keyboard adds to
        // y.
        if (row.showAvatar)
            row.hits.append({QRectF(S + 10, y - 34, 34, 34), SenderHit, m.senderId, {}});
    }

    // 22. Inline keyboard.
    if (!m.inlineKeyboard.isEmpty()) {
        const double KB = qMax(X, qMin(340.0, vw - bx - 14));
        y += 6;
        for (int r = 0; r < m.inlineKeyboard.size(); ++r) {
            const int n = int(m.inlineKeyboard.at(r).size());
            if (n == 0)
                continue;
            // The buttons of a row share the width with 6 px between them: three in 340 px get
            // 109.3 each.
            const double b = (KB - 6.0 * (n - 1)) / n;
            const double left = row.mine ? bx + X - KB : bx;
            // The target is "row:column". Empty rows are skipped but still counted, so the numbers
            // remain indexes into inlineKeyboard.
            for (int j = 0; j < n; ++j)
                row.hits.append({QRectF(j * (b + 6) + left, y, b, 38), BotKeyHit, QStringLiteral("%1:%2").arg(r).arg(j), {}});
            y += 44;
        }
        // Removes the gap after the last row; if all rows were empty, it undoes the 6 px added
        // before the loop.
        y -= 6;
    }

    // 23. Height.
    row.height = y + (row.lastInRun ? 10 : 3);
}
