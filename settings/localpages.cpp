// The pages that edit only this computer's settings: notifications, interface, data and memory.
#include "settings/settingswindow.h"

#include "core/localsettings.h"
#include "settings/settingskit.h"
#include "settings/updater.h"

#include "platform/autostart.h"
#include "services/downloads.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A switch bound to a settings key (true when absent); the look keys repaint every view.
QWidget *keySwitch(QWidget *parent, const QString &key, const QString &title, const QString &subtitle)
{
    // A key never written reads as on, so a new switch starts enabled. The callback keeps its own
    // copy of key, as it runs long after this function has returned.
    return switchRow(parent, title, subtitle, LocalSettings::instance()->flag(key, true), [key](bool on) {
        LocalSettings::instance()->setFlag(key, on);
        // The flag is stored first, so views repainted by changed() already read the new value.
        // Only these three keys are announced; the others are written without a repaint. A new key
        // that alters how something is drawn belongs in this test.
        if (key == QLatin1String("readTicks") || key == QLatin1String("onlineDot") || key == QLatin1String("animations"))
            emit Theme::instance().changed();
    });
}

// Adds a caption and an empty card to body and returns the layout inside the card, so callers add
// rows to the result and reach the card through its parentWidget(). spaced puts 8 pixels above the
// caption; the first section of a page passes false.
QVBoxLayout *section(QVBoxLayout *body, QWidget *page, const QString &caption, bool spaced)
{
    if (spaced)
        body->addSpacing(8);
    body->addWidget(capsLabel(caption, page));
    QVBoxLayout *rows = nullptr;
    body->addWidget(cardFrame(page, &rows));
    return rows;
}

} // namespace

void setAutostart(bool on)
{
    autostart::setEnabled(on);
}

// Binary units, picked by size. Below 1048576 bytes the division is whole and drops the rest: 1536
// gives 1 КБ and 1000 gives 0 КБ. Megabytes keep one decimal, 1572864 giving 1.5 МБ, and gigabytes
// two, 1610612736 giving 1.50 ГБ. One byte short of a gigabyte still reads 1024.0 МБ.
QString sizeText(qint64 bytes)
{
    if (bytes < 1048576)
        return QStringLiteral("%1 КБ").arg(bytes / 1024);
    if (bytes >= 1073741824)
        return QStringLiteral("%1 ГБ").arg(double(bytes) / 1073741824.0, 0, 'f', 2);
    return QStringLiteral("%1 МБ").arg(double(bytes) / 1048576.0, 0, 'f', 1);
}

// The switches here all go through keySwitch, so a click is written straight to LocalSettings and
// the page has no save step.
QWidget *SettingsWindow::notificationsPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("Уведомления"), &body);
    QWidget *host = body->parentWidget();
    QVBoxLayout *messages = section(body, host, QStringLiteral("Сообщения"), false);
    messages->addWidget(keySwitch(host, QStringLiteral("notify"), QStringLiteral("Сообщения"),
                                  QStringLiteral("Уведомления о новых сообщениях")));
    messages->addWidget(keySwitch(host, QStringLiteral("notifyMentions"), QStringLiteral("Упоминания"),
                                  QStringLiteral("Когда кто-то упоминает вас (@) — даже в чатах без звука")));
    messages->addWidget(keySwitch(host, QStringLiteral("notifyPreview"), QStringLiteral("Текст сообщения"),
                                  QStringLiteral("Выключено — «Новое сообщение» без текста")));
    QVBoxLayout *computer = section(body, host, QStringLiteral("Компьютер"), true);
    computer->addWidget(keySwitch(host, QStringLiteral("notifyFlash"), QStringLiteral("Мигать значком"),
                                  QStringLiteral("Значок на панели задач подсвечивается, пока сообщение не прочитано")));
    body->addWidget(mutedLabel(QStringLiteral("Звук уведомлений задаёт рабочий стол: его настройки → Уведомления."), host));
    body->addStretch(1);
    return page;
}

QWidget *SettingsWindow::interfacePage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("Интерфейс"), &body);
    QWidget *host = body->parentWidget();
    QVBoxLayout *language = section(body, host, QStringLiteral("Язык"), false);
    auto *russian = new Row(QStringLiteral("link"), QStringLiteral("Язык интерфейса"), QStringLiteral("Русский"),
                            language->parentWidget(), false, false);
    makeInert(russian);
    language->addWidget(russian);
    body->addWidget(mutedLabel(QStringLiteral("Другие языки появятся позже — как в приложении на телефоне."), host));
    QVBoxLayout *messages = section(body, host, QStringLiteral("Сообщения"), true);
    messages->addWidget(keySwitch(host, QStringLiteral("enterSends"), QStringLiteral("Enter — отправить"),
                                  QStringLiteral("Shift+Enter — новая строка. Выключено — отправка по Ctrl+Enter")));
    messages->addWidget(keySwitch(host, QStringLiteral("readTicks"), QStringLiteral("Статус прочтения"),
                                  QStringLiteral("Галочки у своих сообщений")));
    QVBoxLayout *list = section(body, host, QStringLiteral("Список чатов"), true);
    list->addWidget(keySwitch(host, QStringLiteral("onlineDot"), QStringLiteral("Статус «в сети»"),
                              QStringLiteral("Зелёная точка на снимках")));
    QVBoxLayout *system = section(body, host, QStringLiteral("Система"), true);
    system->addWidget(keySwitch(host, QStringLiteral("animations"), QStringLiteral("Анимации"),
                                QStringLiteral("Вращение обводки VIP")));
    system->addWidget(keySwitch(host, QStringLiteral("trayOnClose"), QStringLiteral("Сворачивать в трей"),
                                QStringLiteral("Крестик прячет окно, сообщения продолжают приходить")));
    // Not a keySwitch: the state is read from autostart when the page is built and written back
    // through setAutostart, with no LocalSettings key in between.
    system->addWidget(switchRow(host, QStringLiteral("Запускать вместе с системой"), QStringLiteral("Свёрнутым в трей"),
                                autostart::enabled(), [](bool on) { setAutostart(on); }));
    body->addStretch(1);
    return page;
}

QWidget *SettingsWindow::dataPage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = headedPage(QStringLiteral("Данные и память"), &body);
    QWidget *host = body->parentWidget();
    QVBoxLayout *rows = section(body, host, QStringLiteral("Хранилище"), false);
    QWidget *card = rows->parentWidget();
    QPointer<SettingsWindow> self(this);

    // The size is measured while the page is built, and again only after a clear.
    auto *cache = new Row(QStringLiteral("delete"), QStringLiteral("Очистить кэш"),
                          QStringLiteral("Занято: ") + sizeText(Images::instance()->cacheSize()), card, false, false);
    cache->onClick = [self, cache] {
        if (!self)
            return;
        QuestionCard::confirm(self, QStringLiteral("Очистить кэш?"),
                              QStringLiteral("Снимки, стикеры и обложки видео скачаются заново, когда "
                                             "понадобятся. Переписка не пропадёт."),
                              QStringLiteral("Очистить"), [cache] {
                                  Images::instance()->clear();
                                  // The size is asked for again rather than set to zero, so the
                                  // row shows what is really left. subtitle is a plain field, so
                                  // update() has to follow for the new text to be painted.
                                  cache->subtitle = QStringLiteral("Занято: ") + sizeText(Images::instance()->cacheSize());
                                  cache->update();
                              });
    };
    rows->addWidget(cache);

    auto *folder = new Row(QStringLiteral("download"), QStringLiteral("Папка загрузок"),
                           QDir::toNativeSeparators(downloadDir()), card, false, true);
    folder->onClick = [self, folder] {
        if (!self)
            return;
        // A child of the row: it goes with the page (and the account) without answering.
        auto *dialog = new QFileDialog(folder, QStringLiteral("Куда сохранять файлы"), downloadDir());
        // A new dialog is made on each click; without this flag closed ones would pile up under
        // the row until the page goes.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        // The result arrives by signal because open() returns at once, without the nested event
        // loop of exec(). With folder as context object the connection ends together with the row,
        // so the bare pointer in the lambda isn't used after it.
        QObject::connect(dialog, &QFileDialog::fileSelected, folder, [folder](const QString &chosen) {
            if (chosen.isEmpty())
                return;
            setDownloadDir(chosen);
            // Read back from downloadDir() instead of showing chosen, so the row names the folder
            // actually in force.
            folder->subtitle = QDir::toNativeSeparators(downloadDir());
            folder->update();
        });
        dialog->open();
    };
    rows->addWidget(folder);

    auto *openFolder = new Row(QStringLiteral("file"), QStringLiteral("Открыть папку загрузок"), QString(), card, false, false);
    openFolder->onClick = [] {
        // Asked for at the click, so a folder changed a moment ago is the one opened. mkpath
        // creates it with any missing parents and does nothing if it exists; the desktop couldn't
        // open a folder that isn't there.
        const QString dir = downloadDir();
        QDir().mkpath(dir);
        QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
    };
    rows->addWidget(openFolder);

    auto *reset = new Row(QStringLiteral("back"), QStringLiteral("Как было"), QStringLiteral("Загрузки/ВорнАрдис"), card,
                          false, false);
    // Hands over an empty path and rereads downloadDir() for the folder row. Both rows sit in the
    // same card, so folder lives as long as the row that owns this handler.
    reset->onClick = [folder] {
        setDownloadDir(QString());
        folder->subtitle = QDir::toNativeSeparators(downloadDir());
        folder->update();
    };
    rows->addWidget(reset);
    body->addWidget(mutedLabel(QStringLiteral("Кэш — копии снимков на этом компьютере, чтобы не качать их каждый раз. "
                                              "Файлы из переписки сохраняются в папку загрузок."),
                               host));
    body->addStretch(1);
    return page;
}
