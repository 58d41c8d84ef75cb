// the search panel: debounce, stale answers, grouping, the source labels and dates, the cap note, copying.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until, callsAnswered, answersHandled, sleep, statusGets } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

const NOW = new Date('2026-03-10T12:00:00+01:00');
const HTML = '<img src=x onerror="window.__owned=1">';

async function openSearch(extra) {
  const t = await openPage(d, Object.assign({ shell: true, hash: '#search', storage: { zolt_shortcuts_seen: '1' } }, extra));
  await t.waitReady();
  await t.context.grantPermissions(['clipboard-read', 'clipboard-write']);
  return t;
}

const searches = () => d.requests((e) => e.path === '/search');
const groups = (t) => t.page.evaluate(() => [...document.querySelectorAll('#search-results .result-group')].map((g) =>
  [g.querySelector('h2').textContent, ...[...g.querySelectorAll('.result')].map((r) =>
    [...r.children].map((c) => c.textContent).join(' | '))]));

test('typing fast sends one request 300 ms after the last key; spaces only send nothing; the query survives a visit', async () => {
  const t = await openSearch({ clock: NOW });
  try {
    assert.equal(await t.page.evaluate(() => document.activeElement.id), 'search-input');
    assert.equal(await t.page.evaluate(() => $('#search-results h3').textContent), 'Search your history');
    const before = searches().length;
    // on the page's stopped clock: keys 250 ms apart, then nothing until 300 ms after the last
    for (const key of 'tra') {
      await t.page.keyboard.press(key);
      await t.page.clock.runFor(key === 'a' ? 299 : 250);
    }
    await sleep(200);
    assert.equal(searches().length, before, 'no request before 300 ms');
    await t.page.clock.runFor(1);
    await until(() => searches().length > before, 'the search request');
    await sleep(200);
    assert.deepEqual(searches().slice(before).map((e) => e.query.q), ['tra']);
    await until(() => t.page.evaluate(() => !!$('#search-results .result-group')), 'results');
    await t.page.clock.resume();

    await t.page.fill('#search-input', '   ');
    await until(() => t.page.evaluate(() => searchQuery === ''), 'the spaces taken');
    await sleep(500);
    assert.equal(searches().length, before + 1, 'spaces only send nothing');
    assert.equal(await t.page.evaluate(() => [$('#search-results h3').textContent, searchQuery].join('/')), 'Search your history/');

    await t.page.fill('#search-input', ' tray & <b> ');
    await until(() => searches().length === before + 2, 'the second search');
    assert.equal(searches().pop().query.q, 'tray & <b>');
    await until(() => t.page.evaluate(() => !!$('#search-results .empty')), 'no matches');
    assert.deepEqual(await t.page.evaluate(() => [$('#search-results .glyph').textContent, $('#search-results h3').textContent, $('#search-results p').textContent]),
      ['◌', 'No matches', 'Nothing in your history matches “tray & <b>”.']);

    await t.page.fill('#search-input', 'tray');
    await until(() => searches().length === before + 3, 'the third search');
    await t.page.keyboard.press('Escape');
    assert.equal(await t.page.evaluate(() => [$('#search-input').value, searchQuery, $('#search-results h3').textContent].join('/')), '//Search your history');

    await t.page.fill('#search-input', 'gate');
    await until(() => searches().length === before + 4, 'the fourth search');
    await t.page.keyboard.press('Escape');
    assert.equal(await t.page.evaluate(() => document.activeElement.id), 'search-input', 'the first Escape only empties the field');
    await t.page.keyboard.press('Escape');
    await t.page.keyboard.press('7');
    await t.page.keyboard.press('6');
    assert.equal(await t.page.evaluate(() => $('#search-input').value), '');

    await t.page.fill('#search-input', 'gate');
    await until(() => t.page.evaluate(() => !!$('#search-results .result')), 'gate results');
    await t.page.evaluate(() => $('#search-input').blur());
    await t.page.keyboard.press('7');
    const visits = searches().length;
    await t.page.keyboard.press('6');
    assert.equal(await t.page.evaluate(() => $('#search-input').value), 'gate');
    await until(() => searches().length === visits + 1, 'the stored query run again at once');
    assert.deepEqual(t.problems, []);
  } finally { d.unforce(); await t.close(); }
});

test('a slow answer for an older query never paints over a newer one; leaving drops the answer', async () => {
  const t = await openSearch();
  try {
    const old = d.force({ path: '/search', status: 200, times: 1, hold: true, body: { rows: [{ kind: 'prompt', ref: 'old:1', content: 'old answer' }] } });
    d.force({ path: '/search', status: 200, times: 1, body: { rows: [{ kind: 'prompt', ref: 'new:1', content: 'new answer' }] } });
    const base = searches().length;
    await t.page.fill('#search-input', 'old');
    await until(() => searches().length === base + 1, 'the old query sent');
    await t.page.fill('#search-input', 'newer');
    await until(async () => /new answer/.test(await t.page.evaluate(() => $('#search-results').textContent)), 'the newer answer');
    d.release('/search');
    await answersHandled(t, old, 'the old query\'s answer');
    assert.doesNotMatch(await t.page.evaluate(() => $('#search-results').textContent), /old answer/);

    const late = d.force({ path: '/search', status: 200, times: 1, hold: true, body: { rows: [{ kind: 'prompt', ref: 'x', content: 'late' }] } });
    await t.page.fill('#search-input', 'late');
    await until(() => searches().length === base + 3, 'the late query sent');
    await t.page.evaluate(() => $('#search-input').blur());
    await t.page.keyboard.press('7');
    assert.equal(await t.current(), 'privacy');
    d.release('/search');
    await answersHandled(t, late, 'the late answer');
    assert.equal(await t.current(), 'privacy');
    assert.doesNotMatch(await t.page.evaluate(() => $('#main').textContent), /late/);

    await t.page.keyboard.press('6');
    await until(() => searches().length === base + 4, 'the rerun');
    assert.deepEqual([searches().pop().query.q, await t.page.evaluate(() => $('#search-input').value)], ['late', 'late']);
    for (const answer of [{ status: 500 }, { status: 403, times: 2 }, { status: 200, body: { degraded: false } }, { status: 200, body: 'x', contentType: 'text/plain' }]) {
      d.force(Object.assign({ path: '/search', times: 1 }, answer));
      const polls = statusGets(d);
      const shown = await t.page.evaluate(() => $('#search-results').innerHTML);
      await t.page.evaluate(() => runSearch('anything'));
      await until(() => statusGets(d) === polls + 1, 'the daemon-down check after ' + JSON.stringify(answer));
      await callsAnswered(t, '/status', 'the daemon-down check\'s answer after ' + JSON.stringify(answer));
      assert.equal(await t.page.evaluate(() => $('#search-results').innerHTML), shown);
    }
    d.force({ path: '/search', status: 200, times: 1, body: { degraded: true } });
    await t.page.evaluate(() => runSearch('x'));
    assert.deepEqual(await t.page.evaluate(() => [$('#search-results .glyph').textContent, $('#search-results h3').textContent, $('#search-results p').innerHTML]),
      ['⚠', 'Search is degraded', 'FTS5 is unavailable — install <code>better-sqlite3</code> or use Node ≥ 24, then re-ingest.']);
    assert.deepEqual(t.problems, []);
  } finally { d.unforce(); await t.close(); }
});

test('grouping by kind in the table order, unknown kinds first; labels, dates, tooltips; the cap note at 30', async () => {
  const rows = [
    { kind: 'commit', ref: '~/src/app@0123456789abcdef0123456789abcdef01234567', content: 'fix: gate', ts: '2026-03-05T10:00:00Z' },
    { kind: 'prompt', ref: 'claude:s-1', content: HTML, ts: '2024-07-01T10:00:00Z' },
    { kind: 'wiki', ref: 'notes:page', content: 'unknown kind' },
    { kind: 'title', ref: 'codex:s-9', content: 'Session one', ts: 'not a date' },
    { kind: 'prompt', ref: 'plain', content: 'second prompt', ts: '2026-01-01T12:00:00+01:00' },
    { kind: 'zzz', ref: '', content: 'another unknown' },
    'junk',
  ];
  d.force({ path: '/search', status: 200, times: 1, body: { degraded: false, rows } });
  const t = await openSearch({ clock: NOW });
  try {
    await t.page.evaluate(() => runSearch('q'));
    assert.deepEqual(await groups(t), [
      ['wiki · 1', 'notes | unknown kind | '],
      ['zzz · 1', 'zzz | another unknown | '],
      ['Prompts · 2', 'claude | ' + HTML + ' | Jul 1, 2024', 'plain | second prompt | Jan 1'],
      ['Session titles · 1', 'codex | Session one | Invalid Date'],
      ['Commits · 1', 'app 0123456 | fix: gate | Mar 5'],
    ]);
    assert.deepEqual(await t.page.evaluate(() => { const r = $('.result'); return [r.title, r.getAttribute('role'), r.tabIndex]; }),
      ['unknown kind\n— click to copy', 'button', 0]);
    assert.equal(await t.page.evaluate(() => document.querySelectorAll('#main img').length + (window.__owned || 0)), 0);
    assert.equal(await t.page.evaluate(() => !!$('.search-cap')), false);

    const many = (n) => Array.from({ length: n }, (_, i) => ({ kind: 'commit', ref: 'r@' + i, content: 'c' + i }));
    for (const [n, cap] of [[29, false], [30, true], [31, true]]) {
      d.force({ path: '/search', status: 200, times: 1, body: { rows: many(n) } });
      await t.page.evaluate(() => runSearch('many'));
      assert.equal(await t.page.evaluate(() => $('.search-cap') && $('.search-cap').textContent),
        cap ? 'Top 30 shown — refine the query to see the rest.' : null, n + ' rows');
    }

    const labels = await t.page.evaluate(() => [
      { kind: 'commit', ref: 'C:/work/app@' + 'f'.repeat(40) },
      { kind: 'commit', ref: '/home/me/src/zolt-tray/' },
      { kind: 'commit', ref: '@abcdef123' },
      { kind: 'commit', ref: 'a/b@c@1234567890' },
      { kind: 'commit', ref: '///@12' },
      { kind: 'commit' },
      { kind: 'prompt', ref: 'noColon' },
      { kind: 'prompt', ref: ':starts' },
      { kind: 'title', ref: 'codex:x:y' },
      { kind: 'title' },
      { kind: 'other', ref: 'tool:id' },
    ].map(searchRef));
    assert.deepEqual(labels, ['app fffffff', 'zolt-tray', '@abcdef123', 'b@c 1234567', '/// 12', '', 'noColon', 'prompt', 'codex', 'title', 'tool']);
    assert.deepEqual(t.problems, []);
  } finally { d.unforce(); await t.close(); }
});

test('copy on click, Enter and Space: the text, "copied" for 1500 ms, the row mark for 900 ms; a selection or a failure', async () => {
  d.force({ path: '/search', status: 200, times: 1, body: { rows: [
    { kind: 'prompt', ref: 'a:1', content: 'first text' }, { kind: 'prompt', ref: 'a:2', content: 'second <text>' },
  ] } });
  const t = await openSearch({ clock: NOW });
  try {
    await t.page.evaluate(() => runSearch('copy'));
    await t.page.clock.pauseAt(NOW.getTime() + 10000);
    const state = () => t.page.evaluate(() => [$('#search-note').textContent, $('#search-note').className,
      [...document.querySelectorAll('.result')].map((r) => r.classList.contains('copied'))]);

    await t.page.click('.result:nth-of-type(1) .content');
    await until(async () => (await state())[0] === 'copied', 'the click copy');
    assert.deepEqual(await state(), ['copied', 'note ok', [true, false]]);
    assert.equal(await t.page.evaluate(() => navigator.clipboard.readText()), 'first text');
    await t.page.clock.runFor(899);
    assert.deepEqual((await state())[2], [true, false]);
    await t.page.clock.runFor(2);
    assert.deepEqual(await state(), ['copied', 'note ok', [false, false]]);
    await t.page.clock.runFor(600);
    assert.equal((await state())[0], '');

    await t.page.evaluate(() => { $('#main').style.height = '200px'; });
    await t.page.focus('.result:nth-of-type(2)');
    const scroll = await t.page.evaluate(() => $('#main').scrollTop);
    await t.page.keyboard.press(' ');
    await until(async () => (await state())[0] === 'copied', 'the Space copy');
    assert.deepEqual((await state())[2], [false, true]);
    assert.equal(await t.page.evaluate(() => navigator.clipboard.readText()), 'second <text>');
    assert.equal(await t.page.evaluate(() => $('#main').scrollTop), scroll, 'Space does not scroll');
    await t.page.clock.runFor(2000);
    await t.page.evaluate(() => navigator.clipboard.writeText('-'));
    await t.page.focus('.result:nth-of-type(1)');
    await t.page.keyboard.press('Enter');
    await until(async () => (await state())[0] === 'copied', 'the Enter copy');
    assert.equal(await t.page.evaluate(() => navigator.clipboard.readText()), 'first text');

    await t.page.clock.runFor(2000);
    await t.page.evaluate(() => navigator.clipboard.writeText('-'));
    await t.page.evaluate(() => { const r = document.createRange(); r.selectNodeContents($('.result .content')); getSelection().removeAllRanges(); getSelection().addRange(r); });
    await t.page.evaluate(() => $('.result').click());
    await sleep(100);
    assert.deepEqual(await state(), ['', 'note ok', [false, false]]);
    assert.equal(await t.page.evaluate(() => navigator.clipboard.readText()), '-', 'a selection is the user\'s copy');
    await t.page.evaluate(() => getSelection().removeAllRanges());

    await t.page.evaluate(() => {
      navigator.clipboard.write = () => Promise.reject(new Error('denied'));
      navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
      document.execCommand = () => false;
    });
    await t.page.evaluate(() => $('.result').click());
    await until(async () => (await state())[0] === 'copy failed', 'the failure note');
    assert.deepEqual(await state(), ['copy failed', 'note err', [false, false]]);
    assert.deepEqual(t.problems, []);
  } finally { d.unforce(); await t.close(); }
});
