#pragma once

// The catalogue of sticker packs or of custom-emoji packs, as an in-window card: a list of the
// packs the service offers (cover, name, summary, a compact action button) and a pack view with
// all of a pack's stickers and a full-width action button: add to the emoji panel, take out of
// it, buy with coins, or go to the settings pages where VIP and coins are had. After every
// successful list load it emits `changed`, on which the emoji panel reloads its packs.

#include "stickers/stickerpack.h"
#include "ui/modalcard.h"

#include <QPointF>

struct PackButton
{
    QString text;
    bool primary = false; // filled in the accent colour
};

// "12 стикеров · VIP · 50 🪙 · Автор"
QString packSummary(const StickerPack &pack);

class PackWindow : public ModalCard
{
    Q_OBJECT
public:
    // The list of one kind over from's top-level window.
    static QWidget *open(QWidget *from, bool emoji);
    // One pack's page, without a back button; the list is not loaded.
    static QWidget *openAt(QWidget *from, const StickerPack &pack);
    ~PackWindow() override;

    class Body;
    Body *body = nullptr;

Q_SIGNALS:
    void changed();

private:
    PackWindow(QWidget *window, bool emoji);
};

class PackWindow::Body : public QWidget
{
    Q_OBJECT
public:
    Body(PackWindow *window, bool emoji);
    ~Body() override;

    PackButton buttonFor(const StickerPack &pack, bool full) const;
    void reload();
    void loadCoins();
    void act(const StickerPack &pack);
    void openPack(const StickerPack &pack, bool withBack);

    // Rectangles in body coordinates, for painting, presses and tests.
    QRectF closeRect() const { return QRectF(width() - 42, 12, 30, 30); }
    QRectF backRect() const { return QRectF(10, 12, 30, 30); }
    QRectF bottomButtonRect() const { return QRectF(16, height() - 62, width() - 32, 46); }
    QRectF rowRect(int i) const { return QRectF(0, 58 + 64 * i - scroll, width(), 64); }
    QRectF rowButtonRect(int i) const;

    PackWindow *window = nullptr;
    bool emoji = false;
    QList<StickerPack> packs;
    StickerPack current;
    bool packOpen = false;
    bool showBack = false;
    bool loaded = false;
    QString busyId;
    QString toastText;
    int coins = -1;
    double scroll = 0;
    QPointF hover{-1, -1};

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void toast(const QString &text);
    void openSettings(int page);
    void paintList(QPainter &p);
    void paintPack(QPainter &p);
};
