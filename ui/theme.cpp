/*
 * Keeps the program's colours, sizes and night schedule in one shared object, loaded from the
 * settings when it is made. refresh decides between dark and light, and build fills the colours:
 * first from a built-in palette, then partly from the chosen colour set. Setters store their value
 * and end in the changed signal, on which widgets repaint. A timer runs refresh every 30 seconds,
 * so a schedule boundary or a new system look is noticed without a setter being called.
 */
#include "ui/theme.h"

#include "core/clock.h"
#include "core/serviceregistry.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QSettings>

namespace {

QColor rgba(int r, int g, int b, int a)
{
    return QColor(r, g, b, a);
}

// Filled by position in builtin: a member added or moved here must be added or moved in both
// palettes there, as the compiler cannot notice two swapped colours.
struct Builtin {
    QColor window, panel, control, popup, border, hover, selection, text, subtext, muted, accent,
        onAccent, bubbleIn, bubbleOut, bubbleOutText, online, danger, badge, badgeMuted, chatBackground;
};

const Builtin &builtin(bool dark)
{
    // Static, so the reference returned stays valid for build to copy from.
    static const Builtin darkPalette{
        QColor(0x1E1F22), QColor(0x2B2D31), QColor(0x313338), QColor(0x383A40), QColor(0x3C3F45),
        rgba(255, 255, 255, 14), rgba(88, 101, 242, 60), QColor(0xDCDDDE), QColor(0xB5BAC1),
        QColor(0x87898C), QColor(0x5865F2), QColor(0xFFFFFF), QColor(0x2B2D31), QColor(0x5865F2),
        QColor(0xFFFFFF), QColor(0x3BA55D), QColor(0xED4245), QColor(0x5865F2), QColor(0x4E5058),
        QColor(0x1E1F22)};
    static const Builtin lightPalette{
        QColor(0xFFFFFF), QColor(0xF2F3F5), QColor(0xE9EAEE), QColor(0xEBEDEF), QColor(0xE3E5E8),
        rgba(0, 0, 0, 10), rgba(88, 101, 242, 40), QColor(0x1F2328), QColor(0x4E5058),
        QColor(0x80848E), QColor(0x5865F2), QColor(0xFFFFFF), QColor(0xF2F3F5), QColor(0x5865F2),
        QColor(0xFFFFFF), QColor(0x23A55A), QColor(0xDA373C), QColor(0x5865F2), QColor(0xB5BAC1),
        QColor(0xFFFFFF)};
    return dark ? darkPalette : lightPalette;
}

ColorSet makeSet(const char *key, const QString &title, QRgb accent, ColorSet::Light light,
                 ColorSet::Dark dark)
{
    return ColorSet{QString::fromLatin1(key), title, QColor(accent), light, dark};
}

// QColor made from a QRgb ignores the alpha bits, so values written as 0xRRGGBB come out opaque.
ColorSet::Light L(QRgb w, QRgb p, QRgb b, QRgb in, QRgb out, QRgb bg)
{
    return {QColor(w), QColor(p), QColor(b), QColor(in), QColor(out), QColor(bg)};
}

// Takes no border colour, unlike L: build derives the dark border from the panel.
ColorSet::Dark D(QRgb w, QRgb p, QRgb in, QRgb out, QRgb bg)
{
    return {QColor(w), QColor(p), QColor(in), QColor(out), QColor(bg)};
}

// def serves only a missing key. A stored 40 with bounds 12 and 22 gives 22, and text that is no
// number reads as 0 and so gives lo.
int clamped(const QSettings &s, const char *key, int def, int lo, int hi)
{
    return qBound(lo, s.value(QLatin1String(key), def).toInt(), hi);
}

QTime readTime(const QSettings &s, const char *key, QTime fallback)
{
    // A missing key reads as an empty string, which parses to an invalid time just as malformed
    // text does; both give fallback.
    const QTime t = QTime::fromString(s.value(QLatin1String(key)).toString(), QStringLiteral("HH:mm"));
    return t.isValid() ? t : fallback;
}

} // namespace

Theme &Theme::instance()
{
    // The QPointer turns null when the object is destroyed, so a later call makes a new Theme
    // instead of returning a dangling reference.
    static QPointer<Theme> theme;
    if (!theme)
        theme = ServiceRegistry::adopt(new Theme);
    return *theme;
}

// The keys are what the settings store: after a key is renamed, a user's saved choice matches no
// set and build leaves the built-in palette.
const QList<ColorSet> &Theme::colorSets()
{
    // The first set carries no colours of its own; build knows it by its invalid window colour.
    static const QList<ColorSet> sets{
        ColorSet{QStringLiteral("classic"), QStringLiteral("Классическая"), QColor(0x5865F2), {}, {}},
        makeSet("blue", QStringLiteral("Синяя"), 0x5E81F4,
                L(0xFFFFFF, 0xEFF1F7, 0xE4E7F2, 0xFFFFFF, 0xDDE3FF, 0xDCE3F2),
                D(0x141A24, 0x1D2634, 0x1D2634, 0x2B5278, 0x10151E)),
        makeSet("green", QStringLiteral("Зелёная"), 0x3FA46B,
                L(0xFFFFFF, 0xEEF3EF, 0xE0EDE4, 0xFFFFFF, 0xD3EFDD, 0xD9E7DC),
                D(0x111A15, 0x19241D, 0x19241D, 0x255C3F, 0x0E1611)),
        makeSet("sunset", QStringLiteral("Закат"), 0xDB6B3A,
                L(0xFFFFFF, 0xF6F0EC, 0xF0E3DA, 0xFFFFFF, 0xFBDFCB, 0xEEDFD4),
                D(0x1C1512, 0x261C17, 0x261C17, 0x6B3A1E, 0x17110E)),
        makeSet("lilac", QStringLiteral("Сиреневая"), 0x9159B6,
                L(0xFFFFFF, 0xF2EEF5, 0xEBE0F1, 0xFFFFFF, 0xE9DAF3, 0xE4DAEC),
                D(0x17121C, 0x201927, 0x201927, 0x4A2A59, 0x130F18)),
        makeSet("sea", QStringLiteral("Морская"), 0x2D8FCB,
                L(0xFFFFFF, 0xEDF3F7, 0xDDEAF2, 0xFFFFFF, 0xD3E9F6, 0xD5E5EF),
                D(0x101820, 0x17222C, 0x17222C, 0x1B4F6B, 0x0D141A)),
        makeSet("coal", QStringLiteral("Угольная"), 0x8E9AAB,
                L(0xFFFFFF, 0xF0F1F3, 0xE6E8EB, 0xFFFFFF, 0xE1E4E8, 0xDFE2E6),
                D(0x121315, 0x1B1D20, 0x1B1D20, 0x31353B, 0x0F1012)),
    };
    return sets;
}

QString Theme::emojiFamily()
{
    return QStringLiteral("Segoe UI Emoji");
}

Theme::Theme(QObject *parent)
    : QObject(parent)
{
    // The design's families do not exist on this desktop: map them to fonts with full Cyrillic.
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                               {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(emojiFamily(), {QStringLiteral("Noto Color Emoji"), QStringLiteral("Noto Sans"),
                                               QStringLiteral("DejaVu Sans")});

    // A QSettings made without arguments finds its file by the application's organization and
    // name, so these must be set before the first use of the theme.
    const QSettings s;
    colorSet = s.value(QStringLiteral("colorSet"), QStringLiteral("classic")).toString();
    wallpaper = s.value(QStringLiteral("wallpaper"), QStringLiteral("SUMERKI")).toString();
    textPx = clamped(s, "textPx", 15, 12, 22);
    bubbleRadius = clamped(s, "bubbleRadius", 16, 4, 24);
    rowHeight = clamped(s, "rowHeight", 72, 56, 92);
    avatarSize = clamped(s, "avatarSize", 52, 36, 64);
    nightSchedule = s.value(QStringLiteral("nightSchedule"), false).toBool();
    nightFrom = readTime(s, "nightFrom", QTime(22, 0));
    nightTo = readTime(s, "nightTo", QTime(7, 0));

    clock = new Timer(this);
    clock->setInterval(30000);
    connect(clock, &Timer::timeout, this, &Theme::refresh);
    clock->start();
    refresh();
}

QFont Theme::font(int pixelSize, int weight) const
{
    QFont f(QStringLiteral("Segoe UI"));
    // Qt refuses pixel sizes of 0 or less, and font weights run from 1 to 1000.
    f.setPixelSize(qMax(1, pixelSize));
    f.setWeight(QFont::Weight(qBound(1, weight, 1000)));
    return f;
}

QString Theme::choice() const
{
    // Read from the settings at each call, with no copy in a member, so refresh acts on what is
    // stored at that moment.
    return QSettings().value(QStringLiteral("themeChoice"), QStringLiteral("system")).toString();
}

void Theme::setColorSet(const QString &key)
{
    colorSet = key;
    QSettings().setValue(QStringLiteral("colorSet"), key);
    // Not refresh, which does nothing while dark stays the same and would leave the new set
    // unseen. build also emits changed.
    build(dark);
}

void Theme::setSize(const QString &key, int value)
{
    int *member = nullptr;
    if (key == QLatin1String("textPx"))
        member = &textPx;
    else if (key == QLatin1String("bubbleRadius"))
        member = &bubbleRadius;
    else if (key == QLatin1String("rowHeight"))
        member = &rowHeight;
    else if (key == QLatin1String("avatarSize"))
        member = &avatarSize;
    // An unknown key changes no member, writes no setting and emits nothing.
    if (!member)
        return;
    *member = value;
    QSettings().setValue(key, value);
    emit changed();
}

void Theme::setChoice(const QString &choice)
{
    QSettings s;
    s.setValue(QStringLiteral("themeChoice"), choice);
    // A look chosen by hand ends the schedule, since refresh would otherwise follow the schedule
    // and ignore the choice.
    if (nightSchedule) {
        nightSchedule = false;
        s.setValue(QStringLiteral("nightSchedule"), false);
    }
    s.sync();
    refresh();
    // refresh emits only when it rebuilds, so this tells listeners of a new choice that leaves the
    // colours alone. When the look does flip they hear changed twice.
    emit changed();
}

void Theme::setNightSchedule(bool on, QTime from, QTime to)
{
    nightSchedule = on;
    // An invalid time keeps the bound set before.
    if (from.isValid())
        nightFrom = from;
    if (to.isValid())
        nightTo = to;
    QSettings s;
    s.setValue(QStringLiteral("nightSchedule"), on);
    s.setValue(QStringLiteral("nightFrom"), nightFrom.toString(QStringLiteral("HH:mm")));
    s.setValue(QStringLiteral("nightTo"), nightTo.toString(QStringLiteral("HH:mm")));
    s.sync();
    refresh();
    emit changed();
}

void Theme::setWallpaper(const QString &key)
{
    wallpaper = key;
    QSettings().setValue(QStringLiteral("wallpaper"), key);
    emit changed();
}

bool Theme::inNightWindow(QTime now, QTime from, QTime to)
{
    // 13:00 to 15:00 is a plain range with its end left out, and equal times give an empty one.
    // 22:00 to 07:00 passes midnight and goes to the line below: 23:00 meets its first half, 03:00
    // its second, 07:00 neither.
    if (from <= to)
        return from <= now && now < to;
    return now >= from || now < to;
}

bool Theme::systemIsDark() const
{
    // Qt 6.4 has no colour-scheme hint: the platform palette tells the system look.
    const QPalette pal = QGuiApplication::palette();
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
    return pal.color(QPalette::Window).lightness() < 128;
}

void Theme::refresh()
{
    bool d;
    if (nightSchedule) {
        // The bounds are wall-clock times, so the clock's time is made local before it is
        // compared.
        const QTime now = Clock::instance().now().toLocalTime().time();
        d = inNightWindow(now, nightFrom, nightTo);
    } else {
        // Any stored value other than "system" and "dark" means light.
        const QString c = choice();
        if (c == QLatin1String("system"))
            d = systemIsDark();
        else
            d = c == QLatin1String("dark");
    }
    // Until a first build window is invalid, so that build happens whichever look is wanted. Later
    // ticks build only on a flip; otherwise everything would repaint every 30 seconds.
    if (d != dark || !window.isValid())
        build(d);
}

void Theme::build(bool d)
{
    dark = d;
    // All colours are set again before a set is applied, since a set replaces only some: hover,
    // the text colours, online, danger, onAccent and badgeMuted stay built-in. This also clears
    // what the previous set left.
    const Builtin &b = builtin(d);
    window = b.window;
    panel = b.panel;
    control = b.control;
    popup = b.popup;
    border = b.border;
    hover = b.hover;
    selection = b.selection;
    text = b.text;
    subtext = b.subtext;
    muted = b.muted;
    accent = b.accent;
    onAccent = b.onAccent;
    bubbleIn = b.bubbleIn;
    bubbleOut = b.bubbleOut;
    bubbleOutText = b.bubbleOutText;
    online = b.online;
    danger = b.danger;
    badge = b.badge;
    badgeMuted = b.badgeMuted;
    chatBackground = b.chatBackground;

    for (const ColorSet &set : colorSets()) {
        if (set.key != colorSet)
            continue;
        if (!set.light.window.isValid())
            break; // "classic": the built-in palette as it stands
        QColor sel = set.accent;
        if (d) {
            window = set.dark.window;
            panel = set.dark.panel;
            // A set names no control or popup colour, so they come from its panel: lighter(118)
            // raises the brightness by 18 percent, and popup and border go further to stand out
            // from it.
            control = set.dark.panel.lighter(118);
            popup = set.dark.panel.lighter(132);
            border = set.dark.panel.lighter(140);
            sel.setAlpha(60);
            bubbleIn = set.dark.bubbleIn;
            bubbleOut = set.dark.bubbleOut;
            bubbleOutText = QColor(0xFFFFFF);
            chatBackground = set.dark.chatBackground;
        } else {
            window = set.light.window;
            panel = set.light.panel;
            // On a light panel the steps go down instead: darker(104) divides the brightness by
            // 1.04.
            control = set.light.panel.darker(104);
            popup = set.light.panel.darker(103);
            border = set.light.border;
            sel.setAlpha(40);
            bubbleIn = set.light.bubbleIn;
            bubbleOut = set.light.bubbleOut;
            bubbleOutText = QColor(0x1F2328);
            chatBackground = set.light.chatBackground;
        }
        selection = sel;
        accent = set.accent;
        badge = set.accent;
        break;
    }

    // Stored on the event loop's next turn, as it then stands: a first start writes and syncs the
    // settings file once its window has been asked to show, not before. (Any settings object made
    // meanwhile would write a value given now.)
    if (!storing) {
        // Several builds in one turn queue a single call, which stores the look the last of them
        // left.
        storing = true;
        QMetaObject::invokeMethod(this, &Theme::storeLook, Qt::QueuedConnection);
    }
    emit changed();
}

Theme::~Theme()
{
    // Qt drops a queued call when its receiver is destroyed, so a look still waiting is written
    // here.
    if (storing)
        storeLook();
}

void Theme::storeLook()
{
    // Cleared first, so that the next build queues a call again.
    storing = false;
    // Written only when it changes: an unchanged write still rewrites and syncs the whole file,
    // at every start and every clock tick.
    const QString shown = dark ? QStringLiteral("dark") : QStringLiteral("light");
    QSettings settings;
    if (settings.value(QStringLiteral("theme")).toString() != shown)
        settings.setValue(QStringLiteral("theme"), shown);
}
