#include "shell/firstpaint.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget *window, QObject *context, std::function<void()> work)
        : QObject(context)
        , window(window)
        , work(std::move(work))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && event->type() == QEvent::Paint && !queued) {
            queued = true;
            window->removeEventFilter(this);
            // Queued: the paint this event begins, and the flush of its frame, come first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::function<void()> run = std::move(work);
                    deleteLater();
                    if (run)
                        run();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> window;
    std::function<void()> work;
    bool queued = false;
};

} // namespace

void afterFirstPaint(QWidget *window, QObject *context, std::function<void()> work)
{
    if (window && context)
        new PaintWatch(window, context, std::move(work));
}
