'use strict';
// Local server for the Rovarov TV host. The host starts it as a hidden child process, reads the
// first "DERO_PORT=<port>" or "DERO_ERROR=<message>" line from standard output and shows
// http://127.0.0.1:<port>/tv/. It holds no state worth saving: the host ends it with a hard kill.
//
// It prefers one port of its own, so that the interface's origin, and with it everything the
// interface keeps in web storage, stays the same from one start to the next. When that port is
// taken (a second instance, another program) or reserved (Windows refuses ports in its excluded
// ranges, `netsh int ipv4 show excludedportrange`, with EACCES), the system picks a free one.
//
// Environment:
//   ROVAROV_TV_PORT  the port to prefer instead of DEFAULT_PORT; 0 lets the system pick at once.
//   ROVAROV_TV_REQUEST_LOG  file to append each request's line to as well, for a check from
//                    outside (the host reads and discards our output).
//
// Node.js built-ins only, so the bundled runtime can run it as shipped.

const crypto = require('node:crypto');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const http = require('node:http');
const path = require('node:path');
const { pipeline } = require('node:stream');

const HOST = '127.0.0.1';
// Below Linux's and Windows' ranges of system-picked ports (32768 and 49152 upwards), so the
// system never hands it to another program while we are not running.
const DEFAULT_PORT = 28740;

// Output pipes may be closed by the reader at any time; a write error must not end the server.
let stdoutOpen = true;
process.stdout.on('error', () => { stdoutOpen = false; });
process.stderr.on('error', () => {});

// The host keeps our standard input open for as long as it wants us; its end means the host is
// gone or has given up on us, and nobody would ever stop a server left running.
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();

function say(line) {
  if (stdoutOpen) process.stdout.write(line + '\n');
}

const requestLog = process.env.ROVAROV_TV_REQUEST_LOG || '';
function logRequest(line) {
  say(line);
  // A diagnostic only: a log that cannot be written changes nothing else.
  if (requestLog) fs.appendFile(requestLog, line + '\n', () => {});
}

// A startup failure: the one handshake line, then a non-zero exit once it is written.
function fail(message) {
  const line = 'DERO_ERROR=' + String(message).replace(/[\r\n]+/g, ' ') + '\n';
  const quit = () => process.exit(1);
  setTimeout(quit, 2000);
  if (stdoutOpen) process.stdout.write(line, quit);
  else quit();
}

// ---------------------------------------------------------------------------------------------
// Channel data for the TV interface. The guide repeats every day: each channel runs its list of
// programmes in fixed slots from midnight, so "now" and "next" follow the local clock.

const CHANNELS = [
  { id: 'kanaal-een', number: 1, name: 'Kanaal Een', colors: ['#2f6d4a', '#0f2a1c'], slot: 60,
    shows: ['Goedemorgen Nederland', 'Het Journaal', 'Binnenland Vandaag', 'De Keukentafel', 'Avondnieuws', 'Het Grote Dijkdebat'] },
  { id: 'polder-tv', number: 2, name: 'Polder TV', colors: ['#8a6a2c', '#2e2410'], slot: 30,
    shows: ['Boer zoekt Buurman', 'Molens van het Noorden', 'Weer en Wind', 'Kaas & Co', 'Op de Fiets'] },
  { id: 'nieuws-24', number: 3, name: 'Nieuws 24', colors: ['#a23a32', '#2b0f0d'], slot: 30,
    shows: ['Nieuws op het Uur', 'Economie Kort', 'Het Debat', 'Wereldblik', 'Sportflits'] },
  { id: 'sport-plus', number: 4, name: 'Sport Plus', colors: ['#2a6fa8', '#0c1f33'], slot: 90,
    shows: ['Eredivisie Live', 'Schaatsen: Elfstedenclassic', 'Wielrennen Vandaag', 'Hockey Samenvatting'] },
  { id: 'kinderhoek', number: 5, name: 'Kinderhoek', colors: ['#c77d2a', '#3b2109'], slot: 30,
    shows: ['Dikkie en de Dijk', 'Sterrenkijkers', 'Het Knutselhuis', 'Piet Pad op Avontuur', 'Slaap Lekker Show'] },
  { id: 'docu-nl', number: 6, name: 'Docu NL', colors: ['#5a4a8f', '#16112a'], slot: 60,
    shows: ['De Wadden van Dichtbij', 'Verborgen Nederland', 'Het Verhaal van de Delta', 'Stad en Water'] },
  { id: 'muziek-fm', number: 7, name: 'Muziek FM', colors: ['#b0407a', '#300f22'], slot: 30,
    shows: ['Top 40 Terug', 'Live uit Paradiso', 'Nachtmuziek', 'Het Levenslied Uur'] },
  { id: 'film-huis', number: 8, name: 'Film Huis', colors: ['#3c7d86', '#0d2326'], slot: 120,
    shows: ['De Zaak Van Dam', 'Zomer in Zeeland', 'Het Laatste Veer', 'Nacht over Amsterdam'] },
];

const clock = (minutes) => {
  const m = ((minutes % 1440) + 1440) % 1440;
  return String(Math.floor(m / 60)).padStart(2, '0') + ':' + String(m % 60).padStart(2, '0');
};

function guide(now = new Date()) {
  const minute = now.getHours() * 60 + now.getMinutes() + now.getSeconds() / 60;
  return CHANNELS.map((ch) => {
    const slot = Math.floor(minute / ch.slot);
    const start = slot * ch.slot;
    const show = (n) => ch.shows[(n + ch.number) % ch.shows.length];
    return {
      id: ch.id,
      number: ch.number,
      name: ch.name,
      colors: ch.colors,
      now: { title: show(slot), start: clock(start), end: clock(start + ch.slot),
        progress: Math.round(((minute - start) / ch.slot) * 1000) / 1000 },
      next: { title: show(slot + 1), start: clock(start + ch.slot) },
    };
  });
}

// ---------------------------------------------------------------------------------------------
// The interface's first screen, rendered into its page: the style sheet inline and the guide as
// mark-up, so the engine draws the whole first frame from the first response alone. app.js (not
// render-blocking: deferred) then only brings it to life and keeps it current. tv/index.html is
// the template: each <!--name--> marker in it is replaced below.

const escapeHtml = (s) => String(s).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

// As the page's own clock writes them (toLocale…String in nl-NL), without Intl: its first use
// costs Node.js tens of milliseconds of ICU set-up, right while the page waits for its answer.
const WEEKDAYS = ['zondag', 'maandag', 'dinsdag', 'woensdag', 'donderdag', 'vrijdag', 'zaterdag'];
const MONTHS = ['januari', 'februari', 'maart', 'april', 'mei', 'juni', 'juli', 'augustus', 'september',
  'oktober', 'november', 'december'];
const two = (n) => String(n).padStart(2, '0');
const clockText = (now) => `${two(now.getHours())}:${two(now.getMinutes())}`;
const dateText = (now) => `${WEEKDAYS[now.getDay()]} ${now.getDate()} ${MONTHS[now.getMonth()]}`;

function tileHtml(ch, index) {
  const chosen = index === 0;
  return `<button class="tile${chosen ? ' chosen' : ''}" type="button" data-index="${index}" ` +
    `tabindex="${chosen ? 0 : -1}" aria-label="${escapeHtml(`${ch.number} ${ch.name}, nu: ${ch.now.title}`)}">` +
    `<div class="thumb" id="thumb-${escapeHtml(ch.id)}"><span class="num">${ch.number}</span>` +
    `<span class="logo">${escapeHtml(ch.name)}</span></div>` +
    `<div class="info"><div class="prog">Nu: ${escapeHtml(ch.now.title)}</div>` +
    `<div class="slot">${ch.now.start} – ${ch.now.end}</div>` +
    `<div class="bar"><span id="bar-${escapeHtml(ch.id)}"></span></div></div></button>`;
}

const blockHtml = (label, title, when) => `<div class="block"><div class="label">${escapeHtml(label)}</div>` +
  `<div class="title">${escapeHtml(title)}</div><div class="when">${escapeHtml(when)}</div></div>`;

// The page's policy allows no style attributes: per-channel colours and progress go into the
// inline sheet, whose hash the policy of this one response names.
function channelRules(channels) {
  return channels.map((ch) => `#thumb-${ch.id}{--c1:${ch.colors[0]};--c2:${ch.colors[1]}}` +
    `#bar-${ch.id}{width:${Math.max(0, Math.min(1, ch.now.progress)) * 100}%}`).join('\n');
}

function renderPage(template, css, now = new Date()) {
  const channels = guide(now);
  const first = channels[0];
  const style = css + '\n' + channelRules(channels) + '\n';
  const parts = {
    style: `<style>${style}</style>`,
    time: escapeHtml(clockText(now)),
    date: escapeHtml(dateText(now)),
    guide: escapeHtml(JSON.stringify(channels)),
    channels: channels.map(tileHtml).join(''),
    detail: first ? blockHtml(`Nu op ${first.name}`, first.now.title, `${first.now.start} – ${first.now.end}`) +
      blockHtml('Daarna', first.next.title, `vanaf ${first.next.start}`) : '',
    upcoming: channels.map((ch) => `<li><span class="t">${ch.next.start}</span>` +
      `<span class="n">${escapeHtml(`${ch.name} · ${ch.next.title}`)}</span></li>`).join(''),
  };
  const html = template.replace(/<!--(style|time|date|guide|channels|detail|upcoming)-->/g, (_, key) => parts[key]);
  const hash = crypto.createHash('sha256').update(style, 'utf8').digest('base64');
  return { html, styleHash: `'sha256-${hash}'` };
}

// ---------------------------------------------------------------------------------------------
// Static files from tv/, and nothing outside it.

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.webp': 'image/webp',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
};

const csp = (styleSources = '') => [
  "default-src 'self'", "script-src 'self'", `style-src 'self'${styleSources}`, "img-src 'self' data:",
  "font-src 'self'", "connect-src 'self'", "object-src 'none'", "base-uri 'none'",
  "form-action 'none'", "frame-ancestors 'none'",
].join('; ');

const COMMON_HEADERS = {
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cross-Origin-Resource-Policy': 'same-origin',
  'Content-Security-Policy': csp(),
};

// Names Windows maps to devices in every folder, with or without an extension.
const DEVICE_NAME = /^(con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³]|conin\$|conout\$)(\..*)?$/i;

// One decoded path segment that may name a file inside tv/. Besides "." and "..", this refuses
// what some file system would read differently from how it looks: separators, drive letters and
// alternate streams (":"), control characters, trailing dots and spaces, device names. Dot files
// stay private.
function safeSegment(s) {
  return s !== '' && s !== '.' && s !== '..' && !s.startsWith('.') && !/[\\/:\x00-\x1f\x7f]/.test(s) &&
    !/[. ]$/.test(s) && !DEVICE_NAME.test(s);
}

class HttpError extends Error {
  constructor(status, text) { super(text); this.status = status; }
}
const notFound = () => new HttpError(404, 'Niet gevonden.');

// The real file for the part of the URL path after "/tv/", or an HttpError. Real paths are kept
// as bytes (Buffers): the folder we were installed in may have a name that is not valid text.
async function resolveFile(tv, rawRest) {
  // Encoded separators would turn into separators after decoding; nothing of ours needs them.
  if (/%(2f|5c)/i.test(rawRest)) throw notFound();
  let rest;
  try {
    rest = decodeURIComponent(rawRest);
  } catch {
    throw new HttpError(400, 'Ongeldig verzoek.');
  }
  if (rest === '' || rest.endsWith('/')) rest += 'index.html';
  const segments = rest.split('/');
  if (!segments.every(safeSegment)) throw notFound();

  let real;
  try {
    real = await fsp.realpath(path.join(tv.base, ...segments), { encoding: 'buffer' });
  } catch {
    throw notFound();
  }
  // A symbolic link may point anywhere; only what really lies below the root counts.
  if (!isBelow(real, tv.root)) throw notFound();
  const stat = await fsp.stat(real).catch(() => { throw notFound(); });
  return { real, stat };
}

function isBelow(real, root) {
  return real.length > root.length + 1 && real.subarray(0, root.length).equals(root) &&
    real[root.length] === path.sep.charCodeAt(0);
}

function send(res, status, headers, body) {
  res.writeHead(status, { ...COMMON_HEADERS, ...headers });
  res.end(body);
}

function sendText(res, status, text, headers = {}) {
  const body = Buffer.from(text + '\n', 'utf8');
  send(res, status, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': body.length,
    'Cache-Control': 'no-store', ...headers }, body);
}

function redirect(res, location) {
  sendText(res, 302, 'Zie ' + location, { Location: location });
}

async function handle(tv, req, res) {
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    return sendText(res, 405, 'Methode niet toegestaan.', { Allow: 'GET, HEAD' });
  }
  const url = req.url || '';
  // Only origin-form targets ("/path?query"); a full URL or "*" is not something we serve.
  if (!url.startsWith('/')) return sendText(res, 400, 'Ongeldig verzoek.');
  const q = url.indexOf('?');
  const rawPath = q < 0 ? url : url.slice(0, q);
  const query = q < 0 ? '' : url.slice(q);

  if (rawPath === '/') return redirect(res, '/tv/' + query);
  if (rawPath === '/tv') return redirect(res, '/tv/' + query);
  if (!rawPath.startsWith('/tv/')) return sendText(res, 404, 'Niet gevonden.');

  if (rawPath === '/tv/api/channels') {
    const body = Buffer.from(JSON.stringify({ channels: guide() }), 'utf8');
    return send(res, 200, { 'Content-Type': 'application/json; charset=utf-8',
      'Content-Length': body.length, 'Cache-Control': 'no-store' }, body);
  }

  const { real, stat } = await resolveFile(tv, rawPath.slice('/tv/'.length));
  if (stat.isDirectory()) return redirect(res, rawPath + '/' + query);
  if (!stat.isFile()) throw notFound();

  if (real.equals(tv.page)) {
    const [template, css] = await Promise.all(['index.html', 'style.css'].map((f) => fsp.readFile(path.join(tv.base, f), 'utf8')));
    const { html, styleHash } = renderPage(template, css);
    const body = Buffer.from(html, 'utf8');
    return send(res, 200, { 'Content-Type': TYPES['.html'], 'Content-Length': body.length, 'Cache-Control': 'no-store',
      'Content-Security-Policy': csp(' ' + styleHash) }, req.method === 'HEAD' ? undefined : body);
  }

  const headers = {
    'Content-Type': TYPES[path.extname(real.toString()).toLowerCase()] || 'application/octet-stream',
    'Content-Length': stat.size,
    'Cache-Control': 'no-cache',
    'Last-Modified': stat.mtime.toUTCString(),
  };
  if (req.method === 'HEAD') return send(res, 200, headers);
  const stream = fs.createReadStream(real);
  await new Promise((resolve, reject) => {
    stream.once('open', () => {
      res.writeHead(200, { ...COMMON_HEADERS, ...headers });
      pipeline(stream, res, () => resolve());
    });
    stream.once('error', () => (res.headersSent ? resolve() : reject(notFound())));
  });
}

// ---------------------------------------------------------------------------------------------

function portFromEnvironment() {
  const text = (process.env.ROVAROV_TV_PORT || '').trim();
  if (text === '') return DEFAULT_PORT;
  const port = /^[0-9]{1,5}$/.test(text) ? Number(text) : NaN;
  return port <= 65535 ? port : null;
}

function listenError(err, port) {
  switch (err && err.code) {
    case 'EADDRINUSE': return `Poort ${port} is al in gebruik.`;
    case 'EACCES': return `Geen toestemming om poort ${port} te gebruiken.`;
    case 'EADDRNOTAVAIL': return `Adres ${HOST} is niet beschikbaar.`;
    default: return `De server kon niet luisteren op ${HOST}:${port} (${(err && err.code) || 'onbekende fout'}).`;
  }
}

function main() {
  const port = portFromEnvironment();
  if (port === null) return fail(`Ongeldige poort in ROVAROV_TV_PORT: "${process.env.ROVAROV_TV_PORT}".`);

  // base: how we name the folder (what we were started as); root: its real path, as bytes, from
  // the system's realpath (the JavaScript one passes each step through text).
  const tv = { base: path.join(__dirname, 'tv'), root: null, page: null };
  try {
    tv.root = fs.realpathSync.native(tv.base, { encoding: 'buffer' });
    tv.page = Buffer.concat([tv.root, Buffer.from(path.sep + 'index.html')]);
  } catch {
    return fail('De map met de TV-interface ontbreekt.');
  }

  const server = http.createServer((req, res) => {
    // One line a request; the host reads and discards it, a developer running by hand sees it.
    // On close, not finish: a client that has the whole body (its length is known) may hang up
    // before the response has finished.
    res.once('close', () => logRequest(`${req.method} ${JSON.stringify(req.url)} ${res.statusCode}`));
    // Only our own names for this address: a web page that rebinds its domain to 127.0.0.1
    // must not get to read what we serve.
    const { port } = server.address();
    const host = (req.headers.host || '').toLowerCase();
    if (host !== `${HOST}:${port}` && host !== `localhost:${port}`) {
      return sendText(res, 421, 'Onbekende host.');
    }
    handle(tv, req, res).catch((err) => {
      if (res.headersSent) return res.destroy();
      if (err instanceof HttpError) return sendText(res, err.status, err.message);
      process.stderr.write(`Fout bij ${req.method} ${req.url}: ${err && err.stack}\n`);
      sendText(res, 500, 'Interne fout.');
    });
  });

  let listening = false;
  // A server whose listen failed may listen again (Node.js's net.Server.listen documentation).
  const listen = (wanted) => {
    server.once('error', (err) => {
      if (listening) return;
      if (err && (err.code === 'EADDRINUSE' || err.code === 'EACCES') && wanted !== 0) return listen(0);
      fail(listenError(err, wanted));
    });
    server.listen({ host: HOST, port: wanted, exclusive: true });
  };
  server.once('listening', () => {
    listening = true;
    say('DERO_PORT=' + server.address().port);
    // The hash's first use sets up OpenSSL (~20 ms); better now than while the page waits.
    setImmediate(() => crypto.createHash('sha256').update('').digest());
  });
  listen(port);
}

main();
