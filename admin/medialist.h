#pragma once

// The shared media of a chat inside its profile: four tabs (pictures and videos, files, voice
// messages and circles, links), loaded page by page, painted in place. It has no scroll area of
// its own: it fixes its height and the profile's scroll area scrolls it.

#include "core/model.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

struct Reply;

class MediaList : public QWidget
{
    Q_OBJECT
public:
    struct Item
    {
        Message message;
        Attachment attachment; // empty for a link
        QString link;          // empty for an attachment
        QRectF rect;
    };

    static constexpr int pageSize = 60;

    MediaList(const QString &chatId, int tab, QWidget *parent);
    ~MediaList() override;

    // Switches to tab and asks for its first page, even while another page is on its way (that
    // answer is then dropped).
    void setTab(int tab);
    void loadMore();
    // The tab's items as they would be shown (for tests).
    int itemCount() const { return int(items.size()); }

    QString chatId;
    int tab = 0;
    QList<Item> items;
    bool loading = false;
    bool hasMore = false;
    QString before;
    QRectF moreRect;
    QPointF hover{-1, -1};
    quint64 generation = 0; // bumped by every request; an answer of an older one is dropped
    int requests = 0;       // page requests sent (for tests and the benchmark)

    static QString typeOf(int tab);
    static QStringList tabTitles();

Q_SIGNALS:
    void tabChanged(int tab);
    void goToMessage(const QString &chatId, const QString &messageId);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void load(bool more);
    void pageArrived(quint64 asked, int askedTab, const Reply &reply);
    void relayout();
    int itemAt(const QPointF &point) const;
    void open(int index);
    QString senderName(const Message &message) const;
    void hookPosters();
    void hookPlayer();
    bool postersHooked = false;
    bool playerHooked = false;
};
