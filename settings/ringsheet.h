#pragma once

#include "ui/modalcard.h"

#include <QPointF>
#include <QStringList>

#include <functional>

class QPushButton;

// The VIP ring chooser: nine ready sets (saved at once) or two to six palette colours in the
// order tapped, previewed on the user's own photo. done runs at most once, then the sheet closes.
class RingSheet : public ModalCard
{
    Q_OBJECT
public:
    RingSheet(QWidget *parent, std::function<void(const QString &spec)> done);
    ~RingSheet() override;

    class Canvas;
    QStringList colors;
    Canvas *canvas = nullptr;
    QPushButton *apply = nullptr;
    std::function<void(const QString &spec)> done;

    static const QList<QPair<QString, QString>> &presets();
    static const QStringList &palette();
    // Taps a palette colour as the user would (added, or removed when already picked).
    void toggleColor(const QString &hex);
};

// The badge chooser: an emoji, or a picture of a sticker pack as "![e](id)".
class BadgeSheet : public ModalCard
{
    Q_OBJECT
public:
    BadgeSheet(QWidget *parent, std::function<void(const QString &badge)> done);
    ~BadgeSheet() override;
};
