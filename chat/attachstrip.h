#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

// The row of pending attachments in the input plate: pictures and videos as square tiles, other
// files as cards with name and size, each with a remove button. It only shows and reports; the
// pane keeps the lists per conversation.
class AttachStrip : public QWidget
{
    Q_OBJECT
public:
    struct Item
    {
        QString path;
        QString name;
        qint64 size = 0;
        bool asFile = false;
        bool isImage = false;
        bool isVideo = false;
        QImage thumbnail; // pictures only; filled in later, off the GUI thread

        // Built from the path without decoding anything.
        static Item make(const QString &path, bool asFile);
    };

    explicit AttachStrip(QWidget *parent = nullptr);
    ~AttachStrip() override;

    void setItems(const QList<Item> &items);
    const QList<Item> &items() const { return list; }
    QSize sizeHint() const override;
    QRectF itemRect(int index) const;

    static QString fileSizeText(qint64 bytes);
    static bool isMedia(const Item &item) { return item.isImage || item.isVideo; }
    // Decodes the picture at path on a worker thread, scaled while decoding to cover 144 x 144 and
    // turned upright; done(image) runs on the GUI thread unless context is gone by then.
    static void loadThumbnail(const QString &path, QObject *context, std::function<void(const QImage &)> done);

Q_SIGNALS:
    void removeAsked(int index);
    void openAsked(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF removeRect(int index) const;

    QList<Item> list;
    int hovered = -1;
};
