#include "groupcall/groupcallwindow.h"

#include "groupcall/groupcall.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace GroupCallWindow {

void install()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QObject::connect(GroupCall::instance(), &GroupCall::opened, GroupCall::instance(), [] {
        static QWidget *window = nullptr;
        static QLabel *title = nullptr;
        static QLabel *notice = nullptr;
        if (!window) {
            window = new QWidget(nullptr, Qt::Window);
            window->setWindowTitle(QStringLiteral("Групповой звонок — ВорнАрдис"));
            window->setMinimumSize(420, 320);
            auto *box = new QVBoxLayout(window);
            title = new QLabel(window);
            title->setAlignment(Qt::AlignCenter);
            notice = new QLabel(window);
            notice->setAlignment(Qt::AlignCenter);
            auto *leave = new QPushButton(QStringLiteral("Выйти из звонка"), window);
            box->addWidget(title);
            box->addWidget(notice, 1);
            box->addWidget(leave);
            QObject::connect(leave, &QPushButton::clicked, window, [] {
                GroupCall::instance()->leave();
                window->hide();
            });
            QObject::connect(GroupCall::instance(), &GroupCall::changed, window, [] {
                notice->setText(GroupCall::instance()->notice);
                if (!GroupCall::instance()->active)
                    window->hide();
            });
        }
        title->setText(GroupCall::instance()->title);
        notice->setText(GroupCall::instance()->notice);
        window->show();
        window->raise();
    });
}

} // namespace GroupCallWindow
