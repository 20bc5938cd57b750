/*
 * Adds a trailing action to a line edit, keeps its visibility in step with the text, and redraws
 * its icon whenever the theme changes.
 */
#include "ui/clearbutton.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QAction>
#include <QLineEdit>

void addClearButton(QLineEdit *edit)
{
    auto tinted = [] { return tintedIcon(QStringLiteral("close"), Theme::instance().muted, Theme::instance().text); };
    QAction *clear = edit->addAction(tinted(), QLineEdit::TrailingPosition);
    clear->setToolTip(QStringLiteral("Очистить"));
    clear->setVisible(!edit->text().isEmpty());
    QObject::connect(edit, &QLineEdit::textChanged, clear, [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    QObject::connect(clear, &QAction::triggered, edit, [edit] {
        if (edit->text().isEmpty())
            return;
        edit->clear();
        // QLineEdit::clear() emits textChanged but not textEdited, so code listening for user
        // edits would miss the click without this.
        emit edit->textEdited(QString());
    });
    QObject::connect(&Theme::instance(), &Theme::changed, clear, [clear, tinted] { clear->setIcon(tinted()); });
}
