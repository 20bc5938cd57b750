#include "calls/callwindow.h"

#include "calls/calls.h"
#include "core/clock.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void CallWindow::install()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QObject::connect(Calls::instance(), &Calls::changed, Calls::instance(), [] {
        static CallWindow *window = nullptr;
        if (!window && Calls::instance()->state == Calls::Idle)
            return;
        if (!window)
            window = new CallWindow;
        window->sync();
    });
}

CallWindow::CallWindow()
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("callWindow"));
    setWindowTitle(QStringLiteral("Звонок — ВорнАрдис"));
    setMinimumSize(320, 420);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(24, 48, 24, 32);
    box->setSpacing(10);
    name = new QLabel(this);
    name->setObjectName(QStringLiteral("callName"));
    name->setAlignment(Qt::AlignCenter);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("callStatus"));
    status->setAlignment(Qt::AlignCenter);
    auto *hang = new QPushButton(QStringLiteral("Завершить"), this);
    hang->setObjectName(QStringLiteral("callHangUp"));
    hang->setCursor(Qt::PointingHandCursor);
    hang->setMinimumHeight(44);
    box->addWidget(name);
    box->addWidget(status);
    box->addStretch(1);
    box->addWidget(hang);
    connect(hang, &QPushButton::clicked, Calls::instance(), &Calls::hangUp);
    ticker = new Timer(this);
    ticker->setInterval(1000);
    connect(ticker, &Timer::timeout, this, &CallWindow::sync);
    connect(&Theme::instance(), &Theme::changed, this, &CallWindow::applyStyle);
    applyStyle();
}

void CallWindow::sync()
{
    const Calls *calls = Calls::instance();
    if (calls->state == Calls::Idle) {
        ticker->stop();
        hide();
        return;
    }
    name->setText(calls->peerName);
    switch (calls->state) {
    case Calls::Ringing: status->setText(QStringLiteral("Входящий звонок")); break;
    case Calls::Preview: status->setText(QStringLiteral("Проверка звонка")); break;
    case Calls::Talking: {
        const qint64 s = (Clock::instance().monotonicMs() - calls->startedAtMs) / 1000;
        status->setText(QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0')));
        if (!ticker->isActive())
            ticker->start();
        break;
    }
    default: status->setText(QStringLiteral("Вызов…")); break;
    }
    show();
    raise();
}

void CallWindow::applyStyle()
{
    const Theme &t = Theme::instance();
    setStyleSheet(QStringLiteral("#callWindow { background: %1; }#callName { color: %2; font-size: 22px; font-weight: 700; }"
                                 "#callStatus { color: %3; font-size: 14px; }"
                                 "#callHangUp { background: %4; color: white; border: none; border-radius: 22px; font-size: 15px; }")
                      .arg(t.window.name(), t.text.name(), t.muted.name(), t.danger.name()));
}
