#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

// The big picture at the top of the settings root page: the user's photos as a carousel with
// the name, user name and phone over it, and buttons to add a photo and to close the window.
// The sides step through the photos, the middle opens the viewer, the context menu makes a photo
// the main one, adds one or deletes one.
class Banner : public QWidget
{
    Q_OBJECT
public:
    explicit Banner(QWidget *parent);
    ~Banner() override;

    QRect addRect() const { return QRect(width() - 92, 20, 36, 36); }
    QRect closeRect() const { return QRect(width() - 50, 20, 36, 36); }
    QString shownUrl() const;
    // The context menu's entries for the shown photo, as they would appear (for tests too).
    QStringList menuTexts() const;

    std::function<void(int)> onOpen;
    std::function<void()> onAdd;
    std::function<void()> onClose;
    std::function<void(const QString &)> onMakePrimary;
    std::function<void(const QString &)> onRemove;
    QString extra;
    QStringList photos;
    int index = 0;
    int bottomInset = 0;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
