/*
 * Builds the dialogs for publishing and editing a track and sends their contents to the service.
 * Form supplies the shell: a title, a body that the helpers fill from top to bottom, an error line
 * and one primary button. Both dialogs follow the same path: the button's handler checks the
 * input, disables the button and sends, then success gives a notice, runs onDone and closes the
 * form, while failure goes to showError, which enables the button for another try. Chosen file
 * paths live in shared strings that the pickers write and the handlers read. Files travel through
 * postForm as multipart data.
 */
#include "music/trackforms.h"
#include "core/accountsession.h"

#include "core/api.h"
#include "core/sessionstore.h"
#include "platform/network.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace musicui {

const QString audioFilter = QStringLiteral("Звук (*.mp3 *.m4a *.aac *.flac *.wav *.ogg *.opus)");
const QString imageFilter = QStringLiteral("Снимки (*.jpg *.jpeg *.png *.webp)");

namespace {

// Drops the alpha channel, which suits the opaque theme colours in the style sheet. The hover
// colour is written as HexArgb there instead, so that its transparency survives.
QString hex(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

QComboBox *downloadChoice(Form *form, int allowDownload)
{
    auto *box = new QComboBox(form->card);
    box->addItem(QStringLiteral("Скачивание: как в профиле"), QStringLiteral("default"));
    box->addItem(QStringLiteral("Скачивание: разрешить"), QStringLiteral("on"));
    box->addItem(QStringLiteral("Скачивание: не разрешать"), QStringLiteral("off"));
    // Three states in one int: a negative value follows the profile, 1 allows and the rest
    // forbids, so -1, 1 and 0 select entries 0, 1 and 2. The indices depend on the order of the
    // addItem calls; the data string of the chosen entry is what gets sent as "download".
    box->setCurrentIndex(allowDownload < 0 ? 0 : allowDownload == 1 ? 1 : 2);
    form->body->addWidget(box);
    return box;
}

// Tries a real open, and the QFile closes again when it goes out of scope. uploadTrack needs this
// check because postForm leaves out a file it cannot open and sends the rest.
bool readable(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

} // namespace

// Returns the form registered with AccountSession but not yet visible. The caller adds its fields,
// sets the text and handler of the primary button, and then calls show and raise.
Form *Form::make(QWidget *parent, const QString &title, const QString &subtitle)
{
    return AccountSession::adopt(new Form(parent, title, subtitle));
}

Form::Form(QWidget *parent, const QString &title, const QString &subtitle)
    : ModalCard(parent ? parent->window() : nullptr, 0.3, false)
{
    const Theme &t = Theme::instance();
    // The rules with # apply through the object names set further down, so renaming title, muted,
    // error, primary or close silently loses their look. The colours fill %1 to %6 in this order:
    // text, muted, control, accent, hover, danger.
    setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: 14px; }QLabel#title { font-size: 17px; font-weight: 700; }"
                       "QLabel#muted { color: %2; font-size: 12px; }QLabel#error { color: %6; font-size: 13px; }"
                       "QLineEdit, QPlainTextEdit, QComboBox { background: %3; color: %1; border: none; border-radius: 10px; "
                       "padding: 8px 12px; font-size: 14px; }QComboBox::drop-down { border: none; width: 24px; }"
                       "QCheckBox { color: %1; font-size: 13px; spacing: 10px; }QPushButton { border: none; border-radius: 10px; "
                       "padding: 9px 16px; font-size: 14px; font-weight: 600; background: %3; color: %4; text-align: left; }"
                       "QPushButton:hover { background: %5; }QPushButton#primary { background: %4; color: white; text-align: center; }"
                       "QPushButton#close { background: transparent; padding: 4px; }")
            .arg(hex(t.text), hex(t.muted), hex(t.control), hex(t.accent), t.hover.name(QColor::HexArgb), hex(t.danger)));

    auto *head = new QHBoxLayout;
    head->setContentsMargins(22, 0, 12, 0);
    auto *titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("title"));
    head->addWidget(titleLabel, 1);
    auto *close = new QPushButton(card);
    close->setObjectName(QStringLiteral("close"));
    close->setIcon(tintedIcon(QStringLiteral("close"), t.muted, t.text));
    close->setIconSize(QSize(20, 20));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    head->addWidget(close);
    layout->addLayout(head);

    // The helpers append to this layout, so the order of their calls is the order on screen. The
    // stretch added after it takes up the spare height and keeps the error line and the primary
    // button at the bottom.
    body = new QVBoxLayout;
    body->setContentsMargins(22, 4, 22, 0);
    body->setSpacing(8);
    if (!subtitle.isEmpty()) {
        auto *sub = new QLabel(subtitle, card);
        sub->setObjectName(QStringLiteral("muted"));
        sub->setWordWrap(true);
        body->addWidget(sub);
    }
    layout->addLayout(body);
    layout->addStretch(1);

    errorLabel = new QLabel(card);
    errorLabel->setObjectName(QStringLiteral("error"));
    errorLabel->setWordWrap(true);
    errorLabel->setContentsMargins(22, 0, 22, 0);
    // Hidden until showError has a message, so that it takes no room in the layout.
    errorLabel->hide();
    layout->addWidget(errorLabel);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(22, 8, 22, 4);
    primary = new QPushButton(card);
    primary->setObjectName(QStringLiteral("primary"));
    primary->setCursor(Qt::PointingHandCursor);
    bottom->addWidget(primary, 1);
    layout->addLayout(bottom);

    // Without a parent window 700 stands in for its height, which gives a form 630 high. A window
    // 800 high would give 720, which the cap reduces to 700.
    const int windowHeight = parentWidget() ? parentWidget()->height() : 700;
    preferredSize = QSize(460, qMin(700, int(std::lround(0.9 * windowHeight))));
    card->setGeometry(cardGeometry(size(), widthRatio, preferredSize));
}

Form::~Form() = default;

QLineEdit *Form::lineEdit(const QString &placeholder, const QString &text)
{
    auto *edit = new QLineEdit(text, card);
    edit->setPlaceholderText(placeholder);
    body->addWidget(edit);
    return edit;
}

QPlainTextEdit *Form::textEdit(const QString &placeholder, const QString &text)
{
    auto *edit = new QPlainTextEdit(text, card);
    edit->setPlaceholderText(placeholder);
    edit->setFixedHeight(84);
    body->addWidget(edit);
    return edit;
}

// Writes the chosen path through target, a bare pointer that must stay valid as long as the button
// can be used. The callers ensure this by capturing the owning shared_ptr in the primary button's
// handler.
QPushButton *Form::filePicker(const QString &label, const QString &filter, QString *target, std::function<void()> picked)
{
    auto *button = new QPushButton(QStringLiteral("📎  ") + label, card);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this, button, label, filter, target, picked] {
        // The form's child: it goes with the form.
        auto *dialog = new QFileDialog(this, label, QString(), filter);
        // Each click creates a new dialog, and this attribute frees it on closing; otherwise they
        // would pile up until the form goes.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        // Cancelling emits no fileSelected, so an earlier choice and its label remain. The path is
        // stored before picked runs, because uploadTrack's callback reads it from there.
        connect(dialog, &QFileDialog::fileSelected, this, [button, target, picked](const QString &path) {
            if (path.isEmpty())
                return;
            *target = path;
            button->setText(QStringLiteral("✓  ") + QFileInfo(path).fileName());
            if (picked)
                picked();
        });
        // open() returns at once instead of blocking in a nested loop, so the result can only
        // arrive through the connection made above.
        dialog->open();
    });
    body->addWidget(button);
    return button;
}

// Also ends the waiting state: the handlers disable the primary button before sending, and without
// enabling it here a failed request could not be repeated. For errors found before sending, the
// button was never disabled and the call changes nothing.
void Form::showError(const QString &text)
{
    errorLabel->setText(text);
    errorLabel->show();
    primary->setEnabled(true);
}

// Makes the name fit into the quoted filename of a part header, where a quote would end the value
// early and a line break would end the header line. A file called my "mix".mp3 is sent as my
// _mix_.mp3.
QString partFileName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    name.replace(QLatin1Char('"'), QLatin1Char('_'));
    name.remove(QLatin1Char('\r'));
    name.remove(QLatin1Char('\n'));
    name.remove(QLatin1Char('\\'));
    return name;
}

QString titleFromFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension is cut, so "a.b.mp3" gives "a.b". A name whose only dot is the first
    // character, such as ".mp3", stays whole rather than becoming empty.
    return dot > 0 ? name.left(dot) : name;
}

// Sends fields and files as one multipart POST with the session's access token. Both callbacks are
// tied to owner: once it is destroyed they no longer run, so they may use it without a check.
// Either may be empty. done gets true with an empty text, or false with a message to show.
void postForm(QObject *owner, const QString &path, const QList<QPair<QString, QString>> &fields,
              const QList<QPair<QString, QString>> &files, std::function<void(int)> progress,
              std::function<void(bool, const QString &)> done)
{
    NetRequest request = Api::request(path, SessionStore::instance().accessToken);
    request.verb = "POST";
    for (const auto &field : fields) {
        NetPart part;
        part.headers.append({"Content-Disposition", QStringLiteral("form-data; name=\"%1\"").arg(field.first).toUtf8()});
        part.body = field.second.toUtf8();
        request.parts.append(part);
    }
    for (const auto &file : files) {
        // An empty path means that nothing was chosen. The part is left out altogether, which lets
        // callers list optional covers unconditionally.
        if (file.second.isEmpty())
            continue;
        // The request takes the file over and closes it with its reply.
        auto *device = new QFile(file.second);
        // The device is not yet part of the request at this point, so it has to be deleted here.
        if (!device->open(QIODevice::ReadOnly)) {
            delete device;
            continue;
        }
        NetPart part;
        part.headers.append({"Content-Type", QMimeDatabase().mimeTypeForFile(file.second).name().toUtf8()});
        part.headers.append({"Content-Disposition",
                             QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"")
                                 .arg(file.first, partFileName(file.second))
                                 .toUtf8()});
        part.device = device;
        request.parts.append(part);
    }
    NetReply *reply = net::send(request);
    if (progress)
        QObject::connect(reply, &NetReply::uploadProgress, owner, [progress](qint64 sent, qint64 total) {
            // The total can be 0 or unknown (-1), and neither gives a percentage. Multiplying
            // first keeps the integer division useful: 3000000 of 12000000 bytes gives 25, while
            // dividing first would give 0.
            if (total > 0)
                progress(int(sent * 100 / total));
        });
    QObject::connect(reply, &NetReply::finished, owner, [reply, done] {
        const int status = reply->status();
        // A reply that is not a JSON object turns into an empty one. The lookups below then find
        // nothing, and a failure falls back to the general text.
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        QString message = body.value(QLatin1String("error")).toString();
        if (message.isEmpty())
            message = body.value(QLatin1String("message")).toString();
        const QJsonValue success = body.value(QLatin1String("success"));
        // Success needs a completed transfer, a 2xx status and no explicit "success": false. A
        // missing success field counts as success, whereas status 200 with {"success": false,
        // "error": "X"} ends as done(false, "X").
        const bool ok = !reply->failed() && status >= 200 && status <= 299
                        && !(success.isBool() && !success.toBool());
        if (!done)
            return;
        if (ok)
            done(true, QString());
        else
            done(false, message.isEmpty() ? QStringLiteral("Не получилось — проверьте связь") : message);
    });
    // The reply frees itself, whether or not an owner is still there to hear the answer.
    QObject::connect(reply, &NetReply::finished, reply, &QObject::deleteLater);
}

// Opens the form for a new track and returns while it is still on screen; onDone runs only after
// the service has accepted the upload. Just the audio file is required, and the other fields may
// go out empty.
void uploadTrack(QWidget *parent, std::function<void()> onDone)
{
    auto *form = Form::make(parent, QStringLiteral("Новый трек"), QStringLiteral("Трек появится в «Музыке» сразу после загрузки."));
    // Shared, because the pickers write these strings and the publish handler reads them long
    // after this function has returned.
    auto audio = std::make_shared<QString>();
    auto cover = std::make_shared<QString>();
    auto tall = std::make_shared<QString>();
    auto filled = std::make_shared<QString>(); // the title we wrote from a file name
    // The audio picker comes first on the form, before the title field exists, so its callback
    // calls through this holder. The function itself is put in below, once title has been created.
    auto follow = std::make_shared<std::function<void()>>();
    form->filePicker(QStringLiteral("Файл трека — MP3, M4A, FLAC, WAV… до 60 МБ"), audioFilter, audio.get(), [follow] {
        if (*follow)
            (*follow)();
    });
    QLineEdit *title = form->lineEdit(QStringLiteral("Название"), QString());
    QLineEdit *genre = form->lineEdit(QStringLiteral("Жанр (необязательно)"), QString());
    QPlainTextEdit *description =
        form->textEdit(QStringLiteral("Описание (необязательно): о треке, ссылки на ВК, Яндекс Музыку, YouTube…"), QString());
    form->filePicker(QStringLiteral("Обложка — квадратная (от 1000×1000, необязательно)"), imageFilter, cover.get());
    form->filePicker(QStringLiteral("Обложка — вертикальная, 9:16 (по возможности)"), imageFilter, tall.get());
    QComboBox *rule = downloadChoice(form, -1);
    // Runs after a pick: a title we filled in ourselves follows the newly picked file, one the
    // user typed stays.
    *follow = [title, audio, filled] {
        if (audio->isEmpty())
            return;
        // Picking "one.mp3" writes "one", and picking "two.mp3" next replaces it with "two", as
        // the text still equals *filled. After the user types "Mine" neither condition holds and
        // later picks leave it alone; clearing the field lets the next pick fill it again.
        if (title->text().isEmpty() || title->text() == *filled) {
            *filled = titleFromFile(*audio);
            title->setText(*filled);
        }
    };
    form->primary->setText(QStringLiteral("Опубликовать"));
    QObject::connect(form->primary, &QPushButton::clicked, form, [=] {
        if (audio->isEmpty()) {
            form->showError(QStringLiteral("Выберите файл трека"));
            return;
        }
        // Checked at the time of sending, since the file may have been moved or deleted after it
        // was picked.
        if (!readable(*audio)) {
            form->showError(QStringLiteral("Не удалось прочитать файл трека"));
            return;
        }
        // Stays disabled for the whole transfer, so a second click cannot publish the track twice.
        // The button's caption shows the progress meanwhile.
        form->primary->setEnabled(false);
        postForm(form, QStringLiteral("/music/tracks"),
                 {{QStringLiteral("title"), title->text().trimmed()},
                  {QStringLiteral("genre"), genre->text().trimmed()},
                  {QStringLiteral("description"), description->toPlainText().trimmed()},
                  {QStringLiteral("download"), rule->currentData().toString()}},
                 {{QStringLiteral("audio"), *audio}, {QStringLiteral("cover"), *cover}, {QStringLiteral("coverTall"), *tall}},
                 [form](int percent) { form->primary->setText(QStringLiteral("Загружаю трек… %1%").arg(percent)); },
                 [form, onDone](bool ok, const QString &message) {
                     if (ok) {
                         // The store's problem signal carries good news as well. The form closes
                         // last, after onDone.
                         emit Store::instance()->problem(QStringLiteral("Трек опубликован"));
                         if (onDone)
                             onDone();
                         form->close();
                         return;
                     }
                     // The caption still holds the last percentage and must be put back before the
                     // button is enabled again.
                     form->primary->setText(QStringLiteral("Опубликовать"));
                     form->showError(message);
                 });
    });
    form->show();
    form->raise();
}

// Saves in two steps: title, genre, description and download rule go out as JSON, and then the
// covers follow in a multipart request if something about them changed. If the second step fails,
// the texts are already stored; the form stays open with the error, and pressing the button again
// repeats both steps.
void editTrack(QWidget *parent, const music::Song &song, std::function<void()> onDone)
{
    auto *form = Form::make(parent, QStringLiteral("Изменить трек"), QStringLiteral("Название, жанр, обложки, описание, скачивание"));
    auto cover = std::make_shared<QString>();
    auto tall = std::make_shared<QString>();
    QLineEdit *title = form->lineEdit(QStringLiteral("Название"), song.title);
    QLineEdit *genre = form->lineEdit(QStringLiteral("Жанр"), song.genre);
    QPlainTextEdit *description = form->textEdit(QStringLiteral("Описание: о треке, ссылки"), song.description);
    form->filePicker(QStringLiteral("Новая квадратная обложка"), imageFilter, cover.get());
    form->filePicker(QStringLiteral("Новая вертикальная обложка"), imageFilter, tall.get());
    auto *removeTall = new QCheckBox(QStringLiteral("Убрать вертикальную обложку"), form->card);
    // Without a tall cover the box is hidden and stays unchecked, so the handler reads it as
    // nothing to remove and needs no separate case.
    removeTall->setVisible(!song.coverTallUrl.isEmpty());
    form->body->addWidget(removeTall);
    QComboBox *rule = downloadChoice(form, song.allowDownload);
    form->primary->setText(QStringLiteral("Сохранить"));
    // Prepared once for use in both request paths. If it comes out empty, the handler stops with
    // an error, since the path would otherwise name no track.
    const QString id = pathSegment(song.id);
    QObject::connect(form->primary, &QPushButton::clicked, form, [=] {
        const QString name = title->text().trimmed();
        if (name.isEmpty()) {
            form->showError(QStringLiteral("Нужно название"));
            return;
        }
        if (id.isEmpty()) {
            form->showError(QStringLiteral("Не получилось"));
            return;
        }
        form->primary->setEnabled(false);
        const QJsonObject body{{QStringLiteral("title"), name},
                               {QStringLiteral("genre"), genre->text().trimmed()},
                               {QStringLiteral("description"), description->toPlainText().trimmed()},
                               {QStringLiteral("download"), rule->currentData().toString()}};
        Api::instance()->authorized(
            QStringLiteral("PUT"), QStringLiteral("/music/tracks/") + id, body, guarded(form, [=](const Reply &reply) {
                if (!reply.ok()) {
                    form->showError(reply.errorText());
                    return;
                }
                // Shared ending for both routes, whether the texts were all there was to save or
                // the covers went through as well. It is copied into the later callback because
                // this one has returned by then.
                auto finish = [form, onDone] {
                    emit Store::instance()->problem(QStringLiteral("Сохранено"));
                    if (onDone)
                        onDone();
                    form->close();
                };
                // With no new picture and nothing to remove, the second request is skipped. The
                // box alone is enough to send it, in which case it carries no files.
                if (cover->isEmpty() && tall->isEmpty() && !removeTall->isChecked()) {
                    finish();
                    return;
                }
                // Form fields are text, so the flag is written out as "true" or "false". The empty
                // argument after the files means no progress display; the primary button is still
                // disabled from the first request.
                postForm(form, QStringLiteral("/music/tracks/%1/covers").arg(id),
                         {{QStringLiteral("removeTall"), removeTall->isChecked() ? QStringLiteral("true") : QStringLiteral("false")}},
                         {{QStringLiteral("cover"), *cover}, {QStringLiteral("coverTall"), *tall}}, {},
                         [form, finish](bool ok, const QString &message) {
                             if (ok)
                                 finish();
                             else
                                 form->showError(message);
                         });
            }));
    });
    form->show();
    form->raise();
}

} // namespace musicui
