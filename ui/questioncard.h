#pragma once

#include "ui/modalcard.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A question in the program's own look: a card over the window with a title, a text, an optional
// input line and a row of buttons. It is shown without blocking and answered through a callback,
// so nothing waits in a nested event loop and the window under it may go at any moment. The
// callback runs at most once: with the pressed button's answer, or with Dismissed for Esc or a
// click outside the card. It never runs when the card is closed by anyone else (its window went,
// the account ended) or once the asker is gone (the card then closes).
//
//   QuestionCard::confirm(this, "Выйти?", "Выйти из аккаунта на этом компьютере?", "Выйти",
//                         [this] { signOut(); }, QuestionCard::Danger);
class QuestionCard : public ModalCard
{
    Q_OBJECT
public:
    enum Answer { Dismissed = 0, Yes = 1, No = 2, Ok = 3 };
    enum Look { Plain, Primary, Danger };

    struct Button {
        QString text;
        int answer = Ok;
        Look look = Plain;
    };

    // The general form: buttons from left to right; the last one is the default (Enter).
    static QuestionCard *ask(QWidget *asker, const QString &title, const QString &text, const QList<Button> &buttons,
                             std::function<void(int answer)> answered);
    // «Отмена» and the action; yes runs only for the action.
    static QuestionCard *confirm(QWidget *asker, const QString &title, const QString &text, const QString &action,
                                 std::function<void()> yes, Look look = Primary);
    // A message with «OK»; closed runs however it is closed (empty: nothing runs).
    static QuestionCard *inform(QWidget *asker, const QString &title, const QString &text,
                                std::function<void()> closed = {});
    // A line to fill in: accepted gets the text as typed when the action is pressed (or Enter).
    static QuestionCard *askText(QWidget *asker, const QString &title, const QString &label, const QString &initial,
                                 const QString &action, std::function<void(const QString &text)> accepted);
    // The same with room for several lines (Enter starts a new line; the action sends).
    static QuestionCard *askLongText(QWidget *asker, const QString &title, const QString &label, const QString &action,
                                     std::function<void(const QString &text)> accepted);

    ~QuestionCard() override;

    // Puts a field of the asker's own (a choice, several lines) under the text; the card takes it.
    void addField(QWidget *field);
    // A check box under the text (above the buttons), read by the callback when it runs.
    QCheckBox *addCheckBox(const QString &text, bool checked);

    // Presses the button with this answer (the tests' hand, and Enter's).
    void answer(int answer);
    QString titleText() const;
    QString bodyText() const;
    QList<QPushButton *> buttons() const { return buttonList; }
    QLineEdit *line() const { return input; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QuestionCard(QWidget *window, const QString &title, const QString &text, const QList<Button> &buttons);
    void finish(int answer);

    QLabel *title = nullptr;
    QLabel *body = nullptr;
    QLineEdit *input = nullptr;
    QList<QPushButton *> buttonList;
    QList<int> answers;
    QPointer<QWidget> asker;
    bool hadAsker = false;
    std::function<void(int)> answered;
};
