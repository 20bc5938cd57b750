// Checks our signalling codec against LiveKit's own generated definitions (@livekit/protocol).
//   node livekit_check.mjs <prefix>   (prefix: the folder holding node_modules/@livekit/protocol)
// stdin: {"requests": {name: hex}} as our writers produced them. stdout: one JSON line
// {"requests": {name: "ok" | why not}, "responses": {name: hex}} for our reader, then "livekit-ok".
import { pathToFileURL } from 'node:url';
import { readFileSync } from 'node:fs';

const lk = await import(pathToFileURL(`${process.argv[2]}/node_modules/@livekit/protocol/dist/index.mjs`).href);
const input = JSON.parse(readFileSync(0, 'utf8'));

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const req = (c, value) => new lk.SignalRequest({ message: { case: c, value } });
const res = (c, value) => new lk.SignalResponse({ message: { case: c, value } });

// Keys in the order our writer (QJsonDocument) puts them.
const candidate = JSON.stringify({ candidate: 'candidate:1 1 UDP 2122252543 127.0.0.1 50000 typ host', sdpMLineIndex: 0, sdpMid: '0' });

// The same arguments the C++ side hands to its writers.
const requests = {
  offer: req('offer', new lk.SessionDescription({ type: 'offer', sdp: 'v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n' })),
  answer: req('answer', new lk.SessionDescription({ type: 'answer', sdp: 'v=0 ответ' })),
  trickle: req('trickle', new lk.TrickleRequest({ candidateInit: candidate, target: 1 })),
  trickleEmpty: req('trickle', new lk.TrickleRequest({ candidateInit: '', target: 1 })),
  addTrackAudio: req('addTrack', new lk.AddTrackRequest({ cid: 'mic-1', name: 'microphone', type: 0, source: 2, muted: true })),
  addTrackVideo: req('addTrack', new lk.AddTrackRequest({
    cid: 'cam-1', name: 'camera', type: 1, source: 1, width: 1280, height: 720, muted: false,
    layers: [
      new lk.VideoLayer({ quality: 0, width: 320, height: 180, bitrate: 150000 }),
      new lk.VideoLayer({ quality: 1, width: 640, height: 360, bitrate: 500000 }),
      new lk.VideoLayer({ quality: 2, width: 1280, height: 720, bitrate: 1500000 }),
      new lk.VideoLayer({}),
    ],
  })),
  addTrackScreen: req('addTrack', new lk.AddTrackRequest({ cid: 'screen-1', name: 'screen', type: 1, source: 3, width: 1920, height: 1080 })),
  addTrackNegative: req('addTrack', new lk.AddTrackRequest({ cid: 'x', type: -1 })),
  mute: req('mute', new lk.MuteTrackRequest({ sid: 'TR_abc', muted: true })),
  muteEmpty: req('mute', new lk.MuteTrackRequest({})),
  trackSetting: req('trackSetting', new lk.UpdateTrackSettings({ trackSids: ['TR_a', 'TR_b'], quality: 2, width: 640, height: 360 })),
  trackSettingDisabled: req('trackSetting', new lk.UpdateTrackSettings({ trackSids: ['TR_c'], disabled: true })),
  leave: req('leave', new lk.LeaveRequest({})),
  ping: req('ping', 1700000000123n),
};

const out = { requests: {}, responses: {} };
for (const [name, expected] of Object.entries(requests)) {
  const ours = input.requests?.[name];
  if (ours === undefined) { out.requests[name] = 'not sent'; continue; }
  const theirs = hex(expected.toBinary());
  let decoded;
  try { decoded = lk.SignalRequest.fromBinary(Buffer.from(ours, 'hex')); } catch (e) { out.requests[name] = `unreadable: ${e.message}`; continue; }
  if (!decoded.equals(expected)) out.requests[name] = `reads as ${decoded.toJsonString()}`;
  else if (ours !== theirs) out.requests[name] = `bytes ${ours}, LiveKit writes ${theirs}`;
  else out.requests[name] = 'ok';
}

const track = (sid, type, source, muted = false) => new lk.TrackInfo({ sid, type, source, muted, name: `${sid}-name`, width: type ? 640 : 0, height: type ? 360 : 0, mimeType: type ? 'video/VP8' : 'audio/opus', mid: '1' });
const person = (sid, identity, name, tracks) => new lk.ParticipantInfo({
  sid, identity, name, state: 2, joinedAt: 1700000000n, joinedAtMs: 1700000000123n, metadata: '{"host":true}', tracks,
  permission: new lk.ParticipantPermission({ canPublish: true, canSubscribe: true }), region: 'local',
});

const responses = {
  join: res('join', new lk.JoinResponse({
    room: new lk.Room({ sid: 'RM_1', name: 'chat-1' }),
    participant: person('PA_me', 'u1', 'Я', [track('TR_mic', 0, 2, true)]),
    otherParticipants: [
      person('PA_b', 'u2', 'Борис', [track('TR_b1', 0, 2), track('TR_b2', 1, 1)]),
      person('PA_c', 'u3', 'Вера', [track('TR_c1', 1, 3, true)]),
    ],
    serverVersion: '1.9.0',
    iceServers: [
      new lk.ICEServer({ urls: ['turn:127.0.0.1:3478?transport=udp', 'turn:127.0.0.1:3478?transport=tcp'], username: 'user', credential: 'secret' }),
      new lk.ICEServer({ urls: ['stun:127.0.0.1:3478'] }),
    ],
    subscriberPrimary: true,
    pingTimeout: 15,
    pingInterval: 5,
    serverInfo: new lk.ServerInfo({ version: '1.9.0', region: 'local' }),
  })),
  offer: res('offer', new lk.SessionDescription({ type: 'offer', sdp: 'v=0 subscriber' })),
  answer: res('answer', new lk.SessionDescription({ type: 'answer', sdp: 'v=0 publisher' })),
  trickle: res('trickle', new lk.TrickleRequest({ candidateInit: candidate, target: 1 })),
  update: res('update', new lk.ParticipantUpdate({ participants: [person('PA_d', 'u4', 'Глеб', []), person('PA_b', 'u2', 'Борис', [track('TR_b2', 1, 1, true)])] })),
  trackPublished: res('trackPublished', new lk.TrackPublishedResponse({ cid: 'cam-1', track: track('TR_cam', 1, 1) })),
  trackUnpublished: res('trackUnpublished', new lk.TrackUnpublishedResponse({ trackSid: 'TR_gone' })),
  mute: res('mute', new lk.MuteTrackRequest({ sid: 'TR_mic', muted: true })),
  leave: res('leave', new lk.LeaveRequest({ canReconnect: false, reason: 4 })),
  speakersChanged: res('speakersChanged', new lk.SpeakersChanged({ speakers: [
    new lk.SpeakerInfo({ sid: 'PA_b', level: 0.75, active: true }),
    new lk.SpeakerInfo({ sid: 'PA_c', level: 0, active: false }),
  ] })),
  pong: res('pong', 1700000000123n),
  pongResp: res('pongResp', new lk.Pong({ lastPingTimestamp: 1700000000123n, timestamp: 1700000000456n })),
};
for (const [name, message] of Object.entries(responses)) out.responses[name] = hex(message.toBinary());

console.log(JSON.stringify(out));
console.log('livekit-ok');
