#pragma once

// The card dialogs of the music forms and the multipart sender they post with: a new track, a
// track's edit, and (composerforms) the composer application and profile.

#include "music/song.h"
#include "ui/modalcard.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace musicui {

extern const QString audioFilter;
extern const QString imageFilter;

// A form card over the parent's window: a title row with a close button, a column of inputs, an
// error line and one action button. Deleted when closed.
class Form : public ModalCard
{
public:
    // A form belonging to the account signed in now: it closes with it.
    static Form *make(QWidget *parent, const QString &title, const QString &subtitle);
    ~Form() override;

    QLineEdit *lineEdit(const QString &placeholder, const QString &text);
    QPlainTextEdit *textEdit(const QString &placeholder, const QString &text);
    // A button that picks a file into *target and then shows its name; picked runs after that.
    QPushButton *filePicker(const QString &label, const QString &filter, QString *target, std::function<void()> picked = {});
    // Shows the text in the error line and enables the action button again.
    void showError(const QString &text);

    QVBoxLayout *body = nullptr;
    QLabel *errorLabel = nullptr;
    QPushButton *primary = nullptr;

private:
    Form(QWidget *parent, const QString &title, const QString &subtitle);
};

// One multipart/form-data POST to the service: the fields in order (also empty ones), then the
// files whose path is set. progress gets whole percents; done gets (true, "") or (false, the
// message). Nothing is delivered once owner is gone.
void postForm(QObject *owner, const QString &path, const QList<QPair<QString, QString>> &fields,
              const QList<QPair<QString, QString>> &files, std::function<void(int)> progress,
              std::function<void(bool, const QString &)> done);
// The file name as it goes into a part header: folders cut off, quotes made "_", line breaks and
// backslashes dropped (they would end or bend the header).
QString partFileName(const QString &path);
// The title a picked audio file suggests: its name without folders and its last suffix.
QString titleFromFile(const QString &path);

void uploadTrack(QWidget *parent, std::function<void()> onDone);
void editTrack(QWidget *parent, const music::Song &song, std::function<void()> onDone);

} // namespace musicui
