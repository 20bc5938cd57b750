// The other end of a call made by an independent WebRTC implementation (the Node binding
// @roamhq/wrtc, a libwebrtc build of its own), for the call media test. It speaks the same line
// protocol as vorncall_test_peer, so the test relays signalling between the two the same way:
// one JSON command a line in, and every event written as the library's own event text, frame
// summaries per received video track and counts of received audio blocks out.
//
//   node wrtc_peer.js <node_modules folder> <port>
//
// It sends one Opus audio track (a tone) and one VP8 video track (a moving picture of known
// colour at the centre) in one stream, both send-receive.
'use strict';

const net = require('net');
const path = require('path');

const [modules, port] = process.argv.slice(2);
const wrtc = require(path.join(modules, '@roamhq', 'wrtc'));
const { RTCAudioSource, RTCAudioSink, RTCVideoSource, RTCVideoSink } = wrtc.nonstandard;

const WIDTH = 320;
const HEIGHT = 240;
// The centre square's colour in I420 (BT.601 limited range): a clear red.
const CENTRE = { y: 81, u: 90, v: 240 };

const socket = net.connect(Number(port), '127.0.0.1');
const send = (o) => socket.write(JSON.stringify(o) + '\n');
const event = (...lines) => send({ op: 'event', text: lines.join('\n') });

let pc = null;
let timers = [];
let sinks = [];
const frames = new Map();
const audio = new Map();

function frameOf(tick) {
  const ySize = WIDTH * HEIGHT;
  const data = new Uint8ClampedArray(ySize * 3 / 2);
  // A moving grey ramp around a fixed red centre: every frame differs, so the encoder keeps
  // sending, and the far end can check the colours it decodes.
  for (let y = 0; y < HEIGHT; ++y)
    for (let x = 0; x < WIDTH; ++x)
      data[y * WIDTH + x] = 16 + ((x + y + tick * 4) % 200);
  data.fill(128, ySize);
  for (let y = HEIGHT / 4; y < HEIGHT * 3 / 4; ++y)
    data.fill(CENTRE.y, y * WIDTH + WIDTH / 4, y * WIDTH + WIDTH * 3 / 4);
  const cw = WIDTH / 2;
  const ch = HEIGHT / 2;
  for (let y = ch / 4; y < ch * 3 / 4; ++y) {
    data.fill(CENTRE.u, ySize + y * cw + cw / 4, ySize + y * cw + cw * 3 / 4);
    data.fill(CENTRE.v, ySize + cw * ch + y * cw + cw / 4, ySize + cw * ch + y * cw + cw * 3 / 4);
  }
  return { width: WIDTH, height: HEIGHT, data };
}

function start() {
  pc = new wrtc.RTCPeerConnection({ iceServers: [], sdpSemantics: 'unified-plan', bundlePolicy: 'max-bundle' });
  pc.onicecandidate = ({ candidate }) => {
    if (candidate && candidate.candidate)
      event('ice', '0', candidate.sdpMid || '', String(candidate.sdpMLineIndex || 0), candidate.candidate);
  };
  pc.onconnectionstatechange = () => event('state', '0', pc.connectionState);
  pc.ontrack = ({ track, streams, transceiver }) => {
    event('track', '0', track.kind === 'video' ? 'video' : 'audio', streams.length ? streams[0].id : '', track.id);
    if (track.kind === 'video') {
      const sink = new RTCVideoSink(track);
      sinks.push(sink);
      sink.onframe = ({ frame }) => {
        const r = frames.get(track.id) || { count: 0 };
        r.count += 1;
        r.width = frame.width;
        r.height = frame.height;
        frames.set(track.id, r);
      };
    } else {
      const sink = new RTCAudioSink(track);
      sinks.push(sink);
      sink.ondata = ({ samples }) => {
        // Only blocks that carry sound count: silence is what a dead path gives too.
        if (!samples.some((s) => Math.abs(s) > 64))
          return;
        audio.set(track.id, (audio.get(track.id) || 0) + 1);
      };
    }
  };

  const stream = new wrtc.MediaStream();

  const audioSource = new RTCAudioSource();
  const audioTrack = audioSource.createTrack();
  const videoSource = new RTCVideoSource();
  const videoTrack = videoSource.createTrack();
  // addTrack rather than addTransceiver: as the answering side the tracks then go out in the
  // offer's own sections.
  pc.addTrack(audioTrack, stream);
  pc.addTrack(videoTrack, stream);

  let phase = 0;
  const samples = new Int16Array(480);
  timers.push(setInterval(() => {
    for (let i = 0; i < samples.length; ++i, ++phase)
      samples[i] = Math.round(8000 * Math.sin(2 * Math.PI * 440 * phase / 48000));
    audioSource.onData({ samples, sampleRate: 48000, bitsPerSample: 16, channelCount: 1, numberOfFrames: 480 });
  }, 10));
  let tick = 0;
  timers.push(setInterval(() => videoSource.onFrame(frameOf(tick++)), 66));
  return 1;
}

async function describe(offer) {
  try {
    const d = offer ? await pc.createOffer() : await pc.createAnswer();
    await pc.setLocalDescription(d);
    event('sdp', '0', d.type, pc.localDescription.sdp);
  } catch (e) {
    event('error', String(e && e.message || e));
  }
}

async function remote(type, sdp) {
  try {
    await pc.setRemoteDescription({ type, sdp });
    event('remote', '0');
  } catch (e) {
    event('error', String(e && e.message || e));
  }
}

function stop() {
  timers.forEach(clearInterval);
  timers = [];
  sinks.forEach((s) => s.stop());
  sinks = [];
  if (pc) {
    pc.close();
    pc = null;
  }
}

const reported = new Map();
function report() {
  for (const [label, r] of frames) {
    if (reported.get(label) !== r.count) {
      reported.set(label, r.count);
      send({ op: 'frame', label, count: r.count, width: r.width, height: r.height, stride: 4 * r.width, opaque: true });
    }
  }
  for (const [label, count] of audio) {
    if (reported.get('audio:' + label) !== count) {
      reported.set('audio:' + label, count);
      send({ op: 'audio', label, count });
    }
  }
}
const poll = setInterval(report, 50);

let pending = '';
socket.on('data', async (chunk) => {
  pending += chunk;
  let at;
  while ((at = pending.indexOf('\n')) >= 0) {
    const line = pending.slice(0, at);
    pending = pending.slice(at + 1);
    const c = JSON.parse(line);
    let value = 0;
    if (c.op === 'start') value = start();
    else if (c.op === 'offer') describe(true);
    else if (c.op === 'answer') describe(false);
    else if (c.op === 'remote') remote(c.type, c.sdp);
    else if (c.op === 'ice') {
      pc.addIceCandidate({ candidate: c.candidate, sdpMid: c.mid, sdpMLineIndex: c.index }).catch(() => {});
    } else if (c.op === 'stop') stop();
    else if (c.op === 'quit') {
      stop();
      report();
      clearInterval(poll);
      socket.end(() => process.exit(0));
      return;
    }
    report();
    send({ op: 'result', value });
  }
});
socket.on('close', () => {
  stop();
  process.exit(0);
});
