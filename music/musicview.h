#pragma once

// The music page of the main window: the catalogue's home (search, tabs, the composer banner and
// a track list) or one composer's page (photo header, buttons, text with links, their tracks).
// Painted by hand into the viewport (musicviewpaint.cpp); a click acts on what was last drawn.

#include "music/song.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>

class QLineEdit;
class QPainter;
class Timer;

namespace music {

// The composer page's data.
struct Composer
{
    QString id;
    QString name;
    QString avatarUrl;
    QString about;
    QString links;
    int tracks = 0;
    qint64 plays = 0;
    QList<Song> songs;
    bool loaded = false;
};

} // namespace music

class MusicView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum Tab : int { Popular = 0, New = 1, Liked = 2 };

    struct HitArea
    {
        QRectF rect; // content coordinates: the viewport's, with the scroll value added to y
        QString action;
        int index = -1;
        QString arg;
    };

    explicit MusicView(QWidget *parent = nullptr);
    ~MusicView() override;

    void showHome();
    void openComposer(const QString &composerId);
    void refresh();
    void applyLike(const QString &songId, bool liked, int likes);
    void replaceSong(const music::Song &song);

    // The list on screen: the composer's tracks, the tab's list or the search results.
    const QList<music::Song> &currentList();

    Tab tab = Popular;
    QHash<Tab, QList<music::Song>> lists;
    QHash<Tab, bool> tabLoaded;
    QList<music::Song> results;
    QString query;
    bool composerMode = false;
    music::Composer composer;
    QLineEdit *searchBox = nullptr;
    Timer *debounce = nullptr;
    QList<HitArea> hits;
    QPointF hover{-1, -1};
    double contentHeight = 0;

Q_SIGNALS:
    void writeTo(const QString &userId);
    void closed();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadTab(Tab t);
    void search(const QString &text);
    void songMenu(int index, const QPoint &globalPos);
    void placeSearch();
    void applyTheme();
    void act(const HitArea &area, const QPoint &globalPos);

    // Painting (musicviewpaint.cpp).
    double paintHome(QPainter *p, double top, double bottom);
    double paintComposerPage(QPainter *p, double top, double bottom);
    double paintBanner(QPainter *p, const QRectF &rect);
    double paintList(QPainter *p, const QList<music::Song> &list, double y, double top, double bottom, bool onComposer);
    double paintSong(QPainter *p, double y, int index, const music::Song &song, bool onComposer);
    void paintChip(QPainter *p, const QRectF &rect, const QString &label, bool primary, const QString &action);
    void addHit(const QRectF &rect, const QString &action, int index = -1, const QString &arg = {});
    // The composer's text laid out for a line width; kept until the text or the width changes.
    struct TextBlock
    {
        QString text;
        double width = -1;
        std::unique_ptr<QTextLayout> layout;
        double height = 0;
        struct Link { int start, end; QString text; };
        QList<Link> links;
    };
    const TextBlock &composerText(double width);

    // Whether r (content coordinates) lies in the area being repainted: the bar animation
    // repaints a cover-sized patch 16 times a second and must not shape the whole page for it.
    bool shows(const QRectF &r) const { return r.intersects(dirty); }

    std::unique_ptr<TextBlock> textBlock;
    QRectF dirty;
    // Where the playing row was last painted (viewport coordinates), for its 60 ms bar animation.
    QRect playingRow;
    Timer *animation = nullptr;
};
