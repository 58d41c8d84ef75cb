// the status poll, its cadence, the setup gate over the dashboard, and the native events.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until, callsAnswered, sleep, statusGets, statusCalls } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

const T0 = new Date('2026-03-10T10:00:00+01:00').getTime();

async function settle() {
  await sleep(120);
}

// Every status call the page has sent is answered, so devd has counted it: on a paused clock the
// page sends no other of its own, however long its start took.
function statusAnswered(t) {
  return until(() => t.page.evaluate(() => window.__stub.log.every((e) =>
    e.name !== 'daemon_request' || e.args.path !== '/status' || 'result' in e || 'error' in e)), 'the status calls answered');
}

test('the sidebar row after a poll: up with the ingest age, "ingesting…", first ingest pending, down', async () => {
  const t = await openPage(d, { shell: true, clock: T0 });
  try {
    await t.page.clock.pauseAt(T0 + 1000);
    // The clock stays paused, so no poll of the cycle takes the answer forced for the next step.
    d.setStatus({ lastIngestAt: new Date(T0 + 1000 - 150 * 1000).toISOString(), ingesting: true });
    await t.waitReady();
    const row = () => t.page.evaluate(() => [$('#daemon-dot').className, $('#daemon-label').textContent, $('#daemon-detail').textContent]);
    await until(async () => (await row())[1] === 'daemon up', 'daemon up');
    assert.deepEqual(await row(), ['dot up', 'daemon up', 'ingested 3m ago · ingesting…']);
    assert.equal(await t.page.evaluate(() => daemonVersion), '0.9.3');
    d.setStatus({ lastIngestAt: null, ingesting: false });
    await t.page.evaluate(() => refreshStatus());
    assert.deepEqual(await row(), ['dot up', 'daemon up', 'first ingest pending']);
    d.force({ path: '/status', status: 500, times: 1 });
    await t.page.evaluate(() => refreshStatus());
    assert.deepEqual(await row(), ['dot down', 'daemon down', 'not collecting']);
    assert.equal(await t.gateView(), 'setup');
  } finally {
    d.unforce();
    d.setStatus({ lastIngestAt: new Date().toISOString() });
    await t.close();
  }
});

test('polls every 15 s while shown and every 60 s while hidden', async () => {
  const t = await openPage(d, { shell: true, clock: T0 });
  try {
    await t.waitReady();
    await statusAnswered(t);
    const base = statusGets(d);
    // each count is awaited, then shown not to grow
    const polls = async (n) => {
      await until(() => statusGets(d) - base >= n, n + ' polls');
      await settle();
      assert.equal(statusGets(d) - base, n);
    };
    await t.page.clock.runFor(14000);
    await polls(0);
    await t.page.clock.runFor(1000);
    await polls(1);
    await t.page.clock.runFor(15000);
    await polls(2);
    await t.emit('zolt:hidden');
    await t.page.clock.runFor(59000);
    await polls(2);
    await t.page.clock.runFor(1000);
    await polls(3);
    await t.page.clock.runFor(60000);
    await polls(4);
  } finally { await t.close(); }
});

test('a shown event and a visibility change within 1000 ms poll once; two summons 2 s apart poll twice', async () => {
  const t = await openPage(d, { shell: true, clock: T0 });
  try {
    await t.waitReady();
    await statusAnswered(t);
    await t.emit('zolt:hidden');
    const base = statusGets(d);
    const polls = async (n) => {
      await until(() => statusGets(d) - base >= n, n + ' polls');
      await settle();
      assert.equal(statusGets(d) - base, n);
    };
    await t.emit('zolt:shown');
    await t.page.clock.runFor(50);
    await t.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await polls(1);
    // the window runs from the last shown signal: 1000 ms after it is still inside, 1001 ms is not
    await t.page.clock.runFor(1000);
    await t.emit('zolt:shown');
    await polls(1);
    await t.page.clock.runFor(1001);
    await t.emit('zolt:shown');
    await polls(2);
    await t.page.clock.runFor(2000);
    await t.emit('zolt:shown');
    await polls(3);
    // the cycle was restarted by the last summon: the next poll 15 s after it
    await t.page.clock.runFor(14000);
    await polls(3);
    await t.page.clock.runFor(1500);
    await polls(4);
  } finally { await t.close(); }
});

test('a failing poll raises the setup gate once; the first good poll after it reopens the current panel', async () => {
  const t = await openPage(d, { shell: true, clock: T0, storage: { zolt_shortcuts_seen: '1' } });
  try {
    await t.waitReady();
    await settle();
    await t.page.keyboard.press('7');
    await t.page.evaluate(() => {
      window.__renders = 0;
      window.renderPrivacy = () => { window.__renders += 1; };
    });
    await d.goDown();
    await t.page.clock.runFor(15000);
    await t.waitView('setup');
    const g = await t.page.evaluate(() => [$('#gate').classList.contains('boot'), appReady]);
    assert.deepEqual(g, [false, true]);
    const draws = async () => (await t.gateLog()).filter((v) => v === 'setup').length;
    assert.equal(await draws(), 1);
    // the setup retry probes 2500 ms after the gate came up, then 2500 ms after each probe ended
    for (let i = 0; i < 2; i++) {
      const n = (await statusCalls(t)).length;
      await t.page.clock.runFor(2499);
      await settle();
      assert.equal((await statusCalls(t)).length, n, 'no probe before 2500 ms');
      await t.page.clock.runFor(1);
      await until(async () => (await statusCalls(t)).length === n + 1, 'the setup retry\'s probe');
    }
    await t.page.clock.runFor(10000); // regular poll, still down
    await settle();
    assert.equal(await draws(), 1);
    // keys still act behind the translucent gate
    await t.page.keyboard.press('6');
    assert.equal(await t.current(), 'search');
    await t.page.keyboard.press('Escape'); // out of the search field, which takes the focus
    await t.page.keyboard.press('7');
    const before = await t.page.evaluate(() => window.__renders);
    await d.comeUp();
    await t.page.clock.runFor(2500); // the setup retry finds the daemon
    await until(async () => (await t.gateView()) === null, 'gate hidden');
    assert.equal(await t.current(), 'privacy');
    assert.equal(await t.page.evaluate(() => window.__renders), before + 1);
    await t.page.clock.runFor(15000);
    await settle();
    assert.equal(await t.page.evaluate(() => window.__renders), before + 1);
    assert.deepEqual(t.problems, []);
  } finally {
    await d.comeUp();
    await t.close();
  }
});

test('"zolt:update-ready" with and without a version; a second event adds no second line', async () => {
  const t = await openPage(d, { shell: true });
  try {
    await t.emit('zolt:update-ready', '0.3.0'); // acted on even before ready
    const read = () => t.page.evaluate(() => [$('#daemon-row').title, [...document.querySelectorAll('#update-ready')].map((e) => e.textContent),
      $('#daemon-detail').nextElementSibling && $('#daemon-detail').nextElementSibling.id]);
    assert.deepEqual(await read(), ['Zolt v0.3.0 is downloaded — it installs when you hide this window', ['update v0.3.0 ready · installs on hide'], 'update-ready']);
    await t.waitReady();
    await t.emit('zolt:update-ready', '');
    assert.deepEqual(await read(), ['Zolt is downloaded — it installs when you hide this window', ['update v0.3.0 ready · installs on hide'], 'update-ready']);
  } finally { await t.close(); }
  const u = await openPage(d, { shell: true });
  try {
    await u.emit('zolt:update-ready', null);
    assert.deepEqual(await u.page.evaluate(() => [$('#daemon-row').title, $('#update-ready').textContent]),
      ['Zolt is downloaded — it installs when you hide this window', 'update ready · installs on hide']);
  } finally { await u.close(); }
});

test('"zolt:join" strips the prefix in any case; during boot it makes boot end on friends', async () => {
  d.editConfigFile(null, ['daemon_token']);
  const t = await openPage(d, { shell: { answers: { take_pending_join: { resolve: 'zolt://join/FIRST' } } } });
  try {
    await t.waitView('connect');
    assert.equal(await t.page.evaluate(() => pendingJoin), 'FIRST');
    assert.equal(new URL(t.page.url()).hash, '#friends');
    const depth = await t.page.evaluate(() => history.length);
    await t.emit('zolt:join', 'ZOLT://JOIN/AbC123');
    assert.equal(await t.page.evaluate(() => pendingJoin), 'AbC123');
    assert.equal(await t.page.evaluate(() => history.length), depth, 'the hash is replaced, not pushed');
    d.writeToken();
    await t.page.click('#gate-connect');
    await t.waitReady();
    assert.equal(await t.current(), 'friends');
    await t.page.evaluate(() => { pendingJoin = null; setPanel('today'); });
    await t.emit('zolt:join', 'zolt://join/');
    assert.equal(await t.current(), 'friends');
    await t.page.waitForFunction(() => $('#join-invite') !== null && $('#join-invite').value === 'zolt://join/');
    assert.equal(await t.page.evaluate(() => pendingJoin), null, 'the friends panel took the invite');
    // the join card open: the field is filled in place, the focus goes to Join
    await t.page.evaluate(() => { $('#main').innerHTML = '<input id="join-invite"><button id="join-go">Join</button>'; pendingJoin = null; });
    await t.emit('zolt:join', 'Zolt://Join/xyz');
    assert.deepEqual(await t.page.evaluate(() => [$('#join-invite').value, document.activeElement.id, pendingJoin]), ['xyz', 'join-go', null]);
    await t.emit('zolt:join', 7);
    assert.equal(await t.page.evaluate(() => pendingJoin), null);
    assert.deepEqual(t.problems, []);
  } finally {
    d.writeToken();
    await t.close();
  }
});

test('before ready "zolt:hidden", "zolt:shown" and the visibility change only record the visibility', async () => {
  d.editConfigFile(null, ['daemon_token']);
  const t = await openPage(d, { shell: true, clock: T0 });
  try {
    await t.waitView('connect');
    const polls = async () => (await t.invokes('daemon_request')).filter((e) => e.args.path === '/status').length;
    const base = await polls();
    await t.emit('zolt:hidden');
    assert.equal(await t.page.evaluate(() => windowHidden), true);
    await t.emit('zolt:shown');
    await t.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    assert.equal(await t.page.evaluate(() => windowHidden), false);
    await t.page.clock.runFor(120000);
    assert.equal(await polls(), base);
  } finally {
    d.writeToken();
    await t.close();
  }
});

test('while disconnected a lost daemon leaves the connect view in place', async () => {
  const t = await openPage(d, { shell: true, clock: T0 });
  try {
    await t.waitReady();
    d.rotateToken('rotated-but-not-written', false);
    await t.page.evaluate(() => apiRepaired('POST', () => '/ingest' + tokenQuery(), null, null));
    await t.waitView('connect');
    await d.goDown();
    await t.page.evaluate(() => refreshStatus());
    await t.page.clock.runFor(15000); // the poll cycle runs on while disconnected
    await settle();
    assert.equal(await t.page.evaluate(() => $('#daemon-label').textContent), 'daemon down');
    assert.equal(await t.gateView(), 'connect');
    assert.equal((await t.gateLog()).at(-1), 'connect');
  } finally {
    await d.comeUp();
    d.rotateToken();
    await t.close();
  }
});

test('"zolt:send-now" before ready does nothing; when ready it opens today and sends 300 ms later', async () => {
  d.editConfigFile(null, ['daemon_token']);
  const t = await openPage(d, { shell: true, clock: T0 });
  try {
    await t.waitView('connect');
    const sends = () => d.requests((e) => e.method === 'POST' && e.path === '/deliver/today').length;
    const before = sends();
    await t.emit('zolt:send-now');
    await t.page.clock.runFor(1000);
    assert.deepEqual([sends() - before, await t.current()], [0, '']);
    d.writeToken();
    await t.page.click('#gate-connect');
    await t.waitReady();
    await t.page.clock.pauseAt(T0 + 3600 * 1000);
    await t.page.evaluate(() => setPanel('settings'));
    await t.emit('zolt:send-now');
    assert.equal(await t.current(), 'today');
    await until(() => t.page.evaluate(() => shown !== null && shown.factsJson !== null), 'the today panel');
    const asked = async () => (await t.invokes('daemon_request')).filter((e) => e.args.path.startsWith('/deliver/today')).length;
    await t.page.clock.runFor(299);
    assert.equal(await asked(), 0);
    await t.page.clock.runFor(2);
    assert.equal(await asked(), 1);
    await until(() => sends() - before === 1, 'the delivery');
  } finally {
    d.writeToken();
    await t.close();
  }
});

test('bad status answers: not JSON is down, a JSON non-object misses every field, nothing breaks', async () => {
  // the page's clock stands still, so no poll of its own takes an answer meant for the next step
  const t = await openPage(d, { shell: true, clock: T0 });
  try {
    await t.waitReady();
    await until(() => t.page.evaluate(() => window.__stub.log.every((e) => e.name !== 'daemon_request' || 'result' in e || 'error' in e)),
      'the start\'s reads answered');
    await settle();
    d.force({ path: '/status', status: 200, body: '<html>', times: 1 });
    await t.page.evaluate(() => refreshStatus());
    assert.equal(await t.page.evaluate(() => $('#daemon-label').textContent), 'daemon down');
    d.force({ path: '/status', status: 200, body: '[1,2]', times: 1 });
    await t.page.evaluate(() => refreshStatus());
    assert.deepEqual(await t.page.evaluate(() => [$('#daemon-label').textContent, $('#daemon-detail').textContent, daemonVersion]),
      ['daemon up', 'first ingest pending', null]);
    d.force({ path: '/status', status: 200, body: '{"lastIngestAt":"<img src=x onerror=alert(1)>","version":7}', times: 1 });
    await t.page.evaluate(() => refreshStatus());
    assert.equal(await t.page.evaluate(() => document.querySelectorAll('#daemon-detail *').length), 0);
    d.force({ path: '/report', status: 200, body: 'not json' });
    d.setStatus({ lastIngestAt: new Date().toISOString() });
    await t.page.evaluate(() => refreshStatus());
    await callsAnswered(t, '/report', 'the tray\'s read of the totals');
    assert.deepEqual(t.problems, []);
  } finally {
    d.unforce();
    await t.close();
  }
});
