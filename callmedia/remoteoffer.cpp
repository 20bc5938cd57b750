/*
 * Edits the codec lists of a parsed offer in place, so it has to run before the offer is applied.
 * Each video section is read twice: first to collect its RED payload types, then to copy the
 * codecs worth keeping. Other media sections are passed over.
 */
#include "callmedia/remoteoffer.h"

#include "absl/strings/match.h"
#include "media/base/codec.h"
#include "media/base/media_constants.h"
#include "pc/session_description.h"

#include <set>
#include <vector>

namespace vorncall {

int dropUnreceivableRed(webrtc::SessionDescriptionInterface& offer, int ourRedType)
{
    cricket::SessionDescription* description = offer.description();
    if (!description)
        return 0;
    int changed = 0;
    for (cricket::ContentInfo& content : description->contents()) {
        cricket::MediaContentDescription* media = content.media_description();
        cricket::VideoContentDescription* video = media ? media->as_video() : nullptr;
        if (!video)
            continue;
        std::set<int> red;
        for (const cricket::VideoCodec& codec : video->codecs()) {
            if (absl::EqualsIgnoreCase(codec.name, cricket::kRedCodecName))
                red.insert(codec.id);
        }
        // A section without RED keeps its ULPFEC. If ours is 100, {100} is left alone, but {100,
        // 116} is rewritten and loses both.
        if (red.empty() || (red.size() == 1 && *red.begin() == ourRedType))
            continue;
        std::vector<cricket::VideoCodec> kept;
        for (const cricket::VideoCodec& codec : video->codecs()) {
            if (absl::EqualsIgnoreCase(codec.name, cricket::kRedCodecName)
                || absl::EqualsIgnoreCase(codec.name, cricket::kUlpfecCodecName))
                continue;
            // RTX names the payload type it repairs. With RED at 116, RTX for 116 goes while RTX
            // for 96 stays; collecting the RED types beforehand makes this work even when RTX is
            // listed first.
            int associated = -1;
            if (absl::EqualsIgnoreCase(codec.name, cricket::kRtxCodecName)
                && codec.GetParam(cricket::kCodecParamAssociatedPayloadType, &associated)
                && red.count(associated))
                continue;
            kept.push_back(codec);
        }
        // The kept codecs stay in the order in which the peer offered them.
        video->set_codecs(kept);
        ++changed;
    }
    return changed;
}

}  // namespace vorncall
