/*
 * Turns the connection callbacks into host events, each led by the index given at construction, so
 * that the host can tell connections apart. A new video track is first joined to a frame sink
 * found by its track id, and the same id then goes out in "track" and "trackgone".
 */
#include "callmedia/peerobserver.h"

#include "callmedia/framesink.h"
#include "callmedia/host.h"
#include "callmedia/protocol.h"

namespace vorncall {

void PeerObserver::OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state)
{
    // The string made by to_string lives until the whole call ends, so the string_view in the list
    // stays valid while the text is built.
    Host::event("state", {std::to_string(index), connectionStateName(int(state))});
}

void PeerObserver::OnIceCandidate(const webrtc::IceCandidateInterface* candidate)
{
    if (!candidate)
        return;
    std::string line;
    if (!candidate->ToString(&line))
        return;
    Host::event("ice", {std::to_string(index), candidate->sdp_mid(),
                        std::to_string(candidate->sdp_mline_index()), line});
}

void PeerObserver::OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver)
{
    rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver = transceiver->receiver();
    if (!receiver)
        return;
    rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track = receiver->track();
    if (!track)
        return;
    const std::vector<std::string> streams = receiver->stream_ids();
    const std::string id = track->id();
    const bool video = track->kind() == webrtc::MediaStreamTrackInterface::kVideoKind;
    // The sink goes on before the event, so the frames and "vsize" may follow at once.
    if (video) {
        // The cast relies on the kind check above: only a track of the video kind is a
        // VideoTrackInterface.
        static_cast<webrtc::VideoTrackInterface*>(track.get())
            ->AddOrUpdateSink(FrameSink::sinkFor(id), rtc::VideoSinkWants());
    }
    // A track in no stream still sends an empty field, which keeps the id in its place:
    // "track\n0\naudio\n\na1".
    Host::event("track", {std::to_string(index), video ? "video" : "audio",
                          streams.empty() ? std::string() : streams.front(), id});
}

void PeerObserver::OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver)
{
    rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track = receiver->track();
    if (!track)
        return;
    Host::event("trackgone", {std::to_string(index), track->id()});
}

}  // namespace vorncall
