#include "stickers/emojipanel.h"

#include "ui/emoji.h"
#include "ui/emojikeywords.h"
#include "ui/theme.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int Cell = 40;
constexpr int Columns = 8;

// The painted grid of emoji pictures; a click picks one.
class EmojiGrid : public QWidget
{
public:
    explicit EmojiGrid(QWidget *parent) : QWidget(parent) { setMouseTracking(true); }

    std::function<void(const QString &)> picked;

    void setEmoji(const QStringList &list)
    {
        emoji = list;
        hover = -1;
        setFixedSize(Columns * Cell, int((emoji.size() + Columns - 1) / Columns) * Cell);
        update();
    }

protected:
    int indexAt(QPoint p) const
    {
        const int i = (p.y() / Cell) * Columns + p.x() / Cell;
        return p.x() >= 0 && p.x() < Columns * Cell && i >= 0 && i < emoji.size() ? i : -1;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const int i = indexAt(event->position().toPoint());
        if (i != hover) {
            hover = i;
            update();
        }
    }
    void leaveEvent(QEvent *) override
    {
        hover = -1;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const int i = indexAt(event->position().toPoint());
        if (i >= 0 && picked)
            picked(emoji.at(i));
    }
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect visible = event->rect();
        for (int i = 0; i < emoji.size(); ++i) {
            const QRectF cell((i % Columns) * Cell, (i / Columns) * Cell, Cell, Cell);
            if (!cell.intersects(visible))
                continue;
            if (i == hover) {
                p.setPen(Qt::NoPen);
                p.setBrush(Theme::instance().hover);
                p.drawRoundedRect(cell.adjusted(2, 2, -2, -2), 8, 8);
            }
            const QImage img = emojiImage(emoji.at(i));
            if (!img.isNull())
                p.drawImage(cell.adjusted(7, 7, -7, -7), img);
        }
    }

private:
    QStringList emoji;
    int hover = -1;
};

QStringList catalogue()
{
    static const QStringList all = [] {
        QStringList out;
        for (const EmojiKeyword &k : loadEmojiKeywords())
            if (!out.contains(k.emoji) && hasEmoji(k.emoji))
                out.append(k.emoji);
        return out;
    }();
    return all;
}

} // namespace

struct EmojiPanel::Parts
{
    QLineEdit *search = nullptr;
    QScrollArea *scroll = nullptr;
    EmojiGrid *grid = nullptr;
    bool reactionMode = false;
    bool loaded = false;
};

EmojiPanel::EmojiPanel(QWidget *parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), parts(new Parts)
{
    setFixedSize(376, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    parts->search = new QLineEdit(this);
    parts->search->setPlaceholderText(QStringLiteral("Поиск"));
    layout->addWidget(parts->search);
    parts->scroll = new QScrollArea(this);
    parts->scroll->setFrameShape(QFrame::NoFrame);
    parts->scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    parts->grid = new EmojiGrid(parts->scroll);
    parts->scroll->setWidget(parts->grid);
    layout->addWidget(parts->scroll, 1);
    parts->grid->picked = [this](const QString &text) {
        const bool forReaction = parts->reactionMode;
        hide();
        if (forReaction)
            emit reaction(text);
        else
            emit emoji(text);
    };
    connect(parts->search, &QLineEdit::textChanged, this, [this](const QString &query) {
        parts->grid->setEmoji(query.trimmed().isEmpty() ? catalogue() : searchEmoji(query));
        parts->scroll->verticalScrollBar()->setValue(0);
    });
    applyTheme();
    connect(&Theme::instance(), &Theme::changed, this, &EmojiPanel::applyTheme);
}

EmojiPanel::~EmojiPanel() = default;

void EmojiPanel::applyTheme()
{
    const Theme &t = Theme::instance();
    setStyleSheet(QStringLiteral("EmojiPanel { background: %1; border: 1px solid %2; border-radius: 12px; }"
                                 "QLineEdit { background: %3; color: %4; border: none; border-radius: 16px; padding: 7px 12px; }"
                                 "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
                      .arg(t.popup.name(), t.border.name(), t.control.name(), t.text.name()));
}

void EmojiPanel::prepare()
{
    parts->search->clear();
    if (!parts->loaded) {
        parts->loaded = true;
        parts->grid->setEmoji(catalogue());
    }
}

void EmojiPanel::popupFor(const QPoint &anchor, const QString &)
{
    parts->reactionMode = false;
    prepare();
    move(anchor - QPoint(0, height()));
    show();
    parts->search->setFocus();
}

void EmojiPanel::popupForReaction(const QPoint &topLeft)
{
    parts->reactionMode = true;
    prepare();
    move(topLeft);
    show();
    parts->search->setFocus();
}

bool EmojiPanel::inReactionMode() const
{
    return parts->reactionMode;
}

void EmojiPanel::pick(const QString &text)
{
    parts->grid->picked(text);
}
