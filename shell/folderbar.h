#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

// The strip of folder tabs above the chat list: "Все" and one tab per folder of the store. A click
// picks a folder; the wheel scrolls the tabs sideways when they are wider than the strip.
class FolderBar : public QWidget
{
    Q_OBJECT
public:
    struct Tab {
        QString id;
        QString label;
        QRectF rect;
    };

    explicit FolderBar(QWidget *parent = nullptr);
    ~FolderBar() override;

    QSize sizeHint() const override;
    QList<Tab> tabs() const;
    QString currentFolder() const { return current; }
    double scrollOffset() const { return offset; }

Q_SIGNALS:
    void picked(const QString &folderId);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString current;
    double offset = 0;
};
