/*
 * Provides the pieces a profile panel is put together from: Hero, the painted header with photos
 * and buttons; Clickable, a frame that forwards clicks and context menus to callbacks; MemberRow,
 * built on it; and functions that make rows, buttons, labels and Russian phrases. What a click
 * does is up to the owner, who fills in the callbacks. A callback may end up destroying the widget
 * that called it, so Hero and Clickable run a copy and touch no member afterwards.
 */
#include "admin/profileparts.h"

#include "core/clock.h"
#include "core/jsonread.h"
#include "services/images.h"
#include "ui/avatar.h"
#include "ui/emojitext.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace profile {

// ---- Hero

Hero::Hero(const QStringList &avatarList, const QString &titleText, const QString &key, QWidget *parent)
    : QWidget(parent)
    , avatars(avatarList)
    , title(titleText)
    , colorKey(key)
{
    setObjectName(QStringLiteral("hero"));
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
}

Hero::~Hero() = default;

// About four fifths of the width, kept between 280 and 440: 400 gives 328, 300 gives 246 and so
// 280, 600 gives 492 and so 440.
int Hero::heightForWidth(int w) const
{
    return std::clamp(int(std::lround(0.82 * w)), 280, 440);
}

QSize Hero::sizeHint() const
{
    return {400, heightForWidth(400)};
}

// Applies the height even where a parent's layout does not ask heightForWidth. The height depends
// on the width alone, so the resize this causes finds it already right and stops there.
void Hero::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int h = heightForWidth(width());
    if (height() != h)
        setFixedHeight(h);
}

void Hero::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    setCursor(Qt::PointingHandCursor);
    update();
}

void Hero::leaveEvent(QEvent *)
{
    hover = {-1, -1};
    update();
}

// The buttons lie over the photo, so they are tested before the photo zones. With several photos
// the outer 30 percent on either side turn to the previous or next one, wrapping around; the
// middle, or the whole area for a single photo, opens the current one. Without photos a click
// outside the buttons does nothing.
void Hero::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    // Callbacks run from copies: each of them may rebuild the panel and retire this header.
    if (canGoBack && backRect().contains(p)) {
        if (auto fn = onBack)
            fn();
        return;
    }
    if (closeRect().contains(p)) {
        if (auto fn = onClose)
            fn();
        return;
    }
    if (canEdit && editRect().contains(p)) {
        if (auto fn = onEdit)
            fn();
        return;
    }
    const int n = int(avatars.size());
    if (n == 0)
        return;
    if (n > 1 && p.x() < 0.3 * width()) {
        photo = (photo + n - 1) % n;
        update();
    } else if (n > 1 && p.x() > 0.7 * width()) {
        photo = (photo + 1) % n;
        update();
    } else if (auto fn = onOpenPhoto) {
        fn(avatars, photo);
    }
}

void Hero::paintEvent(QPaintEvent *)
{
    const double w = width(), h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // The shape reaches 20 pixels below the widget, so its lower corners of radius 16 fall outside
    // and just the upper two look rounded.
    clip.addRoundedRect(QRectF(0, 0, w, h + 20), 16, 16);
    p.setClipPath(clip);

    QImage image;
    if (!avatars.isEmpty())
        image = Images::instance()->get(photo >= 0 && photo < avatars.size() ? avatars.at(photo) : QString());
    if (!image.isNull()) {
        // The larger factor makes the picture cover the header, with the overhang cut off: 800 x
        // 600 in 400 x 328 scales by max(0.5, 0.547) to about 437 x 328 and loses some 19 pixels
        // left and right.
        const double scale = std::max(w / image.width(), h / image.height());
        const QSizeF size(image.width() * scale, image.height() * scale);
        p.drawImage(QRectF(QPointF((w - size.width()) / 2, (h - size.height()) / 2), size), image);
    } else {
        const QColor base = avatarColor(colorKey);
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, base.lighter(115));
        g.setColorAt(1, base.darker(130));
        p.fillRect(QRectF(0, 0, w, h), g);
        p.setPen(QColor(255, 255, 255, 230));
        p.setFont(Theme::instance().font(int(std::lround(0.28 * h)), 600));
        p.drawText(QRectF(0, -0.1 * h, w, 1.1 * h), Qt::AlignCenter, initials(title));
    }

    QLinearGradient top(0, 0, 0, 90);
    top.setColorAt(0, QColor(0, 0, 0, 110));
    top.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(0, 0, w, 90), top);
    QLinearGradient bottom(0, 0.5 * h, 0, h);
    bottom.setColorAt(0, QColor(0, 0, 0, 0));
    bottom.setColorAt(1, QColor(0, 0, 0, 190));
    p.fillRect(QRectF(0, 0.5 * h, w, 0.5 * h), bottom);

    p.setPen(Qt::NoPen);
    const int n = int(avatars.size());
    if (n > 1) {
        // The bars share the width between margins of 12, with gaps of 4: at 400 wide with five
        // photos each is (400 - 24 - 16) / 5 = 72, and the last ends at 388.
        const double s = (w - 24 - (n - 1) * 4.0) / n;
        for (int i = 0; i < n; ++i) {
            p.setBrush(QColor(255, 255, 255, i == photo ? 235 : 100));
            p.drawRoundedRect(QRectF(12 + i * (s + 4), 6, s, 3), 1.5, 1.5);
        }
    }

    auto button = [&](const QRectF &r, const char *icon) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, r.contains(hover) ? 120 : 80));
        p.drawEllipse(r);
        paintIcon(&p, r.adjusted(8, 8, -8, -8), QString::fromLatin1(icon), Qt::white);
    };
    if (canGoBack)
        button(backRect(), "back");
    if (canEdit)
        button(editRect(), "edit");
    button(closeRect(), "close");

    const QFont titleFont = Theme::instance().font(22, 700);
    p.setFont(titleFont);
    p.setPen(Qt::white);
    drawEmojiText(&p, QRectF(20, h - 76, w - 40, 32), title, Qt::AlignLeft | Qt::AlignVCenter);
    const double x = 20 + std::min(w - 40, emojiTextWidth(titleFont, title)) + 2;
    paintName(&p, x, QRectF(20, h - 72, 0, 24), person);

    p.setFont(Theme::instance().font(14, 400));
    p.setPen(online ? QColor(0x7C, 0xE3, 0x8B) : QColor(255, 255, 255, 200));
    p.drawText(QRectF(20, h - 42, w - 40, 22), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
}

// ---- Clickable

Clickable::Clickable(QWidget *parent, bool hot)
    : QFrame(parent)
{
    setObjectName(hot ? QStringLiteral("hot") : QStringLiteral("cold"));
    // WA_Hover makes Qt repaint the frame when the pointer enters or leaves, which a hover
    // background depends on. A cold frame asks for neither that nor the hand cursor.
    setAttribute(Qt::WA_Hover, hot);
    if (hot)
        setCursor(Qt::PointingHandCursor);
}

Clickable::~Clickable() = default;

// Qt sends the release to the widget that took the press even when the pointer has left it, so the
// rect test lets a user cancel by dragging off. fn is a copy because onClick itself dies if the
// callback deletes this frame.
void Clickable::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (auto fn = onClick)
        fn();
}

void Clickable::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted without an onMenu too, so the event does not travel on to a parent with a menu of
    // its own.
    event->accept();
    if (auto fn = onMenu)
        fn();
}

// ---- MemberRow

MemberRow::MemberRow(const Person &who, bool isMe, const QString &roleText, QWidget *parent)
    : Clickable(parent, true)
    , member(who)
    , name(isMe ? who.displayName + QStringLiteral(" (вы)") : who.displayName)
    , presence(who.presence())
    , role(roleText)
    , online(who.isOnline && !who.isBot)
    , caption(roleCaption(who))
{
    setFixedHeight(rowHeight);
    setAccessibleName(name);
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    // Rows without ring colours do not connect to the timer at all. For the others a tick repaints
    // the region takeRingRegion returns, not the whole row, and nothing when it is empty.
    if (!member.ringColors.isEmpty())
        connect(ringTimer(), &Timer::timeout, this, [this] {
            if (const QRegion rings = takeRingRegion(this); !rings.isEmpty())
                update(rings);
        });
}

MemberRow::~MemberRow() = default;

// The tooltip belongs to the marks behind the name, not to the row. marksRect comes from the last
// paintEvent and is empty before the first, so no tooltip shows until then.
bool MemberRow::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return Clickable::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    if (!caption.isEmpty() && marksRect.contains(help->pos())) {
        QToolTip::showText(help->globalPos(), caption, this, marksRect.toAlignedRect());
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

void MemberRow::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event); // the hover background of the style sheet
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF avatar(4, 3, 40, 40);
    // A ring needs room, so the avatar is inset by max(40 / 18, 3) = 3 on each side and 34 pixels
    // remain; without a ring it keeps all 40.
    const double d = member.ringColors.isEmpty() ? 0.0 : std::max(avatar.width() / 18, 3.0);
    paintAvatar(&p, avatar.adjusted(d, d, -d, -d), member.avatarUrl, member.displayName, member.id, member.ringColors);
    if (online) {
        const double b = 0.13 * avatar.width();
        p.setPen(QPen(t.window, 2));
        p.setBrush(t.online);
        p.drawEllipse(QPointF(avatar.right() - b - 1, avatar.bottom() - b - 1), b, b);
    }
    // right is the edge that name and presence may reach, so the role has to be measured before
    // them. In a row 300 wide with a role 50 wide it goes from 292 to 232, which leaves the name
    // 232 - 56 = 176.
    double right = width() - 8;
    if (!role.isEmpty()) {
        const QFont roleFont = t.font(12, 400);
        p.setFont(roleFont);
        p.setPen(t.accent);
        const double w = QFontMetricsF(roleFont).horizontalAdvance(role);
        p.drawText(QRectF(right - w, 0, w, height()), Qt::AlignRight | Qt::AlignVCenter, role);
        right -= w + 10;
    }
    const double x = 56;
    const QFont nameFont = t.font(14, 400);
    p.setFont(nameFont);
    p.setPen(t.text);
    const QRectF nameRect(x, 4, std::max(0.0, right - x), 20);
    const QString shown = elideEmojiText(nameFont, name, nameRect.width());
    drawEmojiText(&p, nameRect, shown, Qt::AlignLeft | Qt::AlignVCenter);
    const double marksX = x + std::min(nameRect.width(), emojiTextWidth(nameFont, shown));
    marksRect = QRectF(marksX, 4, paintName(&p, marksX, QRectF(x, 4, 0, 20), member), 20);
    p.setFont(t.font(13, 400));
    p.setPen(online ? t.accent : t.muted);
    p.drawText(QRectF(x, 24, std::max(0.0, right - x), 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(presence, Qt::ElideRight, std::max(0.0, right - x)));
}

// ---- builders

QString wrappable(const QString &value)
{
    // A long value without spaces may find nowhere to wrap, so an invisible zero-width space goes
    // in after the separators listed below: "a/b_c" may then break after "/" and after "_". The
    // result is for display, since copying it would carry the invisible characters along.
    if (value.contains(QLatin1Char(' ')))
        return value;
    static const QRegularExpression breaks(QStringLiteral("([/._?=&-])"));
    QString out = value;
    out.replace(breaks, QStringLiteral("\\1") + QChar(0x200B));
    return out;
}

// An empty onClick makes a cold row that ignores clicks. With flash set, onClick must not destroy
// the row, because the caption label is written right after it returns.
QWidget *infoRow(const QString &icon, const QString &value, const QString &caption, QWidget *parent,
                 std::function<void()> onClick, bool flash)
{
    auto *row = new Clickable(parent, bool(onClick));
    auto *box = new QHBoxLayout(row);
    box->setContentsMargins(12, 8, 12, 8);
    box->setSpacing(14);
    auto *iconLabel = new QLabel(row);
    // Keeps its size without an icon too, so the text lines up with that of other rows. Like the
    // two text labels it lets mouse events through, and the row as a whole receives the click.
    iconLabel->setFixedSize(22, 22);
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!icon.isEmpty())
        iconLabel->setPixmap(iconPixmap(icon, 22, Theme::instance().muted, 2));
    box->addWidget(iconLabel, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *valueLabel = new QLabel(wrappable(value), row);
    valueLabel->setObjectName(QStringLiteral("value"));
    valueLabel->setWordWrap(true);
    valueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    valueLabel->setMinimumWidth(0);
    valueLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *captionLabel = new QLabel(caption, row);
    captionLabel->setObjectName(QStringLiteral("muted"));
    captionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A long caption ("Часы работы — нажмите, чтобы посмотреть неделю") wraps instead of
    // widening the whole body past the card.
    captionLabel->setWordWrap(true);
    captionLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    captionLabel->setMinimumWidth(0);
    texts->addWidget(valueLabel);
    texts->addWidget(captionLabel);
    box->addLayout(texts, 1);
    if (onClick) {
        row->onClick = [onClick, flash, captionLabel, caption] {
            onClick();
            if (!flash)
                return;
            captionLabel->setText(QStringLiteral("Скопировано"));
            // The original caption is captured as a string, not read back from the label, so a
            // second click within the 1.5 seconds does not make "Скопировано" permanent.
            Timer::singleShot(1500, captionLabel, [captionLabel, caption] { captionLabel->setText(caption); });
        };
    }
    return row;
}

QPushButton *actionButton(const QString &icon, const QString &text, QWidget *parent, bool danger)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("action"));
    button->setCursor(Qt::PointingHandCursor);
    auto *box = new QVBoxLayout(button);
    box->setContentsMargins(4, 8, 4, 6);
    box->setSpacing(4);
    const Theme &t = Theme::instance();
    auto *iconLabel = new QLabel(button);
    iconLabel->setAlignment(Qt::AlignHCenter);
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPixmap pixmap = iconPixmap(icon, 24, danger ? t.danger : t.accent, 2);
    iconLabel->setPixmap(pixmap);
    auto *textLabel = new QLabel(text, button);
    textLabel->setObjectName(danger ? QStringLiteral("dangerSmall") : QStringLiteral("small"));
    textLabel->setAlignment(Qt::AlignHCenter);
    textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->addWidget(iconLabel, 0, Qt::AlignHCenter);
    box->addWidget(textLabel, 0, Qt::AlignHCenter);
    // QPushButton computes its size from its own text and icon, both unset here, so the height for
    // the two labels is given by hand; the accessible name is set for the same reason.
    button->setMinimumHeight(64);
    button->setAccessibleName(text);
    return button;
}

QLabel *namedLabel(const QString &text, const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString lastSeenText(const Person &person, const QJsonObject &user)
{
    return lastSeenText(person, user, Clock::instance().now());
}

// The order of the checks matters: a bot shows no presence, being online in either source beats a
// stored time, and a hidden or unreadable time gives the same vague phrase. Days are calendar days
// in local time: someone seen at 23:50 reads "вчера" at 00:10, though 20 minutes have passed.
QString lastSeenText(const Person &person, const QJsonObject &user, const QDateTime &now)
{
    if (person.isBot)
        return QStringLiteral("бот");
    if (person.isOnline || user.value(QStringLiteral("isOnline")).toBool())
        return QStringLiteral("в сети");
    if (user.value(QStringLiteral("lastSeenHidden")).toBool())
        return QStringLiteral("был(а) недавно");
    const QDateTime t = parseTime(user.value(QStringLiteral("lastSeenAt")).toString()).toLocalTime();
    if (!t.isValid())
        return QStringLiteral("был(а) недавно");
    const QDate today = now.toLocalTime().date();
    const QString clock = t.toString(QStringLiteral("HH:mm"));
    if (t.date() == today)
        return QStringLiteral("был(а) в ") + clock;
    if (t.date() == today.addDays(-1))
        return QStringLiteral("был(а) вчера в ") + clock;
    return QStringLiteral("был(а) ") + QLocale(QLocale::Russian).toString(t.date(), QStringLiteral("d MMMM"))
           + QStringLiteral(" в ") + clock;
}

// The form follows the last digit, except that 11 to 14 take many: 21 gives one, 22 gives few,
// while 0, 12 and 111 give many. The sign is ignored for the choice but still printed.
QString plural(int n, const QString &one, const QString &few, const QString &many)
{
    const int m10 = std::abs(n) % 10, m100 = std::abs(n) % 100;
    const QString &form = (m10 == 1 && m100 != 11) ? one
                          : (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) ? few
                                                                               : many;
    return QStringLiteral("%1 %2").arg(n).arg(form);
}

std::function<void()> copyAction(const QString &text)
{
    return [text] { QApplication::clipboard()->setText(text, QClipboard::Clipboard); };
}

// An ordinary member gets an empty string, for which MemberRow draws no role and leaves the space
// to the name.
QString memberRoleText(const Person &person, bool channel)
{
    if (person.role == QLatin1String("Owner"))
        return channel ? QStringLiteral("владелец") : QStringLiteral("создатель");
    if (person.role == QLatin1String("Admin"))
        return QStringLiteral("админ");
    return {};
}

QString birthDateText(const QString &birthDate, const QDate &today)
{
    const QDateTime parsed = parseTime(birthDate);
    if (!parsed.isValid())
        return {};
    // The date as written: a midnight UTC birthday must not move to the day before in the west.
    const QDate date = parsed.toUTC().date();
    QString text = QLocale(QLocale::Russian).toString(date, QStringLiteral("d MMMM yyyy"));
    int age = today.year() - date.year();
    // Takes a year off when the birthday is still ahead: born 20 May 1990, on 10 May 2024 the
    // difference of 34 drops to 33 and the text ends in "(33 года)". An age below 1 or above 119
    // is left out, which also covers dates in the future.
    if (today.month() < date.month() || (today.month() == date.month() && today.day() < date.day()))
        --age;
    if (age >= 1 && age <= 119)
        text += QStringLiteral(" (%1)").arg(plural(age, QStringLiteral("год"), QStringLiteral("года"), QStringLiteral("лет")));
    return text;
}

} // namespace profile
