// The gift dialog: the balance, the service's catalogue in a grid, a confirmation before giving,
// and a gift made of the user's own picture, uploaded as a form.
#include "compose/attach.h"

#include "compose/attachcard.h"
#include "compose/giftgrid.h"
#include "core/navigator.h"
#include "core/api.h"
#include "core/serviceaddress.h"
#include "core/sessionstore.h"
#include "platform/network.h"
#include "store/store.h"
#include "ui/questioncard.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace attach {

namespace {

constexpr int DefaultFee = 150;

std::function<QString(QWidget *)> &picturePicker()
{
    static std::function<QString(QWidget *)> picker;
    return picker;
}

// picked runs with the chosen file, never when the dialog is cancelled or parent is gone.
void choosePicture(QWidget *parent, std::function<void(const QString &path)> picked)
{
    if (picturePicker()) {
        const QString path = picturePicker()(parent);
        if (!path.isEmpty())
            picked(path);
        return;
    }
    // The card's child: it goes with the card.
    auto *dialog = new QFileDialog(parent, QStringLiteral("Картинка для подарка"), QString(),
                                   QStringLiteral("Картинки (*.png *.jpg *.jpeg *.webp *.gif)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QObject::connect(dialog, &QFileDialog::fileSelected, parent, [picked = std::move(picked)](const QString &path) {
        if (!path.isEmpty())
            picked(path);
    });
    dialog->open();
}

QList<QuestionCard::Button> yesNo()
{
    return {{QStringLiteral("Нет"), QuestionCard::No}, {QStringLiteral("Да"), QuestionCard::Yes, QuestionCard::Primary}};
}

void addFormField(NetRequest &request, const QString &name, const QString &value)
{
    NetPart part;
    part.headers = {{"Content-Disposition", QStringLiteral("form-data; name=\"%1\"").arg(name).toUtf8()}};
    part.body = value.toUtf8();
    request.parts.append(part);
}

void sendCatalogueGift(Card *card, const QString &chatId, const QString &recipientId, const Gift &gift);
void uploadCustomGift(Card *card, const QString &chatId, const QString &recipientId, const QString &path);

// The card's questions go with the card (their asker), unanswered.
void notEnoughCoins(QWidget *card, const QString &message)
{
    QuestionCard::inform(card, QStringLiteral("Не хватает монет"),
                         message.isEmpty() ? QStringLiteral("Монет не хватает — пополните их в «Монетах».") : message,
                         [card] {
                             card->close();
                             Navigator::openSettings(Navigator::CoinsPage);
                         });
}

void giveCatalogueGift(Card *card, const QString &chatId, const QString &recipientId, const Gift &gift)
{
    const QString title = gift.title.isEmpty() ? QStringLiteral("подарок") : gift.title;
    QuestionCard::ask(card, QStringLiteral("Подарок"), QStringLiteral("Подарить «%1» за %2 монет?").arg(title).arg(gift.price),
                      yesNo(), [card, chatId, recipientId, gift](int answer) {
        if (answer == QuestionCard::Yes)
            sendCatalogueGift(card, chatId, recipientId, gift);
    });
}

void sendCatalogueGift(Card *card, const QString &chatId, const QString &recipientId, const Gift &gift)
{
    Api::instance()->authorized(
        QStringLiteral("POST"), QStringLiteral("/gifts/send"),
        QJsonObject{{"chatId", chatId}, {"recipientId", recipientId}, {"giftId", gift.id}},
        guarded(card, [card](const Reply &reply) {
            if (reply.ok()) {
                Q_EMIT Store::instance()->problem(QStringLiteral("Подарок отправлен"));
                card->close();
            } else if (reply.body.contains("no_coins")) {
                notEnoughCoins(card, reply.errorText());
            } else {
                const QString text = reply.errorText();
                QuestionCard::inform(card, QStringLiteral("Подарок"),
                                     text.isEmpty() ? QStringLiteral("Не удалось отправить подарок") : text);
            }
        }));
}

void sendCustomGift(Card *card, const QString &chatId, const QString &recipientId, int fee)
{
    choosePicture(card, [card, chatId, recipientId, fee](const QString &path) {
        QuestionCard::ask(card, QStringLiteral("Свой подарок"), QStringLiteral("Подарить свою картинку за %1 монет?").arg(fee),
                          yesNo(), [card, chatId, recipientId, path](int answer) {
            if (answer == QuestionCard::Yes)
                uploadCustomGift(card, chatId, recipientId, path);
        });
    });
}

void uploadCustomGift(Card *card, const QString &chatId, const QString &recipientId, const QString &path)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return;
    }
    NetRequest request;
    request.url = QUrl(baseUrl() + QStringLiteral("/api/gifts/send-custom"));
    request.verb = "POST";
    request.setHeader("User-Agent", userAgent().toUtf8());
    request.setHeader("Authorization", "Bearer " + SessionStore::instance().accessToken.toUtf8());
    addFormField(request, QStringLiteral("chatId"), chatId);
    addFormField(request, QStringLiteral("recipientId"), recipientId);
    NetPart picture;
    picture.headers = {{"Content-Type", QMimeDatabase().mimeTypeForFile(path).name().toUtf8()},
                       {"Content-Disposition", QStringLiteral("form-data; name=\"image\"; filename=\"%1\"")
                                                   .arg(uploadFileName(QFileInfo(path).fileName()))
                                                   .toUtf8()}};
    picture.device = file;
    request.parts.append(picture);
    // Api holds it: one still running when the program ends is freed with Api.
    NetReply *reply = net::send(request, Api::instance());
    // The reply (and with it the form and the open file) must not outlive the card: once the
    // card is gone nobody would read or delete it.
    QPointer<NetReply> pending(reply);
    QObject::connect(card, &QObject::destroyed, reply, [pending](QObject *gone) {
        if (pending) {
            // Aborting finishes the reply at once; the card's handler must not hear it.
            pending->disconnect(gone);
            pending->abort();
            pending->deleteLater();
        }
    });
    QObject::connect(reply, &NetReply::finished, card, [card, reply] {
        reply->deleteLater();
        const int status = reply->status();
        const QByteArray body = reply->readAll();
        if (status >= 200 && status <= 299) {
            Q_EMIT Store::instance()->problem(QStringLiteral("Подарок отправлен"));
            card->close();
            return;
        }
        const QString message = QJsonDocument::fromJson(body).object().value(QStringLiteral("message")).toString();
        if (body.contains("no_coins") || message.contains(QStringLiteral("Купите монеты"))) {
            notEnoughCoins(card, message);
            return;
        }
        QuestionCard::inform(card, QStringLiteral("Свой подарок"),
                             message.isEmpty() ? QStringLiteral("Не удалось отправить подарок") : message);
    });
}

} // namespace

void setPicturePicker(std::function<QString(QWidget *)> picker)
{
    picturePicker() = std::move(picker);
}

QString uploadFileName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        // A quote, a backslash or a line break would end or split the header's quoted value.
        const bool unsafe = c == QLatin1Char('"') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
                            || c == QChar(0x2028) || c == QChar(0x2029);
        out.append(unsafe ? QLatin1Char('_') : c);
    }
    return out;
}

void giveGift(QWidget *from, const QString &chatId, const QString &recipientId)
{
    QWidget *window = from ? from->window() : nullptr;
    if (!window)
        return;
    auto *card = Card::make(window, QStringLiteral("Подарок"), QSize(460, 640));
    card->setObjectName(QStringLiteral("giftDialog"));
    auto *grid = new GiftGrid(card->card, [card, chatId, recipientId](const Gift &gift) {
        giveCatalogueGift(card, chatId, recipientId, gift);
    });
    card->layout->addWidget(grid, 1);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 8, 20, 4);
    auto *custom = new QPushButton(QStringLiteral("Свой подарок — картинкой"), card->card);
    custom->setObjectName(QStringLiteral("customGift"));
    custom->setCursor(Qt::PointingHandCursor);
    row->addWidget(custom, 1);
    card->layout->addLayout(row, 0);

    auto fee = std::make_shared<int>(DefaultFee);
    QObject::connect(custom, &QPushButton::clicked, card, [card, chatId, recipientId, fee] {
        sendCustomGift(card, chatId, recipientId, *fee);
    });

    Api *api = Api::instance();
    api->call(QStringLiteral("GET"), QStringLiteral("/creator/terms"), guarded(card, [custom, fee](const Reply &reply) {
        if (reply.ok()) {
            const int value = reply.data().toObject().value(QStringLiteral("giftFee")).toInt(0);
            if (value > 0)
                *fee = value;
        }
        custom->setText(QStringLiteral("Свой подарок — картинкой за %1 🪙").arg(*fee));
    }));
    api->call(QStringLiteral("GET"), QStringLiteral("/coins"), guarded(grid, [grid](const Reply &reply) {
        if (!reply.ok())
            return;
        grid->balance = reply.data().toObject().value(QStringLiteral("coins")).toInt(0);
        grid->update();
    }));
    api->call(QStringLiteral("GET"), QStringLiteral("/gifts"), guarded(grid, [grid](const Reply &reply) {
        if (reply.ok()) {
            grid->gifts.clear();
            for (const QJsonValue &v : reply.data().toArray())
                grid->gifts.append(Gift::read(v));
            grid->status = QStringLiteral("Подарков пока нет");
        } else {
            const QString text = reply.errorText();
            grid->status = text.isEmpty() ? QStringLiteral("Не удалось загрузить подарки") : text;
        }
        grid->update();
    }));

    card->show();
    card->raise();
}

} // namespace attach
