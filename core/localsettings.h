#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

// The on/off settings of this computer that busy paths read (paint handlers, keystrokes, every
// arriving message): each is read from the settings store once and then kept. Whatever changes
// one writes it through setFlag, which stores it, updates the kept value and announces it.
class LocalSettings : public QObject
{
    Q_OBJECT
public:
    static LocalSettings *instance();

    bool flag(const QString &key, bool fallback);
    void setFlag(const QString &key, bool on);
    // Forgets the kept values: the next reads go to the settings store (after it was changed
    // behind this object's back, or the store moved).
    void reload();
    // Changes whenever a kept value may have: a reader at every frame keeps what it read with
    // this and reads again only when it moved (another instance, a change, a reload).
    static quint64 generation();

Q_SIGNALS:
    void changed(const QString &key);

private:
    LocalSettings();
    ~LocalSettings() override;
    QHash<QString, QVariant> kept; // an invalid value: the key is absent
};
