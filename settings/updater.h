#pragma once

#include <QObject>
#include <QString>

// Looks for a newer build of the program and hands over to its installer.
class Updater : public QObject
{
    Q_OBJECT
public:
    enum State { Idle = 0, Checking = 1, Available = 2, Downloading = 3, Ready = 4, Failed = 5 };

    static Updater *instance();

    // Looks for an update unless a check or download is running or a package is ready.
    void check(bool userAsked);

    int state = Idle;
    bool required = false;
    QString version;     // of the update found
    QString statusText;  // for the update window

Q_SIGNALS:
    void changed();
    void quitRequested();

private:
    Updater() = default;
};
