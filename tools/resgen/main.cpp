// vorn-resgen: builds the program's generated resources from Debian data at build time.
//
//   vorn-resgen emoji     <emoji-test.txt> <emoji.idx> <emoji.bin>
//   vorn-resgen keywords  <emoji-test.txt> <cldr ru.xml> <cldr en.xml> <emoji-keywords.txt>
//   vorn-resgen catalogue <emoji-test.txt> <emoji.txt>
//   vorn-resgen doodles   <icons dir> <doodles.png>
//   vorn-resgen art       <out dir> [size…]  (icon.png, appicon/<size>.png, logo-light.png, logo-dark.png,
//                                             and their strips logo-<light|dark>-<30|60>.png)
//
// Output is deterministic for the same input data, so rebuilding changes nothing.

#include "emojidata.h"
#include "generators.h"

#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    // Font rendering needs a GUI application; no display is wanted at build time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList a = app.arguments();
    QTextStream err(stderr);
    auto usage = [&] {
        err << "usage: vorn-resgen emoji|keywords|catalogue|doodles|art ...\n";
        return 2;
    };
    if (a.size() < 2)
        return usage();
    const QString cmd = a.at(1);
    QString error;
    bool ok = false;
    if (cmd == QLatin1String("emoji") && a.size() == 5)
        ok = generateEmojiImages(a.at(2), a.at(3), a.at(4), &error);
    else if (cmd == QLatin1String("keywords") && a.size() == 6)
        ok = generateKeywords(a.at(2), a.at(3), a.at(4), a.at(5), &error);
    else if (cmd == QLatin1String("catalogue") && a.size() == 4)
        ok = generateCatalogue(a.at(2), a.at(3), &error);
    else if (cmd == QLatin1String("doodles") && a.size() == 4)
        ok = generateDoodles(a.at(2), a.at(3), &error);
    else if (cmd == QLatin1String("art") && a.size() >= 3) {
        QList<int> sizes;
        for (const QString &arg : a.mid(3))
            sizes.append(arg.toInt());
        ok = !sizes.contains(0) && generateArt(a.at(2), sizes, &error);
    }
    else
        return usage();
    if (!ok) {
        err << "vorn-resgen " << cmd << ": " << error << "\n";
        return 1;
    }
    return 0;
}
