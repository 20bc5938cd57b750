#include "admin/managechatdialog.h"

#include "core/clock.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>

ManageChatDialog::ManageChatDialog(QWidget *parent, const QString &id)
    : QDialog(parent)
    , chatId(id)
{
    const Store *store = Store::instance();
    const Chat *c = store->chat(id);
    setWindowTitle(c ? c->title(store->myId()) : QStringLiteral("Управление чатом"));
    resize(560, 420);
    auto *box = new QHBoxLayout(this);
    sections = new QListWidget(this);
    sections->addItems({QStringLiteral("Основное"), QStringLiteral("Участники"), QStringLiteral("Права"),
                        QStringLiteral("Чёрный список"), QStringLiteral("Ссылки-приглашения")});
    sections->setFixedWidth(180);
    body = new QLabel(this);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    box->addWidget(sections);
    box->addWidget(body, 1);
    connect(sections, &QListWidget::currentRowChanged, this, &ManageChatDialog::showRow);
    showRow(0);
}

void ManageChatDialog::showRow(int row)
{
    const Store *store = Store::instance();
    const Chat *c = store->chat(chatId);
    if (row < 0 || row >= sections->count())
        row = 0;
    if (sections->currentRow() != row)
        sections->setCurrentRow(row);
    if (!c) {
        body->setText(QStringLiteral("Чат не найден"));
        return;
    }
    if (row == 1) {
        QStringList names;
        for (const Person &p : c->members)
            names << p.displayName;
        names.sort(Qt::CaseInsensitive);
        body->setText(names.join(QLatin1Char('\n')));
    } else if (row == 0) {
        body->setText(QStringLiteral("%1\n\n%2").arg(c->title(store->myId()), c->description));
    } else {
        body->setText(QStringLiteral("Раздел «%1» откроется здесь.").arg(sections->item(row)->text()));
    }
}

void ManageChatDialog::grabPage(QWidget *parent, const QString &chatId, const QString &path, int row)
{
    QPointer<ManageChatDialog> dialog = new ManageChatDialog(parent, chatId);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->showRow(row);
    dialog->show();
    Timer::singleShot(3000, dialog, [dialog, path] {
        if (!dialog)
            return;
        const QPixmap picture = dialog->grab();
        if (!picture.isNull())
            picture.save(path);
        dialog->close();
    });
}
