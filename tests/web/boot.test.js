// boot and the connect gate, in shell mode and in a plain browser.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until, sleep, statusCalls } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

const NO_TOKEN_TEXT = 'no daemon_token in config.json — run "zolt install --yes", then restart the daemon';

test('daemon up and a valid token: checking, then straight to the dashboard (today)', async () => {
  const t = await openPage(d, { shell: true });
  try {
    await t.waitReady();
    assert.deepEqual(await t.gateLog(), ['checking', 'hidden']);
    assert.equal(await t.current(), 'today');
    const tabs = await t.page.evaluate(() => [...document.querySelectorAll('.nav-item')].map((b) =>
      [b.dataset.panel, b.classList.contains('active'), b.getAttribute('aria-selected'), b.tabIndex]));
    assert.deepEqual(tabs[0], ['today', true, 'true', 0]);
    assert.deepEqual(tabs[1], ['week', false, 'false', -1]);
    assert.equal(new URL(t.page.url()).hash, '#today');
    assert.equal(await t.page.evaluate(() => token()), d.token);
    const reads = await t.invokes('read_daemon_token');
    assert.equal(reads.length, 1);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('daemon down at start: setup drawn once, its note survives the retries, dashboard within one retry after devd comes up', async () => {
  await d.goDown();
  const t = await openPage(d, {
    shell: { answers: { start_daemon: { reject: 'not-installed: the scheduled task zoltmarigold-daemon does not exist' } } },
    clock: new Date('2026-03-10T09:00:00+01:00'),
  });
  try {
    await t.waitView('setup');
    assert.equal(await t.page.evaluate(() => $('#gate').classList.contains('boot')), true);
    const texts = await t.page.evaluate(() => $('#gate').innerText);
    assert.match(texts, /The zolt daemon isn't running/);
    assert.match(texts, /Set it up at zoltmarigold\.dev\/install — this app is its dashboard\./);
    await t.page.click('#gate-start');
    await until(() => t.page.evaluate(() => $('#gate-note').textContent.startsWith('Zolt isn')), 'install note');
    const note = await t.page.evaluate(() => [$('#gate-note').className, $('#gate-note').textContent, $('#gate-note a').getAttribute('href')]);
    assert.deepEqual(note, ['note err',
      'Zolt isn\'t set up on this computer yet — install it from zoltmarigold.dev/install, then come back.',
      'https://zoltmarigold.dev/install/']);
    // each probe 2500 ms after the one before ended, not sooner
    const probes = async () => (await statusCalls(t)).length;
    for (let i = 0; i < 3; i++) {
      const n = await probes();
      await t.page.clock.runFor(2499);
      await sleep(150);
      assert.equal(await probes(), n, 'no probe before 2500 ms');
      await t.page.clock.runFor(1);
      await until(async () => (await probes()) === n + 1, 'the retry\'s probe');
    }
    assert.equal(await t.page.evaluate(() => $('#gate-note').textContent.startsWith('Zolt isn')), true);
    assert.deepEqual(await t.gateLog(), ['checking', 'setup']);
    await d.comeUp();
    const n = await probes();
    await t.page.clock.runFor(2499);
    await sleep(150);
    assert.deepEqual([await probes(), await t.ready()], [n, false]);
    await t.page.clock.runFor(1);
    await t.waitReady();
    assert.deepEqual(await t.gateLog(), ['checking', 'setup', 'hidden']);
    assert.deepEqual(t.problems, []);
  } finally {
    await d.comeUp();
    await t.close();
  }
});

test('setup view: a Start daemon that resolves says it waits; another rejection is shown as it is', async () => {
  await d.goDown();
  const t = await openPage(d, { shell: true, clock: new Date('2026-03-10T09:00:00+01:00') });
  try {
    await t.waitView('setup');
    await t.page.click('#gate-start');
    await until(() => t.page.evaluate(() => $('#gate-note').textContent === 'started — waiting for it to come up…'), 'started note');
    assert.equal((await t.invokes('start_daemon')).length, 1);
    await t.page.evaluate(() => { window.__stub.answers.start_daemon = { reject: 'Task Scheduler could not start the zolt daemon' }; });
    await t.page.click('#gate-start');
    await until(() => t.page.evaluate(() => $('#gate-note').textContent === 'Task Scheduler could not start the zolt daemon'), 'rejection text');
    assert.equal(await t.page.evaluate(() => $('#gate-note').className), 'note err');
    assert.equal(await t.page.evaluate(() => $('#gate-start').disabled), false);
  } finally {
    await d.comeUp();
    await t.close();
  }
});

test('no token in config.json: the connect view without error; Connect gives the no-token text and opens the manual section', async () => {
  d.editConfigFile(null, ['daemon_token']);
  const t = await openPage(d, { shell: true });
  try {
    await t.waitView('connect');
    const v = await t.page.evaluate(() => ({
      note: [$('#gate-note').className, $('#gate-note').textContent],
      open: $('#gate-manual').open,
      connect: !!$('#gate-connect'),
      boot: $('#gate').classList.contains('boot'),
      text: $('#gate').innerText,
    }));
    assert.deepEqual(v.note, ['note', '']);
    assert.equal(v.open, false);
    assert.equal(v.connect, true);
    assert.equal(v.boot, true);
    assert.match(v.text, /Welcome to zoltmarigold/);
    assert.match(v.text, /the token is read from ~\/\.zoltmarigold\/config\.json and never leaves this machine\./);
    await t.page.click('#gate-connect');
    await until(() => t.page.evaluate(() => $('#gate-note').className === 'note err'), 'connect error');
    const after = await t.page.evaluate(() => [$('#gate-note').textContent, $('#gate-manual').open, $('#gate-connect').disabled]);
    assert.deepEqual(after, [NO_TOKEN_TEXT, true, false]);
    // The token put back: Connect now opens the dashboard.
    d.writeToken();
    await t.page.click('#gate-connect');
    await t.waitReady();
    assert.equal(await t.current(), 'today');
    assert.deepEqual(t.problems, []);
  } finally {
    d.writeToken();
    await t.close();
  }
});

// Where the focus is: 'gate:' or 'behind:' and the element's id (or tag), or 'body'.
function focusAt(t) {
  return t.page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    return (el.closest('#gate') ? 'gate:' : 'behind:') + (el.id || el.tagName.toLowerCase());
  });
}

// The focus after each of n presses of Tab.
async function tabStops(t, n) {
  const stops = [];
  for (let i = 0; i < n; i++) {
    await t.page.keyboard.press('Tab');
    stops.push(await focusAt(t));
  }
  return stops;
}

const behind = (stops) => stops.filter((s) => s.startsWith('behind:'));

test('the gate holds the keyboard: a view opens with the focus on its first control, and Tab stays in it', async () => {
  d.editConfigFile(null, ['daemon_token']);
  const t = await openPage(d, { shell: true });
  try {
    await t.waitView('connect');
    assert.equal(await focusAt(t), 'gate:gate-connect');
    const boot = await tabStops(t, 12);
    assert.deepEqual(behind(boot), []);
    assert.ok(boot.includes('gate:gate-connect'), boot.join(' '));
    d.writeToken();
    await t.page.click('#gate-connect');
    await t.waitReady();
    assert.ok(behind(await tabStops(t, 4)).length > 0, 'the dashboard takes the focus again');
    await d.goDown();
    await t.page.evaluate(() => refreshStatus());
    await t.waitView('setup');
    assert.equal(await focusAt(t), 'gate:gate-start');
    assert.deepEqual(behind(await tabStops(t, 12)), []);
  } finally {
    d.writeToken();
    await d.comeUp();
    await t.close();
  }
  const p = await openPage(d);
  try {
    await p.waitView('connect');
    assert.equal(await focusAt(p), 'gate:summary');
    const stops = await tabStops(p, 8);
    assert.deepEqual(behind(stops), []);
    assert.ok(stops.includes('gate:gate-token'), stops.join(' '));
  } finally { await p.close(); }
});

test('a rejected token in config.json: Connect gives the restart text', async () => {
  d.editConfigFile({ daemon_token: 'stale' });
  const t = await openPage(d, { shell: true });
  try {
    await t.waitView('connect');
    await t.page.click('#gate-connect');
    await until(() => t.page.evaluate(() => $('#gate-note').className === 'note err'), 'connect error');
    assert.equal(await t.page.evaluate(() => $('#gate-note').textContent),
      'the token in config.json was rejected — restart the daemon (zolt daemon stop && zolt daemon start) or paste it manually');
  } finally {
    d.writeToken();
    await t.close();
  }
});

test('read_daemon_token failing: Connect shows its text', async () => {
  const t = await openPage(d, { shell: { answers: { read_daemon_token: { reject: 'config.json is not valid JSON' } } } });
  try {
    await t.waitView('connect');
    await t.page.click('#gate-connect');
    await until(() => t.page.evaluate(() => $('#gate-note').textContent === 'config.json is not valid JSON'), 'error text');
  } finally { await t.close(); }
});

test('plain browser: no native buttons, manual section open; a pasted token with spaces connects without them', async () => {
  const t = await openPage(d);
  try {
    await t.waitView('connect');
    const v = await t.page.evaluate(() => [!!$('#gate-connect'), $('#gate-manual').open, $('#gate-note').textContent]);
    assert.deepEqual(v, [false, true, '']);
    await t.page.fill('#gate-token', 'wrong');
    await t.page.click('#gate-token-save');
    await until(() => t.page.evaluate(() => $('#gate-note').className === 'note err'), 'rejected');
    assert.equal(await t.page.evaluate(() => $('#gate-note').textContent), 'token rejected — re-copy it from ~/.zoltmarigold/config.json');
    await t.page.fill('#gate-token', '  ' + d.token + ' \t ');
    await t.page.press('#gate-token', 'Enter');
    await t.waitReady();
    assert.equal(await t.page.evaluate(() => token()), d.token);
    const probes = d.requests((e) => e.method === 'POST' && e.path === '/config').map((e) => e.query.token);
    assert.equal(probes.includes(d.token), true);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('plain browser: an empty pasted token is probed like any other', async () => {
  const t = await openPage(d);
  try {
    await t.waitView('connect');
    const probes = () => d.requests((e) => e.method === 'POST' && e.path === '/config').map((e) => e.url);
    const before = probes().length;
    await t.page.fill('#gate-token', '   ');
    await t.page.click('#gate-token-save');
    await until(() => t.page.evaluate(() => $('#gate-note').className === 'note err'), 'rejected');
    assert.deepEqual(probes().slice(before), ['/config?token=']);
    // a daemon that takes the empty token
    d.force({ path: '/config', method: 'POST', status: 400, body: '{"error":"no valid change"}' });
    await t.page.press('#gate-token', 'Enter');
    await t.waitReady();
    assert.deepEqual(probes().slice(before), ['/config?token=', '/config?token=']);
    assert.equal(await t.page.evaluate(() => token()), '');
  } finally {
    d.unforce();
    await t.close();
  }
});

test('plain browser: the daemon is called at 127.0.0.1:6684, whichever local port served the page', async () => {
  for (const from of ['pages', 'devd']) {
    const t = await openPage(d, { from });
    try {
      await t.waitView('connect');
      await t.page.fill('#gate-token', d.token);
      await t.page.click('#gate-token-save');
      await t.waitReady();
      const origins = [...new Set(t.requested('fetch').map((u) => new URL(u).origin))];
      assert.deepEqual(origins, ['http://127.0.0.1:6684'], 'page from ' + from);
      assert.deepEqual(t.problems, []);
    } finally { await t.close(); }
  }
});

test('plain browser: the setup view has no Start daemon button', async () => {
  await d.goDown();
  const t = await openPage(d, { from: 'pages' });
  try {
    await t.waitView('setup');
    assert.equal(await t.page.evaluate(() => !!$('#gate-start')), false);
  } finally {
    await d.comeUp();
    await t.close();
  }
});

test('"#search" in the address opens search after boot', async () => {
  const t = await openPage(d, { shell: true, hash: '#search' });
  try {
    await t.waitReady();
    assert.equal(await t.current(), 'search');
    assert.equal(await t.page.evaluate(() => $('#tab-search').classList.contains('active')), true);
    assert.equal(new URL(t.page.url()).hash, '#search');
  } finally { await t.close(); }
});

test('plain browser: auto-connect is refused at once without a request', async () => {
  const t = await openPage(d);
  try {
    await t.waitView('connect');
    const sent = () => d.requests((e) => e.method === 'POST' && e.path === '/config').length;
    const before = sent();
    const r = await t.page.evaluate(() => connectFromConfig());
    assert.deepEqual(r, { ok: false, error: 'auto-connect only works inside the app — paste the token manually' });
    await new Promise((res) => setTimeout(res, 100));
    assert.equal(sent(), before);
  } finally { await t.close(); }
});
