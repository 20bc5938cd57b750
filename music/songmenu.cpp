/*
 * Builds a track's menu and carries out what is chosen there: downloading, liking, editing,
 * deleting or reporting. A download goes from the quality menu to startDownload, which asks the
 * service for an address and a file name, and on to fetchInto, which streams the bytes to disk.
 * Menus and requests finish after the functions that started them have returned, so the handlers
 * hold their own copies of the song and the callbacks. Messages to the user, successes included,
 * go through the store's problem signal.
 */
#include "music/songmenu.h"

#include "core/api.h"
#include "core/jsonread.h"
#include "core/serviceaddress.h"
#include "core/sessionstore.h"
#include "music/player.h"
#include "music/trackforms.h"
#include "platform/network.h"
#include "services/downloads.h"
#include "services/mediapolicy.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <memory>

namespace musicui {

namespace {

void notice(const QString &text)
{
    emit Store::instance()->problem(text);
}

QString rgb(const QColor &c)
{
    // Style sheets get "#rrggbb"; the colour's alpha is dropped.
    return c.name(QColor::HexRgb);
}

// The key is what the report sends to the service, the label is what the menu shows. Labels may be
// reworded freely, keys may not.
struct Reason
{
    const char *key;
    QString label;
};

const QList<Reason> &reasons()
{
    // The order here is the order in the submenu. The key "other" is also tested in songMenu,
    // where it adds a comment to the report.
    static const QList<Reason> list{{"other", QStringLiteral("Чужая музыка / нарушение прав")},
                                    {"abuse", QStringLiteral("Оскорбления")},
                                    {"violence", QStringLiteral("Насилие")},
                                    {"porn", QStringLiteral("Непристойное")},
                                    {"spam", QStringLiteral("Спам")},
                                    {"fraud", QStringLiteral("Мошенничество")}};
    return list;
}

QWidget *header(QMenu *menu, const music::Song &song)
{
    const Theme &t = Theme::instance();
    auto *box = new QWidget(menu);
    // With the width fixed, a long title or description wraps and makes the header taller instead
    // of stretching the menu.
    box->setFixedWidth(300);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 6);
    // The bold tags make this label rich text, so the title is escaped: a "<" in it would
    // otherwise be read as markup.
    auto *title = new QLabel(QStringLiteral("<b>%1</b>").arg(song.title.toHtmlEscaped()), box);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(rgb(t.text)));
    layout->addWidget(title);
    // Composer, genre and length; an empty genre is left out so that no two separators meet. A
    // length of 185000 ms shows as "3:05".
    QStringList meta{song.composerName};
    if (!song.genre.isEmpty())
        meta << song.genre;
    meta << music::formatDuration(song.durationMs);
    auto *line = new QLabel(meta.join(QStringLiteral(" · ")), box);
    // QLabel guesses the format by default, and text from the service that looks like HTML would
    // be rendered as such.
    line->setTextFormat(Qt::PlainText);
    line->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(rgb(t.muted)));
    layout->addWidget(line);
    if (!song.description.isEmpty()) {
        auto *about = new QLabel(song.description, box);
        about->setTextFormat(Qt::PlainText);
        about->setWordWrap(true);
        about->setTextInteractionFlags(Qt::TextBrowserInteraction);
        about->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; padding-top: 4px;").arg(rgb(t.subtext)));
        layout->addWidget(about);
    }
    return box;
}

// Writes the transfer into the file as it arrives; the file appears under its name only when
// every byte was written (an interrupted or short write leaves the old file, or none).
void fetchInto(const QString &address, const QString &fileName)
{
    const QUrl url(mediaUrl(address), QUrl::TolerantMode);
    // Local files are refused here even if the media rule would let one through, because a
    // download has to come over the network.
    if (!isFetchableMedia(url) || url.isLocalFile()) {
        notice(QStringLiteral("Не удалось скачать"));
        return;
    }
    const QString folder = musicDir();
    // mkpath also succeeds when the folder is already there, so the first download and later ones
    // take the same path.
    if (!QDir().mkpath(folder)) {
        notice(QStringLiteral("Не удалось сохранить файл"));
        return;
    }
    // Shared because the handlers below use the file long after this function has returned.
    // QSaveFile writes to a temporary file, and dropping the last reference without a commit
    // discards it.
    auto file = std::make_shared<QSaveFile>(folder + QLatin1Char('/') + fileName);
    if (!file->open(QIODevice::WriteOnly)) {
        notice(QStringLiteral("Не удалось сохранить файл"));
        return;
    }
    NetRequest request;
    request.url = url;
    request.setHeader("User-Agent", userAgent().toUtf8());
    // Our own token goes only to our own service.
    if (address.startsWith(QLatin1Char('/')))
        request.setHeader("Authorization", "Bearer " + SessionStore::instance().accessToken.toUtf8());
    NetReply *reply = net::send(request);
    // Each connection holds its own copy of drain, so the flag lives outside the lambda for all of
    // them to see the same value.
    auto writeFailed = std::make_shared<bool>(false);
    auto drain = [reply, file, writeFailed] {
        if (*writeFailed)
            return;
        const QByteArray chunk = reply->readAll();
        // A write that takes fewer bytes than given, as on a full disk, counts as failed; going on
        // would leave a hole in the track.
        if (!chunk.isEmpty() && file->write(chunk) != chunk.size()) {
            *writeFailed = true;
            // The flag is set before the abort, so that a finished signal sent from within it
            // already finds the true cause.
            reply->abort();
        }
    };
    QObject::connect(reply, &NetReply::readyRead, reply, drain);
    QObject::connect(reply, &NetReply::finished, reply, [reply, file, drain, writeFailed, folder] {
        // Picks up bytes that came after the last readyRead. It has to run before the checks
        // below, since it can itself set writeFailed, and before the commit, or the tail of the
        // track would be lost.
        drain();
        // Deferred because this runs inside the reply's own signal; the reply can still be read
        // until control returns to the event loop.
        reply->deleteLater();
        const int status = reply->status();
        // Tested ahead of the transfer's result: aborting after a failed write can make the reply
        // look failed too, and the user should hear about saving, not downloading.
        if (*writeFailed) {
            file->cancelWriting();
            notice(QStringLiteral("Не удалось сохранить файл"));
            return;
        }
        // An error answer such as 404 can carry a body, and drain has already written it to the
        // file. Cancelling keeps that page from being saved as a track.
        if (reply->failed() || status >= 400) {
            file->cancelWriting();
            notice(QStringLiteral("Не удалось скачать"));
            return;
        }
        // Only here does the temporary file take the final name, and this step can fail as well,
        // so success is announced after it.
        if (!file->commit()) {
            notice(QStringLiteral("Не удалось сохранить файл"));
            return;
        }
        notice(QStringLiteral("Трек сохранён в «Музыка/ВорнАрдис»"));
        // Opens the folder, not the track, so nothing starts playing.
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
}

} // namespace

QString musicDir()
{
    // The success notice and the note in the quality menu spell this folder out in their own
    // texts, so a new name has to be changed there too.
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + QStringLiteral("/ВорнАрдис");
}

void startDownload(const music::Song &song, const QString &quality)
{
    // An empty result stops here; the request would otherwise go to "/music/tracks//download".
    const QString id = pathSegment(song.id);
    if (id.isEmpty()) {
        notice(QStringLiteral("Не удалось скачать"));
        return;
    }
    notice(QStringLiteral("Готовлю файл…"));
    // This call brings the address and the name, not the audio. The quality is percent-encoded so
    // that a character such as "&" in it cannot start another parameter.
    Api::instance()->call(QStringLiteral("GET"),
                          QStringLiteral("/music/tracks/%1/download?quality=%2").arg(id, QString::fromLatin1(QUrl::toPercentEncoding(quality))),
                          [](const Reply &reply) {
                              if (!reply.ok()) {
                                  const QString text = reply.errorText();
                                  notice(text.isEmpty() ? QStringLiteral("Не удалось скачать") : text);
                                  return;
                              }
                              const QJsonObject data = reply.data().toObject();
                              const QString url = jsonString(data, "url");
                              QString name = jsonString(data, "fileName");
                              // A successful reply without an address leaves nothing to fetch and
                              // is reported as a failed download, while a missing name merely gets
                              // a default.
                              if (url.isEmpty()) {
                                  notice(QStringLiteral("Не удалось скачать"));
                                  return;
                              }
                              if (name.isEmpty())
                                  name = QStringLiteral("track.mp3");
                              // The service names the file; the same rule as every other download
                              // keeps it inside the folder and valid on every system.
                              name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
                              // A name "a/b.mp3" gets here as "a_b.mp3". If the folder already
                              // holds a file of the final name, the commit replaces it.
                              fetchInto(url, safeFileName(name));
                          });
}

void download(QWidget *parent, const music::Song &song)
{
    const QColor tint = Theme::instance().subtext;
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *low = menu->addAction(tintedIcon(QStringLiteral("download"), tint), QStringLiteral("Обычное качество — MP3, 128 кбит/с"));
    // readSong gives 0 when the service names no usable bitrate, and the label then goes without a
    // number. With 320 it ends in "320 кбит/с".
    QString highText = QStringLiteral("Высокое качество");
    if (song.kbps > 0)
        highText += QStringLiteral(" — %1 кбит/с").arg(song.kbps);
    QAction *high = menu->addAction(tintedIcon(QStringLiteral("download"), tint), highText);
    menu->addSeparator();
    // A disabled action serves as a line of explanation; it cannot be triggered, so the handler
    // below has no case for it.
    menu->addAction(QStringLiteral("Скачивание — с VIP. Файл ляжет в «Музыка/ВорнАрдис»."))->setEnabled(false);
    // One handler tells the entries apart by their action pointers, which stay valid because the
    // menu owns both actions.
    QObject::connect(menu, &QMenu::triggered, menu, [song, low, high](QAction *chosen) {
        if (chosen == low)
            startDownload(song, QStringLiteral("low"));
        else if (chosen == high)
            startDownload(song, QStringLiteral("high"));
    });
    // popup returns at once, unlike exec, which is why the menu is on the heap and deletes itself
    // on closing.
    menu->popup(QCursor::pos());
}

// The entries depend on the track's state and on who made it. onEdited receives a copy with the
// new like state, onChanged reports that the track was deleted and is also handed to the edit
// form, and onComposer gets the composer's id. Callbacks used here may be empty and are tested
// before the call.
void songMenu(QWidget *parent, const music::Song &song, const QPoint &pos,
              std::function<void(const music::Song &)> onEdited, std::function<void()> onChanged,
              std::function<void(const QString &)> onComposer)
{
    const Theme &t = Theme::instance();
    // Goes when it closes, or with its parent.
    QMenu &menu = *new QMenu(parent);
    menu.setAttribute(Qt::WA_DeleteOnClose);
    auto *head = new QWidgetAction(&menu);
    // The action takes ownership of the widget, so the header goes together with the menu.
    head->setDefaultWidget(header(&menu, song));
    menu.addAction(head);
    menu.addSeparator();
    const QColor tint = t.subtext;
    const bool mine = song.isMine();
    // The composer can download a track even when canDownload is false, but a hidden track offers
    // no download to anyone, its composer included.
    if (!song.hidden && (song.canDownload || mine))
        QObject::connect(menu.addAction(tintedIcon(QStringLiteral("download"), tint), QStringLiteral("Скачать")), &QAction::triggered,
                         &menu, [parent, song] { download(parent, song); });
    if (!song.hidden) {
        // These are the numbers of music::heartColor; change both together to keep the hearts
        // alike.
        QAction *fav = menu.addAction(tintedIcon(QStringLiteral("react"), song.liked ? QColor(255, 77, 122) : tint),
                                      song.liked ? QStringLiteral("Убрать из избранного") : QStringLiteral("В избранное"));
        // The menu is the context for the click alone. The like's reply can arrive after the menu
        // is gone, so the inner callback uses nothing but its own copies.
        QObject::connect(fav, &QAction::triggered, &menu, [song, onEdited] {
            music::like(song, [song, onEdited](bool liked, int likes) {
                music::Song copy = song;
                copy.liked = liked;
                copy.likes = likes;
                // The play queue holds separate copies of the song and is updated here; the
                // caller's lists learn of the change through onEdited.
                music::Player::instance()->updateLike(copy);
                if (onEdited)
                    onEdited(copy);
            });
        });
    }
    QObject::connect(menu.addAction(tintedIcon(QStringLiteral("music"), tint), QStringLiteral("Профиль композитора")), &QAction::triggered,
                     &menu, [song, onComposer] {
                         if (onComposer)
                             onComposer(song.composerId);
                     });
    if (mine) {
        QObject::connect(menu.addAction(tintedIcon(QStringLiteral("edit"), tint), QStringLiteral("Изменить трек")), &QAction::triggered,
                         &menu, [parent, song, onChanged] { editTrack(parent, song, onChanged); });
        QObject::connect(menu.addAction(tintedIcon(QStringLiteral("delete"), t.danger), QStringLiteral("Удалить трек")),
                         &QAction::triggered, &menu, [parent, song, onChanged] {
                             // The answer comes after the menu has closed, so the callback carries
                             // the song and onChanged by value and does not touch the menu or the
                             // parent.
                             QuestionCard::ask(
                                 parent, QStringLiteral("Удалить трек?"),
                                 QStringLiteral("«%1» пропадёт из «Музыки» и у тех, кто его отметил.").arg(song.title),
                                 {{QStringLiteral("Нет"), QuestionCard::No}, {QStringLiteral("Да"), QuestionCard::Yes, QuestionCard::Primary}},
                                 [song, onChanged](int answer) {
                                     if (answer != QuestionCard::Yes)
                                         return;
                                     const QString id = pathSegment(song.id);
                                     if (id.isEmpty())
                                         return;
                                     // onChanged runs only once the service has confirmed, so
                                     // after a failure the track stays in the caller's list.
                                     Api::instance()->call(QStringLiteral("DELETE"), QStringLiteral("/music/tracks/") + id,
                                                           [onChanged](const Reply &reply) {
                                                               if (!reply.ok()) {
                                                                   notice(reply.errorText());
                                                                   return;
                                                               }
                                                               notice(QStringLiteral("Трек удалён"));
                                                               if (onChanged)
                                                                   onChanged();
                                                           });
                                 });
                         });
    } else {
        // Shown for other people's tracks only, in place of editing and deleting. The submenu
        // belongs to the menu and is deleted with it.
        QMenu *report = menu.addMenu(tintedIcon(QStringLiteral("shield"), t.danger), QStringLiteral("Пожаловаться"));
        for (const Reason &reason : reasons()) {
            // Made into a string of its own for the handler to capture, since the loop's reference
            // ends with each round.
            const QString key = QString::fromLatin1(reason.key);
            QObject::connect(report->addAction(reason.label), &QAction::triggered, &menu, [song, key] {
                const QString id = pathSegment(song.id);
                if (id.isEmpty())
                    return;
                // Both members are sent for each reason, but only "other" comes with a text that
                // explains it.
                const QJsonObject body{{QStringLiteral("reason"), key},
                                       {QStringLiteral("comment"),
                                        key == QLatin1String("other") ? QStringLiteral("Нарушение авторских прав") : QString()}};
                Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/music/tracks/%1/report").arg(id), body,
                                            [](const Reply &reply) {
                                                notice(reply.ok() ? QStringLiteral("Спасибо, жалоба отправлена модераторам")
                                                                  : reply.errorText());
                                            });
            });
        }
    }
    // Comes last because the menu must be complete when it shows. The call does not wait, so the
    // handlers above run after this function has returned.
    menu.popup(pos);
}

} // namespace musicui
