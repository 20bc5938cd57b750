// Observers of one offer/answer creation and of one local or remote description operation.
#ifndef VORNCALL_SDPOBSERVERS_H
#define VORNCALL_SDPOBSERVERS_H

#include "api/jsep.h"
#include "api/set_local_description_observer_interface.h"
#include "api/set_remote_description_observer_interface.h"

#include <string>

namespace vorncall {

// Receives the outcome of creating an offer or answer. It holds only the connection's index and
// looks the connection up when the result arrives, so it keeps no pointer that could outlive the
// session.
class CreateSdpObserver : public webrtc::CreateSessionDescriptionObserver {
public:
    explicit CreateSdpObserver(int index) : index(index) {}
    void OnSuccess(webrtc::SessionDescriptionInterface* description) override;
    void OnFailure(webrtc::RTCError error) override;

private:
    const int index;
};

// Keeps the type and SDP text until the local description is set, since the completion call brings
// nothing but an error value.
class SetLocalObserver : public webrtc::SetLocalDescriptionObserverInterface {
public:
    SetLocalObserver(int index, std::string type, std::string sdp)
        : index(index), type(std::move(type)), sdp(std::move(sdp)) {}
    void OnSetLocalDescriptionComplete(webrtc::RTCError error) override;

private:
    const int index;
    const std::string type;
    const std::string sdp;
};

// Needs only the index, because the host is told which connection accepted the description, not
// its contents.
class SetRemoteObserver : public webrtc::SetRemoteDescriptionObserverInterface {
public:
    explicit SetRemoteObserver(int index) : index(index) {}
    void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override;

private:
    const int index;
};

}  // namespace vorncall

#endif
