#!/usr/bin/env node
// devd — the substitute zolt daemon for development and tests (Node.js, no dependencies).
//
// It serves every endpoint the pages use, with the fields they read, guards them with the
// token rule, keeps its state in memory, writes its token into config.json of the data folder
// it is given, serves web/ at "/" with the app's content security policy, and can be steered by
// tests through /__devd/ (on its own port, and on a separate control port when one is given).
// Every response carries Content-Length and "Connection: close"; nothing is chunked.
//
// Usage: node tools/devd/devd.js [--port N] [--host H] [--data-dir DIR] [--token T]
//                                [--control-port N] [--web-dir DIR] [--install-ms N] [--auto-ingest] [--quiet]
// Environment: DEVD_PORT, DEVD_HOST, DEVD_DATA_DIR, DEVD_TOKEN, DEVD_CONTROL_PORT.
'use strict';

const http = require('http');
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const zlib = require('zlib');
const { makeSample } = require('./sample');

const CSP = "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:6684; " +
  "style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'";

const STATIC = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/index.html': ['index.html', 'text/html; charset=utf-8'],
  '/app.js': ['app.js', 'text/javascript; charset=utf-8'],
  '/style.css': ['style.css', 'text/css; charset=utf-8'],
};

function newToken() {
  return crypto.randomBytes(16).toString('hex');
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

function dayKey(d) {
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
}

function parseDayKey(key) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key || '');
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12, 0, 0);
  return Number.isNaN(d.getTime()) ? null : d;
}

function periodOf(kind, moment) {
  const d = new Date(moment.getFullYear(), moment.getMonth(), moment.getDate());
  let from;
  let to;
  if (kind === 'week') {
    const back = (d.getDay() + 6) % 7;
    from = new Date(d.getFullYear(), d.getMonth(), d.getDate() - back);
    to = new Date(from.getFullYear(), from.getMonth(), from.getDate() + 7);
  } else if (kind === 'month') {
    from = new Date(d.getFullYear(), d.getMonth(), 1);
    to = new Date(d.getFullYear(), d.getMonth() + 1, 1);
  } else {
    from = d;
    to = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1);
  }
  return { from, to };
}

// A small PNG (a gold bar chart on dark ground) for the share card.
function sharePng() {
  const w = 240;
  const h = 126;
  const rows = [];
  const bars = [30, 52, 41, 70, 88, 63, 96];
  for (let y = 0; y < h; y++) {
    const row = Buffer.alloc(1 + w * 3);
    row[0] = 0;
    for (let x = 0; x < w; x++) {
      let c = [0x17, 0x12, 0x09];
      const bi = Math.floor((x - 20) / 30);
      if (x >= 20 && bi < bars.length && (x - 20) % 30 < 20 && h - 16 - y < bars[bi] && y < h - 16) c = [0xd4, 0xa9, 0x4f];
      row[1 + x * 3] = c[0];
      row[2 + x * 3] = c[1];
      row[3 + x * 3] = c[2];
    }
    rows.push(row);
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32 ? zlib.crc32(td) >>> 0 : crc32(td));
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function crc32(buf) {
  let c;
  let crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function qrSvg(text) {
  // Not a real QR code: a deterministic module pattern derived from the link, enough for the page.
  const hash = crypto.createHash('sha256').update(text).digest();
  let cells = '';
  for (let y = 0; y < 21; y++) {
    for (let x = 0; x < 21; x++) {
      const finder = (x < 7 && y < 7) || (x > 13 && y < 7) || (x < 7 && y > 13);
      const on = finder
        ? (Math.max(Math.abs((x % 14) - 3), Math.abs((y % 14) - 3)) !== 2)
        : ((hash[(x * 21 + y) % 32] >> ((x + y) % 8)) & 1) === 1;
      if (on) cells += `<rect x="${x}" y="${y}" width="1" height="1"/>`;
    }
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 21 21" shape-rendering="crispEdges" fill="#171006">${cells}</svg>`;
}

class Devd {
  constructor(opts) {
    this.host = opts.host || '127.0.0.1';
    this.port = opts.port === undefined ? 6684 : Number(opts.port);
    this.controlPort = opts.controlPort === undefined || opts.controlPort === null ? null : Number(opts.controlPort);
    this.dataDir = opts.dataDir || null;
    this.webDir = opts.webDir || path.join(__dirname, '..', '..', 'web');
    this.quiet = !!opts.quiet;
    this.token = opts.token || newToken();
    this.ingestMs = opts.ingestMs === undefined ? 1200 : Number(opts.ingestMs);
    // The daemon's idea of now for its facts: a fixed moment when given, else the real clock.
    this.fixedNow = opts.now === undefined || opts.now === null ? null : new Date(opts.now).getTime();
    this.sample = makeSample(this.now());
    const now = Date.now();
    this.state = {
      version: '0.9.3',
      lastIngestAt: new Date(now - 3 * 60 * 1000).toISOString(),
      ingesting: false,
      schedule: { time: '18:00', deliver: 'discord' },
      schedule_last_sent: null,
      channels: ['discord'],
      ai: { provider: 'claude-cli', model: 'sonnet', base_url: '', has_api_key: false },
      team: true,
      circles: [{ name: 'friends', backend: 'supabase', publish: true }],
      circleRemote: true,
      handle: 'robin',
      default_backend: 'supabase',
      providers: defaultProviders(),
      privacy: this.sample.privacy,
      searchDegraded: false,
      // Circle name to the error its publish answers with.
      publishErrors: {},
      // How long POST /ai/install works before it answers, and whether POST /config takes only
      // the schedule and the model, as daemons from before webhook saving did.
      installMs: opts.installMs === undefined ? 3000 : Number(opts.installMs),
      oldConfig: false,
      // The résumé: "ready" comes with the view, "pending" is answered by /summary after summaryMs,
      // "unavailable" has a model that cannot answer; a provider "off" means no résumé at all.
      resume: 'ready',
      summaryMs: 300,
      deliveryErrors: [],
      shareCard: true,
    };
    this.ingestQueued = 0;
    this.arrivals = [];
    this.deliveries = [];
    this.held = [];
    this.forces = [];
    this.log = [];
    this.seq = 0;
    this.down = false;
    this.server = null;
    this.control = null;
    this.sockets = new Set();
    this.silent = new Set();
    this.timers = new Set();
    this.autoIngest = null;
    if (opts.autoIngest) this.autoIngest = setInterval(() => this.finishIngest(), 5 * 60 * 1000);
    this.png = sharePng();
  }

  say(line) {
    if (!this.quiet) process.stderr.write('devd: ' + line + '\n');
  }

  // ---- config.json of the data folder ----
  configPath() {
    return this.dataDir ? path.join(this.dataDir, 'config.json') : null;
  }

  readConfigFile() {
    const p = this.configPath();
    if (!p) return {};
    try {
      const v = JSON.parse(fs.readFileSync(p, 'utf8'));
      return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
    } catch (e) {
      return {};
    }
  }

  writeConfigFile(obj) {
    const p = this.configPath();
    if (!p) return;
    fs.mkdirSync(this.dataDir, { recursive: true });
    const tmp = p + '.tmp-' + process.pid;
    fs.writeFileSync(tmp, JSON.stringify(obj, null, 2) + '\n');
    fs.renameSync(tmp, p);
  }

  writeToken() {
    const cfg = this.readConfigFile();
    cfg.daemon_token = this.token;
    this.writeConfigFile(cfg);
  }

  editConfigFile(set, remove) {
    const cfg = this.readConfigFile();
    for (const [k, v] of Object.entries(set || {})) cfg[k] = v;
    for (const k of remove || []) delete cfg[k];
    this.writeConfigFile(cfg);
    return cfg;
  }

  rotateToken(t, write = true) {
    this.token = typeof t === 'string' ? t : newToken();
    if (write) this.writeToken();
    return this.token;
  }

  // ---- life ----
  async start() {
    if (this.dataDir) this.writeToken();
    await this.listenMain();
    if (this.controlPort !== null) {
      this.control = http.createServer((req, res) => this.onRequest(req, res, true));
      this.trackSockets(this.control);
      await new Promise((resolve, reject) => {
        this.control.once('error', reject);
        this.control.listen(this.controlPort, this.host, () => resolve());
      });
      this.controlPort = this.control.address().port;
    }
    this.say(`listening on http://${this.host}:${this.port}` +
      (this.control ? ` (control ${this.controlPort})` : '') + (this.dataDir ? ` data ${this.dataDir}` : ''));
    return this;
  }

  trackSockets(server) {
    server.on('connection', (s) => {
      this.sockets.add(s);
      s.on('close', () => this.sockets.delete(s));
    });
  }

  listenMain() {
    this.server = http.createServer((req, res) => this.onRequest(req, res, false));
    this.server.keepAliveTimeout = 1;
    this.trackSockets(this.server);
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.port, this.host, () => {
        this.port = this.server.address().port;
        this.down = false;
        resolve();
      });
    });
  }

  // Go away: close the listener and every open connection of the main port.
  async goDown(ms) {
    if (!this.down && this.server) {
      this.down = true;
      const server = this.server;
      this.server = null;
      for (const s of this.sockets) {
        if (s.server === server || s._server === server) s.destroy();
      }
      await new Promise((resolve) => server.close(() => resolve()));
      this.say('down');
    }
    if (ms) this.later(ms, () => this.comeUp());
  }

  async comeUp() {
    if (!this.down) return;
    await this.listenMain();
    this.say('up again');
  }

  later(ms, fn) {
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    this.timers.add(t);
  }

  async close() {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    if (this.autoIngest) clearInterval(this.autoIngest);
    for (const s of this.sockets) s.destroy();
    const closing = [];
    if (this.server) closing.push(new Promise((r) => this.server.close(() => r())));
    if (this.control) closing.push(new Promise((r) => this.control.close(() => r())));
    await Promise.all(closing);
    this.server = null;
    this.control = null;
  }

  // ---- steering ----
  // A force counts in `sent` the answers it shaped that went out whole, so that a test can tell
  // when a late one has gone.
  force(spec) {
    const f = Object.assign({ times: Infinity }, spec, { sent: 0 });
    if (f.times === null || f.times === undefined) f.times = Infinity;
    this.forces.push(f);
    return f;
  }

  unforce(p) {
    this.forces = p ? this.forces.filter((f) => f.path !== p) : [];
  }

  // A force may also name query values the request must carry (format: "md", say).
  takeForce(method, pathname, params) {
    for (const f of this.forces) {
      if (f.path !== pathname) continue;
      if (f.method && f.method !== method) continue;
      if (f.query && Object.entries(f.query).some(([k, v]) => params.get(k) !== v)) continue;
      if (f.times <= 0) continue;
      f.times -= 1;
      return f;
    }
    return null;
  }

  setStatus(fields) {
    for (const [k, v] of Object.entries(fields || {})) {
      if (v === null && k === 'lastIngestAt') delete this.state.lastIngestAt;
      else this.state[k] = v;
    }
  }

  setIngesting(on) {
    this.state.ingesting = !!on;
  }

  now() {
    return this.fixedNow === null ? new Date() : new Date(this.fixedNow);
  }

  setNow(moment) {
    this.fixedNow = moment === null || moment === undefined ? null : new Date(moment).getTime();
    this.sample = makeSample(this.now());
  }

  startIngestRun() {
    this.state.ingesting = true;
    this.later(this.ingestMs, () => this.finishIngest());
  }

  // A finished run moves the stamp, lands what was recorded since, and starts a queued run.
  finishIngest() {
    const today = dayKey(this.now());
    for (const a of this.arrivals.splice(0)) {
      const day = this.sample.days[today] = this.sample.days[today] || [];
      let rec = day.find((r) => r.name === a.project);
      if (!rec) {
        rec = { name: a.project, active_minutes: 0, sessions: [], commits: [], additions: 0, deletions: 0 };
        day.push(rec);
      }
      rec.commits.push({ sha: a.sha || crypto.randomBytes(4).toString('hex').slice(0, 7), subject: a.subject || 'new work' });
      rec.sessions.push({ title: a.title || '', active_minutes: a.minutes || 15, models: a.models || [] });
      rec.active_minutes += a.minutes || 15;
      rec.additions += a.additions || 10;
    }
    this.state.lastIngestAt = new Date().toISOString();
    this.state.ingesting = false;
    if (this.ingestQueued > 0) {
      this.ingestQueued -= 1;
      this.startIngestRun();
    }
  }

  // Work recorded now lands in today's facts with the next finished ingest.
  record(arrival) {
    this.arrivals.push(arrival);
  }

  // Answers the held requests of a path (all when none is given), or those of them that carry the
  // query values given, as their force says, or as if they had just arrived.
  release(p, query) {
    const take = this.held.filter((h) => (!p || h.u.pathname === p) &&
      (!query || Object.entries(query).every(([k, v]) => h.u.searchParams.get(k) === v)));
    this.held = this.held.filter((h) => !take.includes(h));
    for (const h of take) this.answerForced(h.f, h.req, h.res, h.u, h.body);
    return take.length;
  }

  requests(filter) {
    return filter ? this.log.filter(filter) : this.log.slice();
  }

  clearLog() {
    this.log = [];
  }

  get url() {
    return `http://${this.host}:${this.port}`;
  }

  // ---- HTTP ----
  send(res, status, body, type) {
    if (res.writableEnded || res.destroyed) return;
    const buf = Buffer.isBuffer(body) ? body : Buffer.from(body === undefined ? '' : String(body), 'utf8');
    res.shouldKeepAlive = false;
    res.statusCode = status;
    res.setHeader('Content-Type', type || 'application/json');
    res.setHeader('Content-Length', String(buf.length));
    res.setHeader('Connection', 'close');
    res.setHeader('Cache-Control', 'no-store');
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.end(buf);
  }

  json(res, status, obj) {
    this.send(res, status, JSON.stringify(obj), 'application/json');
  }

  onRequest(req, res, viaControl) {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size <= 1 << 20) chunks.push(c);
    });
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      let u;
      try {
        u = new URL(req.url, 'http://127.0.0.1');
      } catch (e) {
        this.send(res, 400, '{"error":"bad request line"}');
        return;
      }
      if (u.pathname.startsWith('/__devd/')) {
        this.onControl(req, res, u, body).catch((e) => this.json(res, 500, { error: String(e && e.message || e) }));
        return;
      }
      if (viaControl) {
        this.json(res, 404, { error: 'control port serves /__devd/ only' });
        return;
      }
      this.log.push({
        seq: ++this.seq,
        time: new Date().toISOString(),
        method: req.method,
        url: req.url,
        path: u.pathname,
        query: Object.fromEntries(u.searchParams),
        httpVersion: req.httpVersion,
        rawHeaders: req.rawHeaders.slice(),
        headers: Object.assign({}, req.headers),
        body,
      });
      if (this.log.length > 5000) this.log.splice(0, this.log.length - 5000);
      const f = this.takeForce(req.method, u.pathname, u.searchParams);
      if (f) {
        res.once('finish', () => { f.sent += 1; });
        const act = () => {
          if (f.silent) {
            this.silent.add(res);
            return;
          }
          if (f.hold) {
            this.held.push({ req, res, u, body, f });
            return;
          }
          this.answerForced(f, req, res, u, body);
        };
        if (f.delayMs) this.later(f.delayMs, act);
        else act();
        return;
      }
      this.route(req, res, u, body);
    });
  }

  answerForced(f, req, res, u, body) {
    if (f.close) {
      req.socket.destroy();
      return;
    }
    if (f.status !== undefined) {
      const b = f.body === undefined ? JSON.stringify({ error: 'forced ' + f.status })
        : (typeof f.body === 'string' ? f.body : JSON.stringify(f.body));
      this.send(res, f.status, b, f.contentType || 'application/json');
      return;
    }
    this.route(req, res, u, body);
  }

  async onControl(req, res, u, body) {
    let b = {};
    if (body) {
      try {
        b = JSON.parse(body);
      } catch (e) {
        this.json(res, 400, { error: 'control bodies are JSON' });
        return;
      }
    }
    const what = u.pathname.slice('/__devd/'.length);
    switch (what) {
      case 'state':
        this.json(res, 200, {
          token: this.token, port: this.port, controlPort: this.controlPort, dataDir: this.dataDir,
          down: this.down, status: this.statusBody(), forces: this.forces.map((f) => Object.assign({}, f, { times: f.times === Infinity ? null : f.times })),
        });
        return;
      case 'token':
        this.json(res, 200, { token: this.rotateToken(b.token, b.write !== false) });
        return;
      case 'force':
        this.force(b);
        this.json(res, 200, { ok: true });
        return;
      case 'unforce':
        this.unforce(b.path);
        this.json(res, 200, { ok: true });
        return;
      case 'down':
        this.json(res, 200, { ok: true });
        res.on('finish', () => this.goDown(b.ms));
        if (res.writableFinished) this.goDown(b.ms);
        return;
      case 'up':
        await this.comeUp();
        this.json(res, 200, { ok: true });
        return;
      case 'ingesting':
        this.setIngesting(b.on !== false);
        this.json(res, 200, { ok: true });
        return;
      case 'status':
        this.setStatus(b);
        this.json(res, 200, { ok: true, status: this.statusBody() });
        return;
      case 'set':
        for (const k of ['team', 'circles', 'circleRemote', 'channels', 'ai', 'default_backend', 'handle',
          'privacy', 'searchDegraded', 'publishErrors', 'schedule', 'providers', 'installMs', 'oldConfig']) {
          if (k in b) this.state[k] = b[k];
        }
        this.json(res, 200, { ok: true });
        return;
      case 'config-file':
        this.json(res, 200, { ok: true, config: this.editConfigFile(b.set, b.remove) });
        return;
      case 'log': {
        const since = Number(u.searchParams.get('since') || 0);
        this.json(res, 200, { entries: this.log.filter((e) => e.seq > since) });
        return;
      }
      case 'log/clear':
        this.clearLog();
        this.json(res, 200, { ok: true });
        return;
      case 'release':
        this.json(res, 200, { ok: true, released: this.release(b.path, b.query) });
        return;
      case 'report':
        for (const k of ['resume', 'summaryMs', 'deliveryErrors', 'shareCard']) {
          if (k in b) this.state[k] = b[k];
        }
        if ('ingestMs' in b) this.ingestMs = Number(b.ingestMs);
        if ('now' in b) this.setNow(b.now);
        this.json(res, 200, { ok: true });
        return;
      case 'record':
        this.record(b);
        this.json(res, 200, { ok: true });
        return;
      case 'finish-ingest':
        this.finishIngest();
        this.json(res, 200, { ok: true, status: this.statusBody() });
        return;
      case 'deliveries':
        this.json(res, 200, { entries: this.deliveries });
        return;
      default:
        this.json(res, 404, { error: 'unknown control ' + what });
    }
  }

  statusBody() {
    const s = {
      ok: true,
      version: this.state.version,
      ingesting: this.state.ingesting,
      schedule: this.state.schedule,
      schedule_last_sent: this.state.schedule_last_sent,
    };
    if (this.state.lastIngestAt) s.lastIngestAt = this.state.lastIngestAt;
    return s;
  }

  route(req, res, u, body) {
    const m = req.method;
    const p = u.pathname;
    const q = u.searchParams;
    if (m === 'OPTIONS') {
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST');
      res.setHeader('Access-Control-Allow-Headers', 'content-type');
      this.send(res, 204, '');
      return;
    }
    if ((m === 'GET' || m === 'HEAD') && STATIC[p]) {
      const [file, type] = STATIC[p];
      let data;
      try {
        data = fs.readFileSync(path.join(this.webDir, file));
      } catch (e) {
        this.send(res, 404, 'not found', 'text/plain');
        return;
      }
      if (file === 'index.html') res.setHeader('Content-Security-Policy', CSP);
      this.send(res, 200, data, type);
      return;
    }
    if (m === 'GET' && p === '/status') {
      this.json(res, 200, this.statusBody());
      return;
    }
    if (q.get('token') !== this.token) {
      this.json(res, 403, { error: 'invalid or missing token' });
      return;
    }
    const key = m + ' ' + p;
    const handler = ROUTES[key];
    if (!handler) {
      this.json(res, 404, { error: 'not found: ' + key });
      return;
    }
    let parsed = null;
    if (m === 'POST' && body !== '') {
      try {
        parsed = JSON.parse(body);
      } catch (e) {
        this.json(res, 400, { error: 'body is not JSON' });
        return;
      }
    }
    const out = handler.call(this, q, parsed, body);
    const reply = (o) => {
      if (o.text !== undefined) this.send(res, o.status || 200, o.text, o.type || 'text/plain; charset=utf-8');
      else this.json(res, o.status || 200, o.json);
    };
    // A slow operation answers when it is done.
    if (out.finish) this.later(out.afterMs, () => reply(out.finish()));
    else reply(out);
  }

  // ---- facts ----
  facts(kind, dateKey) {
    const anchor = parseDayKey(dateKey) || this.now();
    const { from, to } = periodOf(kind, anchor);
    const totals = { sessions: 0, active_minutes: 0, commits: 0, additions: 0, deletions: 0 };
    const perDay = {};
    const byProject = new Map();
    for (let d = new Date(from); d < to; d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) {
      const key = dayKey(d);
      const day = this.sample.days[key] || [];
      const pd = { sessions: 0, commits: 0, active_minutes: 0 };
      for (const rec of day) {
        let pr = byProject.get(rec.name);
        if (!pr) {
          pr = { name: rec.name, active_minutes: 0, sessions_n: 0, commits_n: 0, additions: 0, deletions: 0, commits: [], sessions: [] };
          byProject.set(rec.name, pr);
        }
        pr.active_minutes += rec.active_minutes;
        pr.sessions_n += rec.sessions.length;
        pr.commits_n += rec.commits.length;
        pr.additions += rec.additions;
        pr.deletions += rec.deletions;
        pr.commits.push(...rec.commits);
        pr.sessions.push(...rec.sessions);
        pd.sessions += rec.sessions.length;
        pd.commits += rec.commits.length;
        pd.active_minutes += rec.active_minutes;
      }
      totals.sessions += pd.sessions;
      totals.commits += pd.commits;
      totals.active_minutes += pd.active_minutes;
      perDay[key] = pd;
    }
    const projects = [...byProject.values()].sort((a, b) => b.active_minutes - a.active_minutes).map((pr) => {
      totals.additions += pr.additions;
      totals.deletions += pr.deletions;
      const commits = pr.commits.slice().reverse().slice(0, 20);
      const sessions = pr.sessions.slice().reverse().slice(0, 6);
      return Object.assign({}, pr, {
        commits,
        commits_more: Math.max(0, pr.commits.length - commits.length),
        sessions,
        sessions_more: Math.max(0, pr.sessions.length - sessions.length),
      });
    });
    const facts = {
      range: { from: from.toISOString(), to: to.toISOString(), kind },
      totals,
      projects,
      generated_at: new Date().toISOString(),
    };
    if (kind !== 'day') facts.per_day = perDay;
    return facts;
  }

  summary(kind, facts) {
    if (this.state.ai.provider === 'off') return { ai: 'off' };
    if (this.state.resume === 'unavailable') return { ai: 'unavailable' };
    const t = facts.totals;
    const top = facts.projects.slice(0, 3);
    const word = kind === 'day' ? 'Today' : kind === 'week' ? 'This week' : 'This month';
    const short = top.length
      ? `${word} went mostly into ${top[0].name}: ${counted(t.commits, 'commit')} over ${counted(t.sessions, 'session')}.`
      : `${word} was quiet — nothing recorded yet.`;
    const brief = top.map((pr) => `- **${pr.name}**: ${pr.commits[0] ? pr.commits[0].subject : 'exploration and reading'}`).join('\n');
    return { ai: 'claude-cli', short, brief, generated_at: new Date().toISOString(), model: this.state.ai.model || 'sonnet' };
  }

  markdown(kind, facts) {
    const t = facts.totals;
    const lines = [`# zoltmarigold — ${kind} report`, '',
      `${counted(t.sessions, 'session')} · ${counted(t.active_minutes, 'active minute')} · ${counted(t.commits, 'commit')} · +${t.additions} −${t.deletions}`, ''];
    for (const pr of facts.projects) {
      lines.push(`## ${pr.name}`, '');
      for (const c of pr.commits.slice(0, 8)) lines.push(`- \`${c.sha}\` ${c.subject}`);
      lines.push('');
    }
    return lines.join('\n');
  }
}

// A newcomer reads these texts first: "1 commit", "0 commits", "2 commits".
function counted(n, noun) {
  return n + ' ' + noun + (n === 1 ? '' : 's');
}

function kindOf(q) {
  const r = q.get('range');
  return r === 'week' || r === 'month' ? r : 'day';
}

const CIRCLE_NAME = /^[a-z0-9-]+$/;

const ROUTES = {
  'GET /view'(q) {
    const kind = kindOf(q);
    const facts = this.facts(kind, q.get('date'));
    const on = this.state.ai.provider !== 'off';
    const pending = on && this.state.resume === 'pending';
    return { json: { facts, summary: on && !pending ? this.summary(kind, facts) : null, ai: on ? 'on' : 'off', summary_pending: pending } };
  },
  'GET /report'(q) {
    const kind = kindOf(q);
    const facts = this.facts(kind, q.get('date'));
    if (q.get('format') === 'md') return { text: this.markdown(kind, facts), type: 'text/markdown; charset=utf-8' };
    return { json: facts };
  },
  'GET /summary'(q) {
    const kind = kindOf(q);
    const pending = this.state.resume === 'pending' && this.state.ai.provider !== 'off';
    const summary = this.summary(kind, this.facts(kind, q.get('date')));
    if (!pending) return { json: summary };
    return { afterMs: this.state.summaryMs, finish: () => ({ json: summary }) };
  },
  'GET /card/today'(q) {
    if (!this.state.shareCard) return { status: 404, json: { error: 'no card yet — run zolt share' } };
    if (q.get('format') === 'b64') {
      return { json: { b64: this.png.toString('base64'), path: path.join(this.dataDir || '/tmp', 'cards', dayKey(this.now()) + '.png') } };
    }
    return { text: this.png, type: 'image/png' };
  },
  'POST /ingest'() {
    const before = this.state.lastIngestAt || null;
    const queued = this.state.ingesting;
    if (queued) this.ingestQueued += 1;
    else this.startIngestRun();
    return { status: 202, json: { lastIngestAt: before, queued } };
  },
  'POST /deliver/today'() {
    const sent = this.state.channels.slice();
    const errors = this.state.deliveryErrors.slice();
    this.deliveries.push({ at: new Date().toISOString(), day: dayKey(this.now()), sent, errors });
    return { json: { sent, errors } };
  },
  'GET /team/report'(q) {
    if (!this.state.team) return { status: 404, json: { error: 'no team configured' } };
    return { json: this.sample.team(kindOf(q)) };
  },
  'GET /friends'(q) {
    if (!this.state.circles.length) return { status: 404, json: { error: 'no circle yet' } };
    const days = Math.max(1, Number(q.get('days')) || 2);
    const now = new Date();
    const oldest = dayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - (days - 1), 12));
    const feed = this.sample.friends();
    feed.entries = feed.entries.filter((e) => e.day >= oldest);
    // refresh=0 asks for the cache, refresh=1 for a fresh fetch from the circles.
    feed.cached = q.get('refresh') !== '1';
    return { json: feed };
  },
  'GET /friends/state'() {
    return { json: { circles: this.state.circles, default_backend: this.state.default_backend, handle: this.state.handle } };
  },
  'GET /friends/invite'() {
    const c = this.state.circles[0];
    if (!c) return { status: 404, json: { error: 'no circle yet' } };
    if (!this.state.circleRemote) return { status: 409, json: { name: c.name, dir: path.join(this.dataDir || '/tmp', 'circles', c.name) } };
    const link = 'zolt://join/' + crypto.createHash('sha1').update(c.name).digest('hex').slice(0, 16);
    return { json: { name: c.name, link, qr_svg: qrSvg(link), backend: c.backend } };
  },
  'POST /friends/manage'(q, b) {
    const c = b && this.state.circles.find((x) => x.name === b.circle);
    if (!c) return { status: 404, json: { error: 'no such circle' } };
    if (b.action === 'leave') this.state.circles = this.state.circles.filter((x) => x !== c);
    else if (b.action === 'pause') c.publish = false;
    else if (b.action === 'resume') c.publish = true;
    else return { status: 400, json: { error: 'unknown action' } };
    return { json: { ok: true } };
  },
  'POST /friends/create'(q, b) {
    const name = b && typeof b.name === 'string' ? b.name.trim() : '';
    if (!CIRCLE_NAME.test(name)) return { status: 400, json: { error: 'circle names use a-z, 0-9 and dashes' } };
    if (this.state.circles.some((x) => x.name === name)) return { status: 400, json: { error: `a circle named ${name} exists` } };
    let backend;
    if (b.supabase !== undefined) {
      const sb = b.supabase;
      if (!sb || typeof sb.url !== 'string' || !sb.url || typeof sb.anonKey !== 'string' || !sb.anonKey) {
        return { status: 400, json: { error: 'supabase needs url and anonKey' } };
      }
      backend = 'supabase';
    } else if (b.remote !== undefined) {
      if (typeof b.remote !== 'string' || !b.remote) return { status: 400, json: { error: 'remote must be a git URL' } };
      backend = 'git';
    } else if (this.state.default_backend) {
      backend = this.state.default_backend;
    } else {
      // No hosted storage: a git circle in a local folder that needs a remote before it can be shared.
      this.state.circles.push({ name, backend: 'git', publish: true });
      return { json: { name, backend: 'git', needsRemote: true, dir: path.join(this.dataDir || '/tmp', 'circles', name) } };
    }
    this.state.circles.push({ name, backend, publish: true });
    const link = 'zolt://join/' + crypto.createHash('sha1').update(name).digest('hex').slice(0, 16);
    return { json: { name, backend, invite: { link, qr_svg: qrSvg(link) } } };
  },
  'POST /friends/join'(q, b) {
    const invite = b && typeof b.invite === 'string' ? b.invite.trim().replace(/^zolt:\/\/join\//i, '') : '';
    if (!/^[0-9a-zA-Z_-]{4,}$/.test(invite)) return { status: 400, json: { error: 'that invite is not valid' } };
    const name = 'circle-' + invite.slice(0, 6).toLowerCase();
    if (!this.state.circles.some((x) => x.name === name)) this.state.circles.push({ name, backend: 'supabase', publish: true });
    return { json: { name, handle: (b.handle && String(b.handle)) || this.state.handle } };
  },
  'POST /friends/publish'() {
    if (!this.state.circles.length) return { status: 404, json: { error: 'no circle to publish to' } };
    const results = this.state.circles.filter((c) => c.publish !== false).map((c) => {
      const error = this.state.publishErrors[c.name];
      return error ? { circle: c.name, error } : { circle: c.name };
    });
    return { json: { results } };
  },
  'GET /search'(q) {
    if (this.state.searchDegraded) return { json: { degraded: true, rows: [] } };
    const text = (q.get('q') || '').trim().toLowerCase();
    const rows = text ? this.sample.searchRows.filter((r) => r.content.toLowerCase().includes(text)).slice(0, 30) : [];
    return { json: { degraded: false, rows } };
  },
  'GET /privacy'() {
    return { json: { events: this.state.privacy } };
  },
  'GET /config'() {
    return { json: this.configBody() };
  },
  'POST /config'(q, b) {
    if (!b || typeof b !== 'object' || Array.isArray(b)) return { status: 400, json: { error: 'expected a JSON object' } };
    const err = (error) => ({ status: 400, json: { error } });
    const webhookKeys = ['discord_webhook', 'slack_webhook', 'telegram'].filter((k) => b[k] !== undefined);
    if (this.state.oldConfig && webhookKeys.length) {
      return err(`unknown key "${webhookKeys[0]}" — expected "schedule" or "ai"`);
    }
    if (b.schedule !== undefined) {
      const s = b.schedule;
      if (!s || !/^\d{2}:\d{2}$/.test(s.time || '') || typeof s.deliver !== 'string' || !/^[a-z][a-z-]*$/.test(s.deliver)) {
        return err('schedule needs time HH:MM and a deliver channel');
      }
    }
    for (const k of ['discord_webhook', 'slack_webhook']) {
      if (b[k] !== undefined && (typeof b[k] !== 'string' || !b[k].startsWith('https://'))) return err(`${k} must be an https:// URL`);
    }
    if (b.telegram !== undefined && !(b.telegram && typeof b.telegram.bot_token === 'string' && b.telegram.bot_token &&
        typeof b.telegram.chat_id === 'string' && b.telegram.chat_id)) {
      return err('telegram needs bot_token and chat_id');
    }
    let prov = null;
    if (b.ai !== undefined) {
      const a = b.ai;
      prov = a && this.state.providers.find((p) => p.id === a.provider);
      if (!prov) return err('unknown provider');
      const keptKey = this.state.ai.has_api_key && this.state.ai.provider === prov.id;
      if ((prov.needs || []).includes('api_key') && !a.api_key && !keptKey) return err(`${prov.label} needs an API key`);
      if ((prov.needs || []).includes('base_url') && !a.base_url) return err(`${prov.label} needs a server address`);
    }
    if (b.schedule === undefined && !webhookKeys.length && !prov) return err('no valid change in the request');
    if (b.schedule !== undefined) this.state.schedule = { time: b.schedule.time, deliver: b.schedule.deliver };
    const addChannel = (c) => {
      if (!this.state.channels.includes(c)) this.state.channels.push(c);
    };
    if (b.discord_webhook !== undefined) addChannel('discord');
    if (b.slack_webhook !== undefined) addChannel('slack');
    if (b.telegram !== undefined) addChannel('telegram');
    if (prov) {
      const a = b.ai;
      this.state.ai = {
        provider: prov.id,
        model: typeof a.model === 'string' ? a.model : '',
        base_url: typeof a.base_url === 'string' ? a.base_url : '',
        has_api_key: !!a.api_key || (this.state.ai.has_api_key && this.state.ai.provider === prov.id),
      };
    }
    const out = this.configBody();
    out.ok = true;
    return { json: out };
  },
  'POST /ai/install'(q, b) {
    const prov = b && this.state.providers.find((p) => p.id === b.provider);
    if (!prov || !prov.cli) return { status: 400, json: { error: 'nothing to install for that provider' } };
    return {
      afterMs: this.state.installMs,
      finish: () => {
        prov.cli.installed = true;
        return { json: { ok: true, after_install: prov.cli.after_install } };
      },
    };
  },
  'POST /ai/test'(q, b) {
    const prov = b && this.state.providers.find((p) => p.id === b.provider);
    if (!prov) return { status: 400, json: { error: 'unknown provider' } };
    if (prov.id === 'off') return { status: 400, json: { error: 'AI is off' } };
    if (prov.cli && !prov.cli.installed) return { json: { ok: false, error: `${prov.cli.command} is not installed` } };
    const tool = prov.id === 'auto' ? this.state.providers.find((p) => p.cli && p.cli.installed) : prov;
    if (!tool) return { json: { ok: false, error: 'no supported CLI is installed' } };
    return { json: { ok: true, provider_label: tool.label, model: b.model || tool.defaultModel || '', ms: 1840 } };
  },
};

Devd.prototype.configBody = function configBody() {
  const installed = this.state.providers.filter((p) => p.cli && p.cli.installed);
  const auto = this.state.providers.find((p) => p.id === 'auto');
  if (auto) {
    auto.automatic = {
      installed_ids: installed.map((p) => p.id),
      preferred_id: installed[0] ? installed[0].id : null,
      preferred_label: installed[0] ? installed[0].label : null,
      recommended_install_id: (auto.automatic && auto.automatic.recommended_install_id) || 'claude-cli',
    };
  }
  return {
    schedule: this.state.schedule,
    ai_providers: this.state.providers,
    ai: this.state.ai,
    channels: this.state.channels.slice(),
  };
};

function defaultProviders() {
  return [
    { id: 'off', label: 'Off — facts only', hint: 'No résumé; the report shows the facts alone.', needs: [], models: [], defaultModel: '' },
    { id: 'auto', label: 'Automatic', hint: 'Tries your installed AI CLIs in order.', needs: [], models: [], defaultModel: '' },
    {
      id: 'claude-cli', label: 'Claude Code', hint: 'Uses the claude command you are signed in to.', needs: [],
      models: ['sonnet', 'haiku', 'opus'], defaultModel: 'sonnet',
      cli: { installed: true, docs_url: 'https://docs.anthropic.com/en/docs/claude-code', command: 'claude', after_install: 'run claude once to sign in' },
    },
    {
      id: 'codex-cli', label: 'Codex CLI', hint: 'Uses the codex command.', needs: [], models: ['gpt-5-mini', 'gpt-5'], defaultModel: 'gpt-5-mini',
      cli: { installed: false, docs_url: 'https://github.com/openai/codex', command: 'codex', after_install: 'run codex login once to sign in' },
    },
    {
      id: 'anthropic', label: 'Anthropic API', hint: 'Your own API key.', needs: ['api_key'],
      models: ['claude-sonnet-4-5', 'claude-haiku-4-5'], defaultModel: 'claude-haiku-4-5',
    },
    {
      id: 'openai-compatible', label: 'OpenAI-compatible server', hint: 'Ollama, LM Studio or any server speaking that API.',
      needs: ['base_url'], optional: ['api_key'], models: [], defaultModel: '', modelPlaceholder: 'llama3.1:8b',
      baseUrlPlaceholder: 'http://127.0.0.1:11434/v1',
    },
  ];
}

async function startDevd(opts) {
  const d = new Devd(opts || {});
  await d.start();
  return d;
}

function parseArgs(argv) {
  const env = process.env;
  const o = {
    port: env.DEVD_PORT ? Number(env.DEVD_PORT) : 6684,
    host: env.DEVD_HOST || '127.0.0.1',
    dataDir: env.DEVD_DATA_DIR || null,
    token: env.DEVD_TOKEN || null,
    controlPort: env.DEVD_CONTROL_PORT ? Number(env.DEVD_CONTROL_PORT) : null,
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => argv[++i];
    if (a === '--port') o.port = Number(next());
    else if (a === '--host') o.host = next();
    else if (a === '--data-dir') o.dataDir = next();
    else if (a === '--token') o.token = next();
    else if (a === '--control-port') o.controlPort = Number(next());
    else if (a === '--web-dir') o.webDir = next();
    else if (a === '--ingest-ms') o.ingestMs = Number(next());
    else if (a === '--install-ms') o.installMs = Number(next());
    else if (a === '--auto-ingest') o.autoIngest = true;
    else if (a === '--quiet') o.quiet = true;
    else if (a === '--help' || a === '-h') {
      process.stdout.write('usage: devd.js [--port N] [--host H] [--data-dir DIR] [--token T] [--control-port N] ' +
        '[--web-dir DIR] [--ingest-ms N] [--install-ms N] [--auto-ingest] [--quiet]\n');
      process.exit(0);
    } else {
      process.stderr.write(`devd: unknown argument ${a}\n`);
      process.exit(2);
    }
  }
  return o;
}

if (require.main === module) {
  const opts = parseArgs(process.argv.slice(2));
  startDevd(opts).then((d) => {
    const stop = () => d.close().then(() => process.exit(0));
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
  }, (e) => {
    process.stderr.write(`devd: cannot start: ${e.message}\n`);
    process.exit(1);
  });
}

module.exports = { startDevd, Devd, CSP };
