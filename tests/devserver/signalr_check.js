// Conformance of the stand-in hub with the official SignalR client (WebSockets, no negotiate).
// Arguments: <folder holding node_modules> <hub url> <access token>
'use strict';
const [, , prefix, url, token] = process.argv;
const signalR = require(require('path').join(prefix, 'node_modules', '@microsoft', 'signalr'));

function fail(message) {
  console.error('signalr-check: ' + message);
  process.exit(1);
}

(async () => {
  const connection = new signalR.HubConnectionBuilder()
    .withUrl(url, {
      skipNegotiation: true,
      transport: signalR.HttpTransportType.WebSockets,
      accessTokenFactory: () => token,
    })
    .configureLogging(signalR.LogLevel.Error)
    .build();
  const hello = new Promise((resolve) => connection.on('Hello', (...args) => resolve(args)));
  await connection.start();

  const echoed = await connection.invoke('Echo', 'да');
  if (echoed.user !== 'u1' || echoed.arg !== 'да') fail('unexpected Echo result ' + JSON.stringify(echoed));
  try {
    await connection.invoke('Echo');
    fail('Echo without arguments did not fail');
  } catch (e) {
    if (!String(e.message).includes('Нужен аргумент')) fail('unexpected error ' + e.message);
  }
  await connection.send('PushMe', 'привет');
  const args = await Promise.race([hello, new Promise((_, reject) => setTimeout(() => reject(new Error('no Hello')), 5000))]);
  if (args[0] !== 'привет' || args[1] !== 2) fail('unexpected Hello arguments ' + JSON.stringify(args));
  await connection.stop();
  console.log('signalr-ok');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
