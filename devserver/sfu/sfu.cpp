// vorn-sfu: the stand-in's media server for group calls and live streams, on loopback. It speaks
// the LiveKit signalling over a WebSocket ("/rtc?access_token=…"), checks the token the stand-in
// signed, keeps two peer connections per participant (the participant publishes on one, the
// server offers the others' tracks on the other) and relays the media: every received Opus and
// VP8 track is decoded once and re-encoded for each subscriber, which keeps the server a plain
// libwebrtc program.
//
// Protocol with the stand-in that starts it: the first line of standard input is the signing
// secret; the server then prints "port N" on standard output. Further input lines are orders:
// "kick <room> <user>" sends that user a leave and ends their session, "end <room>" does so for
// everyone in the room. End of input ends the server. The server prints "ended <room>" when a
// live stream's host has gone.
#include "devserver/groupcallstoken.h"
#include "devserver/sfu/sfuwire.h"

#include "callmedia/headlessaudiodevice.h"

#include "api/audio_codecs/audio_encoder_factory_template.h"
#include "api/audio_codecs/opus/audio_encoder_opus.h"
#include "api/audio_codecs/opus_audio_decoder_factory.h"
#include "api/create_peerconnection_factory.h"
#include "api/jsep.h"
#include "api/make_ref_counted.h"
#include "api/peer_connection_interface.h"
#include "api/set_local_description_observer_interface.h"
#include "api/set_remote_description_observer_interface.h"
#include "api/stats/rtc_stats_collector_callback.h"
#include "api/stats/rtcstats_objects.h"
#include "api/task_queue/default_task_queue_factory.h"
#include "api/video/resolution.h"
#include "api/video_codecs/video_decoder_factory_template.h"
#include "api/video_codecs/video_decoder_factory_template_libvpx_vp8_adapter.h"
#include "api/video_codecs/video_encoder_factory_template.h"
#include "api/video_codecs/video_encoder_factory_template_libvpx_vp8_adapter.h"
#include "rtc_base/logging.h"
#include "rtc_base/ssl_adapter.h"
#include "rtc_base/thread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

using Task = std::function<void()>;

// VORN_SFU_TRACE: the negotiation steps and what was sent, on standard error.
void trace(const QString &line)
{
    // Read once, on the first call; changing the variable later has no effect on a running server.
    static const bool on = std::getenv("VORN_SFU_TRACE") != nullptr;
    if (on)
        std::fprintf(stderr, "SFU %s\n", line.toUtf8().constData());
}

// Counted in admit after an older session of the same person has left, so someone rejoining a full
// room still gets in, while a seventeenth person is refused.
constexpr qsizetype maxRoomPeers = 16;

// libwebrtc calls back on its signalling thread; all state lives on the Qt thread.
void onMain(Task task)
{
    // Queued even when the caller is already on the Qt thread, so a task runs later from the event
    // loop and in the order posted. This is why the peers need no lock. By the time a task runs
    // its peer may have left, so tasks carry a sid and look the peer up again.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

// Joins the prefix, the clock's last six millisecond digits in base 36 and a rising counter:
// remainder 46655 with counter 1 gives "PA_zzz1". The counter tells apart ids made in the same
// millisecond. It has no lock, so call this on the Qt thread.
QString newId(const char *prefix)
{
    static int next = 0;
    return QString::fromLatin1(prefix) + QString::number(QDateTime::currentMSecsSinceEpoch() % 1000000, 36)
           + QString::number(++next, 36);
}

// Hands the result of CreateOffer or CreateAnswer to a function, with null for failure. The
// receiver owns the raw description and must wrap it at once. The function runs on libwebrtc's
// thread, not on the Qt thread.
class CreateObserver : public webrtc::CreateSessionDescriptionObserver
{
public:
    explicit CreateObserver(std::function<void(webrtc::SessionDescriptionInterface *)> done) : done(std::move(done)) {}
    void OnSuccess(webrtc::SessionDescriptionInterface *d) override { done(d); }
    void OnFailure(webrtc::RTCError error) override
    {
        std::fprintf(stderr, "vorn-sfu: description: %s\n", error.message());
        // The failure is passed on as well, because the caller has to clear its busy flag or that
        // connection would not negotiate again.
        done(nullptr);
    }

private:
    std::function<void(webrtc::SessionDescriptionInterface *)> done;
};

// Serves both directions with one callback that gets true or false. It too is called on
// libwebrtc's thread, so whatever touches a Peer must go through onMain.
class DescriptionSet : public webrtc::SetLocalDescriptionObserverInterface,
                       public webrtc::SetRemoteDescriptionObserverInterface
{
public:
    explicit DescriptionSet(std::function<void(bool)> done) : done(std::move(done)) {}
    void OnSetLocalDescriptionComplete(webrtc::RTCError error) override { finish(error); }
    void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override { finish(error); }

private:
    void finish(const webrtc::RTCError &error)
    {
        if (!error.ok())
            std::fprintf(stderr, "vorn-sfu: set description: %s\n", error.message());
        done(error.ok());
    }
    std::function<void(bool)> done;
};

class Server;

// The events of one of a participant's two connections, carried to the Qt thread by sid.
class ConnectionObserver : public webrtc::PeerConnectionObserver
{
public:
    ConnectionObserver(Server *server, QString sid, int target) : server(server), sid(std::move(sid)), target(target) {}
    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
    void OnIceCandidate(const webrtc::IceCandidateInterface *candidate) override;
    void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override;
    void OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) override;

private:
    // Not owned. Server's destructor closes the connections before it goes, which keeps this
    // pointer usable for as long as events can come.
    Server *server;
    // The key for Server::find. A Peer pointer here could dangle, since a queued event may run
    // after the peer has departed.
    const QString sid;
    // 0 is the connection the participant publishes on, 1 the one the server sends others' tracks
    // on. The same numbers are used in the trickle messages.
    const int target;
};

// One track of somebody else as sent to one subscriber. The sender is kept because removing the
// track and changing its resolution both need it.
struct Forward
{
    QString publisherSid;
    rtc::scoped_refptr<webrtc::RtpSenderInterface> sender;
};

struct Peer
{
    sfu::Participant info;
    QString room;
    bool canPublish = true;
    // Turns null by itself once the socket object is deleted, so sendTo and depart can test it.
    QPointer<QWebSocket> socket;
    // The observers are declared before the connections on purpose. Members are destroyed in
    // reverse order, so each connection goes before the observer it calls through a plain pointer.
    std::unique_ptr<ConnectionObserver> publisherObserver;
    std::unique_ptr<ConnectionObserver> subscriberObserver;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> publisher;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> subscriber;
    // Candidates that came before their connection's remote description.
    QList<QPair<int, QString>> heldCandidates;
    // Whether the connection has a remote description, without which it cannot take candidates.
    // The subscriber's flag is lowered again with each new offer; the publisher's stays up once
    // set.
    bool publisherRemote = false;
    bool subscriberRemote = false;
    // One subscriber negotiation at a time; changes meanwhile ask for another round after it.
    bool subscriberBusy = false;
    bool subscriberDirty = false;
    // One publisher answer at a time too; an offer that comes meanwhile replaces the one waiting.
    bool publisherBusy = false;
    // Empty means that no offer is waiting.
    QString nextOffer;
    // Received tracks by the client's track id (its cid), and what this peer receives of others.
    QHash<QString, rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>> received;
    // The client's track id (its cid) by media section, from its offers' "a=msid" lines; and the
    // cid of each received track by the id libwebrtc gave it.
    QHash<QString, QString> cidOfMid;
    QHash<QString, QString> cidOfTrack;
    QHash<QString, Forward> forwards;   // track sid -> sender on this peer's subscriber connection
    // What the room was last told. It also chooses which threshold the next measurement is held
    // against.
    bool speaking = false;
};

// Owns the rooms' participants and the libwebrtc machinery. A socket passes through accept and
// admit, then its messages arrive in onMessage; libwebrtc's events arrive through onMain in
// candidate, trackArrived and trackEnded. While the server runs, depart is the one place that
// takes a peer out. A room has no object of its own: it is the set of peers with the same room
// string.
class Server : public QObject
{
public:
    explicit Server(QByteArray secret) : secret(std::move(secret)) {}
    ~Server() override;
    bool start();
    // Meaningful after start() has succeeded, since the system picks the port when listening
    // begins.
    quint16 port() const { return sockets.serverPort(); }
    void order(const QString &line);

    void candidate(const QString &sid, int target, const std::string &mid, int index, const std::string &line);
    void trackArrived(const QString &sid, const QString &mid, rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track);
    void trackEnded(const QString &sid, const QString &trackId);

private:
    void accept();
    void admit(QWebSocket *socket, const dev::MediaGrant &grant);
    void onMessage(const QString &sid, const QByteArray &message);
    void publisherOffer(Peer &peer, const QString &sdp);
    void publisherDone(const QString &sid);
    void subscriberAnswer(Peer &peer, const QString &sdp);
    void addCandidate(Peer &peer, int target, const QString &json);
    void applyHeld(Peer &peer, int target);
    void negotiateSubscriber(const QString &sid);
    void forwardTo(Peer &subscriber, const Peer &publisher, const sfu::Track &track);
    void dropForwards(const QString &publisherSid, const QString &trackSid);
    void announce(const Peer &changed);
    void depart(const QString &sid, bool tellLeave);
    void sendTo(const Peer &peer, const QByteArray &message);
    void measureSpeakers();
    QList<Peer *> roomPeers(const QString &room);
    Peer *find(const QString &sid);

    QByteArray secret;
    QWebSocketServer sockets{QStringLiteral("vorn-sfu"), QWebSocketServer::NonSecureMode};
    std::unique_ptr<rtc::Thread> network, worker, signaling;
    std::unique_ptr<webrtc::TaskQueueFactory> queues;
    rtc::scoped_refptr<webrtc::AudioDeviceModule> audio;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory;
    // Keyed by sid. Each Peer has its own allocation, so a Peer pointer stays good while others
    // join or leave, and ends when that peer departs.
    std::map<QString, std::unique_ptr<Peer>> peers;
    QTimer speakerTimer;
};

void ConnectionObserver::OnIceCandidate(const webrtc::IceCandidateInterface *candidate)
{
    std::string line;
    if (!candidate || !candidate->ToString(&line))
        return;
    const std::string mid = candidate->sdp_mid();
    const int index = candidate->sdp_mline_index();
    // Copied to locals so that the lambda does not capture the observer itself, which may be
    // destroyed with its peer before the task runs.
    Server *s = server;
    const QString id = sid;
    const int t = target;
    onMain([s, id, t, mid, index, line] { s->candidate(id, t, mid, index, line); });
}

void ConnectionObserver::OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver)
{
    // Media is received on the publisher connection alone; the other one exists to send.
    if (target != 0)
        return;
    rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track = transceiver->receiver()->track();
    if (!track)
        return;
    Server *s = server;
    const QString id = sid;
    const QString mid = QString::fromStdString(transceiver->mid().value_or(std::string()));
    // The task holds a counted reference, so the track lives until trackArrived has stored it,
    // whatever happens to the connection meanwhile.
    onMain([s, id, mid, track] { s->trackArrived(id, mid, track); });
}

void ConnectionObserver::OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver)
{
    if (target != 0 || !receiver->track())
        return;
    Server *s = server;
    const QString id = sid;
    // Just the id is carried over. trackEnded turns it into the client's cid through cidOfTrack,
    // because by now the section it came from no longer tells.
    const QString trackId = QString::fromStdString(receiver->track()->id());
    onMain([s, id, trackId] { s->trackEnded(id, trackId); });
}

Server::~Server()
{
    // Every connection closes before the threads it runs on stop.
    for (auto &[sid, peer] : peers) {
        // Senders and tracks are let go before their connection closes, as in depart.
        peer->forwards.clear();
        peer->received.clear();
        if (peer->publisher)
            peer->publisher->Close();
        if (peer->subscriber)
            peer->subscriber->Close();
        peer->publisher = nullptr;
        peer->subscriber = nullptr;
    }
    peers.clear();
    factory = nullptr;
    // The audio device was created on the worker thread, so its last reference held here is
    // dropped there too. The factory has to go first, since it holds the device as well.
    if (audio && worker)
        worker->BlockingCall([this] { audio = nullptr; });
    if (signaling)
        signaling->Stop();
    if (worker)
        worker->Stop();
    if (network)
        network->Stop();
}

// Brings up threads, audio device, factory and listening socket in that order, as each needs the
// one before. Any failure returns false, and main then exits.
bool Server::start()
{
    rtc::LogMessage::LogToDebug(rtc::LS_ERROR);
    rtc::InitializeSSL();
    // This thread carries the network sockets, so it needs a socket server; the other two just run
    // tasks.
    network = rtc::Thread::CreateWithSocketServer();
    worker = rtc::Thread::Create();
    signaling = rtc::Thread::Create();
    if (!network->Start() || !worker->Start() || !signaling->Start())
        return false;
    queues = webrtc::CreateDefaultTaskQueueFactory();
    // A speaker that pulls the mixed sound is what makes the received audio decode, and so reach
    // the tracks relayed to the others.
    worker->BlockingCall([this] {
        // Created and initialised on the worker thread, where libwebrtc uses it. A device that
        // fails to initialise is dropped, which the check below turns into a failed start.
        audio = vorncall::HeadlessAudioDevice::create(queues.get());
        if (audio && audio->Init() != 0)
            audio = nullptr;
    });
    if (!audio)
        return false;
    // The factory knows Opus and VP8 and no other codec, so negotiation with any client settles on
    // these two, and received media can be decoded and encoded again here.
    factory = webrtc::CreatePeerConnectionFactory(
        network.get(), worker.get(), signaling.get(), audio,
        webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus>(), webrtc::CreateOpusAudioDecoderFactory(),
        std::make_unique<webrtc::VideoEncoderFactoryTemplate<webrtc::LibvpxVp8EncoderTemplateAdapter>>(),
        std::make_unique<webrtc::VideoDecoderFactoryTemplate<webrtc::LibvpxVp8DecoderTemplateAdapter>>(), nullptr,
        nullptr, nullptr, nullptr);
    if (!factory)
        return false;
    // Clients on this machine reach the server over loopback.
    webrtc::PeerConnectionFactoryInterface::Options options;
    // By default libwebrtc ignores loopback interfaces. An empty mask lets it gather candidates
    // there.
    options.network_ignore_mask = 0;
    factory->SetOptions(options);

    // Port 0 lets the system choose a free one; main reports it through port().
    if (!sockets.listen(QHostAddress::LocalHost, 0))
        return false;
    connect(&sockets, &QWebSocketServer::newConnection, this, &Server::accept);
    connect(&speakerTimer, &QTimer::timeout, this, &Server::measureSpeakers);
    speakerTimer.start(500);
    return true;
}

void Server::accept()
{
    // Takes all waiting connections, so none is left over if several came before this ran.
    while (QWebSocket *socket = sockets.nextPendingConnection()) {
        socket->setParent(this);
        // No signalling message comes near this; larger ones are refused before they are read.
        socket->setMaxAllowedIncomingMessageSize(1 << 20);
        socket->setMaxAllowedIncomingFrameSize(1 << 20);
        const QUrl url = socket->requestUrl();
        // Percent escapes in the token are undone first; otherwise the check would run on
        // different text from what was signed.
        const QString token = QUrlQuery(url).queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
        dev::MediaGrant grant;
        if (url.path() != QLatin1String("/rtc")
            || !dev::checkMediaGrant(token, secret, QDateTime::currentSecsSinceEpoch(), &grant)) {
            // LiveKit refuses a bad token at the upgrade; closing at once is the nearest a plain
            // socket server comes to that.
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("invalid token"));
            // Deleted later from the event loop, because the socket is still closing at this
            // point.
            socket->deleteLater();
            continue;
        }
        admit(socket, grant);
    }
}

// Turns a checked grant into a live session. The order matters: an older session leaves, the
// room's size is checked, both connections are made, and the peer is stored only when both exist.
// Then come the join reply, the news to the others and their tracks.
void Server::admit(QWebSocket *socket, const dev::MediaGrant &grant)
{
    // The prefix keeps a call and a stream with the same id apart: room 7 is "call:7" or "live:7".
    // depart and order read the kind back from it. Any mode other than "call" counts as live.
    const QString room = (grant.mode == QLatin1String("call") ? QStringLiteral("call:") : QStringLiteral("live:")) + grant.room;
    // The same person joining again replaces the old session, as a reconnecting client would.
    for (Peer *other : roomPeers(room))
        if (other->info.identity == grant.userId)
            depart(other->info.sid, true);
    // Every video is encoded again for each viewer: a room holds a small call, not a crowd.
    if (roomPeers(room).size() >= maxRoomPeers) {
        socket->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("room full"));
        socket->deleteLater();
        return;
    }

    auto peer = std::make_unique<Peer>();
    const QString sid = newId("PA_");
    peer->info.sid = sid;
    peer->info.identity = grant.userId;
    peer->info.name = grant.name;
    peer->info.state = 2;
    peer->info.joinedAt = QDateTime::currentSecsSinceEpoch();
    peer->room = room;
    // Someone who watches may not publish: their offers and track requests are ignored, and their
    // leaving does not end the stream.
    peer->canPublish = grant.mode != QLatin1String("watch");
    peer->socket = socket;

    webrtc::PeerConnectionInterface::RTCConfiguration config;
    config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
    // All media of a connection shares one transport, so each connection sets up a single network
    // path however many tracks it carries.
    config.bundle_policy = webrtc::PeerConnectionInterface::kBundlePolicyMaxBundle;
    for (int target = 0; target < 2; ++target) {
        auto observer = std::make_unique<ConnectionObserver>(this, sid, target);
        webrtc::PeerConnectionDependencies dependencies(observer.get());
        auto created = factory->CreatePeerConnectionOrError(config, std::move(dependencies));
        // Nothing has been stored or announced yet, so giving up just closes the socket; the
        // half-made peer is destroyed on return.
        if (!created.ok()) {
            socket->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection, QString());
            socket->deleteLater();
            return;
        }
        (target == 0 ? peer->publisherObserver : peer->subscriberObserver) = std::move(observer);
        (target == 0 ? peer->publisher : peer->subscriber) = created.MoveValue();
    }

    // Collected before the newcomer is stored, so the join reply does not list them among the
    // others.
    QList<sfu::Participant> others;
    for (Peer *other : roomPeers(room))
        others.append(other->info);
    // Taken before the move below. Moving the unique_ptr leaves the Peer at the same address, so
    // the reference stays good.
    Peer &self = *peer;
    peers.emplace(sid, std::move(peer));

    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, sid](const QByteArray &m) { onMessage(sid, m); });
    // Runs for closings from either side. After depart has removed the peer, find returns null and
    // just the socket is cleaned up.
    connect(socket, &QWebSocket::disconnected, this, [this, sid, socket] {
        if (Peer *p = find(sid); p && p->socket == socket)
            depart(sid, false);
        socket->deleteLater();
    });
    // The join reply goes out before anything else. Events from the new connections cannot
    // overtake it, as they wait in the event loop until this function returns.
    sendTo(self, sfu::joinResponse(self.info, others, 10));
    announce(self);
    // What the others already publish goes to the newcomer at once.
    for (Peer *other : roomPeers(room))
        if (other != &self)
            for (const sfu::Track &t : other->info.tracks)
                if (other->received.contains(t.cid))
                    forwardTo(self, *other, t);
    // One negotiation after all the forwards, so the newcomer gets a single offer for everything.
    // In a room without tracks it sends nothing.
    negotiateSubscriber(sid);
}

// Null when the peer has left. Code that runs later from a callback must call this again rather
// than keep the pointer.
Peer *Server::find(const QString &sid)
{
    auto it = peers.find(sid);
    return it == peers.end() ? nullptr : it->second.get();
}

// Returns a list of its own, so a caller may call depart while walking it without upsetting the
// loop over the map.
QList<Peer *> Server::roomPeers(const QString &room)
{
    QList<Peer *> out;
    for (auto &[sid, peer] : peers)
        if (peer->room == room)
            out.append(peer.get());
    return out;
}

// A message for a closed or deleted socket is dropped silently. This also works for a peer already
// taken out of the map, as depart needs for its last message.
void Server::sendTo(const Peer &peer, const QByteArray &message)
{
    if (peer.socket && peer.socket->isValid())
        peer.socket->sendBinaryMessage(message);
}

// Sends the peer's present state to the rest of the room. It takes the room from the peer itself,
// so depart can use it after removing the peer.
void Server::announce(const Peer &changed)
{
    const QByteArray update = sfu::updateResponse({changed.info});
    for (Peer *other : roomPeers(changed.room))
        if (other != &changed)
            sendTo(*other, update);
}

void Server::onMessage(const QString &sid, const QByteArray &message)
{
    Peer *peer = find(sid);
    if (!peer)
        return;
    const sfu::Request r = sfu::parseRequest(message);
    switch (r.type) {
    case sfu::Request::Offer:
        if (peer->canPublish)
            publisherOffer(*peer, r.sdp);
        break;
    case sfu::Request::Answer:
        subscriberAnswer(*peer, r.sdp);
        break;
    case sfu::Request::Trickle:
        // Only 1 means the subscriber connection; any other value is taken as the publisher's.
        addCandidate(*peer, r.target == 1 ? 1 : 0, r.candidateInit);
        break;
    case sfu::Request::AddTrack: {
        if (!peer->canPublish || r.track.cid.isEmpty() || peer->info.tracks.size() >= 8)
            break;
        sfu::Track track = r.track;
        // A cid announced again (a screen share started anew) gets a fresh sid.
        for (qsizetype i = 0; i < peer->info.tracks.size(); ++i)
            if (peer->info.tracks[i].cid == track.cid)
                peer->info.tracks.removeAt(i--);
        // Forwards are keyed by this sid, so a fresh one keeps the new track from being taken for
        // the earlier one in forwardTo.
        track.sid = newId("TR_");
        peer->info.tracks.append(track);
        // The publisher learns the sid that belongs to its cid before the others hear of the
        // track. Later mute requests name the track by that sid.
        sendTo(*peer, sfu::trackPublishedResponse(track.cid, track));
        announce(*peer);
        // Its media may have come first (an offer that carried it crossed this request): it is
        // not announced again when it flows, so it goes to the others now.
        if (const auto early = peer->received.value(track.cid);
            early && early->state() == webrtc::MediaStreamTrackInterface::kLive)
            for (Peer *other : roomPeers(peer->room))
                if (other != peer) {
                    forwardTo(*other, *peer, track);
                    negotiateSubscriber(other->info.sid);
                }
        break;
    }
    case sfu::Request::Mute:
        for (sfu::Track &t : peer->info.tracks) {
            // A request that changes nothing is skipped, so the room is not told the same state
            // twice. The media itself is left alone here; what changes is the announced flag.
            if (t.sid != r.track.sid || t.muted == r.track.muted)
                continue;
            t.muted = r.track.muted;
            announce(*peer);
        }
        break;
    case sfu::Request::Leave:
        depart(sid, false);
        break;
    case sfu::Request::Ping:
        sendTo(*peer, sfu::pongResponse(r.ping));
        break;
    case sfu::Request::TrackSetting:
        // Every subscriber gets an encoding of its own: it is made no larger than the tile.
        for (const QString &trackSid : r.sids) {
            auto it = peer->forwards.constFind(trackSid);
            // Skips tracks this peer is not being sent, and audio, which has no size.
            if (it == peer->forwards.constEnd() || !it->sender
                || it->sender->media_type() != cricket::MEDIA_TYPE_VIDEO)
                continue;
            // SetParameters accepts only what the latest GetParameters returned, so the parameters
            // are read, changed and written back in one go.
            webrtc::RtpParameters parameters = it->sender->GetParameters();
            if (parameters.encodings.empty())
                continue;
            if (r.width >= 16 && r.height >= 16)
                parameters.encodings[0].requested_resolution = webrtc::Resolution{std::min(r.width, 4096), std::min(r.height, 4096)};
            else
                parameters.encodings[0].requested_resolution.reset();
            // The factor is cleared so that the requested size alone decides. A 5000 by 300 tile
            // asks for 4096 by 300, while a side under 16 removes the request and the source size
            // applies.
            parameters.encodings[0].scale_resolution_down_by.reset();
            it->sender->SetParameters(parameters);
        }
        break;
    case sfu::Request::Other:
        break;
    }
}

// Ends each answer round that publisherOffer has begun, failed or not: it frees the slot and
// starts on the offer that waited. The waiting offer is emptied before the call, so it is handled
// once.
void Server::publisherDone(const QString &sid)
{
    Peer *p = find(sid);
    if (!p)
        return;
    p->publisherBusy = false;
    if (!p->nextOffer.isEmpty())
        publisherOffer(*p, std::exchange(p->nextOffer, QString()));
}

// Runs in steps across two threads: set the client's offer, create the answer, set it locally,
// send it. The descriptions are handled on libwebrtc's thread, and each change to the Peer is
// posted back with onMain. Every way out after publisherBusy is set leads to publisherDone.
void Server::publisherOffer(Peer &peer, const QString &sdp)
{
    if (peer.publisherBusy) {
        peer.nextOffer = sdp;
        return;
    }
    // Which section carries which of the client's tracks.
    QString mid;
    // For a section with "a=mid:0" and then "a=msid:s1 cam", cidOfMid gets "0" to "cam". The map
    // is filled before the offer is applied, because OnTrack follows from applying it and
    // trackArrived looks the cid up by mid.
    for (const QString &raw : sdp.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // A new section begins, so the last mid is forgotten; otherwise an msid line could be
        // booked on the section before it.
        if (line.startsWith(QLatin1String("m=")))
            mid.clear();
        else if (line.startsWith(QLatin1String("a=mid:")))
            mid = line.mid(6);
        else if (line.startsWith(QLatin1String("a=msid:")) && !mid.isEmpty()) {
            const QStringList parts = line.mid(7).split(QLatin1Char(' '));
            if (parts.size() >= 2)
                peer.cidOfMid.insert(mid, parts[1]);
        }
    }
    if (std::getenv("VORN_SFU_TRACE"))
        std::fprintf(stderr, "OFFER %s %s\n", peer.info.sid.toUtf8().constData(), sdp.toUtf8().constData());
    webrtc::SdpParseError error;
    std::unique_ptr<webrtc::SessionDescriptionInterface> offer =
        webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, sdp.toStdString(), &error);
    // The busy flag is not yet set, so an unreadable offer is simply dropped and the next one is
    // handled as usual.
    if (!offer)
        return;
    peer.publisherBusy = true;
    const QString sid = peer.info.sid;
    // The callbacks hold this reference, so the connection object outlives a peer that departs in
    // the middle of a round.
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc = peer.publisher;
    pc->SetRemoteDescription(std::move(offer), rtc::make_ref_counted<DescriptionSet>([this, sid, pc](bool ok) {
        if (!ok) {
            onMain([this, sid] { publisherDone(sid); });
            return;
        }
        onMain([this, sid] {
            if (Peer *p = find(sid)) {
                // The flag goes up before applyHeld; with it down, addCandidate would put the
                // candidates straight back in the queue.
                p->publisherRemote = true;
                applyHeld(*p, 0);
            }
        });
        pc->CreateAnswer(rtc::make_ref_counted<CreateObserver>([this, sid, pc](webrtc::SessionDescriptionInterface *d) {
                             // Takes ownership of the raw pointer at once, so that it is freed on
                             // each way out.
                             std::unique_ptr<webrtc::SessionDescriptionInterface> answer(d);
                             if (!answer) {
                                 onMain([this, sid] { publisherDone(sid); });
                                 return;
                             }
                             std::string text;
                             // The text is taken now because the next call gives the description
                             // away.
                             answer->ToString(&text);
                             if (std::getenv("VORN_SFU_TRACE"))
                                 std::fprintf(stderr, "ANSWER %s\n", text.c_str());
                             pc->SetLocalDescription(std::move(answer),
                                                     rtc::make_ref_counted<DescriptionSet>([this, sid, text](bool done) {
                                                         // The answer is sent once it is in force on this
                                                         // side, so the client does not begin against a
                                                         // connection that refused it. The round is closed in
                                                         // either case.
                                                         onMain([this, sid, text, done] {
                                                             if (Peer *p = find(sid); p && done)
                                                                 sendTo(*p, sfu::answerResponse(QString::fromStdString(text)));
                                                             publisherDone(sid);
                                                         });
                                                     }));
                         }).get(),
                         webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
    }));
}

void Server::subscriberAnswer(Peer &peer, const QString &sdp)
{
    // An answer fits only an offer still open. One that comes unasked would be set on a connection
    // that is not waiting for it.
    if (!peer.subscriberBusy) {
        trace(QStringLiteral("unasked answer from %1").arg(peer.info.sid));
        return;
    }
    webrtc::SdpParseError error;
    std::unique_ptr<webrtc::SessionDescriptionInterface> answer =
        webrtc::CreateSessionDescription(webrtc::SdpType::kAnswer, sdp.toStdString(), &error);
    if (!answer)
        return;
    const QString sid = peer.info.sid;
    peer.subscriber->SetRemoteDescription(std::move(answer), rtc::make_ref_counted<DescriptionSet>([this, sid](bool ok) {
        onMain([this, sid, ok] {
            trace(QStringLiteral("answer from %1: %2").arg(sid).arg(ok));
            Peer *p = find(sid);
            if (!p)
                return;
            p->subscriberRemote = true;
            p->subscriberBusy = false;
            applyHeld(*p, 1);
            // Changes that came during the round are now offered together. The flag is cleared
            // first, so a further change can raise it again.
            if (std::exchange(p->subscriberDirty, false))
                negotiateSubscriber(sid);
        });
    }));
}

// Takes a candidate from the client, or holds it until the connection has its remote description.
// Both the trickle request and applyHeld come through here.
void Server::addCandidate(Peer &peer, int target, const QString &json)
{
    const bool ready = target == 0 ? peer.publisherRemote : peer.subscriberRemote;
    if (!ready) {
        // Both connections share this limit. Past 256 held candidates, further ones are dropped,
        // so a client that sends no description cannot grow the list without end.
        if (peer.heldCandidates.size() < 256)
            peer.heldCandidates.append({target, json});
        return;
    }
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    webrtc::SdpParseError error;
    std::unique_ptr<webrtc::IceCandidateInterface> candidate(webrtc::CreateIceCandidate(
        o.value(QLatin1String("sdpMid")).toString().toStdString(), o.value(QLatin1String("sdpMLineIndex")).toInt(),
        o.value(QLatin1String("candidate")).toString().toStdString(), &error));
    if (!candidate)
        return;
    (target == 0 ? peer.publisher : peer.subscriber)->AddIceCandidate(std::move(candidate), [](webrtc::RTCError) {});
}

void Server::applyHeld(Peer &peer, int target)
{
    QList<QPair<int, QString>> keep;
    // The list is emptied before the loop because addCandidate may append to it again.
    const QList<QPair<int, QString>> held = std::exchange(peer.heldCandidates, {});
    for (const auto &c : held) {
        if (c.first == target)
            addCandidate(peer, target, c.second);
        else
            keep.append(c);
    }
    // What belongs to the other connection stays, in its old order. With (0,a), (1,b), (0,c) held
    // and target 0, a and c are applied and (1,b) remains.
    peer.heldCandidates = keep + peer.heldCandidates;
}

// The way out for candidates found on this side. The JSON has the same three fields that
// addCandidate reads from the client.
void Server::candidate(const QString &sid, int target, const std::string &mid, int index, const std::string &line)
{
    Peer *peer = find(sid);
    if (!peer)
        return;
    const QJsonObject o{{QStringLiteral("candidate"), QString::fromStdString(line)},
                        {QStringLiteral("sdpMid"), QString::fromStdString(mid)},
                        {QStringLiteral("sdpMLineIndex"), index}};
    sendTo(*peer, sfu::trickleResponse(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)), target));
}

void Server::trackArrived(const QString &sid, const QString &mid, rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track)
{
    Peer *peer = find(sid);
    if (!peer)
        return;
    // An offer without a usable msid line leaves the section out of cidOfMid; the id libwebrtc
    // gave the track then stands in for the cid.
    const QString cid = peer->cidOfMid.value(mid, QString::fromStdString(track->id()));
    trace(QStringLiteral("track %1 %2 mid %3").arg(sid, cid, mid));
    // Stored even if the client has not announced the track yet. In that case the loop below finds
    // nothing, and the AddTrack branch of onMessage forwards it later. Whichever comes second
    // starts the relay.
    peer->received.insert(cid, track);
    peer->cidOfTrack.insert(QString::fromStdString(track->id()), cid);
    for (const sfu::Track &t : peer->info.tracks) {
        if (t.cid != cid)
            continue;
        for (Peer *other : roomPeers(peer->room)) {
            if (other == peer)
                continue;
            forwardTo(*other, *peer, t);
            negotiateSubscriber(other->info.sid);
        }
    }
}

void Server::trackEnded(const QString &sid, const QString &trackId)
{
    Peer *peer = find(sid);
    if (!peer)
        return;
    // Taking the entry out makes a second end of the same track do nothing. A track that was not
    // recorded ends here too.
    const QString cid = peer->cidOfTrack.take(trackId);
    if (cid.isEmpty())
        return;
    peer->received.remove(cid);
    for (qsizetype i = 0; i < peer->info.tracks.size(); ++i) {
        if (peer->info.tracks[i].cid != cid)
            continue;
        // Copied first, since removeAt destroys the entry that holds it. The step back of i makes
        // the loop look next at the entry that moved into the gap.
        const QString trackSid = peer->info.tracks[i].sid;
        peer->info.tracks.removeAt(i--);
        dropForwards(sid, trackSid);
    }
    announce(*peer);
}

// Adds one publisher's track to one subscriber's connection. It does not tell the client: the
// caller must follow with negotiateSubscriber, which lets admit add several tracks for one offer.
void Server::forwardTo(Peer &subscriber, const Peer &publisher, const sfu::Track &track)
{
    // A track already forwarded is left as it is, so a second call for the same pair adds no
    // second sender.
    if (subscriber.forwards.contains(track.sid) || !subscriber.subscriber)
        return;
    rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> source = publisher.received.value(track.cid);
    if (!source)
        return;
    // A track of its own per forward, named by the track's sid: the subscriber tells the
    // videos apart by it, and the stream id names the publisher as LiveKit's does.
    const std::string id = track.sid.toStdString();
    rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> relay;
    // The kind decides which cast is right. The relay shares the received track's source, so it
    // carries the same pictures or sound under its own id.
    if (source->kind() == webrtc::MediaStreamTrackInterface::kVideoKind)
        relay = factory->CreateVideoTrack(id, static_cast<webrtc::VideoTrackInterface *>(source.get())->GetSource());
    else
        relay = factory->CreateAudioTrack(id, static_cast<webrtc::AudioTrackInterface *>(source.get())->GetSource());
    // For publisher PA_x and track TR_y the stream id is "PA_x|TR_y".
    auto added = subscriber.subscriber->AddTrack(relay, {(publisher.info.sid + QLatin1Char('|') + track.sid).toStdString()});
    trace(QStringLiteral("forward %1 %2 to %3: %4").arg(publisher.info.sid, track.cid, subscriber.info.sid).arg(added.ok()));
    if (!added.ok())
        return;
    subscriber.forwards.insert(track.sid, Forward{publisher.info.sid, added.MoveValue()});
}

// Stops one track for all who receive it and offers each of them the change. The loop walks the
// map itself, which is possible because negotiateSubscriber does not add or remove peers.
void Server::dropForwards(const QString &publisherSid, const QString &trackSid)
{
    for (auto &[sid, peer] : peers) {
        auto it = peer->forwards.find(trackSid);
        if (it == peer->forwards.end() || it->publisherSid != publisherSid)
            continue;
        if (peer->subscriber)
            peer->subscriber->RemoveTrackOrError(it->sender);
        peer->forwards.erase(it);
        negotiateSubscriber(sid);
    }
}

// Offers the peer the present set of forwards. The round stays open until subscriberAnswer closes
// it, and calls in between only mark that another is due: three changes during one round lead to
// one further offer.
void Server::negotiateSubscriber(const QString &sid)
{
    Peer *peer = find(sid);
    if (!peer || !peer->subscriber)
        return;
    if (peer->subscriberBusy) {
        trace(QStringLiteral("offer to %1 waits").arg(sid));
        peer->subscriberDirty = true;
        return;
    }
    trace(QStringLiteral("offer to %1").arg(sid));
    // Nothing to receive yet: the first offer waits for the first track.
    if (peer->forwards.isEmpty() && peer->subscriber->GetTransceivers().empty())
        return;
    // From here until the answer, candidates from the client are held again, as they may belong to
    // sections the connection does not know yet.
    peer->subscriberBusy = true;
    peer->subscriberRemote = false;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc = peer->subscriber;
    pc->CreateOffer(rtc::make_ref_counted<CreateObserver>([this, sid, pc](webrtc::SessionDescriptionInterface *d) {
                        std::unique_ptr<webrtc::SessionDescriptionInterface> offer(d);
                        // The slot is freed so that the next change can try again.
                        if (!offer) {
                            onMain([this, sid] {
                                if (Peer *p = find(sid))
                                    p->subscriberBusy = false;
                            });
                            return;
                        }
                        std::string text;
                        offer->ToString(&text);
                        pc->SetLocalDescription(std::move(offer),
                                                rtc::make_ref_counted<DescriptionSet>([this, sid, text](bool ok) {
                                                    onMain([this, sid, text, ok] {
                                                        Peer *p = find(sid);
                                                        if (!p)
                                                            return;
                                                        if (!ok) {
                                                            p->subscriberBusy = false;
                                                            return;
                                                        }
                                                        // Sent after the local description is set. The busy
                                                        // flag is left up on purpose, since the round now
                                                        // waits for the client's answer.
                                                        sendTo(*p, sfu::offerResponse(QString::fromStdString(text)));
                                                    });
                                                }));
                    }).get(),
                    webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
}

// Takes a peer out for good, whether it left, lost its socket, was replaced or was ordered out.
// tellLeave sends a leave message first, for a client that did not ask to go. An unknown sid does
// nothing, so a second call for the same peer is harmless.
void Server::depart(const QString &sid, bool tellLeave)
{
    auto it = peers.find(sid);
    if (it == peers.end())
        return;
    // Out of the map first, so that the calls below no longer reach this peer. The object itself
    // lives to the end of the function, which matters because sid may refer to the string inside
    // it.
    std::unique_ptr<Peer> peer = std::move(it->second);
    peers.erase(it);
    if (tellLeave)
        sendTo(*peer, sfu::leaveResponse());
    if (peer->socket) {
        peer->socket->close();
        peer->socket->deleteLater();
    }
    // Needs the track list, so it comes before the list is cleared for the farewell announcement.
    for (const sfu::Track &t : peer->info.tracks)
        dropForwards(sid, t.sid);
    peer->info.state = 3;
    peer->info.tracks.clear();
    announce(*peer);
    // A live stream ends with its host, and the stand-in learns of it.
    if (peer->room.startsWith(QLatin1String("live:")) && peer->canPublish) {
        // The host is already out of the map, so this does not come round to it again. Viewers
        // have canPublish false and so do not enter this branch themselves.
        for (Peer *other : roomPeers(peer->room))
            depart(other->info.sid, true);
        // mid(5) cuts off "live:", so "live:42" is reported as "ended 42". The flush is needed
        // because output to a pipe is buffered and the line could otherwise wait there.
        std::printf("ended %s\n", peer->room.mid(5).toUtf8().constData());
        std::fflush(stdout);
    }
    peer->forwards.clear();
    peer->received.clear();
    if (peer->publisher)
        peer->publisher->Close();
    if (peer->subscriber)
        peer->subscriber->Close();
    peer->publisher = nullptr;
    peer->subscriber = nullptr;
}

// Who speaks: the audio level of each publisher's microphone as the server receives it.
void Server::measureSpeakers()
{
    static const bool trace = std::getenv("VORN_SFU_TRACE") != nullptr;
    // Asks each publisher connection for its statistics. The answers come later on libwebrtc's
    // thread, so the decision is made in a task posted back by sid.
    for (auto &[sid, peer] : peers) {
        // What each subscriber has been sent so far, for a look at a running server.
        if (trace && peer->subscriber) {
            class Sent : public webrtc::RTCStatsCollectorCallback
            {
            public:
                explicit Sent(std::string sid) : sid(std::move(sid)) {}
                void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport> &report) override
                {
                    uint64_t audioBytes = 0, videoBytes = 0;
                    for (const auto *s : report->GetStatsOfType<webrtc::RTCOutboundRTPStreamStats>())
                        if (s->kind.is_defined() && s->bytes_sent.is_defined())
                            (*s->kind == "audio" ? audioBytes : videoBytes) += *s->bytes_sent;
                    std::fprintf(stderr, "SENT %s audio %llu video %llu\n", sid.c_str(), (unsigned long long)audioBytes,
                                 (unsigned long long)videoBytes);
                }

            private:
                std::string sid;
            };
            peer->subscriber->GetStats(rtc::make_ref_counted<Sent>(sid.toStdString()).get());
        }
        // A peer from whom nothing has been received has no level to measure.
        if (!peer->publisher || peer->received.isEmpty())
            continue;
        const QString id = sid;
        class Stats : public webrtc::RTCStatsCollectorCallback
        {
        public:
            explicit Stats(std::function<void(double)> done) : done(std::move(done)) {}
            void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport> &report) override
            {
                // The loudest received audio track counts, and no audio at all gives 0.
                double level = 0;
                for (const auto *s : report->GetStatsOfType<webrtc::RTCInboundRTPStreamStats>())
                    if (s->kind.is_defined() && *s->kind == "audio" && s->audio_level.is_defined())
                        level = std::max(level, *s->audio_level);
                done(level);
            }

        private:
            std::function<void(double)> done;
        };
        peer->publisher->GetStats(rtc::make_ref_counted<Stats>([this, id](double level) {
                                      onMain([this, id, level] {
                                          Peer *p = find(id);
                                          if (!p)
                                              return;
                                          // Starts as muted, so a peer with no unmuted track of
                                          // type 0 counts as silent whatever level is measured.
                                          // Muting therefore also ends a running "speaking" state
                                          // at the next measurement.
                                          bool muted = true;
                                          for (const sfu::Track &t : p->info.tracks)
                                              if (t.type == 0 && !t.muted)
                                                  muted = false;
                                          // Two thresholds, so that a level near one does not flicker.
                                          const bool now = !muted && level > (p->speaking ? 0.01 : 0.02);
                                          // Only a change is sent. At level 0.015 a silent peer
                                          // stays silent, being under 0.02, and a speaking one
                                          // goes on speaking, being over 0.01.
                                          if (now == p->speaking)
                                              return;
                                          p->speaking = now;
                                          const QByteArray message = sfu::speakersResponse({{id, now}});
                                          for (Peer *other : roomPeers(p->room))
                                              sendTo(*other, message);
                                      });
                                  }).get());
    }
}

// Carries out one input line. The number of words must fit exactly; a line of any other shape is
// ignored without a reply.
void Server::order(const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() == 3 && words[0] == QLatin1String("kick")) {
        // The order does not say whether the id is a call or a stream, so both are tried: "kick 7
        // anna" looks in "call:7" and "live:7".
        for (const QString &prefix : {QStringLiteral("call:"), QStringLiteral("live:")})
            for (Peer *p : roomPeers(prefix + words[1]))
                if (p->info.identity == words[2])
                    depart(p->info.sid, true);
    } else if (words.size() == 2 && words[0] == QLatin1String("end")) {
        for (const QString &prefix : {QStringLiteral("call:"), QStringLiteral("live:")})
            for (Peer *p : roomPeers(prefix + words[1]))
                depart(p->info.sid, true);
    }
}

} // namespace

// Reads the secret, starts the server, reports the port, then obeys orders until the input ends.
// Exit code 2 means an unusable secret and 1 a failed start.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The headless device moves samples without hardware; the server needs nothing else.
    setenv("VORN_CALL_HEADLESS_AUDIO", "1", 1);

    // Byte by byte, so that nothing after the first line is taken from the orders that follow.
    QByteArray first;
    char c = 0;
    // Stops at the line break, the end of input, a read error or 512 bytes.
    while (first.size() < 512 && ::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        first.append(c);
    const QByteArray secret = first.trimmed();
    // Measured after trimming, so spaces do not count. Input that ends at once gives an empty
    // secret and stops here as well.
    if (secret.size() < 16) {
        std::fprintf(stderr, "vorn-sfu: the secret is too short\n");
        return 2;
    }
    auto *server = new Server(secret);
    if (!server->start()) {
        std::fprintf(stderr, "vorn-sfu: could not start\n");
        return 1;
    }
    // Printed only once the socket is listening, so whoever reads the line can connect straight
    // away.
    std::printf("port %u\n", unsigned(server->port()));
    std::fflush(stdout);

    // Orders from the stand-in, one per line; the end of input ends the server.
    QByteArray pending;
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    // The lambda refers to main's own variables, which is sound because main stays in exec() for
    // as long as it can be called.
    QObject::connect(input, &QSocketNotifier::activated, &app, [&] {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // At the end of input the descriptor stays readable, so without switching the notifier off
        // it would fire again and again until the loop ends.
        if (n <= 0) {
            input->setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        // A read may hold several orders or part of one: from "end 7\nkick 7 an" the first is
        // carried out and "kick 7 an" waits for its rest.
        while ((end = pending.indexOf('\n')) >= 0) {
            server->order(QString::fromUtf8(pending.left(end)).trimmed());
            pending.remove(0, end + 1);
        }
        // What is left here is a line without its end. One that grows past 4096 bytes is thrown
        // away instead of being collected without limit.
        if (pending.size() > 4096)
            pending.clear();
    });
    const int code = app.exec();
    // Deleted while the application object still exists, since the sockets and the timer belong to
    // its event loop and the destructor must stop libwebrtc's threads.
    delete server;
    return code;
}
