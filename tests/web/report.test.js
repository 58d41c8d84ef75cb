// the report panel: browsing and its date arithmetic across daylight-saving changes, titles and
// date lines, full and in-place paints, dropped answers, the résumé requests, copy and share card.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until, still } = require('./lib');

// devd's periods are those of the page's time zone.
process.env.TZ = 'Europe/Berlin';

after(async () => { await closeBrowser(); });

const at = (iso) => new Date(iso).getTime();
const WEDNESDAY = at('2026-03-11T10:00:00+01:00');

// A fresh devd whose facts are those of the page's clock, and the dashboard on a report panel.
async function openReport(o) {
  const d = await devd({ now: o.now });
  if (o.setup) o.setup(d);
  const t = await openPage(d, { shell: true, clock: o.now, hash: o.hash || '#today', storage: Object.assign({ zolt_shortcuts_seen: '1' }, o.storage) });
  // These cases need the page's timers to run on their own, from the given time on.
  await t.page.clock.resume();
  await t.waitReady();
  await painted(t);
  // the first poll sees the ingest stamp the first paint did not know yet, and repaints in place
  await until(() => t.page.evaluate(async () => {
    if (reportInflight !== null) return false;
    if (shown.ingestAt === lastSeenIngestAt) return true;
    await refreshStatus();
    return false;
  }), 'the first poll\'s repaint');
  t.d = d;
  const close = t.close;
  t.close = async () => { await close(); await d.close(); };
  return t;
}

function painted(t) {
  return until(() => t.page.evaluate(() => shown !== null && shown.factsJson !== null && reportInflight === null), 'the report painted');
}

const head = (t) => t.page.evaluate(() => ({
  anchor: reportAnchor[KIND_OF[currentPanel]], title: $('#report-title').textContent, sub: $('#report-sub').textContent,
  next: $('#report-next').disabled, live: $('#report-live').hidden, send: $('#send-now') ? $('#send-now').hidden : null,
}));

async function step(t, button) {
  await t.page.click(button);
  await painted(t);
  return head(t);
}

const views = (d) => d.requests((e) => e.path === '/view');

test('week: "‹" on a Wednesday lands on the Wednesday before; "›" and the live button return to live; "›" on live does nothing', async () => {
  const t = await openReport({ now: WEDNESDAY, hash: '#week' });
  try {
    assert.deepEqual(await head(t), { anchor: null, title: 'This week', sub: 'Mar 9 → Mar 15', next: true, live: true, send: null });
    assert.deepEqual(await step(t, '#report-prev'), { anchor: '2026-03-04', title: 'Week of Mar 2', sub: 'Mar 2 → Mar 8', next: false, live: false, send: null });
    assert.equal(views(t.d).pop().query.date, '2026-03-04');
    assert.deepEqual(await step(t, '#report-next'), { anchor: null, title: 'This week', sub: 'Mar 9 → Mar 15', next: true, live: true, send: null });
    assert.equal('date' in views(t.d).pop().query, false);
    await step(t, '#report-prev');
    assert.equal((await step(t, '#report-prev')).title, 'Week of Feb 23');
    assert.deepEqual(await step(t, '#report-live'), { anchor: null, title: 'This week', sub: 'Mar 9 → Mar 15', next: true, live: true, send: null });
    const before = views(t.d).length;
    await t.page.keyboard.press('ArrowRight');
    await t.page.evaluate(() => stepReport('week', 1));
    assert.equal(views(t.d).length, before);
    assert.equal((await head(t)).anchor, null);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('month: "‹" on March 31 gives February 1, then January 1', async () => {
  const t = await openReport({ now: at('2026-03-31T20:00:00+02:00'), hash: '#month' });
  try {
    assert.deepEqual(await head(t), { anchor: null, title: 'This month', sub: 'Mar 1 → Mar 31', next: true, live: true, send: null });
    assert.deepEqual(await step(t, '#report-prev'), { anchor: '2026-02-01', title: 'February 2026', sub: 'Feb 1 → Feb 28', next: false, live: false, send: null });
    assert.equal((await step(t, '#report-prev')).anchor, '2026-01-01');
    assert.equal((await step(t, '#report-next')).anchor, '2026-02-01');
  } finally { await t.close(); }
});

test('day: "Yesterday" with its long date, then the long date as title; "Send now" hidden while browsing', async () => {
  const t = await openReport({ now: WEDNESDAY });
  try {
    assert.deepEqual(await head(t), { anchor: null, title: 'Today', sub: 'Wednesday, March 11', next: true, live: true, send: false });
    assert.deepEqual(await step(t, '#report-prev'), { anchor: '2026-03-10', title: 'Yesterday', sub: 'Tuesday, March 10', next: false, live: false, send: true });
    assert.deepEqual(await step(t, '#report-prev'), { anchor: '2026-03-09', title: 'Monday, March 9', sub: '', next: false, live: false, send: true });
    assert.equal((await step(t, '#report-next')).title, 'Yesterday');
    assert.deepEqual(await step(t, '#report-next'), { anchor: null, title: 'Today', sub: 'Wednesday, March 11', next: true, live: true, send: false });
    // the router's entry always means the live period
    await step(t, '#report-prev');
    await t.page.click('#tab-today');
    await painted(t);
    assert.equal((await head(t)).anchor, null);
  } finally { await t.close(); }
});

test('steps never land on the wrong day across a daylight-saving change, back or forward', async () => {
  const spring = await openReport({ now: at('2026-03-30T00:30:00+02:00') });
  try {
    assert.equal((await step(spring, '#report-prev')).anchor, '2026-03-29');
    assert.equal((await step(spring, '#report-prev')).title, 'Saturday, March 28');
  } finally { await spring.close(); }
  const autumn = await openReport({ now: at('2026-10-27T00:30:00+01:00') });
  try {
    await step(autumn, '#report-prev');
    await step(autumn, '#report-prev');
    assert.equal((await step(autumn, '#report-prev')).anchor, '2026-10-24');
    assert.equal((await step(autumn, '#report-next')).anchor, '2026-10-25');
    assert.equal((await step(autumn, '#report-next')).title, 'Yesterday');
  } finally { await autumn.close(); }
  const week = await openReport({ now: at('2026-10-28T00:30:00+01:00'), hash: '#week' });
  try {
    assert.deepEqual([(await step(week, '#report-prev')).anchor, (await head(week)).title], ['2026-10-21', 'Week of Oct 19']);
  } finally { await week.close(); }
});

test('an answer for a period the user has left is dropped; for the live day its totals still reach the tray', async () => {
  const t = await openReport({ now: WEDNESDAY });
  try {
    t.d.force({ path: '/view', hold: true, times: 1 });
    await t.page.click('#report-prev');
    await until(() => t.d.held.length === 1, 'the held view');
    await t.page.click('#report-live');
    await painted(t);
    await t.page.evaluate(() => { $('#report-body .card').__mark = 1; });
    t.d.release('/view');
    await until(async () => (await t.invokes('daemon_request')).filter((e) => e.args.path.includes('date=2026-03-10') && 'result' in e).length,
      'the dropped answer to arrive');
    await t.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    assert.deepEqual([(await head(t)).title, await t.page.evaluate(() => $('#report-body .card').__mark)], ['Today', 1]);

    // leave the live day before its answer: nothing is painted, the tray gets the day's totals
    const sets = (await t.invokes('set_tray_summary')).length;
    t.d.setStatus({ lastIngestAt: new Date().toISOString() }); // a different tray key
    t.d.force({ path: '/view', hold: true, times: 1 });
    await t.page.evaluate(() => { lastTraySummary = ''; setPanel('today'); setPanel('settings'); $('#main').innerHTML = ''; });
    await until(() => t.d.held.length === 1, 'the held view');
    t.d.release('/view');
    await until(async () => (await t.invokes('set_tray_summary')).length === sets + 1, 'the tray push');
    assert.deepEqual(await t.page.evaluate(() => [$('#main').innerHTML, shown.factsJson]), ['', null]);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

// A view answer built from devd's facts, with a large card to expand.
function viewBody(d, extra) {
  const facts = d.facts('day');
  facts.projects = Array.from({ length: 12 }, (_, i) => ({
    name: 'p' + i, active_minutes: 30, sessions_n: 1, commits_n: 11, additions: 1, deletions: 1,
    commits: Array.from({ length: 11 }, (_, j) => ({ sha: 's' + j, subject: 'c' + j })), sessions: [{ title: 't', active_minutes: 30, models: [] }],
  }));
  return Object.assign({ facts, summary: { short: 'Lede one.', brief: '- **p0**: did it' }, ai: 'on', summary_pending: false }, extra);
}

test('in place: answers differing only in generated_at touch nothing; a new résumé repaints only itself; new facts rebuild the body', async () => {
  const t = await openReport({ now: WEDNESDAY });
  const d = t.d;
  const a = viewBody(d);
  const b = viewBody(d);
  b.facts.generated_at = new Date(Date.now() + 5000).toISOString();
  const changed = viewBody(d);
  changed.facts.totals.commits += 1;
  for (const body of [a, b, viewBody(d, { summary: { short: 'Lede two.', brief: '- **p1**: other' } }), changed]) {
    d.force({ path: '/view', status: 200, body, times: 1 });
  }
  const state = () => t.page.evaluate(() => ({
    cardMark: $('#report-body .card').__mark, summaryMark: $('.summary-card').__mark, panelMark: $('.panel').__mark,
    rows: [...document.querySelectorAll('.card')[0].querySelectorAll('.commits li')].filter((e) => !e.hidden).length,
    scroll: $('#main').scrollTop, lede: $('.summary-head strong').textContent, notes: [...document.querySelectorAll('.card-note.in')].map((n) => n.textContent),
  }));
  const inPlace = async () => {
    t.d.finishIngest();
    await t.page.evaluate(() => refreshStatus());
    await until(() => t.page.evaluate(() => reportInflight === null && shown.ingestAt === lastSeenIngestAt), 'the in-place repaint');
  };
  try {
    await inPlace();
    await t.page.evaluate(() => {
      $('.card button[data-expand]').click();
      $('#main').scrollTop = 300;
      $('#report-body .card').__mark = 1;
      $('.summary-card').__mark = 1;
      $('.panel').__mark = 1;
    });
    const first = await state();
    assert.equal(first.scroll, 300);
    assert.equal(first.rows, 11);
    await inPlace();
    assert.deepEqual(await state(), first);
    await inPlace();
    const resume = await state();
    delete resume.scroll;
    const expected = Object.assign({}, first, { summaryMark: undefined, lede: 'Lede two.', notes: ['other'] });
    delete expected.scroll;
    assert.deepEqual(resume, expected);
    await t.page.evaluate(() => { $('#main').scrollTop = 300; });
    await inPlace();
    const rebuilt = await state();
    assert.deepEqual([rebuilt.cardMark, rebuilt.rows, rebuilt.scroll, rebuilt.panelMark], [undefined, 9, 300, 1]);
    assert.equal(await t.page.evaluate(() => document.querySelectorAll('.skeleton').length), 0);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('a paint from the top leaves off-screen cards unlaid; an in-place repaint lays all out: the same card on top at a kept offset, a steady height at the top', async () => {
  const t = await openReport({ now: WEDNESDAY });
  const top = () => t.page.evaluate(() => {
    const main = $('#main');
    const edge = main.getBoundingClientRect().top;
    const card = [...document.querySelectorAll('.card')].find((c) => c.getBoundingClientRect().bottom > edge);
    return { project: card.getAttribute('data-project'), offset: Math.round(card.getBoundingClientRect().top - edge), scroll: main.scrollTop,
      last: getComputedStyle([...document.querySelectorAll('.card')].pop()).contentVisibility };
  });
  try {
    t.d.force({ path: '/view', status: 200, body: viewBody(t.d), times: 1 });
    await t.page.evaluate(() => renderReport('day'));
    await painted(t);
    const first = await top();
    assert.deepEqual([first.project, first.scroll, first.last], ['p0', 0, 'auto']);
    // Scrolled the way a user does, frame by frame, so the cards passed are laid out and keep their size.
    const scrollDown = async () => {
      for (let y = 150; y <= 1650; y += 150) {
        await t.page.evaluate((v) => new Promise((resolve) => {
          $('#main').scrollTop = v;
          requestAnimationFrame(() => requestAnimationFrame(resolve));
        }), y);
      }
      await still(t.page);
    };
    const repaintInPlace = async (commits) => {
      const changed = viewBody(t.d);
      changed.facts.totals.commits += commits;
      t.d.force({ path: '/view', status: 200, body: changed, times: 1 });
      t.d.finishIngest();
      await t.page.evaluate(() => refreshStatus());
      await until(() => t.page.evaluate(() => reportInflight === null && shown.ingestAt === lastSeenIngestAt), 'the in-place repaint');
      await still(t.page);
    };
    const height = () => t.page.evaluate(() => $('#main').scrollHeight);
    await scrollDown();
    const before = await top();
    assert.equal(before.scroll, 1650);
    assert.notEqual(before.project, 'p0');
    await repaintInPlace(1);
    assert.deepEqual(await top(), Object.assign({}, before, { last: 'visible' }), 'every card laid out, the same one on top');

    // At the top a card left unlaid would take its real size only when scrolled to: the scrollbar would jump.
    await t.page.evaluate(() => { $('#main').scrollTop = 0; });
    await repaintInPlace(2);
    const atTop = await height();
    await scrollDown();
    assert.equal(await height(), atTop, 'the scroll height as the cards come into view');
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('midnight: the first poll after it repaints the live day in place, head and body; the tray drops yesterday\'s lede', async () => {
  const t = await openReport({ now: at('2026-03-10T23:59:50+01:00') });
  try {
    await until(async () => (await t.invokes('set_tray_summary')).some((e) => e.args.lede), 'the lede in the tray');
    assert.equal((await head(t)).sub, 'Tuesday, March 10');
    await t.page.evaluate(() => { $('.panel').__mark = 1; });
    const before = await t.page.evaluate(() => $('#report-body').innerHTML);
    t.d.setNow(at('2026-03-11T00:00:10+01:00'));
    t.d.state.resume = 'unavailable';
    await t.page.clock.runFor(15000);
    await until(async () => (await head(t)).sub === 'Wednesday, March 11', 'the new day\'s head');
    await painted(t);
    assert.equal(await t.page.evaluate(() => $('.panel').__mark), 1, 'no full paint');
    assert.notEqual(await t.page.evaluate(() => $('#report-body').innerHTML), before);
    assert.equal(await t.page.evaluate(() => shown.day), '2026-03-11');
    const last = (await t.invokes('set_tray_summary')).pop();
    assert.equal(last.args.lede, null);
    assert.match(last.args.summary, /commit/);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('fetching: /view 404 falls back to /report with the résumé shimmer when the flag is on; 500 and 200 without facts fail', async () => {
  const t = await openReport({
    now: WEDNESDAY,
    setup: (d) => {
      d.force({ path: '/view', status: 404, body: '' });
      d.state.resume = 'pending';
      d.state.summaryMs = 60000;
    },
  });
  try {
    const slots = () => t.page.evaluate(() => [!!$('#summary-slot .summary-card.pending .skeleton.line.short'),
      document.querySelectorAll('.card-note.pending .skeleton.line').length === document.querySelectorAll('.card').length]);
    assert.deepEqual(await slots(), [true, true]);
    assert.equal(t.d.requests((e) => e.path === '/report' && e.query.range === 'day' && !e.query.format).length >= 1, true);
    assert.equal(t.d.requests((e) => e.path === '/summary').length, 1);
    await t.page.evaluate(() => { rememberAi(false); setPanel('week'); });
    await painted(t);
    assert.equal(await t.page.evaluate(() => $('#summary-slot').innerHTML), '');
    assert.equal(t.d.requests((e) => e.path === '/summary').length, 1);
    for (const [status, body] of [[500, { facts: {} }], [200, { ai: 'on' }], [404, '<html>']]) {
      t.d.unforce();
      t.d.force({ path: '/view', status, body });
      const polls = t.d.requests((e) => e.path === '/status').length;
      await t.page.evaluate(() => setPanel('month'));
      await until(() => t.d.requests((e) => e.path === '/status').length > polls, 'the daemon-down check after ' + status);
      assert.equal(await t.page.evaluate(() => document.querySelectorAll('#report-body .skeleton').length), 6);
    }
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('résumé: one plain request per period while pending, "↻" sends its own; off and unavailable; a 403 regeneration is repaired once', async () => {
  // The first résumé is held until the in-place repaint has been looked at: on a busy machine the
  // page's start can outlast any time it would otherwise take.
  const t = await openReport({ now: WEDNESDAY, setup: (d) => {
    d.state.resume = 'pending';
    d.state.summaryMs = 1500;
    d.force({ path: '/summary', hold: true, times: 1 });
  } });
  const summaries = () => t.d.requests((e) => e.path === '/summary');
  try {
    assert.equal(summaries().length, 1);
    t.d.record({ project: 'zolt-tray', subject: 'one more' });
    await t.page.evaluate(() => renderReport('day', { inPlace: true }));
    assert.equal(await t.page.evaluate(() => !!$('.summary-card.pending')), true);
    assert.equal(summaries().length, 1);
    t.d.release('/summary');
    await t.page.evaluate(() => loadSummary('day', true, {}));
    await until(() => t.page.evaluate(() => !!$('.summary-card.in')), 'the résumé');
    assert.equal(summaries().length, 2);
    assert.equal(summaries()[1].query.refresh, '1');
    assert.match(await t.page.evaluate(() => $('.summary-head strong').textContent), /^Today went mostly into/);
    assert.equal(await t.page.evaluate(() => shown.summary.short), await t.page.evaluate(() => $('.summary-head strong').textContent));

    t.d.state.resume = 'ready';
    t.d.rotateToken();
    await t.page.click('#summary-refresh');
    await until(() => summaries().length === 4, 'the retried regeneration');
    assert.deepEqual(summaries().slice(2).map((e) => e.query.token === t.d.token), [false, true]);
    await until(() => t.page.evaluate(() => !!$('.summary-card.in')), 'the regenerated résumé');

    t.d.state.resume = 'unavailable';
    await t.page.evaluate(() => loadSummary('day', true, {}));
    assert.equal(await t.page.evaluate(() => $('.summary-card').className), 'summary-card muted');
    t.d.state.ai = { provider: 'off' };
    await t.page.evaluate(() => loadSummary('day', true, {}));
    assert.deepEqual(await t.page.evaluate(() => [$('#summary-slot').innerHTML, localStorage.getItem('zolt_ai_on')]), ['', '0']);
    // a regeneration whose answer arrives after the user moved on paints nothing
    t.d.state.ai = { provider: 'claude-cli', model: 'm' };
    t.d.force({ path: '/summary', hold: true, times: 1 });
    const pending = t.page.evaluate(() => loadSummary('day', true, {}));
    await until(() => t.d.held.length === 1, 'the held résumé');
    await t.page.evaluate(() => { reportAnchor.day = '2026-03-01'; });
    t.d.release();
    await pending;
    assert.equal(await t.page.evaluate(() => !!$('.summary-card.pending')), true);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('empty periods show the empty block and nothing else; the share card or its hint; copy as markdown', async () => {
  const t = await openReport({ now: WEDNESDAY });
  try {
    await until(() => t.page.evaluate(() => !!$('.share img')), 'the share card');
    assert.deepEqual(await t.page.evaluate(() => [$('.share img').alt, $('.share img').src.slice(0, 22), $('.share-path').textContent,
      $('#report-body').lastElementChild.className]), ['today\'s share card', 'data:image/png;base64,', t.d.dataDir + '/cards/2026-03-11.png', 'share']);

    const facts = t.d.facts('day');
    facts.totals = { sessions: 0, commits: 0, additions: 5, active_minutes: 9 };
    t.d.force({ path: '/view', status: 200, body: { facts, summary: { short: 'x' }, ai: 'on' }, times: 2 });
    await t.page.evaluate(() => setPanel('today'));
    await painted(t);
    const empty = () => t.page.evaluate(() => [$('.empty h3').textContent, $('.empty p').innerHTML, !!$('#summary-slot'), !!$('.share'), $('.empty .glyph').textContent]);
    assert.deepEqual(await empty(), ['Nothing recorded today yet',
      'Sessions from Claude Code, Codex &amp; friends show up here as you work.<br>The daemon ingests automatically — go build something.', false, false, '◌']);
    await step(t, '#report-prev');
    assert.deepEqual((await empty()).slice(0, 2), ['Nothing recorded that day', 'No sessions or commits landed in this range.']);

    t.d.state.shareCard = false;
    await t.page.click('#report-live');
    await until(() => t.page.evaluate(() => !!$('.share-hint')), 'the share hint');
    assert.equal(await t.page.evaluate(() => $('.share-hint').innerHTML),
      'Turn today into a "my day in code" card: run <code>zolt share</code> — it renders a PNG locally and shows up here.');

    await t.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await t.page.click('#copy-md');
    await t.waitNote('report-note', 'copied');
    const md = t.d.markdown('day', t.d.facts('day'));
    const clip = await t.page.evaluate(() => navigator.clipboard.readText());
    const r = await t.page.evaluate(() => ({ lede: shown.summary.short, brief: shown.summary.brief.trim() }));
    const cut = md.indexOf('\n');
    assert.ok(r.brief);
    assert.equal(clip, md.slice(0, cut) + '\n\n' + r.lede + '\n\n' + r.brief + '\n\n' + md.slice(cut + 1).replace(/^\n+/, ''));
    assert.equal(t.d.requests((e) => e.query.format === 'md').pop().query.range, 'day');
    t.d.force({ path: '/report', status: 500, times: 1 });
    await t.page.click('#copy-md');
    assert.equal(await t.waitNote('report-note', 'could not fetch the report'), 'note err');
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('withSummaryMarkdown folds the lede and the brief in under the heading', async () => {
  const d = await devd();
  const t = await openPage(d);
  try {
    const r = await t.page.evaluate(() => [
      withSummaryMarkdown('# H\n\n\nrest\nmore', { short: 'Lede.', brief: '  - **a**: b\n' }),
      withSummaryMarkdown('# H\nrest', { short: 'Lede.', brief: '' }),
      withSummaryMarkdown('# H', { short: 'Lede.' }),
      withSummaryMarkdown('# H\nrest', { brief: 'x' }),
      withSummaryMarkdown('# H\nrest', null),
    ]);
    assert.deepEqual(r, ['# H\n\nLede.\n\n- **a**: b\n\nrest\nmore', '# H\n\nLede.\n\nrest', '# H\n\nLede.\n\n', '# H\nrest', '# H\nrest']);
  } finally {
    await t.close();
    await d.close();
  }
});

test('copy as markdown: a résumé landing during the read is folded in; a 500 or a lost read copies nothing; the note waits for the copy', async () => {
  const t = await openReport({ now: WEDNESDAY, setup: (d) => { d.state.resume = 'pending'; d.force({ path: '/summary', hold: true, times: 1 }); } });
  const clip = () => t.page.evaluate(() => navigator.clipboard.readText());
  // Every text the report's note shows, as the harness records it: a note clears itself after 3 s.
  const taken = () => t.page.evaluate(() => {
    window.__notesRead = 0;
    return window.__notes.splice(0).filter(([id, text]) => id === 'report-note' && text).map(([, text, cls]) => [text, cls]);
  });
  const noted = (what) => until(async () => t.problems.length ||
    await t.page.evaluate(() => window.__notes.some(([id, text]) => id === 'report-note' && text)), what);
  try {
    await t.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await taken();
    assert.equal(await t.page.evaluate(() => shown.summary), null);
    t.d.force({ path: '/report', query: { format: 'md' }, hold: true, times: 1 });
    await t.page.click('#copy-md');
    await until(() => t.d.held.some((h) => h.u.pathname === '/report'), 'the held markdown');
    t.d.release('/summary');
    await until(() => t.page.evaluate(() => shown.summary !== null && !!$('.summary-card.in')), 'the résumé on screen');
    t.d.release('/report');
    await noted('copied');
    assert.deepEqual(await taken(), [['copied', 'note ok']]);
    const md = t.d.markdown('day', t.d.facts('day'));
    const r = await t.page.evaluate(() => ({ lede: shown.summary.short, brief: shown.summary.brief.trim() }));
    const cut = md.indexOf('\n');
    assert.equal(await clip(), md.slice(0, cut) + '\n\n' + r.lede + '\n\n' + r.brief + '\n\n' + md.slice(cut + 1).replace(/^\n+/, ''));

    // A failed read leaves the clipboard as it was and says so, also when no answer comes at all.
    for (const [what, force] of [['a 500', { status: 500, body: 'daemon exploded' }], ['no answer', { close: true }]]) {
      await t.page.evaluate(() => navigator.clipboard.writeText('held before'));
      t.d.force(Object.assign({ path: '/report', query: { format: 'md' }, times: 1 }, force));
      await t.page.click('#copy-md');
      await noted(what + ': the note');
      assert.deepEqual(t.problems, [], what);
      assert.deepEqual(await taken(), [['could not fetch the report', 'note err']], what);
      assert.equal(await clip(), 'held before', what);
    }

    // The clipboard refuses only after the markdown has arrived: until then there is no note.
    await t.page.evaluate(() => {
      navigator.clipboard.write = async ([item]) => {
        await (await item.getType('text/plain')).text();
        await new Promise((resolve) => { window.__refuse = resolve; });
        throw new DOMException('refused', 'NotAllowedError');
      };
      document.execCommand = () => false;
    });
    await t.page.click('#copy-md');
    await until(() => t.page.evaluate(() => typeof window.__refuse === 'function'), 'the markdown handed to the clipboard');
    assert.deepEqual(await taken(), [], 'no note while the copy runs');
    await t.page.evaluate(() => window.__refuse());
    await noted('the note');
    assert.deepEqual(await taken(), [['copy failed', 'note err']]);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});
