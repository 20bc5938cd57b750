#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextLayout>

class QPainter;

// One emoji of a text, replaced by placeholders for layout: position of its first UTF-16 unit
// and its original units (FE0F included).
struct EmojiRun {
    int position = 0;
    QString text;
};

// A measured single line of emoji-aware text.
struct EmojiLine {
    QString text;
    QList<EmojiRun> runs;
    QTextLayout layout;
    double width = 0;

    void measure(const QFont &font, const QString &source);
};

// Finds the emoji of text and replaces each, unit for unit, with an em space followed by word
// joiners, so the text keeps its length and every index into it stays valid.
QList<EmojiRun> findEmojiRuns(QString &text);
double emojiSize(const QFont &font);
QList<QTextLayout::FormatRange> emojiFormats(const QList<EmojiRun> &runs, const QFont &font);
void drawEmojiImages(QPainter *painter, const QTextLayout &layout, QPointF origin, const QList<EmojiRun> &runs,
                     double size);
double emojiTextWidth(const QFont &font, const QString &text);
// Draws one line of text with its emoji, cut to the rectangle's width with "…". Lines drawn again
// and again come from a kept picture where that looks the same as drawing directly (a
// transparent image or pixmap); asPicture asks for the picture on any raster device, cut off at
// the rectangle, as list rows want (their lines were always drawn through such pictures).
void drawEmojiText(QPainter *painter, const QRectF &rect, const QString &text, int alignment,
                   bool asPicture = false);
// The text cut to fit width with "…", never inside an emoji or a surrogate pair ("" when empty).
QString elideEmojiText(const QFont &font, const QString &text, double width);
bool isSingleEmoji(const QString &text);
bool emojiMatches(const QString &emoji, const QStringList &list);
