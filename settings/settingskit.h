#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>

#include <functional>

class QLabel;
class QMenu;
class QPainter;
class QScrollArea;
class QVBoxLayout;

// The kit every settings page is built from: the painted menu row, cards, captions, switch rows,
// the scroll wrapper and the pop-up choice menu. Behaviour is handed in as functions; none of
// these widgets has signals of its own.

// One painted row of a card: a leading graphic (icon, tile, avatar, ring preview or emoji), a
// title with an optional subtitle, and at the right a chevron, a value, a trailing icon or a
// pill button. Pages set the public fields right after construction.
class Row : public QFrame
{
    Q_OBJECT
public:
    Row(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent, bool danger = false,
        bool chevron = true);
    ~Row() override;

    QRectF buttonRect() const;

    std::function<void()> onClick;
    QString ring;
    QString badge;
    QString trailIcon;
    QColor trailColor = QColor(0x27, 0xAE, 0x60);
    QString value;
    QString button;
    std::function<void()> onButton;
    QColor tile;
    QString emoji;
    bool avatar = false;
    QString avatarUrl;
    QString avatarName;
    QString avatarKey;
    QString icon;
    QString title;
    QString subtitle;
    bool danger = false;
    bool chevron = true;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void repaintOnTick();
};

// A page frame: back button (runs back), the title, and a scrolling body whose layout is handed
// back through body.
QWidget *headedPage(const QString &title, QVBoxLayout **body, std::function<void()> back);
QLabel *capsLabel(const QString &text, QWidget *parent);
QFrame *cardFrame(QWidget *parent, QVBoxLayout **layout);
QWidget *switchRow(QWidget *parent, const QString &title, const QString &subtitle, bool on,
                   std::function<void(bool)> toggled);
QScrollArea *scrollWrap(QWidget *content);
void makeInert(Row *row);
// A menu of checkable entries (title, key) under the right end of the anchor; runs modally.
// The same menu, built but not shown (the caller owns it; it is a child of anchor).
QMenu *buildChoiceMenu(QWidget *anchor, const QList<QPair<QString, QString>> &items, const QString &current,
                       std::function<void(const QString &key, const QString &title)> chosen);
void choiceMenu(QWidget *anchor, const QList<QPair<QString, QString>> &items, const QString &current,
                std::function<void(const QString &key, const QString &title)> chosen);
// An emoji, or a custom emoji written "![e](id)", fitted into rect.
void paintEmoji(QPainter *painter, const QRectF &rect, const QString &emoji);
void paintStar(QPainter *painter, const QRectF &rect, const QColor &colour);
// A word-wrapped secondary-text label (object name "muted").
QLabel *mutedLabel(const QString &text, QWidget *parent);
