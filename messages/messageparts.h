#pragma once

// What the layout, painting, media, poll and reaction units of the message view share inside
// the folder: the colours of one row being painted and the picture look-ups that remember what
// a paint asked for.

#include "messages/messageview.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QJsonObject>
#include <QSet>

#include <functional>

class QPainter;

// The colours and place of one message row while it is painted.
struct RowPaint
{
    QPainter &p;
    const MessageView::Row &row;
    const Message &m;
    double top = 0;
    QRectF bubble;         // the row's bubble moved down by the row's top
    QColor fill, ink, meta;
    bool dark = false;     // a dark own bubble: white marks
    QSet<QString> *painted = nullptr;

    QColor accent(int alpha) const;
    // Pictures by URL, remembered so that only their arrival repaints.
    QImage frame(const QString &url) const;
    QImage still(const QString &url) const;
    // An avatar, its picture remembered like the others: one that arrives later repaints the row.
    void avatar(const QRectF &rect, const QString &url, const QString &name, const QString &colorKey,
                const QString &ring) const;
};

QFont viewFont(int pixelSize, int weight);

// Media (messagemedia.cpp).
double mediaAspect(const Attachment &a, double fallback, bool *missing);
void paintSticker(const RowPaint &rp);
void paintCircle(const RowPaint &rp);
void paintMediaTiles(const RowPaint &rp);
void paintTranscribeButtons(const RowPaint &rp);
void paintTranscript(const RowPaint &rp);
void paintVoice(const RowPaint &rp);
void paintFiles(const RowPaint &rp);
void paintLinkCard(const RowPaint &rp);

// Polls (messagepolls.cpp).
double layoutPoll(MessageView::Row &row, const Attachment &poll, double y, double width, const QString &myId);
void paintPoll(const RowPaint &rp, const QHash<QString, QSet<int>> &picks, const QString &myId);

// Reaction chips (messagereactions.cpp).
void paintChips(const RowPaint &rp, const Chat *chat, bool sideEffects,
                const std::function<ChipScale(const Reaction &, const QRectF &)> &burstFor);
QString customEmojiUrl(const QString &reaction);
double layoutChips(MessageView::Row &row, const Message &m, double y, double W, double *contentWidth,
                   double *cursorX);
