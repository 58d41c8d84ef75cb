// Shared harness of the page tests: Debian's Chromium through playwright-core, devd in process,
// and a recording stand-in for the shell's global object (window.zoltShell).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');
const http = require('http');
const { startDevd, CSP } = require('../../tools/devd/devd.js');

const WEB_DIR = path.join(__dirname, '..', '..', 'web');
const TYPES = { 'index.html': 'text/html; charset=utf-8', 'app.js': 'text/javascript; charset=utf-8', 'style.css': 'text/css; charset=utf-8' };

const LAUNCH_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long any wait on a page, the browser or devd may take before it counts as hung, in ms; only a
// hang reaches it. On a machine kept busy by other work what a test waits for may come very late.
const GUARD = 600000;

async function until(fn, what) {
  const end = Date.now() + GUARD;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > end) throw new Error('timed out after ' + GUARD / 1000 + ' s waiting for ' + (what || fn.toString()) + ' (last: ' + JSON.stringify(last) + ')');
    await sleep(20);
  }
}

// Resolves once a page in shell mode has had the answer of every daemon call it made that matches
// { path, method, query } as a force of devd's does (a path alone: every call to it, whatever its
// query). The page takes an answer in promise continuations of the stand-in's reply, which run in the
// task that records it there; seen from a later task, as an evaluate is, all the page does with the
// answer is done.
function callsAnswered(t, match, what) {
  const m = typeof match === 'string' ? { path: match } : { path: match.path, method: match.method, query: match.query };
  return until(() => t.page.evaluate((x) => window.__stub.log.every((e) => {
    if (e.name !== 'daemon_request' || 'result' in e || 'error' in e) return true;
    const u = new URL(e.args.path, 'http://daemon');
    return u.pathname !== x.path || (x.method && x.method !== e.args.method) ||
      Object.entries(x.query || {}).some(([k, v]) => u.searchParams.get(k) !== v);
  }), m), what + ' taken by the page');
}

// Resolves once devd has written the answers force f shaped (count of them) and the page has had them.
async function answersHandled(t, f, what, count = 1) {
  await until(() => f.sent >= count, what + ' sent by devd');
  await callsAnswered(t, f, what);
}

// Resolves once no fade or transition runs and two frames have been drawn, so what is measured next
// is where it rests. Endless animations (spinners) move no layout and are left out. Needs the page's
// frames to run: not on a paused clock.
function still(page, what) {
  return until(() => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() =>
    resolve(document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getComputedTiming().iterations === Infinity)))))),
  what || 'the fades to end');
}

// The stand-in for the program's page store: serves web/ under the CSP and nothing else (every
// other request loses its connection), so a page opened from here finds no daemon at its origin.
let pageServer = null;
async function pages() {
  if (!pageServer) {
    pageServer = http.createServer((req, res) => {
      const name = new URL(req.url, 'http://x').pathname.replace(/^\/$/, '/index.html').slice(1);
      if (!TYPES[name]) {
        req.socket.destroy();
        return;
      }
      const body = fs.readFileSync(path.join(WEB_DIR, name));
      const headers = { 'Content-Type': TYPES[name], 'Content-Length': body.length, Connection: 'close' };
      if (name === 'index.html') headers['Content-Security-Policy'] = CSP;
      res.writeHead(200, headers);
      res.end(body);
    });
    await new Promise((r) => pageServer.listen(0, '127.0.0.1', r));
  }
  return 'http://127.0.0.1:' + pageServer.address().port;
}

// The native proxy's part for the stand-in: one HTTP exchange with devd from Node.
function daemonExchange(port, method, p, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: p, agent: false,
      headers: body === null || body === undefined ? {} : { 'Content-Type': 'application/json' } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', () => reject('daemon unreachable: connection reset'));
    });
    req.on('error', (e) => reject('daemon unreachable: ' + (e.code === 'ECONNREFUSED' ? 'Connection refused' : e.message)));
    if (body !== null && body !== undefined) req.write(body);
    req.end();
  });
}

let browserPromise = null;

// One browser per test file; contexts are new and empty per test.
async function browser() {
  if (!browserPromise) {
    // launch() gives the browser a new, empty user-data dir of its own.
    browserPromise = chromium.launch({ headless: true, executablePath: '/usr/bin/chromium', args: LAUNCH_ARGS, timeout: GUARD });
  }
  return browserPromise;
}

async function closeBrowser() {
  if (browserPromise) {
    const b = await browserPromise;
    await b.close();
    browserPromise = null;
  }
  if (pageServer) {
    await new Promise((r) => pageServer.close(r));
    pageServer = null;
  }
}

async function devd(opts) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zolt-devd-'));
  const d = await startDevd(Object.assign({ port: 0, dataDir, quiet: true, ingestMs: 50 }, opts || {}));
  const close = d.close.bind(d);
  d.close = async () => {
    await close();
    fs.rmSync(dataDir, { recursive: true, force: true });
  };
  return d;
}

// The stand-in for the shell's global object, injected before any page script.
function shellStub(config) {
  const stub = {
    log: [],
    answers: config.answers || {},
    listeners: {},
    forwardPort: config.forwardPort,
  };
  window.__stub = stub;
  const answer = async (name, args) => {
    const a = stub.answers[name];
    if (a && typeof a === 'object' && 'reject' in a) throw a.reject;
    if (a && typeof a === 'object' && 'resolve' in a) return a.resolve;
    switch (name) {
      case 'daemon_request': {
        if (stub.answers.daemonBodies && stub.answers.daemonBodies[args.path.split('?')[0]] !== undefined) {
          return { status: 200, body: stub.answers.daemonBodies[args.path.split('?')[0]] };
        }
        const r = await window.__daemonRequest(args.method, args.path, args.body === undefined ? null : args.body);
        if (r.error) throw r.error;
        return r;
      }
      case 'read_daemon_token':
        return window.__readDaemonConfig();
      case 'tray_shortcut':
        return 'CmdOrCtrl+Shift+N';
      case 'take_pending_join':
        return null;
      case 'start_daemon':
      case 'hide_window':
      case 'open_external':
      case 'set_tray_summary':
        return null;
      default:
        throw 'Command ' + name + ' not found';
    }
  };
  window.zoltShell = {
    invoke(name, args) {
      const entry = { name, args: args === undefined ? {} : JSON.parse(JSON.stringify(args)), at: Date.now() };
      stub.log.push(entry);
      return answer(name, args || {}).then((v) => {
        entry.result = v === undefined ? null : v;
        return entry.result;
      }, (e) => {
        entry.error = e;
        throw e;
      });
    },
    listen(event, handler) {
      (stub.listeners[event] = stub.listeners[event] || []).push(handler);
      return Promise.resolve(() => {
        stub.listeners[event] = stub.listeners[event].filter((h) => h !== handler);
      });
    },
    appVersion() {
      return Promise.resolve('0.2.1');
    },
  };
  stub.emit = (event, payload) => {
    for (const h of stub.listeners[event] || []) h(payload === undefined ? null : payload);
    return (stub.listeners[event] || []).length;
  };
}

// The daemon's fixed address, as a page in a plain browser calls it.
const DAEMON_ADDRESS = 'http://127.0.0.1:6684';

// Carries the page's calls to the daemon's address over to devd on its own port; while devd is down
// the page sees a refused connection, as it would from the real daemon.
async function routeDaemon(page, d) {
  await page.route(DAEMON_ADDRESS + '/**', async (route) => {
    const url = new URL(route.request().url());
    let response;
    try {
      response = await route.fetch({ url: 'http://127.0.0.1:' + d.port + url.pathname + url.search, maxRedirects: 0, timeout: GUARD });
    } catch (e) {
      await route.abort('connectionrefused').catch(() => {});
      return;
    }
    await route.fulfill({ response }).catch(() => {});
  });
}

// Opens the dashboard. opts: d (devd), shell (true or stub config), hash, clock (the page's time: the
// clock stands still there until the test moves it), storage (local-storage items to put in place
// before the page runs), platform (navigator.platform), from ('pages' or 'devd': the page's origin).
// Outside the shell the page's calls to 127.0.0.1:6684 reach d.
async function openPage(d, opts) {
  const o = opts || {};
  const b = await browser();
  const context = await b.newContext({ timezoneId: 'Europe/Berlin', locale: 'en-US' });
  // Every action and navigation waits on the page: the guard is theirs too.
  context.setDefaultTimeout(GUARD);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push('pageerror: ' + e.message));
  page.on('console', (m) => {
    if (m.type() !== 'error' && m.type() !== 'warning') return;
    const t = m.text();
    // A refused connection while devd is down is the network's report, not a page fault.
    if (/Failed to load resource|net::ERR_/.test(t)) return;
    problems.push(m.type() + ': ' + t);
  });
  if (o.platform) {
    await page.addInitScript((p) => {
      Object.defineProperty(Navigator.prototype, 'platform', { get: () => p, configurable: true });
    }, o.platform);
  }
  if (o.storage) {
    await page.addInitScript((items) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    }, o.storage);
  }
  if (o.shell) {
    await page.exposeFunction('__readDaemonConfig', () => {
      try {
        const cfg = JSON.parse(fs.readFileSync(path.join(d.dataDir, 'config.json'), 'utf8'));
        return { configFound: true, token: typeof cfg.daemon_token === 'string' ? cfg.daemon_token : null };
      } catch (e) {
        return { configFound: false, token: null };
      }
    });
    await page.exposeFunction('__daemonRequest', (method, p, body) =>
      daemonExchange(d.port, method, p, body).catch((e) => ({ error: String(e) })));
    await page.addInitScript(shellStub, typeof o.shell === 'object' ? o.shell : {});
  }
  await page.addInitScript(() => {
    // Records the gate's views as they are drawn: every replacement of its content, and hiding.
    window.__gateLog = [];
    const sig = (g) => {
      if (g.hidden) return 'hidden';
      if (g.querySelector('.spinner')) return 'checking';
      if (g.querySelector('#gate-manual')) return 'connect';
      if (g.querySelector('.dot.down')) return 'setup';
      return 'other';
    };
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.target.id !== 'gate') continue;
        if (r.type === 'childList' && r.addedNodes.length) window.__gateLog.push(sig(r.target));
        if (r.type === 'attributes' && r.attributeName === 'hidden' && r.target.hidden) window.__gateLog.push('hidden');
      }
    }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
    // Records every text a note shows, with its class, in order: a message that clears itself after
    // a few seconds may be gone before a busy machine's next look.
    window.__notes = [];
    window.__notesRead = 0;
    new MutationObserver((records) => {
      for (const r of records) {
        const el = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
        if (el && el.id && el.classList.contains('note')) window.__notes.push([el.id, el.textContent, el.className]);
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  if (o.clock !== undefined) {
    // Installed a minute early and paused at the time asked for before the page loads, so a slow
    // load can never carry the page's time past it.
    const time = new Date(o.clock).getTime();
    await page.clock.install({ time: time - 60000 });
    await page.clock.pauseAt(time);
  }
  if (!o.shell) await routeDaemon(page, d);
  const requested = [];
  page.on('request', (r) => requested.push({ type: r.resourceType(), url: r.url() }));
  const origin = (o.from || (o.shell ? 'pages' : 'devd')) === 'pages' ? await pages() : d.url;
  await page.goto(origin + '/index.html' + (o.hash || ''));
  const t = {
    page, context, problems,
    close: () => context.close(),
    ready: () => page.evaluate(() => appReady),
    gateView: () => page.evaluate(() => gateView),
    current: () => page.evaluate(() => currentPanel),
    invokes: (name) => page.evaluate((n) => window.__stub.log.filter((e) => !n || e.name === n), name),
    emit: (event, payload) => page.evaluate(([e, p]) => window.__stub.emit(e, p), [event, payload]),
    gateLog: () => page.evaluate(() => window.__gateLog),
    // The addresses of the page's own requests of one kind ('fetch', 'document', …).
    requested: (type) => requested.filter((r) => r.type === type).map((r) => r.url),
    waitView: (v) => until(() => page.evaluate((x) => gateView === x, v), 'gate view ' + v),
    waitReady: () => until(() => page.evaluate(() => appReady === true), 'appReady'),
    // The next time the note with this id shows the text (after those already waited for), or the
    // note reading it now when it was drawn with it; its class.
    waitNote: (id, text) => until(() => page.evaluate(([i, x]) => {
      const k = window.__notes.findIndex((n, j) => j >= window.__notesRead && n[0] === i && n[1] === x);
      if (k >= 0) {
        window.__notesRead = k + 1;
        return window.__notes[k][2];
      }
      const el = document.getElementById(i);
      if (!el || el.textContent !== x) return false;
      window.__notesRead = window.__notes.length;
      return el.className;
    }, [id, text]), id + ' showing ' + JSON.stringify(text)),
  };
  return t;
}

function statusGets(d) {
  return d.requests((e) => e.method === 'GET' && e.path === '/status').length;
}

// The status requests a page in shell mode has sent and had answered or failed; unlike statusGets
// it also counts those that found the daemon down.
function statusCalls(t) {
  return t.page.evaluate(() => window.__stub.log.filter((e) => e.name === 'daemon_request' && e.args.path === '/status' &&
    ('result' in e || 'error' in e)));
}

module.exports = { browser, closeBrowser, devd, openPage, pages, until, callsAnswered, answersHandled, sleep, still, statusGets, statusCalls, GUARD, LAUNCH_ARGS, DAEMON_ADDRESS };
