// Polls and quizzes inside a bubble: the block's layout with its voting areas, and its look.
#include "messages/messageview.h"

#include "messages/messagegeometry.h"
#include "messages/messageparts.h"
#include "services/resolver.h"
#include "ui/paintcache.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QPainter>

#include <cmath>

namespace {

// Gives the height the question takes when wrapped to the width, capped at three lines of its
// font. Layout and painting both call it, so the options start at the same height in each; a
// different font or cap in only one of them would move the drawn rows off their voting areas.
double questionHeight(const QString &question, double width)
{
    const QFont font = viewFont(15, 600);
    return qMin(3 * QFontMetricsF(font).height(), wrappedTextHeight(font, width, question));
}

} // namespace

// Stores the poll's place and clickable areas in the row and returns the y just below the block.
// Its vertical steps are repeated by hand in paintPoll, so a changed height must be changed in
// both. With y 10, a question 20 high and three single-choice options, rows start at 52, 92 and
// 132, the footer at 172, and the result is 192.
double layoutPoll(MessageView::Row &row, const Attachment &a, double y, double V, const QString &myId)
{
    row.pollId = a.url;
    const QJsonObject poll = Resolver::instance()->poll(a.url);
    // Until the resolver has the poll, the block is a fixed 44 pixel placeholder with no hit
    // areas, so nothing in it can be clicked before the row is laid out again with the data.
    if (poll.isEmpty()) {
        row.pollRect = QRectF(12, y, V, 44);
        return y + 44;
    }
    const PollState s = pollState(poll, myId);
    // The 22 pixels below the question hold the subtitle: a 2 pixel gap, an 18 pixel line and 2
    // more pixels before the first option.
    double r = y + questionHeight(poll.value(QLatin1String("question")).toString(), V) + 22;
    const QJsonArray options = poll.value(QLatin1String("options")).toArray();
    for (int i = 0; i < options.size(); ++i) {
        // The option's own index goes into the hit target, since votes and picks are matched by
        // it; the position in the array serves only when the field is missing. The 38 pixel area
        // within a 40 pixel step leaves a small dead gap between neighbours.
        const int index = options.at(i).toObject().value(QLatin1String("index")).toInt(i);
        if (s.canVote)
            row.hits.append({QRectF(12, r, V, 38), MessageView::PollOptionHit, QString::number(index), a});
        r += 40;
    }
    // Only a multiple choice poll gets a separate vote button. It starts 4 pixels down and is 34
    // high, so the 42 pixel step leaves 4 below it.
    if (s.canVote && poll.value(QLatin1String("isMultiple")).toBool()) {
        row.hits.append({QRectF(12, r + 4, V, 34), MessageView::PollVoteHit, a.url, a});
        r += 42;
    }
    // The same font as the footer labels are painted in, as the text widths below become the
    // clickable widths.
    const QFontMetricsF fm(viewFont(12, 600));
    double right = 12 + V;
    // Footer actions are placed from the right edge inwards. With V 300 the edge is 312; a close
    // label 84 wide takes 228 to 312, and the revote label then ends at 214. Without a close
    // action the revote label takes the right edge itself.
    if (s.canClose) {
        const double w = fm.horizontalAdvance(QStringLiteral("Завершить")) + 4;
        row.hits.append({QRectF(right - w, r, w, 18), MessageView::PollCloseHit, a.url, a});
        right -= w + 14;
    }
    if (s.canRevote) {
        const double w = fm.horizontalAdvance(QStringLiteral("Изменить голос")) + 4;
        row.hits.append({QRectF(right - w, r, w, 18), MessageView::PollRevoteHit, a.url, a});
    }
    r += 20;
    // Room for the extra line telling a voter that the results are still hidden; paintPoll draws
    // it under this same condition.
    if (s.hidden && s.voted)
        r += 18;
    row.pollRect = QRectF(12, y, V, r - y);
    return r;
}

// Reads the poll from the resolver again and walks the same offsets as layoutPoll, starting from
// the stored rectangle. The picks are the choices marked in the view, keyed by poll id, while
// myVotes comes with the poll itself.
void paintPoll(const RowPaint &rp, const QHash<QString, QSet<int>> &picks, const QString &myId)
{
    QPainter &p = rp.p;
    const Theme &theme = Theme::instance();
    const MessageView::Row &row = rp.row;
    // The stored rectangle is relative to the bubble horizontally and to the row vertically, hence
    // both shifts. The hit areas used further down are shifted by the row's top only.
    const QRectF P = row.pollRect.translated(rp.bubble.left(), rp.top);
    const QJsonObject poll = Resolver::instance()->poll(row.pollId);
    if (poll.isEmpty()) {
        p.setFont(viewFont(14, 400));
        p.setPen(rp.meta);
        drawTextLine(&p, P, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("📊 Опрос загружается…"));
        return;
    }
    const PollState s = pollState(poll, myId);
    const bool quiz = poll.value(QLatin1String("isQuiz")).toBool();
    const bool multiple = poll.value(QLatin1String("isMultiple")).toBool();
    // Poll texts are the author's: drawn as plain text.
    const QString question = poll.value(QLatin1String("question")).toString();
    const QFont qf = viewFont(15, 600);
    p.setFont(qf);
    p.setPen(rp.ink);
    const double qh = questionHeight(question, P.width());
    // The clip cuts a question longer than three lines at the height layout reserved, so it can't
    // run over the subtitle. Restoring drops the clip before anything below is drawn.
    p.save();
    p.setClipRect(QRectF(P.left(), P.top(), P.width(), qh));
    drawTextLine(&p, QRectF(P.left(), P.top(), P.width(), qh), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, question);
    p.restore();
    // Being a quiz takes precedence over anonymity, and a poll that doesn't say whether it is
    // anonymous is labelled as anonymous.
    QString subtitle = quiz ? QStringLiteral("Викторина")
                            : poll.value(QLatin1String("isAnonymous")).toBool(true) ? QStringLiteral("Анонимный опрос")
                                                                                   : QStringLiteral("Опрос");
    // A closed poll shows only that it has ended, even if its results were to stay hidden until
    // then.
    if (s.closed)
        subtitle += QStringLiteral(" · завершён");
    else if (poll.value(QLatin1String("hideResults")).toBool())
        subtitle += QStringLiteral(" · итоги после завершения");
    p.setFont(viewFont(12, 400));
    p.setPen(rp.meta);
    drawTextLine(&p, QRectF(P.left(), P.top() + qh + 2, P.width(), 18), Qt::AlignLeft | Qt::AlignVCenter, subtitle);

    QSet<int> myVotes;
    for (const QJsonValue &v : poll.value(QLatin1String("myVotes")).toArray())
        myVotes.insert(v.toInt());
    const QSet<int> picked = picks.value(row.pollId);
    const QJsonValue correctValue = poll.value(QLatin1String("correctOption"));
    // A missing or null correct option becomes -1. A plain toInt would give 0 and mark the option
    // with index 0 as the right answer.
    const int correct = correctValue.isDouble() ? correctValue.toInt() : -1;
    const QJsonArray options = poll.value(QLatin1String("options")).toArray();
    double y = P.top() + qh + 22;
    for (int i = 0; i < options.size(); ++i) {
        const QJsonObject o = options.at(i).toObject();
        const int index = o.value(QLatin1String("index")).toInt(i);
        const QString text = o.value(QLatin1String("text")).toString();
        // An option is drawn either as a result, with percentage and bar, or as a marker to
        // choose. Both forms fit the same 40 pixel step, so the choice doesn't change the block's
        // height.
        if (s.showResults) {
            // The service's share, held to 0..100 so that a bad value never draws past the track.
            const double share = qBound(0.0, o.value(QLatin1String("percentage")).toDouble() / 100.0, 1.0);
            p.setFont(viewFont(13, 600));
            p.setPen(rp.ink);
            drawTextLine(&p, QRectF(P.left(), y, 40, 22), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(std::lround(share * 100)) + QLatin1Char('%'));
            QString label = text;
            if (myVotes.contains(index))
                label += QStringLiteral("  ✓");
            if (quiz && index == correct)
                label += QStringLiteral("  ✅");
            const QFont lf = viewFont(14, 400);
            p.setFont(lf);
            drawTextLine(&p, QRectF(P.left() + 44, y, P.width() - 44, 22), Qt::AlignLeft | Qt::AlignVCenter,
                       elidedLabel(lf, label, P.width() - 44));
            QColor track = rp.dark ? QColor(255, 255, 255, 60) : theme.accent;
            if (!rp.dark)
                track.setAlpha(40);
            p.setPen(Qt::NoPen);
            p.setBrush(track);
            p.drawRoundedRect(QRectF(P.left() + 44, y + 26, P.width() - 44, 5), 2.5, 2.5);
            p.setBrush(row.mine ? QColor(Qt::white) : theme.accent);
            // The bar is at least 5 pixels wide, its own height, so that its rounded ends keep
            // their shape. On a 256 pixel track 1% would be 2.56 pixels and is drawn as 5; an
            // option with no votes shows the same dot.
            p.drawRoundedRect(QRectF(P.left() + 44, y + 26, qMax(5.0, (P.width() - 44) * share), 5), 2.5, 2.5);
        } else {
            // A 20 pixel marker set 9 pixels down is centred in the 38 pixel option area.
            const QRectF marker(P.left(), y + 9, 20, 20);
            // Filled for a choice just marked in the view as well as for a vote the poll already
            // holds.
            const bool on = picked.contains(index) || myVotes.contains(index);
            p.setPen(QPen(rp.dark ? QColor(255, 255, 255, 200) : theme.muted, 1.6));
            const QColor fill = row.mine ? QColor(Qt::white) : theme.accent;
            p.setBrush(on ? QBrush(fill) : QBrush(Qt::NoBrush));
            // The same few markers on every repaint: drawn once each and kept.
            const auto drawMarker = [&](QPainter *q) {
                if (multiple)
                    q->drawRoundedRect(marker, 5, 5);
                else
                    q->drawEllipse(marker);
            };
            QString markerKey = QStringLiteral("poll-marker:");
            putKey(markerKey, (qint64(on ? fill.rgba() : 0) << 2) | (on ? 2 : 0) | (multiple ? 1 : 0));
            // The area is a pixel larger on each side because the 1.6 pixel outline reaches 0.8
            // beyond the marker. If the cached drawing reports failure, the marker is painted
            // directly.
            if (!drawCachedPicture(&p, marker.adjusted(-1, -1, 1, 1), markerKey, drawMarker, true))
                drawMarker(&p);
            const QFont lf = viewFont(14, 400);
            p.setFont(lf);
            p.setPen(rp.ink);
            drawTextLine(&p, QRectF(P.left() + 30, y, P.width() - 30, 38), Qt::AlignLeft | Qt::AlignVCenter,
                       elidedLabel(lf, text, P.width() - 30));
        }
        y += 40;
    }
    if (s.canVote && multiple) {
        const QRectF button(P.left(), y + 4, P.width(), 34);
        // The button takes its active colours once at least one option is picked; before that it
        // stays pale with muted text.
        const bool any = !picked.isEmpty();
        p.setPen(Qt::NoPen);
        p.setBrush(any ? (rp.dark ? QColor(255, 255, 255, 60) : theme.accent) : QColor(0, 0, 0, 20));
        p.drawRoundedRect(button, 10, 10);
        p.setFont(viewFont(14, 600));
        p.setPen(any ? (row.mine ? QColor(Qt::white) : theme.onAccent) : rp.meta);
        drawTextLine(&p, button, Qt::AlignCenter, QStringLiteral("Проголосовать"));
        y += 42;
    }
    // The three word forms are the Russian plurals, as in 1 голос, 2 голоса, 5 голосов.
    const int n = poll.value(QLatin1String("totalVotes")).toInt();
    p.setFont(viewFont(12, 400));
    p.setPen(rp.meta);
    drawTextLine(&p, QRectF(P.left(), y, P.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1 %2").arg(n).arg(countWord(n, QStringLiteral("голос"), QStringLiteral("голоса"),
                                                            QStringLiteral("голосов"))));
    p.setFont(viewFont(12, 600));
    p.setPen(rp.accent(255));
    // The labels are drawn in the hit areas made by layout, so an action is shown exactly where it
    // can be clicked and only if layout allowed it.
    for (const MessageView::HitArea &h : row.hits) {
        if (h.kind == MessageView::PollRevoteHit)
            drawTextLine(&p, h.rect.translated(0, rp.top), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Изменить голос"));
        else if (h.kind == MessageView::PollCloseHit)
            drawTextLine(&p, h.rect.translated(0, rp.top), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Завершить"));
    }
    // Sits 18 pixels below the vote count, in the space layoutPoll added for it.
    if (s.hidden && s.voted) {
        p.setFont(viewFont(12, 400));
        p.setPen(rp.meta);
        drawTextLine(&p, QRectF(P.left(), y + 18, P.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Итоги откроются, когда автор завершит опрос"));
    }
}
