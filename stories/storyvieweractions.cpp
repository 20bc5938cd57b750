// The story viewer's actions on the shown frame: like, the own-story menu with deletion and the
// panel of the users who viewed the frame.
#include "stories/storyviewer.h"

#include "core/api.h"
#include "core/jsonread.h"
#include "services/restpath.h"
#include "stories/storycomposer.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QJsonArray>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>

#include <memory>

namespace {

// Frames of a group with an equal run key are handled as one story by likes and by whole deletion.
// With keys a, a, b the size for a is 2.
int runSize(const story::Group &group, const QString &key)
{
    int n = 0;
    for (const story::Story &s : group.stories)
        n += s.runKey() == key ? 1 : 0;
    return n;
}

} // namespace

// This rectangle, like likeRect and viewsRect, serves both painting and the hit test in click(),
// so moving it here moves the button and its click area together.
QRectF StoryViewer::menuRect() const
{
    const QRectF f = frameArea();
    return QRectF(f.right() - 84, f.top() + 22, 32, 32);
}

QRectF StoryViewer::likeRect() const
{
    const QRectF f = frameArea();
    return QRectF(f.right() - 56, f.bottom() - 108, 44, 44);
}

QRectF StoryViewer::viewsRect() const
{
    const QRectF f = frameArea();
    return QRectF(f.left() + 14, f.bottom() - 52, 96, 34);
}

// The like shows at once and is settled later: each frame of the run is flipped locally, then the
// feed's answer overwrites both the count and the state.
void StoryViewer::like()
{
    const story::Story *shown = currentStory();
    if (!shown || shown->isOwn)
        return;
    // Copied before groups is written to, because that write may detach the list from the data the
    // pointer leads into.
    const story::Story frame = *shown;
    const QString key = frame.runKey();
    const bool liked = frame.isLiked;
    for (story::Story &s : groups[groupIndex].stories) {
        if (s.runKey() != key)
            continue;
        s.isLiked = !liked;
        // Held at zero in case the known count is behind: taking back a like at 0 stays 0, at 3 it
        // gives 2.
        s.likesCount = std::max(0, s.likesCount + (liked ? -1 : 1));
    }
    update();
    // The answer may come after the user moved on: find the author's group again by id.
    QPointer<StoryViewer> self(this);
    // Author and key are captured by value, since neither the group's index nor the story pointer
    // need still be right when the answer comes.
    story::Feed::instance()->like(frame, [self, author = frame.userId, key](int count, bool isLiked) {
        if (!self)
            return;
        for (story::Group &g : self->groups) {
            if (g.userId != author)
                continue;
            for (story::Story &s : g.stories)
                if (s.runKey() == key) {
                    s.likesCount = count;
                    s.isLiked = isLiked;
                }
        }
        self->update();
    });
}

void StoryViewer::openMenu()
{
    const story::Story *shown = currentStory();
    if (!shown)
        return;
    // Playback waits while the menu is up. It goes on when the menu closes without a choice, or
    // after a choice to delete is declined or fails.
    pause();
    const int n = runSize(groups.at(groupIndex), shown->runKey());
    const QColor tint = Theme::instance().subtext;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *add = menu->addAction(tintedIcon(QStringLiteral("plus"), tint), QStringLiteral("Добавить в историю"));
    QAction *one = nullptr;
    QAction *all = nullptr;
    // A run of one frame gets a single delete entry; from two frames on, the frame and the whole
    // run can be chosen separately.
    if (n < 2) {
        one = menu->addAction(tintedIcon(QStringLiteral("delete"), tint), QStringLiteral("Удалить историю"));
    } else {
        one = menu->addAction(tintedIcon(QStringLiteral("delete"), tint), QStringLiteral("Удалить этот кадр"));
        all = menu->addAction(tintedIcon(QStringLiteral("delete"), tint), QStringLiteral("Удалить историю целиком (%1)").arg(n));
    }
    // The viewer's child: it goes when closed, or with the viewer. Closing it without a choice
    // plays on.
    auto chosen = std::make_shared<bool>(false);
    connect(menu, &QMenu::triggered, this, [this, add, one, all, chosen](QAction *action) {
        *chosen = true;
        if (action == add) {
            // The composer opens on the window the viewer lay over. close() leaves the deletion to
            // the event loop, so this handler can still finish.
            QWidget *window = parentWidget();
            stopMedia();
            close();
            StoryComposer::open(window);
        } else if (action == all) {
            removeCurrent(true);
        } else if (action == one) {
            removeCurrent(false);
        }
    });
    connect(menu, &QMenu::aboutToHide, this, [this, chosen] {
        // A choice is told just after the menu hides: look once it has been.
        QMetaObject::invokeMethod(this, [this, chosen] {
            if (!*chosen)
                resume();
        }, Qt::QueuedConnection);
    });
    // popup returns at once and the outcome arrives through the signals connected above, so they
    // have to be in place before it.
    menu->popup(mapToGlobal(menuRect().bottomLeft().toPoint()));
}

void StoryViewer::removeCurrent(bool whole)
{
    const story::Story *shown = currentStory();
    if (!shown)
        return;
    // The answer comes later, when the user may be on another frame; the copy keeps the deletion
    // tied to the one the question was about.
    const story::Story frame = *shown;
    const int n = runSize(groups.at(groupIndex), frame.runKey());
    const QString question = whole ? QStringLiteral("Удалится вся история — кадров в ней: %1. Вернуть не получится.").arg(n)
                             : n < 2 ? QStringLiteral("Удалить эту историю? Вернуть не получится.")
                                     : QStringLiteral("Удалить этот кадр? Вернуть не получится.");
    // The viewer's question: it goes with the viewer, unanswered. «Нет» stays the default (Enter).
    QuestionCard::ask(this, QStringLiteral("Удалить историю"), question,
                      {{QStringLiteral("Да"), QuestionCard::Yes, QuestionCard::Danger}, {QStringLiteral("Нет"), QuestionCard::No}},
                      [this, frame, whole](int answer) {
        if (answer != QuestionCard::Yes) {
            resume();
            return;
        }
        // The question goes with the viewer, but the feed's reply may come after the viewer is
        // gone, so it is guarded separately.
        QPointer<StoryViewer> self(this);
        story::Feed::instance()->remove(frame, whole, [self, frame, whole](bool ok) {
            if (self)
                self->onRemoved(frame, whole, ok);
        });
    });
}

// Takes the deleted frames out of the local list and picks what to show next. On success with the
// same author still shown, setCurrent also ends the pause; on failure resume does.
void StoryViewer::onRemoved(const story::Story &removed, bool whole, bool ok)
{
    if (!ok) {
        emit Store::instance()->problem(QStringLiteral("Не удалось удалить историю"));
        resume();
        return;
    }
    // Keyed by author and frame: the user may have stepped to another story meanwhile.
    int g = -1;
    for (int i = 0; i < groups.size(); ++i)
        if (groups.at(i).userId == removed.userId)
            g = i;
    if (g < 0)
        return;
    const bool onIt = g == groupIndex;
    QList<story::Story> &frames = groups[g].stories;
    int lowest = -1;
    // Runs from the end so that a removal does not shift the indices still to be tested, and
    // lowest ends as the smallest one removed. For run keys a, a, b, a a whole deletion of a
    // removes 3, 1 and 0 and leaves lowest at 0, where b now stands.
    for (int i = int(frames.size()) - 1; i >= 0; --i) {
        const bool match = whole ? frames.at(i).runKey() == removed.runKey() : frames.at(i).id == removed.id;
        if (match) {
            frames.removeAt(i);
            lowest = i;
        }
    }
    if (!onIt) {
        // The user moved to another author meanwhile: keep showing what is shown.
        if (frames.isEmpty()) {
            groups.removeAt(g);
            // Removing an earlier group moves the shown one down by one: with groupIndex 3 and g 1
            // it becomes 2, still the same author.
            if (g < groupIndex)
                --groupIndex;
        }
        update();
        return;
    }
    if (!frames.isEmpty()) {
        // The frame that moved into the gap is shown, or the new last one: deleting index 3 of
        // four frames gives min(3, 2) = 2. If nothing matched, the first frame is shown.
        setCurrent(g, std::min(lowest < 0 ? 0 : lowest, int(frames.size()) - 1));
        return;
    }
    // The frames reference leads into this group and must not be used past this point.
    groups.removeAt(g);
    if (groups.isEmpty()) {
        stopMedia();
        close();
        return;
    }
    // The next author has moved into place g; after the last author was removed, the one before is
    // taken: with g 2 and two groups left the index is 1.
    setCurrent(std::min(g, int(groups.size()) - 1), 0);
}

// Opens the panel at once in its loading state; the rows come later through onViewers. Playback
// stays paused until click() or Escape closes the panel.
void StoryViewer::openViewers()
{
    const story::Story *shown = currentStory();
    if (!shown)
        return;
    pause();
    viewersOpen = true;
    viewersLoading = true;
    viewers.clear();
    viewersScroll = 0;
    const QString segment = pathSegment(shown->id);
    // An id that gives no path segment cannot be asked about, so the panel opens with no rows and
    // loading already ended.
    if (segment.isEmpty()) {
        viewersLoading = false;
    } else {
        Api::instance()->authorized(QStringLiteral("GET"), QStringLiteral("/stories/%1/viewers").arg(segment), QJsonObject(),
                                    guarded(this, [this](const Reply &reply) { onViewers(reply); }));
    }
    update();
}

void StoryViewer::onViewers(const Reply &reply)
{
    // Cleared on failure too, or the title would stay in its loading form.
    viewersLoading = false;
    if (reply.ok()) {
        const QHash<QString, QString> &contacts = Store::instance()->contactNames;
        for (const QJsonValue &v : reply.data().toArray()) {
            const QJsonObject o = v.toObject();
            Viewer row;
            row.userId = jsonString(o, "userId");
            row.name = jsonString(o, "displayName");
            if (row.name.isEmpty())
                row.name = jsonString(o, "username");
            // A name saved in the user's contacts wins over the display name, which in turn wins
            // over the username.
            if (const QString saved = contacts.value(row.userId); !saved.isEmpty())
                row.name = saved;
            row.avatarUrl = jsonString(o, "avatarUrl");
            row.viewedAt = parseTime(jsonString(o, "viewedAt"));
            row.user = parsePerson(o);
            viewers.append(row);
        }
    }
    update();
}

void StoryViewer::wheelEvent(QWheelEvent *event)
{
    if (!viewersOpen)
        return;
    // Rows are 52 px high, as in paintViewers. Twenty viewers in a 1000 px frame give 1040 - 500 =
    // 540 as the limit, which brings the last row fully into view; a short list gives a negative
    // value, held at 0.
    const double top = std::max(0.0, 52.0 * viewers.size() - frameArea().height() / 2);
    // A positive delta scrolls back towards the top: 120 units move the list by 80 px.
    viewersScroll = std::clamp(viewersScroll - event->angleDelta().y() / 1.5, 0.0, top);
    update();
}

void StoryViewer::paintActions(QPainter &p, const QRectF &f, const story::Story &s)
{
    const Theme &theme = Theme::instance();
    if (s.isOwn) {
        const QRectF m = menuRect();
        p.setPen(Qt::NoPen);
        p.setBrush(m.contains(hoverPos) ? QColor(Qt::white) : QColor(255, 255, 255, 179));
        for (int dy : {-7, 0, 7})
            p.drawEllipse(QPointF(m.center().x(), m.center().y() + dy), 2.4, 2.4);
    }
    // The caption and its shade are painted before the heart and the views button, so those stay
    // on top where they overlap.
    if (!s.text.isEmpty()) {
        // Dark at the bottom edge and clear 160 px above it, so that white text stays readable on
        // a bright picture.
        QLinearGradient g(QPointF(f.left(), f.bottom()), QPointF(f.left(), f.bottom() - 160));
        g.setColorAt(0, QColor(0, 0, 0, 222));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(f.left(), f.bottom() - 160, f.width(), 160), g);
        p.setPen(Qt::white);
        p.setFont(theme.font(17, 600));
        // The text is aligned to the bottom of its box, 24 px above the frame's edge, so longer
        // captions grow upwards.
        p.drawText(QRectF(f.left() + 16, f.bottom() - 150, f.width() - 32, 126),
                   Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, s.text);
    }

    // Eight pixels less on each side turn the 44 px click area into a 28 px drawing, so the target
    // is larger than the heart.
    const QRectF I = likeRect().adjusted(8, 8, -8, -8);
    const double X = I.center().x(), T = I.top(), w = I.width(), h = I.height();
    // The outline starts at the lower tip, runs up the left side to the dip at 0.28 of the height
    // and returns down the right side with mirrored control points.
    QPainterPath heart(QPointF(X, T + 0.95 * h));
    heart.cubicTo(QPointF(X - 0.62 * w, T + 0.55 * h), QPointF(X - 0.5 * w, T + 0.02 * h), QPointF(X, T + 0.28 * h));
    heart.cubicTo(QPointF(X + 0.5 * w, T + 0.02 * h), QPointF(X + 0.62 * w, T + 0.55 * h), QPointF(X, T + 0.95 * h));
    heart.closeSubpath();
    // Own stories cannot be liked by their author, so there the filled heart means that somebody
    // liked it; on others' stories it shows the user's own like.
    if (s.isLiked || (s.isOwn && s.likesCount > 0)) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x2D, 0x55));
    } else {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::black);
    }
    p.drawPath(heart);
    if (s.likesCount > 0) {
        p.setPen(Qt::white);
        p.setFont(theme.font(12, 600));
        p.drawText(QRectF(I.left() - 10, I.bottom() + 2, I.width() + 20, 16), Qt::AlignCenter, QString::number(s.likesCount));
    }

    if (s.isOwn) {
        const QRectF v = viewsRect();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, v.contains(hoverPos) ? 150 : 110));
        p.drawRoundedRect(v, 17, 17);
        const double E = v.left() + 20, M = v.center().y();
        QPainterPath eye(QPointF(E - 9, M));
        // Two curves between the same corners form the eye. A quadratic curve reaches half way to
        // its control point, so the 8 px offset gives lids 4 px high.
        eye.quadTo(QPointF(E, M - 8), QPointF(E + 9, M));
        eye.quadTo(QPointF(E, M + 8), QPointF(E - 9, M));
        p.setPen(QPen(Qt::white, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawPath(eye);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(E, M), 2.6, 2.6);
        p.setPen(Qt::white);
        p.setFont(theme.font(13, 600));
        p.drawText(v.adjusted(34, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::number(s.viewsCount));
    }
}

void StoryViewer::paintViewers(QPainter &p, const QRectF &f)
{
    const Theme &theme = Theme::instance();
    p.fillRect(f, QColor(0, 0, 0, 100));
    const QRectF P(f.left(), f.bottom() - 0.62 * f.height(), f.width(), 0.62 * f.height());
    p.setPen(Qt::NoPen);
    p.setBrush(theme.panel);
    // The box reaches 20 px below the panel, more than its 16 px radius, so the lower corners
    // round off beyond the edge and just the upper ones look round.
    p.drawRoundedRect(P.adjusted(0, 0, 0, 20), 16, 16);
    p.setPen(theme.text);
    p.setFont(theme.font(15, 600));
    p.drawText(QRectF(P.left() + 18, P.top() + 10, P.width() - 36, 30), Qt::AlignLeft | Qt::AlignVCenter,
               viewersLoading ? QStringLiteral("Просмотры…") : QStringLiteral("Просмотры: %1").arg(viewers.size()));
    p.save();
    // Intersecting keeps whatever clip the caller has set and narrows it to the rows' area, so
    // scrolled rows do not run over the title; restore() below takes it off again.
    p.setClipRect(QRectF(P.left(), P.top() + 46, P.width(), P.height() - 46), Qt::IntersectClip);
    for (int i = 0; i < viewers.size(); ++i) {
        const Viewer &row = viewers.at(i);
        const double y = P.top() + 50 - viewersScroll + 52 * i;
        // Rows wholly outside the list area are skipped, so a long list costs little to paint. At
        // a scroll of 540 row 9 ends 30 px below the panel's top, above the 46 px limit, and row
        // 10 is the first one drawn.
        if (y + 52 < P.top() + 46 || y > P.bottom())
            continue;
        paintAvatar(&p, QRectF(P.left() + 16, y + 6, 40, 40), row.avatarUrl, row.name, row.userId, QString());
        p.setPen(theme.text);
        p.setFont(theme.font(14, 600));
        const QRectF line(P.left() + 66, y + 6, P.width() - 80, 20);
        // Keeps 40 px of the line free after a long name for what paintName adds where the name
        // ends.
        const QString name = p.fontMetrics().elidedText(row.name, Qt::ElideRight, int(line.width() - 40));
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, name);
        paintName(&p, line.left() + p.fontMetrics().horizontalAdvance(name), line, row.user);
        // A row without a valid time shows the name alone.
        if (row.viewedAt.isValid()) {
            p.setPen(theme.muted);
            p.setFont(theme.font(12, 400));
            p.drawText(QRectF(P.left() + 66, y + 26, P.width() - 80, 18), Qt::AlignLeft | Qt::AlignVCenter, timeAgo(row.viewedAt));
        }
    }
    p.restore();
    // Shown once loading has ended, so the note does not flash up while the request is still
    // running.
    if (!viewersLoading && viewers.isEmpty()) {
        p.setPen(theme.muted);
        p.setFont(theme.font(14, 400));
        p.drawText(QRectF(P.left(), P.top() + 60, P.width(), 40), Qt::AlignCenter, QStringLiteral("Пока никто не посмотрел"));
    }
}
