// Shared harness of the page tests: Debian's Chromium through playwright-core, devd in process,
// and a recording stand-in for the shell's global object (window.zoltShell).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');
const { startDevd } = require('../../tools/devd/devd.js');

const LAUNCH_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(fn, what, timeout = 5000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > end) throw new Error('timed out waiting for ' + (what || fn.toString()) + ' (last: ' + JSON.stringify(last) + ')');
    await sleep(20);
  }
}

let browserPromise = null;

// One browser per test file; contexts are new and empty per test.
async function browser() {
  if (!browserPromise) {
    // launch() gives the browser a new, empty user-data dir of its own.
    browserPromise = chromium.launch({ headless: true, executablePath: '/usr/bin/chromium', args: LAUNCH_ARGS });
  }
  return browserPromise;
}

async function closeBrowser() {
  if (browserPromise) {
    const b = await browserPromise;
    await b.close();
    browserPromise = null;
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
        let res;
        try {
          res = await fetch(location.origin + args.path, {
            method: args.method,
            body: args.body === null || args.body === undefined ? undefined : args.body,
            headers: args.body === null || args.body === undefined ? {} : { 'content-type': 'application/json' },
          });
        } catch (e) {
          throw 'daemon unreachable: Connection refused';
        }
        return { status: res.status, body: await res.text() };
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

// Opens the dashboard. opts: d (devd), shell (true or stub config), hash, clock (time to install),
// storage (local-storage items to put in place before the page runs), platform (navigator.platform).
async function openPage(d, opts) {
  const o = opts || {};
  const b = await browser();
  const context = await b.newContext({ timezoneId: 'Europe/Berlin', locale: 'en-US' });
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
    await page.addInitScript(shellStub, typeof o.shell === 'object' ? o.shell : {});
  }
  if (o.clock !== undefined) await page.clock.install({ time: o.clock });
  await page.goto(d.url + '/index.html' + (o.hash || ''));
  const t = {
    page, context, problems,
    close: () => context.close(),
    ready: () => page.evaluate(() => appReady),
    gateView: () => page.evaluate(() => gateView),
    current: () => page.evaluate(() => currentPanel),
    invokes: (name) => page.evaluate((n) => window.__stub.log.filter((e) => !n || e.name === n), name),
    emit: (event, payload) => page.evaluate(([e, p]) => window.__stub.emit(e, p), [event, payload]),
    waitReady: () => until(() => page.evaluate(() => appReady === true), 'appReady'),
  };
  return t;
}

function statusGets(d) {
  return d.requests((e) => e.method === 'GET' && e.path === '/status').length;
}

module.exports = { browser, closeBrowser, devd, openPage, until, sleep, statusGets, LAUNCH_ARGS };
