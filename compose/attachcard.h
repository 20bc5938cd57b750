#pragma once

#include "ui/modalcard.h"

#include <QSize>
#include <QString>

// The in-window frame of the attach dialogs (poll, gift, contact): a ModalCard with a title row,
// a close button and one style sheet for every widget placed on it. The height asked for is
// capped at 90 % of the window's height when the card opens.
namespace attach {

class Card : public ModalCard
{
public:
    // A card over the window, belonging to the account signed in now: it closes with it.
    static Card *make(QWidget *window, const QString &title, QSize size);
    ~Card() override;

private:
    Card(QWidget *parent, const QString &title, QSize size);
};

// The card's style sheet in the current theme's colours.
QString cardStyle();

} // namespace attach
