/* zoltmarigold dashboard — the one classic script of the page.
   Its sections share one set of top-level names.
   This file keeps CRLF line ends and is served byte-exact (its hash is in the CSP). */
'use strict';

// ===== Settings =====================================================================

// The product's install page (a setting; path "/install/").
const INSTALL_PAGE_URL = 'https://zoltmarigold.dev/install/';
// The same address as the page shows it: without its scheme and its final slash.
const INSTALL_PAGE_SHOWN = INSTALL_PAGE_URL.replace(/^[a-z]+:\/\//i, '').replace(/\/$/, '');

// Outside the shell the page calls the daemon directly, at its one address, wherever the page came from.
const DAEMON_BASE = 'http://127.0.0.1:6684';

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
  holdBehindGate(true);
  if (view === 'setup') wireSetupGate();
  if (view === 'connect') wireConnectGate();
  const first = gate.querySelector('a[href], button, input, select, textarea, summary');
  if (first) first.focus();
}

// While the gate is up nothing behind it takes the focus or the pointer.
function holdBehindGate(on) {
  for (const el of document.body.children) {
    if (el.id !== 'gate') el.inert = on;
  }
}

function hideGate() {
  const gate = $('#gate');
  gate.hidden = true;
  holdBehindGate(false);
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
          note.innerHTML = 'Zolt isn\'t set up on this computer yet — ' + installLink('install it from ') +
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

// The report kinds of the three report panels.
const REPORT_PANEL_KIND = { today: 'day', week: 'week', month: 'month' };

function liveReport(kind) {
  if (typeof reportAnchor === 'object' && reportAnchor !== null) reportAnchor[kind] = null;
  callLater('renderReport', kind);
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
      callLater('refreshNow');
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
             Object.prototype.hasOwnProperty.call(REPORT_PANEL_KIND, currentPanel)) {
    event.preventDefault();
    callLater('stepReport', REPORT_PANEL_KIND[currentPanel], key === 'ArrowLeft' ? -1 : 1);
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

function todayKeyNow() {
  const fn = later('todayKey');
  if (fn) return fn();
  const d = new Date();
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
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

  let scheduleMoved = false;
  const lineOf = later('trayScheduleLine');
  if (lineOf) {
    try {
      const line = lineOf(st);
      if (line !== trayNextReport) scheduleMoved = true;
      trayNextReport = line;
    } catch (e) { /* the tray feed's Part is not there yet */ }
  }

  let ingestMoved = false;
  if (stamp !== null && stamp !== lastSeenIngestAt) {
    ingestMoved = true;
    lastSeenIngestAt = stamp;
  }

  const kind = REPORT_PANEL_KIND[currentPanel];
  const onScreen = laterValue(() => shown);
  const reportMoved = !!kind && !!onScreen && onScreen.kind === kind &&
    (onScreen.ingestAt !== lastSeenIngestAt || onScreen.day !== todayKeyNow());

  let trayCovered = false;
  if (appReady && document.visibilityState !== 'hidden' && reportMoved && later('refreshShownReport')) {
    callLater('refreshShownReport');
    const anchors = laterValue(() => reportAnchor);
    trayCovered = currentPanel === 'today' && !!anchors && anchors.day === null;
  }

  const composedDay = laterValue(() => trayDay);
  const trayDayMoved = typeof composedDay === 'string' && composedDay !== todayKeyNow();

  if ((ingestMoved || scheduleMoved || trayDayMoved) && !trayCovered) {
    api('GET', '/report?range=day').then((answer) => {
      if (answer.status !== 200) return;
      const facts = JSON.parse(answer.body);
      if (facts && typeof facts === 'object' && facts.totals) callLater('pushTraySummary', facts.totals);
    }).catch(() => {});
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
  setTimeout(() => callLater('sendNow'), 300);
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

// ===== Start ==========================================================================

boot();
