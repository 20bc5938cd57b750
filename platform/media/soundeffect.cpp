// A short sound behind SoundEffectBackend: QSoundEffect.

#include "platform/media/backends.h"

#include <QSoundEffect>

namespace {

// Passes each call straight to a QSoundEffect held by value, which lives exactly as long as this
// object.
class Effect : public SoundEffectBackend
{
public:
    void setSource(const QUrl &url) override { effect.setSource(url); }
    void setLoopCount(int loops) override { effect.setLoopCount(loops); }
    void setVolume(float volume) override { effect.setVolume(volume); }
    void play() override { effect.play(); }
    void stop() override { effect.stop(); }

private:
    QSoundEffect effect;
};

} // namespace

// The caller owns the result and may delete it through the interface's virtual destructor.
SoundEffectBackend *makeSoundEffect()
{
    return new Effect;
}
