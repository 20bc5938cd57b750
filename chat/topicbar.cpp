#include "chat/topicbar.h"

#include "store/store.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TopicBar::TopicBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("topicBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("paneTopics"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chips = new QWidget(scroll);
    chips->setObjectName(QStringLiteral("paneTopicChips"));
    row = new QHBoxLayout(chips);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(6);
    row->addStretch(1);
    scroll->setWidget(chips);
    outer->addWidget(scroll);
    setFixedHeight(46);
    hide();
    connect(Store::instance(), &Store::topicsChanged, this, [this](const QString &groupId) {
        if (groupId == group)
            rebuild();
    });
    connect(Store::instance(), &Store::chatsChanged, this, &TopicBar::rebuild);
    connect(&Theme::instance(), &Theme::changed, this, &TopicBar::applyStyle);
    applyStyle();
}

void TopicBar::setGroup(const QString &groupId)
{
    group = groupId;
    rebuild();
}

void TopicBar::select(const QString &key)
{
    selected = key;
    for (QPushButton *chip : chips->findChildren<QPushButton *>(QStringLiteral("paneTopic")))
        chip->setChecked(chip->property("topicId").toString() == key);
}

void TopicBar::rebuild()
{
    const Store *store = Store::instance();
    const Chat *g = group.isEmpty() ? nullptr : store->chat(group);
    const QList<Chat> topics = g && g->hasTopics ? store->topics.value(group) : QList<Chat>();
    // Later, not now: the chip being clicked may be among them, still inside its clicked signal.
    while (row->count() > 1) {
        QLayoutItem *item = row->takeAt(0);
        if (QWidget *old = item->widget()) {
            old->hide();
            old->setObjectName(QString());
            old->deleteLater();
        }
        delete item;
    }
    setVisible(!topics.isEmpty());
    int at = 0;
    for (const Chat &topic : topics) {
        QString text = topic.name;
        if (!topic.topicIcon.isEmpty())
            text = topic.topicIcon + QLatin1Char(' ') + text;
        if (topic.unreadCount > 0)
            text += QStringLiteral("  %1").arg(topic.unreadCount);
        auto *chip = new QPushButton(text, chips);
        chip->setObjectName(QStringLiteral("paneTopic"));
        chip->setProperty("topicId", topic.id);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setCheckable(true);
        chip->setChecked(topic.id == selected);
        chip->setFocusPolicy(Qt::NoFocus);
        const QString id = topic.id;
        connect(chip, &QPushButton::clicked, this, [this, id] {
            select(selected); // a click must not untick the chip shown
            if (id != selected)
                Q_EMIT picked(id);
        });
        row->insertWidget(at++, chip);
    }
}

void TopicBar::applyStyle()
{
    const Theme &t = Theme::instance();
    setStyleSheet(QStringLiteral(
        "QScrollArea#paneTopics, #paneTopicChips, #topicBar { background: %1; border: none; }"
        "#topicBar { border-bottom: 1px solid %2; }"
        "QPushButton#paneTopic { background: transparent; color: %3; border: none; border-radius: 14px;"
        " padding: 6px 14px; font-size: 13px; font-weight: 600; }"
        "QPushButton#paneTopic:hover { background: %4; }"
        "QPushButton#paneTopic:checked { background: %5; color: %6; }")
                      .arg(t.panel.name(), t.border.name(), t.text.name(), t.hover.name(QColor::HexArgb),
                           t.accent.name(), t.onAccent.name()));
}
