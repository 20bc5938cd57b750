// The composer's choosers (track, sticker, audience): one small pop-up sheet, filled by each.
#include "stories/storycomposer.h"

#include "core/api.h"
#include "core/clock.h"
#include "core/jsonread.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// A sheet deletes itself on close, so the code that opens one neither keeps nor frees it, and uses
// it as the context of connections that must end with it. As a Qt popup it also closes on a click
// outside. The opener fills list and reads search directly.
class Picker : public QWidget
{
public:
    Picker(QWidget *parent, const QString &title, bool grid)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    {
        const Theme &theme = Theme::instance();
        setAttribute(Qt::WA_DeleteOnClose);
        // sideStyle() scopes its rules under #side, so this name, and "title" on the label below,
        // are what make them apply here.
        setObjectName(QStringLiteral("side"));
        setStyleSheet(sideStyle()
                      + QStringLiteral("QListWidget { background: transparent; border: none; color: %1; font-size: 14px; outline: none; }"
                                       "QListWidget::item { padding: 8px; border-radius: 8px; }"
                                       "QListWidget::item:hover, QListWidget::item:selected { background: %2; color: %1; }")
                            .arg(theme.text.name(QColor::HexRgb), theme.hover.name(QColor::HexArgb)));
        // A plain QWidget subclass paints its style sheet background only with this attribute.
        setAttribute(Qt::WA_StyledBackground);
        auto *box = new QVBoxLayout(this);
        box->setContentsMargins(14, 12, 14, 12);
        auto *label = new QLabel(title, this);
        label->setObjectName(QStringLiteral("title"));
        box->addWidget(label);
        search = new QLineEdit(this);
        search->setPlaceholderText(QStringLiteral("Поиск"));
        box->addWidget(search);
        list = new QListWidget(this);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        // Keeps the keyboard in the search field while rows are clicked.
        list->setFocusPolicy(Qt::NoFocus);
        box->addWidget(list, 1);
        // Each 84 px cell leaves 12 px beside a 72 px icon, and Static movement keeps the user
        // from dragging cells about.
        if (grid) {
            list->setViewMode(QListView::IconMode);
            list->setIconSize(QSize(72, 72));
            list->setGridSize(QSize(84, 84));
            list->setResizeMode(QListView::Adjust);
            list->setMovement(QListView::Static);
            search->hide();
        }
        resize(380, 520);
    }
    ~Picker() override = default;

    // Next to the composer's side panel, 12 px to its left, top-aligned with it.
    void place(StoryComposer *composer)
    {
        // A popup is a top-level window, so it needs global coordinates. The constructor has
        // already set the width to 380, so this works before the sheet is shown: a panel starting
        // at x 1000 puts the sheet at 608.
        const QPoint at = composer->mapToGlobal(composer->sideGeometry().topLeft());
        move(at.x() - width() - 12, at.y());
    }

    QLineEdit *search = nullptr;
    QListWidget *list = nullptr;
};

} // namespace

// The placeholders are, in order, panel, text, muted, control, accent and hover. The colours are
// those of the theme at the moment of the call, so a string already applied does not follow a
// later theme change.
QString sideStyle()
{
    const Theme &t = Theme::instance();
    return QStringLiteral(
               "#side { background: %1; border-radius: 16px; }"
               "#side QLabel { color: %2; font-size: 14px; background: transparent; }"
               "#side QLabel#title { font-size: 18px; font-weight: 700; }"
               "#side QLabel#heading { color: %3; font-size: 12px; font-weight: 600; padding-top: 8px; }"
               "#side QLabel#muted { color: %3; font-size: 12px; }"
               "#side QLineEdit, #side QComboBox { background: %4; color: %2; border: none; border-radius: 10px; padding: 8px 12px; font-size: 14px; }"
               "#side QComboBox::drop-down { border: none; width: 24px; }"
               "#side QPushButton { border: none; border-radius: 10px; padding: 8px 12px; font-size: 13px; font-weight: 600; background: %4; color: %5; }"
               "#side QPushButton:hover { background: %6; }"
               "#side QPushButton:checked { background: %5; color: white; }"
               "#side QPushButton#primary { background: %5; color: white; padding: 10px 18px; font-size: 14px; }"
               "#side QPushButton#quiet { background: transparent; color: %3; padding: 4px 8px; }"
               "#side QScrollArea, #side #inner { background: transparent; border: none; }")
        .arg(t.panel.name(QColor::HexRgb), t.text.name(QColor::HexRgb), t.muted.name(QColor::HexRgb),
             t.control.name(QColor::HexRgb), t.accent.name(QColor::HexRgb), t.hover.name(QColor::HexArgb));
}

// Rows carry the whole track in their data roles, so a click needs no second request: it copies
// the fields into the composer, refreshes the side panel and closes the sheet. Until then the
// composer's music stays as it was.
void StoryComposer::pickMusic()
{
    auto *sheet = new Picker(this, QStringLiteral("Музыка для истории"), false);
    sheet->place(this);
    const auto search = [this, sheet](const QString &text) {
        const QString q = text.trimmed();
        QString path = QStringLiteral("/stories/music");
        // Percent-encoding keeps the text within one parameter: "rock & roll" becomes
        // ?q=rock%20%26%20roll. Blank text sends no q at all.
        if (!q.isEmpty())
            path += QStringLiteral("?q=") + QString::fromLatin1(QUrl::toPercentEncoding(q));
        Api::instance()->call(QStringLiteral("GET"), path, guarded(sheet, [sheet](const Reply &reply) {
            // Cleared only when the reply arrives, so the previous rows stay up while a search
            // runs; a failed reply leaves the list empty.
            sheet->list->clear();
            if (!reply.ok())
                return;
            for (const QJsonValue &v : reply.data().toArray()) {
                const QJsonObject o = v.toObject();
                const QString title = jsonString(o, "title");
                const QString artist = jsonString(o, "artist");
                const int ms = std::max(0, jsonTruncatedInt(o.value(QLatin1String("durationMs"))));
                auto *row = new QListWidgetItem(
                    (artist.isEmpty() ? title : artist + QStringLiteral(" — ") + title) + QStringLiteral("   ") + durationText(ms),
                    sheet->list);
                // The click handler below reads these roles back by number: id, title, artist,
                // audio address, duration. Both places must change together.
                row->setData(Qt::UserRole, jsonString(o, "id"));
                row->setData(Qt::UserRole + 1, title);
                row->setData(Qt::UserRole + 2, artist);
                row->setData(Qt::UserRole + 3, jsonString(o, "audioUrl"));
                row->setData(Qt::UserRole + 4, ms);
            }
            if (sheet->list->count() == 0)
                new QListWidgetItem(QStringLiteral("Ничего не нашлось"), sheet->list);
        }));
    };
    // Typing starts the timer, and the request goes out when it fires, with the text the field
    // holds at that moment rather than the text of the first key press.
    auto *debounce = new Timer(sheet);
    debounce->setSingleShot(true);
    debounce->setInterval(300);
    connect(sheet->search, &QLineEdit::textChanged, debounce, [debounce] { debounce->start(); });
    connect(debounce, &Timer::timeout, sheet, [sheet, search] { search(sheet->search->text()); });
    connect(sheet->list, &QListWidget::itemClicked, sheet, [this, sheet](QListWidgetItem *row) {
        const QString id = row->data(Qt::UserRole).toString();
        // The "nothing found" row has no id and must not replace the chosen track.
        if (id.isEmpty())
            return;
        musicId = id;
        musicTitle = row->data(Qt::UserRole + 1).toString();
        musicArtist = row->data(Qt::UserRole + 2).toString();
        musicUrl = row->data(Qt::UserRole + 3).toString();
        musicDurationMs = row->data(Qt::UserRole + 4).toInt();
        // The old start position belonged to the previous track.
        musicStartMs = 0;
        refreshSide();
        sheet->close();
    });
    search(QString());
    sheet->show();
    sheet->search->setFocus(Qt::OtherFocusReason);
}

// The sheet opens empty and fills when the pack list arrives. Pictures that Images already has are
// set at once; the others appear through its ready signal.
void StoryComposer::pickSticker()
{
    if (!currentFrame())
        return;
    auto *sheet = new Picker(this, QStringLiteral("Стикеры"), true);
    sheet->place(this);
    sheet->show();
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/stickers?emoji=false"), guarded(sheet, [sheet](const Reply &reply) {
        if (!reply.ok())
            return;
        for (const QJsonValue &pv : reply.data().toArray()) {
            const QJsonObject pack = pv.toObject();
            if (pack.value(QLatin1String("locked")).toBool())
                continue;
            // A pack without inPanel is listed. When the key is there, only a JSON true passes, so
            // false, null and 1 all leave the pack out.
            if (pack.contains(QLatin1String("inPanel")) && pack.value(QLatin1String("inPanel")) != QJsonValue(true))
                continue;
            for (const QJsonValue &sv : pack.value(QLatin1String("stickers")).toArray()) {
                const QString url = jsonString(sv.toObject(), "imageUrl");
                auto *cell = new QListWidgetItem(sheet->list);
                cell->setData(Qt::UserRole, url);
                // A null image leaves the cell without an icon; the ready handler below finds the
                // cell again by the address in its data.
                const QImage image = Images::instance()->get(url);
                if (!image.isNull())
                    cell->setIcon(QIcon(QPixmap::fromImage(image)));
            }
        }
    }));
    connect(Images::instance(), &Images::ready, sheet, [sheet](const QString &url) {
        // The signal names an address, not a cell, so the list is searched, and to its end,
        // because two cells may show the same picture.
        for (int i = 0; i < sheet->list->count(); ++i) {
            QListWidgetItem *cell = sheet->list->item(i);
            if (cell->data(Qt::UserRole).toString() == url)
                cell->setIcon(QIcon(QPixmap::fromImage(Images::instance()->get(url))));
        }
    });
    connect(sheet->list, &QListWidget::itemClicked, sheet, [this, sheet](QListWidgetItem *cell) {
        Frame *f = currentFrame();
        // The frame is looked up again because the current one may have changed since the sheet
        // opened. Without room for another layer, the click only closes the sheet.
        if (f && story::roomLeft(f->layers).layers > 0) {
            story::Layer layer;
            layer.kind = 0;
            layer.url = cell->data(Qt::UserRole).toString();
            layer.scale = 0.35;
            f->layers.append(layer);
            // Leaving drawing clears the selection, so it goes first: the new sticker stays selected.
            drawButton->setChecked(false);
            // The appended layer is the last one: a fourth layer gets index 3.
            selected = int(f->layers.size()) - 1;
            update();
        }
        sheet->close();
    });
}

// Ticks go straight into audienceIds, with no confirming step, so closing the sheet keeps them.
// With audience 1 the list names those the story is hidden from, otherwise those who may see it.
void StoryComposer::pickAudience()
{
    auto *sheet = new Picker(this, audience == 1 ? QStringLiteral("Кому не показывать") : QStringLiteral("Кому показывать"), false);
    sheet->place(this);
    const Store *store = Store::instance();
    const QString myId = store->myId();
    // Shared, because fill runs on later edits of the search text, after this function has
    // returned.
    auto candidates = std::make_shared<QList<QPair<QString, QString>>>();
    QSet<QString> taken;
    // Contacts go first, so someone who is also a chat peer appears once, under the contact name.
    for (auto it = store->contactNames.cbegin(); it != store->contactNames.cend(); ++it) {
        if (it.key() == myId || taken.contains(it.key()))
            continue;
        taken.insert(it.key());
        candidates->append({it.key(), it.value()});
    }
    for (const Chat &c : store->chats) {
        if (!c.isDirect() || c.peerId.isEmpty() || c.peerId == myId || taken.contains(c.peerId))
            continue;
        if (c.members.value(c.peerId).isBot)
            continue;
        taken.insert(c.peerId);
        candidates->append({c.peerId, c.title(myId)});
    }
    std::sort(candidates->begin(), candidates->end(),
              [](const auto &a, const auto &b) { return QString::localeAwareCompare(a.second, b.second) < 0; });
    // Rebuilds the rows and takes each tick from audienceIds, so filtering loses nothing: a ticked
    // Anna vanishes while "bo" is typed and comes back ticked. An empty filter matches every name.
    const auto fill = [this, sheet, candidates](const QString &filter) {
        sheet->list->clear();
        for (const auto &[id, name] : *candidates) {
            if (!name.contains(filter, Qt::CaseInsensitive))
                continue;
            auto *row = new QListWidgetItem(name, sheet->list);
            row->setData(Qt::UserRole, id);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(audienceIds.contains(id) ? Qt::Checked : Qt::Unchecked);
        }
    };
    fill(QString());
    connect(sheet->search, &QLineEdit::textChanged, sheet, fill);
    connect(sheet->list, &QListWidget::itemClicked, sheet, [this](QListWidgetItem *row) {
        const QString id = row->data(Qt::UserRole).toString();
        // remove() tells whether the id was in the set, which makes the click a toggle. The row's
        // state is then set outright rather than flipped, because Qt has already flipped it when
        // the click hit the check box itself.
        if (audienceIds.remove(id)) {
            row->setCheckState(Qt::Unchecked);
        } else {
            audienceIds.insert(id);
            row->setCheckState(Qt::Checked);
        }
        refreshSide();
    });
    sheet->show();
    sheet->search->setFocus(Qt::OtherFocusReason);
}
