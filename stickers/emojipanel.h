#pragma once

// The emoji, sticker and reaction picker: one self-painted widget with an emoji tab (recent
// emoji, the built-in catalogue, custom-emoji packs) and a sticker tab (sticker packs), a search
// line, a scrolling grid of cells and a strip of section shortcuts at the bottom.
//
// Three modes: normal (a popup for composing, opened with popupFor), reaction (a popup next to a
// message, popupForReaction) and embedded (a plain child of another sheet, embed). Reaction and
// embedded mode have only the emoji tab and hand picks back through `reaction`.
//
// The implementation is split by concern: emojipanel.cpp (construction, sections, layout, input),
// emojipanelpacks.cpp (packs from the service, adding, opening, expanding, sending stickers) and
// emojipanelpaint.cpp (painting).

#include "stickers/stickerpack.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>

class QLineEdit;

struct PanelCell
{
    QRectF rect;   // grid coordinates: x in the widget, y from the grid's top at scroll 0
    QString emoji; // a plain emoji; empty for a sticker or custom emoji
    QString id;    // sticker or custom-emoji identifier
    QString url;   // its picture
    bool locked = false;
    int packIndex = -1; // in the current tab's pack list
    int more = 0;       // > 0: a "+N" cell standing for N hidden stickers of a collapsed pack
};

struct PanelSection
{
    QString title;
    QString icon;  // shortcut: an emoji, "clock" for the recent section, empty for a pack
    QString cover; // shortcut picture of a pack section
    double y = 0;  // top within the grid's content
    QList<PanelCell> cells;
    bool recent = false;
    int packIndex = -1;
    bool offered = false;    // not in the user's panel: listed under "Ещё наборы"
    bool headerOnly = false; // the "Ещё наборы" row
    bool expandable = false; // more stickers than one row shows
};

class EmojiPanel : public QWidget
{
    Q_OBJECT
public:
    explicit EmojiPanel(QWidget *parent = nullptr);
    ~EmojiPanel() override;

    // Normal mode for a chat: the panel's bottom-left corner at the global anchor.
    void popupFor(const QPoint &anchor, const QString &chatId);
    // Reaction mode: top-left corner at the global point.
    void popupForReaction(const QPoint &topLeft);
    // Embedded mode: a plain child widget that the host sizes, places and shows.
    void embed();
    bool inReactionMode() const { return reactionMode; }
    // As if the user pressed a plain emoji cell with that emoji.
    void pick(const QString &text);
    // Normal mode: once an emoji is picked, what the user types goes to composer while the panel
    // stays open, until the search line is clicked again.
    void returnTypingTo(QWidget *composer) { typingTarget = composer; }

    // Geometry in widget coordinates.
    QRectF tabRect(int k) const;
    QRectF gridRect() const;
    QRectF barRect() const;
    QRectF stripRect() const;
    QRectF plusRect() const;
    // The sections shown now (sticker or emoji tab).
    const QList<PanelSection> &currentSections() const { return stickerTab ? stickerSections : emojiSections; }
    const QList<StickerPack> &currentPacks() const { return stickerTab ? stickerPacks : emojiPacks; }

    void rebuild();
    void relayout();
    void scrollTo(double y);
    int currentSection() const;
    QList<int> stripSections() const;
    // The strip slot of the section the grid shows now; -1 when that section has none (the
    // offered packs and their heading).
    int currentStripSlot() const;
    QString packButtonText(const PanelSection &section) const;
    QRectF packButtonRect(const PanelSection &section) const;
    void loadPacks();
    void addPack(int index);
    void showPack(int index);
    void togglePack(int index);

    // The state, read by the painting code and by tests.
    QSet<QString> openPacks;
    bool stickerTab = false;
    QString chatId;
    QList<PanelSection> emojiSections;
    QList<PanelSection> stickerSections;
    QList<PanelSection> catalogue;
    QList<StickerPack> emojiPacks;
    QList<StickerPack> stickerPacks;
    double scroll = 0;
    double contentHeight = 0;
    double stripScroll = 0;
    QPointF hover{-1, -1};
    QString status;
    QString addingPack;
    bool packsLoaded = false;
    bool reactionMode = false;
    QLineEdit *search = nullptr;
    QString query;
    int paints = 0; // paint events so far, for measurements

    // Reads the catalogue text (":/emoji.txt" format) into sections of plain emoji cells.
    static QList<PanelSection> parseCatalogue(const QByteArray &text);

Q_SIGNALS:
    void emoji(const QString &text);
    void customEmoji(const QString &id, const QString &url);
    // Reaction and embedded mode: the emoji, or "![e](" + url + ")" for a custom emoji; the
    // panel has hidden itself first.
    void reaction(const QString &value);
    void customPicked(const QString &id, const QString &url);
    // A sticker was sent to chatId.
    void sent();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<PanelSection> buildSections(bool stickers) const;
    QList<PanelSection> searchSections(bool stickers) const;
    void packSections(bool stickers, QList<PanelSection> &out, PanelSection &recent,
                      const QStringList &entries) const;
    void packSearch(bool stickers, const QStringList &results, QList<PanelSection> &out) const;
    void remember(const PanelCell &cell);
    void applyStyle();
    void packsArrived(bool emoji, const QList<StickerPack> &packs);
    bool pressPackHeader(const PanelSection &section, QPointF p);
    void pressCell(const PanelSection &section, const PanelCell &cell);
    // The search line lets go of the keyboard: the panel's own key handlers pass it on.
    void giveTypingBack();
    void openCatalogue();
    void setStatus(const QString &text);
    void switchTab(bool stickers);
    // Repaints the cells that show this picture, when any is on screen.
    void pictureChanged(const QString &url);
    void warmSearch();

    QHash<QString, QList<QRectF>> shownPictures; // picture URL -> cells painted last time
    QPointer<QWidget> typingTarget;
};
