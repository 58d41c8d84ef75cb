// the token rule and the silent repair.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

// Connected, the first poll done and the today panel's reads landed, so that no read is in flight.
async function settled(t) {
  await t.waitReady();
  await until(() => t.page.evaluate(() => daemonUp === true && shown !== null && shown.factsJson !== null &&
    reportInflight === null && !!$('#report-body .share')), 'the first poll and the today panel');
}

test('/status never carries a token; a held token with a space and an ampersand travels as %20 and %26', async () => {
  const odd = 'a b&c';
  d.rotateToken(odd);
  const t = await openPage(d, { shell: true });
  try {
    await settled(t);
    d.clearLog();
    const paths = await t.page.evaluate(async () => {
      const out = [];
      const seen = [];
      const real = window.zoltShell.invoke;
      window.zoltShell.invoke = (name, args) => {
        if (name === 'daemon_request') seen.push(args.method + ' ' + args.path + ' ' + JSON.stringify(args.body));
        return real(name, args);
      };
      await api('GET', '/status');
      await api('GET', '/status?verbose=1');
      await api('GET', '/report?range=day');
      await api('GET', '/privacy');
      await api('GET', '/friends/invite?token=own');
      await api('POST', '/ingest' + tokenQuery());
      window.zoltShell.invoke = real;
      out.push(...seen);
      return out;
    });
    assert.deepEqual(paths, [
      'GET /status null',
      'GET /status?verbose=1 null',
      'GET /report?range=day&token=a%20b%26c null',
      'GET /privacy?token=a%20b%26c null',
      'GET /friends/invite?token=own null',
      'POST /ingest?token=a%20b%26c null',
    ]);
    const reqs = d.requests((e) => e.path === '/report');
    assert.equal(reqs[0].query.token, odd);
    assert.equal(reqs[0].url, '/report?range=day&token=a%20b%26c');
    for (const e of d.requests((x) => x.path === '/status')) assert.equal('token' in e.query, false);
  } finally {
    d.rotateToken();
    await t.close();
  }
});

test('without a held token a GET goes unchanged and a write ends in "?token="', async () => {
  const t = await openPage(d);
  try {
    await t.waitView('connect');
    const r = await t.page.evaluate(() => [withToken('GET', '/privacy'), '/ingest' + tokenQuery()]);
    assert.deepEqual(r, ['/privacy', '/ingest?token=']);
  } finally { await t.close(); }
});

test('apiJson: an empty body gives data null, a body that is not JSON fails; probes: 500 accepted, 403 and no answer rejected', async () => {
  const t = await openPage(d, { shell: true });
  try {
    await t.waitReady();
    d.force({ path: '/privacy', status: 200, body: '' , times: 1 });
    d.force({ path: '/search', status: 200, body: '<html>oops', times: 1 });
    d.force({ path: '/config', method: 'POST', status: 500, times: 1 });
    const r = await t.page.evaluate(async () => {
      const empty = await apiJson('GET', '/privacy');
      let failed = false;
      try { await apiJson('GET', '/search?q=x'); } catch (e) { failed = true; }
      const accepted500 = await tokenAccepted('whatever');
      const rejected = await tokenAccepted('whatever');
      return [empty, failed, accepted500, rejected];
    });
    assert.deepEqual(r, [{ status: 200, data: null }, true, true, false]);
  } finally {
    d.unforce();
    await t.close();
  }
  // No answer at all, in the shell and in a plain browser: the connection dropped, then no daemon.
  for (const shell of [true, false]) {
    const p = await openPage(d, { shell });
    try {
      await (shell ? p.waitReady() : p.waitView('connect'));
      d.force({ path: '/config', method: 'POST', close: true, times: 1 });
      assert.equal(await p.page.evaluate(() => tokenAccepted(token())), false, 'dropped, shell ' + shell);
      await d.goDown();
      assert.equal(await p.page.evaluate(() => tokenAccepted(token())), false, 'down, shell ' + shell);
    } finally {
      d.unforce();
      await d.comeUp();
      await p.close();
    }
  }
});

test('a rotated token on a repaired request is repaired from read_daemon_token and the request sent once more', async () => {
  const t = await openPage(d, { shell: true });
  try {
    await settled(t);
    const old = d.token;
    const fresh = d.rotateToken(); // writes config.json, as the daemon does
    d.clearLog();
    await t.page.evaluate(() => {
      const n = document.createElement('span');
      n.id = 'probe-note';
      document.body.appendChild(n);
    });
    const answer = await t.page.evaluate(() =>
      apiRepaired('POST', () => '/deliver/today' + tokenQuery(), null, $('#probe-note')));
    assert.equal(answer.status, 200);
    const sent = d.requests((e) => e.path === '/deliver/today').map((e) => e.query.token);
    assert.deepEqual(sent, [old, fresh]);
    assert.equal(await t.page.evaluate(() => token()), fresh);
    const note = await t.page.evaluate(() => [$('#probe-note').textContent, $('#probe-note').className]);
    assert.deepEqual(note, ['token refreshed — retrying…', 'note warn']);
    assert.equal(await t.ready(), true);
    assert.equal((await t.invokes('read_daemon_token')).length, 2);
  } finally { await t.close(); }
});

test('a second 403 is not repaired again', async () => {
  const t = await openPage(d, { shell: true });
  try {
    await t.waitReady();
    d.force({ path: '/ingest', status: 403 });
    d.clearLog();
    const answer = await t.page.evaluate(() => apiRepaired('POST', () => '/ingest' + tokenQuery(), null, null));
    assert.equal(answer.status, 403);
    assert.equal(d.requests((e) => e.path === '/ingest').length, 2);
    assert.equal((await t.invokes('read_daemon_token')).length, 2);
    assert.equal(await t.ready(), true);
  } finally {
    d.unforce();
    await t.close();
  }
});

test('a failed repair shows the translucent connect view; the number keys do nothing until connected again', async () => {
  const t = await openPage(d, { shell: true });
  try {
    await settled(t);
    d.rotateToken('rotated-but-not-written', false);
    const repaired = await t.page.evaluate(() => apiRepaired('POST', () => '/ingest' + tokenQuery(), null, null));
    assert.equal(repaired.status, 403);
    await t.waitView('connect');
    const v = await t.page.evaluate(() => ({
      ready: appReady, boot: $('#gate').classList.contains('boot'), hidden: $('#gate').hidden,
      note: [$('#gate-note').className, $('#gate-note').textContent], manual: $('#gate-manual').open,
    }));
    assert.deepEqual(v, { ready: false, boot: false, hidden: false,
      note: ['note err', 'The daemon token changed. Reconnect to continue.'], manual: false });
    // the keyboard map waits for the page: no key acts and every default stays
    const keys = await t.page.evaluate(() => {
      window.__calls = [];
      for (const name of ['refreshNow', 'stepReport', 'runSearch']) window[name] = () => { window.__calls.push(name); };
      const prevented = [{ key: 'r', ctrlKey: true }, { key: 'w', ctrlKey: true }, { key: 'k', metaKey: true },
        { key: 'Escape' }, { key: '/' }, { key: 'ArrowLeft' }, { key: '3' }].map((init) => {
        const e = new KeyboardEvent('keydown', Object.assign({ bubbles: true, cancelable: true }, init));
        document.activeElement.dispatchEvent(e);
        return e.defaultPrevented;
      });
      return { prevented, calls: window.__calls, panel: currentPanel };
    });
    assert.deepEqual(keys, { prevented: [false, false, false, false, false, false, false], calls: [], panel: 'today' });
    assert.equal((await t.invokes('hide_window')).length, 0);
    await t.page.keyboard.press('3');
    await t.page.keyboard.press('8');
    assert.equal(await t.current(), 'today');
    await t.page.click('#tab-week', { force: true }).catch(() => {});
    await t.page.evaluate(() => $('#tab-week').click());
    assert.equal(await t.current(), 'today');
    // Reconnect by hand: the current panel comes back from the hash.
    await t.page.click('#gate-manual summary');
    await t.page.fill('#gate-token', 'rotated-but-not-written');
    await t.page.click('#gate-token-save');
    await t.waitReady();
    assert.equal(await t.current(), 'today');
    await t.page.keyboard.press('3');
    assert.equal(await t.current(), 'month');
    assert.equal(await t.page.evaluate(() => document.querySelectorAll('.first-run').length), 1);
    assert.deepEqual(t.problems, []);
  } finally {
    d.rotateToken();
    await t.close();
  }
});

test('connectFromConfig: a config without daemon_token whose daemon accepts the empty token connects with it', async () => {
  const t = await openPage(d, { shell: { answers: { read_daemon_token: { resolve: { configFound: true, token: null } } } } });
  try {
    await t.waitView('connect');
    d.force({ path: '/config', method: 'POST', status: 400, body: '{"error":"no valid change"}' });
    const r = await t.page.evaluate(() => connectFromConfig());
    assert.deepEqual(r, { ok: true });
    assert.equal(await t.page.evaluate(() => token()), '');
    const probe = d.requests((e) => e.method === 'POST' && e.path === '/config').pop();
    assert.equal(probe.url, '/config?token=');
    assert.equal(probe.body, '{}');
  } finally {
    d.unforce();
    await t.close();
  }
});

test('a rotated token on a panel read is repaired once and the read sent again; reads rejected together share one repair', async () => {
  const t = await openPage(d, { shell: true });
  try {
    await settled(t);
    const old = d.token;
    const fresh = d.rotateToken(); // writes config.json, as the daemon does
    d.clearLog();
    // The week panel paints its facts instead of waiting on its loading boxes.
    await t.page.evaluate(() => setPanel('week'));
    await until(() => t.page.evaluate(() => !!$('#report-body .hero') && !$('#report-body .skeleton')), 'the week painted');
    assert.deepEqual(d.requests((e) => e.path === '/view').map((e) => e.query.token), [old, fresh]);
    assert.equal((await t.invokes('read_daemon_token')).length, 2);

    // Every read of the panels, rejected together: one repair, each read sent once more.
    const newer = d.rotateToken();
    d.clearLog();
    const reads = ['/view?range=month', '/report?range=day&format=md', '/summary?range=day', '/card/today?format=b64',
      '/team/report?range=day', '/friends?days=7&refresh=0', '/friends/state', '/search?q=x', '/privacy', '/config'];
    const statuses = await t.page.evaluate((list) => Promise.all(list.map((p) => api('GET', p).then((a) => a.status))), reads);
    assert.deepEqual(statuses.filter((s) => s === 403), []);
    for (const p of reads) {
      const path = p.split('?')[0];
      assert.deepEqual(d.requests((e) => e.method === 'GET' && e.path === path).map((e) => e.query.token), [fresh, newer], p);
    }
    assert.equal(d.requests((e) => e.method === 'POST').length, 1, 'one probe');
    assert.equal((await t.invokes('read_daemon_token')).length, 3);
    assert.equal(await t.gateView(), null);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('a read\'s second 403 is final; without a held token a read is not repaired; a failed repair shows the connect view', async () => {
  const t = await openPage(d, { shell: true });
  try {
    await settled(t);
    d.force({ path: '/privacy', status: 403, times: 2 });
    d.clearLog();
    assert.equal(await t.page.evaluate(() => api('GET', '/privacy').then((a) => a.status)), 403);
    assert.equal(d.requests((e) => e.path === '/privacy').length, 2);
    assert.equal((await t.invokes('read_daemon_token')).length, 2);
    assert.equal(await t.ready(), true);

    // An emptied token is the user's own choice: the read goes without one and is not repaired.
    const held = await t.page.evaluate(() => token());
    d.clearLog();
    assert.equal(await t.page.evaluate(() => { forgetToken(); return api('GET', '/privacy').then((a) => a.status); }), 403);
    assert.equal(d.requests((e) => e.path === '/privacy').length, 1);
    assert.equal((await t.invokes('read_daemon_token')).length, 2);
    await t.page.evaluate((v) => rememberToken(v), held);

    d.rotateToken('rotated-but-not-written', false);
    assert.equal(await t.page.evaluate(() => api('GET', '/privacy').then((a) => a.status)), 403);
    await t.waitView('connect');
    assert.deepEqual(await t.page.evaluate(() => [appReady, $('#gate-note').textContent]),
      [false, 'The daemon token changed. Reconnect to continue.']);
    // While the gate is up a rejected read leaves the reconnect to it.
    const repairs = (await t.invokes('read_daemon_token')).length;
    assert.equal(await t.page.evaluate(() => api('GET', '/privacy').then((a) => a.status)), 403);
    assert.equal((await t.invokes('read_daemon_token')).length, repairs);
    assert.deepEqual(t.problems, []);
  } finally {
    d.unforce();
    d.rotateToken();
    await t.close();
  }
});
