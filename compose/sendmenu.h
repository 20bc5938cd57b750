#pragma once

#include <QList>
#include <QMenu>
#include <QRect>
#include <QString>

#include <functional>

// The send button's menu of other ways to send: the caller's rows (later, without sound, when
// online) under a "Отправить" row that sends now with the chosen effect.
class SendMenu : public QMenu
{
    Q_OBJECT
public:
    struct Item
    {
        QString label;
        QString icon;
        std::function<void()> run;
    };

    // Opens over `from`, anchored at the global rectangle; deletes itself when closed. The caller
    // sets onSend (the chosen effect emoji, empty for none) right after.
    static SendMenu *open(QWidget *from, const QRect &anchor, const QString &preview, bool effects, bool vip,
                          const QList<Item> &items);

    std::function<void(const QString &effect)> onSend;
    QString preview;

private:
    explicit SendMenu(QWidget *parent);
};
