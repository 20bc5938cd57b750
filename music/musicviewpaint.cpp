// How the music page paints itself: the home page (header, tabs, composer banner, list), the
// composer page (photo header, buttons, text with links, tracks) and the track row both share.
// Painting also registers the clickable areas, so a click acts on exactly what was drawn. Only
// the rows inside the viewport are painted and registered; the list's height comes from its
// length, so ten thousand tracks cost what a screenful does.
#include "music/musicview.h"

#include "music/account.h"
#include "music/player.h"
#include "music/playerpaint.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/emojitext.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "core/clock.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>

namespace {

// This violet to magenta pair colours both the banner's faint wash and the composer header when
// there is no photo.
const QColor violet(0x7C, 0x4D, 0xFF);
const QColor magenta(0xE0, 0x40, 0xFB);
const QColor likeColor(0xFF, 0x4D, 0x7A);
// Distance from one track row to the next: a row is 64 high, which leaves a gap of 2. paintList
// turns heights into indexes by dividing by it, so every row must take up exactly this much.
constexpr double rowStep = 66;

// Takes the colour by value, so the shared constants passed in keep their own opacity.
QColor alpha(QColor c, int a)
{
    c.setAlpha(a);
    return c;
}

// The font and pen stay set on the painter afterwards; code that draws next has to set its own.
void drawText(QPainter *p, const QRectF &rect, const QString &text, const QFont &font, const QColor &color, int align)
{
    p->setFont(font);
    p->setPen(color);
    p->drawText(rect, align, text);
}

// Addresses in a composer's text: web links, "www." names and a few music and video sites.
const QRegularExpression &linkPattern()
{
    // Built on the first call and reused from then on. A match runs up to the next whitespace
    // character.
    static const QRegularExpression pattern(QStringLiteral(
        "https?://\\S+|www\\.\\S+|(?:vk\\.com|music\\.yandex\\.ru|youtube\\.com|youtu\\.be|t\\.me)/\\S+"));
    return pattern;
}

} // namespace

// Returns the cached block while both text and width are unchanged. The reference holds only until
// the next rebuild, which replaces the block. With no text the block has no layout and a height of
// 0, so callers must test layout before drawing.
const MusicView::TextBlock &MusicView::composerText(double width)
{
    QString text = composer.about;
    // The links follow the description on a new line; without a description they stand alone, so
    // no blank first line appears.
    if (!composer.links.isEmpty())
        text = text.isEmpty() ? composer.links : text + QLatin1Char('\n') + composer.links;
    if (textBlock && textBlock->text == text && textBlock->width == width)
        return *textBlock;
    textBlock = std::make_unique<TextBlock>();
    textBlock->text = text;
    textBlock->width = width;
    if (text.isEmpty())
        return *textBlock;
    QString shown = text;
    // QTextLayout doesn't break lines at a newline character, but it does at the Unicode line
    // separator. One character replaces one character, so positions found in text are also valid
    // in shown.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    textBlock->layout = std::make_unique<QTextLayout>(shown, Theme::instance().font(14, 400));
    QTextOption option;
    // Breaks inside a word when it has no other choice, so a long address can't run out of the
    // column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    textBlock->layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    // The search runs over text and not over shown: without Unicode properties, \S also matches
    // the line separator, and an address at the end of a line would swallow the start of the next
    // one.
    for (auto it = linkPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        textBlock->links.append({int(m.capturedStart()), int(m.capturedEnd()), m.captured()});
        QTextLayout::FormatRange range;
        range.start = int(m.capturedStart());
        range.length = int(m.capturedLength());
        range.format.setForeground(Theme::instance().accent);
        range.format.setFontUnderline(true);
        formats.append(range);
    }
    textBlock->layout->setFormats(formats);
    textBlock->layout->beginLayout();
    double y = 0;
    // Each line takes as many characters as fit once its width is set, so the width has to come
    // before the height is read. createLine gives an invalid line when the text is used up.
    for (;;) {
        QTextLine line = textBlock->layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    textBlock->layout->endLayout();
    textBlock->height = y;
    return *textBlock;
}

// The rect must be in content coordinates, as the painters use after paintEvent's translate.
void MusicView::addHit(const QRectF &rect, const QString &action, int index, const QString &arg)
{
    hits.append({rect, action, index, arg});
}

// Prepares the painter, the dirty area and the hit list, lets one of the two pages paint itself,
// then fits the scroll range to the height that page returned.
void MusicView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int scroll = verticalScrollBar()->value();
    // A repaint of the playing row alone keeps the page's clickable areas as they were.
    const bool full = event->rect().contains(viewport()->rect());
    // The page painters call addHit in a partial repaint too, and may skip rows outside the patch.
    // The previous list is therefore set aside here and put back after painting.
    const QList<HitArea> kept = full ? QList<HitArea>() : hits;
    hits.clear();
    // Cleared so that it doesn't point at an old place; paintSong sets it again if the playing row
    // is painted while the player is running.
    if (full)
        playingRow = QRect();
    // Filled before the translate, because the event's rect is in viewport coordinates.
    p.fillRect(event->rect(), Theme::instance().window);
    p.translate(0, -scroll);
    const double top = scroll + event->rect().top();
    // QRect::bottom() is the last row inside the rect, hence the 1. With a scroll of 100 and a
    // repaint of 600 rows from 0, top is 100 and bottom is 599 + 100 + 1 = 700.
    const double bottom = scroll + event->rect().bottom() + 1;
    // Must be set before any page painting, since shows() compares against it.
    dirty = QRectF(event->rect()).translated(0, scroll);
    const double end = composerMode ? paintComposerPage(&p, top, bottom) : paintHome(&p, top, bottom);
    if (!full)
        hits = kept;
    const double y = end + 24;
    // Height changes below one pixel are ignored, so rounding noise doesn't touch the scroll bar
    // from within a paint. A page ending at 1000 gets a height of 1024; in a viewport of 600 the
    // scroll range is then 0 to 424. A page shorter than the viewport gets 0.
    if (std::abs(y - contentHeight) >= 1) {
        contentHeight = y;
        verticalScrollBar()->setRange(0, qMax(0, int(std::lround(y)) - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
    }
}

// Returns the y where the content ends, without the bottom margin that paintEvent adds.
double MusicView::paintHome(QPainter *p, double top, double bottom)
{
    const Theme &t = Theme::instance();
    const double W = viewport()->width();
    // The centred column: 16 free on each side, at most 900 wide. A viewport of 600 gives u = 568
    // and v = 16; one of 1200 gives u = 900 and v = 150. paintComposerPage and paintSong repeat
    // this sum and must agree with it, or the rows won't line up with the rest.
    const double u = qMin(W - 32, 900.0);
    const double v = (W - u) / 2;
    // hover is kept in viewport coordinates, so the scroll value is added to compare it with
    // content rects. Its initial x of -1 lies left of the column and so touches nothing.
    const QPointF at(hover.x(), hover.y() + verticalScrollBar()->value());

    if (top < 320) {
        QLinearGradient band(0, 0, 0, 320);
        if (t.dark) {
            band.setColorAt(0, QColor(0x2A, 0x1F, 0x4A));
            band.setColorAt(0.35, QColor(0x1E, 0x1C, 0x3A));
            band.setColorAt(0.75, QColor(0x12, 0x18, 0x29));
        } else {
            band.setColorAt(0, QColor(0xE9, 0xE1, 0xFF));
            band.setColorAt(0.35, QColor(0xF1, 0xEC, 0xFF));
        }
        // The band ends in the window colour, so its lower edge at 320 doesn't show.
        band.setColorAt(1, t.window);
        p->fillRect(QRectF(0, 0, W, 320), band);
    }
    if (shows(QRectF(v + 4, 14, u, 40)))
        drawText(p, QRectF(v + 4, 14, u, 40), QStringLiteral("Музыка"), t.font(22, 700), t.text, Qt::AlignLeft | Qt::AlignVCenter);

    const QRectF close(v + u - 36, 18, 32, 32);
    if (shows(close))
        paintIcon(p, close.adjusted(5, 5, -5, -5), QStringLiteral("close"), close.contains(at) ? t.text : t.muted);
    // Registered even when the icon itself wasn't painted. If it is scrolled out of view its
    // content rect is out of the pointer's reach too.
    addHit(close, QStringLiteral("close"));

    const music::Account *account = music::Account::instance();
    if (account->isComposer) {
        const QRectF mine(v + u - 80, 16, 36, 36);
        // A composer without a picture of their own is shown with the user's normal avatar.
        const QString image = account->avatarUrl.isEmpty() ? Store::instance()->me.avatarUrl : account->avatarUrl;
        if (shows(mine))
            paintAvatar(p, mine, image, account->composerName, Store::instance()->myId(), QString());
        addHit(mine, QStringLiteral("mine"));
    }

    // Where search results start. With no query the tabs take this space, from 112 to 146, and the
    // list moves down to 158 or below the banner.
    double y = 118;
    if (query.isEmpty()) {
        // The order must follow the Tab enum: the loop index is cast to Tab here and is also sent
        // as the index of the "tab" action.
        const QString labels[] = {QStringLiteral("Главная"), QStringLiteral("Новое"), QStringLiteral("Избранное")};
        const QFont font = t.font(14, 600);
        const QFontMetricsF metrics(font);
        double x = v;
        for (int i = 0; i < 3; ++i) {
            const QRectF r(x, 112, metrics.horizontalAdvance(labels[i]) + 32, 34);
            const bool selected = tab == Tab(i);
            addHit(r, QStringLiteral("tab"), i);
            // The step to the next tab comes before the shows() test, otherwise a skipped tab
            // would pull the following ones to the left.
            x += r.width() + 8;
            if (!shows(r))
                continue;
            const QColor fill = selected ? t.accent : r.contains(at) ? t.hover : QColor(255, 255, 255, t.dark ? 18 : 170);
            p->setPen(Qt::NoPen);
            p->setBrush(fill);
            p->drawRoundedRect(r, 17, 17);
            drawText(p, r, labels[i], font, selected ? t.onAccent : t.text, Qt::AlignCenter);
        }
        y = 158;
        // The banner depends on the account's status, so it waits until the account is loaded. Its
        // height comes back from the call: a 46 high banner puts the list at 158 + 46 + 14 = 218,
        // a 64 high one at 236.
        if (account->loaded)
            y = 158 + paintBanner(p, QRectF(v, 158, u, 0)) + 14;
    }

    const QList<music::Song> &list = query.isEmpty() ? lists[tab] : results;
    // An empty list alone doesn't tell loading from having nothing, so tabLoaded decides; a tab
    // with no entry there counts as not loaded.
    if (list.isEmpty()) {
        QString text;
        if (!query.isEmpty())
            text = QStringLiteral("Ничего не нашлось");
        else if (!tabLoaded.value(tab))
            text = QStringLiteral("Загружаем…");
        else if (tab == Liked)
            text = QStringLiteral("Отмечайте треки сердцем — они соберутся здесь");
        else
            text = QStringLiteral("Треков пока нет");
        drawText(p, QRectF(v, y + 20, u, 40), text, t.font(14, 400), t.muted, Qt::AlignCenter);
        return y + 80;
    }
    return paintList(p, list, y, top, bottom, false);
}

// Only the left, top and width of place are used; the height follows from the account's state and
// is returned, painted or not, so the list below keeps its position. Being a composer takes
// precedence over a pending application.
double MusicView::paintBanner(QPainter *p, const QRectF &place)
{
    const Theme &t = Theme::instance();
    const music::Account *account = music::Account::instance();
    const bool pending = !account->isComposer && account->applicationStatus == QLatin1String("pending");
    const double h = account->isComposer || pending ? 64 : 46;
    const QRectF r(place.left(), place.top(), place.width(), h);
    // These rects repeat those given to paintChip further down and have to change together with
    // them.
    if (!shows(r)) {
        // Still clickable where it was last drawn.
        if (account->isComposer) {
            addHit(QRectF(r.right() - 232, r.center().y() - 17, 88, 34), QStringLiteral("mine"));
            addHit(QRectF(r.right() - 136, r.center().y() - 17, 120, 34), QStringLiteral("upload"));
        } else if (!pending) {
            addHit(QRectF(r.right() - 76, r.center().y() - 15, 64, 30), QStringLiteral("apply"));
        }
        return h;
    }
    QLinearGradient wash(r.topLeft(), r.bottomRight());
    wash.setColorAt(0, alpha(violet, 58));
    wash.setColorAt(1, alpha(magenta, 46));
    p->setBrush(wash);
    p->setPen(QPen(alpha(magenta, 64), 1));
    // Moved in by half a pixel so that the outline, one pixel wide, falls on whole pixels.
    p->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    const double centre = r.center().y();
    if (account->isComposer) {
        const QString name = account->composerName.isEmpty() ? QStringLiteral("Композитор") : account->composerName;
        p->setFont(t.font(16, 600));
        p->setPen(t.text);
        // The width leaves room for the two chips: in a banner 900 wide the text runs from 18 to
        // 658 and the first chip starts at 668.
        drawEmojiText(p, QRectF(r.left() + 18, r.top() + 10, r.width() - 260, 24), name, Qt::AlignLeft | Qt::AlignVCenter);
        drawText(p, QRectF(r.left() + 18, r.top() + 34, r.width() - 260, 20), QStringLiteral("Вы композитор — выкладывайте свои треки"),
                 t.font(13, 400), t.muted, Qt::AlignLeft | Qt::AlignVCenter);
        paintChip(p, QRectF(r.right() - 232, centre - 17, 88, 34), QStringLiteral("Мои"), false, QStringLiteral("mine"));
        paintChip(p, QRectF(r.right() - 136, centre - 17, 120, 34), QStringLiteral("Загрузить"), true, QStringLiteral("upload"));
    } else if (pending) {
        p->setFont(t.font(15, 600));
        p->setPen(t.text);
        drawEmojiText(p, QRectF(r.left() + 18, r.top() + 10, r.width() - 36, 24),
                      QStringLiteral("Заявка «%1» на проверке").arg(account->pseudonym), Qt::AlignLeft | Qt::AlignVCenter);
        drawText(p, QRectF(r.left() + 18, r.top() + 34, r.width() - 36, 20),
                 QStringLiteral("Администрация рассмотрит её и пришлёт ответ сообщением"), t.font(13, 400), t.muted,
                 Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        paintIcon(p, QRectF(r.left() + 14, centre - 10, 20, 20), QStringLiteral("music"), magenta);
        drawText(p, QRectF(r.left() + 44, r.top(), r.width() - 140, h), QStringLiteral("Вы создаёте музыку?"), t.font(14, 600),
                 t.text, Qt::AlignLeft | Qt::AlignVCenter);
        paintChip(p, QRectF(r.right() - 76, centre - 15, 64, 30), QStringLiteral("Да"), true, QStringLiteral("apply"));
    }
    return h;
}

// Draws and registers the same rect, so a chip can't be visible without being clickable. A radius
// of half the height makes the ends round.
void MusicView::paintChip(QPainter *p, const QRectF &rect, const QString &label, bool primary, const QString &action)
{
    const Theme &t = Theme::instance();
    p->setPen(Qt::NoPen);
    p->setBrush(primary ? t.accent : alpha(t.text, 26));
    p->drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    drawText(p, rect, label, t.font(13, 600), primary ? t.onAccent : t.text, Qt::AlignCenter);
    addHit(rect, action);
}

// Lays the page out from top to bottom and returns the y where it ends, as paintHome does. The
// header, buttons and text are painted whole; only the track list is cut down to the repainted
// part.
double MusicView::paintComposerPage(QPainter *p, double top, double bottom)
{
    const Theme &t = Theme::instance();
    const double W = viewport()->width();
    const double u = qMin(W - 32, 900.0);
    const double v = (W - u) / 2;
    // The header grows with the window up to a limit: 275 at a width of 500, and 340 from about
    // 619 on.
    const double H = qMin(0.55 * W, 340.0);
    const QRectF header(0, 0, W, H);
    const QImage picture = composer.avatarUrl.isEmpty() ? QImage() : Images::instance()->get(composer.avatarUrl);
    // Covers both a composer without a picture address and a picture that Images has not supplied.
    if (picture.isNull()) {
        QLinearGradient wash(header.topLeft(), header.bottomRight());
        wash.setColorAt(0, violet);
        wash.setColorAt(1, magenta);
        p->fillRect(header, wash);
    } else {
        // The clip keeps the covering picture inside the header; restore lifts it again, or
        // everything below the header would be cut off.
        p->save();
        p->setClipRect(header);
        music::drawCovering(p, header, picture);
        p->restore();
    }
    QLinearGradient shade(0, 0, 0, H);
    shade.setColorAt(0, QColor(0, 0, 0, 40));
    shade.setColorAt(0.55, QColor(0, 0, 0, 60));
    // Ending in the window colour lets the picture fade into the page, under the name and the
    // counts.
    shade.setColorAt(1, t.window);
    p->fillRect(header, shade);

    const QRectF back(v, 14, 36, 36);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 110));
    p->drawEllipse(back);
    paintIcon(p, back.adjusted(8, 8, -8, -8), QStringLiteral("back"), Qt::white);
    addHit(back, QStringLiteral("home"));

    // White lettering only where the header stays dark down to the text: in the light look the
    // shade fades into the white page, where white counts would vanish.
    const bool light = t.dark;
    const QFont nameFont = t.font(26, 700);
    const QString name = composer.name.isEmpty() && !composer.loaded ? QStringLiteral("…") : composer.name;
    p->setFont(nameFont);
    p->setPen(light ? QColor(Qt::white) : t.text);
    drawEmojiText(p, QRectF(v + 4, H - 70, u, 36), name, Qt::AlignLeft | Qt::AlignVCenter);
    const double w = composer.name.isEmpty() ? 0 : emojiTextWidth(nameFont, composer.name);
    const QRectF mark(v + 12 + w, H - 64, 24, 24);
    p->setPen(Qt::NoPen);
    p->setBrush(magenta);
    p->drawEllipse(mark);
    paintIcon(p, mark.adjusted(5, 5, -5, -5), QStringLiteral("music"), Qt::white);
    // The first arg puts the track number into %1; the three strings then fill %2 to %4 in a
    // single pass.
    const QString counts = QStringLiteral("%1 %2 · %3 %4")
                               .arg(composer.tracks)
                               .arg(music::plural(composer.tracks, QStringLiteral("трек"), QStringLiteral("трека"), QStringLiteral("треков")),
                                    music::formatCount(composer.plays),
                                    music::plural(composer.plays, QStringLiteral("прослушивание"), QStringLiteral("прослушивания"),
                                                  QStringLiteral("прослушиваний")));
    drawText(p, QRectF(v + 4, H - 34, u, 22), counts, t.font(14, 400), light ? QColor(255, 255, 255, 200) : t.subtext,
             Qt::AlignLeft | Qt::AlignVCenter);

    QList<QPair<QString, QString>> buttons;
    // The id is tested for being empty first, since an empty composer id would otherwise equal an
    // own id that is empty as well.
    if (!composer.id.isEmpty() && composer.id == Store::instance()->myId())
        buttons = {{QStringLiteral("Изменить профиль"), QStringLiteral("profile")}, {QStringLiteral("Загрузить трек"), QStringLiteral("upload")}};
    else
        buttons = {{QStringLiteral("Написать"), QStringLiteral("write")}};
    const int n = int(buttons.size());
    // Equal widths with gaps of 8 between them. For u = 900 two buttons are 446 wide each, the
    // second starting 454 to the right of the first; a single button takes all 900.
    const double bw = (u - 8 * (n - 1)) / n;
    for (int j = 0; j < n; ++j) {
        const QRectF r(v + j * (bw + 8), H + 8, bw, 42);
        const bool last = j == n - 1;
        p->setPen(Qt::NoPen);
        p->setBrush(last ? t.accent : t.control);
        p->drawRoundedRect(r, 12, 12);
        drawText(p, r, buttons.at(j).first, t.font(14, 600), last ? t.onAccent : t.text, Qt::AlignCenter);
        addHit(r, buttons.at(j).second);
    }

    // The buttons end at H + 50, which leaves 14 above the text.
    double y = H + 64;
    // The text is indented by 4 on both sides, hence 8 less than the column.
    const TextBlock &block = composerText(u - 8);
    if (block.layout) {
        p->setPen(t.subtext);
        block.layout->draw(p, QPointF(v + 4, y));
        for (const TextBlock::Link &link : block.links) {
            // A link can wrap, so it gets one clickable rect per line it touches, each carrying
            // the whole address. A link over characters 10 to 40, with lines of 0 to 25 and 25 to
            // 50, yields the parts 10 to 25 and 25 to 40.
            for (int i = 0; i < block.layout->lineCount(); ++i) {
                const QTextLine line = block.layout->lineAt(i);
                const int from = qMax(link.start, line.textStart());
                const int to = qMin(link.end, line.textStart() + line.textLength());
                // This line holds no part of the link.
                if (from >= to)
                    continue;
                const double x1 = line.cursorToX(from);
                const double x2 = line.cursorToX(to);
                addHit(QRectF(v + 4 + x1, y + line.y(), x2 - x1, line.height()), QStringLiteral("link"), -1, link.text);
            }
        }
        y += block.height + 16;
    }
    drawText(p, QRectF(v + 4, y, u, 22), QStringLiteral("ТРЕКИ"), t.font(12, 600), t.muted, Qt::AlignLeft | Qt::AlignVCenter);
    y += 28;
    if (composer.songs.isEmpty()) {
        drawText(p, QRectF(v, y, u, 40), composer.loaded ? QStringLiteral("Треков пока нет") : QStringLiteral("Загружаем…"),
                 t.font(14, 400), t.muted, Qt::AlignCenter);
        return y + 50;
    }
    return paintList(p, composer.songs, y, top, bottom, true);
}

double MusicView::paintList(QPainter *p, const QList<music::Song> &list, double y, double top, double bottom, bool onComposer)
{
    const int count = int(list.size());
    // With y = 158, top = 1000 and bottom = 1600, first is floor(842 / 66) = 12 and last is
    // ceil(1442 / 66) + 1 = 23, so rows 12 to 22 are painted. The bounds turn a negative result,
    // from a repaint above the list, into 0 and stop at the list's end.
    const int first = qBound(0, int(std::floor((top - y) / rowStep)), count);
    const int last = qBound(0, int(std::ceil((bottom - y) / rowStep)) + 1, count);
    for (int i = first; i < last; ++i)
        paintSong(p, y + i * rowStep, i, list.at(i), onComposer);
    // Counts all rows, not just the painted ones, because the scroll range is worked out from
    // this.
    return y + count * rowStep;
}

// Paints one row at y and returns the y of the next. The cover and the bars come first, so that an
// animation repaint can return before the text is measured and drawn.
double MusicView::paintSong(QPainter *p, double y, int index, const music::Song &song, bool onComposer)
{
    const Theme &t = Theme::instance();
    const double W = viewport()->width();
    const double u = qMin(W - 32, 900.0);
    const double v = (W - u) / 2;
    const int scroll = verticalScrollBar()->value();
    const QPointF at(hover.x(), hover.y() + scroll);
    const QRectF row(v, y, u, 64);
    music::Player *player = music::Player::instance();
    const music::Song *playing = player->current();
    // Compared by id and not by position, so the playing track is marked in whichever list it
    // appears. current() may be null when nothing is chosen.
    const bool current = playing && playing->id == song.id;
    const bool hovered = row.contains(at);
    if (hovered || current) {
        p->setPen(Qt::NoPen);
        p->setBrush(current ? t.selection : t.hover);
        p->drawRoundedRect(row, 12, 12);
    }
    const QRectF cover(v + 8, y + 8, 48, 48);
    music::paintCover(p, cover, song.coverUrl, 10);
    if (current) {
        QPainterPath clip;
        clip.addRoundedRect(cover, 10, 10);
        // Darkens the cover so that the white bars stand out on a bright one.
        p->fillPath(clip, QColor(0, 0, 0, 90));
        const bool moving = player->isPlaying();
        const double now = double(Clock::instance().epochMs());
        p->setPen(Qt::NoPen);
        p->setBrush(Qt::white);
        for (int i = 0; i < 4; ++i) {
            // While playing, a bar is 8 to 18 high; the 1.3 per bar shifts the phase so that they
            // don't move as one. When paused they all rest at 6. The heights are subtracted from y
            // + 44, so the bars share a foot and grow upwards.
            const double h = moving ? std::abs(std::sin(now / 180 + 1.3 * i)) * 10 + 8 : 6;
            p->drawRect(QRectF(v + 18 + 8 * i, y + 44 - h, 4, h));
        }
        if (moving) {
            // The scroll value is taken off because playingRow is in viewport coordinates.
            // Rounding outwards keeps the cover's fractional edges inside the repainted patch.
            playingRow = QRectF(cover.left(), cover.top() - scroll, cover.width(), cover.height()).toAlignedRect();
            if (!animation->isActive())
                animation->start();
        }
    }
    const QRectF heart(v + u - 96, y + 20, 24, 24);
    const QRectF menu(v + u - 36, y + 18, 28, 28);
    // The heart and the menu lie inside the row's rect and are added before it, so a search of
    // hits from the front meets them first.
    addHit(heart, QStringLiteral("like"), index);
    addHit(menu, QStringLiteral("menu"), index);
    addHit(row, QStringLiteral("song"), index);
    // The bar animation repaints the cover alone.
    if (!shows(QRectF(v + 68, y, u - 68, 64)))
        return y + rowStep;
    p->setFont(t.font(15, 600));
    p->setPen(current ? t.accent : t.text);
    // The title stops at v + u - 150, where the duration's box begins.
    drawEmojiText(p, QRectF(v + 68, y + 11, u - 218, 22), song.title, Qt::AlignLeft | Qt::AlignVCenter);

    QStringList parts;
    // On the composer's own page the name would be the same in every row, so it is left out.
    if (!onComposer && !song.composerName.isEmpty())
        parts << song.composerName;
    if (!song.genre.isEmpty())
        parts << song.genre;
    if (song.hidden)
        parts << QStringLiteral("скрыт: ") + (song.hiddenReason.isEmpty() ? QStringLiteral("на проверке") : song.hiddenReason);
    const QString joined = parts.join(QStringLiteral(" · "));
    const QFont small = t.font(13, 400);
    p->setFont(small);
    p->setPen(t.muted);
    drawEmojiText(p, QRectF(v + 68, y + 34, u - 218, 18), joined, Qt::AlignLeft | Qt::AlignVCenter);
    // A hidden track shows its reason in this line and no play count.
    if (!song.hidden) {
        const QString c = music::formatCount(song.plays);
        const double cw = QFontMetricsF(small).horizontalAdvance(c);
        const double partsWidth = joined.isEmpty() ? 0 : emojiTextWidth(small, joined);
        // Measured together with the separator, so x0 is where the count's triangle may start;
        // partsWidth alone says where the separator goes.
        const double tw = joined.isEmpty() ? 0 : emojiTextWidth(small, joined + QStringLiteral(" · "));
        const double x0 = v + 68 + tw;
        // The count is dropped whole when it doesn't fit. With u = 568 the line has 350: for tw =
        // 200 and cw = 30 it needs 244 and is drawn, for tw = 320 it needs 364 and is left out.
        if (v + 68 + (u - 218) >= x0 + 14 + cw) {
            if (!joined.isEmpty())
                p->drawText(QRectF(v + 68 + partsWidth, y + 34, 20, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(" · "));
            const QPointF triangle[] = {{x0 + 1, y + 38.5}, {x0 + 9, y + 43}, {x0 + 1, y + 47.5}};
            p->setPen(Qt::NoPen);
            p->setBrush(t.muted);
            p->drawPolygon(triangle, 3);
            // The triangle was filled without a pen, and text drawn with no pen would not appear.
            p->setPen(t.muted);
            p->drawText(QRectF(x0 + 13, y + 34, cw + 4, 18), Qt::AlignLeft | Qt::AlignVCenter, c);
        }
    }
    drawText(p, QRectF(v + u - 150, y, 48, 64), music::formatDuration(song.durationMs), small, t.muted,
             Qt::AlignRight | Qt::AlignVCenter);

    const QPainterPath shape = music::heartPath(heart.adjusted(3, 3, -3, -3));
    if (song.liked) {
        p->setPen(Qt::NoPen);
        p->setBrush(likeColor);
    } else {
        // An outline on whatever the row shows, in the light look as in the dark.
        p->setPen(QPen(t.muted, 1.6));
        // Without this the brush left from earlier drawing would fill the outline.
        p->setBrush(Qt::NoBrush);
    }
    p->drawPath(shape);
    // Zero likes show no number. The box ends 8 before the menu button.
    if (song.likes > 0)
        drawText(p, QRectF(heart.right() - 2, y, 30, 64), QString::number(song.likes), t.font(11, 400), t.muted,
                 Qt::AlignLeft | Qt::AlignVCenter);

    p->setPen(Qt::NoPen);
    p->setBrush(menu.contains(at) ? t.hover : QColor(Qt::transparent));
    p->drawEllipse(menu);
    p->setBrush(t.muted);
    for (int i = -1; i <= 1; ++i)
        p->drawEllipse(QPointF(menu.center().x() + 5 * i, menu.center().y()), 1.8, 1.8);
    return y + rowStep;
}
