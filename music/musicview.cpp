/*
 * Runs the scrolling music page: the home page with its tabs and search, and the page of one
 * composer. currentList() decides which songs the page is about, and row indexes refer to that
 * list. Requests fill the lists and repaint the viewport, with checks that drop answers for a
 * search or composer the user has left. A click is looked up in hits, stored in page coordinates,
 * and act() carries out the action named there. Likes and edits are written to every list that may
 * hold the song.
 */
#include "music/musicview.h"

#include "core/api.h"
#include "core/clock.h"
#include "core/jsonread.h"
#include "music/account.h"
#include "music/composerforms.h"
#include "music/player.h"
#include "music/songmenu.h"
#include "music/trackforms.h"
#include "services/images.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/clearbutton.h"
#include "ui/scrollthumb.h"
#include "ui/theme.h"

#include <QDesktopServices>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QUrl>

MusicView::MusicView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is hidden but still holds the scroll offset that the rest of the class reads.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(40);
    ScrollThumb::attach(this);

    searchBox = new QLineEdit(viewport());
    searchBox->setPlaceholderText(QStringLiteral("Треки, композиторы, жанры"));
    addClearButton(searchBox);

    // Each keystroke restarts the 300 ms wait, so a search goes out only after a pause: letters
    // typed at 0 and 200 ms give one request at about 500 ms.
    debounce = new Timer(this);
    debounce->setSingleShot(true);
    debounce->setInterval(300);
    connect(searchBox, &QLineEdit::textChanged, debounce, [this] { debounce->start(); });
    connect(debounce, &Timer::timeout, this, [this] { search(searchBox->text().trimmed()); });

    animation = new Timer(this);
    animation->setSingleShot(true);
    animation->setInterval(60);
    // Only the playing row moves: the rest of the page stays as painted.
    connect(animation, &Timer::timeout, this, [this] {
        if (!playingRow.isEmpty())
            viewport()->update(playingRow);
    });

    auto repaint = [this] { viewport()->update(); };
    connect(Images::instance(), &Images::ready, this, repaint);
    connect(music::Player::instance(), &music::Player::changed, this, repaint);
    connect(music::Account::instance(), &music::Account::changed, this, repaint);
    // The search box is a real widget and does not move with painted content, so it has to be
    // placed again on every scroll.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        placeSearch();
        viewport()->update();
    });
    connect(&Theme::instance(), &Theme::changed, this, &MusicView::applyTheme);
    applyTheme();
}

MusicView::~MusicView() = default;

// The composer page comes first, then the search results if there is a query, then the open tab.
// The result is a reference to a live list that a reply may replace, so callers copy a song before
// they start anything that takes time.
const QList<music::Song> &MusicView::currentList()
{
    if (composerMode)
        return composer.songs;
    if (query.isEmpty())
        return lists[tab];
    return results;
}

// The query is left alone, so coming back from a composer shows the earlier search results again.
void MusicView::showHome()
{
    composerMode = false;
    searchBox->show();
    verticalScrollBar()->setValue(0);
    music::Account::instance()->load();
    loadTab(tab);
    placeSearch();
    viewport()->update();
}

void MusicView::loadTab(Tab t)
{
    const QString path = t == Liked ? QStringLiteral("/music/liked")
                                    : QStringLiteral("/music/feed?sort=%1&take=40")
                                          .arg(t == New ? QStringLiteral("new") : QStringLiteral("popular"));
    // t is captured, not read from tab later: if the user has switched tabs meanwhile, the answer
    // still lands in the list it was asked for.
    Api::instance()->call(QStringLiteral("GET"), path, guarded(this, [this, t](const Reply &reply) {
        // Marked as loaded on a failure too, while the songs from an earlier good answer stay.
        tabLoaded[t] = true;
        if (reply.ok())
            lists[t] = music::readSongs(reply.data());
        viewport()->update();
    }));
}

void MusicView::search(const QString &text)
{
    // Set before the request, so currentList() turns to results at once and the reply handler can
    // tell whether its text is still the wanted one.
    query = text;
    // An empty box goes back to the tab's list without a request.
    if (text.isEmpty()) {
        results.clear();
        viewport()->update();
        return;
    }
    // Encoded because the text may hold characters with a meaning in a URL: "a&b" becomes "a%26b"
    // and stays one parameter.
    const QString path = QStringLiteral("/music/search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
    Api::instance()->call(QStringLiteral("GET"), path, guarded(this, [this, text](const Reply &reply) {
        if (text != query)
            return; // an answer for what the user typed before
        // A failed search empties the results, so songs found for an earlier text are not taken
        // for an answer to this one.
        results = reply.ok() ? music::readSongs(reply.data()) : QList<music::Song>();
        viewport()->update();
    }));
    viewport()->update();
}

void MusicView::openComposer(const QString &composerId)
{
    const QString id = composerId; // refresh() passes composer.id, which the reset clears
    composerMode = true;
    // Everything of the previous composer goes before the request, so their songs and texts are
    // not shown under the new id.
    composer = music::Composer();
    composer.id = id;
    textBlock.reset();
    searchBox->hide();
    verticalScrollBar()->setValue(0);
    const QString segment = pathSegment(id);
    if (segment.isEmpty()) {
        // Not an identifier the service could have made: show the empty page, ask nothing.
        composer.loaded = true;
        viewport()->update();
        return;
    }
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/music/composers/") + segment,
                          guarded(this, [this, id](const Reply &reply) {
                              // Two composers opened quickly can be answered in any order; a reply
                              // for one that is no longer open is dropped.
                              if (composer.id != id)
                                  return;
                              // Set on failure as well: the request is over, even though the page
                              // stays without data.
                              composer.loaded = true;
                              if (reply.ok()) {
                                  const QJsonObject o = reply.data().toObject();
                                  composer.name = jsonString(o, "name");
                                  composer.avatarUrl = jsonString(o, "avatarUrl");
                                  composer.about = jsonString(o, "about");
                                  composer.links = jsonString(o, "links");
                                  const QJsonValue tracks = o.value(QLatin1String("tracks"));
                                  // Accepts whole numbers that fit an int: 12 stays 12, while
                                  // 12.5, the text "12" or a missing field gives 0.
                                  composer.tracks = tracks.isDouble() && tracks.toDouble() == double(tracks.toInt())
                                                        ? tracks.toInt()
                                                        : 0;
                                  composer.plays = jsonTruncatedInt64(o.value(QLatin1String("plays")));
                                  composer.songs = music::readSongs(o.value(QLatin1String("songs")));
                                  // Reset a second time, as the about text and links have only now
                                  // arrived.
                                  textBlock.reset();
                              }
                              viewport()->update();
                          }));
    viewport()->update();
}

// On a composer page this reopens the same composer, which also empties the page and scrolls to
// the top. At home it reloads the open tab and repeats a running search; the other tabs are loaded
// again when chosen.
void MusicView::refresh()
{
    music::Account::instance()->load();
    if (composerMode) {
        openComposer(composer.id);
        return;
    }
    tabLoaded.clear();
    loadTab(tab);
    if (!query.isEmpty())
        search(query);
}

// One song can sit in several lists as separate copies, so all five are gone through and a match
// does not end the loop. The player has its own copy and is told as well.
void MusicView::applyLike(const QString &songId, bool liked, int likes)
{
    auto apply = [&](QList<music::Song> &list) {
        for (music::Song &song : list)
            if (song.id == songId) {
                song.liked = liked;
                song.likes = likes;
                music::Player::instance()->updateLike(song);
            }
    };
    apply(results);
    apply(composer.songs);
    apply(lists[Popular]);
    apply(lists[New]);
    apply(lists[Liked]);
    // A like changes which songs belong in this tab, not just their hearts, so the open list is
    // fetched again. When another tab is open, choosing Liked loads it anyway.
    if (tab == Liked)
        loadTab(Liked);
    viewport()->update();
}

// Swaps in the edited song wherever its id occurs, keeping its place in each list. No request is
// made.
void MusicView::replaceSong(const music::Song &edited)
{
    auto apply = [&](QList<music::Song> &list) {
        for (music::Song &song : list)
            if (song.id == edited.id)
                song = edited;
    };
    apply(results);
    apply(composer.songs);
    apply(lists[Popular]);
    apply(lists[New]);
    apply(lists[Liked]);
    viewport()->update();
}

void MusicView::songMenu(int index, const QPoint &globalPos)
{
    const QList<music::Song> &list = currentList();
    if (index < 0 || index >= list.size())
        return;
    // A copy, since a reply can replace the list while the menu is open.
    const music::Song song = list.at(index);
    // The favourite's answer may come after the page has gone.
    const QPointer<MusicView> page(this);
    musicui::songMenu(
        this, song, globalPos,
        [page](const music::Song &edited) {
            if (page)
                page->replaceSong(edited);
        },
        [page] {
            if (page)
                page->refresh();
        },
        [page](const QString &id) {
            if (page)
                page->openComposer(id);
        });
}

void MusicView::placeSearch()
{
    const int w = viewport()->width();
    // At least 24 px stay free on both sides, and the box grows no wider than 860. A viewport of
    // 1000 gives 860 at x 70; one of 600 gives 552 at x 24.
    const int width = qMin(w - 48, 860);
    searchBox->setGeometry((w - width) / 2, 64 - verticalScrollBar()->value(), width, 38);
}

void MusicView::applyTheme()
{
    const Theme &t = Theme::instance();
    // The style sheet holds fixed colours, so it has to be built again on each theme change.
    searchBox->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 18px; "
                                            "padding: 8px 14px; font-size: 14px; }")
                                 .arg(t.dark ? QStringLiteral("rgba(255,255,255,0.10)") : QStringLiteral("rgba(255,255,255,0.75)"),
                                      t.text.name()));
    viewport()->update();
}

void MusicView::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    // hits uses page coordinates, so the scroll offset is added: y 100 in the viewport, scrolled
    // by 300, is 400 on the page. hover itself stays in viewport coordinates.
    const QPointF point(hover.x(), hover.y() + verticalScrollBar()->value());
    bool over = false;
    for (const HitArea &area : std::as_const(hits))
        if (area.rect.contains(point)) {
            over = true;
            break;
        }
    viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
}

void MusicView::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    // A point outside the viewport, so nothing counts as hovered after the mouse has gone.
    hover = QPointF(-1, -1);
    viewport()->update();
}

void MusicView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF point(event->position().x(), event->position().y() + verticalScrollBar()->value());
    // The first area that contains the point wins and ends the search, so a button lying on a row
    // must come before the row in hits.
    for (const HitArea &area : std::as_const(hits)) {
        if (!area.rect.contains(point))
            continue;
        // A right click opens the menu on a song row and does nothing on other areas; it does not
        // fall through to the left-click action.
        if (event->button() == Qt::RightButton) {
            if (area.action == QLatin1String("song"))
                songMenu(area.index, event->globalPosition().toPoint());
            return;
        }
        // A copy: the action may repaint and so rebuild hits.
        act(HitArea(area), event->globalPosition().toPoint());
        return;
    }
}

// Carries out the action named by a hit area. What index means depends on the action: a Tab value
// for "tab", a row of currentList() for the song actions. An unknown name does nothing.
void MusicView::act(const HitArea &area, const QPoint &globalPos)
{
    const QString &a = area.action;
    if (a == QLatin1String("tab")) {
        tab = Tab(area.index);
        loadTab(tab);
        viewport()->update();
    } else if (a == QLatin1String("close")) {
        emit closed();
    } else if (a == QLatin1String("mine")) {
        openComposer(Store::instance()->myId());
    } else if (a == QLatin1String("upload")) {
        musicui::uploadTrack(this, [this] { refresh(); });
    } else if (a == QLatin1String("apply")) {
        musicui::applyComposer(this, [] { music::Account::instance()->load(); });
    } else if (a == QLatin1String("profile")) {
        musicui::editProfile(this, [this] { refresh(); });
    } else if (a == QLatin1String("write")) {
        emit writeTo(composer.id);
    } else if (a == QLatin1String("home")) {
        showHome();
    } else if (a == QLatin1String("link")) {
        const QString link = area.arg.startsWith(QLatin1String("http")) ? area.arg : QStringLiteral("https://") + area.arg;
        QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
    } else if (a == QLatin1String("menu")) {
        songMenu(area.index, globalPos);
    } else if (a == QLatin1String("like")) {
        const QList<music::Song> &list = currentList();
        // The list may have become shorter since the areas were recorded, so the index is checked
        // before use.
        if (area.index < 0 || area.index >= list.size())
            return;
        const music::Song song = list.at(area.index);
        // The answer may come after the view is destroyed, which the QPointer shows by turning
        // null. The id is captured, not the index, because rows can shift meanwhile.
        music::like(song, [page = QPointer<MusicView>(this), id = song.id](bool liked, int likes) {
            if (page)
                page->applyLike(id, liked, likes);
        });
    } else if (a == QLatin1String("song")) {
        const QList<music::Song> &list = currentList();
        if (area.index < 0 || area.index >= list.size())
            return;
        music::Player *player = music::Player::instance();
        // A click on the row of the current track pauses or resumes it. Any other row hands the
        // player the whole list with the starting index.
        if (const music::Song *current = player->current(); current && current->id == list.at(area.index).id)
            player->toggle();
        else
            player->play(list, area.index);
    }
}

void MusicView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The text block depends on the width, so it is dropped here, and the search box is centred
    // anew.
    textBlock.reset();
    placeSearch();
}
