// late answers: each writes only into the drawing or the period it was started from; progress
// texts stand until their action ends.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until, answersHandled, sleep } = require('./lib');

// devd's periods are those of the page's time zone.
process.env.TZ = 'Europe/Berlin';

after(async () => { await closeBrowser(); });

const WEDNESDAY = new Date('2026-03-11T10:00:00+01:00').getTime();

async function open(hash, o) {
  const d = await devd(o && o.now !== undefined ? { now: o.now } : {});
  const t = await openPage(d, Object.assign({ shell: true, hash, storage: { zolt_shortcuts_seen: '1' } }, o && o.now !== undefined ? { clock: o.now } : {}));
  if (o && o.now !== undefined) await t.page.clock.resume();
  await t.waitReady();
  t.d = d;
  const close = t.close;
  t.close = async () => { await close(); await d.close(); };
  return t;
}

// The feed reads the page has started: the stand-in for the shell records each as it is called.
const friendsReads = (t) => t.page.evaluate(() => window.__stub.log.filter((e) => e.name === 'daemon_request' &&
  e.args.method === 'GET' && e.args.path.startsWith('/friends?')).length);
const onPanel = (t, name, id) => t.page.evaluate(([n, i]) => [currentPanel, !!document.getElementById(i), !!$('#friends-body'),
  $('.nav-item.active').getAttribute('data-panel')].join('|') === [n, true, false, n].join('|'), [name, id]);

test('circles: a Leave, a plain Create or a Join answered after the user moved on leaves the new panel alone', async () => {
  const t = await open('#friends');
  const d = t.d;
  try {
    await until(() => t.page.evaluate(() => !$('#friends-body .skeleton') && $('#friends-note').textContent === ''), 'the friends panel');
    await t.page.click('#friends-circles');
    await until(() => t.page.evaluate(() => !!$('.manage-card')), 'the circles card');
    await t.page.click('[data-act="leave"]');
    const leave = d.force({ path: '/friends/manage', hold: true, times: 1 });
    await t.page.click('[data-act="leave-confirm"]');
    await until(() => d.held.length === 1, 'the leave on its way');
    await t.page.click('#tab-search');
    await until(() => t.page.evaluate(() => !!$('#search-input')), 'the search panel');
    const reads = await friendsReads(t);
    d.release('/friends/manage');
    await answersHandled(t, leave, 'the leave\'s answer');
    assert.equal(d.state.circles.length, 0, 'the circle left');
    assert.ok(await onPanel(t, 'search', 'search-input'), 'search stays on screen');
    assert.equal(await friendsReads(t), reads, 'the friends panel is not drawn again');

    d.state.circles = [{ name: 'friends', backend: 'supabase', publish: true }];
    const late = [
      ['privacy', 'privacy-body', '/friends/create', () => { showStartCard(); }, '#circle-create',
        { status: 200, body: { name: 'quiet', backend: 'supabase' } }],
      ['search', 'search-input', '/friends/join', () => { showJoinCard('zolt://join/abc'); }, '#join-go',
        { status: 200, body: { name: 'c1', handle: 'robin' } }],
    ];
    for (const [panel, id, path, card, button, answer] of late) {
      await t.page.click('#tab-friends');
      await until(() => t.page.evaluate(() => !$('#friends-body .skeleton') && $('#friends-note').textContent === ''), 'the friends panel');
      await t.page.evaluate(card);
      await until(() => t.page.evaluate((b) => !!$(b), button), 'the card');
      const late = d.force(Object.assign({ path, hold: true, times: 1 }, answer));
      // The click, and the move to another panel before any answer can come.
      await t.page.evaluate(([b, p]) => { $(b).click(); setPanel(p); }, [button, panel]);
      await until(() => t.page.evaluate((i) => !!document.getElementById(i), id), panel);
      await until(() => d.held.length === 1, path + ' on its way');
      const before = await friendsReads(t);
      d.release(path);
      await answersHandled(t, late, path + '\'s answer');
      assert.ok(await onPanel(t, panel, id), path + ': ' + panel + ' stays on screen');
      assert.equal(await friendsReads(t), before, path + ': the friends panel is not drawn again');
    }
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('copy as markdown folds in the résumé of the period copied, whatever is on screen when the markdown lands', async () => {
  const t = await open('#today', { now: WEDNESDAY });
  const d = t.d;
  try {
    await t.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const lede = () => t.page.evaluate(() => (shown && shown.factsJson !== null && reportInflight === null && isRecord(shown.summary)
      ? [shown.anchor, shown.summary.short] : null));
    const [, today] = await until(lede, 'today with its résumé');
    await t.page.evaluate(() => navigator.clipboard.writeText(''));
    d.force({ path: '/report', query: { format: 'md' }, hold: true, times: 1 });
    await t.page.click('#copy-md');
    await until(() => d.held.length === 1, 'the markdown on its way');
    await t.page.click('#report-prev');
    const [anchor, yesterday] = await until(async () => { const l = await lede(); return l && l[0] !== null ? l : null; }, 'yesterday with its résumé');
    assert.equal(anchor, '2026-03-10');
    assert.notEqual(yesterday, today, 'the two periods have their own résumés');
    d.release('/report');
    const clip = await until(() => t.page.evaluate(() => navigator.clipboard.readText()), 'the copy');
    const md = d.markdown('day', d.facts('day'));
    assert.ok(clip.startsWith(md.slice(0, md.indexOf('\n')) + '\n\n' + today + '\n'), clip);
    assert.ok(!clip.includes(yesterday), clip);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('search: a debounce pending when the panel is drawn again is dropped; one pending when the user leaves records the query', async () => {
  const t = await open('#search');
  const d = t.d;
  try {
    const asked = (q) => d.requests((e) => e.path === '/search' && e.query.q === q).length;
    await t.page.keyboard.type('tray');
    // Keys typed slower than the debounce show results for a shorter query first: wait for tray's own.
    await until(async () => asked('tray') === 1 &&
      await t.page.evaluate(() => searchQuery === 'tray' && !!$('#search-results .result-group')), 'results for tray');
    // A key typed, and the next step taken well within the debounce.
    const typeThen = (text, then) => t.page.evaluate(([x, step]) => {
      const field = $('#search-input');
      field.value = x;
      field.dispatchEvent(new Event('input'));
      if (step === 'ctrl-k') window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));
      else setPanel(step);
    }, [text, then]);
    await typeThen('trayX', 'ctrl-k');
    await until(() => asked('tray') === 2, 'the new drawing running its own query at once');
    await sleep(700);
    assert.deepEqual(await t.page.evaluate(() => [$('#search-input').value, searchQuery]), ['tray', 'tray']);
    assert.equal(asked('trayX'), 0, 'the earlier drawing\'s debounce sends nothing');
    assert.equal(asked('tray'), 2, 'the new drawing runs its own query once');

    await typeThen('trays', 'today');
    await until(() => t.page.evaluate(() => searchQuery === 'trays'), 'the query recorded when its debounce ends');
    await sleep(700);
    assert.equal(asked('trays'), 0);
    await t.page.click('#tab-search');
    await until(() => asked('trays') === 1, 'the recorded query run on return');
    assert.equal(await t.page.evaluate(() => $('#search-input').value), 'trays');
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('"refreshing…" and "sending…" stay until their answer, whatever message came shortly before', async () => {
  const t = await open('#today');
  const d = t.d;
  try {
    await t.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await until(() => t.page.evaluate(() => shown !== null && shown.factsJson !== null && reportInflight === null), 'the report');
    const note = () => t.page.evaluate(() => [$('#report-note').textContent, $('#report-note').className]);
    for (const [button, path, progress] of [['#refresh-now', '/ingest', 'refreshing…'], ['#send-now', '/deliver/today', 'sending…']]) {
      await t.page.click('#copy-md');
      await t.waitNote('report-note', 'copied');
      const copiedAt = Date.now();
      d.force({ path, hold: true, times: 1 });
      await t.page.click(button);
      await until(() => d.held.length === 1, path + ' on its way');
      await sleep(copiedAt + 3400 - Date.now());
      assert.deepEqual(await note(), [progress, 'note'], progress + ' outlives the earlier message\'s clear');
      d.release(path);
      await until(() => t.page.evaluate((b) => !$(b).disabled, button), 'the button back');
      await until(async () => (await note())[0] !== progress, 'the answer');
    }
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});
