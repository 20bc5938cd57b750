#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

// The strip of emoji suggestions above the input: the word being typed, looked up in the emoji
// keywords. Hidden while it has nothing to offer. (Sticker suggestions join it with the packs.)
class EmojiSuggest : public QWidget
{
    Q_OBJECT
public:
    explicit EmojiSuggest(QWidget *parent = nullptr);

    // The text to suggest for; stickers tells whether stickers are wanted as well. A text other
    // than the dismissed one clears the dismissal.
    void setText(const QString &text, bool stickers);
    // Sizes the strip for its contents within width, bottom edge at anchor (parent coordinates).
    void place(const QPoint &anchor, int width);
    // Remembers the current text as dismissed and hides.
    void dismiss();
    const QStringList &suggestions() const { return shown; }

Q_SIGNALS:
    void emojiPicked(const QString &emoji);
    void stickerPicked(const QString &stickerId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString text;
    QString dismissed;
    QStringList shown;
    QPoint anchor;
    int maxWidth = 300;
};
