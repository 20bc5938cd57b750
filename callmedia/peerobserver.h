// Observer of one peer connection: turns libwebrtc's callbacks into the host's event texts.
#ifndef VORNCALL_PEEROBSERVER_H
#define VORNCALL_PEEROBSERVER_H

#include "api/peer_connection_interface.h"

namespace vorncall {

class PeerObserver : public webrtc::PeerConnectionObserver {
public:
    explicit PeerObserver(int index) : index(index) {}

    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
    // The host decides itself when to offer; renegotiation-needed is not reported.
    void OnRenegotiationNeeded() override {}
    void OnNegotiationNeededEvent(uint32_t) override {}
    void OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState) override {}
    void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState state) override;
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override;
    void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override;
    void OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) override;

private:
    const int index;
};

}  // namespace vorncall

#endif
