/*
 * Builds the two forms a composer fills in: the application with a sample track, and the profile
 * editor. Each form is made, filled with fields, wired to its primary button and then shown; the
 * functions return at once and the work goes on in callbacks tied to the form. The application is
 * checked field by field and sent as one upload. In the profile editor the photo, the photo reset
 * and the stage name are sent by their own buttons, while the primary button saves the texts and
 * the download choice.
 */
#include "music/composerforms.h"

#include "core/api.h"
#include "music/account.h"
#include "music/trackforms.h"
#include "store/store.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace musicui {

namespace {

// Finds out by really opening the file, which also catches missing permissions that a plain
// existence check would miss. The QFile closes itself when it goes out of scope.
bool readable(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

} // namespace

void applyComposer(QWidget *parent, std::function<void()> onDone)
{
    auto *form = Form::make(parent, QStringLiteral("Заявка композитора"),
                          QStringLiteral("После одобрения администрацией вы сможете выкладывать треки, а у имени появится значок композитора."));
    // The picker gets the bare address of this string, while the click handler below copies the
    // shared pointer. That copy keeps the string alive after this function has returned.
    auto sample = std::make_shared<QString>();
    QLineEdit *pseudonym = form->lineEdit(QStringLiteral("Сценическое имя — так будут подписаны треки"), QString());
    QPlainTextEdit *about = form->textEdit(QStringLiteral("О себе: что пишете, в каком жанре"), QString());
    QPlainTextEdit *links = form->textEdit(QStringLiteral("Ссылки на творчество — по одной в строке"), QString());
    form->filePicker(QStringLiteral("Пример трека — его прослушает модератор · до 60 МБ"), audioFilter, sample.get());
    auto *rights = new QCheckBox(QStringLiteral("Я автор или правообладатель музыки, которую буду выкладывать, и отвечаю за это"), form->card);
    rights->setStyleSheet(QStringLiteral("QCheckBox { color: %1; }").arg(Theme::instance().text.name(QColor::HexRgb)));
    form->body->addWidget(rights);
    form->primary->setText(QStringLiteral("Отправить заявку"));
    // Captures by value, since the locals are gone by the time of the click. The form is the
    // context object, so the connection ends with it. The checks run in order and stop at the
    // first failure, so one message is shown at a time.
    QObject::connect(form->primary, &QPushButton::clicked, form, [=] {
        // Trimmed before the length check, so a name of one letter and several spaces still counts
        // as one character and is refused.
        const QString name = pseudonym->text().trimmed();
        if (name.size() < 2) {
            form->showError(QStringLiteral("Укажите сценическое имя"));
            return;
        }
        if (sample->isEmpty()) {
            form->showError(QStringLiteral("Приложите пример трека"));
            return;
        }
        // The file may have been moved or deleted since it was picked, so it is tried again just
        // before sending.
        if (!readable(*sample)) {
            form->showError(QStringLiteral("Не удалось прочитать пример трека"));
            return;
        }
        if (!rights->isChecked()) {
            form->showError(QStringLiteral("Подтвердите, что вы автор или правообладатель"));
            return;
        }
        // Disabled only after the checks have passed, so a refused field leaves the button usable
        // and a second click cannot send the application twice during the upload.
        form->primary->setEnabled(false);
        // The rights field is the constant text "true": this point is reached only with the box
        // ticked.
        postForm(form, QStringLiteral("/music/composer/apply"),
                 {{QStringLiteral("pseudonym"), name},
                  {QStringLiteral("about"), about->toPlainText().trimmed()},
                  {QStringLiteral("links"), links->toPlainText().trimmed()},
                  {QStringLiteral("rightsConfirmed"), QStringLiteral("true")}},
                 {{QStringLiteral("sample"), *sample}},
                 [form](int percent) { form->primary->setText(QStringLiteral("Отправляю заявку… %1%").arg(percent)); },
                 [form, onDone](bool ok, const QString &message) {
                     if (ok) {
                         emit Store::instance()->problem(QStringLiteral("Заявка отправлена — ответ придёт сообщением"));
                         // The callback may be empty, and calling an empty std::function throws.
                         // It runs before close(), while the form still exists.
                         if (onDone)
                             onDone();
                         form->close();
                         return;
                     }
                     // The progress text has replaced the label, so a failed upload has to put the
                     // original back.
                     form->primary->setText(QStringLiteral("Отправить заявку"));
                     form->showError(message);
                 });
    });
    form->show();
    form->raise();
}

// Fills the form from the account as it is at this moment; a later change of the account does not
// alter fields already on screen. The buttons for photo, reset and name act at once, so closing
// the form without saving does not undo them.
void editProfile(QWidget *parent, std::function<void()> onDone)
{
    const music::Account *a = music::Account::instance();
    // Copied rather than read later through the account: the rename handler compares with the name
    // that was current when the form opened.
    const QString composerName = a->composerName;
    const QString subtitle = a->pendingName.isEmpty() ? QString() : QStringLiteral("Новое имя «%1» ждёт одобрения").arg(a->pendingName);
    auto *form = Form::make(parent, QStringLiteral("Профиль композитора"), subtitle);
    QPlainTextEdit *about = form->textEdit(QStringLiteral("О себе"), a->about);
    QPlainTextEdit *links = form->textEdit(QStringLiteral("Ссылки на творчество — по одной в строке"), a->links);
    auto *downloads = new QCheckBox(QStringLiteral("Можно скачивать мои треки (слушателям с VIP)"), form->card);
    downloads->setChecked(a->downloads);
    form->body->addWidget(downloads);

    // Kept as a constant because the button text changes during the upload and must return to this
    // wording if it fails.
    const QString photoText = QStringLiteral("📷  Сменить снимок композитора");
    auto *photo = new QPushButton(photoText, form->card);
    photo->setCursor(Qt::PointingHandCursor);
    form->body->addWidget(photo);
    QObject::connect(photo, &QPushButton::clicked, form, [form, photo, photoText] {
        // The form's child: it goes with the form.
        auto *dialog = new QFileDialog(form, QStringLiteral("Снимок композитора"), QString(), imageFilter);
        // A new dialog is made on each click and deletes itself when closed, so they do not pile
        // up under a form that stays open.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        QObject::connect(dialog, &QFileDialog::fileSelected, form, [form, photo, photoText](const QString &path) {
            if (path.isEmpty())
                return;
            if (!readable(path)) {
                form->showError(QStringLiteral("Не удалось прочитать снимок"));
                return;
            }
            // The upload starts as soon as a file is chosen. The label then goes from "loading" to
            // the tick on success, or back to photoText with the error shown on failure.
            photo->setText(QStringLiteral("Загружаю снимок…"));
            postForm(form, QStringLiteral("/music/me/avatar"), {}, {{QStringLiteral("image"), path}}, {},
                     [form, photo, photoText](bool ok, const QString &message) {
                         if (ok) {
                             photo->setText(QStringLiteral("✓  Снимок обновлён"));
                             return;
                         }
                         photo->setText(photoText);
                         form->showError(message);
                     });
        });
        // open() returns immediately, without a nested event loop; the chosen path arrives through
        // fileSelected above.
        dialog->open();
    });

    // The reset is offered only when the composer has a picture of their own. This is decided
    // once, so a photo uploaded in this form does not make the button appear.
    if (a->ownAvatar) {
        auto *reset = new QPushButton(QStringLiteral("Вернуть снимок профиля"), form->card);
        reset->setCursor(Qt::PointingHandCursor);
        form->body->addWidget(reset);
        QObject::connect(reset, &QPushButton::clicked, form, [form, reset] {
            Api::instance()->call(QStringLiteral("DELETE"), QStringLiteral("/music/me/avatar"), guarded(form, [form, reset](const Reply &reply) {
                if (reply.ok())
                    reset->setText(QStringLiteral("✓  Снимок профиля"));
                else
                    form->showError(reply.errorText()); // a refusal must not look like nothing happened
            }));
        });
    }

    auto *rename = new QPushButton(QStringLiteral("✎  Сменить сценическое имя"), form->card);
    rename->setCursor(Qt::PointingHandCursor);
    form->body->addWidget(rename);
    QObject::connect(rename, &QPushButton::clicked, form, [form, rename, composerName] {
        QuestionCard::askText(form, QStringLiteral("Сценическое имя"), QStringLiteral("Новое имя — после одобрения администрацией"),
                              composerName, QStringLiteral("OK"), [form, rename, composerName](const QString &typed) {
            const QString text = typed.trimmed();
            // A name that is too short or unchanged sends nothing. With "Anna" as the current
            // name, typing " Anna " is trimmed to the same text and ends here.
            if (text.size() < 2 || text == composerName)
                return;
            // Success only marks the request as waiting for approval; the account's composerName
            // is left as it is.
            Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/music/me/rename"), QJsonObject{{QStringLiteral("name"), text}},
                                        guarded(form, [form, rename](const Reply &reply) {
                                            if (reply.ok())
                                                rename->setText(QStringLiteral("✓  Новое имя ждёт одобрения"));
                                            else
                                                form->showError(reply.errorText());
                                        }));
        });
    });

    form->primary->setText(QStringLiteral("Сохранить"));
    QObject::connect(form->primary, &QPushButton::clicked, form, [=] {
        form->primary->setEnabled(false);
        // The three values go together in one request, so an emptied text is sent as an empty
        // string and not left out.
        const QJsonObject body{{QStringLiteral("about"), about->toPlainText().trimmed()},
                               {QStringLiteral("links"), links->toPlainText().trimmed()},
                               {QStringLiteral("downloads"), downloads->isChecked()}};
        Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/music/me/profile"), body, guarded(form, [form, onDone](const Reply &reply) {
            if (!reply.ok()) {
                form->showError(reply.errorText());
                return;
            }
            // Asks the service for the saved profile instead of copying the fields over, so the
            // account keeps showing what the service holds.
            music::Account::instance()->load();
            emit Store::instance()->problem(QStringLiteral("Сохранено"));
            if (onDone)
                onDone();
            form->close();
        }));
    });
    form->show();
    form->raise();
}

} // namespace musicui
