/*
 * Runs a text search over one chat and walks through the matches. Typing restarts a 350 ms
 * single-shot timer; its timeout calls search(), which empties the old matches and sends a
 * request, and showResults() fills results and emits go() for the first one. step() then moves
 * current through that list, driven by the arrow buttons or by the keys that eventFilter() hands
 * to keyPressEvent(). current is -1 while there are no matches and otherwise a valid index into
 * results. The bar opens no message itself; it reports through go() and closed().
 */
#include "chat/searchbar.h"

#include "core/api.h"
#include "core/clock.h"
#include "core/reply.h"
#include "services/restpath.h"
#include "ui/clearbutton.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTransform>
#include <QUrl>

namespace {

QPushButton *roundButton(QWidget *parent, const QString &tip)
{
    auto *b = new QPushButton(parent);
    b->setFlat(true);
    b->setFixedSize(34, 34);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tip);
    return b;
}

} // namespace

SearchBar::SearchBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("searchBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 10, 6);
    row->setSpacing(6);
    field = new QLineEdit(this);
    field->setPlaceholderText(QStringLiteral("Поиск по переписке"));
    addClearButton(field);
    field->installEventFilter(this);
    counter = new QLabel(this);
    counter->setTextFormat(Qt::PlainText);
    earlier = roundButton(this, QStringLiteral("Раньше (Enter)"));
    later = roundButton(this, QStringLiteral("Позже (Shift+Enter)"));
    QPushButton *closeButton = roundButton(this, QStringLiteral("Закрыть (Esc)"));
    // applyStyle() finds this button by its name, as no member holds it, so the name has to be set
    // before applyStyle() first runs at the end of the constructor.
    closeButton->setObjectName(QStringLiteral("searchClose"));
    row->addWidget(field, 1);
    row->addWidget(counter);
    row->addWidget(earlier);
    row->addWidget(later);
    row->addWidget(closeButton);

    debounce = new Timer(this);
    debounce->setSingleShot(true);
    debounce->setInterval(350);
    // Each change restarts the wait, so a word typed without a 350 ms pause costs one request, not
    // one per letter.
    connect(field, &QLineEdit::textChanged, this, [this] { debounce->start(); });
    connect(debounce, &Timer::timeout, this, &SearchBar::search);
    connect(earlier, &QPushButton::clicked, this, [this] { step(+1); });
    connect(later, &QPushButton::clicked, this, [this] { step(-1); });
    connect(closeButton, &QPushButton::clicked, this, &SearchBar::closeByUser);
    connect(&Theme::instance(), &Theme::changed, this, &SearchBar::applyStyle);
    applyStyle();
    hide();
}

SearchBar::~SearchBar() = default;

void SearchBar::open(const QString &id)
{
    if (id != chatId) {
        // With signals on, clear() would emit textChanged and start the timer for an empty query.
        field->blockSignals(true);
        field->clear();
        field->blockSignals(false);
        // The wait may still be running from text typed for the previous chat.
        debounce->stop();
        results.clear();
        counter->clear();
        current = -1;
    }
    chatId = id;
    show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

QString SearchBar::counterText() const
{
    return counter->text();
}

void SearchBar::closeByUser()
{
    hide();
    Q_EMIT closed();
}

void SearchBar::search()
{
    const QString q = field->text().trimmed();
    // The matches go before the request is sent, so step() does nothing until the new answer is
    // in, and a failed search leaves no old matches to step through.
    results.clear();
    current = -1;
    // Counted after trimming: a single letter between spaces is one character and sends nothing.
    if (q.size() < 2) {
        counter->clear();
        return;
    }
    // A comment thread's key is no chat the service can search.
    const QString chat = pathSegment(chatId);
    if (chat.isEmpty()) {
        counter->setText(QStringLiteral("Ничего"));
        return;
    }
    counter->setText(QStringLiteral("…"));
    // Encoding keeps characters such as & and # inside q: "a&b" goes out as a%26b instead of
    // ending the parameter.
    const QString path = QStringLiteral("/search/messages?limit=100&chatId=%1&q=%2")
                             .arg(chat, QString::fromLatin1(QUrl::toPercentEncoding(q)));
    Api::instance()->call(QStringLiteral("GET"), path,
                          guarded(this, [this, q](const Reply &reply) { showResults(q, reply); }));
}

void SearchBar::showResults(const QString &q, const Reply &reply)
{
    // An answer can arrive after the text has moved on. If "ca" was sent and the field now reads
    // "cat", the answer for "ca" is dropped and the counter is left to the newer search.
    if (field->text().trimmed() != q)
        return;
    // A failed request is not an empty answer: the user learns why nothing came.
    if (!reply.ok()) {
        counter->setText(reply.errorText());
        return;
    }
    const QJsonValue data = reply.data();
    // A bare array and an object with an "items" array are both read; another shape gives an empty
    // list and ends as no match.
    const QJsonArray items = data.isArray() ? data.toArray() : data.toObject().value(QLatin1String("items")).toArray();
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        QString id = o.value(QLatin1String("messageId")).toString();
        // The id is taken from "id" when "messageId" is missing or not a string. An entry with
        // neither is left out, so the total shown can be lower than the number of entries.
        if (id.isEmpty())
            id = o.value(QLatin1String("id")).toString();
        if (!id.isEmpty())
            results.append(id);
    }
    if (results.isEmpty()) {
        counter->setText(QStringLiteral("Ничего"));
        return;
    }
    current = 0;
    counter->setText(QStringLiteral("1 из %1").arg(results.size()));
    Q_EMIT go(results.first());
}

void SearchBar::step(int delta)
{
    if (results.isEmpty())
        return;
    // The ends hold instead of wrapping: with 5 matches, +1 at index 4 stays at 4, and go() is
    // emitted again for the same message.
    current = std::clamp(current + delta, 0, int(results.size()) - 1);
    counter->setText(QStringLiteral("%1 из %2").arg(current + 1).arg(results.size()));
    Q_EMIT go(results.at(current));
}

bool SearchBar::eventFilter(QObject *watched, QEvent *event)
{
    // The field would swallow Return and Esc; the bar steps and closes with them.
    if (watched == field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
            // Returning true stops the event here, so the field does not act on the key as well;
            // other keys go on to the field.
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchBar::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        closeByUser();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        step(event->modifiers() & Qt::ShiftModifier ? -1 : +1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SearchBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const Theme &t = Theme::instance();
    p.fillRect(rect(), t.panel);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.border);
}

void SearchBar::applyStyle()
{
    const Theme &t = Theme::instance();
    // This runs again at each theme change, so the icon of the previous run is removed first, or
    // the field would gain one more each time. The list is a copy, which lets the loop remove
    // actions while walking it.
    const QList<QAction *> actions = field->actions();
    for (QAction *a : actions)
        if (a->objectName() == QLatin1String("searchIcon"))
            field->removeAction(a), a->deleteLater();
    QAction *icon = field->addAction(tintedIcon(QStringLiteral("search"), t.muted), QLineEdit::LeadingPosition);
    icon->setObjectName(QStringLiteral("searchIcon"));
    const QPixmap down = iconPixmap(QStringLiteral("down"), 22, t.subtext, 2);
    earlier->setIcon(QIcon(down.transformed(QTransform().rotate(180))));
    later->setIcon(tintedIcon(QStringLiteral("down"), t.subtext));
    findChild<QPushButton *>(QStringLiteral("searchClose"))->setIcon(tintedIcon(QStringLiteral("close"), t.subtext));
    // Radius 17 is half of the 34 px button, which makes the hover a circle. The hover colour is
    // written with its alpha, which plain name() would drop.
    setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 16px;"
                                 " padding: 6px 12px; font-size: 14px; }"
                                 "QLabel { color: %3; font-size: 13px; padding: 0 6px; }"
                                 "QPushButton { border: none; border-radius: 17px; }"
                                 " QPushButton:hover { background: %4; }")
                      .arg(t.popup.name(), t.text.name(), t.muted.name(), t.hover.name(QColor::HexArgb)));
}
