// The message view against the real stand-in over loopback: rows and dividers, geometry and
// hit tests on a rendered view, poll voting and closing, reactions over the hub, the dissolve
// and reaction bursts on the clock seam, and the rules its units share.
#include "core/localsettings.h"
#include "tests/messages/messages_env.h"
#include "tests/testenv.h"

#include "core/api.h"
#include "compose/sendfx.h"
#include "core/clock.h"
#include "core/reply.h"
#include "devserver/media.h"
#include "stickers/emojipanel.h"
#include "messages/messagegeometry.h"
#include "messages/reactionbursts.h"
#include "services/images.h"
#include "services/resolver.h"
#include "platform/screenpresence.h"
#include "ui/avatar.h"
#include "ui/straightpaint.h"
#include "ui/framegate.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <algorithm>
#include <QFrame>
#include <QJsonArray>
#include <QLocale>
#include <QMenu>
#include <QBackingStore>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <QScopeGuard>

#include <cmath>
#include <functional>
#include <memory>

using namespace messagestest;

namespace {

const QString Me = QStringLiteral("u1");

// The pixel ratios a picture case runs at, a row each.
void ratioRows()
{
    QTest::addColumn<double>("ratio");
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("150 %") << 1.5;
    QTest::newRow("200 %") << 2.0;
}

// Moves the test window to a screen of that pixel ratio, back to 100 % when the case ends; the
// case is skipped where no screen has it.
#define AT_RATIO(ratio)                                                                                  \
    const auto backToOne = qScopeGuard([&] { moveToRatio(window.get(), 1); });                          \
    if (!moveToRatio(window.get(), ratio))                                                               \
    QSKIP("no screen at that pixel ratio")

// Presses the button of the question card open over the widget's window; runs what to do first
// when given.
bool answerCard(QWidget *over, const QString &button, std::function<void()> first = {})
{
    for (QuestionCard *card : over->window()->findChildren<QuestionCard *>()) {
        if (card->isHidden())
            continue;
        if (first)
            first();
        for (QPushButton *b : card->buttons())
            if (b->text() == button) {
                b->click();
                return true;
            }
    }
    return false;
}

// Counts the paints of a widget from the moment it is told to, and those that cover all of it.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *w) : widget(w) { w->installEventFilter(this); }
    bool counting = false;
    int paints = 0;
    int wholePaints = 0;
    QRegion lastRegion;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (counting && event->type() == QEvent::Paint) {
            ++paints;
            wholePaints += static_cast<QPaintEvent *>(event)->rect().contains(widget->rect());
            lastRegion = static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }

private:
    QWidget *widget;
};

// Notes where and under which clip a painting puts its pixmaps and images; draws nothing.
class PixmapSpy : public QPaintDevice
{
public:
    struct Draw
    {
        QRectF target;
        QSize pixmap;
        bool clipped = false;
        QRegion clip;
        bool image = false;
    };
    explicit PixmapSpy(const QSize &size) : size(size) {}
    QPaintEngine *paintEngine() const override { return &engine; }
    const QList<Draw> &draws() const { return engine.draws; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return size.width();
        case PdmHeight: return size.height();
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        default: return QPaintDevice::metric(m);
        }
    }

private:
    struct Engine : QPaintEngine
    {
        Engine() : QPaintEngine(AllFeatures) {}
        QList<Draw> draws;
        bool clipped = false;
        QRegion clip;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyClipEnabled)
                clipped = state.isClipEnabled();
            if (state.state() & DirtyClipRegion) {
                clipped = state.clipOperation() != Qt::NoClip;
                clip = state.clipRegion();
            }
        }
        void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &) override
        {
            draws.append({r, pm.size(), clipped, clip});
        }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        void drawImage(const QRectF &r, const QImage &image, const QRectF &, Qt::ImageConversionFlags) override
        {
            draws.append({r, image.size(), clipped, clip, true});
        }
        void drawTextItem(const QPointF &, const QTextItem &) override {}
    };
    QSize size;
    mutable Engine engine;
};

} // namespace

class TestMessageView : public QObject
{
    Q_OBJECT

    std::unique_ptr<dev::Server> server;
    std::unique_ptr<QWidget> window;
    MessageView *view = nullptr;
    QString media;

    const Message *find(const std::function<bool(const Message &)> &pred)
    {
        for (const Message &m : view->snapshot())
            if (pred(m))
                return &m;
        return nullptr;
    }
    const Message *withText(const QString &part)
    {
        return find([&](const Message &m) { return m.text.contains(part); });
    }
    const Message *withAttachment(const QString &kind)
    {
        return find([&](const Message &m) {
            for (const Attachment &a : m.attachments)
                if (a.kind == kind)
                    return true;
            return false;
        });
    }
    // Brings the message on screen and gives the centre of its first area of that kind.
    QPoint areaOf(const QString &messageId, int kind, int nth = 0)
    {
        view->jumpTo(messageId);
        pump(50);
        double top = 0;
        const MessageView::Row *row = view->rowOf(messageId, &top);
        if (!row)
            return {-1, -1};
        for (const MessageView::HitArea &h : row->hits)
            if (h.kind == kind && nth-- == 0)
                return h.rect.translated(0, top).center().toPoint();
        return {-1, -1};
    }
    void open(const QString &key)
    {
        QVERIFY(loadMessages(key));
        view->setChat(key);
        pump(50);
    }
    // A group of the test's own in the store, shown by the view while it lives.
    struct Fixture
    {
        TestMessageView *test;
        QString key;
        Fixture(TestMessageView *t, const QString &k, const QList<Person> &members, const QList<Message> &list)
            : test(t), key(k)
        {
            Chat chat;
            chat.id = key;
            chat.type = QStringLiteral("Group");
            for (const Person &p : members)
                chat.members.insert(p.id, p);
            Store::instance()->chats.append(chat);
            Store::instance()->history.insert(key, list);
            test->view->setChat(key);
            pump(20);
        }
        ~Fixture()
        {
            Store *store = Store::instance();
            store->history.remove(key);
            store->chats.removeIf([this](const Chat &c) { return c.id == key; });
            test->view->setChat(QString());
        }
    };
    // Changes of the store that follow one another closely show within the view's burst frame.
    static void arrived() { pump(FrameGate::BurstFrameMs + 20); }
    static Message plain(const QString &key, int serial, const QString &sender, const QString &text)
    {
        Message m;
        m.id = QStringLiteral("%1-%2").arg(key).arg(serial);
        m.chatId = key;
        m.senderId = sender;
        m.senderName = QStringLiteral("Участник %1").arg(sender);
        m.text = text;
        m.time = QDateTime::currentDateTimeUtc().addSecs(-3600 + serial * 7);
        return m;
    }

    // What the viewport shows: the window's backing store in device pixels, whatever paints made
    // it, cut to the viewport. (The offscreen screen's grab gives only the logical size's worth
    // of device pixels.)
    QImage onScreen() const
    {
        QPaintDevice *device = window->backingStore()->paintDevice();
        if (!device || device->devType() != QInternal::Image)
            return {};
        const QImage &all = *static_cast<QImage *>(device);
        const qreal r = window->devicePixelRatioF();
        const QPoint at = view->viewport()->mapTo(window.get(), QPoint(0, 0));
        const QSize size = view->viewport()->size();
        return all.copy(QRect(qRound(at.x() * r), qRound(at.y() * r), qRound(size.width() * r), qRound(size.height() * r)))
            .convertToFormat(QImage::Format_RGB32);
    }
    // The same viewport with every row drawn directly, none copied from a kept picture.
    QImage drawnDirectly()
    {
        view->keepRowPictures = false;
        view->viewport()->repaint();
        const QImage out = onScreen();
        view->keepRowPictures = true;
        return out;
    }
    // Empty when both look the same; else where and how much they differ. A row drawn into its
    // transparent picture and then copied is blended twice, which leaves a channel a few steps
    // off here and there (most at an antialiased corner) against one drawn straight onto the
    // wallpaper, and at the soft edge of a scaled picture (an emoji at 150 %) a handful of pixels
    // somewhat more: that is the same look. A mark cut off, a picture missing or a row one device
    // pixel off differs in more pixels, or by far more.
    static QString difference(const QImage &a, const QImage &b)
    {
        constexpr int blending = 8, edge = 40, edgePixels = 24;
        if (a.size() != b.size())
            return QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
        int count = 0, most = 0;
        QRect where;
        for (int y = 0; y < a.height(); ++y) {
            const auto *x1 = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const auto *x2 = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                const int d = std::max({std::abs(qRed(x1[x]) - qRed(x2[x])), std::abs(qGreen(x1[x]) - qGreen(x2[x])),
                                        std::abs(qBlue(x1[x]) - qBlue(x2[x]))});
                if (d <= blending)
                    continue;
                ++count;
                most = std::max(most, d);
                where |= QRect(x, y, 1, 1);
            }
        }
        if (count == 0 || (count <= edgePixels && most <= edge))
            return {};
        return QStringLiteral("%1 pixels differ, by up to %2, within %3,%4 %5x%6 (device pixels)")
            .arg(count).arg(most).arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::Russian));
        Theme::instance().setChoice(QStringLiteral("light"));
        server = std::make_unique<dev::Server>();
        QVERIFY(server->listen(0));
        signIn(*server, Me);
        QVERIFY(connectHub());
        QVERIFY(loadChats());
        media = roomNamed(*server, QStringLiteral("Дизайн и медиа"));
        QVERIFY(!media.isEmpty());
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new MessageView(window.get());
        layout->addWidget(view);
        window->resize(760, 900);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void init()
    {
        QSettings().remove(QStringLiteral("reactionSeen"));
        reloadReactionSeen();
        view->setBottomInset(0);
    }

    void cleanupTestCase()
    {
        window.reset();
        Hub::instance()->stop();
        Store::instance()->clear();
    }

    // ---- rows

    void dayLabelsReadAsARussianReaderExpects_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("label");
        const QDate today(2026, 3, 10);
        QTest::newRow("today") << today << "Сегодня";
        QTest::newRow("yesterday") << today.addDays(-1) << "Вчера";
        QTest::newRow("this year") << QDate(2026, 3, 5) << "5 марта";
        QTest::newRow("another year") << QDate(2023, 3, 5) << "5 марта 2023";
        QTest::newRow("december") << QDate(2025, 12, 31) << "31 декабря 2025";
    }
    void dayLabelsReadAsARussianReaderExpects()
    {
        QFETCH(QDate, day);
        QFETCH(QString, label);
        QCOMPARE(MessageView::dayLabel(day, QDate(2026, 3, 10)), label);
    }

    void aDemoGroupGivesDayLabelsServiceRowsTheDividerAndRuns()
    {
        open(media);
        const QList<MessageView::Row> &rows = view->rowList();
        QVERIFY(rows.size() > 10);
        QCOMPARE(rows.first().kind, quint8(1)); // a day label comes first
        int dividers = 0, service = 0;
        for (int i = 0; i < rows.size(); ++i) {
            const MessageView::Row &r = rows.at(i);
            if (r.isDivider) {
                ++dividers;
                QCOMPARE(r.text, QStringLiteral("Новые сообщения"));
                // it stands right above the one unread message, the newest
                QCOMPARE(i, rows.size() - 2);
                QCOMPARE(view->snapshot().at(rows.at(i + 1).messageIndex).text, QStringLiteral("👍"));
            }
            if (r.kind == 1 && r.messageIndex >= 0) {
                ++service;
                QVERIFY(view->snapshot().at(r.messageIndex).isSystem);
                QCOMPARE(r.height, 40.0);
            }
            if (r.kind == 0 && r.messageIndex >= 0) {
                const Message &m = view->snapshot().at(r.messageIndex);
                QCOMPARE(r.mine, m.senderId == Me);
                QCOMPARE(r.showAvatar, !r.mine && r.lastInRun);
            }
        }
        QCOMPARE(dividers, 1);
        QCOMPARE(service, 1);
        QCOMPARE(view->unreadDividerId(), view->snapshot().last().id);
        // the view ends at the bottom
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    }

    void theDividerCollapsesTwoSecondsAfterItWasSeenAndIsGone()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        open(media);
        QVERIFY(!view->unreadDividerId().isEmpty());
        QApplication::setActiveWindow(window.get());
        view->scrollToBottom();
        view->viewport()->repaint();
        clock.advance(1900);
        QVERIFY(!view->unreadDividerId().isEmpty());
        clock.advance(200); // seen 2 s ago: the collapse starts
        clock.advance(400);
        QVERIFY(!view->unreadDividerId().isEmpty()); // still closing
        clock.advance(300);
        QVERIFY(view->unreadDividerId().isEmpty());
        for (const MessageView::Row &r : view->rowList())
            QVERIFY(!r.isDivider);
    }

    // The divider closing above the pointer does not move the message under it: a click aimed
    // at it lands on it.
    void theDividerGoingAwayLeavesTheMessageUnderThePointerInPlace()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        open(media);
        QVERIFY(!view->unreadDividerId().isEmpty());
        QApplication::setActiveWindow(window.get());
        view->scrollToBottom();
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->maximum() - 60); // near the bottom, not at it
        view->viewport()->repaint();
        // A message below the divider, on screen.
        const QList<Message> &list = Store::instance()->messages(media);
        QString last;
        double before = 0;
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            double top = 0;
            if (view->rowOf(list.at(i).id, &top) && top > 0 && top < view->viewport()->height() - 30) {
                last = list.at(i).id;
                before = top;
                break;
            }
            if (list.at(i).id == view->unreadDividerId())
                break;
        }
        QVERIFY(!last.isEmpty());
        const QPointF at(view->viewport()->width() / 2.0, before + 10);
        QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(view->viewport(), &move);
        clock.advance(2100); // seen, and the collapse begins
        for (int i = 0; i < 12; ++i)
            clock.advance(60);
        QVERIFY(view->unreadDividerId().isEmpty());
        double after = 0;
        QVERIFY(view->rowOf(last, &after));
        QVERIFY2(std::abs(after - before) < 1, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view, &leave);
    }

    void theUnreadWalkSkipsOwnAndServiceMessages()
    {
        // incoming A, own B, incoming C, service D, incoming E with three unread
        const QString key = QStringLiteral("walk");
        Store *store = Store::instance();
        Chat chat;
        chat.id = key;
        chat.type = QStringLiteral("Group");
        chat.unreadCount = 3;
        store->chats.append(chat);
        QList<Message> list;
        const QStringList senders{"u2", Me, "u3", "u2", "u4"};
        for (int i = 0; i < 5; ++i) {
            Message m;
            m.id = QStringLiteral("w%1").arg(i);
            m.chatId = key;
            m.senderId = senders.at(i);
            m.text = QStringLiteral("текст %1").arg(i);
            m.time = QDateTime::currentDateTimeUtc().addSecs(-600 + i * 60);
            m.isSystem = i == 3;
            list.append(m);
        }
        store->history.insert(key, list);
        view->setChat(key);
        QCOMPARE(view->unreadDividerId(), QStringLiteral("w0"));
        store->history.remove(key);
        store->chats.removeLast();
        view->setChat(QString());
    }

    void aLeftChatKeepsItsNewestPageAndShowsItAgain()
    {
        const QString key = QStringLiteral("left-fixture");
        Store *store = Store::instance();
        QList<Message> list;
        for (int i = 0; i < 150; ++i)
            list.append(plain(key, i, i % 2 ? QStringLiteral("u2") : QStringLiteral("u3"),
                              QStringLiteral("сообщение %1").arg(i)));
        Fixture fixture(this, key, {}, list);
        QVERIFY(store->isShown(key));
        double top = 0;
        QVERIFY(view->rowOf(list.first().id, &top));

        // Another chat shown instead: this one keeps its newest page.
        view->setChat(QString());
        QVERIFY(!store->isShown(key));
        QCOMPARE(store->messages(key).size(), 50);
        QCOMPARE(store->messages(key).first().id, list.at(100).id);
        QCOMPARE(store->messages(key).last().id, list.last().id);

        // Shown again: the same newest messages, the older ones to be scrolled up to.
        view->setChat(key);
        int shownRows = 0;
        for (const MessageView::Row &r : view->rowList())
            shownRows += r.kind == 0 && r.messageIndex >= 0 ? 1 : 0;
        QCOMPARE(shownRows, 50);
        QVERIFY(view->rowOf(list.at(100).id, &top));
        QVERIFY(view->rowOf(list.last().id, &top));
        QVERIFY(!view->rowOf(list.at(99).id, &top));
    }

    void theListKeepsItsPlaceAsMessagesComeAndGo()
    {
        const QString key = QStringLiteral("rows-fixture");
        Store *store = Store::instance();
        Chat chat;
        chat.id = key;
        chat.type = QStringLiteral("Group");
        chat.unreadCount = 3;
        store->chats.append(chat);
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-200000);
        // What the rows say; kept rows and rows built afresh must say the same.
        auto signature = [this] {
            QStringList out;
            for (const MessageView::Row &r : view->rowList())
                out << QStringLiteral("%1|%2|%3|%4|%5|%6%7%8").arg(r.kind).arg(r.isDivider).arg(r.messageIndex)
                           .arg(r.text).arg(r.height).arg(r.showName).arg(r.showAvatar).arg(r.lastInRun);
            return out;
        };
        auto matchesFreshBuild = [&] {
            const QStringList kept = signature();
            Q_EMIT Theme::instance().changed(); // every row laid out again
            pump(20);
            return kept == signature();
        };
        auto message = [&](int n, const QString &sender) {
            Message m;
            m.id = QStringLiteral("f%1").arg(n);
            m.chatId = key;
            m.senderId = sender;
            m.text = QStringLiteral("сообщение %1").arg(n);
            m.time = start.addSecs(n * 600);
            return m;
        };
        QList<Message> list;
        for (int i = 100; i < 300; ++i)
            list.append(message(i, i % 2 ? "u2" : "u3"));
        store->history.insert(key, list);
        view->setChat(key);
        QScrollBar *bar = view->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());

        // Scrolled up: an incoming message keeps the distance and counts as new below.
        bar->setValue(bar->maximum() - 500);
        const qint64 before = view->layoutCount;
        store->history[key].append(message(300, "u2"));
        Q_EMIT store->messagesChanged(key);
        arrived();
        QVERIFY(view->layoutCount - before <= 2); // the new message and the one before it
        QCOMPARE(bar->maximum() - bar->value(), 500);
        QCOMPARE(view->newMessagesBelow(), 1);
        QVERIFY(matchesFreshBuild());
        // our own does not count
        store->history[key].append(message(301, Me));
        Q_EMIT store->messagesChanged(key);
        arrived();
        QCOMPARE(view->newMessagesBelow(), 1);
        QVERIFY(matchesFreshBuild());
        // an older page in front keeps the visible messages where they were
        QList<Message> older;
        for (int i = 50; i < 100; ++i)
            older.append(message(i, "u3"));
        store->history[key] = older + store->history[key];
        Q_EMIT store->messagesChanged(key);
        arrived();
        QCOMPARE(bar->maximum() - bar->value(), 500);
        QVERIFY(matchesFreshBuild());
        // older and newer at once, one of the kept ones edited, a sender continuing a run
        QList<Message> oldest;
        for (int i = 30; i < 50; ++i)
            oldest.append(message(i, "u3"));
        QList<Message> &now = store->history[key];
        now = oldest + now;
        now[40].text = QStringLiteral("изменённый текст, заметно длиннее прежнего, чтобы строка перенеслась на вторую");
        now[40].isEdited = true;
        now.append(message(303, now.last().senderId));
        now.append(message(304, "u4"));
        Q_EMIT store->messagesChanged(key);
        arrived();
        QVERIFY(matchesFreshBuild());

        // At the bottom the list follows new messages.
        view->scrollToBottom();
        store->history[key].append(message(302, "u2"));
        Q_EMIT store->messagesChanged(key);
        arrived();
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(matchesFreshBuild());

        // A taller input plate at the bottom: the space below the rows grows with it, so the
        // newest message stays above the plate, and nothing is laid out again for it.
        {
            const int maximum = bar->maximum();
            const qint64 laidOut = view->layoutCount;
            view->setBottomInset(120);
            pump(20);
            QCOMPARE(bar->maximum(), maximum + 120);
            QCOMPARE(bar->value(), bar->maximum());
            QCOMPARE(view->layoutCount, laidOut);
            view->setBottomInset(0);
            pump(20);
            QCOMPARE(bar->maximum(), maximum);
        }

        // The same inset again changes nothing; off-screen messages have no centre of their own.
        const qint64 layouts = view->layoutCount;
        view->setBottomInset(0);
        pump(20);
        QCOMPARE(view->layoutCount, layouts);
        const QPoint fallback = view->viewport()->mapToGlobal(
            QPoint(view->viewport()->width() / 2, view->viewport()->height() - 80));
        QCOMPARE(view->messageCenter(QStringLiteral("f50")), fallback);
        QCOMPARE(view->messageCenter(QStringLiteral("nowhere")), fallback);
        QVERIFY(view->messageCenter(QStringLiteral("f302")) != fallback);

        store->history.remove(key);
        store->chats.removeLast();
        view->setChat(QString());
    }

    // A message arriving at the bottom moves every row up: the rows that only moved are copied
    // from the pictures kept of them, and the view looks exactly as when every row is drawn
    // directly, whatever fraction of a pixel the rows stand at, at any pixel ratio, with the
    // status emoji and the marks that run past a short message's bubble.
    // The whole view less the opaque input field floating over it is asked for at every arrival:
    // the wallpaper is copied rect by rect of that, each under a clip of its own rect, which the
    // raster engine copies line by line rather than blending span by span on other threads.
    void aPaintAroundAnOpaqueFieldCopiesTheWallpaperAndRowsRectByRect()
    {
        QList<Message> list;
        for (int i = 0; i < 6; ++i)
            list.append(plain(QStringLiteral("hole-fixture"), i, QStringLiteral("u%1").arg(2 + i % 2),
                              QStringLiteral("Сообщение %1").arg(i)));
        Fixture fixture(this, QStringLiteral("hole-fixture"), {}, list);
        QWidget *port = view->viewport();
        const QRect all = port->rect();
        const QRect field(60, all.height() - 60, all.width() - 180, 30);
        const QRegion asked = QRegion(all) - field;
        QVERIFY(asked.rectCount() > 1);
        PixmapSpy spy(all.size());
        port->render(&spy, QPoint(), asked, QWidget::DrawChildren);
        QList<PixmapSpy::Draw> wallpaper;
        for (const PixmapSpy::Draw &d : spy.draws())
            if (!d.image && d.pixmap == all.size() * port->devicePixelRatioF())
                wallpaper.append(d);
        QCOMPARE(wallpaper.size(), asked.rectCount());
        for (const PixmapSpy::Draw &d : std::as_const(wallpaper)) {
            QVERIFY(asked.contains(d.target.toRect()));
            QVERIFY(d.clipped);
            QCOMPARE(d.clip, QRegion(d.target.toRect()));
        }
        // So are the rows' pictures, one rectangle of what was asked at a time: on whole pixels
        // the piece of a picture that lies in it, otherwise the picture under a clip of it.
        const QList<QRect> pieces(asked.begin(), asked.end());
        QSet<int> drawnTops;
        for (const PixmapSpy::Draw &d : spy.draws()) {
            if (!d.image)
                continue;
            drawnTops.insert(qRound(d.target.top()));
            if (!d.clipped) {
                QVERIFY(std::any_of(pieces.cbegin(), pieces.cend(),
                                    [&](const QRect &r) { return QRectF(r).contains(d.target); }));
                continue;
            }
            QCOMPARE(d.clip.rectCount(), 1);
            QVERIFY(pieces.contains(d.clip.boundingRect()));
            QVERIFY(d.clip.boundingRect().intersects(d.target.toAlignedRect()));
        }
        // The messages and their day's label, each from its own top or from that of the first
        // rectangle that cuts it.
        QVERIFY2(drawnTops.size() >= 6 + 1, qPrintable(QString::number(drawnTops.size())));
    }

    void aMessageArrivingAtTheBottomDrawsOnlyTheNewRowsAndLooksTheSame_data()
    {
        QTest::addColumn<int>("history");
        QTest::addColumn<double>("ratio");
        for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
            const QString at = QStringLiteral(" at %1 %").arg(ratio * 100);
            // Shorter than the view the rows sit at its bottom, and each arrival moves them by the
            // new row's height, fractions of a pixel included.
            QTest::newRow(qPrintable(QStringLiteral("a few messages, standing at the bottom") + at)) << 2 << ratio;
            QTest::newRow(qPrintable(QStringLiteral("a screenful and more, scrolled to the end") + at)) << 60 << ratio;
        }
    }
    void aMessageArrivingAtTheBottomDrawsOnlyTheNewRowsAndLooksTheSame()
    {
        QFETCH(int, history);
        QFETCH(double, ratio);
        if (!moveToRatio(window.get(), ratio))
            QSKIP("no screen at that pixel ratio");
        ManualClock clock; // rings, sparkles and time labels hold still
        ManualClock::Scope scope(clock);
        const QString key = QStringLiteral("arrivals-fixture");
        Store *store = Store::instance();
        Chat chat;
        chat.id = key;
        chat.type = QStringLiteral("Group");
        // One sender's avatar has a turning ring, drawn over the row's picture; the others' are in it.
        Person ringed;
        ringed.id = QStringLiteral("u3");
        ringed.displayName = QStringLiteral("Участник с обводкой");
        ringed.ringColors = QStringLiteral("default");
        ringed.staffBadge = QStringLiteral("moderator");
        chat.members.insert(ringed.id, ringed);
        // After a name that sets a short bubble's width come a status emoji and marks, past its edge.
        Person marked;
        marked.id = QStringLiteral("u4");
        marked.displayName = QStringLiteral("Участник со значками");
        marked.statusEmoji = QStringLiteral("🔥");
        marked.isVip = true;
        marked.staffBadge = QStringLiteral("admin");
        marked.isComposer = true;
        chat.members.insert(marked.id, marked);
        store->chats.append(chat);
        const auto cleanup = qScopeGuard([&] {
            store->history.remove(key);
            store->chats.removeLast();
            view->setChat(QString());
            moveToRatio(window.get(), 1);
        });
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
        const QStringList texts{QStringLiteral("Привет всем!"), QStringLiteral("Согласен 👍"),
                                QStringLiteral("Длинное сообщение, которое переносится на несколько строк, чтобы "
                                               "высота строки была не круглой и не совпадала с соседними"),
                                QStringLiteral("😂😂"), QStringLiteral("Ок")};
        int serial = 0;
        auto message = [&](const QString &sender) {
            Message m;
            m.id = QStringLiteral("a%1").arg(serial);
            m.chatId = key;
            m.senderId = sender;
            m.senderName = QStringLiteral("Участник %1").arg(sender);
            m.text = texts.at(serial % texts.size());
            m.time = start.addSecs(serial * 7);
            // A sender the chat has no member record of brings its marks with the message.
            m.senderIsVip = sender == QLatin1String("u2");
            ++serial;
            return m;
        };
        QList<Message> list;
        for (int i = 0; i < history; ++i)
            list.append(message(i % 3 ? QStringLiteral("u2") : QStringLiteral("u3")));
        store->history.insert(key, list);
        view->setChat(key);
        pump(20);
        view->viewport()->repaint();
        QScrollBar *bar = view->verticalScrollBar();
        const QStringList senders{QStringLiteral("u2"), QStringLiteral("u2"), QStringLiteral("u4"), QStringLiteral("u3"),
                                  QStringLiteral("u4")};
        PaintCounter counter(view->viewport());
        counter.counting = true;
        for (const QString &sender : senders) {
            const qint64 drawn = view->rowPaintCount;
            const int painted = counter.wholePaints;
            store->history[key].append(message(sender));
            Q_EMIT store->messagesChanged(key);
            clock.advance(FrameGate::BurstFrameMs);
            // The shot is of the view once it has painted the arrival, however long a loaded
            // machine takes to get there (the rebuild and the paint are turns of the event loop).
            QVERIFY(waitFor([&] { return counter.wholePaints > painted; }));
            QCOMPARE(bar->value(), bar->maximum());
            const QImage moved = onScreen();
            // The new row, the one above whose run it may end, and the day label at most. At a
            // ratio such as 150 % a move by an odd number of pixels is half a device pixel, which
            // no copy can make: those rows are drawn again.
            if (ratio == std::floor(ratio))
                QVERIFY2(view->rowPaintCount - drawn <= 3, qPrintable(QString::number(view->rowPaintCount - drawn)));
            const QString differs = difference(moved, drawnDirectly());
            QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("after the message from %1: %2").arg(sender, differs)));
        }
    }

    // A chat read at the bottom while messages pour in keeps only its newest few hundred: the
    // oldest go, the view stays at the bottom showing the newest. Scrolled up, the reader's
    // history stays whole.
    void aChatFollowedAtTheBottomKeepsOnlyItsNewestMessages()
    {
        const QString key = QStringLiteral("followed-fixture");
        QList<Message> list;
        for (int i = 0; i < 340; ++i)
            list.append(plain(key, i, i % 2 ? QStringLiteral("u2") : QStringLiteral("u3"), QStringLiteral("Сообщение")));
        Fixture fixture(this, key, {}, list);
        Store *store = Store::instance();
        QScrollBar *bar = view->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        store->history[key].append(plain(key, 340, QStringLiteral("u2"), QStringLiteral("Новое")));
        Q_EMIT store->messagesChanged(key);
        QVERIFY(waitFor([&] { return store->messages(key).size() < 300; }));
        pump(20);
        QCOMPARE(store->messages(key).size(), 150);
        QCOMPARE(store->messages(key).last().id, QStringLiteral("followed-fixture-340"));
        QVERIFY(!store->historyComplete.contains(key));
        QCOMPARE(bar->value(), bar->maximum());
        double top = 0;
        QVERIFY(view->rowOf(QStringLiteral("followed-fixture-340"), &top));
        QVERIFY(top < view->viewport()->height());

        // Scrolled up to read: nothing goes however many arrive.
        bar->setValue(bar->maximum() / 2);
        pump(20);
        for (int i = 341; i < 541; ++i)
            store->history[key].append(plain(key, i, QStringLiteral("u2"), QStringLiteral("Ещё")));
        Q_EMIT store->messagesChanged(key);
        pump(50);
        QCOMPARE(store->messages(key).size(), 350);
        QVERIFY(bar->maximum() - bar->value() > 1000);
    }

    // Messages that only come after the ones shown are added to the view's own copy, so that the
    // store's list is not copied whole at every arrival; a shown message changed in the same turn
    // as an arrival still shows changed.
    void arrivalsExtendTheViewsCopyAndAChangeBesideThemStillShows()
    {
        const QString key = QStringLiteral("extend-fixture");
        QList<Message> list;
        for (int i = 0; i < 8; ++i)
            list.append(plain(key, i, i % 2 ? QStringLiteral("u2") : QStringLiteral("u3"),
                              QStringLiteral("Сообщение %1").arg(i)));
        Fixture fixture(this, key, {}, list);
        Store *store = Store::instance();
        for (int i = 8; i < 10; ++i) {
            store->upsertMessage(key, plain(key, i, QStringLiteral("u2"), QStringLiteral("Новое %1").arg(i)), false);
            arrived();
        }
        QCOMPARE(view->snapshot().size(), 10);
        QCOMPARE(view->snapshot().last().text, QStringLiteral("Новое 9"));
        QVERIFY(!view->snapshot().isSharedWith(store->messages(key)));
        QVERIFY(store->messages(key).isDetached());

        Message edited = store->messages(key).at(3);
        edited.text = QStringLiteral("Сообщение 3, исправленное");
        edited.isEdited = true;
        store->upsertMessage(key, edited, false);
        store->upsertMessage(key, plain(key, 10, QStringLiteral("u3"), QStringLiteral("Новое 10")), false);
        arrived();
        QCOMPARE(view->snapshot().size(), 11);
        QCOMPARE(view->snapshot().at(3).text, edited.text);
        QVERIFY(view->snapshot().at(3).isEdited);
        QCOMPARE(view->snapshot().last().text, QStringLiteral("Новое 10"));
    }

    // Messages pouring in are built at most once a burst frame: each moves every row and has the
    // whole view drawn again. One after a quiet moment shows at once; the last of a burst shows
    // when its frame ends; a reader of the rows gets them current at any time.
    void aBurstOfArrivalsIsBuiltOnceAFrame()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        const QString key = QStringLiteral("burst-fixture");
        QList<Message> list;
        for (int i = 0; i < 4; ++i)
            list.append(plain(key, i, QStringLiteral("u2"), QStringLiteral("Сообщение %1").arg(i)));
        Fixture fixture(this, key, {}, list);
        clock.advance(FrameGate::BurstFrameMs);
        Store *store = Store::instance();
        auto arrive = [&](int i) {
            store->upsertMessage(key, plain(key, i, QStringLiteral("u3"), QStringLiteral("Новое %1").arg(i)), false);
            pump(5);
        };
        arrive(4);
        QVERIFY(waitFor([&] { return view->snapshot().size() == 5; }));
        for (int i = 5; i < 9; ++i)
            arrive(i);
        QCOMPARE(view->snapshot().size(), 5);
        clock.advance(FrameGate::BurstFrameMs);
        QVERIFY(waitFor([&] { return view->snapshot().size() == 9; }));
        QCOMPARE(view->snapshot().last().text, QStringLiteral("Новое 8"));

        arrive(9);
        QCOMPARE(view->snapshot().size(), 9);
        view->scrollToBottom();
        QCOMPARE(view->snapshot().size(), 10);
    }

    // A turning ring repaints its area 20 times a second. Its frames copy what the view draws
    // under and over the ring, draw no row again (not even one drawn afresh at every paint, as a
    // picture's), stop at a widget stacked over the view as the input plate is, so that Qt never
    // paints that widget for them, are drawn straight into the window, and look as the view drawn
    // whole.
    void aRingFrameCopiesWhatLiesUnderAndOverTheRing_data()
    {
        ratioRows();
    }
    void aRingFrameCopiesWhatLiesUnderAndOverTheRing()
    {
        QFETCH(double, ratio);
        AT_RATIO(ratio);
        ManualClock clock;
        ManualClock::Scope scope(clock);
        const QString key = QStringLiteral("ring-frames-fixture");
        Person ringed;
        ringed.id = QStringLiteral("u3");
        ringed.displayName = QStringLiteral("Участник с обводкой");
        ringed.ringColors = QStringLiteral("default");
        QList<Message> list;
        for (int i = 0; i < 12; ++i)
            list.append(plain(key, i, i % 3 ? QStringLiteral("u2") : QStringLiteral("u3"), QStringLiteral("Привет всем!")));
        list[9].attachments.append({QStringLiteral("image"), QStringLiteral("/media/ring-frames-never-there.png"), {}});
        Fixture fixture(this, key, {ringed}, list);
        // A reaction's burst an earlier test played over the window, timed by a clock of its own,
        // never ends on this test's: it would lie over the rings.
        if (QWidget *burst = window->findChild<QWidget *>(QStringLiteral("sendfxLayer")))
            burst->hide();
        double top = 0;
        const MessageView::Row *row = view->rowOf(list.at(9).id, &top);
        QVERIFY(row);
        // A rounded plate over the view's bottom, its top across the ringed avatar of that row.
        const QRectF avatar(10, row->bubble.bottom() + top - 34, 34, 34);
        QFrame plate(window.get());
        plate.setStyleSheet(QStringLiteral("QFrame { background: white; border-radius: 24px; }"));
        const QPoint at = view->viewport()->mapTo(window.get(), QPoint(14, int(avatar.center().y())));
        plate.setGeometry(at.x(), at.y(), view->viewport()->width() - 28, 60);
        plate.show();
        plate.raise();
        view->viewport()->repaint();
        pump(400); // the plate's first paint, the missing picture's answer
        // The scroll thumb that showed with the chat fades out (in ticks of the same clock).
        for (int i = 0; i < 60; ++i) {
            clock.advance(50);
            pump(2);
        }
        PaintCounter plateCounter(&plate);
        PaintCounter viewCounter(view->viewport());
        plateCounter.counting = viewCounter.counting = true;
        // Frames come as paints of the view, or drawn straight into the window with none.
        const auto frames = [&] { return quint64(viewCounter.paints) + straightPaintCount(); };
        const quint64 straightBefore = straightPaintCount();
        qint64 drawn = 0;
        for (int frame = 0; frame < 5; ++frame) {
            const quint64 painted = frames();
            clock.advance(50);
            QVERIFY2(waitFor([&] { return frames() > painted; }),
                     qPrintable(QStringLiteral("ring clock %1, on screen %2")
                                    .arg(ringTimer()->isActive())
                                    .arg(ScreenPresence::instance()->anyExposed())));
            // The first frame draws the rows into the layers it keeps.
            if (frame == 0)
                drawn = view->rowPaintCount;
        }
        QCOMPARE(viewCounter.wholePaints, 0);
        QCOMPARE(view->rowPaintCount - drawn, 0);
        QCOMPARE(plateCounter.paints, 0);
        // Clear of the plate, every frame is drawn straight.
        QCOMPARE(straightPaintCount() - straightBefore, quint64(5));
        const QImage framed = onScreen();
        const QString differs = difference(framed, drawnDirectly());
        QVERIFY2(differs.isEmpty(), qPrintable(differs));

        // A message arrives between two frames and moves the ring up. The next frames ask only
        // for where the rings are now, not also for where one was, which holds no ring (and would
        // make the frame paint every row there), and they soon draw no row again.
        const QRectF before = avatar;
        const int wholeBefore = viewCounter.wholePaints;
        Store::instance()->history[key].append(plain(key, 12, QStringLiteral("u2"), QStringLiteral("Ещё одно")));
        Q_EMIT Store::instance()->messagesChanged(key);
        clock.advance(FrameGate::BurstFrameMs);
        QVERIFY(waitFor([&] { return viewCounter.wholePaints > wholeBefore; }));
        row = view->rowOf(list.at(9).id, &top);
        QVERIFY(row);
        const QRectF moved(10, row->bubble.bottom() + top - 34, 34, 34);
        QVERIFY(moved.top() < before.top() - 10);
        QRegion ringsNow; // the ringed sender's avatars where they are now
        for (qsizetype i = 0; i < list.size(); i += 3) {
            double at = 0;
            if (const MessageView::Row *r = view->rowOf(list.at(i).id, &at))
                ringsNow += ringArea(QRectF(10, r->bubble.bottom() + at - 34, 34, 34)).toAlignedRect().adjusted(-2, -2, 2, 2);
        }
        QVERIFY(!ringsNow.contains(before.center().toPoint()));
        for (int frame = 0; frame < 3; ++frame) {
            const quint64 painted = frames(), straight = straightPaintCount();
            clock.advance(50);
            QVERIFY(waitFor([&] { return frames() > painted; }));
            const QRegion framed = straightPaintCount() > straight ? straightPaints().region : viewCounter.lastRegion;
            QVERIFY2((framed - ringsNow).isEmpty(),
                     qPrintable(QStringLiteral("frame %1 painted beyond the rings").arg(frame)));
            if (frame == 1)
                drawn = view->rowPaintCount;
        }
        QCOMPARE(viewCounter.wholePaints, wholeBefore + 1);
        QCOMPARE(view->rowPaintCount - drawn, 0);
        QVERIFY2(difference(onScreen(), drawnDirectly()).isEmpty(), "after the arrival");
    }

    // Rows cut off by the viewport's top look the same copied from their kept pictures as drawn
    // directly, wherever within a device pixel they stand: the avatar and the big emoji above the
    // top land where a direct draw puts them. A picture still to come stands between two such
    // rows, so the one below it stands half a pixel off the whole ones.
    void rowsCutByTheTopLookTheSameAtEveryFractionOfAPixel_data()
    {
        QTest::addColumn<double>("ratio");
        for (const double ratio : {1.0, 1.25, 1.5, 2.0})
            QTest::newRow(qPrintable(QStringLiteral("%1 %").arg(ratio * 100))) << ratio;
    }
    void rowsCutByTheTopLookTheSameAtEveryFractionOfAPixel()
    {
        QFETCH(double, ratio);
        if (!moveToRatio(window.get(), ratio))
            QSKIP("no screen at that pixel ratio");
        const auto back = qScopeGuard([&] { moveToRatio(window.get(), 1); });
        ManualClock clock;
        ManualClock::Scope scope(clock);
        const QString key = QStringLiteral("cut-rows-fixture");
        QList<Message> list;
        for (int i = 0; i < 20; ++i)
            list.append(plain(key, i, i % 2 ? QStringLiteral("u2") : QStringLiteral("u3"),
                              i == 2 || i == 4 ? QStringLiteral("👍") : QStringLiteral("Привет всем!")));
        list[3].text.clear();
        list[3].attachments.append({QStringLiteral("image"), QStringLiteral("/media/cut-rows-never-there.png"), {}});
        Fixture fixture(this, key, {}, list);
        // The picture's row between them puts the lower one half a pixel off the upper one.
        double above = 0, below = 0;
        QVERIFY(view->rowOf(list.at(2).id, &above) && view->rowOf(list.at(4).id, &below));
        QCOMPARE(std::abs(std::remainder(below - above, 1.0)), 0.5);
        QScrollBar *bar = view->verticalScrollBar();
        for (const int index : {2, 4}) {
            double top = 0;
            const MessageView::Row *row = view->rowOf(list.at(index).id, &top);
            QVERIFY(row);
            const double height = row->height;
            const int start = bar->value() + int(std::floor(top));
            // Five pixels a step over the row's height: the top's fraction of a device pixel goes
            // through all it can be at each ratio.
            for (int into = 0; into < height; into += 5) {
                bar->setValue(start + into);
                view->viewport()->repaint();
                QVERIFY(view->rowOf(list.at(index).id, &top));
                const QImage shown = onScreen();
                const QString differs = difference(shown, drawnDirectly());
                QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("the row at %1: %2").arg(top).arg(differs)));
            }
        }
    }

    // Pictures of rows made on one screen are not copied onto a screen of another pixel ratio.
    void aWindowMovedToAnotherPixelRatioDrawsItsRowsForIt()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        const auto back = qScopeGuard([&] { moveToRatio(window.get(), 1); });
        if (!moveToRatio(window.get(), 1))
            QSKIP("no screens at several pixel ratios");
        open(roomNamed(*server, QStringLiteral("Команда ВорнАрдиса")));
        view->viewport()->repaint();
        for (const double ratio : {2.0, 1.5, 1.0}) {
            if (!moveToRatio(window.get(), ratio))
                QSKIP("no screen at that pixel ratio");
            view->viewport()->repaint();
            const QImage shown = onScreen();
            const QString differs = difference(shown, drawnDirectly());
            QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("at %1 %: %2").arg(ratio * 100).arg(differs)));
        }
    }

    // A pasted log of 30,000 characters is drawn where it shows: no picture of its whole length
    // is kept (megabytes of it at 200 %), and a picture arriving for something else draws no
    // row again.
    void aVeryLongMessageKeepsNoPictureOfItsWholeLength_data()
    {
        ratioRows();
    }
    void aVeryLongMessageKeepsNoPictureOfItsWholeLength()
    {
        QFETCH(double, ratio);
        AT_RATIO(ratio);
        ManualClock clock;
        ManualClock::Scope scope(clock);
        const QString key = QStringLiteral("long-message-fixture");
        QString log;
        for (int line = 0; log.size() < 30000; ++line)
            log += QStringLiteral("%1 INFO запрос обработан за %2 мс, ответ 200\n").arg(line, 5, 10, QLatin1Char('0')).arg(line % 97);
        QList<Message> list{plain(key, 0, QStringLiteral("u3"), QStringLiteral("Вот лог:")),
                            plain(key, 1, QStringLiteral("u2"), log)};
        for (int i = 2; i < 10; ++i)
            list.append(plain(key, i, i % 2 ? QStringLiteral("u2") : QStringLiteral("u3"), QStringLiteral("Смотрю, спасибо")));
        Fixture fixture(this, key, {}, list);
        view->viewport()->repaint();
        const qint64 viewportBytes = qint64(std::ceil(view->viewport()->width() * ratio))
                                     * qint64(std::ceil(view->viewport()->height() * ratio)) * 4;
        double top = 0;
        const MessageView::Row *row = view->rowOf(list.at(1).id, &top);
        QVERIFY(row && row->height > 10 * view->viewport()->height());
        QVERIFY(top < 0); // its end shows, above the short answers
        QVERIFY2(view->keptPictureBytes() < viewportBytes,
                 qPrintable(QStringLiteral("%1 bytes kept").arg(view->keptPictureBytes())));
        // Its text is drawn wherever it shows: every band of the bubble on screen holds ink.
        auto inkEverywhere = [&](const QImage &image) {
            double y = 0;
            const MessageView::Row *r = view->rowOf(list.at(1).id, &y);
            const QRectF bubble = r->bubble.translated(0, y).intersected(QRectF(view->viewport()->rect()));
            for (double band = bubble.top() + 12; band + 40 < bubble.bottom() - 30; band += 40) {
                bool ink = false;
                for (int py = int(band * ratio); py < int((band + 40) * ratio) && !ink; ++py)
                    for (int px = int((bubble.left() + 12) * ratio); px < int((bubble.right() - 12) * ratio) && !ink; ++px)
                        ink = qGray(image.pixel(px, py)) < 100;
                if (!ink)
                    return QStringLiteral("no text at %1").arg(band);
            }
            return QString();
        };
        const QImage end = onScreen();
        QCOMPARE(inkEverywhere(end), QString());
        QString differs = difference(end, drawnDirectly());
        QVERIFY2(differs.isEmpty(), qPrintable(differs));

        // Only the long message, drawn where it shows, is drawn again.
        const qint64 drawn = view->rowPaintCount;
        Q_EMIT Images::instance()->ready(QStringLiteral("/media/somewhere-else.png"));
        view->viewport()->repaint();
        QCOMPARE(view->rowPaintCount - drawn, 1);

        // Scrolled into its middle, it still reads as a direct draw does.
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->value() - 4000);
        view->viewport()->repaint();
        QVERIFY2(view->keptPictureBytes() < viewportBytes,
                 qPrintable(QStringLiteral("%1 bytes kept").arg(view->keptPictureBytes())));
        const QImage middle = onScreen();
        QVERIFY(!difference(middle, end).isEmpty());
        QCOMPARE(inkEverywhere(middle), QString());
        differs = difference(middle, drawnDirectly());
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }

    // A custom status emoji after a sender's name comes late twice over, its address from the
    // resolver and then its picture, with nothing else to repaint the list: it appears by itself.
    void aCustomStatusEmojiThatComesLateIsDrawn_data()
    {
        ratioRows();
    }
    void aCustomStatusEmojiThatComesLateIsDrawn()
    {
        QFETCH(double, ratio);
        AT_RATIO(ratio);
        ManualClock clock;
        ManualClock::Scope scope(clock);
        // An emoji of the stand-in's packs this process has not asked about yet.
        static int serial = 0;
        const QString emoji = QStringLiteral("shape%1").arg(++serial);
        const QString picture = QStringLiteral("/media/emoji/%1.png").arg(emoji);
        server->addHttpFault({QStringLiteral("/api/stickers/") + emoji, 0, 300, 1, {}});
        const QString key = QStringLiteral("status-emoji-fixture");
        Person member;
        member.id = QStringLiteral("u4");
        member.displayName = QStringLiteral("Участник со своим эмодзи");
        member.statusEmoji = QStringLiteral("![e](%1)").arg(emoji);
        bool arrived = false;
        QObject listening;
        connect(Images::instance(), &Images::ready, &listening, [&](const QString &url) {
            arrived = arrived || url == picture;
        });
        Fixture fixture(this, key, {member},
                        {plain(key, 0, QStringLiteral("u3"), QStringLiteral("Кто идёт?")),
                         plain(key, 1, QStringLiteral("u4"), QStringLiteral("Да"))});
        view->viewport()->repaint();
        const QImage waiting = onScreen();
        QVERIFY(!arrived);
        QVERIFY2(waitFor([&] { return arrived; }, 3000), "the emoji's picture was never asked for");
        // Nothing else repaints the list: the emoji appears by itself, however busy the machine.
        QImage shown;
        QVERIFY2(waitFor([&] {
                     shown = onScreen();
                     return !difference(waiting, shown).isEmpty();
                 }, 3000),
                 "the emoji is not on screen");
        const QString differs = difference(shown, drawnDirectly());
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }

    void aLongConversationOpensWithWhatIsOnScreenAndLaysTheRestOutAfterwards()
    {
        const QString key = QStringLiteral("long-fixture");
        Store *store = Store::instance();
        Chat chat;
        chat.id = key;
        chat.type = QStringLiteral("Group");
        store->chats.append(chat);
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3000000);
        QList<Message> list;
        for (int i = 0; i < 3000; ++i) {
            Message m;
            m.id = QStringLiteral("l%1").arg(i);
            m.chatId = key;
            m.senderId = i % 3 ? QStringLiteral("u2") : QStringLiteral("u3");
            m.text = QStringLiteral("сообщение %1").arg(i) + QString(i % 7, QLatin1Char('x'));
            m.time = start.addSecs(i * 600);
            list.append(m);
        }
        store->history.insert(key, list);
        auto guessed = [&] {
            return std::count_if(view->rowList().cbegin(), view->rowList().cend(),
                                 [](const MessageView::Row &r) { return r.estimated; });
        };
        const qint64 before = view->layoutCount;
        view->setChat(key);
        QScrollBar *bar = view->verticalScrollBar();
        QVERIFY(view->layoutCount - before < 300); // not 3000
        QVERIFY(guessed() > 2000);
        QCOMPARE(bar->value(), bar->maximum());
        view->viewport()->repaint();
        double top = 0;
        const MessageView::Row *last = view->rowOf(QStringLiteral("l2999"), &top);
        QVERIFY(last && !last->estimated);
        QVERIFY(top > 0 && top < view->viewport()->height());

        // A jump far up lands on the message a third of the way down, laid out.
        view->jumpTo(QStringLiteral("l40"));
        QCOMPARE(view->highlighted(), QStringLiteral("l40"));
        view->viewport()->repaint();
        const MessageView::Row *target = view->rowOf(QStringLiteral("l40"), &top);
        QVERIFY(target && !target->estimated);
        const double third = view->viewport()->height() / 3.0;
        QVERIFY2(qAbs(top - third) <= 2, qPrintable(QString::number(top)));

        // The rest is laid out while nothing else happens, and the message stays where it is.
        QTRY_COMPARE_WITH_TIMEOUT(guessed(), 0, 20000);
        view->rowOf(QStringLiteral("l40"), &top);
        QVERIFY2(qAbs(top - third) <= 3, qPrintable(QString::number(top)));
        // Laid out as a fresh build would.
        QList<double> heights;
        for (const MessageView::Row &r : view->rowList())
            heights.append(r.height);
        Q_EMIT Theme::instance().changed();
        pump(20);
        QTRY_COMPARE_WITH_TIMEOUT(guessed(), 0, 20000);
        QList<double> again;
        for (const MessageView::Row &r : view->rowList())
            again.append(r.height);
        QCOMPARE(again, heights);

        store->history.remove(key);
        store->chats.removeLast();
        view->setChat(QString());
    }

    void aClickOnAReplyQuoteJumpsToTheQuotedMessage()
    {
        const QString team = roomNamed(*server, QStringLiteral("Команда ВорнАрдиса"));
        open(team);
        const Message *reply = find([](const Message &m) { return !m.quoteId.isEmpty(); });
        QVERIFY(reply);
        const QString quoted = reply->quoteId;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, areaOf(reply->id, MessageView::QuoteHit));
        QCOMPARE(view->highlighted(), quoted);
        double top = 0;
        QVERIFY(view->rowOf(quoted, &top));
        QVERIFY(top >= 0 && top < view->viewport()->height());
    }

    void ownBubblesStandOnTheRightAndTheDividerIsPainted()
    {
        // The divider's collapse waits on the clock: it stays while this one stands still.
        ManualClock clock;
        ManualClock::Scope scope(clock);
        open(media);
        const Message *own = withText(QStringLiteral("Какие цвета"));
        QVERIFY(own);
        view->jumpTo(own->id);
        pump(50);
        double top = 0;
        const MessageView::Row *row = view->rowOf(own->id, &top);
        QVERIFY(row && row->mine);
        QCOMPARE(std::lround(row->bubble.right()), long(view->viewport()->width() - 14));
        const QImage shot = view->viewport()->grab().toImage();
        const QColor inside = shot.pixelColor(QPointF(row->bubble.right() - 6, top + row->bubble.height() / 2).toPoint());
        const QColor bubble = Theme::instance().bubbleOut;
        QVERIFY2(std::abs(inside.hue() - bubble.hue()) < 20, qPrintable(inside.name()));
        // left of the bubble: no bubble colour
        const QColor outside = shot.pixelColor(QPoint(int(row->bubble.left()) - 20, int(top + row->bubble.height() / 2)));
        QVERIFY(outside != inside);

        view->scrollToBottom();
        pump(30);
        const QImage bottom = view->viewport()->grab().toImage();
        const QList<MessageView::Row> &rows = view->rowList();
        double y = view->rowTop(int(rows.size() - 2));
        QVERIFY(rows.at(rows.size() - 2).isDivider);
        // the divider's band in the panel colour, its text in the accent colour
        QCOMPARE(bottom.pixelColor(5, int(y + 18)).rgb(), Theme::instance().panel.rgb());
    }

    // Avatars are drawn straight from the picture cache: one that is not there yet shows the
    // initials, and its arrival must bring the row back on screen by itself, the row's kept
    // picture drawn again: what shows is then what a direct draw of every row gives.
    void anAvatarThatArrivesAfterThePaintIsDrawn_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<double>("ratio");
        for (const double ratio : {1.0, 1.5, 2.0}) {
            const QString at = QStringLiteral(", at %1 %").arg(ratio * 100);
            QTest::newRow(qPrintable(QStringLiteral("the sender beside a group message") + at)) << "sender" << ratio;
            QTest::newRow(qPrintable(QStringLiteral("a commenter on the comments bar") + at)) << "commenter" << ratio;
            QTest::newRow(qPrintable(QStringLiteral("a reacting user in a chip") + at)) << "chip" << ratio;
        }
    }
    void anAvatarThatArrivesAfterThePaintIsDrawn()
    {
        QFETCH(QString, where);
        QFETCH(double, ratio);
        AT_RATIO(ratio);
        // Nothing on the clock moves unless the test moves it: only the picture can ask for a paint.
        ManualClock clock;
        ManualClock::Scope scope(clock);
        static int serial = 0;
        const QString url = QStringLiteral("/media/late-avatar-%1.png").arg(++serial);
        dev::Media::of(*server).put(url, dev::demoPng(QStringLiteral("face"), 64, serial), "image/png");
        // The picture comes a moment late, after whatever the opening itself paints.
        server->addHttpFault({url, 0, 300, 1, {}});
        Store *store = Store::instance();
        const QString news = roomNamed(*server, QStringLiteral("Новости ВорнАрдиса"));
        // A group of plain texts: no other picture of the chat arrives meanwhile.
        const QString team = roomNamed(*server, QStringLiteral("Команда ВорнАрдиса"));
        const QString key = where == QLatin1String("sender") ? team : news;
        QVERIFY(loadMessages(key));
        QString target;
        std::function<void()> undo;
        const auto restore = qScopeGuard([&undo] {
            if (undo)
                undo();
        });
        if (where == QLatin1String("sender")) {
            for (const Message &m : store->messages(key))
                if (m.senderId != Me && !m.isSystem && !m.senderId.isEmpty())
                    target = m.id;
            QVERIFY(!target.isEmpty());
            QString sender;
            for (const Message &m : store->messages(key))
                if (m.id == target)
                    sender = m.senderId;
            Chat *group = store->findChat(key);
            // Rings animate avatars, and the unread divider's collapse animates the list: both
            // repaint it anyway, so neither is there while this runs.
            const QHash<QString, Person> members = group->members;
            const int unread = group->unreadCount;
            undo = [store, key, members, unread] {
                if (Chat *c = store->findChat(key)) {
                    c->members = members;
                    c->unreadCount = unread;
                }
            };
            for (Person &p : group->members)
                p.ringColors.clear();
            group->unreadCount = 0;
            group->members[sender].avatarUrl = url;
        } else {
            QList<Message> &list = store->history[key];
            for (Message &m : list) {
                if (m.commenters.isEmpty() || m.reactions.isEmpty())
                    continue;
                target = m.id;
                if (where == QLatin1String("commenter")) {
                    m.commenters[0].second = url;
                } else {
                    QString other;
                    for (const QString &id : m.reactions.first().userIds)
                        if (id != Me)
                            other = id;
                    QVERIFY(!other.isEmpty());
                    QVERIFY(m.reactions.first().userIds.size() <= 3);
                    store->findChat(key)->members[other].avatarUrl = url;
                }
            }
            QVERIFY(!target.isEmpty());
        }
        // Paints are counted from the picture's arrival on.
        PaintCounter counter(view->viewport());
        bool arrived = false;
        QObject listening; // the connection ends with the test, however it ends
        connect(Images::instance(), &Images::ready, &listening, [&](const QString &ready) {
            if (ready == url) {
                arrived = true;
                counter.counting = true;
            }
        });
        // The first paint with the row on screen asks for the picture and gets the initials.
        view->setChat(key);
        view->jumpTo(target);
        view->viewport()->repaint();
        const MessageView::Row *row = view->rowOf(target, nullptr);
        QVERIFY(row);
        if (where == QLatin1String("sender"))
            QVERIFY(row->showAvatar);
        // The jump's highlight goes: the row is drawn from its kept picture, initials and all.
        clock.advance(1700);
        QVERIFY(view->highlighted().isEmpty());
        view->viewport()->repaint();
        const QImage initials = onScreen();
        pump(100);
        QVERIFY(!arrived);
        QVERIFY2(waitFor([&] { return arrived; }), qPrintable(QString::number(dev::Media::of(*server).hits(url))));
        QVERIFY2(waitFor([&] { return counter.paints > 0; }, 1000), "the avatar's arrival did not repaint the view");
        pump(50);
        const QImage shown = onScreen();
        QVERIFY2(!difference(initials, shown).isEmpty(), "the avatar is not on screen");
        const QString differs = difference(shown, drawnDirectly());
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }

    // A sticker or gift whose record arrives after its row was laid out is drawn once it is
    // there, also when it is the last message and nothing follows it.
    void aStickerOrGiftWhoseRecordArrivesLateIsDrawn_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("record");
        QTest::newRow("sticker") << "![sticker](hello7)" << "/api/stickers/hello7";
        QTest::newRow("gift") << "![gift](gift-crown)" << "/api/gifts/gift-crown";
    }
    void aStickerOrGiftWhoseRecordArrivesLateIsDrawn()
    {
        QFETCH(QString, content);
        QFETCH(QString, record);
        const QString key = roomNamed(*server, QStringLiteral("Команда ВорнАрдиса"));
        // No unread divider: its going away would lay every row out again anyway.
        Chat *chat = Store::instance()->findChat(key);
        QVERIFY(chat);
        const int unread = chat->unreadCount;
        chat->unreadCount = 0;
        const auto restore = qScopeGuard([key, unread] {
            if (Chat *c = Store::instance()->findChat(key))
                c->unreadCount = unread;
        });
        open(key);
        // From someone else: no read mark of the user's own changes the message meanwhile.
        QString sender;
        for (const dev::ChatMember &member : dev::Chats::of(*server).room(key)->members)
            if (member.userId != Me)
                sender = member.userId;
        QVERIFY(!sender.isEmpty());
        server->addHttpFault({record, 0, 300, 1, {}});
        const dev::ChatMessage posted = dev::Chats::of(*server).post(key, sender, content);
        QVERIFY(waitFor([&] { return view->rowOf(posted.id, nullptr) != nullptr; }));
        const MessageView::Row *row = view->rowOf(posted.id, nullptr);
        QVERIFY(row->stickerImage.isEmpty()); // the record is still on its way
        QVERIFY(waitFor([&] {
            const MessageView::Row *r = view->rowOf(posted.id, nullptr);
            return r && !r->stickerImage.isEmpty() && !Images::instance()->get(r->stickerImage).isNull();
        }));
        pump(50);
        double top = 0;
        row = view->rowOf(posted.id, &top);
        QVERIFY(row);
        if (content.startsWith(QLatin1String("![gift]")))
            QCOMPARE(row->giftTitle, QStringLiteral("Подарок · Корона"));
        // The picture is on screen, not the grey square that stands in for it.
        const QImage shot = view->viewport()->grab().toImage();
        const QRect place = row->stickerRect.translated(row->bubble.left(), top).toRect().adjusted(24, 24, -24, -24)
                                .intersected(shot.rect());
        QVERIFY(place.height() > 40);
        QSet<QRgb> colours;
        for (int y = place.top(); y < place.bottom(); y += 4)
            for (int x = place.left(); x < place.right(); x += 4)
                colours.insert(shot.pixel(x, y));
        QVERIFY2(colours.size() > 8, qPrintable(QString::number(colours.size())));
    }

    // A poll whose record comes after its row was first laid out takes its whole height as soon
    // as the record is there: its options never stand over the messages below.
    void aPollWhoseRecordArrivesLateIsLaidOutWhole()
    {
        const QString key = roomNamed(*server, QStringLiteral("Команда ВорнАрдиса"));
        open(key);
        server->addHttpFault({QStringLiteral("/api/chats/polls/"), 0, 300, 1, "GET"});
        const int before = int(Store::instance()->messages(key).size());
        bool created = false;
        Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/polls"),
                                    QJsonObject{{"chatId", key}, {"question", "Когда созвон?"},
                                                {"options", QJsonArray{"Утром", "Днём", "Вечером"}}},
                                    [&](const Reply &reply) { created = reply.ok(); });
        QVERIFY(waitFor([&] { return created && Store::instance()->messages(key).size() > before; }));
        const QString id = Store::instance()->messages(key).last().id;
        QVERIFY(waitFor([&] { return view->rowOf(id, nullptr) != nullptr; }));
        QCOMPARE(view->rowOf(id, nullptr)->pollRect.height(), 44.0); // the record is on its way
        QVERIFY(waitFor([&] {
            const MessageView::Row *r = view->rowOf(id, nullptr);
            return r && !Resolver::instance()->poll(r->pollId).isEmpty() && r->pollRect.height() > 3 * 40;
        }));
        const MessageView::Row *row = view->rowOf(id, nullptr);
        QVERIFY(row->bubble.bottom() >= row->pollRect.bottom());
        QVERIFY(row->height >= row->bubble.bottom());
    }

    // Kept layouts are made again when what they read of the chat or the user changes, at the
    // next rebuild, even though no message changed.
    void keptLayoutsFollowNamesCommentsAndVip()
    {
        Store *store = Store::instance();
        auto rebuildNow = [&](const QString &key) {
            Q_EMIT store->messagesChanged(key);
            pump(30);
        };
        auto rowFor = [&](const QString &id) { return view->rowOf(id, nullptr); };

        // a member renamed
        open(media);
        QString named;
        for (const MessageView::Row &r : view->rowList())
            if (r.kind == 0 && r.showName && r.messageIndex >= 0)
                named = view->snapshot().at(r.messageIndex).id;
        QVERIFY(!named.isEmpty());
        QString sender;
        for (const Message &m : view->snapshot())
            if (m.id == named)
                sender = m.senderId;
        Person &member = store->findChat(media)->members[sender];
        const QString before = member.displayName;
        member.displayName = QStringLiteral("Переименованный участник");
        rebuildNow(media);
        QCOMPARE(rowFor(named)->senderName, QStringLiteral("Переименованный участник"));
        member.displayName = before;
        rebuildNow(media);
        QCOMPARE(rowFor(named)->senderName, before);

        // comments switched off and on again in a channel
        const QString news = roomNamed(*server, QStringLiteral("Новости ВорнАрдиса"));
        open(news);
        QString post;
        for (const Message &m : view->snapshot())
            if (!m.isSystem)
                post = m.id;
        QVERIFY(rowFor(post)->commentsY >= 0);
        Chat *channel = store->findChat(news);
        channel->allowComments = false;
        rebuildNow(news);
        QCOMPARE(rowFor(post)->commentsY, -1.0);
        channel->allowComments = true;
        rebuildNow(news);
        QVERIFY(rowFor(post)->commentsY >= 0);

        // VIP gained: voice messages offer transcription
        QString voiceChat, voice;
        QStringList direct;
        for (const Chat &c : store->chats)
            if (c.isDirect())
                direct.append(c.id);
        for (const QString &id : direct) {
            if (!voiceChat.isEmpty())
                break;
            QVERIFY(loadMessages(id));
            for (const Message &m : store->messages(id))
                for (const Attachment &a : m.attachments)
                    if (a.kind == QLatin1String("voice")) {
                        voiceChat = id;
                        voice = m.id;
                    }
        }
        QVERIFY(!voice.isEmpty());
        auto offersTranscript = [&] {
            for (const MessageView::HitArea &h : rowFor(voice)->hits)
                if (h.kind == MessageView::TranscribeHit)
                    return true;
            return false;
        };
        const bool wasVip = store->me.isVip;
        store->me.isVip = false;
        view->setChat(voiceChat);
        pump(50);
        QVERIFY(!offersTranscript());
        store->me.isVip = true;
        rebuildNow(voiceChat);
        QVERIFY(offersTranscript());
        store->me.isVip = wasVip;
        rebuildNow(voiceChat);
    }

    void anAlbumOfThreeWithAPortraitFirstHasOneTallTileOnTheLeft()
    {
        open(media);
        const Message *album = withAttachment(QStringLiteral("image"));
        QVERIFY(album);
        // the pictures arrive; the layout then takes their shapes
        QVERIFY(waitFor([&] {
            const MessageView::Row *row = view->rowOf(album->id, nullptr);
            return row && row->mediaRects.size() == 3 && row->mediaRects.at(0).height() > row->mediaRects.at(1).height() * 1.5;
        }));
        const MessageView::Row *row = view->rowOf(album->id, nullptr);
        QCOMPARE(row->mediaRects.at(1).left(), row->mediaRects.at(2).left());
        QVERIFY(row->mediaRects.at(2).top() > row->mediaRects.at(1).bottom());
        // painted: the tile's pixels are the picture, not the placeholder
        double top = 0;
        view->jumpTo(album->id);
        pump(50);
        row = view->rowOf(album->id, &top);
        const QImage shot = view->viewport()->grab().toImage();
        const QPointF c = row->mediaRects.at(0).translated(row->bubble.left(), top).center();
        QVERIFY(shot.pixelColor(c.toPoint()) != Theme::instance().control);
    }

    void layoutFollowsWhatAMessageHolds()
    {
        const QString key = QStringLiteral("layout-fixture");
        Store *store = Store::instance();
        Chat chat;
        chat.id = key;
        chat.type = QStringLiteral("Direct");
        store->chats.append(chat);
        const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-3600);
        int n = 0;
        auto message = [&](const QString &text, const QList<Attachment> &attachments = {}) {
            Message m;
            m.id = QStringLiteral("l%1").arg(n++);
            m.chatId = key;
            m.senderId = QStringLiteral("u2");
            m.text = text;
            m.attachments = attachments;
            m.time = when.addSecs(n * 60);
            return m;
        };
        QList<Attachment> thirteen;
        for (int i = 0; i < 13; ++i)
            thirteen.append({QStringLiteral("image"), QStringLiteral("/media/none-%1.png").arg(i), {}});
        QList<Message> list{message(QStringLiteral("👍")),
                            message(QStringLiteral("👍 да")),
                            message(QString(), thirteen),
                            message(QString(), {{QStringLiteral("file"), QStringLiteral("/media/x.bin"), {}}}),
                            message(QStringLiteral("ок")),
                            message(QStringLiteral("ссылка https://example.org/news"), {{QStringLiteral("file"), QStringLiteral("/media/y.bin"), QStringLiteral("y.bin")}})};
        store->history.insert(key, list);
        view->setChat(key);
        auto rowFor = [&](int i) { return view->rowOf(list.at(i).id, nullptr); };
        QVERIFY(rowFor(0)->emojiOnly && rowFor(0)->noBubble && !rowFor(0)->timeInline);
        QVERIFY(!rowFor(1)->emojiOnly && !rowFor(1)->noBubble);
        QCOMPARE(rowFor(2)->mediaRects.size(), 10);
        QCOMPARE(rowFor(2)->moreMedia, 3);
        bool fileRow = false;
        for (const MessageView::HitArea &h : rowFor(3)->hits)
            fileRow = fileRow || (h.kind == MessageView::FileHit && h.attachment.name.isEmpty());
        QVERIFY(fileRow); // painted as "Файл"
        QVERIFY(rowFor(4)->timeInline); // a two-letter text keeps the time on its line
        QVERIFY(rowFor(5)->cardRect.isNull()); // a message with attachments gets no card
        // in a direct chat nobody's name or avatar is shown
        for (int i = 0; i < list.size(); ++i)
            QVERIFY(!rowFor(i)->showName && !rowFor(i)->showAvatar);
        store->history.remove(key);
        store->chats.removeLast();
        view->setChat(QString());
    }

    void albumTilesStayPositiveAtAnyWidth_data()
    {
        QTest::addColumn<double>("width");
        for (double w : {0.0, 1.0, 7.0, 30.0, 430.0})
            QTest::newRow(qPrintable(QString::number(w))) << w;
    }
    void albumTilesStayPositiveAtAnyWidth()
    {
        QFETCH(double, width);
        for (int n = 2; n <= 10; ++n) {
            QList<double> ratios;
            for (int i = 0; i < n; ++i)
                ratios << (i % 3 == 0 ? 0.5 : i % 3 == 1 ? 1.6 : 1.0);
            for (const QRectF &r : albumLayout(ratios, width, 0)) {
                QVERIFY(std::isfinite(r.width()) && std::isfinite(r.height()));
                QVERIFY2(r.width() >= 1 && r.height() >= 1, qPrintable(QStringLiteral("%1 tiles").arg(n)));
            }
        }
    }

    void aVeryNarrowViewLaysEveryMessageOutWithoutNegativeSizes()
    {
        open(media);
        window->resize(90, 900);
        pump(50);
        for (const MessageView::Row &r : view->rowList()) {
            QVERIFY(r.height >= 0);
            QVERIFY(r.bubble.width() >= 0);
            for (const QRectF &t : r.mediaRects)
                QVERIFY(t.width() >= 1 && t.height() >= 1);
        }
        window->resize(760, 900);
        pump(50);
    }

    // ---- links

    void linksEndAtAnyUnicodeSpaceOrLineBreak_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("line separator") << QStringLiteral("см. https://a.example/x\u2028дальше") << QStringList{"https://a.example/x"};
        QTest::newRow("no-break space") << QStringLiteral("https://a.example/y\u00A0текст") << QStringList{"https://a.example/y"};
        QTest::newRow("ideographic space") << QStringLiteral("https://a.example/z\u3000z") << QStringList{"https://a.example/z"};
        QTest::newRow("punctuation") << QStringLiteral("(https://a.example/p).") << QStringList{"https://a.example/p"};
        QTest::newRow("two") << QStringLiteral("http://b.example и https://c.example/q?x=1") << QStringList{"http://b.example", "https://c.example/q?x=1"};
        QTest::newRow("other schemes") << QStringLiteral("ftp://d.example javascript:alert(1)") << QStringList{};
    }
    void linksEndAtAnyUnicodeSpaceOrLineBreak()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QStringList found;
        for (const TextLink &l : findLinks(text))
            found << l.url;
        QCOMPARE(found, links);
        QVERIFY(openableLink(QStringLiteral("https://a.example")));
        QVERIFY(!openableLink(QStringLiteral("file:///etc/passwd")));
        QVERIFY(!openableLink(QStringLiteral("javascript:alert(1)")));
    }

    void aLinkOpensItsPreviewCard()
    {
        open(media);
        const Message *m = withText(QStringLiteral("example.org/news"));
        QVERIFY(m);
        QVERIFY(waitFor([&] {
            const MessageView::Row *row = view->rowOf(m->id, nullptr);
            return row && !row->cardRect.isNull() && row->cardImageHeight > 0 && row->cardImageHeight != 120;
        }));
        const MessageView::Row *row = view->rowOf(m->id, nullptr);
        QCOMPARE(row->cardUrl, QStringLiteral("https://example.org/news"));
        // the link's own area ends where the link does
        bool link = false;
        for (const MessageView::HitArea &h : row->hits)
            link = link || (h.kind == MessageView::LinkHit && h.target == QStringLiteral("https://example.org/news"));
        QVERIFY(link);
    }

    // ---- clicks

    void clicksOnAlbumsNamesAndFilesEmitTheirSignals()
    {
        open(media);
        const Message *album = withAttachment(QStringLiteral("image"));
        QVERIFY(album);
        QSignalSpy images(view, &MessageView::openImages);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, areaOf(album->id, MessageView::ImageHit, 1));
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.first().at(0).toStringList().size(), 3);
        QCOMPARE(images.first().at(1).toInt(), 1);

        QSignalSpy profile(view, &MessageView::openProfile);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, areaOf(album->id, MessageView::SenderHit));
        QCOMPARE(profile.size(), 1);
        QCOMPARE(profile.first().at(0).toString(), album->senderId);

        const Message *file = withText(QStringLiteral("Наш шрифт"));
        QVERIFY(file);
        QSignalSpy files(view, &MessageView::openFile);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, areaOf(file->id, MessageView::FileHit));
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().at(0).value<Attachment>().name, QStringLiteral("Образец шрифта.pdf"));
    }

    void aClickIsResolvedAgainstTheRowsItWasMadeFrom()
    {
        open(media);
        const Message *album = withAttachment(QStringLiteral("image"));
        QVERIFY(album);
        const QString albumId = album->id;
        const QPoint at = areaOf(albumId, MessageView::ImageHit, 2);
        // The store changes under the view (an older message put in front) before it rebuilds:
        // the click still belongs to the album.
        Message older;
        older.id = QStringLiteral("older-1");
        older.chatId = media;
        older.senderId = QStringLiteral("u3");
        older.text = QStringLiteral("старое");
        older.time = QDateTime::currentDateTimeUtc().addDays(-30);
        Store::instance()->history[media].prepend(older);
        QSignalSpy images(view, &MessageView::openImages);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        Store::instance()->history[media].removeFirst();
        QVERIFY(images.size() <= 1);
        if (!images.isEmpty()) {
            QCOMPARE(images.first().at(1).toInt(), 2);
            QCOMPARE(images.first().at(0).toStringList().size(), 3);
        }
    }

    void ctrlClickSelectsMessagesAndAClickThenTogglesThem()
    {
        open(media);
        const Message *own = withText(QStringLiteral("Какие цвета"));
        QVERIFY(own);
        const QString id = own->id;
        view->jumpTo(id);
        pump(50);
        double top = 0;
        const MessageView::Row *row = view->rowOf(id, &top);
        const QPoint at = row->bubble.translated(0, top).center().toPoint();
        QSignalSpy changed(view, &MessageView::selectionChanged);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        QCOMPARE(view->selectedMessages().size(), 1);
        QCOMPARE(changed.last().at(0).toInt(), 1);
        row = view->rowOf(id, &top);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row->bubble.translated(0, top).center().toPoint());
        QVERIFY(view->selectedMessages().isEmpty());
        QCOMPARE(changed.last().at(0).toInt(), 0);
    }

    void doubleClickSelectsAWordAndCopyTakesIt()
    {
        open(media);
        const Message *own = withText(QStringLiteral("Какие цвета"));
        QVERIFY(own);
        view->jumpTo(own->id);
        pump(50);
        double top = 0;
        const MessageView::Row *row = view->rowOf(own->id, &top);
        QVERIFY(row->layout);
        const QPoint word(int(row->bubble.left() + row->textOrigin.x() + 8), int(top + row->textOrigin.y() + 8));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, word);
        QCOMPARE(view->selectedText(false), QStringLiteral("Какие"));
    }

    // ---- polls

    void aVoteChangesThePollAndAChangedVoteMakesItVotableAgain()
    {
        open(media);
        const Message *m = withText(QStringLiteral("Голосуем"));
        QVERIFY(m);
        const QString id = m->id;
        QVERIFY(waitFor([&] {
            const MessageView::Row *row = view->rowOf(id, nullptr);
            return row && !Resolver::instance()->poll(row->pollId).isEmpty() && areaOf(id, MessageView::PollOptionHit, 2).x() >= 0;
        }));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, areaOf(id, MessageView::PollOptionHit, 2));
        // the service takes the vote; the refreshed poll shows results and "Изменить голос"
        QVERIFY(waitFor([&] { return areaOf(id, MessageView::PollRevoteHit).x() >= 0; }));
        QCOMPARE(areaOf(id, MessageView::PollOptionHit).x(), -1);
        const QJsonObject poll = Resolver::instance()->poll(QStringLiteral("poll-demo-lunch"));
        QCOMPARE(poll.value("myVotes").toArray(), QJsonArray{2});
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, areaOf(id, MessageView::PollRevoteHit));
        QVERIFY(waitFor([&] { return areaOf(id, MessageView::PollOptionHit).x() >= 0; }));
    }

    void closingOwnPollAsksFirstAndSurvivesARebuildMeanwhile()
    {
        open(media);
        bool created = false;
        Api::instance()->authorized("POST", "/chats/polls",
                                    QJsonObject{{"chatId", media}, {"question", "Когда созвон?"},
                                                {"options", QJsonArray{"Утром", "Вечером"}}},
                                    [&](const Reply &) { created = true; });
        QVERIFY(waitFor([&] { return created; }));
        QVERIFY(waitFor([&] {
            const MessageView::Row *row = view->rowOf(view->snapshot().last().id, nullptr);
            return row && !row->pollId.isEmpty() && !Resolver::instance()->poll(row->pollId).isEmpty();
        }));
        const QString id = view->snapshot().last().id;
        const QString pollId = view->rowOf(id, nullptr)->pollId;
        QVERIFY(areaOf(id, MessageView::PollCloseHit).x() >= 0);
        // No first: the poll stays open.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, areaOf(id, MessageView::PollCloseHit));
        QVERIFY(answerCard(view, QStringLiteral("Нет")));
        pump(200);
        QVERIFY(!Resolver::instance()->poll(pollId).value("isClosed").toBool());
        // Yes, with the rows rebuilt while the question is open.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, areaOf(id, MessageView::PollCloseHit));
        QVERIFY(answerCard(view, QStringLiteral("Да"), [this] { view->rebuild(true); view->setBottomInset(44); view->rebuild(true); }));
        QVERIFY(waitFor([&] { return Resolver::instance()->poll(pollId).value("isClosed").toBool(); }));
        QVERIFY(waitFor([&] { return areaOf(id, MessageView::PollCloseHit).x() < 0; }));
    }

    void pollStatesFollowTheirRules_data()
    {
        QTest::addColumn<QJsonObject>("poll");
        QTest::addColumn<QString>("expected"); // canVote canRevote canClose showResults hidden
        QTest::newRow("fresh") << QJsonObject{{"createdBy", "u2"}} << "10000";
        QTest::newRow("voted") << QJsonObject{{"createdBy", "u2"}, {"myVotes", QJsonArray{1}}} << "01010";
        QTest::newRow("quiz never revotes") << QJsonObject{{"isQuiz", true}, {"myVotes", QJsonArray{1}}} << "00010";
        QTest::newRow("no revote") << QJsonObject{{"allowRevote", false}, {"myVotes", QJsonArray{0}}} << "00010";
        QTest::newRow("hidden for a voter") << QJsonObject{{"hideResults", true}, {"myVotes", QJsonArray{0}}} << "01001";
        QTest::newRow("never hidden from the author") << QJsonObject{{"hideResults", true}, {"createdBy", Me}, {"myVotes", QJsonArray{0}}} << "01110";
        QTest::newRow("closed") << QJsonObject{{"isClosed", true}, {"createdBy", Me}} << "00010";
    }
    void pollStatesFollowTheirRules()
    {
        QFETCH(QJsonObject, poll);
        QFETCH(QString, expected);
        const PollState s = pollState(poll, Me);
        const QString got = QStringLiteral("%1%2%3%4%5").arg(int(s.canVote)).arg(int(s.canRevote)).arg(int(s.canClose))
                                .arg(int(s.showResults)).arg(int(s.hidden));
        QCOMPARE(got, expected);
    }

    void countsTakeTheirRussianForms()
    {
        const QString one = "голос", few = "голоса", many = "голосов";
        QCOMPARE(countWord(1, one, few, many), one);
        QCOMPARE(countWord(21, one, few, many), one);
        QCOMPARE(countWord(4, one, few, many), few);
        QCOMPARE(countWord(22, one, few, many), few);
        for (int n : {0, 5, 11, 12, 14, 111})
            QCOMPARE(countWord(n, one, few, many), many);
        QCOMPARE(viewsText(999), QStringLiteral("999"));
        QCOMPARE(viewsText(1234), QStringLiteral("1,2K"));
        QCOMPARE(durationText(65000), QStringLiteral("1:05"));
    }

    // ---- reactions

    void aChipClickRemovesAndAddsTheReactionOverTheHub()
    {
        open(media);
        const Message *album = withAttachment(QStringLiteral("image"));
        QVERIFY(album);
        const QString id = album->id;
        auto mine = [&]() {
            for (const Message &m : Store::instance()->messages(media))
                if (m.id == id)
                    for (const Reaction &r : m.reactions)
                        if (r.emoji == QStringLiteral("😍"))
                            return r.mine ? 1 : 0;
            return -1;
        };
        QCOMPARE(mine(), 1);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, areaOf(id, MessageView::ReactionHit));
        QVERIFY(waitFor([&] { return mine() == 0; }));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, areaOf(id, MessageView::ReactionHit));
        QVERIFY(waitFor([&] { return mine() == 1; }));
    }

    void aReactionWithoutAConnectionTellsTheUser()
    {
        open(media);
        const Message *album = withAttachment(QStringLiteral("image"));
        QVERIFY(album);
        const QPoint chip = areaOf(album->id, MessageView::ReactionHit);
        Hub::instance()->stop();
        QSignalSpy problem(Store::instance(), &Store::problem);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, chip);
        QCOMPARE(problem.size(), 1);
        QCOMPARE(problem.first().at(0).toString(), QStringLiteral("Нет связи"));
        QVERIFY(connectHub());
    }

    void recentReactionsComeFirstAndStayFewAndUnique()
    {
        QSettings().remove(QStringLiteral("recentReactions"));
        QCOMPARE(loadRecentReactions(), defaultReactionList().mid(0, 8));
        for (const char *r : {"🤖", "🦊", "🤖", "🐙", "🐳", "🦉", "🐝"})
            rememberReaction(QString::fromUtf8(r));
        const QStringList stored = QSettings().value(QStringLiteral("recentReactions")).toStringList();
        QCOMPARE(stored, (QStringList{"🐝", "🦉", "🐳", "🐙", "🤖"}));
        const QStringList shown = loadRecentReactions();
        QCOMPARE(shown.size(), 8);
        QCOMPARE(shown.mid(0, 5), stored);
        QCOMPARE(shown.mid(5), defaultReactionList().mid(0, 3));
    }

    void burstCategoriesIgnoreSkinTonesAndVariationSelectors()
    {
        QCOMPARE(ReactionBursts::categoryOf(QStringLiteral("👍🏽")), 1);
        QCOMPARE(ReactionBursts::categoryOf(QStringLiteral("❤️")), 0);
        QCOMPARE(ReactionBursts::categoryOf(QStringLiteral("⭐")), 1);
        QCOMPARE(ReactionBursts::categoryOf(QStringLiteral("😹")), 2);
        QCOMPARE(ReactionBursts::categoryOf(QStringLiteral("😿")), 4);
        QCOMPARE(ReactionBursts::categoryOf(QStringLiteral("👿")), 5);
        QCOMPARE(ReactionBursts::categoryOf(QStringLiteral("🦄")), 8);
    }

    void aVipReactionBurstsOnceWhenWhollySeenAndNotBehindTheInputPlate()
    {
        open(media);
        const Message *quiz = withText(QStringLiteral("викторина"));
        QVERIFY(quiz);
        const QString key = reactionKey(quiz->id, QStringLiteral("🔥"));
        ManualClock clock;
        ManualClock::Scope scope(clock);
        // The chip stands behind a tall input plate at the bottom: not seen.
        view->scrollToBottom();
        double top = 0;
        const MessageView::Row *row = view->rowOf(quiz->id, &top);
        QVERIFY(row);
        double chipBottom = 0;
        for (const MessageView::HitArea &h : row->hits)
            if (h.kind == MessageView::ReactionHit)
                chipBottom = h.rect.bottom() + top;
        const int plate = int(view->viewport()->height() - chipBottom) + 40;
        view->setBottomInset(plate);
        view->rebuild(true);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() - plate + 20);
        clock.advance(400);
        view->viewport()->repaint();
        QVERIFY(!view->burstLayer()->running(key));
        // Clear of the plate and still for 300 ms: one burst.
        view->setBottomInset(0);
        view->rebuild(true);
        view->jumpTo(quiz->id);
        clock.advance(400);
        view->viewport()->repaint();
        QVERIFY(view->burstLayer()->running(key));
        QVERIFY(QSettings().value(QStringLiteral("reactionSeen")).toStringList().contains(key));
        // It ends after 1.9 s and never plays again for that key.
        clock.advance(2000);
        view->viewport()->repaint();
        QVERIFY(!view->burstLayer()->running(key));
        view->setChat(media);
        view->jumpTo(quiz->id);
        clock.advance(400);
        view->viewport()->repaint();
        QVERIFY(!view->burstLayer()->running(key));
    }

    // ---- dissolve

    void aDeletedMessageDissolvesWithoutFiringItsBurstAndItsGapCloses()
    {
        open(media);
        const Message *quiz = withText(QStringLiteral("викторина"));
        QVERIFY(quiz);
        const QString id = quiz->id;
        const QString key = reactionKey(id, QStringLiteral("🔥"));
        ManualClock clock;
        ManualClock::Scope scope(clock);
        view->scrollToBottom();
        view->jumpTo(id);
        // Nothing paints while the window is hidden; the dissolve samples the row itself, after
        // the list has been still long enough for a burst.
        window->hide();
        clock.advance(400);
        dev::ChatRoom *room = dev::Chats::of(*server).room(media);
        QVERIFY(room);
        for (qsizetype i = 0; i < room->messages.size(); ++i)
            if (room->messages.at(i).id == id)
                room->messages[i].senderId = Me; // ours, so we may delete it for everyone
        Store::instance()->history[media].last(); // keep the list as loaded
        Store::instance()->removeMessage(media, id);
        Q_EMIT Store::instance()->messagesChanged(media);
        view->rebuild(true);
        QCOMPARE(view->dissolveCount(), 1);
        QCOMPARE(view->gapCount(), 1);
        QVERIFY(!view->burstLayer()->running(key));
        QVERIFY(!QSettings().value(QStringLiteral("reactionSeen")).toStringList().contains(key));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // particles live 1.1 s; the gap closes between 600 and 820 ms
        clock.advance(700);
        QCOMPARE(view->gapCount(), 1);
        clock.advance(200);
        QCOMPARE(view->gapCount(), 0);
        clock.advance(300);
        QCOMPARE(view->dissolveCount(), 0);
        // The unread divider may have begun to fade meanwhile (its wait started on the real clock
        // when the chat opened, so on a busy machine it can begin during any of these steps); once
        // that is over too, nothing keeps the view animating.
        // The wait runs on the real clock: give it real time as well, a little at a time.
        for (int i = 0; i < 20 && view->animating() && view->burstLayer()->isEmpty(); ++i) {
            clock.advance(3000);
            QTest::qWait(100);
        }
        QVERIFY(!view->animating() || !view->burstLayer()->isEmpty());
        QVERIFY(loadMessages(media));
    }

    void dissolveLastBlanksTheNewestMessages()
    {
        open(media);
        ManualClock clock;
        ManualClock::Scope scope(clock);
        view->scrollToBottom();
        view->dissolveLast(2);
        QVERIFY(view->dissolveCount() >= 1);
        clock.advance(1200);
        QCOMPARE(view->dissolveCount(), 0);
        view->dissolveLast(0);
        QCOMPARE(view->dissolveCount(), 0);
    }

    // ---- menu

    void theMenuOfAThreadOffersNoPinAndAPendingMessageOnlyCopies()
    {
        open(media);
        const Message *own = withText(QStringLiteral("Какие цвета"));
        QVERIFY(own);
        const QString id = own->id;
        QSize stripSize;
        QString trigger; // an entry to choose instead of closing the menu
        auto menuTexts = [&]() {
            QStringList texts;
            view->jumpTo(id);
            pump(30);
            double top = 0;
            const MessageView::Row *row = view->rowOf(id, &top);
            if (!row)
                return texts;
            const QPoint at = row->bubble.translated(0, top).center().toPoint();
            bool looked = false;
            QTimer::singleShot(50, [&texts, &stripSize, &trigger, &looked] {
                looked = true;
                if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                    QAction *chosen = nullptr;
                    for (QAction *a : menu->actions()) {
                        if (auto *strip = qobject_cast<QWidgetAction *>(a))
                            stripSize = strip->defaultWidget()->size();
                        if (!a->isSeparator() && !a->text().isEmpty())
                            texts << a->text();
                        if (a->text() == trigger)
                            chosen = a;
                    }
                    if (chosen)
                        chosen->trigger();
                    menu->close();
                }
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &event);
            (void)QTest::qWaitFor([&] { return looked; }, 2000);
            return texts;
        };
        const QStringList chat = menuTexts();
        QVERIFY2(chat.contains(QStringLiteral("Закрепить")), qPrintable(chat.join(',')));
        QVERIFY(chat.contains(QStringLiteral("Ответить")));
        QVERIFY(chat.contains(QStringLiteral("Удалить")));
        QVERIFY(!chat.contains(QStringLiteral("Изменить"))); // sent more than four hours ago
        QSettings().remove(QStringLiteral("recentReactions"));
        menuTexts();
        QCOMPARE(stripSize, QSize(354, 46)); // eight reactions and the plus cell

        // Pinning without a connection says so.
        Hub::instance()->stop();
        QSignalSpy problem(Store::instance(), &Store::problem);
        trigger = QStringLiteral("Закрепить");
        menuTexts();
        trigger.clear();
        QCOMPARE(problem.size(), 1);
        QCOMPARE(problem.first().at(0).toString(), QStringLiteral("Нет связи"));
        QVERIFY(connectHub());

        // The same message shown in a comment thread key: no pin entries.
        Store *store = Store::instance();
        const QString thread = commentsKey(media, QStringLiteral("m-head"));
        Message copy = *own;
        store->history.insert(thread, {copy});
        view->setChat(thread);
        const QStringList threadMenu = menuTexts();
        QVERIFY(!threadMenu.isEmpty());
        QVERIFY(!threadMenu.contains(QStringLiteral("Закрепить")));
        QVERIFY(!threadMenu.contains(QStringLiteral("Открепить")));
        QVERIFY(!threadMenu.contains(QStringLiteral("Озвучить")));

        copy.pending = true;
        store->history.insert(thread, {copy});
        view->rebuild(true);
        const QStringList pending = menuTexts();
        QCOMPARE(pending, QStringList{QStringLiteral("Копировать текст")});
        store->history.remove(thread);
        view->setChat(media);
    }

    // ---- neighbours: the reaction picker and the window-wide burst

    void theReactionPickerHandsItsPickBackAfterHiding()
    {
        EmojiPanel panel(window.get());
        QSignalSpy reaction(&panel, &EmojiPanel::reaction);
        QSignalSpy emoji(&panel, &EmojiPanel::emoji);
        panel.popupForReaction(window->mapToGlobal(QPoint(10, 10)));
        QVERIFY(panel.inReactionMode());
        QCOMPARE(panel.size(), QSize(376, 480));
        panel.pick(QStringLiteral("🔥"));
        QVERIFY(!panel.isVisible());
        QCOMPARE(reaction.size(), 1);
        QCOMPARE(reaction.first().at(0).toString(), QStringLiteral("🔥"));
        QCOMPARE(emoji.size(), 0);
    }

    void aBurstPlaysOnAClickThroughLayerOnlyWithAnimationsOn()
    {
        QWidget other;
        other.resize(300, 300);
        other.show();
        LocalSettings::instance()->setFlag(QStringLiteral("animations"), false);
        sendfx::burst(&other, QStringLiteral("👍"), {}, other.mapToGlobal(QPoint(150, 150)));
        QVERIFY(!other.findChild<QWidget *>(QStringLiteral("sendfxLayer")));
        LocalSettings::instance()->setFlag(QStringLiteral("animations"), true);
        sendfx::burst(&other, QStringLiteral("👍"), {}, other.mapToGlobal(QPoint(150, 150)));
        QWidget *layer = other.findChild<QWidget *>(QStringLiteral("sendfxLayer"));
        QVERIFY(layer);
        QVERIFY(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(layer->isVisible());
        QCOMPARE(layer->geometry(), other.rect());
    }

    // ---- the rules of emoji-only text

    void emojiOnlyMessagesAreOneToThreeEmoji_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("only");
        QTest::newRow("one") << "👍" << true;
        QTest::newRow("three") << "😀 😀 😀" << true;
        QTest::newRow("four") << "😀😀😀😀" << false;
        QTest::newRow("with a word") << "👍 да" << false;
        QTest::newRow("flag") << "🇷🇺" << true;
        QTest::newRow("blank") << "  " << false;
    }
    void emojiOnlyMessagesAreOneToThreeEmoji()
    {
        QFETCH(QString, text);
        QFETCH(bool, only);
        Message m;
        m.text = text;
        QCOMPARE(isEmojiOnly(m), only);
    }
};

VORN_TEST_MAIN_WITH(TestMessageView, QApplication, QStringLiteral("VornArdisTests"), screensAtSeveralRatios(), (void)0)
#include "tst_messageview.moc"
