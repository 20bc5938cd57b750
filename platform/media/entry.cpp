// The media module's one exported symbol: the table the program reaches everything through.

#include "platform/media/backends.h"
#include "platform/media/pulsevolume.h"

#include <QtGlobal>

namespace {

const MediaEntry table = {
    &makePlayer,
    &makeAudioInput,
    &makeSoundEffect,
    &audioInputs,
    &audioOutputs,
    &formatSupported,
    &preferredFormat,
    &pulsevolume::available,
    &pulsevolume::level,
    &pulsevolume::muted,
    &pulsevolume::setLevel,
    &pulsevolume::setMuted,
};

} // namespace

extern "C" Q_DECL_EXPORT const MediaEntry *VORN_MEDIA_ENTRY_FUNCTION()
{
    return &table;
}
