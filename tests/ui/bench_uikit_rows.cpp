// Cost of painting a 40-row list of chats the way list rows do: an avatar without a photo (one
// in four with an animated ring), the name and a preview line of emoji-aware text, a badge and a
// time label. Prints the cost per row and per 40-row frame against a 16.7 ms frame.
#include "core/model.h"
#include "tests/ui/uikit_testenv.h"
#include "ui/avatar.h"
#include "ui/emojitext.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTextStream>

int main(int argc, char **argv)
{
    prepareUiKitTestEnvironment("bench_uikit_rows");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VornArdisTest"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_uikit_rows"));
    const Theme &t = Theme::instance();
    const int rows = 40, rowHeight = 72, frames = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 200;
    QImage img(420, rows * rowHeight, QImage::Format_ARGB32_Premultiplied);
    const QStringList names{QString::fromUtf8("Анна Петрова 🌸"), QString::fromUtf8("Рабочий чат 💼"),
                            QString::fromUtf8("Борис"), QString::fromUtf8("Семья ❤️🏡")};
    const QStringList previews{QString::fromUtf8("Привет! 👋 Как дела? Завтра в 10 у входа 😀"),
                               QString::fromUtf8("Фото 📷 и длинная подпись к нему, которая не влезает в строку"),
                               QString::fromUtf8("ок 👍👍👍"),
                               QString::fromUtf8("🎉🎉 С днём рождения! 🎂🎁 Желаем счастья")};
    const QDateTime now = QDateTime::currentDateTime();
    int parts = 15; // 1 avatars, 2 text, 4 badge and time, 8 rings on every fourth avatar
    auto paintFrame = [&] {
        img.fill(t.window);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < rows; ++i) {
            const double y = i * rowHeight;
            if (parts & 1)
                paintAvatar(&p, QRectF(10, y + 10, 52, 52), QString(), names.at(i % 4), QString::number(i),
                        (parts & 8) && i % 4 == 0 ? QStringLiteral("default") : QString());
            if (!(parts & 2))
                continue;
            p.setFont(t.font(15, 600));
            p.setPen(t.text);
            drawEmojiText(&p, QRectF(74, y + 12, 260, 22), names.at(i % 4), Qt::AlignLeft | Qt::AlignVCenter);
            p.setFont(t.font(14, 400));
            p.setPen(t.subtext);
            drawEmojiText(&p, QRectF(74, y + 38, 290, 22), previews.at(i % 4), Qt::AlignLeft | Qt::AlignVCenter);
            if (!(parts & 4))
                continue;
            p.setFont(t.font(12, 400));
            p.setPen(t.muted);
            p.drawText(QRectF(340, y + 12, 70, 20), Qt::AlignRight | Qt::AlignVCenter, timeLabel(now.addDays(-i), now));
            paintBadge(&p, QPointF(410, y + 49), i * 7 % 130, t.badge);
        }
    };
    paintFrame(); // warms the caches (emoji pictures, fonts)
    // "--shot=<file.png>" keeps a second (warm) frame, to compare the pictures of two builds.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--shot="))) {
            paintFrame();
            img.save(arg.mid(7));
            return 0;
        }
    }
    const std::pair<int, const char *> variants[] = {{15, "whole rows"}, {7, "whole rows, no rings"}, {9, "avatars only"}, {1, "avatars only, no rings"}, {6, "texts, badge, time only"}};
    for (const auto &[mask, label] : variants) {
        parts = mask;
        QElapsedTimer timer;
        timer.start();
        for (int f = 0; f < frames; ++f)
            paintFrame();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const double perFrame = ms / frames, perRow = perFrame / rows;
        QTextStream(stdout) << QStringLiteral("%1: %2 frames of %3 rows: %4 ms per frame, %5 ms per row (%6% of a 16.7 ms frame)\n")
                                   .arg(QString::fromLatin1(label))
                                   .arg(frames)
                                   .arg(rows)
                                   .arg(perFrame, 0, 'f', 3)
                                   .arg(perRow, 0, 'f', 4)
                                   .arg(perFrame / 16.7 * 100, 0, 'f', 1);
    }
    return 0;
}
