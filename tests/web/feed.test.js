// refresh now and its ingest wait, send now, and the tray feed with the status poll's tray fetch.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until } = require('./lib');

// devd's periods are those of the page's time zone.
process.env.TZ = 'Europe/Berlin';

after(async () => { await closeBrowser(); });

const T0 = new Date('2026-03-10T10:00:00+01:00').getTime();

async function open(o) {
  const d = await devd(o.devd);
  const t = await openPage(d, { shell: o.shell === undefined ? true : o.shell, clock: o.clock, hash: o.hash, storage: { zolt_shortcuts_seen: '1' } });
  t.d = d;
  const close = t.close;
  t.close = async () => { await close(); await d.close(); };
  if (o.shell !== false) await t.waitReady();
  return t;
}

// Runs waitForIngest against a scripted /status (a function of the time since the start, or
// "fail") on the paused page clock, and gives the time at which it resolved.
async function waitEnd(t, script, options) {
  await t.page.evaluate(([src, opts]) => {
    const status = new Function('e', 'return (' + src + ')(e)');
    window.__t0 = Date.now();
    window.__done = null;
    __stub.answers.daemonBodies = {};
    Object.defineProperty(__stub.answers.daemonBodies, '/status', {
      get() {
        const st = status(Date.now() - window.__t0);
        if (st === 'fail') throw 'daemon unreachable: Connection refused';
        return JSON.stringify(st);
      },
    });
    waitForIngest('S0', opts).then(() => { window.__done = Date.now() - window.__t0; });
  }, [script.toString(), options]);
  await t.page.clock.runFor(21000);
  return t.page.evaluate(() => { __stub.answers.daemonBodies = {}; return window.__done; });
}

test('waitForIngest: its schedule and every end rule', async () => {
  const t = await open({ clock: T0, hash: '#settings' });
  try {
    await t.page.clock.pauseAt(T0 + 10000);
    await t.page.evaluate(() => { clearTimeout(statusTimer); statusTimer = null; });
    const cases = [
      ['a run that never shows: the first poll past 2500 ms', (e) => ({ lastIngestAt: 'S0', ingesting: false }), {}, 2800],
      ['one move ends it at once', (e) => ({ lastIngestAt: e >= 500 ? 'S1' : 'S0', ingesting: e < 500 }), {}, 600],
      ['an empty or missing stamp is no move', (e) => (e < 1000 ? { lastIngestAt: '', ingesting: true } : { ingesting: true }), {}, 20000],
      ['a run that ends without moving the stamp: the first poll after it', (e) => ({ lastIngestAt: 'S0', ingesting: e < 900 }), {}, 1000],
      ['/status failing ends it at once', (e) => (e >= 600 ? 'fail' : { lastIngestAt: 'S0', ingesting: true }), {}, 600],
      ['queued: the second move', (e) => ({ lastIngestAt: e >= 2600 ? 'S2' : e >= 1000 ? 'S1' : 'S0', ingesting: e < 3000 }), { moves: 2 }, 2800],
      ['queued: 2000 ms idle after the runs without a second move', (e) => ({ lastIngestAt: e >= 1000 ? 'S1' : 'S0', ingesting: e < 3000 }), { moves: 2 }, 5600],
      ['queued, no run seen, no move: the first poll past 2500 ms', (e) => ({ lastIngestAt: 'S0' }), { moves: 2 }, 2800],
      ['queued, no run seen, one move: only the limit', (e) => ({ lastIngestAt: e >= 1000 ? 'S1' : 'S0' }), { moves: 2 }, 20000],
      ['a run that keeps going: the limit', (e) => ({ lastIngestAt: 'S0', ingesting: true }), {}, 20000],
    ];
    for (const [what, script, options, end] of cases) {
      assert.equal(await waitEnd(t, script, options), end, what);
    }
    // the polls: every 200 ms for the first 2000 ms, then every 400 ms
    const base = (await t.invokes('daemon_request')).length;
    await waitEnd(t, (e) => ({ lastIngestAt: 'S0' }), {});
    const t0 = await t.page.evaluate(() => window.__t0);
    const polls = (await t.invokes('daemon_request')).slice(base).map((e) => e.at - t0);
    assert.deepEqual(polls, [200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 2400, 2800]);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('refresh now: ingest, wait for the run, repaint in place; a second refresh is refused while one runs', async () => {
  const t = await open({ hash: '#today', devd: { ingestMs: 300 } });
  try {
    await until(() => t.page.evaluate(() => shown !== null && shown.factsJson !== null && reportInflight === null), 'the report');
    await t.page.evaluate(() => { $('.panel').__mark = 1; });
    t.d.record({ project: 'zolt-tray', subject: 'landed by the ingest' });
    t.d.clearLog();
    // The run lasts until both second refreshes were tried: on a busy machine any time it took could pass first.
    t.d.ingestMs = 3600000;
    await t.page.click('#refresh-now');
    assert.deepEqual(await t.page.evaluate(() => [$('#refresh-now').disabled, $('#refresh-now').classList.contains('spinning'),
      $('#report-note').className, $('#report-note').textContent]), [true, true, 'note', 'refreshing…']);
    await t.page.evaluate(() => refreshNow());
    await t.page.keyboard.press('Control+r');
    t.d.ingestMs = 300;
    t.d.finishIngest();
    await until(() => t.page.evaluate(() => !$('#refresh-now').disabled), 'the refresh to end');
    assert.equal(t.d.requests((e) => e.path === '/ingest').length, 1);
    assert.deepEqual(await t.page.evaluate(() => [$('#refresh-now').className, $('#report-note').textContent, $('.panel').__mark,
      [...document.querySelectorAll('.subject')].some((s) => s.textContent === 'landed by the ingest')]), ['btn ghost', '', 1, true]);
    const order = t.d.requests().map((e) => e.method + ' ' + e.path).filter((x) => x !== 'GET /card/today');
    // On a busy machine the next status poll may come in after the repaint, before this look.
    while (order.at(-1) === 'GET /status') order.pop();
    assert.equal(order[0], 'POST /ingest');
    assert.equal(order.at(-1), 'GET /view');
    assert.ok(order.slice(1, -1).every((x) => x === 'GET /status'), order.join(', '));
    assert.equal(t.d.requests((e) => e.path === '/report').length, 0, 'the repaint carried the tray totals');

    // a run already in progress: the requested one is queued behind it, two stamp moves
    t.d.setIngesting(true);
    const stamp = t.d.state.lastIngestAt;
    await t.page.click('#refresh-now');
    await until(() => t.d.requests((e) => e.path === '/ingest').length === 2, 'the second ingest');
    setTimeout(() => t.d.finishIngest(), 500);
    await until(() => t.page.evaluate(() => !$('#refresh-now').disabled), 'the queued refresh to end');
    assert.notEqual(t.d.state.lastIngestAt, stamp);
    assert.equal(t.d.state.ingesting, false, 'ended after the queued run, not the first');
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('refresh now reports a rejected token, a daemon error and an unreachable daemon; from search it re-opens search silently', async () => {
  const t = await open({ hash: '#today' });
  const note = () => t.page.evaluate(() => [$('#report-note').className, $('#report-note').textContent, $('#refresh-now').disabled]);
  const ingests = () => t.d.requests((e) => e.path === '/ingest');
  try {
    await until(() => t.page.evaluate(() => shown !== null && shown.factsJson !== null), 'the report');
    for (const [force, expected] of [
      [{ status: 500 }, ['note err', 'daemon error (HTTP 500)', false]],
      [{ close: true }, ['note err', 'daemon unreachable', false]],
      [{ status: 403, times: 2 }, ['note err', 'token rejected — reconnect to the daemon', false]],
    ]) {
      t.d.force(Object.assign({ path: '/ingest', times: 1 }, force));
      await t.page.evaluate(() => refreshNow());
      assert.deepEqual(await note(), expected, JSON.stringify(force));
      t.d.unforce();
    }
    t.d.rotateToken();
    const before = ingests().length;
    await t.page.evaluate(() => refreshNow());
    assert.deepEqual(ingests().slice(before).map((e) => e.query.token === t.d.token), [false, true]);
    assert.equal((await note())[0], 'note warn');

    await t.page.evaluate(() => {
      window.__searches = 0;
      window.renderSearch = () => { window.__searches += 1; $('#main').innerHTML = '<input id="search-input">'; };
      setPanel('search');
    });
    await t.page.focus('#search-input');
    await t.page.keyboard.press('Control+r');
    await until(() => t.page.evaluate(() => window.__searches === 2), 'search re-opened');
    assert.equal(await t.current(), 'search');
    assert.equal(await t.page.evaluate(() => !!$('#report-note')), false);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('send now: the message table; the button is held while it sends; nothing without the today panel', async () => {
  const t = await open({ hash: '#today' });
  const note = () => t.page.evaluate(() => [$('#report-note').className, $('#report-note').textContent]);
  try {
    await until(() => t.page.evaluate(() => shown !== null && shown.factsJson !== null), 'the report');
    await t.page.click('#send-now');
    await until(async () => (await note())[1] === 'sent to discord', 'the delivery');
    assert.equal(t.d.deliveries.length, 1);
    const cases = [
      [{ status: 200, body: { sent: ['discord'], errors: ['slack: 500'] } }, ['note ok', 'sent to discord']],
      [{ status: 202, body: { sent: ['discord', 'slack'] } }, ['note ok', 'sent to discord, slack']],
      [{ status: 200, body: { sent: [], errors: ['slack: 500', 'telegram: 401'] } }, ['note warn', 'not sent: slack: 500; telegram: 401']],
      [{ status: 200, body: 'not json' }, ['note warn', 'no channels configured — add a webhook in Settings → Delivery channels']],
      [{ status: 200, body: { sent: 'discord' } }, ['note warn', 'no channels configured — add a webhook in Settings → Delivery channels']],
      [{ status: 502 }, ['note err', 'daemon error (HTTP 502)']],
      [{ close: true }, ['note err', 'daemon unreachable']],
      [{ status: 403, times: 2 }, ['note err', 'token rejected — reconnect to the daemon']],
    ];
    for (const [force, expected] of cases) {
      t.d.force(Object.assign({ path: '/deliver/today', times: 1 }, force));
      await t.page.evaluate(() => sendNow());
      assert.deepEqual(await note(), expected, JSON.stringify(force));
      t.d.unforce();
    }
    t.d.force({ path: '/deliver/today', hold: true, times: 1 });
    await t.page.click('#send-now');
    assert.deepEqual([await t.page.evaluate(() => $('#send-now').disabled), (await note())[1]], [true, 'sending…']);
    await t.page.evaluate(() => sendNow());
    t.d.release();
    await until(async () => !(await t.page.evaluate(() => $('#send-now').disabled)), 'the button back');
    assert.equal(t.d.requests((e) => e.path === '/deliver/today').length, 11, 'the send while one ran was refused');
    await t.page.evaluate(() => setPanel('week'));
    await t.page.evaluate(() => sendNow());
    assert.equal(t.d.requests((e) => e.path === '/deliver/today').length, 11);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('tray summary: its texts, the lede of the live day only, one call for repeated texts, nothing outside the shell', async () => {
  const t = await open({ hash: '#settings' });
  try {
    await until(async () => (await t.invokes('set_tray_summary')).length === 1, 'the first poll\'s tray push');
    const r = await t.page.evaluate(() => {
      const sent = () => __stub.log.filter((e) => e.name === 'set_tray_summary').map((e) => e.args);
      const n = sent().length;
      trayNextReport = 'Next report 18:00 → discord';
      pushTraySummary({ commits: 1, active_minutes: 45, sessions: 2 });
      pushTraySummary({ commits: 1, active_minutes: 45, sessions: 2 });
      pushTraySummary({ commits: 3, active_minutes: 65, sessions: 1 });
      pushTrayLede('Shipped the parser.', 'week', { commits: 3, active_minutes: 65, sessions: 1 });
      pushTrayLede('', 'day', { commits: 3, active_minutes: 65, sessions: 1 });
      pushTrayLede('Shipped the parser.', 'day', { commits: 3, active_minutes: 65, sessions: 1 });
      pushTrayLede('Shipped the parser.', 'day', { commits: 3, active_minutes: 65, sessions: 1 });
      pushTraySummary({ commits: 3, active_minutes: 65, sessions: 1 });
      pushTraySummary({ sessions: 0, active_minutes: 30 });
      pushTraySummary({ commits: 3, active_minutes: 65, sessions: 1 });
      pushTraySummary('bad');
      return sent().slice(n);
    });
    const next = 'Next report 18:00 → discord';
    assert.deepEqual(r, [
      { summary: '1 commit · 45m · 2 sessions', lede: null, nextReport: next },
      { summary: '3 commits · 1h05 · 1 session', lede: null, nextReport: next },
      { summary: '3 commits · 1h05 · 1 session', lede: 'Shipped the parser.', nextReport: next },
      { summary: 'nothing recorded yet', lede: null, nextReport: next },
      { summary: '3 commits · 1h05 · 1 session', lede: null, nextReport: next },
      { summary: 'nothing recorded yet', lede: null, nextReport: next },
    ]);
    const lines = await t.page.evaluate(() => [
      trayScheduleLine({}), trayScheduleLine({ schedule: { time: '18:00', deliver: 'off' } }), trayScheduleLine({ schedule: { deliver: 'slack' } }),
      trayScheduleLine({ schedule: { time: '18:00', deliver: 'discord' }, schedule_last_sent: '2020-01-01' }),
      trayScheduleLine({ schedule: { time: '18:00', deliver: 'discord' }, schedule_last_sent: todayKey() }),
    ]);
    assert.deepEqual(lines, ['No daily report scheduled', 'No daily report scheduled', 'No daily report scheduled',
      'Next report 18:00 → discord', 'Next report 18:00 → discord · sent today']);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
  const plain = await open({ shell: false, hash: '#today' });
  try {
    await plain.waitView('connect');
    assert.deepEqual(await plain.page.evaluate(() => { pushTraySummary({ commits: 2 }); return [trayDay, lastTraySummary]; }), [null, '']);
  } finally { await plain.close(); }
});

test('the poll fetches the tray totals only when the stamp, the schedule line or the day moved, never for a missing stamp', async () => {
  const t = await open({ hash: '#settings', clock: T0 });
  // the page's own log of its daemon requests: a request is entered when it is made
  const fetches = async () => (await t.invokes('daemon_request')).filter((e) => e.args.path.startsWith('/report?range=day')).length;
  const poll = () => t.page.evaluate(() => refreshStatus());
  try {
    await until(async () => (await fetches()) === 1, 'the first poll\'s fetch');
    await until(async () => (await t.invokes('set_tray_summary')).length === 1, 'the first tray push');
    await t.page.clock.pauseAt(await t.page.evaluate(() => Date.now() + 100));
    await poll();
    await poll();
    assert.equal(await fetches(), 1, 'nothing moved');
    t.d.setStatus({ lastIngestAt: null });
    await poll();
    assert.equal(await t.page.evaluate(() => $('#daemon-detail').textContent), 'first ingest pending');
    assert.equal(await fetches(), 1, 'a missing stamp is no move');
    t.d.setStatus({ lastIngestAt: new Date(T0 + 1000).toISOString() });
    await poll();
    assert.equal(await fetches(), 2, 'the stamp moved');
    t.d.setStatus({ schedule: { time: '09:30', deliver: 'slack' } });
    await poll();
    assert.equal(await fetches(), 3, 'the schedule line moved');
    await until(async () => (await t.invokes('set_tray_summary')).pop().args.nextReport === 'Next report 09:30 → slack', 'the new line in the tray');
    await t.page.clock.setSystemTime(new Date('2026-03-11T00:00:05+01:00'));
    await poll();
    assert.equal(await fetches(), 4, 'the day moved');
    await until(() => t.page.evaluate(() => trayDay === '2026-03-11'), 'the tray day');
    await poll();
    assert.equal(await fetches(), 4);

    // on the live today panel the in-place repaint carries the totals; a missing stamp repaints nothing
    await t.page.evaluate(() => setPanel('today'));
    await until(() => t.page.evaluate(() => shown !== null && shown.factsJson !== null && reportInflight === null), 'the report');
    const views = t.d.requests((e) => e.path === '/view').length;
    t.d.setStatus({ lastIngestAt: null });
    await poll();
    assert.equal(await t.page.evaluate(() => reportInflight), null, 'no repaint started');
    assert.equal(t.d.requests((e) => e.path === '/view').length, views);
    t.d.setStatus({ lastIngestAt: new Date(T0 + 2000).toISOString() });
    await poll();
    await until(() => t.d.requests((e) => e.path === '/view').length === views + 1, 'the in-place repaint');
    assert.equal(await fetches(), 4);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('a fault in the tray feed surfaces as a page error instead of vanishing', async () => {
  const t = await open({ hash: '#settings' });
  try {
    await until(async () => (await t.invokes('set_tray_summary')).length === 1, 'the first tray push');
    await t.page.evaluate(() => { window.pushTraySummary = () => { throw new Error('tray feed fault'); }; });
    t.d.setStatus({ lastIngestAt: new Date().toISOString() });
    await t.page.evaluate(() => refreshStatus());
    await until(() => t.problems.some((p) => p.includes('tray feed fault')), 'the page error');
  } finally { await t.close(); }
});
