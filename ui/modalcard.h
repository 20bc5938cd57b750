#pragma once

#include <QSize>
#include <QWidget>

class QFrame;
class QVBoxLayout;

// The base of every in-window dialog: covers its parent window, dims it and shows a shadowed
// rounded card in the middle. A click outside the card or Esc closes it; closing deletes it.
class ModalCard : public QWidget
{
    Q_OBJECT
public:
    ModalCard(QWidget *parent, double widthRatio, bool flush);
    ~ModalCard() override;

    // Card geometry for an overlay of the given size.
    static QRect cardGeometry(QSize overlay, double widthRatio, QSize preferredSize);

    QFrame *card = nullptr;
    QVBoxLayout *layout = nullptr;
    double widthRatio = 0.5;
    QSize preferredSize;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
