// The administration dialog's frame: sections by rights, the page frame and the small functions
// every page shares, the style sheet, request outcomes in the status line, and the two ways to
// open it.

#include "admin/managechatdialog.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/guarded.h"
#include "services/images.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/frame.h"
#include "ui/icons.h"
#include "ui/scrollthumb.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>

#include <utility>

namespace {

// Single bits of myAdminPermissions, so they combine freely: 0xC0 holds the last two without the
// first.
constexpr int RightInfo = 0x1;
constexpr int RightAppoint = 0x40;
constexpr int RightRemove = 0x80;

} // namespace

// Builds the frame first, then one section for each right held. The rights are read from a copy of
// the chat taken here, so a later change of role neither adds nor removes sections in an open
// dialog.
ManageChatDialog::ManageChatDialog(QWidget *parent, const QString &id)
    : QDialog(parent)
    , chatId(id)
{
    const Store *store = Store::instance();
    const Chat c = store->chat(id) ? *store->chat(id) : Chat();
    const bool channel = c.isChannel();
    setWindowTitle(channel ? QStringLiteral("Управление каналом") : QStringLiteral("Управление группой"));
    frame::fitToWindow(this, parent, 0.5, 0.75, QSize(640, 480), QSize(980, 820));

    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    nav = new QListWidget(this);
    nav->setObjectName(QStringLiteral("nav"));
    nav->setFixedWidth(220);
    nav->setIconSize(QSize(20, 20));
    nav->setFocusPolicy(Qt::NoFocus);
    box->addWidget(nav);
    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    pages = new QStackedWidget(this);
    right->addWidget(pages, 1);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("status"));
    status->setContentsMargins(28, 0, 28, 12);
    right->addWidget(status);
    box->addLayout(right, 1);

    // Row numbers depend on the rights held: an admin with only RightRemove finds the ban list at
    // row 0, while the owner of a channel finds it at row 4.
    if (canManage(c, RightInfo)) {
        addSection(QStringLiteral("edit"), QStringLiteral("Сведения"), infoPage());
        addSection(QStringLiteral("link"), channel ? QStringLiteral("Тип канала") : QStringLiteral("Тип группы"), typePage());
        addSection(QStringLiteral("settings"), QStringLiteral("Настройки"), settingsPage());
        if (!channel) {
            addSection(QStringLiteral("person"), QStringLiteral("Права участников"), membersPage());
            if (c.hasTopics)
                addSection(QStringLiteral("group"), QStringLiteral("Темы"), topicsPage());
        }
    }
    if (canManage(c, RightAppoint))
        addSection(QStringLiteral("check"), QStringLiteral("Администраторы"), adminsPage());
    if (canManage(c, RightRemove))
        addSection(QStringLiteral("delete"), QStringLiteral("Чёрный список"), bansPage());
    // Without any right there is still one row and one page, so selecting row 0 below remains
    // valid.
    if (nav->count() == 0) {
        pages->addWidget(makePage(QStringLiteral("Управление")));
        nav->addItem(QStringLiteral("Нет прав"));
    }
    // Connected before the first selection, so that row 0 reaches the page stack by the same route
    // as a later click.
    connect(nav, &QListWidget::currentRowChanged, pages, &QStackedWidget::setCurrentIndex);
    nav->setCurrentRow(0);
    setStyleSheet(manageStyleSheet());
}

ManageChatDialog::~ManageChatDialog() = default;

ManageChatDialog *ManageChatDialog::open(QWidget *parent, const QString &chatId)
{
    // Shown without waiting and deleted when it closes; it goes with its account, and with the
    // parent should that go first.
    auto *dialog = AccountSession::adopt(new ManageChatDialog(parent, chatId));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The qualified name is needed because the static open of this class hides the one in QDialog,
    // which shows the dialog window-modal and returns at once.
    dialog->QDialog::open();
    return dialog;
}

void ManageChatDialog::grabPage(QWidget *parent, const QString &chatId, const QString &path, int row)
{
    auto *dialog = AccountSession::adopt(new ManageChatDialog(parent, chatId));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A row outside the list is ignored and leaves the constructor's choice, row 0, in the
    // picture.
    if (row >= 0 && row < dialog->nav->count())
        dialog->nav->setCurrentRow(row);
    dialog->show();
    // The user may close the dialog before the time is up, which deletes it; the pointer is then
    // null and no picture is saved.
    QPointer<ManageChatDialog> guard(dialog);
    Timer::singleShot(3000, dialog, [guard, path] {
        if (!guard)
            return;
        const QPixmap picture = guard->grab();
        if (!picture.isNull())
            picture.save(path);
        guard->close();
    });
}

// Appends to the list and the stack together. This keeps row n on page n, which the direct
// connection between the two relies on, so nothing may be added to only one of them.
void ManageChatDialog::addSection(const QString &icon, const QString &title, QWidget *page)
{
    nav->addItem(new QListWidgetItem(tintedIcon(icon, Theme::instance().subtext), title));
    pages->addWidget(page);
}

QScrollArea *ManageChatDialog::makePage(const QString &title, QBoxLayout **body)
{
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("page"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(28, 22, 28, 22);
    layout->setSpacing(8);
    auto *caption = new QLabel(title, content);
    caption->setObjectName(QStringLiteral("title"));
    layout->addWidget(caption);
    layout->addSpacing(6);
    // The content must have its layout before it is handed to the scroll area, or it would not
    // show. From here the area owns it.
    area->setWidget(content);
    ScrollThumb::attach(area);
    // A stretch added here for a caller with a body would push that caller's widgets below the
    // empty space, so such callers add it themselves after their last widget.
    if (body)
        *body = layout;
    else
        layout->addStretch(1);
    return area;
}

// The object name, here and in mutedLabel, is what picks the matching rule in manageStyleSheet;
// renaming one side alone loses the styling.
QLabel *ManageChatDialog::heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text.toUpper(), parent);
    label->setObjectName(QStringLiteral("heading"));
    return label;
}

QLabel *ManageChatDialog::mutedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("muted"));
    label->setWordWrap(true);
    return label;
}

// Looks the picture up by everything that affects the painting and paints it only on a miss. The
// cache is shared by all dialogs and has no lock, so this belongs on the GUI thread, as does
// QPixmap itself.
QPixmap ManageChatDialog::avatarPixmap(const QString &url, const QString &name, const QString &colorKey, int size)
{
    // Rows are made again on every chat-list change; the pictures are kept until an image
    // arrives (which may be one of them).
    static QHash<QString, QPixmap> cache;
    // The static initialiser runs once, so repeated calls do not pile up connections.
    static const QMetaObject::Connection dropOnImage =
        QObject::connect(Images::instance(), &Images::ready, Images::instance(), [] { cache.clear(); });
    Q_UNUSED(dropOnImage);
    // The line breaks keep neighbouring parts apart: name "ab" with key "c" differs from name "a"
    // with key "bc". The size is included because one person may be shown at several sizes.
    const QString key = url + QLatin1Char('\n') + name + QLatin1Char('\n') + colorKey + QLatin1Char('\n') + QString::number(size);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();
    // Checked before the insert, so the cache peaks at 4001 pictures; the next miss empties it and
    // starts again at one.
    if (cache.size() > 4000)
        cache.clear();
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is altered and copied. The pixel
        // ratio is set only afterwards, so painting uses raw pixels: size 40 fills 80 x 80, later
        // shown as 40 x 40. Set earlier, the ratio would double the drawing and cut most of it
        // off.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        paintAvatar(&p, QRectF(0, 0, size * 2, size * 2), url, name, colorKey, QString());
    }
    pixmap.setDevicePixelRatio(2);
    cache.insert(key, pixmap);
    return pixmap;
}

// Permissions 0x41 give an admin RightInfo and RightAppoint but not RightRemove, since 0x41 & 0x80
// is 0. The owner's permission bits are never looked at.
bool ManageChatDialog::canManage(const Chat &chat, int right)
{
    if (chat.myRole == QLatin1String("Owner"))
        return true;
    return chat.myRole == QLatin1String("Admin") && (chat.myAdminPermissions & right) != 0;
}

// The colours are written into the returned text, so a theme change shows only after calling this
// again and setting the result.
QString ManageChatDialog::manageStyleSheet()
{
    const Theme &t = Theme::instance();
    const auto rgb = [](const QColor &c) { return c.name(QColor::HexRgb); };
    // The placeholders follow the order of the arguments below: %1 is window, %3 muted, %9
    // selection. Inserting a colour in the middle shifts the numbers after it. Only the selection
    // colour is written with its alpha; the others go through rgb, which drops it.
    return QStringLiteral(
               "QDialog, #page, #body { background: %1; }"
               "QLabel { color: %2; font-size: 14px; }"
               "QLabel#title { font-size: 18px; font-weight: 700; }"
               "QLabel#heading { color: %3; font-size: 12px; font-weight: 600; padding-top: 8px; }"
               "QLabel#muted { color: %3; font-size: 12px; }"
               "QLabel#status { color: %3; font-size: 13px; }"
               "QLineEdit, QPlainTextEdit, QComboBox { background: %4; color: %2; border: none; border-radius: 10px; padding: 8px 12px; font-size: 14px; }"
               "QRadioButton, QCheckBox { color: %2; font-size: 14px; spacing: 10px; padding: 3px 0; }"
               "QPushButton { border: none; border-radius: 10px; padding: 9px 16px; font-size: 14px; font-weight: 600; background: %6; color: %5; }"
               "QPushButton:hover { background: %8; }"
               "QPushButton#primary { background: %5; color: white; }"
               "QPushButton#danger { background: transparent; color: %7; }"
               "QPushButton#danger:hover { background: %8; }"
               "QPushButton#small { padding: 5px 10px; font-size: 13px; }"
               "QFrame#row { background: %6; border-radius: 12px; }"
               "QListWidget#nav { background: %6; border: none; padding: 8px; font-size: 14px; color: %2; outline: none; selection-background-color: %9; selection-color: %5; }"
               "QListWidget#nav::item { padding: 9px 10px; border-radius: 10px; }"
               "QListWidget#nav::item:selected, QListWidget#nav::item:selected:active, QListWidget#nav::item:selected:!active { background: %9; color: %5; }"
               "QComboBox::drop-down { border: none; width: 26px; }"
               "QListWidget#nav::item:hover:!selected { background: %8; }"
               "QListWidget { background: %4; border: none; border-radius: 10px; color: %2; font-size: 14px; }")
        .arg(rgb(t.window), rgb(t.text), rgb(t.muted), rgb(t.popup), rgb(t.accent), rgb(t.panel), rgb(t.danger),
             rgb(t.control), t.selection.name(QColor::HexArgb));
}

void ManageChatDialog::flash(const QString &text)
{
    status->setText(text);
    Store::instance()->loadChats();
    // The text is compared so that an old timer spares a newer message: with "A" at 0 s and "B" at
    // 2 s, the timer of "A" finds "B" at 3 s and leaves it until 5 s.
    QPointer<QLabel> line(status);
    Timer::singleShot(3000, status, [line, text] {
        if (line && line->text() == text)
            line->clear();
    });
}

// On a bad id the tail is dropped as well, because send recognises the failure by a wholly empty
// path.
QString ManageChatDialog::chatPath(const QString &tail) const
{
    const QString segment = pathSegment(chatId);
    return segment.isEmpty() ? QString() : QStringLiteral("/chats/") + segment + tail;
}

void ManageChatDialog::showError(const Reply &reply)
{
    // Unlike the text from flash, an error has no timer and stays until something else is written
    // to the line.
    status->setText(reply.errorText());
}

// Either handler may be empty. A success without ok leaves the status line as it was; a given
// failed replaces showError, so it must report the error itself if the user is to see it.
void ManageChatDialog::send(const QString &verb, const QString &path, const QJsonObject &body,
                            std::function<void(const Reply &)> ok, std::function<void(const Reply &)> failed)
{
    // Catches the empty result of chatPath before a request is made; neither handler runs in this
    // case.
    if (path.isEmpty()) {
        status->setText(QStringLiteral("Неверный идентификатор"));
        return;
    }
    // The handlers are moved into the completion because it runs after this function has returned
    // and its parameters are gone.
    auto done = guarded(this, [this, ok = std::move(ok), failed = std::move(failed)](const Reply &reply) {
        if (reply.ok()) {
            if (ok)
                ok(reply);
        } else if (failed) {
            failed(reply);
        } else {
            showError(reply);
        }
    });
    // The body goes out only with the other verbs; for GET and DELETE it is silently ignored.
    if (verb == QLatin1String("GET") || verb == QLatin1String("DELETE"))
        Api::instance()->call(verb, path, std::move(done));
    else
        Api::instance()->authorized(verb, path, body, std::move(done));
}

// Counts open editors and, when the last one finishes, runs the fills that were put off meanwhile.
// The count goes down only on finished, so call this once for each editor, before it can close.
void ManageChatDialog::holdRowsWhileOpen(QDialog *editor)
{
    ++heldRows;
    connect(editor, &QDialog::finished, this, [this] {
        if (--heldRows > 0)
            return;
        // Taken and zeroed before filling, so that a request noted during a fill is not wiped
        // afterwards. A value of 3 runs both fills.
        const int pending = std::exchange(pendingFills, 0);
        if (pending & FillAdmins)
            fillAdmins();
        if (pending & FillTopics)
            fillTopics();
    });
}

// True means the fill has been noted and the caller should leave the rows alone. Requests merge as
// bits: two for the administrators and one for the topics make 1 | 1 | 2 = 3, so each list is
// filled once.
bool ManageChatDialog::deferFill(Fill which)
{
    if (heldRows == 0)
        return false;
    pendingFills |= which;
    return true;
}
