// tools/devd: the token rule, framing (Content-Length, Connection: close), config.json and the control interface.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const net = require('net');
const { startDevd } = require('../../tools/devd/devd.js');
const { until } = require('./lib');

// One raw HTTP/1.0 exchange, read until the server closes: what the native proxy does.
function raw(port, text) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => s.end(text));
    const chunks = [];
    s.on('data', (c) => chunks.push(c));
    s.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    s.on('error', reject);
  });
}

let d;
let dir;
before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zolt-devd-t-'));
  fs.writeFileSync(path.join(dir, 'config.json'), JSON.stringify({ tray_shortcut: 'Alt+Space', daemon_token: 'old' }));
  d = await startDevd({ port: 0, controlPort: 0, dataDir: dir, quiet: true, ingestMs: 30, installMs: 30 });
});
after(async () => { await d.close(); fs.rmSync(dir, { recursive: true, force: true }); });

test('config.json gets the token and keeps the other keys', () => {
  const cfg = JSON.parse(fs.readFileSync(path.join(dir, 'config.json'), 'utf8'));
  assert.equal(cfg.tray_shortcut, 'Alt+Space');
  assert.equal(cfg.daemon_token, d.token);
  assert.notEqual(d.token, 'old');
});

test('HTTP/1.0 exchange: status without token, 403 without the right token, 400 for "{}", framing', async () => {
  const status = await raw(d.port, 'GET /status HTTP/1.0\r\nHost: 127.0.0.1:6684\r\nX-Probe: a  b\r\n\r\n');
  assert.match(status, /^HTTP\/1\.[01] 200 /);
  assert.match(status, /\r\nContent-Length: \d+\r\n/i);
  assert.match(status, /\r\nConnection: close\r\n/i);
  assert.doesNotMatch(status, /Transfer-Encoding/i);
  const body = JSON.parse(status.split('\r\n\r\n')[1]);
  for (const k of ['lastIngestAt', 'ingesting', 'version', 'schedule', 'schedule_last_sent']) assert.ok(k in body, k);
  const entry = d.requests((e) => e.path === '/status').pop();
  assert.equal(entry.httpVersion, '1.0');
  assert.deepEqual(entry.rawHeaders, ['Host', '127.0.0.1:6684', 'X-Probe', 'a  b']);
  const post = (tok) => raw(d.port, `POST /config?token=${tok} HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}`);
  assert.match(await post('wrong'), /^HTTP\/1\.[01] 403 /);
  assert.match(await post(d.token), /^HTTP\/1\.[01] 400 /);
  assert.match(await raw(d.port, 'GET /view?range=day HTTP/1.0\r\n\r\n'), /^HTTP\/1\.[01] 403 /);
});

test('every endpoint answers with the fields the pages read', async () => {
  const q = (p, init) => fetch(d.url + p + (p.includes('?') ? '&' : '?') + 'token=' + d.token, init);
  const j = async (p, init) => { const r = await q(p, init); return [r.status, await r.json()]; };
  const [, view] = await j('/view?range=week');
  assert.ok(view.facts.totals && view.facts.range && view.facts.projects && view.facts.per_day && 'summary_pending' in view && view.ai);
  const md = await (await q('/report?range=day&format=md')).text();
  assert.match(md, /^# /);
  assert.ok((await j('/summary?range=day'))[1].short);
  assert.ok((await j('/card/today?format=b64'))[1].b64);
  const [ingestStatus, ingest] = await j('/ingest', { method: 'POST' });
  assert.equal(ingestStatus, 202);
  assert.ok('queued' in ingest && 'lastIngestAt' in ingest);
  assert.ok(Array.isArray((await j('/deliver/today', { method: 'POST' }))[1].sent));
  assert.ok((await j('/team/report?range=day'))[1].sections.shipped);
  assert.ok((await j('/friends?days=7&refresh=0'))[1].entries);
  assert.ok((await j('/friends/state'))[1].circles);
  assert.ok((await j('/friends/invite'))[1].qr_svg);
  assert.equal((await j('/friends/create', { method: 'POST', body: '{"name":"Bad Name"}' }))[0], 400);
  assert.equal((await j('/friends/manage', { method: 'POST', body: '{"circle":"friends","action":"pause"}' }))[1].ok, true);
  assert.ok((await j('/friends/publish', { method: 'POST' }))[1].results);
  assert.ok((await j('/friends/join', { method: 'POST', body: '{"invite":"zolt://join/abcdef12"}' }))[1].name);
  assert.ok(Array.isArray((await j('/search?q=tray'))[1].rows));
  assert.ok((await j('/privacy'))[1].events.length);
  const [, cfg] = await j('/config');
  assert.ok(cfg.schedule && cfg.ai_providers.length && cfg.ai && Array.isArray(cfg.channels));
  assert.equal((await j('/config', { method: 'POST', body: '{"schedule":{"time":"17:30","deliver":"slack"}}' }))[0], 200);
  assert.equal((await j('/ai/install', { method: 'POST', body: '{"provider":"codex-cli"}' }))[1].ok, true);
  assert.equal((await j('/ai/test', { method: 'POST', body: '{"provider":"claude-cli","model":"sonnet"}' }))[1].ok, true);
});

test('control: rotate, force, down and up through the control port, ingesting', async () => {
  const c = (what, body) => fetch(`http://127.0.0.1:${d.controlPort}/__devd/${what}`, { method: 'POST', body: JSON.stringify(body || {}) }).then((r) => r.json());
  const { token } = await c('token', { token: 'fresh' });
  assert.equal(token, 'fresh');
  assert.equal(JSON.parse(fs.readFileSync(path.join(dir, 'config.json'), 'utf8')).daemon_token, 'fresh');
  await c('force', { path: '/status', status: 503, times: 1 });
  assert.equal((await fetch(d.url + '/status')).status, 503);
  assert.equal((await fetch(d.url + '/status')).status, 200);
  await c('ingesting', { on: true });
  assert.equal((await (await fetch(d.url + '/status')).json()).ingesting, true);
  await c('down');
  // devd goes down once its answer to the control request is out
  await until(() => fetch(d.url + '/status').then(() => false, () => true), 'devd down');
  await c('up');
  assert.equal((await fetch(d.url + '/status')).status, 200);
  const log = await (await fetch(`http://127.0.0.1:${d.controlPort}/__devd/log`)).json();
  assert.ok(log.entries.length > 0 && log.entries[0].rawHeaders);
});

test('forces: held answers go out as forced, chosen by their query; sent counts each once it is written', async () => {
  const f = d.force({ path: '/team/report', hold: true, times: 2, status: 200, body: { forced: true } });
  const read = (range) => fetch(`${d.url}/team/report?range=${range}&token=${d.token}`).then(async (r) => [r.status, await r.json()]);
  const week = read('week');
  const month = read('month');
  await until(() => d.held.length === 2, 'both reads held');
  assert.equal(f.sent, 0);
  assert.equal(d.release('/team/report', { range: 'month' }), 1);
  assert.deepEqual(await month, [200, { forced: true }]);
  await until(() => f.sent === 1, 'the month answer counted');
  assert.equal(d.held.length, 1);
  const control = await (await fetch(`http://127.0.0.1:${d.controlPort}/__devd/release`, { method: 'POST', body: JSON.stringify({ path: '/team/report', query: { range: 'week' } }) })).json();
  assert.deepEqual(control, { ok: true, released: 1 });
  assert.deepEqual(await week, [200, { forced: true }]);
  await until(() => f.sent === 2, 'the week answer counted');
  d.unforce();
});

test('the sample résumé and the markdown count in the singular for one: commits, sessions, active minutes', async () => {
  const q = (p) => fetch(d.url + p + '&token=' + d.token);
  const rows = [
    [{ commits: 1, sessions: 5, minutes: 75 }, '1 commit over 5 sessions', '5 sessions · 75 active minutes · 1 commit'],
    [{ commits: 1, sessions: 1, minutes: 1 }, '1 commit over 1 session', '1 session · 1 active minute · 1 commit'],
    [{ commits: 3, sessions: 1, minutes: 60 }, '3 commits over 1 session', '1 session · 60 active minutes · 3 commits'],
    [{ commits: 0, sessions: 2, minutes: 0 }, '0 commits over 2 sessions', '2 sessions · 0 active minutes · 0 commits'],
  ];
  for (const [n, short, line] of rows) {
    d.sample.days['2026-03-11'] = [{
      name: 'zolt-tray', active_minutes: n.minutes, additions: 4, deletions: 2,
      sessions: Array.from({ length: n.sessions }, () => ({ title: '', active_minutes: n.minutes / n.sessions, models: [] })),
      commits: Array.from({ length: n.commits }, (_, i) => ({ sha: 'abc000' + i, subject: 's' + i })),
    }];
    const summary = await (await q('/summary?range=day&date=2026-03-11')).json();
    assert.equal(summary.short, 'Today went mostly into zolt-tray: ' + short + '.', JSON.stringify(n));
    const md = await (await q('/report?range=day&date=2026-03-11&format=md')).text();
    assert.equal(md.split('\n')[2], line + ' · +4 −2', JSON.stringify(n));
  }
});
