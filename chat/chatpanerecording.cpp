// Recording a voice message from the input row. Pressing and holding the send button in its
// microphone state records; sliding up more than 70 px locks the recording so the button can be
// let go; releasing inside the plate sends, outside it cancels. A recording whose upload fails
// stays in the private temporary folder with a retry bar until it goes out or the user drops it.

#include "chat/chatpane.h"

#include "chat/inputbox.h"
#include "chat/upload.h"
#include "core/clock.h"
#include "core/hub.h"
#include "services/voicerecorder.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Mouse events report fractional positions, while the rectangle tests and offsets here work on
// whole pixels. lround goes to the nearest pixel, so (10.6, 3.2) becomes (11, 3).
QPoint rounded(const QPointF &p)
{
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

} // namespace

// The pill above the send button: a lock with a rising chevron while the button is held, a
// pause/resume control once the recording is locked.
class ChatPane::RecLock : public QWidget
{
public:
    // Starts hidden with no pull; startRecording shows it. The "pull" property runs from 0 to 1
    // and carries the drag progress from recordingGesture to paintEvent.
    explicit RecLock(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("recLock"));
        setCursor(Qt::PointingHandCursor);
        setProperty("pull", 0.0);
        hide();
    }
    ~RecLock() override = default;

    // Both callbacks are filled in by makeRecording and are tested before each call, so a pill
    // without them just paints the held state and ignores clicks.
    std::function<bool()> isLocked;
    std::function<void()> clicked;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release that has slid off the pill does not count, the way an ordinary button behaves.
        if (rect().contains(rounded(event->position())) && clicked)
            clicked();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme &t = Theme::instance();
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.panel);
        // The radius is half the width, so the tall 40x76 pill gets round ends and the locked
        // 40x40 one becomes a circle.
        p.drawRoundedRect(r, r.width() / 2, r.width() / 2);
        const QPointF c = r.center();
        // The locked pill shows the recorder's state: a filled dot while paused, two pause bars
        // while recording. The bars are 4 px wide with a 4 px gap around the centre.
        if (isLocked && isLocked()) {
            p.setPen(Qt::NoPen);
            if (VoiceRecorder::instance()->isPaused()) {
                p.setBrush(t.danger);
                p.drawEllipse(c, 6, 6);
            } else {
                p.setBrush(t.muted);
                p.drawRoundedRect(QRectF(c.x() - 6, c.y() - 7, 4, 14), 1.5, 1.5);
                p.drawRoundedRect(QRectF(c.x() + 2, c.y() - 7, 4, 14), 1.5, 1.5);
            }
            return;
        }
        paintIcon(&p, QRectF(c.x() - 10, r.top() + 8, 20, 20), QStringLiteral("lock"), t.muted);
        // The chevron climbs 12 px over a full pull. At a height of 76, r.bottom() is 75, so y0
        // goes from 59 at rest to 47 just before the lock.
        const double y0 = r.bottom() - 16 - property("pull").toDouble() * 12;
        p.setPen(QPen(t.muted, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF chevron[] = {{c.x() - 6, y0 + 4}, {c.x(), y0 - 2}, {c.x() + 6, y0 + 4}};
        p.drawPolyline(chevron, 3);
    }
};

// Call once, after the send button, the hint and the cancel button exist, because their signals
// and events are hooked up here. A second call would connect everything twice.
void ChatPane::makeRecording()
{
    recTimer = new Timer(this);
    // The label shows tenths of a second, so it has to be refreshed every 100 ms.
    recTimer->setInterval(100);
    connect(recTimer, &Timer::timeout, this, &ChatPane::updateRecordingTime);
    // startRecording and stopRecording find this shortcut by its object name, so the name must
    // match in all three places. It is enabled only during a recording; otherwise it would take
    // Escape from the rest of the window.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setObjectName(QStringLiteral("recEsc"));
    esc->setContext(Qt::WindowShortcut);
    esc->setEnabled(false);
    connect(esc, &QShortcut::activated, this, [this] {
        if (VoiceRecorder::instance()->recording)
            stopRecording(false);
    });
    recLock = new RecLock(this);
    recLock->isLocked = [this] { return recordLocked; };
    recLock->clicked = [this] {
        // While the button is still held the pill only shows where to slide; pausing is offered
        // once the recording is locked.
        if (!recordLocked)
            return;
        VoiceRecorder *recorder = VoiceRecorder::instance();
        if (recorder->isPaused())
            recorder->resume();
        else
            recorder->pause();
        recLock->update();
        updateRecordingTime();
    };
    // As an event filter the pane sees the button's mouse events before the button does, which is
    // what lets a press turn into a recording.
    sendButton->installEventFilter(this);
    connect(recCancel, &QPushButton::clicked, this, [this] { stopRecording(false); });
    recCancel->setToolTip(QStringLiteral("Отменить запись (Esc)"));
    // The hint is plain text while the button is held. It acts as a cancel button only after
    // lockRecording has changed its wording, hence the check.
    connect(recHint, &QPushButton::clicked, this, [this] {
        if (recordLocked)
            stopRecording(false);
    });
    connect(VoiceRecorder::instance(), &VoiceRecorder::failed, this, [this](const QString &why) {
        stopRecording(false);
        Q_EMIT Store::instance()->problem(why);
    });
}

// Follows one gesture from press to release and returns true for the events it has used.
// holdRecording is true only from a press that really started the recorder until the lock or the
// release, and it decides whether moves and releases belong to the gesture.
bool ChatPane::recordingGesture(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton || !canRecordVoice() || VoiceRecorder::instance()->recording)
            return false;
        pressTime = Clock::instance().epochMs();
        pressPoint = rounded(mouse->globalPosition());
        // The press is used up even if the recorder refuses to start. holdRecording is then false,
        // so the moves and the release that follow are left alone.
        holdRecording = startRecording();
        return true;
    }
    if (!holdRecording)
        return false;
    if (type == QEvent::MouseMove) {
        // Screen y grows downwards, so sliding up gives a positive value. With the press at y 900,
        // the cursor at 830 gives 70 and still pulls; 829 gives 71 and locks.
        const int up = pressPoint.y() - rounded(mouse->globalPosition()).y();
        if (up > 70) {
            lockRecording();
        } else if (recLock) {
            const int x = sendButton->mapTo(this, QPoint(0, 0)).x();
            // The pill follows at a third of the cursor's distance: 30 px up lifts it by 10.
            // Sliding below the press point counts as 0, so it never sinks towards the plate.
            recLock->move(x, plate->y() - std::max(up, 0) / 3 - recLock->height() - 10);
            // Stays within 0 to 1, since anything above 70 px has taken the lock branch; 35 px
            // gives 0.5.
            recLock->setProperty("pull", std::max(up, 0) / 70.0);
            recLock->update();
        }
        return true;
    }
    if (mouse->button() != Qt::LeftButton)
        return false;
    holdRecording = false;
    // A hold shorter than 350 ms is taken for a click: the recording is dropped and a tooltip
    // explains the gesture. After that, the place of the release decides between sending and
    // cancelling.
    if (Clock::instance().epochMs() - pressTime >= 350) {
        const QPoint inPlate = plate->mapFromGlobal(rounded(mouse->globalPosition()));
        stopRecording(plate->rect().contains(inPlate));
    } else {
        stopRecording(false);
        QToolTip::showText(sendButton->mapToGlobal(QPoint(0, 0)) + QPoint(-250, -64),
                           QStringLiteral("Чтобы записать голосовое сообщение,\nудерживайте кнопку мыши."), sendButton,
                           QRect(), 3000);
    }
    return true;
}

// Returns false with the input row untouched when no chat is open, a recording is running or the
// recorder does not start. The row is rearranged only after start() has succeeded. What is hidden,
// shown or enabled here is reversed in stopRecording, so the two must be changed together.
bool ChatPane::startRecording()
{
    if (currentKey.isEmpty() || VoiceRecorder::instance()->recording)
        return false;
    if (!VoiceRecorder::instance()->start())
        return false;
    input->hide();
    attachButton->hide();
    emojiButton->hide();
    recordLocked = false;
    recLabel->show();
    recHint->setText(QStringLiteral("Для отмены отпустите курсор вне поля"));
    recHint->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::instance().muted.name()));
    recHint->setCursor(Qt::ArrowCursor);
    recHint->show();
    recCancel->show();
    recTimer->start();
    if (auto *esc = findChild<QShortcut *>(QStringLiteral("recEsc")))
        esc->setEnabled(true);
    updateRecordingTime();
    if (recLock) {
        recLock->setProperty("pull", 0.0);
        // Shown before it is placed, because placeRecLock returns early for an invisible pill.
        recLock->show();
        placeRecLock();
    }
    updateSendButton();
    Hub::instance()->typing(currentKey, true);
    return true;
}

void ChatPane::lockRecording()
{
    // With holdRecording off, the release of the button that follows is no longer seen as the end
    // of the gesture, and the recording goes on. The recorder and the timer are not touched.
    holdRecording = false;
    recordLocked = true;
    const Theme &t = Theme::instance();
    recHint->setText(QStringLiteral("Отмена"));
    recHint->setStyleSheet(QStringLiteral("QPushButton#recHint { color: %1; font-weight: 600; }"
                                          " QPushButton#recHint:hover { background: %2; }")
                               .arg(t.accent.name(), t.hover.name(QColor::HexArgb)));
    recHint->setCursor(Qt::PointingHandCursor);
    // Shrinks the pill to its locked size and takes away the offset it gained while being dragged.
    placeRecLock();
    updateSendButton();
}

// Ends a recording and restores the input row. It may also be called with nothing recording: the
// recorder part is skipped and the row is restored all the same.
void ChatPane::stopRecording(bool send)
{
    const QString key = currentKey;
    VoiceRecorder *recorder = VoiceRecorder::instance();
    if (recorder->recording) {
        if (send) {
            QPointer<ChatPane> self(this);
            // The pane may be gone or showing another chat when the file is ready. uploadVoice
            // works on the open chat, so a recording made for a different one is deleted instead
            // of going to the wrong people. An empty path means there is no file to handle.
            recorder->stop([self, key](const QString &path) {
                if (!path.isEmpty() && !self) {
                    QFile::remove(path);
                    return;
                }
                if (path.isEmpty())
                    return;
                if (self->currentKey != key) {
                    QFile::remove(path);
                    return;
                }
                self->uploadVoice(path);
            });
        } else {
            recorder->cancel();
        }
    }
    // Read before the label is hidden: it tells whether a recording was on show, and so whether a
    // typing notice has to be withdrawn. isHidden looks at the label's own flag and does not
    // depend on the window being visible.
    const bool wasShown = !recLabel->isHidden();
    recLabel->hide();
    recHint->hide();
    recCancel->hide();
    recTimer->stop();
    if (auto *esc = findChild<QShortcut *>(QStringLiteral("recEsc")))
        esc->setEnabled(false);
    if (recLock)
        recLock->hide();
    holdRecording = recordLocked = false;
    input->show();
    attachButton->show();
    emojiButton->show();
    updateSendButton();
    if (wasShown && !key.isEmpty())
        Hub::instance()->typing(key, false);
    input->setFocus(Qt::OtherFocusReason);
}

void ChatPane::updateRecordingTime()
{
    const VoiceRecorder *recorder = VoiceRecorder::instance();
    const qint64 ms = recorder->elapsed();
    // The dot changes every half second by the clock: 10200 ms gives 20, even, so on; 10700 gives
    // 21, so off. During a pause it stays on.
    const bool red = recorder->isPaused() || (Clock::instance().epochMs() / 500) % 2 == 0;
    recLabel->setText(recordingTimeText(ms, red));
}

// Gives minutes, seconds and tenths, cut off and not rounded: 83456 ms becomes 01:23,4. The dot is
// made transparent when off, not removed, so the digits keep their place.
QString ChatPane::recordingTimeText(qint64 ms, bool dotOn)
{
    return QStringLiteral("<span style=\"color:%1\">●</span>&nbsp;&nbsp;%2:%3,%4")
        .arg(dotOn ? QStringLiteral("#ed4245") : QStringLiteral("transparent"))
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 - (ms / 60000) * 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 100 - (ms / 1000) * 10);
}

// Puts the pill 10 px above the plate, in line with the send button. With the plate at y 700 its
// top is at 614 while held and at 650 once locked.
void ChatPane::placeRecLock()
{
    if (!recLock || !plate || !recLock->isVisible())
        return;
    // The pill is a child of the pane and the button may sit deeper, so the button's position is
    // translated into pane coordinates.
    const int x = sendButton->mapTo(this, QPoint(0, 0)).x();
    const int h = recordLocked ? 40 : 76;
    recLock->setGeometry(x, plate->y() - h - 10, 40, h);
    recLock->raise();
    recLock->update();
}

// ---- a recording that did not go out

void ChatPane::uploadVoice(const QString &path)
{
    // Remembered now because the answer comes later, when another chat may be open; both the
    // message and a failed recording belong to this one.
    const QString key = currentKey;
    if (key.isEmpty())
        return;
    QPointer<ChatPane> self(this);
    upload::voice(this, path, [self, path, key](const upload::Result &result) {
        // Its account ended: the recording is not offered to the next one.
        if (result.cancelled) {
            QFile::remove(path);
            return;
        }
        const QString url = result.url;
        // A file that cannot be read is not offered again: no retry could send it.
        if (!result.opened)
            return;
        if (url.isEmpty()) {
            // The recording stays in the private folder until it goes out or is dropped.
            if (self) {
                QStringList &waiting = self->failedVoices[key];
                // Each path is listed once, so the number on the retry bar is the number of files.
                if (!waiting.contains(path))
                    waiting.append(path);
                self->refreshVoiceRetry();
            }
            Q_EMIT Store::instance()->problem(QStringLiteral("Голосовое не отправилось"));
            return;
        }
        // Once there is an address the message refers to the upload, and the local file is no
        // longer needed. This branch does not use the pane, so it does not check self.
        QFile::remove(path);
        Store::instance()->send(key, QStringLiteral("![voice](%1)").arg(url), false, QString());
    });
}

void ChatPane::retryVoice()
{
    // The list is emptied before the uploads start. A recording that fails again is added back by
    // uploadVoice, and a second click cannot send the same file twice.
    const QStringList waiting = failedVoices.take(currentKey);
    refreshVoiceRetry();
    for (const QString &path : waiting)
        uploadVoice(path);
}

void ChatPane::dropFailedVoice()
{
    // The files go together with their entries; nothing else would point to them afterwards.
    for (const QString &path : failedVoices.take(currentKey))
        QFile::remove(path);
    refreshVoiceRetry();
}

// Shows the state of the open chat only, so it has to run whenever that chat or its list changes.
// The bar is built at the first failure and afterwards just shown or hidden.
void ChatPane::refreshVoiceRetry()
{
    const int n = int(failedVoices.value(currentKey).size());
    if (!voiceRetry && n == 0)
        return;
    if (!voiceRetry)
        voiceRetry = makeRetryBar(QStringLiteral("voiceRetry"), &ChatPane::retryVoice, &ChatPane::dropFailedVoice);
    voiceRetry->setVisible(n > 0);
    if (auto *label = voiceRetry->findChild<QLabel *>(QStringLiteral("voiceRetryText")))
        label->setText(n == 1 ? QStringLiteral("🎤 Голосовое не отправилось")
                              : QStringLiteral("🎤 Голосовые не отправились: %1").arg(n));
}

// Builds the bar shared by failed recordings and failed files. Child names grow from the given
// one: "voiceRetry" yields "voiceRetryText", the label the refresh method looks up, so the suffix
// must not change on one side alone.
QWidget *ChatPane::makeRetryBar(const QString &name, void (ChatPane::*again)(), void (ChatPane::*drop)())
{
    auto *bar = new QWidget(plate);
    bar->setObjectName(name);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 6, 8, 0);
    auto *label = new QLabel(bar);
    label->setObjectName(name + QStringLiteral("Text"));
    row->addWidget(label, 1);
    auto *retry = new QPushButton(QStringLiteral("Повторить"), bar);
    retry->setObjectName(name + QStringLiteral("Again"));
    auto *remove = new QPushButton(QStringLiteral("Удалить"), bar);
    remove->setObjectName(name + QStringLiteral("Drop"));
    for (QPushButton *b : {retry, remove}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 13px; padding: 4px 10px; border-radius: 8px; }"));
        row->addWidget(b);
    }
    connect(retry, &QPushButton::clicked, this, again);
    connect(remove, &QPushButton::clicked, this, drop);
    // Relies on the plate having a vertical layout. The bar goes right above the input row.
    auto *column = static_cast<QVBoxLayout *>(plate->layout());
    column->insertWidget(column->indexOf(inputRow), bar);
    return bar;
}
