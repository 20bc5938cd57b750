#include "chat/searchbar.h"

#include "core/api.h"
#include "services/restpath.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

SearchBar::SearchBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("searchBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 10, 6);
    field = new QLineEdit(this);
    field->setPlaceholderText(QStringLiteral("Поиск в чате"));
    counter = new QLabel(this);
    auto *closeButton = new QPushButton(QStringLiteral("✕"), this);
    closeButton->setFlat(true);
    closeButton->setCursor(Qt::PointingHandCursor);
    row->addWidget(field, 1);
    row->addWidget(counter);
    row->addWidget(closeButton);
    connect(field, &QLineEdit::returnPressed, this, &SearchBar::run);
    connect(closeButton, &QPushButton::clicked, this, &SearchBar::close);
    connect(&Theme::instance(), &Theme::changed, this, &SearchBar::applyStyle);
    applyStyle();
    hide();
}

void SearchBar::open(const QString &newKey)
{
    key = newKey;
    hits.clear();
    at = -1;
    asked.clear();
    counter->clear();
    show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void SearchBar::close()
{
    if (isHidden())
        return;
    hide();
    Q_EMIT closed();
}

void SearchBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchBar::run()
{
    const QString q = field->text().trimmed();
    if (q.isEmpty())
        return;
    if (q == asked && !hits.isEmpty()) {
        at = (at + 1) % int(hits.size());
        counter->setText(QStringLiteral("%1 из %2").arg(at + 1).arg(hits.size()));
        Q_EMIT go(hits.at(at));
        return;
    }
    const QString chat = pathSegment(key);
    if (chat.isEmpty())
        return;
    asked = q;
    const QString path = QStringLiteral("/search/messages?limit=100&chatId=%1&q=%2")
                             .arg(chat, QString::fromLatin1(QUrl::toPercentEncoding(q)));
    Api::instance()->call(QStringLiteral("GET"), path, guarded(this, [this, q](const Reply &reply) {
        if (q != asked)
            return;
        if (!reply.ok()) {
            counter->setText(reply.errorText());
            return;
        }
        hits.clear();
        for (const QJsonValue &v : reply.data().toArray())
            hits.append(v.toObject().value(QLatin1String("id")).toString());
        at = hits.isEmpty() ? -1 : 0;
        counter->setText(hits.isEmpty() ? QStringLiteral("Ничего") : QStringLiteral("1 из %1").arg(hits.size()));
        if (!hits.isEmpty())
            Q_EMIT go(hits.first());
    }));
}

void SearchBar::applyStyle()
{
    const Theme &t = Theme::instance();
    setStyleSheet(QStringLiteral("#searchBar { background: %1; border-bottom: 1px solid %2; }"
                                 "QLineEdit { background: %3; color: %4; border: none; border-radius: 14px;"
                                 " padding: 6px 12px; font-size: 14px; }"
                                 "QLabel { color: %5; font-size: 13px; padding: 0 8px; }"
                                 "QPushButton { color: %5; border: none; font-size: 16px; padding: 4px 8px; }")
                      .arg(t.panel.name(), t.border.name(), t.popup.name(), t.text.name(), t.muted.name()));
}
