#pragma once

// The tests' hand on the program's question cards: find the one shown, answer it.

#include "ui/questioncard.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace questions {

// The question card waiting for an answer now (shown and not yet answered), or null.
inline QuestionCard *shown()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *card = qobject_cast<QuestionCard *>(w); card && !card->isHidden())
            return card;
    return nullptr;
}

// Types text into the card's line (or lines) and presses answer.
inline void fill(QuestionCard *card, const QString &text)
{
    if (QLineEdit *line = card->line())
        line->setText(text);
    else if (auto *lines = card->findChild<QPlainTextEdit *>())
        lines->setPlainText(text);
}

// Answers the shown card; false when none is shown.
inline bool answer(int answer, const QString &text = QString())
{
    QuestionCard *card = shown();
    if (!card)
        return false;
    if (!text.isNull())
        fill(card, text);
    card->answer(answer);
    return true;
}

// Runs f on every card that is shown from now on, a turn after it shows, until f returns true.
inline void onEach(std::function<bool(QuestionCard *)> f)
{
    auto *timer = new QTimer;
    auto handled = std::make_shared<QList<QPointer<QuestionCard>>>();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, f, handled] {
        QuestionCard *card = shown();
        if (!card || handled->contains(card))
            return;
        handled->append(card);
        if (f(card)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

} // namespace questions
