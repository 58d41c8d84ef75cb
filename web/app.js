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
  team: () => renderTeam(),
  friends: () => renderFriends(),
  search: () => renderSearch(),
  privacy: () => renderPrivacy(),
  settings: () => renderSettings(),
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
      runSearch('');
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
    // The digit picks the panel; it must not also type into the field the new panel focuses.
    event.preventDefault();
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

// ===== team panel =========================================================

// The range shown; it outlives the panel's drawings, so coming back shows the last choice.
let teamRange = 'day';

const TEAM_RANGES = [['day', 'Day'], ['week', 'Week'], ['month', 'Month']];

// The objects of a daemon list; anything else in it is skipped.
function objectsOf(list) {
  return Array.isArray(list) ? list.filter((x) => x !== null && typeof x === 'object' && !Array.isArray(x)) : [];
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A daemon value as text: absent gives the empty text.
function textOf(value) {
  return value === undefined || value === null ? '' : String(value);
}

function hasText(value) {
  return textOf(value) !== '';
}

async function renderTeam() {
  const range = teamRange;
  $('#main').innerHTML =
    '<section class="panel">' +
      '<div class="panel-head"><h1>Team</h1><span id="team-sub" class="sub"></span><span class="spacer"></span>' +
        '<div id="team-seg" class="seg">' +
          TEAM_RANGES.map(([r, label]) =>
            '<button type="button" data-r="' + r + '"' + (r === range ? ' class="active"' : '') + '>' + label + '</button>').join('') +
        '</div>' +
      '</div>' +
      '<div id="team-body"><div class="skeleton skel-card"></div><div class="skeleton skel-card"></div></div>' +
    '</section>';
  $('#team-seg').addEventListener('click', (event) => {
    const button = event.target.closest('[data-r]');
    if (!button || button.getAttribute('data-r') === teamRange) return;
    teamRange = button.getAttribute('data-r');
    renderTeam();
  });

  let answer = null;
  try {
    answer = await apiJson('GET', '/team/report?range=' + range);
  } catch (e) {
    answer = null;
  }
  if (currentPanel !== 'team' || teamRange !== range) return;
  const body = $('#team-body');
  if (answer && answer.status === 404) {
    body.innerHTML = emptyBlock('⌂', 'No team configured',
      'Team reports merge everyone\'s <em>explicitly published</em>, redacted highlights.<br>' +
      'Join or create one with <code>zolt team init &lt;path-or-url&gt;</code>, then teammates publish with <code>zolt publish</code>.');
    return;
  }
  const report = answer && answer.status === 200 ? teamReportOf(answer.data) : null;
  if (!report) {
    reportDaemonDown();
    return;
  }
  $('#team-sub').textContent = report.members.join(' · ');
  body.innerHTML = teamBodyHtml(report, range);
}

// The report's lists, or null when one of the four is missing.
function teamReportOf(data) {
  if (!isPlainObject(data) || !Array.isArray(data.headsUp) || !isPlainObject(data.sections)) return null;
  const s = data.sections;
  if (!Array.isArray(s.shipped) || !Array.isArray(s.started) || !Array.isArray(s.progressed)) return null;
  return {
    members: Array.isArray(data.members) ? data.members.map(String) : [],
    headsUp: objectsOf(data.headsUp),
    shipped: objectsOf(s.shipped),
    started: objectsOf(s.started),
    progressed: objectsOf(s.progressed),
  };
}

function teamItemHtml(item) {
  return '<div class="team-item"><span class="who">' + esc(item.handle) + '</span>' +
    '<span class="repo">' + esc(item.repo) + '</span>' +
    '<span class="what">' + esc(item.title) + (hasText(item.detail) ? ' — ' + esc(item.detail) : '') + '</span></div>';
}

function teamSectionHtml(title, inner) {
  return '<div class="team-section"><h2>' + title + '</h2>' + inner + '</div>';
}

function teamBodyHtml(report, range) {
  let html = '';
  if (report.headsUp.length) {
    html += teamSectionHtml('Heads-up', report.headsUp.map((h) =>
      '<div class="callout"><span class="warn-ico">⚠</span> <strong>' + esc(h.repo) + '</strong> — ' +
        esc((Array.isArray(h.members) ? h.members : []).join(' + ')) +
        ' are on the same repo. Worth a quick sync.</div>').join(''));
  }
  if (report.shipped.length) html += teamSectionHtml('Shipped', report.shipped.map(teamItemHtml).join(''));
  if (report.started.length) html += teamSectionHtml('Started', report.started.map(teamItemHtml).join(''));
  if (report.progressed.length) html += teamSectionHtml('In progress', report.progressed.map(teamItemHtml).join(''));
  if (html !== '') return html;
  return emptyBlock('◌', 'Nothing published this ' + range,
    'Teammates share their day with <code>zolt publish</code> — redacted highlights only, always explicit.');
}

// ===== friends panel ======================================================

// The code-hosting service's new-repository page, as linked and as shown (settings of the page).
const NEW_REPO_URL = 'https://github.com/new';
const NEW_REPO_SHOWN = 'github.com/new';
const REMOTE_PLACEHOLDER = 'https://github.com/you/zolt-circle.git';
const SUPABASE_URL_PLACEHOLDER = 'https://your-project.supabase.co';

let friendsDays = 2;
let friendsEpoch = 0;

const FRIENDS_RANGES = [[2, 'Today'], [7, 'Week'], [30, 'Month']];
const DEEP_MINUTES = 120;

// A plain progress text on a note: no colour, and no pending clear that could cut it short.
function notePlain(el, text) {
  clearTimeout(flashTimers.get(el));
  flashTimers.delete(el);
  el.setAttribute('class', 'note');
  el.textContent = text;
}

// An answer body read leniently: anything but a JSON object gives an empty object.
function lenientJson(text) {
  try {
    const value = JSON.parse(text);
    return isPlainObject(value) ? value : {};
  } catch (e) {
    return {};
  }
}

function localDayKey(moment) {
  return moment.getFullYear() + '-' + String(moment.getMonth() + 1).padStart(2, '0') + '-' +
    String(moment.getDate()).padStart(2, '0');
}

function renderFriends() {
  const epoch = ++friendsEpoch;
  const days = friendsDays;
  $('#main').innerHTML =
    '<section class="panel">' +
      '<div class="panel-head"><h1>Friends</h1><span id="friends-sub" class="sub"></span><span class="spacer"></span>' +
        '<button id="friends-circles" class="btn" type="button" hidden>Circles</button>' +
        '<button id="friends-invite" class="btn" type="button" hidden>Invite</button>' +
        '<button id="friends-share" class="btn primary" type="button" hidden>Share my day</button>' +
        '<div id="friends-seg" class="seg">' +
          FRIENDS_RANGES.map(([d, label]) =>
            '<button type="button" data-d="' + d + '"' + (d === days ? ' class="active"' : '') + '>' + label + '</button>').join('') +
        '</div>' +
        '<span id="friends-note" class="note"></span>' +
      '</div>' +
      '<div id="friends-body"><div class="skeleton skel-card"></div><div class="skeleton skel-card"></div></div>' +
    '</section>';
  $('#friends-seg').addEventListener('click', (event) => {
    const button = event.target.closest('[data-d]');
    if (!button || Number(button.getAttribute('data-d')) === friendsDays) return;
    friendsDays = Number(button.getAttribute('data-d'));
    renderFriends();
  });
  $('#friends-circles').addEventListener('click', () => toggleManageCard());
  $('#friends-invite').addEventListener('click', () => toggleInviteCard());
  $('#friends-share').addEventListener('click', () => publishDay($('#friends-share'), $('#friends-note')));
  return loadFriendsFeed(epoch, days);
}

async function readFriendsFeed(days, refresh) {
  try {
    return await apiJson('GET', '/friends?days=' + days + '&refresh=' + refresh);
  } catch (e) {
    return null;
  }
}

// Cache first, then the fresh fetch; an answer paints only while its render is the latest.
async function loadFriendsFeed(epoch, days) {
  const stale = () => epoch !== friendsEpoch || currentPanel !== 'friends';
  const first = await readFriendsFeed(days, 0);
  if (stale()) return;
  if (first && first.status === 404) {
    paintFriendsOnboard();
    return;
  }
  const feed = first && first.status === 200 ? friendsFeedOf(first.data) : null;
  if (!feed) {
    reportDaemonDown();
    return;
  }
  paintFriendsFeed(feed);
  if (consumePendingJoin()) return;
  const note = $('#friends-note');
  if (feed.entries.length || feed.cached) notePlain(note, 'updating…');
  const fresh = await readFriendsFeed(days, 1);
  if (stale()) return;
  if (fresh && fresh.status === 404) {
    paintFriendsOnboard();
  } else if (fresh && fresh.status === 200) {
    const next = friendsFeedOf(fresh.data);
    if (next) paintFriendsFeed(next);
  }
  if (note.textContent === 'updating…') note.textContent = '';
}

// The feed's parts; a feed without its entries list is a failed read, mistyped members are skipped.
function friendsFeedOf(data) {
  if (!isPlainObject(data) || !Array.isArray(data.entries)) return null;
  return {
    entries: objectsOf(data.entries).filter((e) => typeof e.handle === 'string' && typeof e.day === 'string'),
    overlaps: objectsOf(data.overlaps).filter((o) => typeof o.repo === 'string' && typeof o.handle === 'string'),
    counts: isPlainObject(data.counts) ? data.counts : {},
    cached: data.cached === true,
  };
}

function showFriendsHead(on) {
  for (const id of ['#friends-circles', '#friends-invite', '#friends-share']) {
    const button = $(id);
    if (button) button.hidden = !on;
  }
}

function paintFriendsOnboard() {
  const body = $('#friends-body');
  if (!body) return;
  if (consumePendingJoin()) return;
  showFriendsHead(false);
  body.innerHTML =
    '<div class="empty friends-hero"><div class="glyph">☥</div><h3>Friends</h3>' +
      '<p>See what your friends actually ship — one link, no accounts.</p>' +
      '<div class="hero-actions">' +
        '<button id="friends-start" class="btn primary" type="button">Start a circle</button>' +
        '<button id="friends-join" class="btn" type="button">I have an invite</button>' +
      '</div>' +
    '</div>';
  $('#friends-start').addEventListener('click', () => showStartCard());
  $('#friends-join').addEventListener('click', () => showJoinCard());
}

function capName(handle) {
  if (typeof handle !== 'string' || handle === '') return handle;
  return handle.charAt(0).toUpperCase() + handle.slice(1);
}

function friendVerb(highlight) {
  if (highlight.type === 'shipped') return 'shipped';
  if (highlight.type === 'started') return 'started';
  const minutes = typeof highlight.active_minutes === 'number' ? highlight.active_minutes : 0;
  return minutes >= DEEP_MINUTES ? 'is deep in' : 'is working on';
}

// Overlaps grouped by repository, case-insensitively; the first spelling names the group.
function overlapGroups(overlaps) {
  const groups = new Map();
  for (const o of overlaps) {
    const key = o.repo.toLowerCase();
    let group = groups.get(key);
    if (!group) {
      group = { repo: o.repo, handles: [], celebrate: o.myType === 'shipped' };
      groups.set(key, group);
    }
    if (!group.handles.includes(o.handle)) group.handles.push(o.handle);
    if (o.theirType !== 'shipped' || o.myType !== 'shipped') group.celebrate = false;
  }
  return [...groups.values()];
}

function overlapCalloutHtml(group) {
  const names = esc(group.handles.slice().sort().map(capName).join(' + '));
  if (group.celebrate) {
    return '<div class="callout good"><span class="warn-ico">🤝</span> <strong>' + esc(group.repo) + '</strong> — you and ' +
      names + ' both shipped here today.</div>';
  }
  return '<div class="callout"><span class="warn-ico">⚠</span> <strong>' + esc(group.repo) + '</strong> — you and ' +
    names + ' both worked here today. Compare notes.</div>';
}

// "Yesterday" is the calendar day before today, taken at local noon so a clock change never skips it.
function friendDayLabel(day, today, yesterday) {
  if (day === today) return '';
  if (day === yesterday) return 'Yesterday';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return day;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12)
    .toLocaleDateString(undefined, { weekday: 'short', month: 'short', day: 'numeric' });
}

function friendRowHtml(entry, highlight, firstPublish) {
  return '<div class="team-item"><span class="who">' + esc(capName(entry.handle)) + '</span>' +
    '<span class="repo">' + esc(highlight.repo) + '</span>' +
    '<span class="what">' + esc(friendVerb(highlight)) + ' “' + esc(highlight.title) + '”' +
      (hasText(highlight.detail) ? ' — ' + esc(highlight.detail) : '') +
      (firstPublish ? ' <span class="chip">🎉 first publish</span>' : '') + '</span></div>';
}

function paintFriendsFeed(feed) {
  const body = $('#friends-body');
  if (!body) return;
  showFriendsHead(true);
  const handles = [...new Set(feed.entries.map((e) => e.handle))].sort();
  $('#friends-sub').textContent = handles.join(' · ');
  if (!feed.entries.length) {
    body.innerHTML = emptyBlock('◌', 'Nothing in the feed yet',
      'Be the first — hit <strong>Share my day</strong> above, or run <code>zolt publish</code>.');
    return;
  }
  const now = new Date();
  const today = localDayKey(now);
  const yesterday = localDayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12));
  const callouts = overlapGroups(feed.overlaps).map(overlapCalloutHtml).join('');

  const byDay = new Map();
  for (const entry of feed.entries) {
    if (!byDay.has(entry.day)) byDay.set(entry.day, []);
    byDay.get(entry.day).push(entry);
  }
  const dayKeys = [...byDay.keys()].sort((a, b) => (a < b ? 1 : a > b ? -1 : 0));
  let daysHtml = '';
  for (const day of dayKeys) {
    let rows = '';
    for (const entry of byDay.get(day)) {
      const firstPublish = Object.prototype.hasOwnProperty.call(feed.counts, entry.handle) && feed.counts[entry.handle] === 1;
      for (const highlight of objectsOf(entry.highlights)) rows += friendRowHtml(entry, highlight, firstPublish);
    }
    if (rows === '') continue;
    const label = friendDayLabel(day, today, yesterday);
    daysHtml += (label ? '<div class="friend-day-label">' + esc(label) + '</div>' : '') + rows;
  }
  body.innerHTML = (callouts ? '<div class="team-section">' + callouts + '</div>' : '') +
    '<div class="team-section">' + daysHtml + '</div>';
}

function consumePendingJoin() {
  if (typeof pendingJoin !== 'string' || pendingJoin === '') return false;
  const invite = pendingJoin;
  pendingJoin = null;
  showJoinCard(invite);
  return true;
}

function friendsFailureText(status, data, fallback) {
  if (status === 403) return 'token rejected — reconnect to the daemon';
  if (typeof data.error === 'string' && data.error !== '') return data.error;
  return fallback;
}

async function toggleInviteCard() {
  const body = $('#friends-body');
  const open = $('.invite-card, .remote-help', body);
  if (open) {
    open.remove();
    return;
  }
  const button = $('#friends-invite');
  const note = $('#friends-note');
  button.disabled = true;
  try {
    const answer = await apiRepaired('GET', () => '/friends/invite' + tokenQuery(), undefined, note);
    const data = lenientJson(answer.body);
    if (answer.status === 200) {
      mountInviteCard(body, data, 'prepend');
    } else if (answer.status === 409) {
      body.insertAdjacentHTML('afterbegin', remoteHelpHtml(hasText(data.name) ? data.name : '<name>', data.dir));
    } else {
      flash(note, friendsFailureText(answer.status, data, 'daemon error (HTTP ' + answer.status + ')'), 'err');
    }
  } catch (e) {
    flash(note, 'daemon unreachable', 'err');
  } finally {
    button.disabled = false;
  }
}

// The QR code goes in as a picture, so nothing in the daemon's SVG can become markup or script.
function qrImageHtml(svg) {
  if (typeof svg !== 'string' || svg === '') return '';
  let binary = '';
  for (const byte of new TextEncoder().encode(svg)) binary += String.fromCharCode(byte);
  return '<img alt="invite QR code" src="data:image/svg+xml;base64,' + btoa(binary) + '">';
}

function inviteCardHtml(invite) {
  return '<div class="invite-card">' +
    '<h2>Invite to «' + esc(invite.name) + '»</h2>' +
    '<div class="invite-qr">' + qrImageHtml(invite.qr_svg) + '</div>' +
    '<div class="copy-row"><input class="copy-field" type="text" readonly spellcheck="false" value="' + esc(invite.link) + '">' +
      '<button class="btn primary" type="button">Copy link</button></div>' +
    '<p class="invite-hint">They scan or open it. Zolt opens, one click, they\'re in.</p>' +
    (invite.backend === 'git' ? '<p class="invite-hint">private repo? add your friends as collaborators first</p>' : '') +
  '</div>';
}

function mountInviteCard(container, invite, mode) {
  const html = inviteCardHtml(invite);
  if (mode === 'prepend') container.insertAdjacentHTML('afterbegin', html);
  else container.innerHTML = html;
  const card = $('.invite-card', container);
  $('.copy-row button', card).addEventListener('click', async () => {
    const copied = await copyText($('.copy-field', card).value);
    flash($('#friends-note'), copied ? 'Copied — send it to a friend' : 'copy failed', copied ? 'ok' : 'err');
  });
}

function remoteHelpHtml(name, dir) {
  return '<div class="card friends-flow remote-help">' +
    '<h2>Make your circle shareable</h2>' +
    '<p>It lives at <code>' + esc(dir) + '</code> — local only, so there is no invite link yet. Create a private repo (' +
      '<a href="' + esc(NEW_REPO_URL) + '" target="_blank" rel="noopener noreferrer">' + esc(NEW_REPO_SHOWN) + '</a>) and run:</p>' +
    '<div class="snippet">zolt friends remote ' + esc(name) + ' &lt;git-url&gt;</div>' +
    '<p>Then come back — the invite link and QR appear here.</p>' +
  '</div>';
}

// POST with the token in the query and the silent repair; the answer goes to the caller whole.
async function friendsPost(path, payload, note) {
  const body = payload === undefined || payload === null ? undefined : JSON.stringify(payload);
  const answer = await apiRepaired('POST', () => path + tokenQuery(), body, note);
  return { status: answer.status, data: lenientJson(answer.body) };
}

async function friendsState() {
  try {
    const answer = await apiJson('GET', '/friends/state');
    return answer.status === 200 && isPlainObject(answer.data) ? answer.data : null;
  } catch (e) {
    return null;
  }
}

// ===== circle management ==================================================

const CIRCLE_NAME = /^[a-z0-9-]+$/;

function stateCircles(state) {
  return state ? objectsOf(state.circles).filter((c) => typeof c.name === 'string') : [];
}

// A 404 whose error speaks of circles is the daemon's own answer; any other is an older daemon.
function mentionsCircle(data) {
  return typeof data.error === 'string' && /circle/i.test(data.error);
}

async function toggleManageCard() {
  const open = $('#friends-body .manage-card');
  if (open) {
    open.remove();
    return;
  }
  const button = $('#friends-circles');
  button.disabled = true;
  const circles = stateCircles(await friendsState());
  const body = $('#friends-body');
  if (currentPanel === 'friends' && body) {
    if (!circles.length) {
      flash($('#friends-note'), 'no circles on this machine yet', 'warn');
    } else {
      body.insertAdjacentHTML('afterbegin', manageCardHtml(circles));
      wireManageCard($('.manage-card', body));
    }
  }
  button.disabled = false;
}

function circleRowHtml(circle) {
  const paused = circle.publish === false;
  return '<span class="circle-name">«' + esc(circle.name) + '»</span>' +
    '<span class="chip">' + esc(circle.backend) + '</span>' +
    (paused ? '<span class="chip paused">paused</span>' : '') +
    '<span class="spacer"></span>' +
    (paused ? '<button class="btn" type="button" data-act="resume">Resume</button>'
      : '<button class="btn" type="button" data-act="pause">Pause</button>') +
    '<button class="btn danger" type="button" data-act="leave">Leave</button>';
}

function manageCardHtml(circles) {
  return '<div class="card manage-card">' +
    '<h2>Your circles</h2>' +
    '<div class="circle-rows">' +
      circles.map((c) => '<div class="circle-row" data-circle="' + esc(c.name) + '">' + circleRowHtml(c) + '</div>').join('') +
    '</div>' +
    '<p class="row-hint">Pause keeps you in a circle but publishes nothing until you resume. Leaving removes it from this machine.</p>' +
  '</div>';
}

function wireManageCard(card) {
  card.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-act]');
    const row = button ? button.closest('.circle-row') : null;
    if (!row || !card.contains(row)) return;
    const circle = row.getAttribute('data-circle');
    const act = button.getAttribute('data-act');
    if (act === 'leave') {
      row.innerHTML = '<span class="circle-name">Leave «' + esc(circle) + '»?</span>' +
        '<span class="row-hint">publishing stops and it disappears from this app</span>' +
        '<span class="spacer"></span>' +
        '<button class="btn danger" type="button" data-act="leave-confirm">Leave circle</button>' +
        '<button class="btn" type="button" data-act="cancel">Cancel</button>';
    } else if (act === 'cancel') {
      refreshManageCard();
    } else if (act === 'pause' || act === 'resume') {
      manageCircle(circle, act, button);
    } else if (act === 'leave-confirm') {
      manageCircle(circle, 'leave', button);
    }
  });
}

async function refreshManageCard() {
  const card = $('#friends-body .manage-card');
  if (!card) return;
  const circles = stateCircles(await friendsState());
  if (!card.isConnected) return;
  if (!circles.length) {
    renderFriends();
    return;
  }
  const holder = document.createElement('div');
  holder.innerHTML = manageCardHtml(circles);
  const fresh = holder.firstElementChild;
  card.replaceWith(fresh);
  wireManageCard(fresh);
}

async function manageCircle(circle, action, button) {
  const note = $('#friends-note');
  button.disabled = true;
  try {
    const { status, data } = await friendsPost('/friends/manage', { circle: circle, action: action }, note);
    if (status === 200 && data.ok === true) {
      if (action === 'leave') {
        renderFriends();
        flash($('#friends-note'), 'left «' + circle + '»', 'ok', LINGER);
      } else {
        flash(note, action === 'pause'
          ? 'paused — nothing publishes to «' + circle + '» until you resume'
          : 'resumed — «' + circle + '» gets your day again', 'ok', LINGER);
        await refreshManageCard();
      }
    } else if (status === 403) {
      flash(note, 'token rejected — reconnect to the daemon', 'err');
    } else if (status === 404) {
      flash(note, mentionsCircle(data) ? data.error : 'daemon needs a restart to learn circle management', 'err', LINGER);
    } else {
      flash(note, friendsFailureText(status, data, 'daemon error (HTTP ' + status + ')'), 'err', LINGER);
    }
  } catch (e) {
    flash(note, 'daemon unreachable', 'err');
  }
  button.disabled = false;
}

const FIELD_OFF = ' spellcheck="false" autocomplete="off"';

function startCardHtml(hosted) {
  const nameField = '<input id="circle-name" type="text" value="friends" placeholder="circle name"' + FIELD_OFF + '>';
  const create = '<button id="circle-create" class="btn primary" type="button">Create</button>';
  const inner = hosted
    ? '<p>Pick a name — your invite link is ready right after.</p>' +
      '<div class="field-row">' + nameField + create + '</div>'
    : '<p>Where should it live? Easiest: a private GitHub repo — create one (' +
        '<a href="' + esc(NEW_REPO_URL) + '" target="_blank" rel="noopener noreferrer">' + esc(NEW_REPO_SHOWN) + '</a>), paste its URL.</p>' +
      '<div class="field-row">' + nameField + '</div>' +
      '<div class="field-row"><input id="circle-remote" type="text" placeholder="' + esc(REMOTE_PLACEHOLDER) + '"' + FIELD_OFF + '>' +
        create + '</div>' +
      '<details><summary>use my own Supabase instead</summary>' +
        '<div class="field-row">' +
          '<input id="circle-sb-url" type="text" placeholder="' + esc(SUPABASE_URL_PLACEHOLDER) + '"' + FIELD_OFF + '>' +
          '<input id="circle-sb-key" type="password" placeholder="anon key"' + FIELD_OFF + '>' +
        '</div>' +
      '</details>' +
      '<p>Only you do this once — friends just open your link.</p>';
  return '<div class="card friends-flow"><h2>Start a circle</h2>' + inner + '<span id="start-note" class="note"></span></div>';
}

async function showStartCard() {
  const body = $('#friends-body');
  body.innerHTML = '<div class="skeleton skel-card"></div>';
  const state = await friendsState();
  if (currentPanel !== 'friends' || !body.isConnected) return;
  body.innerHTML = startCardHtml(!!(state && state.default_backend));
  $('#circle-create').addEventListener('click', () => createCircle(body));
  $('#circle-name').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    createCircle(body);
  });
}

// The trimmed text of a start-card field; a field the card does not have counts as empty.
function startField(id) {
  const field = $(id);
  return field ? field.value.trim() : '';
}

// The create request: an own project wins over a remote; a half-filled project pair is refused.
function createRequest() {
  const name = startField('#circle-name');
  if (!CIRCLE_NAME.test(name)) return { error: 'circle names are lowercase letters, digits and dashes' };
  const url = startField('#circle-sb-url');
  const key = startField('#circle-sb-key');
  const remote = startField('#circle-remote');
  if (url !== '' && key === '') return { error: 'your supabase needs the anon key too' };
  if (url === '' && key !== '') return { error: 'your supabase needs the project url too' };
  if (url !== '') return { request: { name: name, supabase: { url: url, anonKey: key } } };
  if (remote !== '') return { request: { name: name, remote: remote } };
  return { request: { name: name } };
}

async function createCircle(body) {
  const note = $('#start-note');
  const button = $('#circle-create');
  if (button.disabled) return;
  const checked = createRequest();
  if (checked.error) {
    flash(note, checked.error, 'err');
    return;
  }
  button.disabled = true;
  flash(note, 'creating…', '');
  try {
    const { status, data } = await friendsPost('/friends/create', checked.request, note);
    if (status === 200) {
      showFriendsHead(true);
      if (isPlainObject(data.invite)) {
        mountInviteCard(body, Object.assign({ name: data.name, backend: data.backend }, data.invite), 'replace');
      } else if (data.needsRemote === true) {
        body.innerHTML = remoteHelpHtml(data.name, data.dir);
      } else {
        renderFriends();
      }
    } else if (status === 403) {
      flash(note, 'token rejected — reconnect to the daemon', 'err');
    } else if (status === 400) {
      flash(note, friendsFailureText(status, data, 'could not create the circle'), 'err', LINGER);
    } else {
      flash(note, 'daemon error (HTTP ' + status + ')', 'err');
    }
  } catch (e) {
    flash(note, 'daemon unreachable', 'err');
  }
  button.disabled = false;
}

function joinCardHtml(prefill, handle) {
  return '<div class="card friends-flow"><h2>Join a circle</h2>' +
    '<div class="field-row"><input id="join-invite" type="text" placeholder="Paste your invite link" value="' + esc(prefill) + '"' +
      FIELD_OFF + '></div>' +
    '<p>How friends see you:</p>' +
    '<div class="field-row"><input id="join-handle" type="text" placeholder="your-handle" value="' + esc(handle) + '"' + FIELD_OFF + '>' +
      '<button id="join-go" class="btn primary" type="button">Join</button></div>' +
    '<span id="join-note" class="note"></span>' +
  '</div>';
}

// A pre-filled card takes the focus to Join and sends nothing: joining stays the user's click.
async function showJoinCard(prefill) {
  const invite = typeof prefill === 'string' ? prefill : '';
  const body = $('#friends-body');
  body.innerHTML = '<div class="skeleton skel-card"></div>';
  const state = await friendsState();
  if (currentPanel !== 'friends' || !body.isConnected) return;
  body.innerHTML = joinCardHtml(invite, state && typeof state.handle === 'string' ? state.handle : '');
  $('#join-go').addEventListener('click', () => joinCircle(body));
  for (const field of [$('#join-invite'), $('#join-handle')]) {
    field.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      joinCircle(body);
    });
  }
  if (invite !== '') $('#join-go').focus();
  else $('#join-invite').focus();
}

async function joinCircle(body) {
  const note = $('#join-note');
  const button = $('#join-go');
  if (button.disabled) return;
  const invite = $('#join-invite').value.trim();
  if (invite === '') {
    flash(note, 'paste the invite link first', 'err');
    return;
  }
  const handle = $('#join-handle').value.trim();
  button.disabled = true;
  flash(note, 'joining…', '');
  try {
    const { status, data } = await friendsPost('/friends/join', handle !== '' ? { invite: invite, handle: handle } : { invite: invite }, note);
    if (status === 200) {
      body.innerHTML = joinedCardHtml(data);
      $('#joined-share').addEventListener('click', () => publishDay($('#joined-share'), $('#joined-note')));
      $('#joined-feed').addEventListener('click', () => renderFriends());
      showFriendsHead(true);
    } else if (status === 403) {
      flash(note, 'token rejected — reconnect to the daemon', 'err');
    } else if (status === 400) {
      flash(note, friendsFailureText(status, data, 'could not join'), 'err', LINGER);
    } else {
      flash(note, 'daemon error (HTTP ' + status + ')', 'err');
    }
  } catch (e) {
    flash(note, 'daemon unreachable', 'err');
  }
  button.disabled = false;
}

function joinedCardHtml(joined) {
  return '<div class="card friends-flow">' +
    '<h2>You\'re in 🎉 — circle «' + esc(joined.name) + '»</h2>' +
    '<p>You appear as “' + esc(joined.handle) + '”. Share a day whenever you like — nothing goes out without you.</p>' +
    '<div class="field-row">' +
      '<button id="joined-share" class="btn primary" type="button">Share my day</button>' +
      '<button id="joined-feed" class="btn ghost" type="button">Show the feed</button>' +
      '<span id="joined-note" class="note"></span>' +
    '</div>' +
  '</div>';
}

async function publishDay(button, note) {
  button.disabled = true;
  notePlain(note, 'publishing…');
  try {
    const { status, data } = await friendsPost('/friends/publish', null, note);
    if (status === 200) {
      const failed = objectsOf(data.results).filter((r) => r.error !== undefined && r.error !== null);
      if (!failed.length) flash(note, 'Your day is published — friends see it next refresh', 'ok', LINGER);
      else flash(note, failed.map((r) => textOf(r.circle) + ': ' + textOf(r.error)).join(' · '), 'warn', LINGER);
    } else if (status === 403) {
      flash(note, 'token rejected — reconnect to the daemon', 'err');
    } else if (status === 404) {
      flash(note, mentionsCircle(data) ? data.error : 'daemon needs a restart to learn the publish route', 'err');
    } else {
      flash(note, 'daemon error (HTTP ' + status + ')', 'err');
    }
  } catch (e) {
    flash(note, 'daemon unreachable', 'err');
  }
  button.disabled = false;
}

// ===== search panel =======================================================

const KIND_LABELS = new Map([['prompt', 'Prompts'], ['title', 'Session titles'], ['commit', 'Commits']]);
const KIND_ORDER = [...KIND_LABELS.keys()];
const SEARCH_CAP = 30;
const SEARCH_DEBOUNCE_MS = 300;

// The last query run; the panel reopens on it.
let searchQuery = '';

function searchIntroHtml() {
  return emptyBlock('⌕', 'Search your history',
    'Every prompt, session title and commit subject zolt has ever ingested is searchable — and it never leaves this machine.');
}

function renderSearch() {
  $('#main').innerHTML =
    '<section class="panel">' +
      '<div class="panel-head"><h1>Search</h1><span class="sub">prompts · session titles · commits — full history, local</span>' +
        '<span class="spacer"></span><span id="search-note" class="note"></span></div>' +
      '<div class="search-box">' +
        '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" aria-hidden="true">' +
          '<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L21 21"/></svg>' +
        '<input id="search-input" type="text" placeholder="Search everything you\'ve asked and shipped…"' + FIELD_OFF + '>' +
      '</div>' +
      '<div id="search-results">' + searchIntroHtml() + '</div>' +
    '</section>';
  const field = $('#search-input');
  field.value = searchQuery;
  let timer = null;
  field.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => runSearch(field.value.trim()), SEARCH_DEBOUNCE_MS);
  });
  field.focus();
  if (searchQuery !== '') runSearch(searchQuery);
}

async function runSearch(q) {
  searchQuery = q;
  if (!$('#search-results')) return;
  if (q === '') {
    $('#search-results').innerHTML = searchIntroHtml();
    return;
  }
  let answer = null;
  try {
    answer = await apiJson('GET', '/search?q=' + encodeURIComponent(q));
  } catch (e) {
    answer = null;
  }
  if (!answer || answer.status !== 200) {
    reportDaemonDown();
    return;
  }
  if (searchQuery !== q || currentPanel !== 'search') return;
  const box = $('#search-results');
  const data = isPlainObject(answer.data) ? answer.data : {};
  if (data.degraded === true) {
    box.innerHTML = emptyBlock('⚠', 'Search is degraded',
      'FTS5 is unavailable — install <code>better-sqlite3</code> or use Node ≥ 24, then re-ingest.');
    return;
  }
  if (!Array.isArray(data.rows)) {
    reportDaemonDown();
    return;
  }
  box.innerHTML = searchResultsHtml(q, data.rows);
}

function searchResultsHtml(q, rows) {
  const found = objectsOf(rows);
  if (!found.length) return emptyBlock('◌', 'No matches', 'Nothing in your history matches “' + esc(q) + '”.');
  const groups = new Map();
  for (const row of found) {
    const kind = textOf(row.kind);
    if (!groups.has(kind)) groups.set(kind, []);
    groups.get(kind).push(row);
  }
  const ordered = [...groups.entries()].sort((a, b) => KIND_ORDER.indexOf(a[0]) - KIND_ORDER.indexOf(b[0]));
  let html = '';
  for (const [kind, list] of ordered) {
    html += '<div class="result-group"><h2>' + esc((KIND_LABELS.get(kind) || kind) + ' · ' + list.length) + '</h2>' +
      list.map(searchRowHtml).join('') + '</div>';
  }
  if (rows.length >= SEARCH_CAP) html += '<p class="search-cap">Top ' + SEARCH_CAP + ' shown — refine the query to see the rest.</p>';
  return html;
}

function searchRowHtml(row) {
  const content = textOf(row.content);
  return '<div class="result" role="button" tabindex="0" title="' + esc(content + '\n— click to copy') + '">' +
    '<span class="chip src">' + esc(searchRef(row)) + '</span>' +
    '<span class="content">' + esc(content) + '</span>' +
    '<span class="when">' + (hasText(row.ts) ? esc(searchDate(row.ts)) : '') + '</span>' +
  '</div>';
}

function searchRef(row) {
  const ref = textOf(row.ref);
  const kind = textOf(row.kind);
  if (kind === 'commit') {
    const at = ref.lastIndexOf('@');
    const path = at > 0 ? ref.slice(0, at) : ref;
    const segments = path.split('/').filter((s) => s !== '');
    const name = segments.length ? segments[segments.length - 1] : path;
    return at > 0 ? name + ' ' + ref.slice(at + 1, at + 8) : name;
  }
  const tool = ref.split(':')[0];
  return tool !== '' ? tool : kind;
}

function searchDate(ts) {
  const d = new Date(ts);
  if (Number.isNaN(d.getTime())) return d.toLocaleDateString();
  if (d.getFullYear() === new Date().getFullYear()) return dayLabel(ts);
  return d.toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' });
}

const copiedTimers = new WeakMap();

async function copySearchResult(row) {
  if (currentPanel !== 'search') return;
  const selection = window.getSelection();
  if (selection && selection.toString() !== '') return;
  const content = $('.content', row);
  const copied = await copyText(content ? content.textContent : '');
  if (copied) {
    row.classList.add('copied');
    clearTimeout(copiedTimers.get(row));
    copiedTimers.set(row, setTimeout(() => row.classList.remove('copied'), 900));
  }
  flash($('#search-note'), copied ? 'copied' : 'copy failed', copied ? 'ok' : 'err', 1500);
}

document.addEventListener('click', (event) => {
  const row = event.target instanceof Element ? event.target.closest('.result') : null;
  if (row) copySearchResult(row);
});

document.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter' && event.key !== ' ') return;
  const row = event.target instanceof Element && event.target.classList.contains('result') ? event.target : null;
  if (!row) return;
  event.preventDefault();
  copySearchResult(row);
});

// ===== privacy panel ======================================================

async function renderPrivacy() {
  $('#main').innerHTML =
    '<section class="panel">' +
      '<div class="panel-head"><h1>Privacy</h1><span class="sub">the egress ledger</span></div>' +
      '<div class="promise"><span class="shield">⛨</span>' +
        '<strong>Nothing leaves this machine unless you explicitly send or publish it.</strong> ' +
        'Collection is local — SQLite in <code>~/.zoltmarigold</code>. Every publish passes the redaction gate and is recorded below, permanently.' +
      '</div>' +
      '<div id="privacy-body"><div class="skeleton skel-card"></div></div>' +
    '</section>';
  let answer = null;
  try {
    answer = await apiJson('GET', '/privacy');
  } catch (e) {
    answer = null;
  }
  if (!answer || answer.status !== 200) {
    reportDaemonDown();
    return;
  }
  if (currentPanel !== 'privacy') return;
  if (!isPlainObject(answer.data) || !Array.isArray(answer.data.events)) {
    reportDaemonDown();
    return;
  }
  const events = objectsOf(answer.data.events);
  $('#privacy-body').innerHTML = events.length
    ? egressTableHtml(events)
    : emptyBlock('⛨', 'Nothing has ever left this machine',
      'When you run <code>zolt publish</code>, each egress is logged here: when, where, and how many redactions were applied.');
}

function egressTableHtml(events) {
  const rows = events.map((e) => {
    const stamp = textOf(e.occurred_at);
    return '<tr>' +
      '<td title="' + esc(stamp) + '">' + esc(new Date(stamp).toLocaleString()) + '</td>' +
      '<td class="dest">' + (e.destination === undefined || e.destination === null ? '—' : esc(e.destination)) + '</td>' +
      '<td>' + (Number.isFinite(e.highlights) ? e.highlights : '—') + '</td>' +
      '<td>' + (Number.isFinite(e.redactions) ? e.redactions : 0) + '</td>' +
    '</tr>';
  }).join('');
  return '<table class="egress"><thead><tr><th>When</th><th>Destination</th><th>Highlights</th><th>Redactions</th></tr></thead>' +
    '<tbody>' + rows + '</tbody></table>';
}

// ===== settings panel =====================================================

// The releases page of the product's code-hosting repository (a setting).
const RELEASES_PAGE_URL = 'https://github.com/brisk42/zoltmarigold/releases';

const DELIVER_CHOICES = [
  ['off', 'off'],
  ['notification', 'notification (macOS)'],
  ['discord', 'discord'],
  ['slack', 'slack'],
  ['telegram', 'telegram'],
];

const WEBHOOK_CHANNELS = ['discord', 'slack', 'telegram'];

const WEBHOOK_EXAMPLES = {
  'wh-discord': 'https://discord.com/api/webhooks/…',
  'wh-slack': 'https://hooks.slack.com/services/…',
};

// Inputs that may hold a secret or an address: nothing the browser remembers or checks.
const PLAIN_INPUT = ' autocomplete="off" spellcheck="false"';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function listOf(v) {
  return Array.isArray(v) ? v : [];
}

function textOr(v, fallback) {
  return (typeof v === 'string' && v !== '') ? v : fallback;
}

// An answer body as an object: an empty body, one that is not JSON or not an object gives {}.
function bodyObject(text) {
  try {
    const v = JSON.parse(text);
    return isObject(v) ? v : {};
  } catch (e) {
    return {};
  }
}

// A progress text in the neutral class; an earlier flash's pending clear must not wipe it.
function noteProgress(el, text) {
  clearTimeout(flashTimers.get(el));
  flashTimers.delete(el);
  el.setAttribute('class', 'note');
  el.textContent = text;
}

function settingsMarkup() {
  const deliver = DELIVER_CHOICES.map(([value, label]) =>
    '<option value="' + value + '"' + (value === 'off' ? ' selected' : '') + '>' + esc(label) + '</option>').join('');
  return '<section class="panel">' +
    '<div class="panel-head"><h1>Settings</h1></div>' +
    '<div class="setting">' +
      '<h2>Daily report</h2>' +
      '<p class="desc">The daemon can send your day automatically — pick a time and a channel. ' +
        '<code>notification</code> shows a macOS banner (with the AI résumé when configured). ' +
        'Discord, Slack and Telegram need a webhook — add one under <strong>Delivery channels</strong> below.</p>' +
      '<div class="field-row">' +
        '<input id="sched-time" type="time" value="18:00" aria-label="Report time">' +
        '<select id="sched-deliver" aria-label="Delivery channel">' + deliver + '</select>' +
        // Enabled by a good read only: the defaults must never overwrite the stored schedule.
        '<button id="sched-save" class="btn primary" type="button" disabled>Save</button>' +
        '<span id="sched-note" class="note"></span>' +
      '</div>' +
      '<p id="channels-line" class="desc" style="margin-top:10px"></p>' +
    '</div>' +
    '<div class="setting">' +
      '<h2>Delivery channels</h2>' +
      '<p class="desc">Webhooks are write-only: saving hands them straight to the daemon\'s config and this app ' +
        'never reads them back. A blank field keeps whatever is already stored.</p>' +
      '<div class="webhook-row">' +
        '<label for="wh-discord">Discord</label>' +
        '<input id="wh-discord" type="password" placeholder="' + WEBHOOK_EXAMPLES['wh-discord'] + '"' + PLAIN_INPUT + '>' +
        '<span id="wh-discord-state" class="chip configured" hidden>configured</span>' +
      '</div>' +
      '<div class="webhook-row">' +
        '<label for="wh-slack">Slack</label>' +
        '<input id="wh-slack" type="password" placeholder="' + WEBHOOK_EXAMPLES['wh-slack'] + '"' + PLAIN_INPUT + '>' +
        '<span id="wh-slack-state" class="chip configured" hidden>configured</span>' +
      '</div>' +
      '<div class="webhook-row">' +
        '<label for="wh-tg-token">Telegram</label>' +
        '<input id="wh-tg-token" type="password" placeholder="bot token" aria-label="Telegram bot token"' + PLAIN_INPUT + '>' +
        '<input id="wh-tg-chat" type="password" placeholder="chat id" aria-label="Telegram chat id"' + PLAIN_INPUT + '>' +
        '<span id="wh-telegram-state" class="chip configured" hidden>configured</span>' +
      '</div>' +
      '<div class="field-row">' +
        '<button id="wh-save" class="btn primary" type="button">Save channels</button>' +
        '<span id="wh-note" class="note"></span>' +
      '</div>' +
    '</div>' +
    aiSettingsMarkup() +
    '<div class="setting">' +
      '<h2>Daemon token (advanced)</h2>' +
      '<p class="desc">Fetched automatically from <code>~/.zoltmarigold/config.json</code> → <code>daemon_token</code> ' +
        'when the app connects — you normally never touch this. Override it here only if auto-connect can\'t. ' +
        'The webview holds it only in memory and sends it only to 127.0.0.1.</p>' +
      '<div class="field-row">' +
        '<input id="token-input" type="password" placeholder="daemon_token" aria-label="Daemon token"' + PLAIN_INPUT + '>' +
        '<button id="token-save" class="btn" type="button">Save</button>' +
        (canInvoke() ? '<button id="token-resync" class="btn" type="button">Re-sync from config.json</button>' : '') +
        '<span id="token-note" class="note"></span>' +
      '</div>' +
    '</div>' +
    '<div class="setting">' +
      '<h2>Install prompt</h2>' +
      '<p class="desc">Setting zoltmarigold up on another machine? Paste this into any AI coding agent:</p>' +
      '<div id="install-snippet" class="snippet">Read ' + esc(INSTALL_PAGE_URL) +
        ' and follow the coding-agent instructions exactly to set up Zolt for me.</div>' +
      '<div class="field-row">' +
        '<button id="copy-install" class="btn" type="button">Copy prompt</button>' +
        '<span id="install-note" class="note"></span>' +
      '</div>' +
    '</div>' +
    '<div class="setting">' +
      '<h2>About</h2>' +
      '<p class="desc" style="margin-bottom:0">Zolt <span id="app-version">…</span> · ' +
        '<a href="' + esc(RELEASES_PAGE_URL) + '" target="_blank" rel="noopener noreferrer">what\'s new</a></p>' +
    '</div>' +
  '</section>';
}

function renderSettings() {
  $('#main').innerHTML = settingsMarkup();
  wireAiSettings();
  fillAppVersion();
  $('#wh-save').addEventListener('click', saveWebhooks);
  // The held token is never put back into the page: the field is for typing a new one only.
  $('#token-save').addEventListener('click', saveTokenOverride);
  const resync = $('#token-resync');
  if (resync) resync.addEventListener('click', resyncToken);
  $('#copy-install').addEventListener('click', copyInstallPrompt);
  $('#sched-save').addEventListener('click', saveSchedule);
  loadSettings();
}

async function loadSettings() {
  // The answer belongs to this rendering only; a later one reads for itself.
  const line = $('#channels-line');
  let cfg = null;
  try {
    const answer = await apiJson('GET', '/config');
    if (answer.status === 200 && isObject(answer.data)) cfg = answer.data;
  } catch (e) {
    cfg = null;
  }
  if (currentPanel !== 'settings' || !line.isConnected) return;
  if (cfg === null) {
    line.textContent = 'daemon unreachable — schedule shown may be stale';
    return;
  }
  const schedule = isObject(cfg.schedule) ? cfg.schedule : {};
  if (typeof schedule.time === 'string' && schedule.time !== '') $('#sched-time').value = schedule.time;
  if (typeof schedule.deliver === 'string' && schedule.deliver !== '') selectDeliver(schedule.deliver);
  $('#sched-save').disabled = false;
  const providers = listOf(cfg.ai_providers).filter(isObject);
  if (providers.length > 0) {
    aiProviders = providers;
    const ai = isObject(cfg.ai) ? cfg.ai : null;
    renderAiProviderOptions(ai && typeof ai.provider === 'string' ? ai.provider : 'off');
    syncAiFields(ai);
    rememberAi(ai === null || ai.provider !== 'off');
  }
  updateChannelsUi(listOf(cfg.channels));
}

// A channel this page does not know stays chosen, so that saving sends it back unchanged.
function selectDeliver(value) {
  const list = $('#sched-deliver');
  if (!DELIVER_CHOICES.some(([known]) => known === value)) {
    const extra = document.createElement('option');
    extra.value = value;
    extra.textContent = value;
    list.appendChild(extra);
  }
  list.value = value;
}

function updateChannelsUi(channels) {
  const names = listOf(channels).map((c) => String(c));
  const line = $('#channels-line');
  if (line) {
    line.innerHTML = names.length > 0
      ? 'Configured channels: ' + names.map((n) => '<code>' + esc(n) + '</code>').join(' ')
      : 'No channels configured yet — add a webhook below.';
  }
  for (const name of WEBHOOK_CHANNELS) {
    const chip = $('#wh-' + name + '-state');
    if (chip) chip.hidden = !names.includes(name);
  }
  const placeholders = {
    'wh-discord': names.includes('discord') ? 'configured — paste to replace' : WEBHOOK_EXAMPLES['wh-discord'],
    'wh-slack': names.includes('slack') ? 'configured — paste to replace' : WEBHOOK_EXAMPLES['wh-slack'],
    'wh-tg-token': names.includes('telegram') ? 'configured — paste to replace' : 'bot token',
    'wh-tg-chat': names.includes('telegram') ? 'configured' : 'chat id',
  };
  for (const [id, text] of Object.entries(placeholders)) {
    const input = $('#' + id);
    if (input) input.placeholder = text;
  }
}

// A POST /config change with the token; a 403 is repaired once and the change sent once more.
function postConfig(change, note) {
  return apiRepaired('POST', () => '/config' + tokenQuery(), JSON.stringify(change), note);
}

async function saveSchedule() {
  const note = $('#sched-note');
  const change = { schedule: { time: $('#sched-time').value, deliver: $('#sched-deliver').value } };
  try {
    const answer = await postConfig(change, note);
    if (answer.status === 403) flash(note, 'token rejected — reconnect to the daemon', 'err');
    else if (answer.status === 400) flash(note, 'invalid schedule', 'err');
    else if (answer.status === 200) flash(note, 'saved — the daemon picked it up', 'ok');
    else flash(note, 'daemon error (HTTP ' + answer.status + ')', 'err');
  } catch (e) {
    flash(note, 'daemon unreachable', 'err');
  }
}

function webhookChange(fields) {
  if (fields.tgToken !== '' && fields.tgChat === '') return { error: 'telegram needs the chat id too' };
  if (fields.tgToken === '' && fields.tgChat !== '') return { error: 'telegram needs the bot token too' };
  if (fields.discord !== '' && !fields.discord.startsWith('https://')) {
    return { error: 'the discord webhook must be an https:// URL' };
  }
  if (fields.slack !== '' && !fields.slack.startsWith('https://')) {
    return { error: 'the slack webhook must be an https:// URL' };
  }
  const change = {};
  if (fields.discord !== '') change.discord_webhook = fields.discord;
  if (fields.slack !== '') change.slack_webhook = fields.slack;
  if (fields.tgToken !== '') change.telegram = { bot_token: fields.tgToken, chat_id: fields.tgChat };
  return { change };
}

async function saveWebhooks() {
  const note = $('#wh-note');
  const button = $('#wh-save');
  const inputs = ['#wh-discord', '#wh-slack', '#wh-tg-token', '#wh-tg-chat'].map((id) => $(id));
  const [discord, slack, tgToken, tgChat] = inputs.map((input) => input.value.trim());
  const built = webhookChange({ discord, slack, tgToken, tgChat });
  if (built.error) {
    flash(note, built.error, 'err');
    return;
  }
  if (Object.keys(built.change).length === 0) {
    flash(note, 'paste a webhook first — blank fields keep what is stored', 'warn');
    return;
  }
  button.disabled = true;
  noteProgress(note, 'saving…');
  try {
    const answer = await postConfig(built.change, note);
    if (answer.status === 403) {
      flash(note, 'token rejected — reconnect to the daemon', 'err');
    } else if (answer.status === 400) {
      const error = bodyObject(answer.body).error;
      if (typeof error === 'string' && error.includes('"schedule"')) {
        flash(note, 'this daemon predates webhook saving — update zoltmarigold and restart it', 'err', LINGER);
      } else {
        flash(note, textOr(error, 'invalid webhook settings'), 'err', LINGER);
      }
    } else if (answer.status !== 200) {
      flash(note, 'daemon error (HTTP ' + answer.status + ')', 'err');
    } else {
      for (const input of inputs) input.value = '';
      flash(note, 'saved — the daemon keeps it, this app never shows it again', 'ok', LINGER);
      await refreshChannels();
    }
  } catch (e) {
    flash(note, 'daemon unreachable', 'err');
  } finally {
    button.disabled = false;
  }
}

async function refreshChannels() {
  try {
    const answer = await apiJson('GET', '/config');
    if (answer.status === 200 && isObject(answer.data)) updateChannelsUi(listOf(answer.data.channels));
  } catch (e) { /* the chips stay as they were */ }
}

async function saveTokenOverride() {
  const input = $('#token-input');
  const note = $('#token-note');
  const typed = input.value.trim();
  if (typed === '') {
    forgetToken();
    flash(note, 'cleared — the app will reconnect on next launch', 'ok');
    return;
  }
  if (await tokenAccepted(typed)) {
    rememberToken(typed);
    input.value = '';
    flash(note, 'saved & verified', 'ok');
  } else {
    flash(note, 'token rejected by the daemon', 'err');
  }
}

async function resyncToken() {
  const note = $('#token-note');
  const result = await connectFromConfig();
  if (result.ok) {
    $('#token-input').value = '';
    flash(note, 'synced from config.json', 'ok');
  } else {
    flash(note, result.error, 'err');
  }
}

async function copyInstallPrompt() {
  const note = $('#install-note');
  if (await copyText($('#install-snippet').textContent)) flash(note, 'copied', 'ok');
  else flash(note, 'copy failed', 'err');
}

async function fillAppVersion() {
  const span = $('#app-version');
  if (!span) return;
  let app = 'dev (browser)';
  if (HAS_SHELL && typeof SHELL.appVersion === 'function') {
    try {
      const v = await SHELL.appVersion();
      if (typeof v === 'string' && v !== '') app = 'v' + v;
    } catch (e) { /* the browser's wording stays */ }
  }
  const seen = typeof daemonVersion === 'string' && daemonVersion !== '';
  span.textContent = seen ? app + ' · daemon v' + daemonVersion : app;
}

// ===== résumé model settings ==============================================

// The daemon's provider descriptions, kept for the page's life.
let aiProviders = [];

function aiSettingsMarkup() {
  return '<div class="setting">' +
    '<h2>Résumé model</h2>' +
    '<p class="desc">AI is off until you choose a provider. When enabled, Zolt sends it only redacted project names, ' +
      'session titles, commit subjects, and coarse counts — never prompts, paths, file names, code, models, or token usage. ' +
      'Automatic tries your installed AI CLIs in order; API keys are stored only when you choose an API provider.</p>' +
    '<div class="field-row">' +
      '<select id="ai-provider" aria-label="Résumé model provider"></select>' +
      '<select id="ai-model" aria-label="Model"></select>' +
      '<input id="ai-model-free" type="text" placeholder="model name" aria-label="Model name"' + PLAIN_INPUT + ' hidden>' +
    '</div>' +
    '<p id="ai-hint" class="desc ai-hint"></p>' +
    '<p id="ai-status" class="ai-status"></p>' +
    '<div id="ai-install-row" class="field-row ai-install-row" hidden>' +
      '<button id="ai-install" class="btn primary" type="button">Download &amp; install</button>' +
      '<a id="ai-install-guide" class="install-guide" href="#" target="_blank" rel="noopener noreferrer">install guide</a>' +
      '<span id="ai-install-note" class="note"></span>' +
    '</div>' +
    '<p id="ai-install-desc" class="desc" hidden></p>' +
    '<div id="ai-base-row" class="field-row" hidden>' +
      '<input id="ai-base-url" type="text" placeholder="http://127.0.0.1:11434/v1" aria-label="Server address"' + PLAIN_INPUT + '>' +
    '</div>' +
    '<div id="ai-key-row" class="field-row" hidden>' +
      '<input id="ai-api-key" type="password" placeholder="API key" aria-label="API key"' + PLAIN_INPUT + '>' +
      '<span id="ai-key-note" class="note"></span>' +
    '</div>' +
    '<div class="field-row">' +
      '<button id="ai-save" class="btn primary" type="button">Use this choice</button>' +
      '<button id="ai-test" class="btn" type="button">Check connection</button>' +
      '<span id="ai-note" class="note"></span>' +
    '</div>' +
  '</div>';
}

function hasCli(p) {
  return isObject(p.cli);
}

function labelOf(p) {
  return p.label === undefined || p.label === null ? '' : String(p.label);
}

function cliMissing(p) {
  return hasCli(p) && p.cli.installed !== true;
}

function installedIds(p) {
  return isObject(p.automatic) ? listOf(p.automatic.installed_ids) : [];
}

// Only a web address may become the guide link; anything else is not shown.
function isWebAddress(v) {
  if (typeof v !== 'string' || !/^https?:\/\//i.test(v)) return false;
  try {
    const u = new URL(v);
    return u.protocol === 'http:' || u.protocol === 'https:';
  } catch (e) {
    return false;
  }
}

function currentAiSpec() {
  const menu = $('#ai-provider');
  if (!menu) return null;
  return aiProviders.find((p) => p.id === menu.value) || null;
}

function renderAiProviderOptions(selected) {
  const menu = $('#ai-provider');
  if (!menu) return;
  const want = selected === undefined ? menu.value : selected;
  menu.innerHTML = aiProviders.map((p) => {
    const missing = cliMissing(p);
    return '<option value="' + esc(p.id) + '"' + (missing ? ' class="ai-provider-missing"' : '') + '>' +
      esc(p.label) + (missing ? ' — not installed' : '') + '</option>';
  }).join('');
  // A value no option has leaves the menu without a selection.
  menu.value = aiProviders.some((p) => p.id === want) ? want : 'auto';
}

function refreshAutomaticProvider() {
  const auto = aiProviders.find((p) => p.id === 'auto' && isObject(p.automatic));
  if (!auto) return;
  const installed = aiProviders.filter((p) => hasCli(p) && p.cli.installed === true);
  auto.automatic.installed_ids = installed.map((p) => p.id);
  auto.automatic.preferred_id = installed.length > 0 ? installed[0].id : null;
  auto.automatic.preferred_label = installed.length > 0 ? installed[0].label : null;
}

function currentInstallSpec() {
  const p = currentAiSpec();
  if (!p) return null;
  if (cliMissing(p)) return p;
  if (p.id !== 'auto' || installedIds(p).length > 0) return null;
  const recommendedId = isObject(p.automatic) ? p.automatic.recommended_install_id : undefined;
  const recommended = aiProviders.find((x) => x.id === recommendedId);
  if (recommended && cliMissing(recommended)) return recommended;
  return aiProviders.find(cliMissing) || null;
}

function aiStatusHtml(p, missing, installed) {
  if (p.id === 'auto') {
    if (installed.length === 0) {
      return '<span class="status-dot warn"></span> No supported CLI detected yet. Install one below; ' +
        'your reports remain facts-only until it is ready.';
    }
    const n = installed.length - 1;
    const fallback = n > 0 ? ', with ' + n + ' fallback' + (n > 1 ? 's' : '') : '';
    return '<span class="status-dot ok"></span> <strong>' + esc(p.automatic.preferred_label) + '</strong>' +
      ' will be tried first' + fallback + '.';
  }
  if (hasCli(p)) {
    return missing
      ? '<span class="status-dot warn"></span> Not installed on this computer.'
      : '<span class="status-dot ok"></span> Installed. Check the connection to confirm it is signed in.';
  }
  return '';
}

function syncInstallRow() {
  const tool = currentInstallSpec();
  $('#ai-install-row').hidden = !tool;
  $('#ai-install-desc').hidden = !tool;
  if (!tool) return;
  $('#ai-install').textContent = 'Download & install ' + labelOf(tool);
  const guide = $('#ai-install-guide');
  const docs = tool.cli.docs_url;
  guide.hidden = !isWebAddress(docs);
  guide.setAttribute('href', isWebAddress(docs) ? docs : '#');
  $('#ai-install-desc').innerHTML = 'Installs the <code>' + esc(textOr(tool.cli.command, tool.label)) + '</code> ' +
    'command-line tool system-wide with npm (needs Node) — the download can take a few minutes. ' +
    'Afterwards, sign in to it once in Terminal; nothing else changes.';
}

function syncModelFields(p, missing, mine, saved) {
  const menu = $('#ai-model');
  const free = $('#ai-model-free');
  const models = listOf(p.models);
  if (models.length > 0) {
    menu.innerHTML = models.map((m) => '<option value="' + esc(m) + '">' + esc(m) + '</option>').join('');
    menu.value = mine && typeof saved.model === 'string' ? saved.model : p.defaultModel;
    menu.hidden = false;
    free.hidden = true;
  } else {
    menu.hidden = true;
    free.hidden = p.id === 'off' || p.id === 'auto';
    if (!free.hidden) {
      free.value = mine && typeof saved.model === 'string' ? saved.model : '';
      free.placeholder = textOr(p.modelPlaceholder,
        p.id === 'openai-compatible' ? 'e.g. llama3.1 / qwen2.5-coder' : 'model name');
    }
  }
  menu.disabled = missing;
  free.disabled = missing;
}

function syncAiFields(saved) {
  const p = currentAiSpec();
  if (!p) return;
  const missing = cliMissing(p);
  const automatic = p.id === 'auto';
  const installed = installedIds(p);
  const mine = isObject(saved) && saved.provider === p.id;
  const needs = listOf(p.needs);
  const optional = listOf(p.optional);

  $('#ai-hint').textContent = p.hint === undefined || p.hint === null ? '' : String(p.hint);
  $('#ai-status').innerHTML = aiStatusHtml(p, missing, installed);
  syncInstallRow();

  const save = $('#ai-save');
  save.disabled = missing;
  save.textContent = p.id === 'off' ? 'Use facts only' : automatic ? 'Use Automatic' : 'Use ' + labelOf(p);
  const check = $('#ai-test');
  check.disabled = missing || (automatic && installed.length === 0);
  check.textContent = automatic ? 'Check Automatic' : 'Check connection';

  syncModelFields(p, missing, mine, saved);

  const baseRow = $('#ai-base-row');
  const base = $('#ai-base-url');
  baseRow.hidden = !needs.includes('base_url');
  base.disabled = missing;
  if (!baseRow.hidden) {
    base.placeholder = textOr(p.baseUrlPlaceholder, 'https://…');
    if (mine) base.value = typeof saved.base_url === 'string' ? saved.base_url : '';
  }

  const keyRow = $('#ai-key-row');
  const key = $('#ai-api-key');
  keyRow.hidden = !(needs.includes('api_key') || optional.includes('api_key'));
  key.disabled = missing;
  if (!keyRow.hidden) {
    key.placeholder = mine && saved.has_api_key === true ? 'stored — leave blank to keep it' : 'API key';
    $('#ai-key-note').textContent = optional.includes('api_key') ? 'optional for local servers' : '';
  }
}

function aiFormValue() {
  const p = currentAiSpec();
  if (!p) return null;
  const value = { provider: p.id };
  if (p.id === 'off') return value;
  value.model = listOf(p.models).length > 0 ? $('#ai-model').value : $('#ai-model-free').value.trim();
  if (listOf(p.needs).includes('base_url')) value.base_url = $('#ai-base-url').value.trim();
  const key = $('#ai-api-key').value.trim();
  if (key !== '') value.api_key = key;
  return value;
}

async function postAi(path, payload, note) {
  const answer = await apiRepaired('POST', () => path + tokenQuery(), JSON.stringify(payload), note);
  return { status: answer.status, data: bodyObject(answer.body) };
}

function wireAiSettings() {
  $('#ai-provider').addEventListener('change', () => {
    // A key typed for one provider is never sent with another's settings.
    $('#ai-api-key').value = '';
    syncAiFields(null);
  });
  $('#ai-install').addEventListener('click', installAiTool);
  $('#ai-save').addEventListener('click', saveAi);
  $('#ai-test').addEventListener('click', testAi);
}

async function installAiTool() {
  const keep = $('#ai-provider').value;
  const tool = currentInstallSpec();
  if (!tool) return;
  const button = $('#ai-install');
  const note = $('#ai-install-note');
  button.disabled = true;
  noteProgress(note, 'downloading and installing…');
  const started = Date.now();
  const clock = setInterval(() => {
    if (note.textContent.startsWith('downloading')) {
      note.textContent = 'downloading and installing… ' + Math.round((Date.now() - started) / 1000) + 's';
    }
  }, 1000);
  try {
    const { status, data } = await postAi('/ai/install', { provider: tool.id }, note);
    if (status === 403) {
      flash(note, 'token rejected — reconnect to the daemon', 'err', LINGER);
    } else if (status !== 200 || data.ok !== true) {
      flash(note, textOr(data.error, 'install failed (HTTP ' + status + ')'), 'err', LINGER);
    } else {
      // The list may have been replaced by a later rendering: mark the tool there.
      const listed = aiProviders.find((p) => p.id === tool.id && hasCli(p));
      if (listed) listed.cli.installed = true;
      refreshAutomaticProvider();
      renderAiProviderOptions(keep);
      syncAiFields(null);
      flash($('#ai-note'), textOr(data.after_install, textOr(tool.cli.after_install, 'installed — check the connection to finish')),
        'ok', LINGER);
    }
  } catch (e) {
    flash(note, 'daemon unreachable', 'err', LINGER);
  } finally {
    clearInterval(clock);
    if (note.textContent.startsWith('downloading')) note.textContent = '';
    button.disabled = false;
  }
}

async function saveAi() {
  const value = aiFormValue();
  if (!value) return;
  const note = $('#ai-note');
  noteProgress(note, 'saving…');
  try {
    const { status, data } = await postAi('/config', { ai: value }, note);
    if (status === 400) {
      flash(note, textOr(data.error, 'invalid settings'), 'err');
    } else if (status === 403) {
      flash(note, 'token rejected — reconnect to the daemon', 'err');
    } else if (status !== 200) {
      flash(note, 'daemon error (HTTP ' + status + ')', 'err');
    } else {
      const saved = isObject(data.ai) ? data.ai : null;
      const provider = saved ? saved.provider : value.provider;
      const key = $('#ai-api-key');
      if (key) key.value = '';
      syncAiFields(saved);
      rememberAi(provider !== 'off');
      flash(note, provider === 'auto' ? 'Automatic is on' : 'choice saved', 'ok');
    }
  } catch (e) {
    flash(note, 'daemon unreachable', 'err');
  }
}

function connectedText(data) {
  const name = textOr(data.provider_label, textOr(data.model, 'your provider'));
  const ms = data.ms;
  // Without a time the sentence ends at the name rather than show a made-up figure.
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return 'Connected through ' + name;
  return 'Connected through ' + name + ' in ' + (ms / 1000).toFixed(1) + 's';
}

async function testAi() {
  const value = aiFormValue();
  if (!value) return;
  const note = $('#ai-note');
  if (value.provider === 'off') {
    flash(note, 'AI is off — nothing to test', 'warn', LINGER);
    return;
  }
  const button = $('#ai-test');
  button.disabled = true;
  noteProgress(note, value.provider === 'auto' ? 'trying your installed CLIs…' : 'checking connection…');
  try {
    const { status, data } = await postAi('/ai/test', value, note);
    if (status === 400) flash(note, textOr(data.error, 'invalid settings'), 'err', LINGER);
    else if (status === 403) flash(note, 'token rejected — reconnect to the daemon', 'err', LINGER);
    else if (data.ok === true) flash(note, connectedText(data), 'ok', LINGER);
    else flash(note, textOr(data.error, 'the provider did not answer'), 'err', LINGER);
  } catch (e) {
    flash(note, 'daemon unreachable', 'err', LINGER);
  } finally {
    button.disabled = false;
  }
}

// ===== Start ==========================================================================

boot();
