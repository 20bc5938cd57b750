// Renders the UI kit in the light and the dark look into PNG files for looking at:
//   uikit_gallery <out dir>
#include "core/clock.h"
#include "core/model.h"
#include "tests/ui/uikit_testenv.h"
#include "ui/avatar.h"
#include "ui/datepicker.h"
#include "ui/emojitext.h"
#include "ui/frame.h"
#include "ui/icons.h"
#include "ui/scrollthumb.h"
#include "ui/switch.h"
#include "ui/theme.h"
#include "ui/titlebar.h"
#include "ui/wallpaper.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The names are cut at single spaces, so every literal but the last ends in one; without it the
// last name of a row would fuse with the first of the next.
const QStringList iconNames = QString::fromUtf8(
    "add-photo add-react alarm apps archive attach back block cake channel check checks circle clip clock close "
    "command copy delete down download edit eraser file folder-add forward gift group hidden home info keyboard link "
    "lock logout menu mic moon music mute open person phone photo pin plus poll premium react read reply ring search "
    "send settings shield shield-check smile stories sun transcribe translate unarchive unmute video volume").split(' ');

// Paints every section with one painter at fixed coordinates, so a section that grows must be
// checked against the one below it. The theme choice is shared by the whole process and stays in
// force after the return.
QImage sheet(bool dark)
{
    Theme &t = Theme::instance();
    t.setChoice(dark ? "dark" : "light");
    QImage img(900, 760, QImage::Format_ARGB32_Premultiplied);
    img.fill(t.window);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // title bar with the close button hovered
    TitleBar bar;
    bar.resize(900, 30);
    bar.hovered = 2;
    bar.render(&p, QPoint(0, 0));

    // icons
    for (int i = 0; i < iconNames.size(); ++i) {
        // Twenty-two icons to a row, 38 pixels apart: i = 23 is column 1 of row 1, at x 54 and y
        // 82. The last column ends at 838, inside the 900 pixel sheet.
        const QRectF r(16 + (i % 22) * 38, 44 + (i / 22) * 38, 24, 24);
        paintIcon(&p, r, iconNames.at(i), i % 5 == 0 ? t.accent : t.subtext);
    }

    // avatars, badges, names
    const char *names[] = {"Анна Петрова", "Борис", "Вера Лебедева", "Григорий Орлов", "ДД"};
    for (int i = 0; i < 5; ++i) {
        const QRectF r(16 + i * 70, 180, 52, 52);
        paintAvatar(&p, r, QString(), QString::fromUtf8(names[i]), QString::number(i), i == 0 ? "default" : (i == 3 ? "FF4D7A,7C4DFF" : ""));
    }
    const QList<int> counts{1, 42, 999, 1000};
    for (int i = 0; i < counts.size(); ++i)
        paintBadge(&p, QPointF(460 + i * 70, 206), counts.at(i), i == 2 ? t.badgeMuted : t.badge);
    Person vip;
    vip.isVip = true;
    vip.staffBadge = "admin";
    vip.isComposer = true;
    vip.statusEmoji = QString::fromUtf8("🔥");
    p.setPen(t.text);
    p.setFont(t.font(15, 600));
    const QRectF nameRow(16, 250, 400, 24);
    p.drawText(nameRow, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("Анна Петрова"));
    // Measured while the painter still holds the font the name was drawn in; after the switch to
    // the caption font the width would differ and paintName would start in the wrong place.
    const double nameWidth = QFontMetricsF(p.font()).horizontalAdvance(QString::fromUtf8("Анна Петрова"));
    paintName(&p, 16 + nameWidth, nameRow, vip);
    p.setPen(t.muted);
    p.setFont(t.font(13, 400));
    p.drawText(QRectF(16, 276, 400, 20), Qt::AlignLeft | Qt::AlignVCenter, roleCaption(vip));

    // emoji-aware text, full and elided
    p.setPen(t.text);
    p.setFont(t.font(15, 400));
    const QString line = QString::fromUtf8("Привет 👋 как дела? 😀🎉❤️ Флаги: 🇷🇺🇰🇿 keycap 1️⃣ © конец строки");
    drawEmojiText(&p, QRectF(16, 300, 860, 28), line, Qt::AlignLeft | Qt::AlignVCenter);
    drawEmojiText(&p, QRectF(16, 330, 300, 28), line, Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(t.border);
    p.drawRect(QRectF(16, 330, 300, 28));

    // switches
    for (int i = 0; i < 4; ++i) {
        Switch s;
        // The two tests on i give four states: 0 off, 1 on, 2 off and disabled, 3 on and disabled.
        s.setChecked(i % 2 == 1);
        s.setEnabled(i < 2);
        s.animation->stop();
        // DrawChildren alone leaves out DrawWindowBackground, which render() has by default, so no
        // window background is painted over the sheet around the switch.
        s.render(&p, QPoint(16 + i * 60, 372), QRegion(), QWidget::DrawChildren);
    }

    // wallpaper previews
    const QList<WallpaperPreset> &presets = wallpaperPresets();
    for (int i = 0; i < presets.size(); ++i) {
        // Previews are 88 wide at a step of 96, so nine fit: the ninth ends at 872, while a tenth
        // would end at 968, off the sheet.
        const QRectF r(16 + i * 96, 420, 88, 120);
        // The rounded clip lives only until restore(). The title is drawn 4 pixels below the
        // preview, outside the clip, and would vanish if the clip were still set.
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(r, 10, 10);
        p.setClipPath(clip);
        paintWallpaperPreview(&p, r, presets.at(i).key);
        p.restore();
        p.setPen(t.subtext);
        p.setFont(t.font(12, 400));
        p.drawText(QRectF(r.left(), r.bottom() + 4, r.width(), 18), Qt::AlignCenter, presets.at(i).title);
    }

    // a scroll list with its thumb shown
    QListWidget list;
    list.setFrameShape(QFrame::NoFrame);
    list.setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; }").arg(t.panel.name(), t.text.name()));
    list.resize(260, 170);
    for (int i = 0; i < 60; ++i)
        list.addItem(QStringLiteral("Строка %1").arg(i + 1));
    ScrollThumb *thumb = ScrollThumb::attach(&list);
    list.verticalScrollBar()->setValue(20);
    thumb->opacity = 1;
    thumb->hovered = true;
    list.render(&p, QPoint(16, 570));
    p.end();
    return img;
}

// Grabs one open DatePicker twice, first with a day hovered and then in year mode, and joins the
// two grabs side by side.
QImage picker(bool dark)
{
    Theme::instance().setChoice(dark ? "dark" : "light");
    QWidget window;
    window.resize(760, 520);
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Theme::instance().window);
    window.setPalette(pal);
    window.show();
    DatePicker *dp = DatePicker::open(&window, QString::fromUtf8("Дата рождения"), QDate(2024, 6, 12), QDate(2024, 12, 31),
                                      [](QDate) {});
    dp->grid->hover = dp->grid->dayRect(20).center();
    QApplication::processEvents();
    QImage img = window.grab().toImage();
    // The first grab is already an image of its own, so this changes only the second, which grab()
    // paints afresh.
    dp->grid->yearMode = true;
    dp->grid->yearBase = 2005;
    QImage years = window.grab().toImage();
    // Not filled beforehand, so the two 760 by 520 grabs must cover all of it, the second starting
    // at x 760.
    QImage both(1520, 520, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&both);
    p.drawImage(0, 0, img);
    p.drawImage(760, 0, years);
    return both;
}

// Uses show() rather than exec(), which would block waiting for an answer.
QImage messageBox(bool dark)
{
    Theme::instance().setChoice(dark ? "dark" : "light");
    QMessageBox box(QMessageBox::Question, QString::fromUtf8("Выйти?"),
                    QString::fromUtf8("Выйти из аккаунта на этом компьютере?"), QMessageBox::Yes | QMessageBox::No);
    box.show();
    QApplication::processEvents();
    return box.grab().toImage();
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which reads the platform name from the environment when it is
    // built.
    prepareUiKitTestEnvironment("uikit_gallery");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VornArdisTest"));
    QCoreApplication::setApplicationName(QStringLiteral("uikit_gallery"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    frame::install();
    // Each look yields three files, six in all. QImage::save() does not create folders, so out
    // must exist already.
    for (bool dark : {false, true}) {
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        sheet(dark).save(out + QStringLiteral("/uikit-%1.png").arg(look));
        picker(dark).save(out + QStringLiteral("/datepicker-%1.png").arg(look));
        messageBox(dark).save(out + QStringLiteral("/messagebox-%1.png").arg(look));
    }
    return 0;
}
