/*
 * Carries a description from creation to the host. CreateSdpObserver sets a finished offer or
 * answer as the local description, and only when that succeeds does SetLocalObserver send the
 * "sdp" event. SetRemoteObserver reports a remote description with "remote". A failure at any step
 * ends the chain with an error text.
 */
#include "callmedia/sdpobservers.h"

#include "callmedia/callsession.h"
#include "callmedia/host.h"

#include "api/make_ref_counted.h"

#include <memory>

namespace vorncall {

void CreateSdpObserver::OnSuccess(webrtc::SessionDescriptionInterface* description)
{
    // Ownership is taken first, so each early return below frees the description.
    std::unique_ptr<webrtc::SessionDescriptionInterface> owned(description);
    // The session may have been stopped while the description was being made: then it is
    // dropped without a word.
    CallSession* session = CallSession::live();
    webrtc::PeerConnectionInterface* pc = session ? session->connection(index) : nullptr;
    if (!pc || !owned)
        return;
    // Text and type are read out now because the description itself is moved away in the next
    // call.
    std::string sdp;
    owned->ToString(&sdp);
    const std::string type = webrtc::SdpTypeToString(owned->GetType());
    pc->SetLocalDescription(std::move(owned),
                            rtc::make_ref_counted<SetLocalObserver>(index, type, std::move(sdp)));
}

void CreateSdpObserver::OnFailure(webrtc::RTCError error)
{
    Host::failure("Не удалось подготовить соединение звонка", error.message());
}

void SetLocalObserver::OnSetLocalDescriptionComplete(webrtc::RTCError error)
{
    if (!error.ok()) {
        Host::failure("Не удалось подготовить соединение звонка", error.message());
        return;
    }
    // The SDP has line breaks of its own, so it comes last: everything after the third break
    // belongs to it.
    Host::event("sdp", {std::to_string(index), type, sdp});
}

void SetRemoteObserver::OnSetRemoteDescriptionComplete(webrtc::RTCError error)
{
    if (!error.ok()) {
        Host::failure("Не удалось согласовать соединение с собеседником", error.message());
        return;
    }
    Host::event("remote", {std::to_string(index)});
}

}  // namespace vorncall
