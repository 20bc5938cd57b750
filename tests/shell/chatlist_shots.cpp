// Pictures of the chat list column against the stand-in's demo data, light and dark: the main
// list, a folder picked, a search under way and a row's context menu open.
// Usage: chatlist_shots <output folder>
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "shell/chatlist.h"
#include "shell/folderbar.h"
#include "shell/mainwindow.h"
#include "shell/newchatdialog.h"
#include "store/store.h"
#include "ui/frame.h"
#include "ui/theme.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

using shotsenv::pump;

// Style sheet of the stand-alone column, with the colours of the theme in force at the call: %1
// field background, %2 text, %3 column background. The result is plain text and does not follow a
// later theme change, so it has to be built again after each one.
QString columnStyle()
{
    const Theme &t = Theme::instance();
    return QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 17px; padding: 8px 14px; font-size: 14px; }"
                          "#searchWrap, #column { background: %3; }")
        .arg(t.popup.name(), t.text.name(), t.window.name());
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Comes before the application object and the first settings access, so that these already see
    // the temporary home.
    shotsenv::isolate(home);
    QApplication app(argc, argv);
    shotsenv::identify(app, QStringLiteral("VornArdisShots"));
    shotsenv::dress();
    const QString out = shotsenv::outputFolder(argc, argv);

    dev::Server server;
    // Port 0 lets the system pick a free one, so several runs can go side by side.
    if (!server.listen(0))
        return 1;
    shotsenv::signIn(server, QString::fromLatin1(dev::demo::meId), QStringLiteral("shots"));
    // Someone to find who is not among the user's chats, and a public channel to join.
    dev::User stranger;
    stranger.displayName = QStringLiteral("Анастасия Зорина");
    stranger.username = QStringLiteral("nastya_z");
    stranger.statusEmoji = QString::fromUtf8("🌿");
    server.addUser(stranger);
    dev::Chats &rooms = dev::Chats::of(server);
    dev::ChatRoom &channel = rooms.createRoom(QStringLiteral("Channel"), QStringLiteral("Анонсы города"),
                                              QStringLiteral("u2"), {QStringLiteral("u3"), QStringLiteral("u4")});
    channel.isPublic = true;
    Store *store = Store::instance();
    store->loadMe();
    store->loadChats();
    store->loadFolders();
    // The loads above are answered through the event loop. It has to turn for a while before the
    // chats and folders are there for the widgets.
    pump(1500);

    QWidget column;
    column.setObjectName(QStringLiteral("column"));
    // Makes the plain widget paint the background that columnStyle() gives to #column; the rule
    // finds it by the object name.
    column.setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *wrap = new QWidget(&column);
    wrap->setObjectName(QStringLiteral("searchWrap"));
    wrap->setAttribute(Qt::WA_StyledBackground);
    auto *wrapLayout = new QVBoxLayout(wrap);
    wrapLayout->setContentsMargins(12, 8, 12, 6);
    auto *search = new QLineEdit(wrap);
    search->setPlaceholderText(QStringLiteral("Поиск"));
    wrapLayout->addWidget(search);
    layout->addWidget(wrap);
    auto *folders = new FolderBar(&column);
    // Half of this height is the y = 22 at which series presses the bar.
    folders->setFixedHeight(44);
    layout->addWidget(folders);
    auto *list = new ChatList(&column);
    layout->addWidget(list, 1);
    // These two connections stand in for the main window's own wiring: the typed text and the
    // picked folder both end up in the list.
    QObject::connect(search, &QLineEdit::textChanged, list, &ChatList::setQuery);
    QObject::connect(folders, &FolderBar::picked, list, &ChatList::setFolder);
    column.resize(380, 760);
    column.show();

    // Takes the whole set of pictures for one group of widgets, in both looks. The parameters hide
    // the outer variables of the same names, so the second call works on the main window's
    // widgets. styleColumn is true only for the stand-alone column, which has no other source of
    // style.
    auto series = [&](QWidget *root, FolderBar *folders, QLineEdit *search, ChatList *list,
                      const QString &prefix, bool styleColumn) {
        auto shoot = [&](const QString &name) {
            // Set again for each picture because the sheet holds the colours of the look it was
            // built under.
            if (styleColumn)
                root->setStyleSheet(columnStyle());
            pump(700);
            const QString path = out + QLatin1Char('/') + prefix + name;
            root->grab().save(path);
            std::printf("%s\n", qPrintable(path));
        };
        for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
            Theme::instance().setChoice(look);
            // The dark pass starts with what the light pass left behind, so the query and the
            // folder are reset first.
            search->clear();
            Q_EMIT folders->picked(QString());
            // Takes the third chat, or the last one if there are fewer: five chats give index 2,
            // two give 1, one gives 0. The check for an empty list keeps the index from becoming
            // -1.
            if (!store->chats.isEmpty())
                list->setCurrent(store->chats.at(qMin(2, int(store->chats.size()) - 1)).id);
            shoot(QStringLiteral("-%1.png").arg(look));

            // A folder picked: press its tab.
            const QList<FolderBar::Tab> tabs = folders->tabs();
            if (tabs.size() > 1) {
                // sendEvent delivers the press at once, without the event queue, so the tab has
                // been handled when the call returns.
                QMouseEvent press(QEvent::MouseButtonPress, tabs.at(1).rect.center(),
                                  folders->mapToGlobal(tabs.at(1).rect.center()), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(folders, &press);
            }
            shoot(QStringLiteral("-folder-%1.png").arg(look));
            // A press near the left end of the bar goes back to the first tab, so the search does
            // not start inside the picked folder.
            QMouseEvent all(QEvent::MouseButtonPress, QPointF(20, 22), folders->mapToGlobal(QPointF(20, 22)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(folders, &all);

            // Both the added user's name and the added channel's title begin with these two
            // letters, so the query has something to find beyond the user's own chats.
            search->setText(QStringLiteral("ан"));
            pump(1200);
            shoot(QStringLiteral("-search-%1.png").arg(look));
            search->clear();
            pump(200);

            // The context menu of the second row, painted beside the row it belongs to.
            if (list->shownChats().size() > 1) {
                QMenu menu(list);
                list->fillMenu(menu, list->shownChats().at(1));
                // The archive row, if there is one, takes row 0 and pushes the chats down: shown
                // chat 1 is then row 2, otherwise row 1. Half a row height leads to the middle of
                // it.
                const int y = list->rowTop(list->hasArchiveRow() ? 2 : 1) + Theme::instance().rowHeight / 2;
                const QPoint at = list->viewport()->mapTo(root, QPoint(150, y));
                // popup() returns at once, whereas exec() would hold the code here until the menu
                // closed and no picture could be taken.
                menu.popup(root->mapToGlobal(at));
                pump(400);
                // The menu is a window of its own and so is missing from the grab of root; it is
                // painted in at the same point, which is already in root's coordinates.
                QImage image = root->grab().toImage();
                QPainter p(&image);
                p.drawImage(at, menu.grab().toImage());
                p.end();
                const QString path = out + QLatin1Char('/') + prefix + QStringLiteral("-menu-%1.png").arg(look);
                image.save(path);
                std::printf("%s\n", qPrintable(path));
                menu.close();
            }
        }
    };
    series(&column, folders, search, list, QStringLiteral("chatlist"), true);
    column.hide();

    // The same in the program's main window, which mounts these widgets in its left column.
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    pump(2500);
    // The stand-alone column is not a child of this window, so the search cannot come upon its
    // list or folder bar.
    auto *mainList = window.findChild<ChatList *>();
    auto *mainFolders = window.findChild<FolderBar *>();
    QLineEdit *mainSearch = nullptr;
    // The field is told from other line edits by its placeholder text.
    for (QLineEdit *edit : window.findChildren<QLineEdit *>())
        if (edit->placeholderText() == QStringLiteral("Поиск"))
            mainSearch = edit;
    if (mainList && mainFolders && mainSearch)
        series(&window, mainFolders, mainSearch, mainList, QStringLiteral("mainwindow"), false);

    // The new-group and new-channel dialogs.
    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setChoice(look);
        for (int kind : {0, 1}) {
            std::unique_ptr<NewChatDialog> opened(NewChatDialog::open(kind, &window));
            // The unique_ptr owns the dialog; deletion on close as well would destroy it twice.
            opened->setAttribute(Qt::WA_DeleteOnClose, false);
            NewChatDialog &dialog = *opened;
            dialog.nameField()->setText(kind ? QStringLiteral("Новости двора") : QStringLiteral("Поход"));
            // Only the group gets a ticked member. The count check matters because item(1) is null
            // in a shorter list.
            if (kind == 0 && dialog.memberList()->count() > 1)
                dialog.memberList()->item(1)->setCheckState(Qt::Checked);
            pump(500);
            // Kind 1 is the channel and 0 the group, so the first picture is
            // newchat-group-light.png.
            const QString path = out + QStringLiteral("/newchat-%1-%2.png").arg(kind ? "channel" : "group", look);
            dialog.grab().save(path);
            std::printf("%s\n", qPrintable(path));
        }
    }
    return 0;
}
