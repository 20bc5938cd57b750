// The poll dialog: a question, up to ten options (a new empty field appears under the last one
// as soon as it gets text), five switches and, for a quiz, the correct answer and an explanation.
#include "compose/attach.h"

#include "compose/attachcard.h"
#include "core/api.h"
#include "ui/scrollthumb.h"
#include "ui/switch.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace attach {

namespace {

constexpr int MaxOptions = 10;

QLabel *heading(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("heading"));
    return label;
}

QWidget *switchRow(QWidget *parent, const QString &text, bool on, Switch **out)
{
    auto *row = new QWidget(parent);
    auto *box = new QHBoxLayout(row);
    box->setContentsMargins(0, 4, 0, 4);
    box->addWidget(new QLabel(text, row), 1);
    auto *toggle = new Switch(row);
    toggle->setChecked(on);
    box->addWidget(toggle, 0);
    *out = toggle;
    return row;
}

} // namespace

void askPoll(QWidget *from, const QString &chatId)
{
    QWidget *window = from ? from->window() : nullptr;
    if (!window)
        return;
    auto *dialog = Card::make(window, QStringLiteral("Новый опрос"), QSize(460, 680));
    dialog->setObjectName(QStringLiteral("pollDialog"));

    auto *scroll = new QScrollArea(dialog->card);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    ScrollThumb::attach(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("body"));
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(20, 0, 20, 8);
    rows->setSpacing(6);
    scroll->setWidget(body);
    dialog->layout->addWidget(scroll, 1);

    rows->addWidget(heading(body, QStringLiteral("ВОПРОС")));
    auto *question = new QLineEdit(body);
    question->setObjectName(QStringLiteral("question"));
    question->setPlaceholderText(QStringLiteral("Задайте вопрос"));
    question->setMaxLength(255);
    rows->addWidget(question);

    rows->addWidget(heading(body, QStringLiteral("ВАРИАНТЫ ОТВЕТА")));
    auto *optionsBox = new QVBoxLayout;
    optionsBox->setSpacing(6);
    rows->addLayout(optionsBox);

    rows->addWidget(heading(body, QStringLiteral("НАСТРОЙКИ")));
    Switch *anonymous = nullptr, *multiple = nullptr, *quiz = nullptr, *revote = nullptr, *hideResults = nullptr;
    rows->addWidget(switchRow(body, QStringLiteral("Анонимное голосование"), true, &anonymous));
    rows->addWidget(switchRow(body, QStringLiteral("Несколько ответов"), false, &multiple));
    rows->addWidget(switchRow(body, QStringLiteral("Викторина"), false, &quiz));
    QWidget *revoteRow = switchRow(body, QStringLiteral("Можно изменить голос"), true, &revote);
    rows->addWidget(revoteRow);
    rows->addWidget(switchRow(body, QStringLiteral("Итоги после завершения"), false, &hideResults));
    anonymous->setObjectName(QStringLiteral("anonymous"));
    multiple->setObjectName(QStringLiteral("multiple"));
    quiz->setObjectName(QStringLiteral("quiz"));
    revote->setObjectName(QStringLiteral("revote"));
    hideResults->setObjectName(QStringLiteral("hideResults"));

    auto *quizPanel = new QWidget(body);
    quizPanel->setObjectName(QStringLiteral("quizPanel"));
    auto *quizBox = new QVBoxLayout(quizPanel);
    quizBox->setContentsMargins(0, 0, 0, 0);
    quizBox->setSpacing(6);
    quizBox->addWidget(heading(quizPanel, QStringLiteral("ПРАВИЛЬНЫЙ ОТВЕТ")));
    auto *correct = new QComboBox(quizPanel);
    correct->setObjectName(QStringLiteral("correct"));
    quizBox->addWidget(correct);
    auto *explanation = new QLineEdit(quizPanel);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setPlaceholderText(QStringLiteral("Пояснение после ответа (необязательно)"));
    quizBox->addWidget(explanation);
    quizPanel->hide();
    rows->addWidget(quizPanel);
    rows->addStretch(1);

    auto options = std::make_shared<QList<QLineEdit *>>();
    // Each entry carries the index of its option field, not its place among the filled ones.
    auto refill = [options, correct] {
        const int remembered = correct->currentIndex() >= 0 ? correct->currentData().toInt() : 0;
        correct->clear();
        for (int i = 0; i < options->size(); ++i) {
            const QString text = options->at(i)->text().trimmed();
            if (!text.isEmpty())
                correct->addItem(text, i);
        }
        const int at = correct->findData(remembered);
        if (at >= 0)
            correct->setCurrentIndex(at);
    };
    auto addOption = std::make_shared<std::function<void()>>();
    // The fields hold the function weakly: it owns nothing of theirs, and they die with the card.
    std::weak_ptr<std::function<void()>> weakAdd = addOption;
    *addOption = [options, optionsBox, body, refill, weakAdd] {
        if (options->size() >= MaxOptions)
            return;
        auto *field = new QLineEdit(body);
        field->setPlaceholderText(QStringLiteral("Вариант %1").arg(options->size() + 1));
        field->setMaxLength(100);
        optionsBox->addWidget(field);
        options->append(field);
        auto add = weakAdd.lock();
        QObject::connect(field, &QLineEdit::textChanged, field, [options, field, refill, add](const QString &text) {
            if (!text.trimmed().isEmpty() && options->last() == field && add)
                (*add)();
            refill();
        });
    };
    (*addOption)();
    (*addOption)();

    QObject::connect(quiz, &QAbstractButton::toggled, dialog, [=](bool on) {
        quizPanel->setVisible(on);
        revoteRow->setVisible(!on);
        if (on)
            multiple->setChecked(false);
        multiple->setEnabled(!on);
        refill();
    });

    auto *error = new QLabel(dialog->card);
    error->setObjectName(QStringLiteral("error"));
    error->setContentsMargins(20, 0, 20, 0);
    error->setWordWrap(true);
    error->hide();
    dialog->layout->addWidget(error);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 8, 20, 4);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), dialog->card);
    cancel->setCursor(Qt::PointingHandCursor);
    auto *create = new QPushButton(QStringLiteral("Создать"), dialog->card);
    create->setObjectName(QStringLiteral("primary"));
    create->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    dialog->layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QWidget::close);

    QObject::connect(create, &QPushButton::clicked, dialog, [=] {
        QJsonArray texts;
        for (QLineEdit *field : *options)
            if (!field->text().trimmed().isEmpty())
                texts.append(field->text().trimmed());
        const QString asked = question->text().trimmed();
        auto fail = [error](const QString &text) {
            error->setText(text);
            error->show();
        };
        if (asked.isEmpty())
            return fail(QStringLiteral("Напишите вопрос"));
        if (texts.size() < 2)
            return fail(QStringLiteral("Нужно хотя бы два варианта"));
        error->hide();
        const bool isQuiz = quiz->isChecked();
        QJsonObject body{{"chatId", chatId},
                         {"question", asked},
                         {"options", texts},
                         {"isMultiple", multiple->isChecked()},
                         {"isAnonymous", anonymous->isChecked()}};
        if (!revote->isChecked() && !isQuiz)
            body.insert(QStringLiteral("allowRevote"), false);
        if (hideResults->isChecked())
            body.insert(QStringLiteral("hideResults"), true);
        if (isQuiz) {
            const int field = correct->currentIndex() >= 0 ? correct->currentData().toInt() : 0;
            int position = 0;
            for (int i = 0; i < field && i < options->size(); ++i)
                if (!options->at(i)->text().trimmed().isEmpty())
                    ++position;
            body.insert(QStringLiteral("isQuiz"), true);
            body.insert(QStringLiteral("correctOption"), position);
            body.insert(QStringLiteral("explanation"), explanation->text().trimmed());
        }
        create->setEnabled(false);
        Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/polls"), body,
                                    guarded(dialog, [dialog, create, error](const Reply &reply) {
            create->setEnabled(true);
            if (reply.ok()) {
                dialog->close();
                return;
            }
            const QString text = reply.errorText();
            error->setText(text.isEmpty() ? QStringLiteral("Не удалось создать опрос") : text);
            error->show();
        }));
    });

    dialog->show();
    dialog->raise();
    question->setFocus();
}

} // namespace attach
