#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>

// The binding of the call media library, loaded from the program's folder on first use.
class CallEngine : public QObject
{
    Q_OBJECT
public:
    struct Device
    {
        QString kind; // "mic", "speaker" or "camera"
        QString id;
        QString name;
    };

    static CallEngine *instance();

    // Loads the media library once; on failure error says why.
    bool load();
    bool start(bool video, int peerConnections, const QStringList &iceServers);
    void stop();
    void createOffer(int peerConnection);
    QList<Device> devices() const;
    bool setCamera(bool on, const QString &deviceId);
    QImage frame(const QString &trackLabel) const;
    bool shareScreen(bool on, int fps, int maxKbps);
    static QStringList defaultIceServers();

    QString error;

Q_SIGNALS:
    void event(const QString &kind, const QStringList &fields);

private:
    CallEngine() = default;
    bool attempted = false;
    bool loaded = false;
};
