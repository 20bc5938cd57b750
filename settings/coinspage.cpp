// The coins page: balance, the packs the service sells (bought in the chat with the shop bot),
// what coins are for, the history of movements and the gifts received.
#include "settings/settingswindow.h"

#include "settings/settingskit.h"
#include "settings/vippage.h"

#include "core/api.h"
#include "core/jsonread.h"
#include "services/images.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Empties a layout for refilling. Deleting a layout item does not delete the widget it manages, so
// widgets are scheduled for deletion separately, and nested layouts are emptied first, or their
// widgets would stay behind on the card.
void emptyLayout(QLayout *layout)
{
    // takeAt(0) passes ownership of the item to the caller and shifts the rest down, so index 0 is
    // right on each pass and a null result ends the loop.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        if (QLayout *inner = item->layout())
            emptyLayout(inner);
        delete item;
    }
}

// One gift tile: the picture fitted into 66 px once the image cache has it.
void fillGiftTile(QLabel *tile, const QString &url)
{
    // A null image leaves the tile as it is, so this can be called early and again later. The
    // aspect ratio is kept: a 200x100 picture becomes 66x33, centred in the 76 px tile.
    const QImage image = Images::instance()->get(url);
    if (!image.isNull())
        tile->setPixmap(QPixmap::fromImage(image.scaled(66, 66, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace

// Shared by the buy button and by a successful pack offer. Emitting after close() works even for a
// window that deletes itself on closing, because Qt defers that deletion to the event loop.
void SettingsWindow::openShopBot()
{
    close();
    emit openUser(QStringLiteral("shopbot"));
}

// Builds the whole page at once with placeholders and returns it; the replies to the requests at
// the end fill in the balance, history, packs and gifts later, in whatever order they arrive. Each
// reply writes only to its own card or labels, so one failing leaves the others intact.
QWidget *SettingsWindow::coinsPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("Монеты"), &body);
    QWidget *host = body->parentWidget();
    // Pack rows keep this guarded pointer instead of a plain this, because their offer is answered
    // some time after the click.
    QPointer<SettingsWindow> self(this);

    auto *coin = new QLabel(QStringLiteral("🪙"), host);
    coin->setAlignment(Qt::AlignHCenter);
    coin->setStyleSheet(QStringLiteral("font-size: 64px; font-family: 'Noto Color Emoji', 'Segoe UI Emoji';"));
    body->addWidget(coin);
    auto *balance = new QLabel(QStringLiteral("…"), host);
    balance->setObjectName(QStringLiteral("balance"));
    balance->setAlignment(Qt::AlignHCenter);
    balance->setStyleSheet(QStringLiteral("font-size: 40px; font-weight: 700;"));
    body->addWidget(balance);
    QLabel *caption = mutedLabel(QString(), host);
    caption->setAlignment(Qt::AlignHCenter);
    caption->setStyleSheet(QStringLiteral("font-size: 15px;"));
    body->addWidget(caption);
    body->addSpacing(10);
    auto *buy = new QPushButton(QStringLiteral("Купить монеты"), host);
    buy->setObjectName(QStringLiteral("primary"));
    buy->setCursor(Qt::PointingHandCursor);
    buy->setStyleSheet(QStringLiteral("font-size: 16px; padding: 12px;"));
    connect(buy, &QPushButton::clicked, this, &SettingsWindow::openShopBot);
    body->addWidget(buy);
    body->addWidget(mutedLabel(QStringLiteral("Монетами оплачиваются платные наборы наклеек. Начисляет их владелец "
                                              "приложения — за помощь, за находки в работе, за участие в жизни ВорнАрдис."),
                               host));
    body->addSpacing(8);
    QLabel *packsCaption = capsLabel(QStringLiteral("Наборы монет"), host);
    QVBoxLayout *packRows = nullptr;
    QFrame *packCard = cardFrame(host, &packRows);
    QLabel *packsNote = mutedLabel(QStringLiteral("Оплата банковской картой или через СБП. Бот «Магазин» напишет, как "
                                                  "только монеты будут зачислены."),
                                   host);
    // Hidden explicitly, so showing the page does not reveal them. They take their place in the
    // layout now and appear only if the products reply brings at least one coin pack.
    for (QWidget *w : {static_cast<QWidget *>(packsCaption), static_cast<QWidget *>(packCard),
                       static_cast<QWidget *>(packsNote)}) {
        w->hide();
        body->addWidget(w);
    }
    body->addSpacing(8);

    body->addWidget(capsLabel(QStringLiteral("На что потратить"), host));
    QVBoxLayout *spendRows = nullptr;
    QFrame *spendCard = cardFrame(host, &spendRows);
    // Each line holds the emoji, the title and the explanation, in the order the loop reads them
    // by index. The literals are narrow UTF-8, hence fromUtf8.
    const char *const spend[][3] = {
        {"😺", "Наборы наклеек и смайликов", "Платные — в панели смайликов любого чата"},
        {"🎁", "Свой подарок", "В личном чате: Прикрепить → Подарок → «Свой подарок», 150 монет"},
        {"🎨", "Свой набор наклеек", "Создаётся в приложении на телефоне, после проверки его увидят все"},
    };
    for (const auto &line : spend) {
        auto *row = new Row(QString(), QString::fromUtf8(line[1]), QString::fromUtf8(line[2]), spendCard, false, false);
        row->emoji = QString::fromUtf8(line[0]);
        makeInert(row);
        spendRows->addWidget(row);
    }
    body->addWidget(spendCard);
    body->addSpacing(8);

    body->addWidget(capsLabel(QStringLiteral("История"), host));
    QVBoxLayout *historyRows = nullptr;
    QFrame *historyCard = cardFrame(host, &historyRows);
    historyRows->addWidget(mutedLabel(QStringLiteral("Загрузка…"), historyCard));
    body->addWidget(historyCard);
    body->addSpacing(8);
    body->addWidget(capsLabel(QStringLiteral("Мои подарки"), host));
    QVBoxLayout *giftRows = nullptr;
    QFrame *giftCard = cardFrame(host, &giftRows);
    giftRows->addWidget(mutedLabel(QStringLiteral("Загрузка…"), giftCard));
    body->addWidget(giftCard);
    body->addStretch(1);

    // The handler copies raw pointers to labels and layouts under host, so it must not run once
    // host is gone; that is why it is wrapped with host. On an error the message replaces the
    // loading line, and the balance keeps its dots.
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/coins"), guarded(host, [=](const Reply &reply) {
        const Theme &t = Theme::instance();
        emptyLayout(historyRows);
        if (!reply.ok()) {
            historyRows->addWidget(mutedLabel(reply.errorText(), historyCard));
            return;
        }
        const QJsonObject data = reply.data().toObject();
        // Read as a double because toInt() would give the default for a value beyond the int
        // range.
        const qint64 coins = qint64(data.value(QStringLiteral("coins")).toDouble(0));
        balance->setText(QString::number(coins));
        caption->setText(coinWord(coins));
        const QJsonArray history = data.value(QStringLiteral("history")).toArray();
        // Checked after the balance is set, so an account without movements still shows its coins.
        if (history.isEmpty()) {
            historyRows->addWidget(mutedLabel(
                QStringLiteral("Пока ни одного движения. Здесь будут начисления, покупки и траты."), historyCard));
            return;
        }
        // Fixes the month names to Russian whatever the system locale is, to match the rest of the
        // page.
        const QLocale russian(QLocale::Russian);
        for (const QJsonValue &v : history) {
            const QJsonObject m = v.toObject();
            const int amount = m.value(QStringLiteral("amount")).toInt(0);
            const QColor colour = amount > 0 ? t.online : t.danger;
            auto *line = new QWidget(historyCard);
            auto *l = new QHBoxLayout(line);
            l->setContentsMargins(16, 7, 16, 7);
            auto *mark = new QLabel(line);
            // The wide plus, where the fonts of this system have it.
            const bool widePlus = QFontMetrics(mark->font()).inFontUcs4(0xFF0B);
            mark->setText(amount > 0 ? (widePlus ? QStringLiteral("＋") : QStringLiteral("+")) : QStringLiteral("−"));
            mark->setFixedSize(32, 32);
            mark->setAlignment(Qt::AlignCenter);
            // Each arg() fills the lowest number left, so the name goes to the text colour and the
            // three components to the background: the same colour at alpha 40 of 255, a faint disc
            // behind the sign.
            mark->setStyleSheet(QStringLiteral("border-radius: 16px; font-weight: 700; color: %1; background: rgba(%2,%3,%4,40);")
                                    .arg(colour.name())
                                    .arg(colour.red())
                                    .arg(colour.green())
                                    .arg(colour.blue()));
            l->addWidget(mark);
            l->addSpacing(8);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            const QString reason = jsonString(m, "reason");
            texts->addWidget(new QLabel(reason.isEmpty() ? QStringLiteral("Движение") : reason, line));
            texts->addWidget(mutedLabel(
                russian.toString(parseTime(jsonString(m, "createdAt")).toLocalTime(), QStringLiteral("d MMMM yyyy, HH:mm")),
                line));
            l->addLayout(texts, 1);
            // Only the plus has to be added, as a negative number brings its own sign: 150 gives
            // +150 and -40 gives -40.
            auto *value = new QLabel(amount > 0 ? QStringLiteral("+%1").arg(amount) : QString::number(amount), line);
            value->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(colour.name()));
            l->addWidget(value);
            historyRows->addWidget(line);
        }
    }));

    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/payments/products"), guarded(host, [=](const Reply &reply) {
        // A failure or a switched-off shop is silent: the pack widgets stay hidden, and the buy
        // button above still leads to the bot.
        const QJsonObject data = reply.data().toObject();
        if (!reply.ok() || !data.value(QStringLiteral("enabled")).toBool(false))
            return;
        int packs = 0;
        for (const QJsonValue &v : data.value(QStringLiteral("products")).toArray()) {
            const QJsonObject product = v.toObject();
            if (jsonString(product, "kind") != QLatin1String("coins"))
                continue;
            const qint64 quantity = qint64(product.value(QStringLiteral("quantity")).toDouble(0));
            auto *row = new Row(QString(), QStringLiteral("%1 %2").arg(quantity).arg(coinWord(quantity)), QString(),
                                packCard, false, false);
            // The picture follows the position among coin packs, not the quantity: first, second,
            // then the same one for the rest. Products of another kind were skipped before the
            // counter moves, so they do not shift it.
            row->emoji = packs == 0 ? QStringLiteral("🪙") : packs == 1 ? QStringLiteral("💰") : QStringLiteral("💎");
            // Kopecks are dropped, not rounded: 149.9 is shown as 149.
            row->value = QStringLiteral("%1 ₽").arg(qint64(std::trunc(product.value(QStringLiteral("priceRub")).toDouble(0))));
            const QString id = jsonString(product, "id");
            // The id is copied into the closure, because product is gone when the loop moves on.
            row->onClick = [self, id] {
                if (!self)
                    return;
                // Posts the offer first and opens the chat only on success, which also closes this
                // window. A cancelled request says nothing; any other failure shows its text. The
                // reply handler uses self unchecked and relies on guarded() for that.
                Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/payments/offer"),
                                            QJsonObject{{"product", id}}, guarded(self, [self](const Reply &offer) {
                                                if (offer.ok())
                                                    self->openShopBot();
                                                else if (!offer.cancelled)
                                                    QuestionCard::inform(self, QStringLiteral("Магазин"), offer.errorText());
                                            }));
            };
            packRows->addWidget(row);
            ++packs;
        }
        if (packs > 0) {
            packsCaption->show();
            packCard->show();
            packsNote->show();
        }
    }));

    // The user's own id comes from the service; it still goes into the path only when plain.
    const QString me = pathSegment(Store::instance()->myId());
    // Kept in a variable because it serves both as the reply handler and as a direct call when
    // there is no usable id. A failed request and an empty list end in the same line of text.
    auto fillGifts = [=](const Reply &reply) {
        emptyLayout(giftRows);
        const QJsonArray gifts = reply.ok() ? reply.data().toArray() : QJsonArray();
        if (gifts.isEmpty()) {
            giftRows->addWidget(mutedLabel(QStringLiteral("Подарков пока нет"), giftCard));
            return;
        }
        auto *grid = new QGridLayout;
        grid->setContentsMargins(12, 8, 12, 8);
        grid->setSpacing(6);
        // At most 20 gifts in four columns, so five rows; gift 6 lands in row 1, column 2.
        for (int i = 0; i < gifts.size() && i < 20; ++i) {
            const QJsonObject g = gifts.at(i).toObject();
            const QJsonObject gift = g.value(QStringLiteral("gift")).toObject();
            QString title = jsonString(gift, "title");
            if (title.isEmpty())
                title = QStringLiteral("Подарок");
            QString from = jsonString(g, "senderDisplayName");
            if (from.isEmpty())
                from = jsonString(g, "senderUsername");
            auto *tile = new QLabel(giftCard);
            tile->setFixedSize(76, 76);
            tile->setAlignment(Qt::AlignCenter);
            // The two-argument arg() substitutes both in one pass, so a percent mark with a digit
            // inside a title is not taken for a placeholder.
            tile->setToolTip(QStringLiteral("%1\nот %2").arg(title, from));
            const QString url = jsonString(gift, "imageUrl");
            fillGiftTile(tile, url);
            // Every ready signal refills the tile, whichever picture arrived. With the tile as
            // context the connection ends when the tile is deleted, so the raw pointer in the
            // closure is never used after that.
            QObject::connect(Images::instance(), &Images::ready, tile, [tile, url] { fillGiftTile(tile, url); });
            grid->addWidget(tile, i / 4, i % 4);
        }
        giftRows->addLayout(grid);
    };
    // No request is sent without a plain id, but the handler still runs, so the loading line does
    // not stay forever.
    if (me.isEmpty())
        fillGifts(Reply());
    else
        Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/gifts/user/") + me, guarded(host, fillGifts));
    return page;
}
