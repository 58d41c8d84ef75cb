/* zoltmarigold dashboard — the one classic script of the page.
   Every Part is a section of this script and shares its top-level names.
   This file keeps CRLF line ends and is served byte-exact (its hash is in the CSP). */
'use strict';

// ===== Settings =====================================================================

// The product's install page (a setting; path "/install/").
const INSTALL_PAGE_URL = 'https://zoltmarigold.dev/install/';
// The same address as the page shows it: without its scheme and its final slash.
const INSTALL_PAGE_SHOWN = INSTALL_PAGE_URL.replace(/^[a-z]+:\/\//i, '').replace(/\/$/, '');

// Outside the shell the page calls the daemon directly. When the page itself was served by
// a daemon over plain HTTP on the loopback address (the daemon's own origin), that origin is
// the daemon; anywhere else the daemon's fixed address.
const DAEMON_BASE = (location.protocol === 'http:' &&
  (location.hostname === '127.0.0.1' || location.hostname === 'localhost'))
  ? location.origin
  : 'http://127.0.0.1:6684';

// ===== page shell and page helpers ========================================

// The shell's global script object; it exists only inside the program's panel window.
const SHELL = (typeof window.zoltShell === 'object' && window.zoltShell !== null) ? window.zoltShell : null;
// The gate's native buttons and its manual-token default test only that the object exists.
const HAS_SHELL = SHELL !== null;

function canInvoke() {
  return HAS_SHELL && typeof SHELL.invoke === 'function';
}

// Invokes a native command; always a promise, rejecting with the command's error text.
function invoke(name, args) {
  try {
    return Promise.resolve(SHELL.invoke(name, args || {}));
  } catch (e) {
    return Promise.reject(e);
  }
}

// The plain text of a failure, whatever form it took.
function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function $(selector, root) {
  return (root || document).querySelector(selector);
}

const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (c) => ESC_MAP[c]);
}

function fmtInt(n) {
  if (n === null || n === undefined) return 0;
  const v = Number(n);
  if (!Number.isFinite(v)) return 0;
  if (v >= 100000) return Math.round(v / 1000) + 'k';
  if (v >= 10000) return (Math.round(v / 100) / 10).toFixed(1) + 'k';
  return v;
}

function fmtMin(minutes) {
  const v = Math.max(0, Math.round(Number(minutes) || 0));
  if (v < 60) return v + 'm';
  return Math.floor(v / 60) + 'h' + String(v % 60).padStart(2, '0');
}

function dayLabel(iso) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

function relTime(iso) {
  let s = (Date.now() - new Date(iso).getTime()) / 1000;
  if (!(s > 0)) s = 0;
  if (s < 90) return Math.round(s) + 's ago';
  if (s < 5400) return Math.round(s / 60) + 'm ago';
  return Math.round(s / 3600) + 'h ago';
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(String(text));
    return true;
  } catch (e) {
    let area = null;
    try {
      area = document.createElement('textarea');
      area.value = String(text);
      area.setAttribute('readonly', '');
      area.style.position = 'fixed';
      area.style.left = '-9999px';
      document.body.appendChild(area);
      area.select();
      return document.execCommand('copy') === true;
    } catch (e2) {
      return false;
    } finally {
      if (area) area.remove();
    }
  }
}

const LINGER = 12000;
const flashTimers = new WeakMap();

function flash(el, message, cls, duration) {
  if (!el) return;
  const kind = cls === undefined ? 'ok' : cls;
  const ms = duration === undefined ? 3000 : duration;
  el.textContent = message;
  el.setAttribute('class', 'note ' + kind);
  clearTimeout(flashTimers.get(el));
  flashTimers.set(el, setTimeout(() => {
    flashTimers.delete(el);
    el.textContent = '';
  }, ms));
}

// Web links leave the web view: inside the program they open in the user's browser.
if (canInvoke()) {
  document.addEventListener('click', (event) => {
    const start = event.target;
    if (!start || typeof start.closest !== 'function') return;
    const link = start.closest('a');
    if (!link) return;
    const written = link.getAttribute('href') || '';
    if (!/^https?:\/\//i.test(written)) return;
    event.preventDefault();
    invoke('open_external', { url: link.href }).catch(() => {});
  });
}

// ===== daemon access and token ===========================================

let heldToken = '';

function token() {
  return heldToken;
}

function rememberToken(value) {
  heldToken = (value === null || value === undefined) ? '' : String(value);
}

function forgetToken() {
  heldToken = '';
}

// The token rule: every GET but /status carries the held token, added here only.
function withToken(method, path) {
  if (method !== 'GET') return path;
  if (path.split('?')[0] === '/status') return path;
  if (/[?&]token=/.test(path)) return path;
  if (heldToken === '') return path;
  return path + (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(heldToken);
}

// The query suffix a write carries: "?token=" and the held token.
function tokenQuery() {
  return '?token=' + encodeURIComponent(heldToken);
}

async function api(method, path, body) {
  const finalPath = withToken(method, path);
  const hasBody = body !== undefined && body !== null;
  if (canInvoke()) {
    const answer = await invoke('daemon_request', {
      method: method,
      path: finalPath,
      body: hasBody ? String(body) : null,
    });
    if (!answer || typeof answer !== 'object' || typeof answer.status !== 'number') {
      throw 'malformed answer from daemon_request';
    }
    return { status: answer.status, body: typeof answer.body === 'string' ? answer.body : '' };
  }
  const init = { method: method };
  if (hasBody) {
    init.body = String(body);
    init.headers = { 'content-type': 'application/json' };
  }
  const res = await fetch(DAEMON_BASE + finalPath, init);
  return { status: res.status, body: await res.text() };
}

async function apiJson(method, path, body) {
  const answer = await api(method, path, body);
  return { status: answer.status, data: answer.body === '' ? null : JSON.parse(answer.body) };
}

async function daemonReachable() {
  try {
    const answer = await api('GET', '/status');
    return answer.status === 200;
  } catch (e) {
    return false;
  }
}

async function tokenAccepted(t) {
  const text = (t === null || t === undefined) ? '' : String(t);
  try {
    const answer = await api('POST', '/config?token=' + encodeURIComponent(text), '{}');
    return answer.status !== 403;
  } catch (e) {
    return false;
  }
}

async function fetchConfigToken() {
  if (!canInvoke()) return null;
  try {
    const info = await invoke('read_daemon_token');
    const t = info && typeof info === 'object' && typeof info.token === 'string' ? info.token : null;
    return { ok: true, token: t };
  } catch (e) {
    return { ok: false, error: errText(e) };
  }
}

async function connectFromConfig() {
  const cfg = await fetchConfigToken();
  if (!cfg) return { ok: false, error: 'auto-connect only works inside the app — paste the token manually' };
  if (!cfg.ok) return { ok: false, error: cfg.error };
  const candidate = cfg.token === null ? '' : cfg.token;
  if (await tokenAccepted(candidate)) {
    rememberToken(candidate);
    return { ok: true };
  }
  if (!cfg.token) {
    return { ok: false, error: 'no daemon_token in config.json — run "zolt install --yes", then restart the daemon' };
  }
  return {
    ok: false,
    error: 'the token in config.json was rejected — restart the daemon (zolt daemon stop && zolt daemon start) or paste it manually',
  };
}

async function onTokenRejected(noteEl) {
  const result = await connectFromConfig();
  if (result.ok) {
    if (noteEl) flash(noteEl, 'token refreshed — retrying…', 'warn', 3000);
    return true;
  }
  appReady = false;
  showGate('connect', { error: 'The daemon token changed. Reconnect to continue.', manual: !HAS_SHELL });
  return false;
}

// A request of the repair table: on 403 the token is repaired once and the request
// sent once more, its path rebuilt from the new token by makePath; the second answer is final.
async function apiRepaired(method, makePath, body, noteEl) {
  const first = await api(method, makePath(), body);
  if (first.status !== 403) return first;
  if (!(await onTokenRejected(noteEl))) return first;
  return api(method, makePath(), body);
}

// ===== boot and connect gate ==============================================

let appReady = false;
let everReady = false;
let gateView = null;
let gatePollTimer = null;
let bootTimersStarted = false;

function installLink(text) {
  return '<a href="' + esc(INSTALL_PAGE_URL) + '" target="_blank" rel="noopener noreferrer">' +
    esc(text + INSTALL_PAGE_SHOWN) + '</a>';
}

const GATES = {
  checking: () =>
    '<div class="gate-card">' +
      '<div class="spinner"></div>' +
      '<p class="hint">Looking for the zolt daemon…</p>' +
    '</div>',
  setup: () =>
    '<div class="gate-card">' +
      '<span class="dot down big"></span>' +
      '<h2>The zolt daemon isn\'t running</h2>' +
      '<p>This app is a window over the local daemon on <code>127.0.0.1:6684</code> — nothing to show without it.</p>' +
      '<div class="cmd">zolt daemon start</div>' +
      '<p class="hint">or <code>zolt install --yes</code> once, to make it start automatically.</p>' +
      (HAS_SHELL ? '<button id="gate-start" class="btn primary" type="button">Start daemon</button>' : '') +
      '<p class="hint">New here, without the <code>zolt</code> CLI? ' + installLink('Set it up at ') +
        ' — this app is its dashboard.</p>' +
      '<p class="hint">retrying automatically…</p>' +
      '<span id="gate-note" class="note"></span>' +
    '</div>',
  connect: (opts) => {
    const error = (opts && opts.error) || '';
    const manual = !!(opts && opts.manual);
    return '<div class="gate-card">' +
      '<svg class="gate-glyph" width="24" height="24" viewBox="0 0 24 24" aria-hidden="true"><use href="#g-sun"/></svg>' +
      '<h2>Welcome to zoltmarigold</h2>' +
      '<p>The daemon is up. Connect this dashboard to it — the token is read from ' +
        '<code>~/.zoltmarigold/config.json</code> and never leaves this machine.</p>' +
      (HAS_SHELL ? '<button id="gate-connect" class="btn primary" type="button">Connect</button>' : '') +
      '<span id="gate-note" class="' + (error ? 'note err' : 'note') + '">' + esc(error) + '</span>' +
      '<details id="gate-manual" class="gate-manual"' + (manual ? ' open' : '') + '>' +
        '<summary>Paste the token manually</summary>' +
        '<div class="field-row">' +
          '<input id="gate-token" type="password" placeholder="daemon_token" autocomplete="off" spellcheck="false">' +
          '<button id="gate-token-save" class="btn" type="button">Connect</button>' +
        '</div>' +
      '</details>' +
    '</div>';
  },
};

function showGate(view, opts) {
  const gate = $('#gate');
  gateView = view;
  gate.classList.toggle('boot', !everReady);
  gate.innerHTML = GATES[view](opts || {});
  gate.hidden = false;
  if (view === 'setup') wireSetupGate();
  if (view === 'connect') wireConnectGate();
}

function hideGate() {
  const gate = $('#gate');
  gate.hidden = true;
  gateView = null;
  clearTimeout(gatePollTimer);
  gatePollTimer = null;
}

function wireSetupGate() {
  const start = $('#gate-start');
  if (start) {
    start.addEventListener('click', () => {
      const note = $('#gate-note');
      note.setAttribute('class', 'note');
      note.textContent = 'starting…';
      invoke('start_daemon', {}).then(() => {
        note.textContent = 'started — waiting for it to come up…';
      }, (e) => {
        const text = errText(e);
        note.setAttribute('class', 'note err');
        if (text.startsWith('not-installed')) {
          note.innerHTML = 'Zolt isn\'t set up on this Windows PC yet — ' + installLink('install it from ') +
            ', then come back.';
        } else {
          note.textContent = text;
        }
      });
    });
  }
  if (appReady) gateSetupPoll();
}

// The setup view's retry over a running dashboard: faster than the regular poll.
function gateSetupPoll() {
  clearTimeout(gatePollTimer);
  gatePollTimer = setTimeout(async () => {
    gatePollTimer = null;
    if (gateView !== 'setup' || !appReady) return;
    const up = await daemonReachable();
    if (gateView !== 'setup' || !appReady) return;
    if (up) await refreshStatus();
    if (gateView === 'setup' && appReady && gatePollTimer === null) gateSetupPoll();
  }, 2500);
}

function wireConnectGate() {
  const connect = $('#gate-connect');
  if (connect) {
    connect.addEventListener('click', async () => {
      const note = $('#gate-note');
      connect.disabled = true;
      note.setAttribute('class', 'note');
      note.textContent = 'connecting…';
      const result = await connectFromConfig();
      if (result.ok) {
        finishBoot();
        return;
      }
      connect.disabled = false;
      note.setAttribute('class', 'note err');
      note.textContent = result.error;
      const manual = $('#gate-manual');
      if (manual) manual.open = true;
    });
  }
  const field = $('#gate-token');
  const save = $('#gate-token-save');
  const manualConnect = async () => {
    const note = $('#gate-note');
    note.setAttribute('class', 'note');
    note.textContent = 'connecting…';
    const candidate = field.value.trim();
    if (await tokenAccepted(candidate)) {
      rememberToken(candidate);
      finishBoot();
    } else {
      note.setAttribute('class', 'note err');
      note.textContent = 'token rejected — re-copy it from ~/.zoltmarigold/config.json';
    }
  };
  save.addEventListener('click', manualConnect);
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      manualConnect();
    }
  });
}

function finishBoot() {
  appReady = true;
  everReady = true;
  hideGate();
  setPanel(location.hash.replace(/^#/, '') || 'today');
  showFirstRunHint();
  refreshStatus();
  if (!bootTimersStarted) {
    bootTimersStarted = true;
    scheduleStatusPoll();
  }
}

async function boot() {
  showGate('checking');
  while (!(await daemonReachable())) {
    if (gateView !== 'setup') showGate('setup');
    await sleep(2500);
  }
  const result = await connectFromConfig();
  if (result.ok) {
    finishBoot();
  } else {
    showGate('connect', { manual: !HAS_SHELL });
  }
}

// ===== router and keyboard ================================================

// A later Part's operation, called only once that Part exists in this script.
function later(name) {
  const fn = window[name];
  return typeof fn === 'function' ? fn : null;
}

function callLater(name, ...args) {
  const fn = later(name);
  if (!fn) return undefined;
  try {
    const result = fn(...args);
    if (result && typeof result.catch === 'function') result.catch(() => {});
    return result;
  } catch (e) {
    return undefined;
  }
}

function liveReport(kind) {
  reportAnchor[kind] = null;
  renderReport(kind);
}

const PANELS = {
  today: () => liveReport('day'),
  week: () => liveReport('week'),
  month: () => liveReport('month'),
  team: () => callLater('renderTeam'),
  friends: () => callLater('renderFriends'),
  search: () => callLater('renderSearch'),
  privacy: () => callLater('renderPrivacy'),
  settings: () => callLater('renderSettings'),
};

const PANEL_ORDER = ['today', 'week', 'month', 'team', 'friends', 'search', 'privacy', 'settings'];

let currentPanel = '';

function setPanel(name) {
  if (!appReady) return;
  const panel = (typeof name === 'string' && Object.prototype.hasOwnProperty.call(PANELS, name)) ? name : 'today';
  currentPanel = panel;
  for (const tab of document.querySelectorAll('.nav-item')) {
    const on = tab.getAttribute('data-panel') === panel;
    tab.classList.toggle('active', on);
    tab.setAttribute('aria-selected', on ? 'true' : 'false');
    tab.tabIndex = on ? 0 : -1;
  }
  if (location.hash !== '#' + panel) history.replaceState(null, '', '#' + panel);
  PANELS[panel]();
}

function hideWindow() {
  if (!canInvoke()) return;
  invoke('hide_window', {}).catch(() => {});
}

function wireTabs() {
  const nav = $('.nav');
  nav.addEventListener('click', (event) => {
    const tab = event.target.closest('.nav-item');
    if (tab) setPanel(tab.getAttribute('data-panel'));
  });
  nav.addEventListener('keydown', (event) => {
    const tab = event.target.closest ? event.target.closest('.nav-item') : null;
    if (!tab) return;
    const tabs = Array.from(nav.querySelectorAll('.nav-item'));
    const at = tabs.indexOf(tab);
    let next = -1;
    if (event.key === 'ArrowDown') next = (at + 1) % tabs.length;
    else if (event.key === 'ArrowUp') next = (at - 1 + tabs.length) % tabs.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = tabs.length - 1;
    else return;
    event.preventDefault();
    tabs[next].focus();
    setPanel(tabs[next].getAttribute('data-panel'));
  });
}

window.addEventListener('hashchange', () => {
  const name = location.hash.replace(/^#/, '');
  if (name !== '' && name !== currentPanel) setPanel(name);
});

function isTyping(el) {
  if (!el || !el.tagName) return false;
  const tag = el.tagName.toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

window.addEventListener('keydown', (event) => {
  if (!appReady) return;
  const key = event.key || '';
  const ch = key.length === 1 ? key.toLowerCase() : key;
  const focused = document.activeElement;
  const typing = isTyping(focused);
  if (event.ctrlKey || event.metaKey) {
    if (event.altKey) return;
    if (ch === 'k' || ch === 'f') {
      event.preventDefault();
      setPanel('search');
    } else if (ch === 'r') {
      event.preventDefault();
      refreshNow();
    } else if (ch === 'w') {
      event.preventDefault();
      hideWindow();
    }
    return;
  }
  if (event.altKey) return;
  if (key === 'Escape') {
    event.preventDefault();
    if (focused && focused.id === 'search-input' && focused.value !== '') {
      focused.value = '';
      callLater('runSearch', '');
    } else if (typing) {
      focused.blur();
    } else {
      hideWindow();
    }
    return;
  }
  if (typing) return;
  if (key === '/') {
    event.preventDefault();
    setPanel('search');
  } else if (/^[1-8]$/.test(key)) {
    setPanel(PANEL_ORDER[Number(key) - 1]);
  } else if ((key === 'ArrowLeft' || key === 'ArrowRight') &&
             Object.prototype.hasOwnProperty.call(KIND_OF, currentPanel)) {
    event.preventDefault();
    stepReport(KIND_OF[currentPanel], key === 'ArrowLeft' ? -1 : 1);
  }
});

wireTabs();

// ===== daemon status, polling and native events ===========================

const POLL_VISIBLE_MS = 15000;
const POLL_HIDDEN_MS = 60000;

let daemonUp = null;
let lastSeenIngestAt = null;
let daemonVersion = null;
let statusTimer = null;
let windowHidden = false;
let lastShownAt = 0;
// The invite waiting for the friends panel (the friends panel takes it out); written by onJoinUrl.
let pendingJoin = null;

function pageHidden() {
  return windowHidden || document.visibilityState === 'hidden';
}

// A value of a later Part's top-level state, or undefined while that Part does not exist.
function laterValue(read) {
  try {
    return read();
  } catch (e) {
    return undefined;
  }
}

async function refreshStatus() {
  let status = null;
  try {
    const answer = await api('GET', '/status');
    if (answer.status === 200) {
      const parsed = JSON.parse(answer.body);
      status = (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) ? parsed : {};
    }
  } catch (e) {
    status = null;
  }
  if (status === null) statusDown();
  else statusUp(status);
}

function statusUp(st) {
  $('#daemon-dot').setAttribute('class', 'dot up');
  $('#daemon-label').textContent = 'daemon up';
  const stamp = (typeof st.lastIngestAt === 'string' && st.lastIngestAt !== '') ? st.lastIngestAt : null;
  $('#daemon-detail').textContent = stamp
    ? 'ingested ' + relTime(stamp) + (st.ingesting === true ? ' · ingesting…' : '')
    : 'first ingest pending';
  daemonVersion = typeof st.version === 'string' ? st.version : null;

  const line = trayScheduleLine(st);
  const scheduleMoved = line !== trayNextReport;
  trayNextReport = line;

  let ingestMoved = false;
  if (stamp !== null && stamp !== lastSeenIngestAt) {
    ingestMoved = true;
    lastSeenIngestAt = stamp;
  }

  const kind = KIND_OF[currentPanel];
  const reportMoved = !!kind && shown !== null && shown.kind === kind &&
    (shown.ingestAt !== lastSeenIngestAt || shown.day !== todayKey());

  let trayCovered = false;
  if (appReady && document.visibilityState !== 'hidden' && reportMoved) {
    refreshShownReport();
    trayCovered = currentPanel === 'today' && reportAnchor.day === null;
  }

  const trayDayMoved = trayDay !== null && trayDay !== todayKey();

  if ((ingestMoved || scheduleMoved || trayDayMoved) && !trayCovered) {
    // Only the fetch's failures are ignored; the tray feed's own faults surface.
    api('GET', '/report?range=day').then((answer) => {
      const facts = answer.status === 200 ? jsonRecordOf(answer.body) : null;
      if (facts && isRecord(facts.totals)) pushTraySummary(facts.totals);
    }, () => {});
  }

  if (gateView === 'setup' && appReady) hideGate();
  if (daemonUp === false) setPanel(currentPanel);
  daemonUp = true;
}

function statusDown() {
  $('#daemon-dot').setAttribute('class', 'dot down');
  $('#daemon-label').textContent = 'daemon down';
  $('#daemon-detail').textContent = 'not collecting';
  if (daemonUp !== false) {
    daemonUp = false;
    if (appReady) showGate('setup');
  }
}

function reportDaemonDown() {
  return refreshStatus();
}

function scheduleStatusPoll() {
  clearTimeout(statusTimer);
  statusTimer = setTimeout(async () => {
    statusTimer = null;
    try {
      await refreshStatus();
    } finally {
      if (statusTimer === null) scheduleStatusPoll();
    }
  }, pageHidden() ? POLL_HIDDEN_MS : POLL_VISIBLE_MS);
}

function onWindowShown() {
  windowHidden = false;
  if (!appReady) return;
  const now = Date.now();
  if (now - lastShownAt > 1000) refreshStatus();
  lastShownAt = now;
  scheduleStatusPoll();
}

function onWindowHidden() {
  windowHidden = true;
  if (appReady) scheduleStatusPoll();
}

document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden') onWindowHidden();
  else onWindowShown();
});

function onUpdateReady(payload) {
  const version = (typeof payload === 'string' && payload !== '') ? payload : '';
  const v = version ? ' v' + version : '';
  $('#daemon-row').title = 'Zolt' + v + ' is downloaded — it installs when you hide this window';
  if (!$('#update-ready')) {
    const line = document.createElement('div');
    line.className = 'daemon-detail';
    line.id = 'update-ready';
    line.textContent = 'update' + v + ' ready · installs on hide';
    $('#daemon-detail').after(line);
  }
}

function onSendNow() {
  if (!appReady) return;
  if (currentPanel !== 'today') setPanel('today');
  setTimeout(() => sendNow(), 300);
}

function onJoinUrl(url) {
  if (typeof url !== 'string' || url === '') return;
  let invite = url.replace(/^zolt:\/\/join\//i, '');
  if (invite === '') invite = url;
  const field = currentPanel === 'friends' ? $('#join-invite') : null;
  if (field) {
    field.value = invite;
    const go = $('#join-go');
    if (go) go.focus();
    return;
  }
  pendingJoin = invite;
  if (appReady) setPanel('friends');
  else history.replaceState(null, '', '#friends');
}

function listenShell(name, handler) {
  try {
    Promise.resolve(SHELL.listen(name, (payload) => {
      try {
        handler(payload);
      } catch (e) { /* one bad event never stops the page */ }
    })).catch(() => {});
  } catch (e) { /* no listener: the event is lost */ }
}

if (HAS_SHELL && typeof SHELL.listen === 'function') {
  listenShell('zolt:shown', () => onWindowShown());
  listenShell('zolt:hidden', () => onWindowHidden());
  listenShell('zolt:panel', (p) => setPanel(typeof p === 'string' ? p : 'today'));
  listenShell('zolt:update-ready', (p) => onUpdateReady(p));
  listenShell('zolt:send-now', () => onSendNow());
  listenShell('zolt:join', (p) => onJoinUrl(typeof p === 'string' ? p : ''));
}

if (canInvoke()) {
  invoke('take_pending_join', {}).then((link) => {
    if (typeof link === 'string') onJoinUrl(link);
  }, () => {});
}

// ===== first-run hint =====================================================

function isMac() {
  return /mac/i.test(String(navigator.platform || ''));
}

function prettyShortcut(spec) {
  const mac = isMac();
  const parts = String(spec === null || spec === undefined ? '' : spec).split('+').map((raw) => {
    const part = raw.trim();
    switch (part.toLowerCase()) {
      case 'cmdorctrl': case 'commandorcontrol': return mac ? '⌘' : 'Ctrl';
      case 'cmd': case 'command': case 'super': case 'meta': return mac ? '⌘' : 'Win';
      case 'ctrl': case 'control': return mac ? '⌃' : 'Ctrl';
      case 'shift': return mac ? '⇧' : 'Shift';
      case 'alt': case 'option': return mac ? '⌥' : 'Alt';
      default: return part.length === 1 ? part.toUpperCase() : part;
    }
  });
  return parts.join(mac ? '' : '+');
}

function showFirstRunHint() {
  let seen = null;
  try {
    seen = localStorage.getItem('zolt_shortcuts_seen');
  } catch (e) { /* no storage: show the card */ }
  if (seen === '1' || document.querySelector('.first-run')) return;
  const card = document.createElement('div');
  card.className = 'first-run';
  card.setAttribute('role', 'note');
  card.setAttribute('aria-label', 'Keyboard shortcuts');
  card.innerHTML =
    '<div class="first-run-head"><strong>Keyboard shortcuts</strong>' +
      '<button id="first-run-close" class="btn ghost" type="button" aria-label="Dismiss the shortcuts hint">Got it</button></div>' +
    '<div class="first-run-grid">' +
      '<span class="keys"><kbd>1</kbd>–<kbd>8</kbd></span><span>switch panels</span>' +
      '<span class="keys"><kbd>/</kbd></span><span>search</span>' +
      '<span class="keys"><kbd>Esc</kbd></span><span>hide the window</span>' +
      '<span class="keys"><kbd>' + esc(prettyShortcut('CmdOrCtrl+R')) + '</kbd></span><span>ingest &amp; refresh</span>' +
      '<span class="keys"><kbd id="first-run-summon">' + esc(prettyShortcut('CmdOrCtrl+Shift+N')) + '</kbd></span>' +
        '<span>summon from anywhere</span>' +
    '</div>';
  document.body.appendChild(card);
  $('#first-run-close', card).addEventListener('click', () => {
    try {
      localStorage.setItem('zolt_shortcuts_seen', '1');
    } catch (e) { /* not remembered */ }
    card.remove();
  });
  if (canInvoke()) {
    invoke('tray_shortcut', {}).then((spec) => {
      if (typeof spec === 'string' && spec !== '' && card.isConnected) {
        $('#first-run-summon', card).textContent = prettyShortcut(spec);
      }
    }, () => {});
  }
}

// ===== report blocks ======================================================

function plural(n, word) {
  return n + ' ' + word + (n === 1 ? '' : 's');
}

// The body is fixed markup of the caller's own, never daemon text.
function emptyBlock(glyph, title, body) {
  return '<div class="empty"><div class="glyph">' + glyph + '</div><h3>' + esc(title) + '</h3><p>' + body + '</p></div>';
}

function skeletonReport() {
  return '<div class="skel-row"><div class="skeleton"></div><div class="skeleton"></div>' +
    '<div class="skeleton"></div><div class="skeleton"></div></div>' +
    '<div class="skeleton skel-card"></div><div class="skeleton skel-card"></div>';
}

const CARD_COMMITS = 8;
const CARD_TITLES = 4;

// Daemon values are read leniently: a member of the wrong type counts as absent.
function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function asNumber(value) {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

function asList(value) {
  return Array.isArray(value) ? value : [];
}

function statHtml(value, label, valueClass) {
  return '<div class="stat"><div class="' + (valueClass || 'v') + '">' + value + '</div><div class="l">' + label + '</div></div>';
}

function heroHtml(totals) {
  const t = isRecord(totals) ? totals : {};
  const time = String(fmtMin(t.active_minutes)).replace(/[hm]/g, (unit) => '<span class="unit">' + unit + '</span>');
  const lines = '<span class="add">+' + fmtInt(t.additions) + '</span><span class="sep">/</span>' +
    '<span class="del">−' + fmtInt(t.deletions) + '</span>';
  return '<div class="hero">' +
    statHtml(fmtInt(t.sessions), 'sessions') +
    statHtml(time, 'active time') +
    statHtml(fmtInt(t.commits), 'commits') +
    statHtml(lines, 'lines', 'v lines') +
    '</div>';
}

function rhythmHtml(facts) {
  if (!isRecord(facts) || !isRecord(facts.per_day)) return '';
  const range = isRecord(facts.range) ? facts.range : {};
  const from = new Date(range.from);
  const to = new Date(range.to);
  if (Number.isNaN(from.getTime()) || Number.isNaN(to.getTime())) return '';
  const days = [];
  for (const d = new Date(from); d < to; d.setDate(d.getDate() + 1)) {
    const entry = isRecord(facts.per_day[keyOf(d)]) ? facts.per_day[keyOf(d)] : {};
    days.push({
      moment: new Date(d), key: keyOf(d),
      minutes: asNumber(entry.active_minutes), sessions: asNumber(entry.sessions), commits: asNumber(entry.commits),
    });
  }
  const max = days.reduce((m, day) => Math.max(m, day.minutes), 1);
  const week = range.kind === 'week';
  let bars = '';
  let labels = '';
  days.forEach((day, i) => {
    const bar = day.minutes > 0
      ? '<div class="rhythm-bar" style="height:' + Math.max(6, Math.round(day.minutes / max * 56)) + 'px"></div>'
      : '<div class="rhythm-bar zero" style="height:3px"></div>';
    const tip = day.key + ' — ' + fmtMin(day.minutes) + ' active · ' + day.sessions + ' sessions · ' + day.commits + ' commits';
    bars += '<div class="rhythm-col" title="' + esc(tip) + '">' + bar + '</div>';
    let label = '';
    if (week) label = day.moment.toLocaleDateString(undefined, { weekday: 'short' });
    else if (i === 0 || day.moment.getDate() % 5 === 0) label = String(day.moment.getDate());
    labels += '<span>' + esc(label) + '</span>';
  });
  return '<div class="rhythm"><div class="rhythm-title">Rhythm — active minutes per day</div>' +
    '<div class="rhythm-bars">' + bars + '</div><div class="rhythm-labels">' + labels + '</div></div>';
}

// The expander button of a more row; its data says what stays hidden once it is clicked.
function expanderHtml(scope, beyond, word, text) {
  return '<button class="linkish" type="button" data-expand="' + scope + '" data-beyond="' + beyond +
    '" data-word="' + word + '">' + esc(text) + '</button>';
}

function commitListHtml(p) {
  const commits = asList(p.commits);
  if (commits.length === 0) return '';
  const rows = commits.map((raw, i) => {
    const c = isRecord(raw) ? raw : {};
    return '<li' + (i >= CARD_COMMITS ? ' class="extra" hidden' : '') + '><span class="sha">' + esc(c.sha) +
      '</span><span class="subject" title="' + esc(c.subject) + '">' + esc(c.subject) + '</span></li>';
  });
  const hidden = Math.max(0, commits.length - CARD_COMMITS);
  const beyond = (p.commits_more !== undefined && p.commits_more !== null)
    ? asNumber(p.commits_more)
    : Math.max(0, asNumber(p.commits_n) - commits.length);
  let more = '';
  if (hidden > 0) {
    more = '<li class="more">' + expanderHtml('commits', beyond, 'commit', '…and ' + plural(hidden + beyond, 'more commit')) + '</li>';
  } else if (beyond > 0) {
    more = '<li class="more">…and ' + esc(plural(beyond, 'more commit')) + ' not listed</li>';
  }
  return '<ul class="commits">' + rows.join('') + more + '</ul>';
}

function titleBlockHtml(p) {
  const minutes = new Map();
  for (const raw of asList(p.sessions)) {
    const s = isRecord(raw) ? raw : {};
    if (typeof s.title !== 'string' || s.title === '') continue;
    minutes.set(s.title, (minutes.get(s.title) || 0) + asNumber(s.active_minutes));
  }
  if (minutes.size === 0) return '';
  const rows = [...minutes].map(([title, mins], i) =>
    '<div class="wip-item' + (i >= CARD_TITLES ? ' extra" hidden' : '"') + '><span class="wip-dot">●</span>' +
    '<span class="wip-title" title="' + esc(title) + '">' + esc(title) + '</span><span class="mins">' + fmtMin(mins) + '</span></div>');
  const hidden = Math.max(0, minutes.size - CARD_TITLES);
  const beyond = asNumber(p.sessions_more);
  let more = '';
  if (hidden > 0) {
    const text = '…and ' + plural(hidden, 'more title') + (beyond > 0 ? ' (+' + plural(beyond, 'session') + ' not listed)' : '');
    more = '<div class="wip-item more">' + expanderHtml('wip', beyond, 'session', text) + '</div>';
  } else if (beyond > 0) {
    more = '<div class="wip-item more">…and ' + esc(plural(beyond, 'more session')) + ' not listed</div>';
  }
  return '<div class="wip">' + rows.join('') + more + '</div>';
}

function modelChipsHtml(p) {
  const models = new Set();
  for (const raw of asList(p.sessions)) {
    for (const model of asList(isRecord(raw) ? raw.models : null)) {
      if (typeof model === 'string' && model !== '') models.add(model);
    }
  }
  if (models.size === 0) return '';
  return '<div class="chips">' + [...models].map((m) => '<span class="chip model">' + esc(m) + '</span>').join('') + '</div>';
}

function projectCardHtml(project) {
  const p = isRecord(project) ? project : {};
  const sessionsN = asNumber(p.sessions_n);
  const commitsN = asNumber(p.commits_n);
  let meta = fmtMin(p.active_minutes) + ' · ' + sessionsN + ' session' + (sessionsN === 1 ? '' : 's');
  if (commitsN !== 0) meta += ' · ' + commitsN + ' commit' + (commitsN === 1 ? '' : 's');
  const diffstat = commitsN !== 0
    ? '<span class="diffstat"><span class="add">+' + fmtInt(p.additions) + '</span> <span class="del">−' + fmtInt(p.deletions) + '</span></span>'
    : '';
  return '<div class="card" data-project="' + esc(p.name) + '">' +
    '<div class="card-head"><span class="name">' + esc(p.name) + '</span><span class="meta">' + meta + '</span>' +
      '<span class="spacer"></span>' + diffstat + '</div>' +
    '<div class="card-note"></div>' +
    commitListHtml(p) + titleBlockHtml(p) + modelChipsHtml(p) +
    '</div>';
}

// The card expanders: the rows were in the facts from the start, so no request is made.
document.addEventListener('click', (event) => {
  const button = event.target instanceof Element ? event.target.closest('button[data-expand]') : null;
  const card = button ? button.closest('.card') : null;
  if (!card) return;
  const scope = $(button.getAttribute('data-expand') === 'commits' ? '.commits' : '.wip', card);
  for (const row of scope.querySelectorAll('.extra')) row.hidden = false;
  const beyond = Number(button.getAttribute('data-beyond')) || 0;
  const more = button.closest('.more');
  if (beyond > 0) more.textContent = '…and ' + plural(beyond, 'more ' + button.getAttribute('data-word')) + ' not listed';
  else more.remove();
});

// ===== résumé card ========================================================

function aiWasOn() {
  try {
    return localStorage.getItem('zolt_ai_on') !== '0';
  } catch (e) {
    return true;
  }
}

function rememberAi(on) {
  try {
    localStorage.setItem('zolt_ai_on', on ? '1' : '0');
  } catch (e) { /* not remembered: the next launch assumes a résumé */ }
}

// The running plain /summary request of each period, by "{kind}|{anchor}".
const summaryInflight = new Map();

function projectKey(name) {
  return String(name === null || name === undefined ? '' : name).toLowerCase().replace(/[^a-z0-9]/g, '');
}

const BRIEF_PROJECT_LINE = /^[-*]\s+\*\*([^*\n]+)\*\*\s*:\s*(.+)$/;
const BRIEF_BULLET = /^[-*]\s+/;

function briefLines(brief) {
  return (typeof brief === 'string' ? brief : '').split('\n').map((line) => line.trim()).filter((line) => line !== '');
}

function briefByProject(brief) {
  const notes = new Map();
  const other = [];
  for (const line of briefLines(brief)) {
    const m = BRIEF_PROJECT_LINE.exec(line);
    if (!m) {
      other.push(line.replace(BRIEF_BULLET, ''));
      continue;
    }
    const key = projectKey(m[1]);
    const outcome = m[2].trim();
    notes.set(key, notes.has(key) ? notes.get(key) + ' ' + outcome : outcome);
  }
  return { notes, other };
}

function applyProjectNotes(notes) {
  const matched = new Set();
  for (const card of document.querySelectorAll('.card[data-project]')) {
    const note = $('.card-note', card);
    if (!note) continue;
    const key = projectKey(card.getAttribute('data-project'));
    const text = notes.has(key) ? notes.get(key) : null;
    if (text !== null) matched.add(key);
    note.classList.remove('pending');
    note.classList.toggle('in', text !== null);
    note.innerHTML = text !== null ? inlineMd(text) : '';
  }
  return [...notes].filter(([key]) => !matched.has(key)).map(([, text]) => text);
}

// Escaping comes first, so nothing the model wrote can become markup.
function inlineMd(text) {
  return esc(text)
    .replace(/\*\*([^*\n]+)\*\*/g, '<strong>$1</strong>')
    .replace(/`([^`\n]+)`/g, '<code>$1</code>')
    .replace(/(^|[\s(])\*([^*\n]+)\*(?=[\s.,;:)]|$)/g, '$1<em>$2</em>');
}

function summaryBriefHtml(brief) {
  let html = '';
  let listOpen = false;
  for (const line of briefLines(brief)) {
    if (BRIEF_BULLET.test(line)) {
      if (!listOpen) html += '<ul class="summary-list">';
      listOpen = true;
      html += '<li>' + inlineMd(line.replace(BRIEF_BULLET, '')) + '</li>';
    } else {
      if (listOpen) html += '</ul>';
      listOpen = false;
      html += '<p>' + inlineMd(line) + '</p>';
    }
  }
  return html + (listOpen ? '</ul>' : '');
}

function showSummaryPending() {
  const slot = $('#summary-slot');
  if (slot) slot.innerHTML = '<div class="summary-card pending"><div class="skeleton line short"></div></div>';
  for (const note of document.querySelectorAll('.card[data-project] .card-note')) {
    note.classList.add('pending');
    note.innerHTML = '<div class="skeleton line"></div>';
  }
}

function clearSummaryPending() {
  const slot = $('#summary-slot');
  if (slot) slot.innerHTML = '';
  for (const note of document.querySelectorAll('.card-note.pending')) {
    note.classList.remove('pending');
    note.innerHTML = '';
  }
}

function presentText(value) {
  return typeof value === 'string' && value !== '';
}

function displaySummary(kind, summary, totals) {
  const slot = $('#summary-slot');
  if (!slot) return;
  rememberAi(true);
  const s = isRecord(summary) ? summary : {};
  if (s.ai === 'unavailable') {
    clearSummaryPending();
    slot.innerHTML = '<div class="summary-card muted">AI résumé unavailable right now — facts below are complete.</div>';
    return;
  }
  const split = briefByProject(s.brief);
  const list = split.other.concat(applyProjectNotes(split.notes));
  let tip = 'Regenerate';
  if (presentText(s.model)) tip += ' (' + s.model + ')';
  if (presentText(s.generated_at)) tip += ' · as of ' + relTime(s.generated_at);
  const brief = list.length
    ? '<div class="summary-brief">' + summaryBriefHtml(list.map((text) => '- ' + text).join('\n')) + '</div>'
    : '';
  slot.innerHTML = '<div class="summary-card in"><div class="summary-head"><span class="summary-glyph">🧠</span>' +
    '<strong>' + esc(s.short) + '</strong><span class="spacer"></span>' +
    '<button id="summary-refresh" class="btn ghost" type="button" title="' + esc(tip) + '">↻</button></div>' +
    brief + '</div>';
  $('#summary-refresh').addEventListener('click', () => loadSummary(kind, true, totals));
  if (shown && shown.kind === kind) shown.summary = summary;
  if (reportAnchor[kind] === null) pushTrayLede(presentText(s.short) ? s.short : '', kind, totals);
}

// A regeneration carries the token in its path and repairs it once on a 403; a plain read does not.
async function requestSummary(kind, regenerate) {
  const path = '/summary?range=' + kind + dateQs(kind);
  if (!regenerate) return apiJson('GET', path);
  const answer = await apiRepaired('GET', () => path + '&refresh=1&token=' + encodeURIComponent(token()), null, $('#report-note'));
  return { status: answer.status, data: answer.body === '' ? null : JSON.parse(answer.body) };
}

async function loadSummary(kind, regenerate, totals) {
  if (!$('#summary-slot')) return;
  const anchor = reportAnchor[kind];
  const flightKey = kind + '|' + (anchor || '');
  if (!regenerate && summaryInflight.has(flightKey)) return;
  if (regenerate) showSummaryPending();
  const flight = requestSummary(kind, regenerate);
  summaryInflight.set(flightKey, flight);
  let answer = null;
  try {
    answer = await flight;
  } catch (e) {
    answer = null;
  } finally {
    if (summaryInflight.get(flightKey) === flight) summaryInflight.delete(flightKey);
  }
  if (currentPanel !== PANEL_OF[kind] || reportAnchor[kind] !== anchor) return;
  if (!answer || answer.status !== 200 || !isRecord(answer.data)) {
    clearSummaryPending();
  } else if (answer.data.ai === 'off') {
    rememberAi(false);
    clearSummaryPending();
  } else {
    displaySummary(kind, answer.data, totals);
  }
}

// ===== report panel =======================================================

const PANEL_OF = { day: 'today', week: 'week', month: 'month' };
const KIND_OF = { today: 'day', week: 'week', month: 'month' };
const REPORT_TITLES = { day: 'Today', week: 'This week', month: 'This month' };

// The browsed period of each kind: null for the live one, else a day key inside an earlier period.
const reportAnchor = { day: null, week: null, month: null };
// What the report panel shows; null until the first paint.
let shown = null;
let reportInflight = null;

function keyOf(moment) {
  return moment.getFullYear() + '-' + String(moment.getMonth() + 1).padStart(2, '0') + '-' +
    String(moment.getDate()).padStart(2, '0');
}

function todayKey() {
  return keyOf(new Date());
}

// Noon of a day: adding days to it never crosses into another date at a daylight-saving change.
function dateOf(key) {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(y, m - 1, d, 12, 0, 0);
}

function mondayOf(moment) {
  return new Date(moment.getFullYear(), moment.getMonth(), moment.getDate() - (moment.getDay() + 6) % 7);
}

function periodStart(kind, moment) {
  if (kind === 'week') return mondayOf(moment);
  if (kind === 'month') return new Date(moment.getFullYear(), moment.getMonth(), 1);
  return new Date(moment.getFullYear(), moment.getMonth(), moment.getDate());
}

function dateQs(kind) {
  return reportAnchor[kind] ? '&date=' + reportAnchor[kind] : '';
}

function yesterdayKey() {
  const moment = dateOf(todayKey());
  moment.setDate(moment.getDate() - 1);
  return keyOf(moment);
}

function stepAnchor(kind, n) {
  const moment = dateOf(reportAnchor[kind] || todayKey());
  if (kind === 'day') {
    moment.setDate(moment.getDate() + n);
  } else if (kind === 'week') {
    moment.setDate(moment.getDate() + 7 * n);
  } else {
    moment.setDate(1);
    moment.setMonth(moment.getMonth() + n);
  }
  return keyOf(moment);
}

function stepReport(kind, n) {
  const next = stepAnchor(kind, n);
  const nextStart = periodStart(kind, dateOf(next)).getTime();
  const nowStart = periodStart(kind, new Date()).getTime();
  if (nextStart > nowStart) return;
  reportAnchor[kind] = nextStart === nowStart ? null : next;
  renderReport(kind);
}

function longDate(moment) {
  return moment.toLocaleDateString(undefined, { weekday: 'long', month: 'long', day: 'numeric' });
}

function reportTitle(kind, anchor) {
  if (!anchor) return REPORT_TITLES[kind];
  const moment = dateOf(anchor);
  if (kind === 'day') return anchor === yesterdayKey() ? 'Yesterday' : longDate(moment);
  if (kind === 'week') return 'Week of ' + mondayOf(moment).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
  return moment.toLocaleDateString(undefined, { month: 'long', year: 'numeric' });
}

function reportPanelHtml(kind) {
  const anchor = reportAnchor[kind];
  return '<section class="panel"><div class="panel-head report-head">' +
    '<div class="report-nav">' +
      '<button id="report-prev" class="btn ghost" type="button" title="Previous ' + kind + ' (←)">‹</button>' +
      '<button id="report-next" class="btn ghost" type="button" title="Next ' + kind + ' (→)"' + (anchor ? '' : ' disabled') + '>›</button>' +
    '</div>' +
    '<h1 id="report-title">' + esc(reportTitle(kind, anchor)) + '</h1>' +
    '<span id="report-sub" class="sub"></span>' +
    '<button id="report-live" class="btn ghost" type="button"' + (anchor ? '' : ' hidden') + '>' + REPORT_TITLES[kind] + '</button>' +
    '<span class="spacer"></span>' +
    '<button id="refresh-now" class="btn ghost" type="button" title="Ingest new sessions &amp; commits now (⌘R)">↻</button>' +
    '<button id="copy-md" class="btn ghost" type="button" title="Copy this report as markdown">Copy as markdown</button>' +
    (kind === 'day'
      ? '<button id="send-now" class="btn primary" type="button" title="Deliver today to your channels"' + (anchor ? ' hidden' : '') + '>Send now</button>'
      : '') +
    '<span id="report-note" class="note"></span>' +
    '</div><div id="report-body">' + skeletonReport() + '</div></section>';
}

function wireReportHead(kind) {
  $('#report-prev').addEventListener('click', () => stepReport(kind, -1));
  $('#report-next').addEventListener('click', () => stepReport(kind, 1));
  $('#report-live').addEventListener('click', () => {
    reportAnchor[kind] = null;
    renderReport(kind);
  });
  $('#refresh-now').addEventListener('click', () => refreshNow());
  $('#copy-md').addEventListener('click', () => copyReportMarkdown(kind));
  if (kind === 'day') $('#send-now').addEventListener('click', () => sendNow());
}

function paintReportHead(kind, facts) {
  const anchor = reportAnchor[kind];
  const title = reportTitle(kind, anchor);
  let sub = '';
  if (kind === 'day') {
    if (!anchor || title === 'Yesterday') sub = longDate(anchor ? dateOf(anchor) : new Date());
  } else {
    const range = isRecord(facts.range) ? facts.range : {};
    sub = dayLabel(range.from) + ' → ' + dayLabel(Date.parse(range.to) - 1);
  }
  $('#report-title').textContent = title;
  $('#report-sub').textContent = sub;
  $('#report-next').disabled = !anchor;
  $('#report-live').hidden = !anchor;
  if (kind === 'day') $('#send-now').hidden = !!anchor;
}

function emptyReportHtml(kind, anchor) {
  const word = kind === 'day' ? (anchor ? 'that day' : 'today') : (anchor ? 'that ' : 'this ') + kind;
  const title = 'Nothing recorded ' + word + (anchor ? '' : ' yet');
  const body = anchor
    ? 'No sessions or commits landed in this range.'
    : 'Sessions from Claude Code, Codex &amp; friends show up here as you work.<br>The daemon ingests automatically — go build something.';
  return emptyBlock('◌', title, body);
}

function reportBodyHtml(facts) {
  return heroHtml(facts.totals) + '<div id="summary-slot"></div>' + rhythmHtml(facts) +
    '<div class="cards">' + asList(facts.projects).map(projectCardHtml).join('') + '</div>';
}

function isEmptyPeriod(totals) {
  const t = isRecord(totals) ? totals : {};
  return asNumber(t.sessions) === 0 && asNumber(t.commits) === 0;
}

// The facts as compared between answers: generated_at differs on every answer. (A fresh object
// rather than a deleted member keeps the serialiser on its fast path.)
function factsText(facts) {
  const { generated_at: differsEachTime, ...compared } = facts;
  return JSON.stringify(compared);
}

// Resolves to the view record, or null when the read failed.
async function fetchView(kind) {
  const query = '?range=' + kind + dateQs(kind);
  try {
    const view = await apiJson('GET', '/view' + query);
    if (view.status === 200 && isRecord(view.data) && isRecord(view.data.facts)) {
      rememberAi(view.data.ai === 'on');
      return {
        facts: view.data.facts,
        warmSummary: isRecord(view.data.summary) ? view.data.summary : null,
        expectsSummary: view.data.ai === 'on',
        summaryPending: view.data.summary_pending === true,
      };
    }
    if (view.status !== 404) return null;
    const expectsSummary = aiWasOn();
    const report = await apiJson('GET', '/report' + query);
    if (report.status !== 200 || !isRecord(report.data)) return null;
    return { facts: report.data, warmSummary: null, expectsSummary, summaryPending: expectsSummary };
  } catch (e) {
    return null;
  }
}

async function renderReport(kind, options) {
  const inPlace = !!(options && options.inPlace) && shown !== null && shown.kind === kind && $('#report-body') !== null;
  if (!inPlace) {
    $('#main').innerHTML = reportPanelHtml(kind);
    wireReportHead(kind);
    shown = { kind, anchor: reportAnchor[kind], factsJson: null, summary: null, ingestAt: lastSeenIngestAt, day: todayKey() };
  }
  const anchor = reportAnchor[kind];
  const askedIngestAt = lastSeenIngestAt;
  const askedDay = todayKey();
  const fetching = fetchView(kind);
  reportInflight = fetching;
  const view = await fetching;
  if (reportInflight === fetching) reportInflight = null;
  if (!view) {
    if (!inPlace) reportDaemonDown();
    return;
  }
  const facts = view.facts;
  const totals = isRecord(facts.totals) ? facts.totals : {};
  if (kind === 'day' && anchor === null) pushTraySummary(totals);
  if (currentPanel !== PANEL_OF[kind] || reportAnchor[kind] !== anchor) return;

  const factsJson = factsText(facts);
  const previous = shown;
  const unchanged = inPlace && previous !== null && factsJson === previous.factsJson && previous.day === askedDay;
  shown = {
    kind, anchor, factsJson,
    summary: unchanged ? previous.summary : view.warmSummary,
    ingestAt: askedIngestAt, day: askedDay,
  };
  if (unchanged) {
    const warm = view.warmSummary;
    const before = isRecord(previous.summary) ? previous.summary : null;
    if (warm && (!before || warm.short !== before.short || warm.brief !== before.brief)) {
      shown.summary = warm;
      displaySummary(kind, warm, totals);
    }
    return;
  }

  paintReportHead(kind, facts);
  const main = $('#main');
  const scroll = main.scrollTop;
  const body = $('#report-body');
  if (isEmptyPeriod(totals)) {
    body.innerHTML = emptyReportHtml(kind, anchor);
    main.scrollTop = scroll;
    return;
  }
  body.innerHTML = reportBodyHtml(facts);
  if (view.warmSummary) {
    displaySummary(kind, view.warmSummary, totals);
  } else if (view.expectsSummary && view.summaryPending) {
    showSummaryPending();
    loadSummary(kind, false, totals);
  }
  if (kind === 'day' && anchor === null) loadShareCard(body);
  main.scrollTop = scroll;
}

function refreshShownReport() {
  const kind = KIND_OF[currentPanel];
  if (!kind || !appReady || shown === null || shown.kind !== kind) return;
  if (reportInflight !== null) return;
  renderReport(kind, { inPlace: true });
}

function withSummaryMarkdown(markdown, summary) {
  if (!isRecord(summary) || !presentText(summary.short)) return markdown;
  const cut = markdown.indexOf('\n');
  const heading = cut < 0 ? markdown : markdown.slice(0, cut);
  const rest = cut < 0 ? '' : markdown.slice(cut + 1).replace(/^\n+/, '');
  const brief = typeof summary.brief === 'string' ? summary.brief.trim() : '';
  return heading + '\n\n' + summary.short + '\n' + (brief ? '\n' + brief + '\n' : '') + '\n' + rest;
}

async function copyReportMarkdown(kind) {
  const note = $('#report-note');
  let answer = null;
  try {
    answer = await api('GET', '/report?range=' + kind + dateQs(kind) + '&format=md');
  } catch (e) {
    answer = null;
  }
  if (!answer || answer.status !== 200) {
    flash(note, 'could not fetch the report', 'err');
    return;
  }
  const summary = shown !== null && shown.kind === kind ? shown.summary : null;
  const copied = await copyText(withSummaryMarkdown(answer.body, summary));
  flash(note, copied ? 'copied' : 'copy failed', copied ? 'ok' : 'err');
}

const SHARE_HINT = '<p class="share-hint">Turn today into a "my day in code" card: run <code>zolt share</code> — ' +
  'it renders a PNG locally and shows up here.</p>';

// The report never waits for the share card; a failed read appends nothing.
async function loadShareCard(body) {
  let answer;
  try {
    answer = await apiJson('GET', '/card/today?format=b64');
  } catch (e) {
    return;
  }
  if (!body.isConnected || $('.share', body)) return;
  const card = answer.data;
  const block = document.createElement('div');
  block.className = 'share';
  if (answer.status === 200 && isRecord(card) && presentText(card.b64)) {
    block.innerHTML = '<h3>Share card</h3><img alt="today&#39;s share card" src="data:image/png;base64,' + esc(card.b64) + '">' +
      '<div class="share-path">' + esc(card.path) + '</div>';
  } else {
    block.innerHTML = '<h3>Share card</h3>' + SHARE_HINT;
  }
  body.append(block);
}

// ===== refresh, send and tray feed ========================================

// The tray texts last sent, as "{summary}||{lede}||{nextReport}".
let lastTraySummary = '';
let trayLede = null;
let trayLedeDay = null;
let trayNextReport = null;
let trayDay = null;

function isOk(status) {
  return status >= 200 && status <= 299;
}

function jsonRecordOf(text) {
  try {
    const value = JSON.parse(text);
    return isRecord(value) ? value : null;
  } catch (e) {
    return null;
  }
}

async function refreshNow() {
  const note = $('#report-note');
  const button = $('#refresh-now');
  if (button && button.disabled) return;
  if (button) {
    button.disabled = true;
    button.classList.add('spinning');
  }
  if (note) {
    note.setAttribute('class', 'note');
    note.textContent = 'refreshing…';
  }
  try {
    await ingestAndRepaint(note);
  } finally {
    if (button) {
      button.disabled = false;
      button.classList.remove('spinning');
    }
  }
}

async function ingestAndRepaint(note) {
  let answer;
  try {
    answer = await apiRepaired('POST', () => '/ingest' + tokenQuery(), null, note);
  } catch (e) {
    flash(note, 'daemon unreachable', 'err');
    return;
  }
  if (answer.status === 403) {
    flash(note, 'token rejected — reconnect to the daemon', 'err');
    return;
  }
  if (!isOk(answer.status)) {
    flash(note, 'daemon error (HTTP ' + answer.status + ')', 'err');
    return;
  }
  // The requested run has landed once the stamp moves past the one the daemon reported, or
  // twice when it waits behind a run already in progress.
  let before = lastSeenIngestAt;
  let moves = 1;
  const data = jsonRecordOf(answer.body);
  if (data) {
    if (typeof data.lastIngestAt === 'string' || data.lastIngestAt === null) before = data.lastIngestAt;
    if (data.queued === true) moves = 2;
  }
  await waitForIngest(before, { moves });
  if (note) note.textContent = '';
  if (KIND_OF[currentPanel]) {
    await refreshStatus();
    if (reportInflight !== null) await reportInflight;
  } else {
    setPanel(currentPanel);
  }
}

// Never fails: resolves once the ingest has landed or can no longer be expected.
async function waitForIngest(before, options) {
  const o = Object.assign({ limitMs: 20000, startWindowMs: 2500, moves: 1 }, options);
  const start = Date.now();
  let runSeen = false;
  let idleSince = null;
  let seen = before;
  let moved = 0;
  while (Date.now() - start < o.limitMs) {
    await sleep(Date.now() - start < 2000 ? 200 : 400);
    let status = null;
    try {
      const answer = await api('GET', '/status');
      if (answer.status === 200) status = jsonRecordOf(answer.body);
    } catch (e) {
      status = null;
    }
    if (status === null) return;
    const now = Date.now();
    if (presentText(status.lastIngestAt) && status.lastIngestAt !== seen) {
      seen = status.lastIngestAt;
      moved += 1;
      if (moved >= o.moves) return;
    }
    if (status.ingesting === true) {
      runSeen = true;
      idleSince = null;
    } else if (runSeen) {
      if (moved === 0) return;
      if (idleSince === null) idleSince = now;
      if (now - idleSince > 2000) return;
    } else if (moved === 0 && now - start > o.startWindowMs) {
      return;
    }
  }
}

async function sendNow() {
  const note = $('#report-note');
  const button = $('#send-now');
  if (!button || button.disabled) return;
  button.disabled = true;
  note.setAttribute('class', 'note');
  note.textContent = 'sending…';
  try {
    await deliverToday(note);
  } finally {
    button.disabled = false;
  }
}

function textsOf(value) {
  return asList(value).map((item) => String(item));
}

async function deliverToday(note) {
  let answer;
  try {
    answer = await apiRepaired('POST', () => '/deliver/today' + tokenQuery(), null, note);
  } catch (e) {
    flash(note, 'daemon unreachable', 'err');
    return;
  }
  if (answer.status === 403) {
    flash(note, 'token rejected — reconnect to the daemon', 'err');
    return;
  }
  if (!isOk(answer.status)) {
    flash(note, 'daemon error (HTTP ' + answer.status + ')', 'err');
    return;
  }
  const data = jsonRecordOf(answer.body) || {};
  const sent = textsOf(data.sent);
  const errors = textsOf(data.errors);
  if (sent.length) flash(note, 'sent to ' + sent.join(', '), 'ok');
  else if (errors.length) flash(note, 'not sent: ' + errors.join('; '), 'warn');
  else flash(note, 'no channels configured — add a webhook in Settings → Delivery channels', 'warn');
}

function pushTraySummary(totals) {
  if (!canInvoke()) return;
  const today = todayKey();
  trayDay = today;
  const t = isRecord(totals) ? totals : {};
  const empty = isEmptyPeriod(t);
  const summary = empty
    ? 'nothing recorded yet'
    : plural(asNumber(t.commits), 'commit') + ' · ' + fmtMin(t.active_minutes) + ' · ' + plural(asNumber(t.sessions), 'session');
  // Yesterday's sentence never captions today, nor any sentence an empty day.
  if (empty || trayLedeDay !== today) trayLede = null;
  const key = summary + '||' + (trayLede || '') + '||' + (trayNextReport || '');
  if (key === lastTraySummary) return;
  lastTraySummary = key;
  invoke('set_tray_summary', { summary, lede: trayLede, nextReport: trayNextReport }).catch(() => {});
}

function pushTrayLede(sentence, kind, totals) {
  if (kind !== 'day' || !presentText(sentence)) return;
  const today = todayKey();
  if (sentence === trayLede && trayLedeDay === today) return;
  trayLede = sentence;
  trayLedeDay = today;
  pushTraySummary(totals);
}

function trayScheduleLine(status) {
  const schedule = isRecord(status) && isRecord(status.schedule) ? status.schedule : {};
  if (!presentText(schedule.time) || !presentText(schedule.deliver) || schedule.deliver === 'off') {
    return 'No daily report scheduled';
  }
  return 'Next report ' + schedule.time + ' → ' + schedule.deliver +
    (status.schedule_last_sent === todayKey() ? ' · sent today' : '');
}

// ===== Start ==========================================================================

boot();
