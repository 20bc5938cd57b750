#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>

// The emoji, sticker and reaction picker: a frameless popup owned by its parent widget.
class EmojiPanel : public QWidget
{
    Q_OBJECT
public:
    explicit EmojiPanel(QWidget *parent = nullptr);
    ~EmojiPanel() override;

    // Emoji and sticker mode for a chat: bottom edge at the global anchor.
    void popupFor(const QPoint &anchor, const QString &chatId);
    // Reaction mode (no sticker tab), top-left corner at the global point.
    void popupForReaction(const QPoint &topLeft);
    bool inReactionMode() const;
    // As if the user clicked that emoji (tests and keyboard use).
    void pick(const QString &text);

Q_SIGNALS:
    void emoji(const QString &text);
    void customEmoji(const QString &id, const QString &imageUrl);
    // A sticker was sent by the panel itself; it has hidden itself.
    void sent();
    // Reaction mode: the picked emoji, or "![e](" + image address + ")", after hiding.
    void reaction(const QString &text);

private:
    struct Parts;
    void prepare();
    void applyTheme();
    std::unique_ptr<Parts> parts;
};
