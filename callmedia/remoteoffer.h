// What a remote offer's video may ask of this receiver. libwebrtc (this release) creates the
// receive stream of an offered video track when the offer is applied, before our answer has
// set the negotiated payload types, with its own default numbering; the answer later updates
// the stream in place, except the payload type by which it recognises RED packets. A peer whose
// offer numbers RED differently (any libwebrtc with more codecs than ours, so browsers and the
// Node binding alike) then sends every picture inside RED packets that the receiver drops as
// unknown: the track arrives and no frame ever does.
#ifndef VORNCALL_REMOTEOFFER_H
#define VORNCALL_REMOTEOFFER_H

#include "api/jsep.h"

namespace vorncall {

// Removes RED, ULPFEC and RED's retransmission format from every video section of a remote
// offer whose RED payload type differs from ourRedType (our receiver's default RED payload
// type, -1 when it has none), so the answer leaves them out and the peer sends plain VP8; losses
// are still repaired with NACK and RTX. Sections that number RED as we do are left alone.
// Returns how many sections were changed.
int dropUnreceivableRed(webrtc::SessionDescriptionInterface& offer, int ourRedType);

}  // namespace vorncall

#endif
