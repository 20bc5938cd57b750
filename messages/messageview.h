#pragma once

#include "core/model.h"
#include "ui/avatar.h"
#include "ui/ringframes.h"
#include "ui/emojitext.h"

#include <QAbstractScrollArea>
#include <QDate>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRgb>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class Store;

class EmojiPanel;
class FrameGate;
class QPainter;
class QRegion;
class QTextLayout;
class ReactionBursts;
class Timer;
struct Chat;

// The factor and state at which a reaction chip is drawn while its burst runs.
struct ChipScale
{
    double scale = 1;
    bool running = false;
};

// The painted message list of one conversation (a chat, a topic or a comment thread), showing the
// store's loaded messages of that key. The chat pane hosts it and reacts to its signals.
//
// The view is split by concern: messageview.cpp (set-up, public operations), messagerows.cpp
// (rows, rebuild, scrolling, the animation tick, paintEvent), messagelayout.cpp,
// messagepaint.cpp, messagemedia.cpp, messagepolls.cpp, messageinput.cpp (mouse, keys,
// selection), messagemenu.cpp (context menu and reaction strip), messagereactions.cpp,
// messagedissolve.cpp and reactionbursts.cpp; the pure rules they share are messagegeometry.h.
class MessageView : public QAbstractScrollArea, private RingFrames
{
    Q_OBJECT
public:
    // One clickable area of a row: x in viewport coordinates, y from the row's top.
    struct HitArea
    {
        QRectF rect;
        int kind = 0;
        QString target;
        Attachment attachment;
    };

    enum HitKind {
        LinkHit = 0, ImageHit, VideoHit, FileHit, ReactionHit, VoicePlayHit, WaveformHit, CircleHit, CardHit,
        QuoteHit, PollOptionHit, PollVoteHit, PollRevoteHit, PollCloseHit, SenderHit, CommentsHit, BotKeyHit,
        TranscribeHit, SpeechPlayHit, SpeechProgressHit, SpeechCloseHit
    };

    // One row of the list: a message bubble, a centred label, or the space a dissolved message
    // leaves while it closes. Copies share the text layout.
    struct Row
    {
        quint8 kind = 0; // 0 message or gap, 1 label
        bool isDivider = false;
        int gapIndex = -1;
        QString text;
        int messageIndex = -1;
        bool mine = false;
        bool showName = false;
        bool showAvatar = false;
        bool lastInRun = true;
        bool noBubble = false;
        bool emojiOnly = false;
        double reactionsTimeY = -1;
        double commentsY = -1;
        int views = 0;
        QRectF stickerRect;
        QString stickerImage, circleUrl, giftTitle;
        QList<EmojiRun> customEmojiRuns, emojiRuns;
        double emojiSize = 0;
        QString pollId;
        QRectF pollRect, cardRect;
        QString cardUrl;
        double cardImageHeight = 0;
        double height = 0;
        QRectF bubble;
        std::shared_ptr<QTextLayout> layout;
        QPointF textOrigin;
        QString plainText;
        QList<QRectF> mediaRects;
        int moreMedia = 0;
        bool bareMedia = false, mediaOnTop = false;
        QList<HitArea> hits;
        QString transcript;
        double speechBarY = -1;
        QRectF transcriptRect;
        QString timeText;
        bool timeInline = true;
        double timeWidth = 0; // advance of timeText in the meta font
        QString senderName; // the name line's text, as laid out
        // Not laid out yet: height is a guess and nothing else of the layout is filled in. A long
        // conversation lays out what is on screen and a screen either side; the others wait
        // until they come near the viewport.
        bool estimated = false;
    };

    // The space of a dissolved message while it closes.
    struct Gap
    {
        QString messageId; // nearest surviving message above; empty: none
        double height = 0;
        qint64 start = 0;  // animation clock time at which it begins to close
    };

    // The particles of one dissolving message.
    struct Dissolve
    {
        QList<QPointF> positions;
        QList<QRgb> colors;
        QList<QPointF> velocities;
        QList<double> delays;
        double size = 2;
        qint64 start = 0;
    };

    explicit MessageView(QWidget *parent = nullptr);
    ~MessageView() override;

    // Resets modes, selection and caches and shows that conversation, scrolled to the bottom.
    void setChat(const QString &key);
    QString chatKey() const { return key; }
    // Scrolls to the message and highlights it; pages older messages in (30 pages at most) while
    // it is not loaded yet.
    void jumpTo(const QString &messageId);
    // Empty space kept below the last row (the floating input plate stands there).
    void setBottomInset(int pixels);
    void scrollToBottom();
    // Global centre of that message's bubble when it is on screen, else the bottom centre 80 px up.
    QPoint messageCenter(const QString &messageId) const;

    QList<Message> selectedMessages() const;
    void clearSelection();
    void selectLast(int n);
    // Dissolves the n newest messages that are not service messages, without removing them.
    void dissolveLast(int n);

    // Rebuilds the rows from the store now (layouts of unchanged rows are reused).
    void rebuild(bool keepScroll);
    // Asks for one rebuild before the next paint; many requests make one rebuild.
    void scheduleRebuild(bool keepScroll = true);

    // While true an empty conversation does not draw "Сообщений пока нет" (the greeting shows).
    bool greetingShown = false;

    // What the view shows, for its owner and tests.
    const QList<Row> &rowList() const { return rows; }
    const QList<Message> &snapshot() const { return messages; }
    double rowTop(int index) const;
    const Row *rowAt(QPointF p, double *top) const;
    const Row *rowOf(const QString &messageId, double *top) const;
    const Message *messageAt(QPointF p) const;
    QString highlighted() const { return highlightId; }
    QString unreadDividerId() const { return dividerId; }
    int newMessagesBelow() const { return newBelow; }
    bool isSelecting() const { return !selected.isEmpty(); }
    QString selectedText(bool keepEmojiPlaceholders) const;
    void toggleSelected(const QString &messageId);
    void clearTextSelection();
    void setTextSelection(const QString &messageId, int start, int end);
    ReactionBursts *burstLayer() const { return bursts.get(); }
    int dissolveCount() const { return int(dissolves.size()); }
    int gapCount() const { return int(gaps.size()); }
    bool animating() const;
    // Counters for the benchmark: rows laid out and viewport paints since the view was made.
    qint64 layoutCount = 0;
    qint64 paintCount = 0;

    // Paints one row at top; with sideEffects off (dissolve samples, grabs) nothing is marked
    // seen and no burst starts.
    void paintMessage(QPainter &p, const Row &row, double top, bool sideEffects);
    // Rows drawn again since the view was made (rows copied from their kept picture are not).
    qint64 rowPaintCount = 0;
    // Off: every row is drawn afresh at every paint, as the pictures kept of rows must look.
    bool keepRowPictures = true;
    // Bytes of the row pictures kept now.
    qint64 keptPictureBytes() const;
    // The time in milliseconds of the view's animation clock.
    qint64 now() const;

    static QString dayLabel(const QDate &day, const QDate &today);
    static const QStringList &defaultReactions();

Q_SIGNALS:
    void reply(const Message &message);
    void quote(const Message &message, const QString &selectedText);
    void edit(const Message &message);
    void remove(const Message &message);
    void forward(const Message &message);
    void selectionChanged(int count);
    void openFile(const Attachment &attachment);
    void openImage(const QString &url);
    void openImages(const QStringList &urls, int index);
    void openVideo(const Attachment &attachment);
    void openProfile(const QString &userId);
    void openComments(const QString &postId);
    void botKey(const Message &message, const BotButton &button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // One laid-out message kept between rebuilds, valid while its inputs stay the same.
    struct CachedLayout
    {
        Message message;
        int width = 0;
        quint64 generation = 0;
        bool selectionMode = false;
        bool mine = false, showName = false, showAvatar = false, lastInRun = true;
        QDate day;
        Row row;
    };

    const Chat *chat() const;
    double rowHeight(const Row &row) const;
    double firstTop() const;
    void layoutMessage(Row &row, const Message &m, double viewportWidth);
    // Message index's row laid out again, with the run flags of the row it replaces.
    Row layOutAgain(const Row &was, int index, const Message &m, int width);
    bool layoutStillValid(const CachedLayout &c, const Message &m, const Row &flags, int width) const;
    // What the layouts read besides the messages: the chat's and its members' names, whether the
    // chat takes comments, and whether the user is VIP.
    size_t layoutInputs() const;
    // The cache entry of a row just laid out for that message at that width.
    CachedLayout cacheEntry(const Row &row, const Message &m, int width, const QDate &day) const;
    void forgetLayouts(const QSet<QString> &ids);
    void updateRange();
    // The guessed height of a message row that is not laid out yet.
    double estimatedHeight(const Message &m, const Row &flags, double viewportWidth) const;
    // Lays out the guessed row at that index; the change of its height.
    double layOutEstimated(int index);
    // Lays out the guessed rows from a screen above the viewport to a screen below it, keeping
    // what is on screen where it is.
    void settleNearViewport();
    // Lays out the guessed rows around the row of that message (before a jump lands on it).
    void settleAround(int index);
    // Lays out guessed rows, newest first, for a few milliseconds, and asks for another turn
    // while some are left: the rest of a long conversation is laid out while the user reads.
    void settleSome();
    bool patchRows(const QList<Message> &list, int width, const QDate &today);
    void finishRebuild(bool keepScroll, int fromBottom, const QList<Message> &list);
    void tick();
    void flushRebuild() const;
    void checkDivider(const Row &row, double top, double bottom);
    void paintScrollButton(QPainter &p, const QRegion &asked);
    // Paints a row at top, from its kept picture where it has one that still looks the same.
    void paintRow(QPainter &p, const Row &row, double top);
    bool keepsPicture(const Row &row, const Message *m) const;
    // What a row's picture shows, drawn offset (in 1/64 px) below its corner into pixels.
    size_t pictureLook(const Row &row, const Message *m, int offset, const QRect &pixels) const;
    void paintRowAvatar(QPainter &p, const Message &m, const QRectF &bubble);
    // A turning ring and its sparkles over an avatar drawn without them.
    // The ring's motion, kept off the overlays over the view; a ring frame, whose paint is
    // clipped to what the ring clock asked for (already clear of them), passes that.
    void paintRingMotion(QPainter &p, const QRectF &avatar, const QString &ring, const QRegion *clearOnly = nullptr);
    // A ring clock's frame from the kept layers around each turning ring; the rings it draws
    // again stop at the widgets over the view.
    bool ringFrameReady(qreal ratio, const QRegion &asked, bool opaque) override;
    void drawRingFrame(QPainter &p, const QRegion &asked) override;
    QRegion ringsToDraw(const QRegion &rings) const override;
    bool makeRingLayers(qreal ratio);
    // The wallpaper's picture of r (view coordinates) drawn over r.
    void copyWallpaper(QPainter &p, const QRect &r) const;
    // A row's picture copied into the paint, one rectangle of what the paint asked for at a time.
    void copyPicture(QPainter &p, const QPointF &at, const QImage &picture) const;
    // The part of area that no widget stacked over the view covers (the input plate floats over
    // its bottom): a ring's motion stops at such a widget, so that its frames never make Qt
    // paint that widget again.
    QRegion clearOfOverlays(const QRect &area) const;
    // Whose status emoji and marks follow the sender's name: the chat's member, else what the
    // message carries.
    Person nameMarksOf(const Message &m) const;
    // Where what the name line draws ends on the right (the marks may run past the bubble).
    double nameLineRight(const Row &row, const Message &m) const;
    // Drops the kept pictures whose drawing asked for that picture.
    void dropPicturesShowing(const QString &url);
    void activate(const Row &row, const HitArea &hit, QPointF pos, double top);
    int textPosAt(const Row &row, double top, QPointF p, bool dragging) const;
    ChipScale reactionBurstFor(const Message &m, const Reaction &r, const QRectF &chip);
    void toggleReaction(const QString &messageId, const QString &emoji);
    void startDissolve(const QSet<QString> &ids);
    void paintDissolves(QPainter &p);
    void showReactionPicker(const QString &messageId, const QPoint &global);
    void onImageReady(const QString &url);

    QString selMessageId;
    int selStart = -1;
    int selEnd = -1;
    bool selecting = false;
    QString key;
    // The store told that this view shows key (it keeps what a view shows): told again on leaving.
    QPointer<Store> shownIn;
    bool isComments = false;
    QString commentsChatId;
    QList<Row> rows;
    double contentHeight = 0;
    bool showSenders = false;
    bool channelMode = false;
    QPointer<EmojiPanel> reactionPicker; // the account's packs: goes with its session
    QString reactionTargetId;
    QString jumpTarget;
    int jumpTries = 0;
    QString highlightId;
    std::unique_ptr<ReactionBursts> bursts;
    QList<Dissolve> dissolves;
    QList<Gap> gaps;
    QList<Message> messages;
    Timer *animTimer = nullptr;
    Timer *settleTimer = nullptr;
    QSet<QString> vanishing;
    qint64 dividerFadeStart = -1;
    bool dividerSeen = false;
    QSet<QString> seenReactions;
    qint64 lastScrollAt = -100000;
    QString hoverKey;
    // Where the pointer is over the viewport, (-1, -1) when it is elsewhere; the message under it
    // while the unread divider closes, and the top it keeps.
    QPointF pointer{-1, -1};
    QString pointerAnchorId;
    double pointerAnchorTop = 0;
    int pointerAnchorScroll = -1; // the scroll the last tick left
    QHash<QString, QSet<int>> pollPicks;
    int unreadAtOpen = 0;
    bool dividerPending = false;
    QString dividerId;
    QString lastMessageId;
    int newBelow = 0;
    int bottomInset = 0;
    QSet<QString> selected;

    // A turning ring repaints its area 20 times a second. What the view draws there under the
    // ring (wallpaper, rows, the avatar itself) and over it (the rows below) stays the same while
    // nothing else is painted: each is kept as a picture, and a frame copies the one, draws the
    // ring with its sparkles and copies the other.
    QList<RingLayers> ringLayers;
    size_t ringLayersLook = 0;
    QRegion pieces;    // what the paint under way asks for, when that is more than one rectangle
    bool ringsStill = false; // while the layers are drawn: avatars without their motion

    // Layout cache and what its entries were made from.
    QHash<QString, CachedLayout> layouts;
    // Some layout left the cache since the last full rebuild: kept rows must look theirs up.
    bool layoutsDropped = true;
    quint64 generation = 1;              // bumped by theme changes and by a change of layoutInputs
    size_t builtInputs = 0;              // layoutInputs when the layouts were made
    QHash<QString, QSet<QString>> layoutUrls; // picture URL a layout waited for -> message ids
    QSet<QString> resolverRows;          // messages whose layout reads the resolver
    QSet<QString> speechRows;            // messages whose layout reads speech state
    QSet<QString> posterRows;            // messages whose video tiles had no poster yet
    mutable QSet<QString> paintedUrls;   // pictures the last paints asked for
    bool paintedUnresolved = false;      // the last paints drew a custom status emoji not resolved yet
    bool readTicks = true;               // the "readTicks" setting, read once per rebuild
    QPixmap wallpaper;                   // the chat background at the viewport's size
    QString wallpaperKey;
    QList<int> rowIndexOf;               // message index -> its row, -1 for label rows
    int builtWidth = 0;                  // what the rows were last built for
    quint64 builtGeneration = 0;
    bool builtSelectionMode = false;
    QDate builtDay;
    QString builtDividerId;
    quint64 builtReshape = 0;            // the store's reshape stamp of the list built from
    int builtInset = 0; // the bottom inset contentHeight was summed with
    bool builtGaps = false;
    bool rebuildQueued = false;
    FrameGate *arrivals = nullptr;       // the store's changes of this chat, at most one a frame
    bool anyEstimated = false; // some rows are only guessed (see Row::estimated)
    bool settleQueued = false;
    qsizetype settleCursor = -1; // the rows from here down are laid out
    bool queuedKeepScroll = true;

    // A plain row's picture (a ringed avatar is drawn over it) kept while on screen: a message
    // that arrives moves every row, and the rows that only moved are copied, not drawn again.
    // A row taller than the viewport is never kept: it is drawn directly, and only the lines of
    // its text that show are drawn.
    struct RowPicture
    {
        QImage image;
        size_t look = 0;
        quint64 paint = 0;         // the last paint that showed it
        QSet<QString> urls;        // pictures its drawing asked for: their arrival draws it again
        bool unresolved = false;   // it shows a custom status emoji the resolver did not know yet
    };
    QHash<QString, RowPicture> pictures;
    quint64 paintSerial = 0;
    bool avatarsApart = false; // the row picture being drawn leaves the avatar out
    QRectF textShown;          // a direct draw skips the lines of text outside it; empty: none skipped
};
