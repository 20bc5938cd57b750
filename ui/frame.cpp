/*
 * Themes the application's windows, menus, tooltips and dialogs from the shared Theme. install()
 * puts an event filter on the application and listens for theme changes: the filter colours each
 * window as it is shown and gives message and input dialogs their own sheet, while a change
 * rebuilds the application sheet and recolours the visible windows. Both paths end in
 * applyColors(), which hands the colours to WindowFrame and needs the native window to exist.
 * Sizing a dialog against another window is independent of this.
 */
#include "ui/frame.h"

#include "platform/windowframe.h"
#include "ui/theme.h"
#include "ui/titlebar.h"

#include <QApplication>
#include <QEvent>
#include <QInputDialog>
#include <QMessageBox>
#include <QWidget>

#include <cmath>

namespace frame {

namespace {

// Style sheets get plain #rrggbb: the colour is rebuilt from its three channels, so alpha is lost
// and a translucent theme colour comes out opaque. QColor(18, 52, 86, 128) gives "#123456".
QString hex(const QColor &c)
{
    return QColor(c.red(), c.green(), c.blue()).name(QColor::HexRgb).toLower();
}

class ShowWatcher : public QObject
{
public:
    using QObject::QObject;
    ~ShowWatcher() override = default;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application sees the events of other objects too, a QWindow's own Show
        // included; the isWidgetType() test is what makes the static_cast below valid.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow())
            applyColors(w);
        // Set on the dialog itself, this sheet outranks the application's and replaces one the
        // dialog already had. It is built at each show, so it uses the theme of that moment.
        if (qobject_cast<QMessageBox *>(w) || qobject_cast<QInputDialog *>(w))
            w->setStyleSheet(dialogStyleSheet());
        // The event is only observed: returning true would keep the widget from handling its own
        // Show.
        return false;
    }
};

} // namespace

QString appStyleSheet()
{
    const Theme &t = Theme::instance();
    // lighter(n) scales brightness by n/100, so borders and hover fills follow the theme, but pure
    // black stays black.
    const QString p1 = hex(t.popup), p2 = hex(t.text), p3 = hex(t.border.lighter(130)),
                  p4 = hex(t.control.lighter(118)), p5 = hex(t.muted), p6 = hex(t.panel),
                  p7 = hex(t.control), p8 = hex(t.accent);
    QString s;
    s += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 6px; }")
             .arg(p1, p2, p3);
    s += QStringLiteral("QMenu::item { padding: 8px 30px 8px 12px; border-radius: 8px; margin: 1px 0; }");
    s += QStringLiteral("QMenu::item:selected { background: %1; }").arg(p4);
    s += QStringLiteral("QMenu::item:disabled { color: %1; }").arg(p5);
    s += QStringLiteral("QMenu::icon { padding-left: 8px; }");
    s += QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: 5px 10px; }").arg(p3);
    s += QStringLiteral("QMenu::indicator { width: 18px; height: 18px; left: 6px; }");
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; padding: 5px 8px; border-radius: 6px; }")
             .arg(p1, p2, p3);
    s += QStringLiteral("QMessageBox, QInputDialog { background: %1; }").arg(p6);
    s += QStringLiteral("QMessageBox QLabel, QInputDialog QLabel { color: %1; font-size: 14px; }").arg(p2);
    s += QStringLiteral("QInputDialog QLineEdit, QInputDialog QPlainTextEdit, QInputDialog QComboBox, "
                        "QInputDialog QSpinBox {  background: %1; color: %2; border: 1px solid %3; "
                        "border-radius: 8px; padding: 6px 10px; font-size: 14px;  "
                        "selection-background-color: %4; }")
             .arg(p7, p2, p3, p8);
    s += QStringLiteral("QMessageBox QPushButton, QInputDialog QPushButton {  background: %1; color: %2; "
                        "border: none; border-radius: 8px; padding: 7px 18px; min-width: 72px; "
                        "font-size: 13px; font-weight: 600; }")
             .arg(p7, p2);
    s += QStringLiteral("QMessageBox QPushButton:hover, QInputDialog QPushButton:hover { background: %1; }").arg(p4);
    // Comes after the hover rule with equal specificity, so it wins: a hovered default button
    // keeps the accent fill.
    s += QStringLiteral("QMessageBox QPushButton:default, QInputDialog QPushButton:default { background: %1; color: white; }")
             .arg(p8);
    return s;
}

QString dialogStyleSheet()
{
    const Theme &t = Theme::instance();
    const QString p1 = hex(t.panel), p2 = hex(t.text), p3 = hex(t.control), p4 = hex(t.border.lighter(130)),
                  p5 = hex(t.accent), p6 = hex(t.control.lighter(118)), p7 = hex(t.accent.lighter(110));
    QString s;
    s += QStringLiteral("QMessageBox, QInputDialog { background: %1; }").arg(p1);
    // Bare type selectors are enough here because the sheet is set on one dialog and reaches only
    // it and its children; in the application sheet they would restyle labels everywhere.
    s += QStringLiteral("QLabel { color: %1; font-size: 14px; background: transparent; }").arg(p2);
    s += QStringLiteral("QCheckBox { color: %1; font-size: 13px; spacing: 8px; background: transparent; }").arg(p2);
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QComboBox, QSpinBox { background: %1; color: %2; "
                        "border: 1px solid %3; border-radius: 8px; padding: 6px 10px; font-size: 14px; "
                        "selection-background-color: %4; }")
             .arg(p3, p2, p4, p5);
    s += QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; "
                        "padding: 7px 18px; min-width: 72px; min-height: 18px; font-size: 13px; "
                        "font-weight: 600; }")
             .arg(p3, p2);
    s += QStringLiteral("QPushButton:hover { background: %1; }").arg(p6);
    s += QStringLiteral("QPushButton:default { background: %1; color: white; }").arg(p5);
    // Two pseudo-states outrank a single :hover or :default, so a hovered default button gets a
    // lighter accent rather than the plain hover fill.
    s += QStringLiteral("QPushButton:default:hover { background: %1; }").arg(p7);
    return s;
}

void applyAppStyleSheet()
{
    if (qApp)
        qApp->setStyleSheet(appStyleSheet());
}

void install()
{
    static bool installed = false;
    // A second call would add another filter and connection. Without an application the flag stays
    // unset, so a later call can still install.
    if (installed || !qApp)
        return;
    installed = true;
    // Owned by the application, so it goes while the application still lives.
    qApp->installEventFilter(new ShowWatcher(qApp));
    applyAppStyleSheet();
    // With qApp as context the connection ends with the application. Hidden windows are passed
    // over: the watcher colours them at their next show.
    QObject::connect(&Theme::instance(), &Theme::changed, qApp, [] {
        applyAppStyleSheet();
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            if (w->isVisible())
                applyColors(w);
        }
    });
}

void attach(QWidget *window, TitleBar *bar)
{
    WindowFrame::attach(window, bar, bar ? TitleBar::buttonsWidth : 0);
}

bool nativeEvent(QWidget *, TitleBar *, void *, qintptr *)
{
    return false;
}

void onShow(QWidget *window)
{
    applyColors(window);
}

void applyColors(QWidget *widget)
{
    // windowHandle() is null until the native window has been created; a call before that does
    // nothing.
    if (!widget || !widget->isWindow() || !widget->windowHandle())
        return;
    const Theme &t = Theme::instance();
    WindowFrame::setColors(widget, t.dark, t.popup.rgb(), t.text.rgb(), t.border.rgb());
}

void fitToWindow(QWidget *dialog, QWidget *anchor, double widthFraction, double heightFraction,
                 QSize minimum, QSize maximum)
{
    if (!dialog)
        return;
    QWidget *win = anchor ? anchor->window() : nullptr;
    if (!win) {
        // With no window to measure against, the minimum is used and the position is left alone.
        dialog->resize(minimum);
        return;
    }
    const QRect r = win->geometry();
    // Raising the upper bound to at least the minimum keeps qBound's range valid, and the minimum
    // wins when the two conflict. A 1000 px wide window at 0.5 asks for 500; with limits 360 and
    // 480 the dialog gets 480.
    const int w = qBound(minimum.width(), int(std::lround(r.width() * widthFraction)),
                         qMax(minimum.width(), maximum.width()));
    const int h = qBound(minimum.height(), int(std::lround(r.height() * heightFraction)),
                         qMax(minimum.height(), maximum.height()));
    dialog->resize(w, h);
    // The anchor window's geometry is in screen coordinates, so the dialog must be a top-level
    // window to land there. With x 100 and width 1000 the centre is 599, and a 480 px dialog
    // starts at 359.
    dialog->move(r.center().x() - w / 2, r.center().y() - h / 2);
}

} // namespace frame
