// The yardstick of the start-up and idle benchmarks: a bare Qt Widgets window with one label.
// With --animate it repaints an 80-pixel square of itself 20 times a second, as a window with one
// moving thing on screen does, Qt's defaults and nothing else; with --cover it covers the screen.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cstring>

namespace {

class Square : public QLabel
{
public:
    using QLabel::QLabel;
    int frame = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        QPainter p(this);
        p.fillRect(QRect(20, 20, 80, 80), QColor::fromHsv(frame * 9 % 360, 200, 230));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Square label(QStringLiteral("Привет"));
    label.resize(400, 300);
    // --cover: a window over the whole screen, covering every other one.
    if (argc > 1 && std::strcmp(argv[1], "--cover") == 0) {
        label.setWindowFlag(Qt::FramelessWindowHint);
        label.setGeometry(QGuiApplication::primaryScreen()->geometry());
    }
    label.show();
    QTimer tick;
    if (argc > 1 && std::strcmp(argv[1], "--animate") == 0) {
        QObject::connect(&tick, &QTimer::timeout, &label, [&label] {
            ++label.frame;
            label.update(QRect(20, 20, 80, 80));
        });
        tick.start(50);
    }
    return QApplication::exec();
}
