#include "shell/firstpaint.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// Watches window's events until its moment comes, then runs work once and goes.
class OnceWatch : public QObject
{
public:
    OnceWatch(QWidget *window, QObject *context, std::function<void()> work)
        : QObject(context)
        , window(window)
        , work(std::move(work))
    {
        window->installEventFilter(this);
    }

protected:
    void finish()
    {
        std::function<void()> run = std::move(work);
        deleteLater();
        if (run)
            run();
    }

    QPointer<QWidget> window;

private:
    std::function<void()> work;
};

class PaintWatch : public OnceWatch
{
public:
    using OnceWatch::OnceWatch;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && event->type() == QEvent::Paint && !queued) {
            queued = true;
            window->removeEventFilter(this);
            // Queued: the paint this event begins, and the flush of its frame, come first.
            QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool queued = false;
};

// Waits for the widget's first show, then for the first expose of its window: the expose is
// what paints it, and the filter sees it before the window does.
class ExposeWatch : public OnceWatch
{
public:
    using OnceWatch::OnceWatch;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && event->type() == QEvent::Show) {
            window->removeEventFilter(this);
            if (QWindow *handle = window->windowHandle()) {
                handle->installEventFilter(this);
                shown = handle;
            } else {
                finish();
            }
        } else if (watched == shown && event->type() == QEvent::Expose && shown->isExposed()) {
            shown->removeEventFilter(this);
            finish();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWindow> shown;
};

} // namespace

void afterFirstPaint(QWidget *window, QObject *context, std::function<void()> work)
{
    if (window && context)
        new PaintWatch(window, context, std::move(work));
}

void beforeFirstPaint(QWidget *window, QObject *context, std::function<void()> work)
{
    if (!window || !context)
        return;
    if (window->isVisible())
        work();
    else
        new ExposeWatch(window, context, std::move(work));
}
