/*
 * Builds the titled frame that attach dialogs fill with their own widgets, and the style sheet
 * that colours those widgets. A card is created through make, which hands it to the account
 * session; the constructor then styles it, adds the title row and fixes its preferred size.
 * Callers put their content into the layout below that row.
 */
#include "compose/attachcard.h"

#include "core/accountsession.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace attach {

namespace {

// Drops the alpha channel, so a translucent theme colour comes out opaque here.
QString rgb(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

} // namespace

// The # selectors match object names, so a dialog gets the look by naming its widget "primary",
// "heading" or "error". A name outranks a plain type: a hovered "primary" button keeps the accent
// background. The arguments fill %1 to %6 in order, so a new colour belongs at the end.
QString cardStyle()
{
    const Theme &t = Theme::instance();
    return QStringLiteral(
               "#body { background: transparent; }"
               "QLabel { color: %1; font-size: 14px; }"
               "QLabel#title { font-size: 17px; font-weight: 700; }"
               "QLabel#heading { color: %2; font-size: 12px; font-weight: 600; padding-top: 10px; }"
               "QLabel#error { color: %6; font-size: 13px; }"
               "QLineEdit, QComboBox { background: %3; color: %1; border: none; border-radius: 10px; "
               "padding: 9px 12px; font-size: 14px; }"
               "QComboBox::drop-down { border: none; width: 26px; }"
               "QPushButton { border: none; border-radius: 10px; padding: 9px 18px; font-size: 14px; "
               "font-weight: 600; background: %3; color: %4; }"
               "QPushButton:hover { background: %5; }"
               "QPushButton#primary { background: %4; color: white; }"
               "QPushButton#close { background: transparent; padding: 4px; }"
               "QListWidget { background: transparent; border: none; color: %1; font-size: 14px; outline: none; }"
               "QListWidget::item { padding: 10px 8px; border-radius: 10px; }"
               "QListWidget::item:hover { background: %5; color: %1; }"
               "QListWidget::item:selected, QListWidget::item:selected:active, "
               "QListWidget::item:selected:!active { background: transparent; color: %1; }"
               "QScrollArea { background: transparent; border: none; }")
        .arg(rgb(t.text), rgb(t.muted), rgb(t.control), rgb(t.accent), t.hover.name(QColor::HexArgb), rgb(t.danger));
}

Card *Card::make(QWidget *window, const QString &title, QSize size)
{
    return AccountSession::adopt(new Card(window, title, size));
}

Card::Card(QWidget *parent, const QString &title, QSize size) : ModalCard(parent, 0.3, false)
{
    // The colours are read once, when the card is built.
    setStyleSheet(cardStyle());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 12, 6);
    auto *label = new QLabel(title, card);
    label->setObjectName(QStringLiteral("title"));
    row->addWidget(label, 1);
    auto *closeButton = new QPushButton(card);
    closeButton->setObjectName(QStringLiteral("close"));
    const Theme &t = Theme::instance();
    closeButton->setIcon(tintedIcon(QStringLiteral("close"), t.muted, t.text));
    closeButton->setIconSize(QSize(20, 20));
    closeButton->setCursor(Qt::PointingHandCursor);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(closeButton, 0);
    layout->addLayout(row, 0);
    const int parentHeight = parent ? parent->height() : size.height();
    // With 620 asked for, a window 600 high gives 540, while one 800 high allows 720 and the card
    // keeps 620. Without a parent the cap is 90 % of the requested height itself.
    preferredSize = QSize(size.width(), std::min(size.height(), int(std::lround(0.9 * parentHeight))));
    // Lays the card out again now that preferredSize is known. The event is null, so the handler
    // must not read it.
    resizeEvent(nullptr);
}

Card::~Card() = default;

} // namespace attach
