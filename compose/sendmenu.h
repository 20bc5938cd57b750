#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

// A cheap blur of the window: grabbed, shrunk to a tenth and stretched back to a third of its
// size; painters stretch it over the whole sheet. Null when the grab is.
QImage grabBlurred(QWidget *window);

// The send options sheet over the whole window: the message as an outgoing bubble beside a copy
// of the send button, the send effects strip above it and the caller's rows below. Sending hands
// the chosen effect to onSend; a row runs its own action instead. Either runs after the sheet
// has hidden itself.
class SendMenu : public QWidget
{
public:
    struct Item
    {
        QString label;
        QString icon;
        std::function<void()> run;
    };
    struct Cell
    {
        QRectF rect;
        QString emoji;
    };

    // Opens over the window of `from`, at the send button's global rectangle; deletes itself
    // when closed, and closes with the account signed in now. The caller sets onSend (the chosen
    // effect emoji, empty for none) right after.
    static SendMenu *open(QWidget *from, const QRect &anchorGlobal, const QString &text, bool effectsEnabled,
                          bool vip, const QList<Item> &items);

    ~SendMenu() override;

    std::function<void(const QString &effect)> onSend;

    // The layout of the last paint (relayout() brings it up to date without painting).
    void relayout();

    QImage backdrop;
    QRect anchor;
    QString text;
    bool effectsEnabled = false;
    bool vip = false;
    QList<Item> items;
    QString effect;
    QString hint;
    bool expanded = false;
    QRectF effectsRect, bubbleRect, sendRect, itemsRect, moreRect;
    QList<Cell> cells;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SendMenu(QWidget *window, const QRect &anchor, const QString &text, bool effectsEnabled, bool vip,
             QList<Item> items);
    void finish();
    void send();
};
