// The VIP page: the subscription state, the buy or extend button (the shop bot), the badge, the
// ring and the status rows (locked without VIP), and what VIP gives with the service's limits.
#include "settings/vippage.h"
#include "core/accountsession.h"

#include "settings/ringsheet.h"
#include "settings/settingskit.h"
#include "settings/settingswindow.h"

#include "core/api.h"
#include "core/clock.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// Picks the Russian word form from the last digits of n, ignoring the sign: 1 and 21 take one, 2
// and 34 take few, 5, 20 and 0 take many. Only the word comes back; callers put the number in
// front themselves.
QString russianPlural(qint64 n, const QString &one, const QString &few, const QString &many)
{
    const qint64 a = n < 0 ? -n : n;
    // Has to run before the last-digit tests: 11 to 14 end in 1 to 4 but take many, so 12 would
    // otherwise come out as few. The remainder by 100 also covers 111 and 212.
    if (a % 100 >= 11 && a % 100 <= 14)
        return many;
    if (a % 10 == 1)
        return one;
    if (a % 10 >= 2 && a % 10 <= 4)
        return few;
    return many;
}

// Reads one whole-number limit. The key is looked up as a single flat name, so the dots in
// "file.vip" do not descend into nested objects. A member that is absent, null or not a number
// gives the fallback, and a fraction is cut toward zero (1.9 becomes 1).
qint64 limitOf(const QJsonObject &limits, const char *key, qint64 fallback)
{
    const QJsonValue v = limits.value(QLatin1String(key));
    return v.isDouble() ? qint64(std::trunc(v.toDouble())) : fallback;
}

// The header: the user's photo with the ring and the name with its badge, or the VIP mark.
class VipHead : public QWidget
{
public:
    // The VIP state is fixed when the widget is made: a later change of the user repaints the
    // name, photo and ring, but does not switch between the two looks. All three connections use
    // this widget as context, so they end with it.
    VipHead(bool vip, QWidget *parent)
        : QWidget(parent)
        , vip(vip)
    {
        setFixedHeight(140);
        // Pictures can finish loading after the first paint, so the header paints again when one
        // is ready.
        connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
        connect(Store::instance(), &Store::meChanged, this, qOverload<>(&QWidget::update));
        // A tick of the ring clock repaints only the region the rings occupy, not the whole header
        // with its text, and a tick that yields no region asks for no paint.
        connect(ringTimer(), &Timer::timeout, this, [this] {
            if (const QRegion rings = takeRingRegion(this); !rings.isEmpty())
                update(rings);
        });
    }
    ~VipHead() override = default;

    // Selects the branch in paintEvent: the premium mark when false, the user's avatar and name
    // when true.
    bool vip = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &t = Theme::instance();
        const Person &me = Store::instance()->me;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Centred horizontally: at a width of 400 the disc runs from x = 152 to 248. It ends at y
        // = 102, which leaves the name its own band from 110 to 136 within the fixed height of
        // 140.
        const QRectF disc(width() / 2.0 - 48, 6, 96, 96);
        if (!vip) {
            // A faint tint of the text colour (14 of 255) instead of a fixed grey, so the disc
            // follows the theme.
            QColor fill = t.text;
            fill.setAlpha(14);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(disc);
            paintIcon(&p, QRectF(disc.center() - QPointF(22, 22), QSizeF(44, 44)), QStringLiteral("premium"), t.subtext);
            return;
        }
        // The inset of 5 on each side gives the avatar an 86 by 86 rectangle inside the 96 disc. A
        // user who has picked no colours is painted with the "default" ring.
        paintAvatar(&p, disc.adjusted(5, 5, -5, -5), me.avatarUrl, me.displayName, me.id,
                    me.ringColors.isEmpty() ? QStringLiteral("default") : me.ringColors);
        const QFont font = t.font(17, 700);
        p.setFont(font);
        const double nw = QFontMetricsF(font).horizontalAdvance(me.displayName);
        // The name and its badge are centred as one unit, so the badge's width is needed before
        // its position is known. paintName reports that width only by painting, hence this first
        // pass into a throwaway image.
        QImage scratch(300, 26, QImage::Format_ARGB32_Premultiplied);
        scratch.fill(Qt::transparent);
        double mw = 0;
        {
            QPainter sp(&scratch);
            mw = paintName(&sp, 0, QRectF(0, 0, 0, 26), me);
        }
        // With a width of 400, a name of 100 and a badge of 20, x is 140: the name fills 140 to
        // 240 and the badge starts at 240. Both passes must use the same height and person, or the
        // measured width would not match the painted one.
        const double x = (width() - nw - mw) / 2;
        p.setPen(t.text);
        // The 2 extra pixels keep rounding of the measured width from cutting the last letter.
        p.drawText(QRectF(x, 110, nw + 2, 26), Qt::AlignLeft | Qt::AlignVCenter, me.displayName);
        paintName(&p, x + nw, QRectF(x, 110, 0, 26), me);
    }
};

} // namespace

QString coinWord(qint64 n)
{
    return russianPlural(n, QStringLiteral("монета"), QStringLiteral("монеты"), QStringLiteral("монет"));
}

namespace vip {

// Seconds are shown below a minute, and the full plural word is used only for whole minutes: 60
// gives "1 минута", 61 gives "1 мин 1 с". There is no unit above minutes, so 3600 reads "60
// минут".
QString durationText(qint64 s)
{
    if (s < 60)
        return QStringLiteral("%1 с").arg(s);
    const qint64 m = s / 60, r = s % 60;
    if (r != 0)
        return QStringLiteral("%1 мин %2 с").arg(m).arg(r);
    return QStringLiteral("%1 %2").arg(m).arg(russianPlural(m, QStringLiteral("минута"), QStringLiteral("минуты"),
                                                            QStringLiteral("минут")));
}

// Switches to days only for exact multiples of 24: 36 stays "36 часов", while 72 becomes "3
// суток". Exactly 24 is written without a number.
QString hoursText(qint64 h)
{
    if (h == 24)
        return QStringLiteral("сутки");
    if (h % 24 != 0)
        return QStringLiteral("%1 %2").arg(h).arg(russianPlural(h, QStringLiteral("час"), QStringLiteral("часа"),
                                                                QStringLiteral("часов")));
    const qint64 d = h / 24;
    const qint64 a = d < 0 ? -d : d;
    // The noun for days has just two forms here, so russianPlural is not used. 504 hours make 21
    // days and take "сутки"; 264 hours make 11 and take "суток", because 11 to 14 are excluded as
    // they are there.
    const bool one = a % 10 == 1 && !(a % 100 >= 11 && a % 100 <= 14);
    return QStringLiteral("%1 %2").arg(d).arg(one ? QStringLiteral("сутки") : QStringLiteral("суток"));
}

} // namespace vip

// The number and order of the rows do not depend on the limits; only the subtitles for files,
// circles and stories do. vipPage relies on this when it pairs a second list with the rows already
// on screen, so a perk must not be added or dropped according to a limit.
QList<VipPerk> vipPerks(const QJsonObject &limits)
{
    using vip::durationText;
    using vip::hoursText;
    // Each limit falls back separately, so a partial answer still gives complete texts. With an
    // empty object the file row reads "До 500 МБ вместо 100".
    const qint64 fileVip = limitOf(limits, "file.vip", 500), fileRegular = limitOf(limits, "file.regular", 100);
    const qint64 circleVip = limitOf(limits, "circle.seconds.vip", 120);
    const qint64 circleRegular = limitOf(limits, "circle.seconds.regular", 60);
    const qint64 storyVip = limitOf(limits, "story.lifetime.vip.hours", 48);
    const qint64 story = limitOf(limits, "story.lifetime.hours", 24);
    return {
        {QStringLiteral("add-react"), QStringLiteral("Значок рядом с именем"),
         QStringLiteral("Смайлик или картинка из набора — видна всем собеседникам")},
        {QStringLiteral("ring"), QStringLiteral("Цветная обводка снимка"),
         QStringLiteral("Готовый набор или свои цвета, от двух до шести")},
        {QStringLiteral("clip"), QStringLiteral("Файлы крупнее"), QStringLiteral("До %1 МБ вместо %2").arg(fileVip).arg(fileRegular)},
        {QStringLiteral("video"), QStringLiteral("Кружки длиннее"),
         QStringLiteral("До %1 вместо %2").arg(durationText(circleVip), durationText(circleRegular))},
        {QStringLiteral("stories"), QStringLiteral("Истории живут дольше"),
         QStringLiteral("%1 вместо %2").arg(hoursText(storyVip), hoursText(story))},
        {QStringLiteral("transcribe"), QStringLiteral("Расшифровка голосовых"),
         QStringLiteral("Голосовое превращается в текст — когда слушать неудобно")},
        {QStringLiteral("volume"), QStringLiteral("Озвучка сообщений"),
         QStringLiteral("Сообщение читается голосом — когда смотреть неудобно")},
        {QStringLiteral("translate"), QStringLiteral("Перевод сообщений"),
         QStringLiteral("Чужой язык переводится прямо в переписке")},
        {QStringLiteral("alarm"), QStringLiteral("Отложенная отправка"),
         QStringLiteral("Сообщение уходит в назначенное время, даже если компьютер выключен")},
        {QStringLiteral("smile"), QStringLiteral("Наборы для VIP"),
         QStringLiteral("Наклейки и смайлики, открытые только обладателям подписки")},
        {QStringLiteral("hidden"), QStringLiteral("Видеть скрытое время в сети"),
         QStringLiteral("Точное время в сети — даже у тех, кто его скрыл")},
    };
}

// Builds the page once from the user's data at that moment; the rows do not follow later changes
// by themselves. A non-empty expiry text decides that VIP is on, and that one flag drives the
// header, the button's caption and whether the rows can be used.
QWidget *SettingsWindow::vipPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("VIP"), &body);
    QWidget *host = body->parentWidget();
    const Theme &t = Theme::instance();
    const Person &person = Store::instance()->me;
    const QString expiry = vipExpiryText(me);
    const bool vip = !expiry.isEmpty();
    // Row clicks, sheet callbacks and replies run long after this method returns, so they hold a
    // guarded pointer and check it rather than rely on a plain this.
    QPointer<SettingsWindow> self(this);

    body->addWidget(new VipHead(vip, host));
    auto *state = new QLabel(vip ? QStringLiteral("VIP до ") + expiry : QStringLiteral("Подписка не подключена"), host);
    state->setObjectName(QStringLiteral("muted"));
    state->setAlignment(Qt::AlignHCenter);
    state->setStyleSheet(QStringLiteral("font-size: 13px;"));
    body->addWidget(state);
    body->addSpacing(4);
    auto *buy = new QPushButton(vip ? QStringLiteral("Продлить") : QStringLiteral("Купить VIP"), host);
    // The corner radius of 17 in the style sheet is half this height, which makes the ends round;
    // change the two together.
    buy->setFixedSize(132, 34);
    buy->setCursor(Qt::PointingHandCursor);
    buy->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 17px; padding: 0; "
                                      "font-size: 14px; font-weight: 600; }")
                           .arg(t.accent.name()));
    body->addWidget(buy, 0, Qt::AlignHCenter);
    body->addSpacing(14);
    connect(buy, &QPushButton::clicked, this, &SettingsWindow::openShopBot);

    // Created here because saveMe captures it, but added to the layout further down so that it
    // appears under the card and its note.
    auto *status = new QLabel(host);
    status->setObjectName(QStringLiteral("status"));
    status->setAlignment(Qt::AlignHCenter);
    // Guarded apart from the window: the label can go away with its page while the window lives on
    // and a reply is still due.
    QPointer<QLabel> statusLabel(status);
    // Sends just the changed member of the profile and reports the progress in the status label.
    // The row and sheet callbacks each keep a copy of this lambda, so it captures guarded pointers
    // and no references to locals.
    auto saveMe = [self, statusLabel](const QJsonObject &change) {
        if (!self)
            return;
        if (statusLabel)
            statusLabel->setText(QStringLiteral("Сохраняем…"));
        Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"), change,
                                    guarded(self, [self, statusLabel](const Reply &reply) {
                                        if (statusLabel)
                                            statusLabel->setText(reply.ok() ? QStringLiteral("Сохранено") : reply.errorText());
                                        // Both loads run after a failed save as well, so that the
                                        // store's user and the window's own copy are read again
                                        // whatever the outcome.
                                        Store::instance()->loadMe();
                                        self->loadMe();
                                    }));
    };

    QColor tile = t.text;
    tile.setAlpha(14);
    QVBoxLayout *rows = nullptr;
    QFrame *card = cardFrame(host, &rows);
    const QString badge = person.statusEmoji;
    // The last flag is off once a badge is set; in that case the row gets its own "Убрать" button
    // below.
    auto *badgeRow = new Row(QStringLiteral("add-react"), QStringLiteral("Значок рядом с именем"),
                             !vip ? QStringLiteral("Настраивается с VIP")
                                  : (badge.isEmpty() ? QStringLiteral("Не выбран") : QStringLiteral("Виден всем собеседникам")),
                             card, false, vip && badge.isEmpty());
    auto *ringRow = new Row(QStringLiteral("ring"), QStringLiteral("Цвета обводки"),
                            vip ? QStringLiteral("Набор или свои цвета, от двух до шести") : QStringLiteral("Настраивается с VIP"),
                            card, false, vip);
    auto *awayRow = new Row(QStringLiteral("clock"), QStringLiteral("Статус и часы работы"),
                            vip ? QStringLiteral("Автоответ, время работы в профиле") : QStringLiteral("Настраивается с VIP"),
                            card, false, vip);
    for (Row *row : {badgeRow, ringRow, awayRow}) {
        row->setFixedHeight(72);
        row->tile = tile;
        rows->addWidget(row);
    }
    // Click handlers are attached only with VIP. Otherwise the same three rows stay visible, but
    // get a lock and are made inert.
    if (vip) {
        if (!badge.isEmpty()) {
            badgeRow->badge = badge;
            badgeRow->button = QStringLiteral("Убрать");
            badgeRow->onButton = [saveMe] { saveMe(QJsonObject{{"statusEmoji", QString()}}); };
        }
        badgeRow->onClick = [self, saveMe] {
            if (!self)
                return;
            // The sheet is built on the top-level window, not on this page. It passes the chosen
            // text to saveMe, so choosing and removing a badge share one path. Focus is set last,
            // once the sheet is shown and raised.
            auto *sheet = new BadgeSheet(self->window(), [saveMe](const QString &text) {
                saveMe(QJsonObject{{"statusEmoji", text}});
            });
            AccountSession::adopt(sheet);
            sheet->show();
            sheet->raise();
            sheet->setFocus();
        };
        // The same fallback as in VipHead, so the row's ring matches the one around the photo.
        ringRow->ring = person.ringColors.isEmpty() ? QStringLiteral("default") : person.ringColors;
        ringRow->badge = badge;
        ringRow->onClick = [self, saveMe] {
            if (!self)
                return;
            auto *sheet = new RingSheet(self->window(), [saveMe](const QString &spec) {
                saveMe(QJsonObject{{"vipRingColors", spec}});
            });
            AccountSession::adopt(sheet);
            sheet->show();
            sheet->raise();
            sheet->setFocus();
        };
        // The page is built at the click, not together with this one.
        awayRow->onClick = [self] {
            if (self)
                self->push(self->awayPage());
        };
    } else {
        for (Row *row : {badgeRow, ringRow, awayRow}) {
            row->trailIcon = QStringLiteral("lock");
            row->trailColor = t.muted;
            makeInert(row);
        }
    }
    body->addWidget(card);
    body->addWidget(mutedLabel(QStringLiteral("Пока VIP действует, значок и обводка видны всем. Когда срок выйдет, они "
                                              "скроются, но не пропадут — вернутся после продления."),
                               host));
    body->addWidget(status);
    body->addSpacing(10);
    body->addWidget(capsLabel(QStringLiteral("Что даёт VIP"), host));
    QVBoxLayout *perkRows = nullptr;
    QFrame *perkCard = cardFrame(host, &perkRows);
    // Shared with the reply handler, which needs the list after this method has returned. The
    // guarded entries turn null if a row is deleted first.
    auto perks = std::make_shared<QList<QPointer<Row>>>();
    QColor perkTile = t.accent;
    perkTile.setAlpha(26);
    // Filled from an empty object first: the perks appear at once with the default limits, and
    // stay that way if the request fails.
    for (const VipPerk &perk : vipPerks(QJsonObject())) {
        auto *row = new Row(perk.icon, perk.title, perk.subtitle, perkCard, false, false);
        row->setFixedHeight(64);
        row->tile = perkTile;
        makeInert(row);
        perkRows->addWidget(row);
        perks->append(row);
    }
    body->addWidget(perkCard);
    body->addStretch(1);

    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/limits"), guarded(perkCard, [perks](const Reply &reply) {
        if (!reply.ok())
            return;
        const QList<VipPerk> list = vipPerks(reply.data().toObject());
        // Rows and perks are paired by index. Icons and titles are the same for any limits, so
        // replacing the subtitle is enough, and the rows are kept rather than built anew.
        for (int i = 0; i < perks->size() && i < list.size(); ++i)
            if (Row *row = perks->at(i)) {
                row->subtitle = list.at(i).subtitle;
                row->update();
            }
    }));
    return page;
}
