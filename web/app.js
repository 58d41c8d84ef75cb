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

// Building a date formatter costs far more than using one: one per locale and set of fields.
const dateFormats = new Map();

function dateFormat(fields) {
  const key = navigator.language + ' ' + JSON.stringify(fields);
  if (!dateFormats.has(key)) dateFormats.set(key, new Intl.DateTimeFormat(undefined, fields));
  return dateFormats.get(key);
}

function dayLabel(iso) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return dateFormat({ month: 'short', day: 'numeric' }).format(d);
}

function relTime(iso) {
  let s = (Date.now() - new Date(iso).getTime()) / 1000;
  if (!(s > 0)) s = 0;
  if (s < 90) return Math.round(s) + 's ago';
  if (s < 5400) return Math.round(s / 60) + 'm ago';
  return Math.round(s / 3600) + 'h ago';
}

// The text may be a promise of it: the engine takes a clipboard write only while a click runs, so
// the write starts at once and the text follows when it is known.
async function copyText(text) {
  try {
    await navigator.clipboard.write([new ClipboardItem({ 'text/plain': Promise.resolve(text).then(String) })]);
    return true;
  } catch (e) {
    let area = null;
    try {
      const value = String(await text);
      area = document.createElement('textarea');
      area.value = value;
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

// A progress text in the neutral class; it stands until the action's own message, so an earlier
// flash's pending clear must not wipe it.
function noteProgress(el, text) {
  if (!el) return;
  clearTimeout(flashTimers.get(el));
  flashTimers.delete(el);
  el.setAttribute('class', 'note');
  el.textContent = text;
}

// Notes the control that has the keyboard's focus. The function returned gives the focus to the
// control that stands in its place (the same id, or the same data attribute in the same group) once
// a redraw or a wait with the control disabled has taken the focus away, unless it went elsewhere
// meanwhile: a keyboard user can press again or go on with Tab from there.
function holdFocus() {
  const held = document.activeElement;
  const place = held ? focusPlace(held) : null;
  return () => {
    const now = document.activeElement;
    if (place === null || (now && now !== document.body)) return;
    const standIn = $(place);
    if (standIn) standIn.focus({ preventScroll: true });
  };
}

function focusPlace(el) {
  if (el.id) return '#' + CSS.escape(el.id);
  const data = [...el.attributes].find((a) => a.name.startsWith('data-'));
  const group = el.parentElement ? el.parentElement.closest('[id]') : null;
  return data && group ? '#' + CSS.escape(group.id) + ' [' + data.name + '="' + CSS.escape(data.value) + '"]' : null;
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

// A read that carried the held token and was rejected has its token repaired once and is sent
// once more; the second answer is final. While the gate is up the reconnect is the gate's.
async function api(method, path, body) {
  const sentToken = heldToken;
  const signed = withToken(method, path);
  const first = await sendToDaemon(method, signed, body);
  if (first.status !== 403 || signed === path || !appReady) return first;
  if (!(await repairRejectedRead(sentToken))) return first;
  return sendToDaemon(method, withToken(method, path), body);
}

// The repair running for rejected reads: reads rejected together wait for the same one.
let readRepair = null;

// A read whose token a repair has already replaced is only sent again.
function repairRejectedRead(sentToken) {
  if (heldToken !== sentToken) return Promise.resolve(true);
  if (readRepair === null) {
    readRepair = onTokenRejected(null).finally(() => { readRepair = null; });
  }
  return readRepair;
}

async function sendToDaemon(method, finalPath, body) {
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

// An answer with its body parsed: an empty body gives null data.
function parsedAnswer(answer) {
  return { status: answer.status, data: answer.body === '' ? null : JSON.parse(answer.body) };
}

async function apiJson(method, path, body) {
  return parsedAnswer(await api(method, path, body));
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
      noteProgress(note, 'starting…');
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
      noteProgress(note, 'connecting…');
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
    noteProgress(note, 'connecting…');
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

function liveReport(kind) {
  reportAnchor[kind] = null;
  renderReport(kind);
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

async function refreshStatus() {
  let status = null;
  try {
    const answer = await api('GET', '/status');
    if (answer.status === 200) {
      const parsed = JSON.parse(answer.body);
      status = isRecord(parsed) ? parsed : {};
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
  const stamp = hasText(st.lastIngestAt) ? st.lastIngestAt : null;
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

// Daemon values are read leniently, by one rule: a member of the wrong type counts as absent, and a
// list skips the items of the wrong type.
function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function jsonRecordOf(text) {
  try {
    const value = JSON.parse(text);
    return isRecord(value) ? value : null;
  } catch (e) {
    return null;
  }
}

// An answer body as an object: an empty body, one that is not JSON or not an object gives {}.
function bodyObject(text) {
  return jsonRecordOf(text) || {};
}

function textOf(value) {
  return typeof value === 'string' ? value : '';
}

function hasText(value) {
  return textOf(value) !== '';
}

function textOr(value, fallback) {
  return hasText(value) ? value : fallback;
}

// A number member: absent (null) unless it is a finite number; a number sent as text is absent too.
function numberOf(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function asNumber(value) {
  const n = numberOf(value);
  return n === null ? 0 : n;
}

function asList(value) {
  return Array.isArray(value) ? value : [];
}

function objectsOf(list) {
  return asList(list).filter(isRecord);
}

function textsOf(list) {
  return asList(list).filter((item) => typeof item === 'string');
}

function statHtml(value, label, valueClass, valueStyle) {
  return '<div class="stat"><div class="' + (valueClass || 'v') + '"' + (valueStyle ? ' style="' + valueStyle + '"' : '') + '>' +
    value + '</div><div class="l">' + label + '</div></div>';
}

function heroHtml(totals) {
  const t = isRecord(totals) ? totals : {};
  const time = String(fmtMin(asNumber(t.active_minutes))).replace(/[hm]/g, (unit) => '<span class="unit">' + unit + '</span>');
  const add = String(fmtInt(asNumber(t.additions)));
  const del = String(fmtInt(asNumber(t.deletions)));
  const lines = '<span class="add">+' + add + '</span><span class="sep">/</span><span class="del">−' + del + '</span>';
  return '<div class="hero">' +
    statHtml(fmtInt(asNumber(t.sessions)), 'sessions') +
    statHtml(time, 'active time') +
    statHtml(fmtInt(asNumber(t.commits)), 'commits') +
    // the style sheet fits the figure to its tile by its length
    statHtml(lines, 'lines', 'v lines', '--chars:' + (add.length + del.length + 3)) +
    '</div>';
}

function rhythmHtml(facts) {
  if (!isRecord(facts) || !isRecord(facts.per_day)) return '';
  const range = isRecord(facts.range) ? facts.range : {};
  const from = new Date(textOf(range.from));
  const to = new Date(textOf(range.to));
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
  const commits = objectsOf(p.commits);
  if (commits.length === 0) return '';
  const rows = commits.map((c, i) => {
    const subject = esc(textOf(c.subject));
    return '<li' + (i >= CARD_COMMITS ? ' class="extra" hidden' : '') + '><span class="sha">' + esc(textOf(c.sha)) +
      '</span><span class="subject" title="' + subject + '">' + subject + '</span></li>';
  });
  const hidden = Math.max(0, commits.length - CARD_COMMITS);
  const capped = numberOf(p.commits_more);
  const beyond = capped !== null ? capped : Math.max(0, asNumber(p.commits_n) - commits.length);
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
  for (const s of objectsOf(p.sessions)) {
    if (!hasText(s.title)) continue;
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
  for (const s of objectsOf(p.sessions)) {
    for (const model of textsOf(s.models)) {
      if (model !== '') models.add(model);
    }
  }
  if (models.size === 0) return '';
  return '<div class="chips">' + [...models].map((m) => '<span class="chip model">' + esc(m) + '</span>').join('') + '</div>';
}

function projectCardHtml(project) {
  const p = isRecord(project) ? project : {};
  const sessionsN = asNumber(p.sessions_n);
  const commitsN = asNumber(p.commits_n);
  const name = esc(textOf(p.name));
  let meta = fmtMin(asNumber(p.active_minutes)) + ' · ' + sessionsN + ' session' + (sessionsN === 1 ? '' : 's');
  if (commitsN !== 0) meta += ' · ' + commitsN + ' commit' + (commitsN === 1 ? '' : 's');
  const diffstat = commitsN !== 0
    ? '<span class="diffstat"><span class="add">+' + fmtInt(asNumber(p.additions)) + '</span> <span class="del">−' +
      fmtInt(asNumber(p.deletions)) + '</span></span>'
    : '';
  return '<div class="card" data-project="' + name + '">' +
    '<div class="card-head"><span class="name">' + name + '</span><span class="meta">' + meta + '</span>' +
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
    note.style.removeProperty('height');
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

// A shimmer that takes the place of a text on screen keeps the height that text has at this width,
// however many lines it wrapped to, so nothing below moves while the model writes; where nothing was
// shown, the style sheet's height stands.
function holdHeight(shimmer, height) {
  if (height > 0) shimmer.style.height = height + 'px';
}

function shownHeight(element) {
  return element ? element.getBoundingClientRect().height : 0;
}

function showSummaryPending() {
  const slot = $('#summary-slot');
  if (slot) {
    const height = shownHeight(slot.firstElementChild);
    slot.innerHTML = '<div class="summary-card pending"><div class="skeleton line short"></div></div>';
    holdHeight(slot.firstElementChild, height);
  }
  for (const note of document.querySelectorAll('.card[data-project] .card-note')) {
    const height = shownHeight(note);
    note.classList.add('pending');
    note.innerHTML = '<div class="skeleton line"></div>';
    holdHeight(note, height);
  }
}

function clearSummaryPending() {
  const slot = $('#summary-slot');
  if (slot) slot.innerHTML = '';
  for (const note of document.querySelectorAll('.card-note.pending')) {
    note.classList.remove('pending');
    note.style.removeProperty('height');
    note.innerHTML = '';
  }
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
  if (hasText(s.model)) tip += ' (' + s.model + ')';
  if (hasText(s.generated_at)) tip += ' · as of ' + relTime(s.generated_at);
  const brief = list.length
    ? '<div class="summary-brief">' + summaryBriefHtml(list.map((text) => '- ' + text).join('\n')) + '</div>'
    : '';
  slot.innerHTML = '<div class="summary-card in"><div class="summary-head"><span class="summary-glyph">🧠</span>' +
    '<strong>' + esc(textOf(s.short)) + '</strong><span class="spacer"></span>' +
    '<button id="summary-refresh" class="btn ghost" type="button" title="' + esc(tip) + '">↻</button></div>' +
    brief + '</div>';
  $('#summary-refresh').addEventListener('click', () => loadSummary(kind, true, totals));
  if (shown && shown.kind === kind) shown.summary = summary;
  if (reportAnchor[kind] === null) pushTrayLede(textOf(s.short), kind, totals);
}

// A regeneration carries the token in its path and repairs it once on a 403, with the note.
async function requestSummary(kind, regenerate) {
  const path = '/summary?range=' + kind + dateQs(kind);
  if (!regenerate) return apiJson('GET', path);
  const answer = await apiRepaired('GET', () => path + '&refresh=1&token=' + encodeURIComponent(token()), null, $('#report-note'));
  return parsedAnswer(answer);
}

async function loadSummary(kind, regenerate, totals) {
  if (!$('#summary-slot')) return;
  const anchor = reportAnchor[kind];
  const flightKey = kind + '|' + (anchor || '');
  if (!regenerate && summaryInflight.has(flightKey)) return;
  const refocus = regenerate ? holdFocus() : () => {};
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
  refocus();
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
    '<div class="head-actions">' +
      '<button id="refresh-now" class="btn ghost" type="button" title="Ingest new sessions &amp; commits now (⌘R)">↻</button>' +
      '<button id="copy-md" class="btn ghost" type="button" title="Copy this report as markdown">Copy as markdown</button>' +
      (kind === 'day'
        ? '<button id="send-now" class="btn primary" type="button" title="Deliver today to your channels"' + (anchor ? ' hidden' : '') + '>Send now</button>'
        : '') +
    '</div>' +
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
    sub = dayLabel(textOf(range.from)) + ' → ' + dayLabel(Date.parse(textOf(range.to)) - 1);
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
    '<div class="cards">' + objectsOf(facts.projects).map(projectCardHtml).join('') + '</div>';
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
    const refocus = holdFocus();
    $('#main').innerHTML = reportPanelHtml(kind);
    wireReportHead(kind);
    refocus();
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
  const onScreen = inPlace ? resumeTexts(body) : null;
  const share = inPlace ? $('.share', body) : null;
  body.innerHTML = reportBodyHtml(facts);
  // Off-screen cards put off their layout until they come near, on a paint from the top: a card
  // that skipped its layout is blank until it is drawn again, which a repaint must never show,
  // and at a kept offset the cards above it need their real sizes.
  if (scroll === 0 && !inPlace) $('.cards', body).classList.add('contained');
  // The share card stays until its new answer replaces it.
  if (share && kind === 'day' && anchor === null) body.append(share);
  if (view.warmSummary) {
    displaySummary(kind, view.warmSummary, totals);
  } else if (view.expectsSummary && view.summaryPending) {
    showSummaryPending();
    loadSummary(kind, false, totals);
  }
  if (onScreen) settleUnchangedResume(body, onScreen);
  if (kind === 'day' && anchor === null) loadShareCard(body);
  main.scrollTop = scroll;
}

// The résumé box's and the notes' texts as shown, by slot.
function resumeTexts(body) {
  const texts = new Map();
  const card = $('#summary-slot > .summary-card', body);
  if (card) texts.set('summary', card.className + '|' + card.textContent);
  for (const note of body.querySelectorAll('.card[data-project] .card-note')) {
    texts.set('note|' + note.closest('.card').getAttribute('data-project'), note.className + '|' + note.textContent);
  }
  return texts;
}

// A repaint shows what was already on screen as it was: only a text that changed fades in.
function settleUnchangedResume(body, before) {
  const after = resumeTexts(body);
  const settle = (el) => {
    for (const animation of el.getAnimations()) animation.finish();
  };
  const card = $('#summary-slot > .summary-card', body);
  if (card && before.get('summary') === after.get('summary')) settle(card);
  for (const note of body.querySelectorAll('.card[data-project] .card-note')) {
    const key = 'note|' + note.closest('.card').getAttribute('data-project');
    if (before.get(key) === after.get(key)) settle(note);
  }
}

function refreshShownReport() {
  const kind = KIND_OF[currentPanel];
  if (!kind || !appReady || shown === null || shown.kind !== kind) return;
  if (reportInflight !== null) return;
  renderReport(kind, { inPlace: true });
}

function withSummaryMarkdown(markdown, summary) {
  if (!isRecord(summary) || !hasText(summary.short)) return markdown;
  const cut = markdown.indexOf('\n');
  const heading = cut < 0 ? markdown : markdown.slice(0, cut);
  const rest = cut < 0 ? '' : markdown.slice(cut + 1).replace(/^\n+/, '');
  const brief = typeof summary.brief === 'string' ? summary.brief.trim() : '';
  return heading + '\n\n' + summary.short + '\n' + (brief ? '\n' + brief + '\n' : '') + '\n' + rest;
}

// The résumé folded in is the one of the period asked for, even when the user browsed meanwhile.
// The copy starts within the click and is handed the markdown once the daemon answers.
async function copyReportMarkdown(kind) {
  const note = $('#report-note');
  const anchor = reportAnchor[kind];
  const summaryOfPeriod = () => (shown !== null && shown.kind === kind && shown.anchor === anchor ? shown.summary : null);
  const summaryAsked = summaryOfPeriod();
  const asked = api('GET', '/report?range=' + kind + dateQs(kind) + '&format=md').catch(() => null);
  const markdown = asked.then((answer) => {
    if (!answer || answer.status !== 200) throw new Error('no report');
    return withSummaryMarkdown(answer.body, summaryOfPeriod() || summaryAsked);
  });
  const copied = await copyText(markdown);
  const answer = await asked;
  if (!answer || answer.status !== 200) {
    flash(note, 'could not fetch the report', 'err');
    return;
  }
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
  if (!body.isConnected) return;
  const card = answer.data;
  const block = document.createElement('div');
  block.className = 'share';
  if (answer.status === 200 && isRecord(card) && hasText(card.b64)) {
    block.innerHTML = '<h3>Share card</h3><img alt="today&#39;s share card" src="data:image/png;base64,' + esc(card.b64) + '">' +
      '<div class="share-path">' + esc(textOf(card.path)) + '</div>';
  } else {
    block.innerHTML = '<h3>Share card</h3>' + SHARE_HINT;
  }
  // An image drawn again is blank until decoded: an unchanged card stays as it is.
  const onScreen = $('.share', body);
  if (!onScreen) body.append(block);
  else if (onScreen.innerHTML !== block.innerHTML) onScreen.replaceWith(block);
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

async function refreshNow() {
  const note = $('#report-note');
  const button = $('#refresh-now');
  if (button && button.disabled) return;
  const refocus = holdFocus();
  if (button) {
    button.disabled = true;
    button.classList.add('spinning');
  }
  noteProgress(note, 'refreshing…');
  try {
    await ingestAndRepaint(note);
  } finally {
    if (button) {
      button.disabled = false;
      button.classList.remove('spinning');
    }
    refocus();
  }
}

// A write of the report panel with the token repair; on failure it shows the shared texts and
// answers null.
async function postReportWrite(path, note) {
  let answer;
  try {
    answer = await apiRepaired('POST', () => path + tokenQuery(), null, note);
  } catch (e) {
    flash(note, 'daemon unreachable', 'err');
    return null;
  }
  if (answer.status === 403) {
    flash(note, 'token rejected — reconnect to the daemon', 'err');
    return null;
  }
  if (!isOk(answer.status)) {
    flash(note, 'daemon error (HTTP ' + answer.status + ')', 'err');
    return null;
  }
  return answer;
}

async function ingestAndRepaint(note) {
  const answer = await postReportWrite('/ingest', note);
  if (answer === null) return;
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
    if (hasText(status.lastIngestAt) && status.lastIngestAt !== seen) {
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
  noteProgress(note, 'sending…');
  try {
    await deliverToday(note);
  } finally {
    button.disabled = false;
  }
}

async function deliverToday(note) {
  const answer = await postReportWrite('/deliver/today', note);
  if (answer === null) return;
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
    : plural(asNumber(t.commits), 'commit') + ' · ' + fmtMin(asNumber(t.active_minutes)) + ' · ' + plural(asNumber(t.sessions), 'session');
  // Yesterday's sentence never captions today, nor any sentence an empty day.
  if (empty || trayLedeDay !== today) trayLede = null;
  const key = summary + '||' + (trayLede || '') + '||' + (trayNextReport || '');
  if (key === lastTraySummary) return;
  lastTraySummary = key;
  invoke('set_tray_summary', { summary, lede: trayLede, nextReport: trayNextReport }).catch(() => {});
}

function pushTrayLede(sentence, kind, totals) {
  if (kind !== 'day' || !hasText(sentence)) return;
  const today = todayKey();
  if (sentence === trayLede && trayLedeDay === today) return;
  trayLede = sentence;
  trayLedeDay = today;
  pushTraySummary(totals);
}

function trayScheduleLine(status) {
  const schedule = isRecord(status) && isRecord(status.schedule) ? status.schedule : {};
  if (!hasText(schedule.time) || !hasText(schedule.deliver) || schedule.deliver === 'off') {
    return 'No daily report scheduled';
  }
  return 'Next report ' + schedule.time + ' → ' + schedule.deliver +
    (status.schedule_last_sent === todayKey() ? ' · sent today' : '');
}

// ===== team panel =========================================================

// The range shown; it outlives the panel's drawings, so coming back shows the last choice.
let teamRange = 'day';

const TEAM_RANGES = [['day', 'Day'], ['week', 'Week'], ['month', 'Month']];

async function renderTeam() {
  const range = teamRange;
  const refocus = holdFocus();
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
  refocus();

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
  if (!isRecord(data) || !Array.isArray(data.headsUp) || !isRecord(data.sections)) return null;
  const s = data.sections;
  if (!Array.isArray(s.shipped) || !Array.isArray(s.started) || !Array.isArray(s.progressed)) return null;
  return {
    members: textsOf(data.members),
    // A heads-up names a repository and who is on it; one without either says nothing.
    headsUp: objectsOf(data.headsUp).filter((h) => hasText(h.repo) && textsOf(h.members).length > 0),
    shipped: objectsOf(s.shipped),
    started: objectsOf(s.started),
    progressed: objectsOf(s.progressed),
  };
}

function teamItemHtml(item) {
  return '<div class="team-item"><span class="who">' + esc(textOf(item.handle)) + '</span>' +
    '<span class="repo">' + esc(textOf(item.repo)) + '</span>' +
    '<span class="what">' + esc(textOf(item.title)) + (hasText(item.detail) ? ' — ' + esc(item.detail) : '') + '</span></div>';
}

function teamSectionHtml(title, inner) {
  return '<div class="team-section"><h2>' + title + '</h2>' + inner + '</div>';
}

function teamBodyHtml(report, range) {
  let html = '';
  if (report.headsUp.length) {
    html += teamSectionHtml('Heads-up', report.headsUp.map((h) =>
      '<div class="callout"><span class="warn-ico">⚠</span> <strong>' + esc(h.repo) + '</strong> — ' +
        esc(textsOf(h.members).join(' + ')) +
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

function renderFriends() {
  const epoch = ++friendsEpoch;
  const days = friendsDays;
  const refocus = holdFocus();
  $('#main').innerHTML =
    '<section class="panel">' +
      '<div class="panel-head"><h1>Friends</h1><span id="friends-sub" class="sub"></span><span class="spacer"></span>' +
        '<div class="head-actions">' +
          '<button id="friends-circles" class="btn" type="button" hidden>Circles</button>' +
          '<button id="friends-invite" class="btn" type="button" hidden>Invite</button>' +
          '<button id="friends-share" class="btn primary" type="button" hidden>Share my day</button>' +
          '<div id="friends-seg" class="seg">' +
            FRIENDS_RANGES.map(([d, label]) =>
              '<button type="button" data-d="' + d + '"' + (d === days ? ' class="active"' : '') + '>' + label + '</button>').join('') +
          '</div>' +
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
  refocus();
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
  if (feed.entries.length || feed.cached) noteProgress(note, 'updating…');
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
  if (!isRecord(data) || !Array.isArray(data.entries)) return null;
  return {
    entries: objectsOf(data.entries).filter((e) => typeof e.handle === 'string' && typeof e.day === 'string'),
    overlaps: objectsOf(data.overlaps).filter((o) => typeof o.repo === 'string' && typeof o.handle === 'string'),
    counts: isRecord(data.counts) ? data.counts : {},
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
  return asNumber(highlight.active_minutes) >= DEEP_MINUTES ? 'is deep in' : 'is working on';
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
    '<span class="repo">' + esc(textOf(highlight.repo)) + '</span>' +
    '<span class="what">' + esc(friendVerb(highlight)) + ' “' + esc(textOf(highlight.title)) + '”' +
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
  const today = keyOf(now);
  const yesterday = keyOf(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12));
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
  return textOr(data.error, fallback);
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
  const refocus = holdFocus();
  button.disabled = true;
  try {
    const answer = await apiRepaired('GET', () => '/friends/invite' + tokenQuery(), undefined, note);
    const data = bodyObject(answer.body);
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
    refocus();
  }
}

const SVG_NS = 'http://www.w3.org/2000/svg';

// The QR code goes in as a picture, so nothing in the daemon's SVG can become markup or script.
// A picture is read as XML: an svg element without its namespace would show nothing.
function qrImageHtml(svg) {
  if (typeof svg !== 'string' || svg === '') return '';
  const xml = svg.replace(/<svg(?=[\s>\/])[^>]*>/,
    (tag) => (/\sxmlns\s*=/.test(tag) ? tag : '<svg xmlns="' + SVG_NS + '"' + tag.slice(4)));
  let binary = '';
  for (const byte of new TextEncoder().encode(xml)) binary += String.fromCharCode(byte);
  return '<img alt="invite QR code" src="data:image/svg+xml;base64,' + btoa(binary) + '">';
}

function inviteCardHtml(invite) {
  return '<div class="invite-card">' +
    '<h2>Invite to «' + esc(textOf(invite.name)) + '»</h2>' +
    '<div class="invite-qr">' + qrImageHtml(invite.qr_svg) + '</div>' +
    '<div class="copy-row"><input class="copy-field" type="text" readonly spellcheck="false" value="' + esc(textOf(invite.link)) + '">' +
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
    '<p>It lives at <code>' + esc(textOf(dir)) + '</code> — local only, so there is no invite link yet. Create a private repo (' +
      '<a href="' + esc(NEW_REPO_URL) + '" target="_blank" rel="noopener noreferrer">' + esc(NEW_REPO_SHOWN) + '</a>) and run:</p>' +
    '<div class="snippet">zolt friends remote ' + esc(textOf(name)) + ' &lt;git-url&gt;</div>' +
    '<p>Then come back — the invite link and QR appear here.</p>' +
  '</div>';
}

// POST with the token in the query and the silent repair; the answer goes to the caller whole.
async function friendsPost(path, payload, note) {
  const body = payload === undefined || payload === null ? undefined : JSON.stringify(payload);
  const answer = await apiRepaired('POST', () => path + tokenQuery(), body, note);
  return { status: answer.status, data: bodyObject(answer.body) };
}

async function friendsState() {
  try {
    const answer = await apiJson('GET', '/friends/state');
    return answer.status === 200 && isRecord(answer.data) ? answer.data : null;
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
  const body = $('#friends-body');
  button.disabled = true;
  const circles = stateCircles(await friendsState());
  if (currentPanel === 'friends' && body.isConnected) {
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
    '<span class="chip">' + esc(textOf(circle.backend)) + '</span>' +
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
        // The panel the leave was started from is drawn afresh; one the user moved on to stays.
        if (note.isConnected) {
          renderFriends();
          flash($('#friends-note'), 'left «' + circle + '»', 'ok', LINGER);
        }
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
      // Only the start card gives way to the answer: a panel the user moved on to stays as it is.
      if (note.isConnected) showCreatedCircle(body, data);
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

function showCreatedCircle(body, created) {
  showFriendsHead(true);
  if (isRecord(created.invite)) {
    mountInviteCard(body, Object.assign({ name: created.name, backend: created.backend }, created.invite), 'replace');
  } else if (created.needsRemote === true) {
    body.innerHTML = remoteHelpHtml(created.name, created.dir);
  } else {
    renderFriends();
  }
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
      if (note.isConnected) showJoinedCard(body, data);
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

function showJoinedCard(body, joined) {
  body.innerHTML = joinedCardHtml(joined);
  $('#joined-share').addEventListener('click', () => publishDay($('#joined-share'), $('#joined-note')));
  $('#joined-feed').addEventListener('click', () => renderFriends());
  showFriendsHead(true);
}

function joinedCardHtml(joined) {
  return '<div class="card friends-flow">' +
    '<h2>You\'re in 🎉 — circle «' + esc(textOf(joined.name)) + '»</h2>' +
    '<p>You appear as “' + esc(textOf(joined.handle)) + '”. Share a day whenever you like — nothing goes out without you.</p>' +
    '<div class="field-row">' +
      '<button id="joined-share" class="btn primary" type="button">Share my day</button>' +
      '<button id="joined-feed" class="btn ghost" type="button">Show the feed</button>' +
      '<span id="joined-note" class="note"></span>' +
    '</div>' +
  '</div>';
}

async function publishDay(button, note) {
  button.disabled = true;
  noteProgress(note, 'publishing…');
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
    // The debounce belongs to this drawing: once another drawing of the panel stands, it is dropped.
    timer = setTimeout(() => {
      if (field.isConnected || currentPanel !== 'search') runSearch(field.value.trim());
    }, SEARCH_DEBOUNCE_MS);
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
  const data = isRecord(answer.data) ? answer.data : {};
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
  return dateFormat({ year: 'numeric', month: 'short', day: 'numeric' }).format(d);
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
  if (!isRecord(answer.data) || !Array.isArray(answer.data.events)) {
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
    const highlights = numberOf(e.highlights);
    return '<tr>' +
      '<td title="' + esc(stamp) + '">' + esc(new Date(stamp).toLocaleString()) + '</td>' +
      '<td class="dest">' + esc(textOr(e.destination, '—')) + '</td>' +
      '<td>' + (highlights === null ? '—' : highlights) + '</td>' +
      '<td>' + asNumber(e.redactions) + '</td>' +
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
  // The masked field holds the held token, so an untouched Save verifies it again.
  $('#token-input').value = token();
  $('#token-save').addEventListener('click', saveTokenOverride);
  const resync = $('#token-resync');
  if (resync) resync.addEventListener('click', resyncToken);
  $('#copy-install').addEventListener('click', copyInstallPrompt);
  $('#sched-save').addEventListener('click', saveSchedule);
  keptScheduleTime = null;
  $('#sched-time').addEventListener('input', () => { keptScheduleTime = null; });
  loadSettings();
}

// A stored time the time field cannot show ("7pm"): sent back as it is until the user sets the field.
let keptScheduleTime = null;

function showScheduleTime(value) {
  if (/^([01]\d|2[0-3]):[0-5]\d$/.test(value)) {
    $('#sched-time').value = value;
    return;
  }
  keptScheduleTime = value;
  $('#sched-time').value = '';
}

async function loadSettings() {
  // The answer belongs to this rendering only; a later one reads for itself.
  const line = $('#channels-line');
  let cfg = null;
  try {
    const answer = await apiJson('GET', '/config');
    if (answer.status === 200 && isRecord(answer.data)) cfg = answer.data;
  } catch (e) {
    cfg = null;
  }
  if (currentPanel !== 'settings' || !line.isConnected) return;
  if (cfg === null) {
    line.textContent = 'daemon unreachable — schedule shown may be stale';
    return;
  }
  const schedule = isRecord(cfg.schedule) ? cfg.schedule : {};
  if (typeof schedule.time === 'string' && schedule.time !== '') showScheduleTime(schedule.time);
  if (typeof schedule.deliver === 'string' && schedule.deliver !== '') selectDeliver(schedule.deliver);
  $('#sched-save').disabled = false;
  const providers = objectsOf(cfg.ai_providers).filter((p) => hasText(p.id));
  if (providers.length > 0) {
    aiProviders = providers;
    const ai = isRecord(cfg.ai) ? cfg.ai : null;
    renderAiProviderOptions(ai && typeof ai.provider === 'string' ? ai.provider : 'off');
    syncAiFields(ai);
    rememberAi(ai === null || ai.provider !== 'off');
  }
  updateChannelsUi(cfg.channels);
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
  const names = textsOf(channels);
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
  const time = keptScheduleTime !== null ? keptScheduleTime : $('#sched-time').value;
  const change = { schedule: { time, deliver: $('#sched-deliver').value } };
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
    if (answer.status === 200 && isRecord(answer.data)) updateChannelsUi(answer.data.channels);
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
    flash(note, 'saved & verified', 'ok');
  } else {
    flash(note, 'token rejected by the daemon', 'err');
  }
}

async function resyncToken() {
  const note = $('#token-note');
  const result = await connectFromConfig();
  if (result.ok) {
    $('#token-input').value = token();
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
  return isRecord(p.cli);
}

function labelOf(p) {
  return textOf(p.label);
}

function cliMissing(p) {
  return hasCli(p) && p.cli.installed !== true;
}

function installedIds(p) {
  return isRecord(p.automatic) ? textsOf(p.automatic.installed_ids) : [];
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
      esc(labelOf(p)) + (missing ? ' — not installed' : '') + '</option>';
  }).join('');
  // A value no option has leaves the menu without a selection.
  menu.value = aiProviders.some((p) => p.id === want) ? want : 'auto';
}

function refreshAutomaticProvider() {
  const auto = aiProviders.find((p) => p.id === 'auto' && isRecord(p.automatic));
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
  const recommendedId = isRecord(p.automatic) ? p.automatic.recommended_install_id : undefined;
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
    return '<span class="status-dot ok"></span> <strong>' + esc(textOf(p.automatic.preferred_label)) + '</strong>' +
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
  $('#ai-install-desc').innerHTML = 'Installs the <code>' + esc(textOr(tool.cli.command, labelOf(tool))) + '</code> ' +
    'command-line tool system-wide with npm (needs Node) — the download can take a few minutes. ' +
    'Afterwards, sign in to it once in Terminal; nothing else changes.';
}

function syncModelFields(p, missing, mine, saved) {
  const menu = $('#ai-model');
  const free = $('#ai-model-free');
  const models = textsOf(p.models);
  if (models.length > 0) {
    menu.innerHTML = models.map((m) => '<option value="' + esc(m) + '">' + esc(m) + '</option>').join('');
    menu.value = mine && typeof saved.model === 'string' ? saved.model : textOf(p.defaultModel);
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
  const mine = isRecord(saved) && saved.provider === p.id;
  const needs = textsOf(p.needs);
  const optional = textsOf(p.optional);

  $('#ai-hint').textContent = textOf(p.hint);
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
  value.model = textsOf(p.models).length > 0 ? $('#ai-model').value : $('#ai-model-free').value.trim();
  if (textsOf(p.needs).includes('base_url')) value.base_url = $('#ai-base-url').value.trim();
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
      // The menu keeps what the user chose meanwhile; only fields the install changed are redrawn.
      renderAiProviderOptions();
      const chosen = currentAiSpec();
      if (chosen && (chosen.id === tool.id || chosen.id === 'auto')) syncAiFields(null);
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
      const saved = isRecord(data.ai) ? data.ai : null;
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
  const ms = numberOf(data.ms);
  // Without a time the sentence ends at the name rather than show a made-up figure.
  if (ms === null) return 'Connected through ' + name;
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
