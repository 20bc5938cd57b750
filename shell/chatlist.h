#pragma once

#include "core/model.h"
#include "store/folder.h"
#include "ui/avatar.h"
#include "ui/ringframes.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRegion>
#include <QSet>
#include <QString>

#include <functional>

class FrameGate;
class Timer;

// The other member of a direct chat (an empty record when the member list lacks it, and for every
// group or channel), and that member's VIP ring colours.
Person chatPeer(const Chat &chat);
QString chatPeerRing(const Chat &chat);
class QMenu;
class QPainter;

// The left column's list: the user's chats in store order, the archive entry, and while a search
// runs the local matches followed by the people, public chats and messages the service found.
// No item widgets: rows are records mapped to viewport positions by arithmetic and painted here.
class ChatList : public QAbstractScrollArea, private RingFrames
{
    Q_OBJECT
public:
    struct MessageHit {
        QString messageId;
        QString chatId;
        QString chatName;
        QString chatAvatarUrl;
        QString senderId;
        QString content;   // one-line preview, attachment tokens already turned into labels
        QString sentAt;    // as the service wrote it; handed back unchanged
        QDateTime time;
    };

    struct FoundRow {
        bool isUser = false;
        Person person;
        Chat chat;
    };

    // What one pass of the filters leaves: the rows of the list and the archive row's numbers.
    struct Filtered {
        QList<Chat> shown;
        int archivedCount = 0;
        int archivedUnread = 0;
    };

    explicit ChatList(QWidget *parent = nullptr);
    ~ChatList() override;

    void setCurrent(const QString &chatId);
    void setFolder(const QString &folderId);
    void setQuery(const QString &text);
    // Drops what the service found so far (after an account change it is the previous
    // account's); the query and the local matches stay.
    void forgetResults();
    void rebuild();
    int rowAt(int y) const;

    // An archived chat that is not muted returns to the main list once a message newer than its
    // archiving arrives; a muted one stays in the archive.
    static bool listsAsArchived(const Chat &chat);
    // The filters of rebuild as a pure function of the store's data (also used by the benchmark).
    static Filtered filter(const QList<Chat> &chats, const QList<Folder> &folders,
                           const QString &folderId, const QString &query, bool showArchive,
                           const QString &myId);
    static MessageHit readMessageHit(const QJsonObject &object);

    // Read-only views for the main window and for tests (a rebuild still owed runs first). The
    // row helpers below and painting and the mouse keep to the rows as last built: a click lands
    // on the row the user saw.
    const QList<Chat> &shownChats() const;
    const QList<FoundRow> &foundSection() const;
    const QList<MessageHit> &messageSection() const;
    QString currentChat() const { return currentId; }
    QString currentQuery() const { return query; }
    bool archiveMode() const;
    bool hasArchiveRow() const;
    int rowCount() const;
    int rowHeightAt(int row) const;
    int rowTop(int row) const;
    int foundHeaderRow() const;
    int messagesHeaderRow() const;
    // Paints the rows that fall into a viewport of the given size at the given scroll value
    // (the paint event and the benchmark both come here).
    // Only rows that meet `only` are painted when it is given (the paint event's rectangle).
    void paintRows(QPainter &p, const QSize &size, int scroll, const QRect &only = QRect());
    // The second line of a chat row: who types, else the draft (after "Черновик: "), else the
    // last message's preview; always one line.
    struct SecondLine {
        enum Kind { Preview, Typing, Draft } kind = Preview;
        QString text;
    };
    SecondLine secondLine(const Chat &chat, const QString &myId) const;
    // Fills the context menu of a chat row (run by contextMenuEvent; tests inspect it).
    void fillMenu(QMenu &menu, const Chat &chat);

    // Rebuilds so far, for tests and benchmarks.
    qint64 rebuildCount = 0;
    // Chat rows painted so far, drawn or copied from their kept pictures (for tests).
    qint64 rowPaintCount = 0;

Q_SIGNALS:
    void opened(const QString &chatId);
    void openedMessage(const QString &chatId, const QString &messageId, const QString &sentAtIso);
    void openedUser(const QString &userId);
    void joinAsked(const QString &chatId, const QString &title, bool channel);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Runs a rebuild the store asked for and the frame gate still holds back.
    void settle() const;
    void settleIfHidden() const;
    int chatIndex(int row) const;
    void search();
    void cancelSearch();
    void scrollTo(int value);

    void paintChatRow(QPainter &p, const Chat &c, int y, int w, const QString &myId, bool onlineDot,
                      bool withRing = true);
    bool paintRingRow(QPainter &p, const Chat &c, int y, int w, const QString &myId, bool onlineDot, bool hovered);
    const QPixmap &keptRow(QPainter &p, const Chat &c, int y, int w, const QString &myId, bool onlineDot,
                           bool hovered, bool ringRow);
    void paintOnlineDot(QPainter &p, const Chat &c, const QRectF &av) const;
    // The ring of a row's avatar when it turns now; empty otherwise.
    QString movingRing(const Chat &c, const QString &myId) const;
    void paintArchiveRow(QPainter &p, int y, int w, bool hovered);
    void paintHeader(QPainter &p, const QString &title, int y, int w);
    void paintFoundRow(QPainter &p, const FoundRow &row, int y, int w, bool hovered);
    void paintMessageRow(QPainter &p, const MessageHit &hit, int y, int w, bool hovered, const QString &myId);
    void paintHighlight(QPainter &p, int y, int w, bool selected, bool hovered);
    void drawLine(QPainter &p, const QRectF &rect, const QString &text);
    // What a chat row shows, as one number: equal numbers paint equal rows.
    size_t rowKey(const Chat &c, const QString &myId, bool onlineDot) const;
    // After a rebuild: asks for a paint of only the visible rows whose content changed.
    void updateChangedRows();
    // Calls each(row, y, height) for the rows a viewport of this height shows at this scroll.
    void forVisibleRows(int scroll, int height, const std::function<void(int, int, int)> &each) const;


    QList<Chat> shown;
    QString query;
    QString folderId;
    QString currentId;
    int hoverRow = -1;
    bool showArchive = false;
    int archivedCount = 0;
    int archivedUnread = 0;
    QList<MessageHit> messageHits;
    Timer *searchTimer = nullptr;
    int searchSerial = 0;
    QList<Person> userHits;
    QList<Chat> chatHits;
    QList<FoundRow> foundRows;
    // The store's changes come in bursts (a message a few milliseconds): at most one rebuild per
    // burst frame, none while the list is hidden.
    FrameGate *rebuildGate = nullptr;
    // The visible rows as last asked to paint: row -> rowKey, and the list's shape then.
    QHash<int, size_t> rowKeys;
    // Rows whose avatar ring turns, kept drawn without the ring: chat id -> (what the picture
    // shows, the picture).
    struct RingRow
    {
        size_t key = 0;
        QPixmap picture;
    };
    QHash<QString, RingRow> ringRows;
    QList<int> keyedShape;
    qint64 keyedDay = 0; // today (local), for the row keys' time labels

    // A frame of the ring clock changes only the turning rings: what the list draws under each
    // ring on screen (the rows up to its own, its row without the ring) and over it (its online
    // dot, the rows after it) is kept as two pictures, and a frame copies them around the ring's
    // motion instead of going through the rows. Any other paint drops them.
    bool ringFrameReady(qreal ratio, const QRegion &asked, bool opaque) override;
    void drawRingFrame(QPainter &p, const QRegion &asked) override;
    void makeRingLayers(qreal ratio);
    QList<RingLayers> ringLayers;
    size_t ringLayersLook = 0;
    bool ringLayersMade = false; // for ringLayersLook (none when rings' areas overlap)
    // While a ring's layers are drawn: its row, and whether the layer over the ring is.
    int layerRow = -1;
    bool layerOver = false;
};
