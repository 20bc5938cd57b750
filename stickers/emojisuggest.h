#pragma once

// The strip above the message input while the user types: up to 12 emoji for the keyword being
// typed, and up to 8 stickers of the user's sticker packs whose emoji matches a typed emoji (or
// the keyword, when the caller wants stickers). A click reports the pick; the strip changes
// nothing in the input itself.

#include "stickers/stickerpack.h"

#include <QDateTime>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>

class EmojiSuggest : public QWidget
{
    Q_OBJECT
public:
    explicit EmojiSuggest(QWidget *parent = nullptr);
    ~EmojiSuggest() override;

    // The text to suggest for; stickers tells whether sticker hits are wanted. A text other than
    // the dismissed one clears the dismissal.
    void setText(const QString &text, bool stickers);
    // Where the strip's bottom-left corner goes (parent coordinates) and how wide it may grow;
    // sizes the strip for its hits without showing it.
    void place(const QPoint &anchor, int width);
    // Hides the strip for the current text.
    void dismiss();
    const QStringList &suggestions() const { return emojiHits; }
    const QList<std::pair<QString, QString>> &stickerSuggestions() const { return stickerHits; }

    QRectF emojiCell(int i) const;
    QRectF stickerCell(int j) const;

Q_SIGNALS:
    void emojiPicked(const QString &seq);
    void stickerPicked(const QString &id);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void loadPacks();
    void refresh();

    QString text;
    bool wantStickers = false;
    QString dismissed;
    QStringList emojiHits;
    QList<std::pair<QString, QString>> stickerHits;
    QList<StickerPack> packs;
    QDateTime packsLoadedAt;
    bool loading = false;
    QPoint anchor;
    int maxWidth = 400;
    QPointF hover{-1, -1};
};
