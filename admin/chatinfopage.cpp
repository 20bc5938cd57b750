// The chat's own pages of the administration dialog: details (photo, name, description, deleting
// the chat), type and links (public or closed, the permanent link, the invite link) and settings
// (comments, protected content, auto-delete, topics).

#include "admin/managechatdialog.h"

#include "core/api.h"
#include "core/serviceaddress.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

namespace {

// Builds three pages, each from a copy of the chat taken when the page is made. The details page
// collects its changes and sends them together on saving; an uploaded photo waits in photoUrl
// until then. The switches on the other two pages send a request as soon as they are changed,
// while the permanent link has its own save button. Controls get their starting values before
// their signals are connected, so opening a page changes nothing. Switches that use the chat's own
// PUT add the current name, description and photo to the request.
constexpr int RightInvite = 0x10;

// Returns a copy, so pages and handlers don't hold a pointer into the store. An unknown id gives
// an empty Chat, with which the pages can still be built.
Chat chatCopy(const QString &id)
{
    const Chat *c = Store::instance()->chat(id);
    return c ? *c : Chat();
}

// The details that accompany a switch sent through the chat's own PUT: the chat as the store
// holds it now, so a name or photo saved on the details page since the dialog opened is kept.
// The page's copy stands in only when the chat has left the store.
QJsonObject currentDetails(const QString &chatId, const Chat &pageCopy)
{
    const Chat *now = Store::instance()->chat(chatId);
    const Chat &c = now ? *now : pageCopy;
    return QJsonObject{{"name", c.name}, {"description", c.description}, {"avatarUrl", c.avatarUrl}};
}

} // namespace

// Sets the members nameEdit, descriptionEdit, avatar and photoUrl that saveInfo reads, so the page
// has to exist before anything is saved.
QWidget *ManageChatDialog::infoPage()
{
    const Chat c = chatCopy(chatId);
    QBoxLayout *body = nullptr;
    QScrollArea *area = makePage(QStringLiteral("Сведения"), &body);
    QWidget *page = area->widget();
    // Starts as the present address, so saving without choosing a photo sends the same one back.
    photoUrl = c.avatarUrl;

    auto *photoRow = new QHBoxLayout;
    avatar = new QLabel(page);
    avatar->setFixedSize(88, 88);
    avatar->setPixmap(avatarPixmap(photoUrl, c.name, c.id, 88));
    photoRow->addWidget(avatar);
    photoRow->addSpacing(14);
    auto *change = new QPushButton(QStringLiteral("Сменить снимок"), page);
    photoRow->addWidget(change, 0, Qt::AlignVCenter);
    photoRow->addStretch(1);
    body->addLayout(photoRow);
    connect(change, &QPushButton::clicked, this, &ManageChatDialog::changePhoto);
    // Repaints on any picture that arrives, without checking which one it is. With the label as
    // context, the connection ends when the label is destroyed.
    connect(Images::instance(), &Images::ready, avatar, [this, c] { repaintPhoto(c); });

    body->addWidget(heading(QStringLiteral("Название"), page));
    nameEdit = new QLineEdit(c.name, page);
    nameEdit->setMaxLength(64);
    body->addWidget(nameEdit);
    body->addWidget(heading(QStringLiteral("Описание"), page));
    descriptionEdit = new QPlainTextEdit(c.description, page);
    descriptionEdit->setFixedHeight(110);
    body->addWidget(descriptionEdit);

    auto *saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    auto *save = new QPushButton(QStringLiteral("Сохранить"), page);
    save->setObjectName(QStringLiteral("primary"));
    saveRow->addWidget(save);
    body->addLayout(saveRow);
    connect(save, &QPushButton::clicked, this, &ManageChatDialog::saveInfo);

    // Only the owner gets the delete button; for others it isn't created at all.
    if (c.myRole == QLatin1String("Owner")) {
        body->addSpacing(20);
        auto *remove = new QPushButton(c.isChannel() ? QStringLiteral("Удалить канал") : QStringLiteral("Удалить группу"), page);
        remove->setObjectName(QStringLiteral("danger"));
        remove->setIcon(tintedIcon(QStringLiteral("delete"), Theme::instance().danger));
        body->addWidget(remove, 0, Qt::AlignLeft);
        connect(remove, &QPushButton::clicked, this, [this, c] { confirmDelete(c); });
    }
    body->addStretch(1);
    return area;
}

// Draws photoUrl rather than the chat's own address, so a freshly uploaded photo is shown before
// it is saved. The chat only supplies the name and id.
void ManageChatDialog::repaintPhoto(const Chat &chat)
{
    if (avatar)
        avatar->setPixmap(avatarPixmap(photoUrl, chat.name, chat.id, 88));
}

void ManageChatDialog::changePhoto()
{
    // A child of the dialog: it goes with the dialog (and its account) without answering.
    auto *picker = new QFileDialog(this, QStringLiteral("Снимок"), QString(), QStringLiteral("Снимки (*.jpg *.jpeg *.png *.webp)"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFileMode(QFileDialog::ExistingFile);
    // Emitted when a file is accepted, so cancelling the picker uploads nothing.
    connect(picker, &QFileDialog::fileSelected, this, &ManageChatDialog::uploadPhoto);
    picker->open();
}

// Uploads the file and keeps the returned address in photoUrl. The chat itself is unchanged until
// saveInfo sends that address.
void ManageChatDialog::uploadPhoto(const QString &file)
{
    if (file.isEmpty())
        return;
    status->setText(QStringLiteral("Загружаем снимок…"));
    const Chat c = chatCopy(chatId);
    // The upload can outlast the dialog, so its callback has to check that the dialog still exists
    // before using it.
    QPointer<ManageChatDialog> self(this);
    Api::instance()->upload(QStringLiteral("/files/upload"), file, QStringLiteral("file"), [self, c](const QString &url) {
        if (!self)
            return;
        // An empty address is how the upload reports failure. photoUrl then keeps its previous
        // value, and saving still works with it.
        if (url.isEmpty()) {
            self->status->setText(QStringLiteral("Снимок не загрузился"));
            return;
        }
        // Has to be set before repaintPhoto, which reads it.
        self->photoUrl = url;
        self->repaintPhoto(c);
        self->status->setText(QStringLiteral("Снимок загружен — нажмите «Сохранить»"));
    });
}

void ManageChatDialog::saveInfo()
{
    const QString name = nameEdit->text().trimmed();
    // Tested after trimming, so a name of nothing but spaces is refused and no request is sent.
    if (name.isEmpty()) {
        status->setText(QStringLiteral("Нужно название"));
        return;
    }
    // All three details go in one request, changed or not.
    const QJsonObject body{{"name", name},
                           {"description", descriptionEdit->toPlainText().trimmed()},
                           {"avatarUrl", photoUrl}};
    send(QStringLiteral("PUT"), chatPath(), body, [this](const Reply &) { flash(QStringLiteral("Сохранено")); });
}

// Asks first and deletes only in the confirmation handler. The given chat serves the wording of
// the question; what is deleted is the dialog's own chatId.
void ManageChatDialog::confirmDelete(const Chat &chat)
{
    const bool channel = chat.isChannel();
    QuestionCard::confirm(this, channel ? QStringLiteral("Удалить канал?") : QStringLiteral("Удалить группу?"),
                          QStringLiteral("«%1» исчезнет у всех вместе с перепиской. Вернуть будет нельзя.").arg(chat.name),
                          QStringLiteral("Удалить"), [this] {
                              Store::instance()->deleteChat(chatId);
                              // Closes the administration dialog, since the chat it manages is
                              // being deleted.
                              accept();
                          }, QuestionCard::Danger);
}

QWidget *ManageChatDialog::typePage()
{
    const Chat c = chatCopy(chatId);
    const bool channel = c.isChannel();
    QBoxLayout *body = nullptr;
    QScrollArea *area = makePage(channel ? QStringLiteral("Тип канала") : QStringLiteral("Тип группы"), &body);
    QWidget *page = area->widget();

    // Makes the two buttons exclusive: checking one unchecks the other.
    auto *kinds = new QButtonGroup(page);
    auto *publicButton = new QRadioButton(channel ? QStringLiteral("Публичный канал") : QStringLiteral("Публичная группа"), page);
    auto *closed = new QRadioButton(channel ? QStringLiteral("Закрытый канал") : QStringLiteral("Закрытая группа"), page);
    kinds->addButton(publicButton);
    kinds->addButton(closed);
    (c.isPublic ? publicButton : closed)->setChecked(true);
    body->addWidget(publicButton);
    body->addWidget(mutedLabel(QStringLiteral("Найти можно в поиске, вступить — по ссылке, без приглашения."), page));
    body->addWidget(closed);
    body->addWidget(mutedLabel(QStringLiteral("Попасть можно только по приглашению."), page));
    // One connection covers both directions. Choosing the closed kind unchecks this button and
    // gives on = false, choosing the public kind gives on = true, so a change sends one request.
    // Connecting the other button as well would send two.
    connect(publicButton, &QRadioButton::toggled, this, [this, c](bool on) {
        QJsonObject request = currentDetails(chatId, c);
        request.insert("isPublic", on);
        send(QStringLiteral("PUT"), chatPath(), request, [this](const Reply &) { flash(QStringLiteral("Тип изменён")); });
    });

    body->addWidget(heading(QStringLiteral("Постоянная ссылка"), page));
    auto *linkRow = new QHBoxLayout;
    QString host = baseUrl();
    const int scheme = host.indexOf(QLatin1String("//"));
    if (scheme >= 0)
        host = host.mid(scheme + 2);
    // Only a label in front of the field: the request below carries the last part of the link, not
    // this prefix.
    auto *prefix = new QLabel(host + QStringLiteral("/c/"), page);
    prefix->setObjectName(QStringLiteral("muted"));
    linkRow->addWidget(prefix);
    auto *link = new QLineEdit(c.publicLink, page);
    link->setObjectName(QStringLiteral("publicLink"));
    link->setMaxLength(32);
    link->setPlaceholderText(QStringLiteral("латиница, цифры и «_»"));
    linkRow->addWidget(link, 1);
    auto *saveLink = new QPushButton(QStringLiteral("Сохранить"), page);
    linkRow->addWidget(saveLink);
    body->addLayout(linkRow);
    // The text is sent trimmed and with no check for emptiness, so clearing the field and saving
    // sends an empty link.
    connect(saveLink, &QPushButton::clicked, this, [this, link] {
        send(QStringLiteral("PUT"), chatPath(QStringLiteral("/link")), QJsonObject{{"link", link->text().trimmed()}},
             [this](const Reply &) { flash(QStringLiteral("Ссылка сохранена")); });
    });

    // Without the invite right neither the field nor its buttons are made, and the link isn't
    // requested.
    if (canManage(c, RightInvite)) {
        body->addWidget(heading(QStringLiteral("Ссылка-приглашение"), page));
        auto *invite = new QLineEdit(page);
        invite->setObjectName(QStringLiteral("inviteLink"));
        invite->setReadOnly(true);
        invite->setPlaceholderText(QStringLiteral("Загружаем…"));
        body->addWidget(invite);
        QPointer<QLineEdit> field(invite);
        // Used when the page is built and again after a reset. It holds the field through a
        // QPointer, because a reply may come after the page is gone.
        const auto loadInvite = [this, field] {
            const auto show = [field](const Reply &reply) {
                if (field)
                    field->setText(reply.ok() ? reply.data().toObject().value("url").toString() : QString());
            };
            // Success and failure share one handler, which empties the field if the reply isn't
            // ok.
            send(QStringLiteral("GET"), chatPath(QStringLiteral("/invite")), {}, show, show);
        };
        loadInvite();
        auto *inviteRow = new QHBoxLayout;
        auto *copy = new QPushButton(QStringLiteral("Скопировать"), page);
        auto *reset = new QPushButton(QStringLiteral("Сбросить"), page);
        reset->setObjectName(QStringLiteral("danger"));
        reset->setToolTip(QStringLiteral("Старая ссылка перестанет работать"));
        inviteRow->addWidget(copy);
        inviteRow->addWidget(reset);
        inviteRow->addStretch(1);
        body->addLayout(inviteRow);
        connect(copy, &QPushButton::clicked, this, [this, invite] {
            QGuiApplication::clipboard()->setText(invite->text(), QClipboard::Clipboard);
            status->setText(QStringLiteral("Скопировано"));
        });
        // Deleting the invite makes the old link stop working. Its success handler then requests
        // the link again, so the field doesn't keep showing the deleted one.
        connect(reset, &QPushButton::clicked, this, [this, loadInvite] {
            send(QStringLiteral("DELETE"), chatPath(QStringLiteral("/invite")), {}, [this, loadInvite](const Reply &) {
                loadInvite();
                status->setText(QStringLiteral("Новая ссылка готова, старая больше не работает"));
            });
        });
    }
    body->addStretch(1);
    return area;
}

// Each control here sends its own request when it is changed; there is no save button. Comments
// are offered for channels only, topics for everything else.
QWidget *ManageChatDialog::settingsPage()
{
    const Chat c = chatCopy(chatId);
    QBoxLayout *body = nullptr;
    QScrollArea *area = makePage(QStringLiteral("Настройки"), &body);
    QWidget *page = area->widget();

    if (c.isChannel()) {
        auto *comments = new QCheckBox(QStringLiteral("Комментарии под постами"), page);
        // Set before toggled is connected; the other way round, opening the page could send a
        // request.
        comments->setChecked(c.allowComments);
        body->addWidget(comments);
        body->addWidget(mutedLabel(QStringLiteral("Подписчики смогут обсуждать посты в ветке под каждым."), page));
        connect(comments, &QCheckBox::toggled, this, [this, c](bool on) {
            // allowComments goes through the chat's own PUT, so the details have to accompany it.
            // The settings below have addresses of their own and send just their value.
            QJsonObject request = currentDetails(chatId, c);
            request.insert("allowComments", on);
            send(QStringLiteral("PUT"), chatPath(), request, [this, on](const Reply &) {
                flash(on ? QStringLiteral("Комментарии включены") : QStringLiteral("Комментарии выключены"));
            });
        });
    }

    auto *protect = new QCheckBox(QStringLiteral("Запретить копирование и пересылку"), page);
    protect->setChecked(c.protectedContent);
    body->addWidget(protect);
    body->addWidget(mutedLabel(QStringLiteral("Сообщения нельзя будет скопировать, переслать и снять экран на телефоне."), page));
    connect(protect, &QCheckBox::toggled, this, [this](bool on) {
        send(QStringLiteral("PUT"), chatPath(QStringLiteral("/protected")), QJsonObject{{"enabled", on}},
             [this](const Reply &) { flash(QStringLiteral("Сохранено")); });
    });

    body->addWidget(heading(QStringLiteral("Автоудаление сообщений"), page));
    auto *autoDelete = new QComboBox(page);
    autoDelete->setObjectName(QStringLiteral("autoDelete"));
    // The numbers are seconds: 86400 is 24 × 3600, 604800 is seven such days and 2592000 is
    // thirty. They are stored as item data and sent as they stand.
    const QList<QPair<QString, int>> choices{{QStringLiteral("Выключено"), 0},
                                             {QStringLiteral("Через сутки"), 86400},
                                             {QStringLiteral("Через неделю"), 604800},
                                             {QStringLiteral("Через месяц"), 2592000}};
    for (const auto &[text, seconds] : choices)
        autoDelete->addItem(text, seconds);
    // findData gives -1 for a duration that isn't among the choices; the box then stands on its
    // first entry, and nothing is sent for that.
    const int current = autoDelete->findData(c.autoDeleteSeconds);
    autoDelete->setCurrentIndex(current < 0 ? 0 : current);
    body->addWidget(autoDelete);
    body->addWidget(mutedLabel(QStringLiteral("Новые сообщения исчезнут у всех через выбранное время."), page));
    // activated reports only what the user picks, unlike currentIndexChanged, which
    // setCurrentIndex would trigger too.
    connect(autoDelete, &QComboBox::activated, this, [this, autoDelete] {
        send(QStringLiteral("PUT"), chatPath(QStringLiteral("/auto-delete")),
             QJsonObject{{"seconds", autoDelete->currentData().toInt()}},
             [this](const Reply &) { flash(QStringLiteral("Сохранено")); });
    });

    if (!c.isChannel()) {
        body->addSpacing(6);
        auto *topics = new QCheckBox(QStringLiteral("Темы"), page);
        topics->setChecked(c.hasTopics);
        body->addWidget(topics);
        body->addWidget(mutedLabel(QStringLiteral("Переписка делится на разделы со своими названиями. Прежняя история останется в «Общем»."), page));
        QPointer<QCheckBox> box(topics);
        // The box changes before the service has agreed, so a refusal has to put it back. That is
        // why this switch passes a failure handler of its own.
        connect(topics, &QCheckBox::toggled, this, [this, box](bool on) {
            send(QStringLiteral("POST"), chatPath(QStringLiteral("/topics/enabled")), QJsonObject{{"enabled", on}},
                 [this, on](const Reply &) { flash(on ? QStringLiteral("Темы включены") : QStringLiteral("Темы выключены")); },
                 [this, box, on](const Reply &reply) {
                     if (box) {
                         // Without the blocker, putting the box back would emit toggled again: a
                         // refused switch to on would at once send a request for off.
                         const QSignalBlocker quiet(box);
                         box->setChecked(!on);
                     }
                     // Called last and regardless of the box, so the reason is shown even if the
                     // box is already gone.
                     showError(reply);
                 });
        });
    }
    body->addStretch(1);
    return area;
}
