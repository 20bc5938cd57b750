/*
 * Shows a question with buttons over a window and hands the answer to a callback, at most once.
 * ask() builds and shows the card; the other static forms wrap it with their own buttons and
 * callbacks. Button clicks, Enter, Esc and clicks outside lead to finish(), which takes the
 * callback out, hides the card, runs the callback and closes. A close by another route clears the
 * callback, so nothing is answered. Fields are put in after ask() has shown the card, which is
 * then measured again.
 */
#include "ui/questioncard.h"

#include "ui/theme.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString rgb(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

// Plain leaves the switch and gets the transparent style; its hover colour is written with alpha,
// which rgb() would drop.
QString buttonStyle(QuestionCard::Look look)
{
    const Theme &t = Theme::instance();
    const QString base = QStringLiteral("QPushButton { border: none; border-radius: 10px; padding: 9px 18px; "
                                        "font-size: 14px; font-weight: 600; }");
    switch (look) {
    case QuestionCard::Primary:
        return base + QStringLiteral("QPushButton { background: %1; color: white; }").arg(rgb(t.accent));
    case QuestionCard::Danger:
        return base + QStringLiteral("QPushButton { background: %1; color: white; }").arg(rgb(t.danger));
    case QuestionCard::Plain:
        break;
    }
    return base + QStringLiteral("QPushButton { background: transparent; color: %1; } QPushButton:hover { background: %2; }")
                      .arg(rgb(t.accent), t.hover.name(QColor::HexArgb));
}

} // namespace

QuestionCard::QuestionCard(QWidget *window, const QString &titleText, const QString &text, const QList<Button> &list)
    : ModalCard(window, 0.3, false)
{
    const Theme &t = Theme::instance();
    auto *inner = new QWidget(card);
    auto *v = new QVBoxLayout(inner);
    v->setContentsMargins(22, 4, 22, 0);
    v->setSpacing(10);
    layout->addWidget(inner);

    title = new QLabel(titleText, inner);
    title->setObjectName(QStringLiteral("questionTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 17px; font-weight: 700;").arg(rgb(t.text)));
    // A hidden label takes no room in the layout, so an empty title leaves no gap; the body is
    // treated alike.
    title->setVisible(!titleText.isEmpty());
    v->addWidget(title);

    body = new QLabel(text, inner);
    body->setObjectName(QStringLiteral("questionText"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(rgb(t.text)));
    body->setVisible(!text.isEmpty());
    v->addWidget(body);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    for (const Button &b : list) {
        auto *button = new QPushButton(b.text, inner);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(buttonStyle(b.look));
        row->addWidget(button);
        buttonList.append(button);
        answers.append(b.answer);
        // Copied for the lambda, since b refers into the caller's list, which may be gone by the
        // time of the click.
        const int value = b.answer;
        connect(button, &QPushButton::clicked, this, [this, value] { finish(value); });
    }
    v->addLayout(row);

    // As tall as what it says, as wide as the usual question.
    const int width = qBound(300, window ? window->width() * 30 / 100 : 380, 440);
    // Three tenths of the window, held within 300 and 440: 1200 pixels give 360, 800 give 300
    // instead of 240, and no window gives 380.
    inner->setFixedWidth(width);
    preferredSize = QSize(width, inner->sizeHint().height() + 36);
}

QuestionCard::~QuestionCard()
{
    answered = nullptr;
}

QuestionCard *QuestionCard::ask(QWidget *asker, const QString &title, const QString &text, const QList<Button> &buttons,
                                std::function<void(int answer)> answered)
{
    QWidget *window = asker ? asker->window() : nullptr;
    auto *card = new QuestionCard(window, title, text, buttons);
    card->asker = asker;
    // Tells a question asked without an asker, which finish() still answers, from one whose asker
    // has since gone, which it does not.
    card->hadAsker = asker != nullptr;
    card->answered = std::move(answered);
    // The asker went first (its account ended, its window closed): the question goes unanswered.
    if (asker)
        connect(asker, &QObject::destroyed, card, [card] {
            card->answered = nullptr;
            card->close();
        });
    card->setGeometry(window ? window->rect() : QRect(0, 0, 480, 320));
    card->card->setGeometry(cardGeometry(card->size(), card->widthRatio, card->preferredSize));
    card->show();
    card->raise();
    // The last button is the default, and keyPressEvent gives its answer on Enter, so the main
    // action belongs at the end of the list. The card itself takes the focus so that keys reach
    // it.
    if (!card->buttonList.isEmpty())
        card->buttonList.last()->setDefault(true);
    card->setFocus(Qt::OtherFocusReason);
    return card;
}

QuestionCard *QuestionCard::confirm(QWidget *asker, const QString &title, const QString &text, const QString &action,
                                    std::function<void()> yes, Look look)
{
    // The action stands last, so Enter confirms it, even one with the Danger look.
    return ask(asker, title, text, {{QStringLiteral("Отмена"), No, Plain}, {action, Yes, look}},
               [yes = std::move(yes)](int answer) {
                   if (answer == Yes && yes)
                       yes();
               });
}

QuestionCard *QuestionCard::inform(QWidget *asker, const QString &title, const QString &text, std::function<void()> closed)
{
    // The answer is ignored: closed runs after OK, Esc or a click outside alike, but not when the
    // card is closed by other means.
    return ask(asker, title, text, {{QStringLiteral("OK"), Ok, Primary}}, [closed = std::move(closed)](int) {
        if (closed)
            closed();
    });
}

QuestionCard *QuestionCard::askText(QWidget *asker, const QString &title, const QString &label, const QString &initial,
                                    const QString &action, std::function<void(const QString &text)> accepted)
{
    QuestionCard *card = nullptr;
    // ask() needs the callback before the line exists. This shared holder, filled below, lets the
    // callback find the line, and reads as null once the line is deleted.
    auto line = std::make_shared<QPointer<QLineEdit>>();
    card = ask(asker, title, label, {{QStringLiteral("Отмена"), No, Plain}, {action, Yes, Primary}},
               [line, accepted = std::move(accepted)](int answer) {
                   if (answer == Yes && accepted && *line)
                       accepted((*line)->text());
               });
    const Theme &t = Theme::instance();
    card->input = new QLineEdit(initial, card->body->parentWidget());
    card->input->setObjectName(QStringLiteral("questionLine"));
    card->input->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 10px; "
                                              "padding: 8px 12px; font-size: 14px; }")
                                   .arg(rgb(t.popup), rgb(t.text)));
    *line = card->input;
    if (auto *v = qobject_cast<QVBoxLayout *>(card->body->parentWidget()->layout()))
        v->insertWidget(v->indexOf(card->body) + 1, card->input);
    // The card is up already: shown now, the line counts in the height measured below.
    card->input->show();
    card->body->setVisible(!label.isEmpty());
    card->preferredSize.setHeight(card->body->parentWidget()->sizeHint().height() + 36);
    card->card->setGeometry(cardGeometry(card->size(), card->widthRatio, card->preferredSize));
    // The line submits by itself: with input set, keyPressEvent does not answer on Enter.
    connect(card->input, &QLineEdit::returnPressed, card, [card] { card->answer(Yes); });
    card->input->selectAll();
    card->input->setFocus(Qt::OtherFocusReason);
    return card;
}

QuestionCard *QuestionCard::askLongText(QWidget *asker, const QString &title, const QString &label, const QString &action,
                                        std::function<void(const QString &text)> accepted)
{
    auto area = std::make_shared<QPointer<QPlainTextEdit>>();
    // input stays unset for this form. The editor takes Enter as a line break while it has the
    // focus, so the text is sent with the button.
    QuestionCard *card = ask(asker, title, label, {{QStringLiteral("Отмена"), No, Plain}, {action, Yes, Primary}},
                             [area, accepted = std::move(accepted)](int answer) {
                                 if (answer == Yes && accepted && *area)
                                     accepted((*area)->toPlainText());
                             });
    const Theme &t = Theme::instance();
    auto *edit = new QPlainTextEdit;
    edit->setObjectName(QStringLiteral("questionLines"));
    edit->setFixedHeight(120);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none; border-radius: 10px; "
                                       "padding: 6px 8px; font-size: 14px; }")
                            .arg(rgb(t.popup), rgb(t.text)));
    *area = edit;
    card->addField(edit);
    edit->setFocus(Qt::OtherFocusReason);
    return card;
}

// Puts the field right under the body, or under the input line if there is one. A later field goes
// above an earlier one: with the title at 0 and the body at 1, the first lands at 2, and the next,
// also at 2, pushes it to 3.
void QuestionCard::addField(QWidget *field)
{
    QWidget *inner = body->parentWidget();
    field->setParent(inner);
    if (auto *v = qobject_cast<QVBoxLayout *>(inner->layout()))
        v->insertWidget(v->indexOf(body) + 1 + (input ? 1 : 0), field);
    // The card is up already: a new child would show only on the next turn, and be left out of
    // the height measured now. A field wider than the usual question widens the card (a check
    // box does not wrap).
    field->show();
    // The style sheet's font and padding count in the size hint only once applied.
    field->ensurePolished();
    const QMargins margins = inner->layout()->contentsMargins();
    // With margins of 22 on either side, a hint of 350 asks for 394, and one of 420 asks for 464
    // and is held at 440. A fixed width is also the minimum width, so the test below can widen the
    // card but never narrow it.
    const int wide = qMin(440, field->sizeHint().width() + margins.left() + margins.right());
    if (wide > inner->minimumWidth()) {
        inner->setFixedWidth(wide);
        preferredSize.setWidth(wide);
    }
    preferredSize.setHeight(inner->sizeHint().height() + 36);
    card->setGeometry(cardGeometry(size(), widthRatio, preferredSize));
}

// The box goes with the card, so its state has to be read no later than in the answer callback,
// which finish() runs before closing.
QCheckBox *QuestionCard::addCheckBox(const QString &text, bool checked)
{
    auto *box = new QCheckBox(text);
    box->setChecked(checked);
    box->setCursor(Qt::PointingHandCursor);
    box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; font-size: 14px; }").arg(rgb(Theme::instance().text)));
    addField(box);
    return box;
}

void QuestionCard::answer(int value)
{
    finish(value);
}

QString QuestionCard::titleText() const
{
    return title->text();
}

QString QuestionCard::bodyText() const
{
    return body->text();
}

void QuestionCard::finish(int value)
{
    // Taken out first: whatever the answer does next (it may close the window under the card),
    // it runs once.
    auto callback = std::exchange(answered, nullptr);
    // The card is off the screen while the callback runs, yet its fields still exist to be read.
    hide();
    if (callback && (asker || !hadAsker))
        callback(value);
    close();
}

void QuestionCard::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !answers.isEmpty() && !input) {
        finish(answers.last());
        return;
    }
    // Handled here because the base class would only close the card, and closeEvent would then
    // drop the callback without reporting Dismissed. The same holds for a click outside in
    // mousePressEvent.
    if (event->key() == Qt::Key_Escape) {
        finish(Dismissed);
        return;
    }
    ModalCard::keyPressEvent(event);
}

void QuestionCard::mousePressEvent(QMouseEvent *event)
{
    if (!card->geometry().contains(event->position().toPoint())) {
        finish(Dismissed);
        return;
    }
    ModalCard::mousePressEvent(event);
}

void QuestionCard::closeEvent(QCloseEvent *event)
{
    // Closed by someone else (its window went, its account ended): nobody answered.
    answered = nullptr;
    ModalCard::closeEvent(event);
}
