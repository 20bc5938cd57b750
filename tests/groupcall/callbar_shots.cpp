// Pictures of the call bar in its states, light and dark: callbar_shots <folder> (offscreen).
#include "groupcall/callbar.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

int main(int argc, char **argv)
{
    testenv::isolate();
    QApplication app(argc, argv);
    testenv::identify();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("callbar-shots");
    QDir().mkpath(folder);
    struct State { bool live; int count; };
    const QList<State> states{{false, 0}, {false, 3}, {true, 1}, {true, 5}};
    for (bool dark : {false, true}) {
        Theme::instance().build(dark);
        QImage sheet(480, 44 * int(states.size()), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is cleared before the rows are drawn.
        sheet.fill(Qt::transparent);
        QPainter p(&sheet);
        for (int i = 0; i < states.size(); ++i) {
            // The pane is declared before the bar so that the bar is destroyed first; the other
            // way round the pane would delete a child that lives on the stack.
            QWidget pane;
            pane.resize(480, 44);
            CallBar bar(&pane);
            bar.live = states[i].live;
            bar.count = states[i].count;
            bar.resize(480, 44);
            // grab() renders the bar without showing it; state i lands at height 44 * i, so the
            // last starts at 132.
            p.drawImage(0, 44 * i, bar.grab().toImage());
        }
        p.end();
        sheet.save(folder + (dark ? "/callbar-dark.png" : "/callbar-light.png"));
    }
    return 0;
}
