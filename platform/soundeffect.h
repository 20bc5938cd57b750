#pragma once

// A short sound (a ring, a tone) played from a file, looped or once. The work is done in the media
// module; without it the sound stays silent and nothing else changes.

#include "platform/mediabackend.h"

#include <QObject>

class SoundEffect : public QObject
{
    Q_OBJECT
public:
    enum Loop { Infinite = -2 };

    explicit SoundEffect(QObject *parent = nullptr);
    ~SoundEffect() override;

    void setSource(const QUrl &url);
    QUrl source() const { return url; }
    void setLoopCount(int loops);
    void setVolume(float volume);
    void play();
    void stop();

private:
    std::unique_ptr<SoundEffectBackend> backend;
    QUrl url;
};
