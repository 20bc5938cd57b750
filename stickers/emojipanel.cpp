#include "stickers/emojipanel.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace {
// A first form: a short grid of common emoji until the full catalogue panel lands.
const char *const commonEmoji[] = {"👍", "❤️", "😂", "😮", "😢", "🔥", "🎉", "👏", "🙏", "😁", "🤔", "👎"};
}

EmojiPanel::EmojiPanel(QWidget *parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    auto *grid = new QGridLayout(this);
    int i = 0;
    for (const char *e : commonEmoji) {
        auto *b = new QPushButton(QString::fromUtf8(e), this);
        b->setFlat(true);
        b->setFixedSize(44, 44);
        connect(b, &QPushButton::clicked, this, [this, text = QString::fromUtf8(e)] {
            const bool forReaction = property("reactionMode").toBool();
            hide();
            if (forReaction)
                emit reaction(text);
            else
                emit emoji(text);
        });
        grid->addWidget(b, i / 6, i % 6);
        ++i;
    }
}

void EmojiPanel::popupFor(const QPoint &anchor, const QString &)
{
    setProperty("reactionMode", false);
    adjustSize();
    move(anchor - QPoint(0, height()));
    show();
    setFocus();
}

void EmojiPanel::popupForReaction(const QPoint &topLeft)
{
    setProperty("reactionMode", true);
    adjustSize();
    move(topLeft);
    show();
    setFocus();
}
