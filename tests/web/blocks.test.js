// the report blocks: stat row, rhythm chart, project cards with their expanders; the résumé's
// brief splitting, inline markdown and painting.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser } = require('./lib');

let d;
let t;
before(async () => {
  d = await devd();
  t = await openPage(d);
});
after(async () => {
  await t.close();
  await d.close();
  await closeBrowser();
});

const commits = (n) => Array.from({ length: n }, (_, i) => ({ sha: 'c' + i, subject: 'subject ' + i }));

// Paints one card into the main area and reads its rows and more row as a user sees them.
async function card(project, clicks = 0) {
  return t.page.evaluate(([p, n]) => {
    $('#main').innerHTML = projectCardHtml(p);
    for (let i = 0; i < n; i++) $('#main button[data-expand]').click();
    const visible = (sel) => [...document.querySelectorAll('#main ' + sel)].filter((e) => !e.hidden).length;
    const more = (sel) => { const e = $('#main ' + sel); return e ? [e.textContent, !!e.querySelector('button')] : null; };
    return {
      commits: visible('.commits li:not(.more)'), commitMore: more('.commits .more'),
      titles: visible('.wip-item:not(.more)'), titleMore: more('.wip-item.more'),
      mins: [...document.querySelectorAll('#main .wip-item .mins')].map((e) => e.textContent),
      meta: $('#main .meta').textContent,
      chips: [...document.querySelectorAll('#main .chip.model')].map((e) => e.textContent),
      diffstat: $('#main .diffstat') && $('#main .diffstat').textContent,
      note: !!$('#main .card > .card-head + .card-note:empty'),
    };
  }, [project, clicks]);
}

test('commit list: the first eight rows, the more row before and after expanding', async () => {
  const cases = [
    [{ commits: commits(8), commits_n: 8 }, [8, null], null],
    [{ commits: commits(9), commits_n: 9 }, [8, ['…and 1 more commit', true]], [9, null]],
    [{ commits: commits(10), commits_n: 12 }, [8, ['…and 4 more commits', true]], [10, ['…and 2 more commits not listed', false]]],
    [{ commits: commits(9), commits_n: 10 }, [8, ['…and 2 more commits', true]], [9, ['…and 1 more commit not listed', false]]],
    [{ commits: commits(3), commits_n: 4 }, [3, ['…and 1 more commit not listed', false]], null],
    [{ commits: commits(3), commits_n: 9, commits_more: 5 }, [3, ['…and 5 more commits not listed', false]], null],
    [{ commits: commits(3), commits_n: 9, commits_more: 0 }, [3, null], null],
    [{ commits: [], commits_n: 4, commits_more: 4 }, [0, null], null],
  ];
  for (const [p, collapsed, expanded] of cases) {
    const c = await card(Object.assign({ name: 'x' }, p));
    assert.deepEqual([c.commits, c.commitMore], collapsed, JSON.stringify(p));
    if (expanded) {
      const e = await card(Object.assign({ name: 'x' }, p), 1);
      assert.deepEqual([e.commits, e.commitMore], expanded, 'expanded ' + JSON.stringify(p));
    }
  }
});

test('titles: distinct, minutes added, untitled skipped, four shown; models as chips; the meta line', async () => {
  const s = (title, m, models) => ({ title, active_minutes: m, models: models || [] });
  const p = {
    name: 'My App', active_minutes: 125, sessions_n: 1, commits_n: 1, additions: 12345, deletions: 7,
    commits: commits(1), sessions_more: 2,
    sessions: [s('a', 10, ['m1']), s('', 99), s('b', 5, ['m2', 'm1']), s('a', 20), s('c', 1), { active_minutes: 3 }, s('d', 2), s('e', 70)],
  };
  const c = await card(p);
  assert.deepEqual([c.titles, c.titleMore], [4, ['…and 1 more title (+2 sessions not listed)', true]]);
  assert.deepEqual(c.mins.slice(0, 2), ['30m', '5m']);
  assert.deepEqual(c.chips, ['m1', 'm2']);
  assert.equal(c.meta, '2h05 · 1 session · 1 commit');
  assert.equal(c.diffstat, '+12.3k −7');
  assert.ok(c.note, 'an empty résumé note right under the head');
  const e = await card(p, 1);
  assert.deepEqual([e.titles, e.titleMore], [5, ['…and 2 more sessions not listed', false]]);
  const plain = await card({ name: 'q', sessions_n: 3, commits_n: 0, sessions: [s('a', 1), s('b', 1)], sessions_more: 3, commits: [] });
  assert.deepEqual([plain.titles, plain.titleMore, plain.diffstat], [2, ['…and 3 more sessions not listed', false], null]);
  assert.equal(plain.meta, '0m · 3 sessions');
  const none = await card({ name: 'r', sessions: [s('', 1)], sessions_more: 4 });
  assert.deepEqual([none.titles, none.titleMore], [0, null]);

  // one of a kind is singular, none and several plural
  const five = ['a', 'b', 'c', 'd', 'e'].map((x) => s(x, 1));
  const mores = [
    [{ sessions: five, sessions_more: 1 }, [4, ['…and 1 more title (+1 session not listed)', true]], [5, ['…and 1 more session not listed', false]]],
    [{ sessions: five.concat([s('f', 1)]) }, [4, ['…and 2 more titles', true]], [6, null]],
    [{ sessions: [s('a', 1)], sessions_more: 1 }, [1, ['…and 1 more session not listed', false]], null],
    [{ sessions: [s('a', 1)], sessions_more: 0 }, [1, null], null],
  ];
  for (const [q, collapsed, expanded] of mores) {
    const c = await card(Object.assign({ name: 'm' }, q));
    assert.deepEqual([c.titles, c.titleMore], collapsed, JSON.stringify(q));
    if (expanded) {
      const e = await card(Object.assign({ name: 'm' }, q), 1);
      assert.deepEqual([e.titles, e.titleMore], expanded, 'expanded ' + JSON.stringify(q));
    }
  }
  const metas = [
    [{ active_minutes: 0, sessions_n: 0, commits_n: 0 }, '0m · 0 sessions'],
    [{ active_minutes: 59, sessions_n: 0, commits_n: 2 }, '59m · 0 sessions · 2 commits'],
    [{ active_minutes: 60, sessions_n: 1, commits_n: 0 }, '1h00 · 1 session'],
    [{ active_minutes: 61, sessions_n: 2, commits_n: 1 }, '1h01 · 2 sessions · 1 commit'],
  ];
  for (const [q, meta] of metas) assert.equal((await card(Object.assign({ name: 'm' }, q))).meta, meta, JSON.stringify(q));
});

test('the stat row and the rhythm chart for a week and for a month starting on the 3rd', async () => {
  const r = await t.page.evaluate(() => {
    $('#main').innerHTML = heroHtml({ sessions: 4, active_minutes: 125, commits: 12345, additions: 12345, deletions: 3 });
    const hero = [...document.querySelectorAll('.stat')].map((s) => [$('.v', s).className, $('.v', s).textContent, $('.l', s).textContent]);
    const units = [...document.querySelectorAll('.stat .unit')].map((u) => u.textContent);
    const chart = (facts) => {
      $('#main').innerHTML = rhythmHtml(facts);
      return {
        heights: [...document.querySelectorAll('.rhythm-bar')].map((b) => b.style.height + (b.classList.contains('zero') ? ' zero' : '')),
        labels: [...document.querySelectorAll('.rhythm-labels > *')].map((l) => l.textContent),
        tips: [...document.querySelectorAll('.rhythm-col')].map((c) => c.title),
        title: $('.rhythm-title') && $('.rhythm-title').textContent,
      };
    };
    // the week holds the change to summer time (Sunday 29 March 2026 in Berlin)
    const week = chart({
      range: { from: new Date(2026, 2, 23).toISOString(), to: new Date(2026, 2, 30).toISOString(), kind: 'week' },
      per_day: { '2026-03-23': { active_minutes: 600, sessions: 2, commits: 1 }, '2026-03-24': { active_minutes: 1, sessions: 1, commits: 0 },
        '2026-03-25': { active_minutes: 300 }, '2026-03-29': { active_minutes: 599 } },
    });
    const month = chart({ range: { from: new Date(2026, 2, 3).toISOString(), to: new Date(2026, 3, 1).toISOString(), kind: 'month' }, per_day: {} });
    return { hero, units, week, month, none: rhythmHtml({ range: {} }) };
  });
  assert.deepEqual(r.hero, [['v', '4', 'sessions'], ['v', '2h05', 'active time'], ['v', '12.3k', 'commits'], ['v lines', '+12.3k/−3', 'lines']]);
  assert.deepEqual(r.units, ['h']);
  assert.deepEqual(r.week.heights, ['56px', '6px', '28px', '3px zero', '3px zero', '3px zero', '56px']);
  assert.deepEqual(r.week.labels, ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
  assert.equal(r.week.tips[0], '2026-03-23 — 10h00 active · 2 sessions · 1 commits');
  assert.equal(r.week.tips[6], '2026-03-29 — 9h59 active · 0 sessions · 0 commits');
  assert.equal(r.week.title, 'Rhythm — active minutes per day');
  assert.equal(r.month.heights.length, 29);
  assert.deepEqual(r.month.labels.map((l, i) => l && [i + 3, l]).filter(Boolean), [[3, '3'], [5, '5'], [10, '10'], [15, '15'], [20, '20'], [25, '25'], [30, '30']]);
  assert.equal(r.none, '');
});

test('bad facts paint what they can: odd types, missing members, daemon markup stays text', async () => {
  const r = await t.page.evaluate(() => {
    $('#main').innerHTML = heroHtml('x') + heroHtml({ sessions: '<b>', active_minutes: null }) +
      projectCardHtml(null) + projectCardHtml({ name: '<img src=x onerror=alert(1)>', commits: 'no', sessions: [null, 7, { title: 5, models: 'm' }] }) +
      projectCardHtml({ name: 'n', commits_n: 2, commits: [null, { sha: '<i>', subject: '"q"' }] }) +
      rhythmHtml({ per_day: [], range: 'x' }) + rhythmHtml({ per_day: { a: 1 }, range: { from: 'soon', to: 'later' } });
    return { imgs: document.querySelectorAll('#main img, #main b, #main i').length, cards: document.querySelectorAll('#main .card').length,
      names: [...document.querySelectorAll('#main .card')].map((c) => c.getAttribute('data-project')),
      subjects: [...document.querySelectorAll('#main .subject')].map((e) => e.title) };
  });
  assert.deepEqual(r, { imgs: 0, cards: 3, names: ['', '<img src=x onerror=alert(1)>', 'n'], subjects: ['"q"'] });
  assert.deepEqual(t.problems, []);
});

test('briefByProject and applyProjectNotes: one note per key, unmatched notes and other lines kept', async () => {
  const r = await t.page.evaluate(() => {
    const brief = '- **My-App**: shipped the parser\n\n  * **my app**: fixed the tests  \nOverall a calm day.\n- **Ghost**: no card here\n' +
      '- plain bullet\n- **Broken**:\n* **x**  :  spaced';
    const split = briefByProject(brief);
    $('#main').innerHTML = projectCardHtml({ name: 'My App' }) + projectCardHtml({ name: 'my_app' }) + projectCardHtml({ name: 'Other' });
    $('#main .card:last-child .card-note').className = 'card-note pending';
    const unmatched = applyProjectNotes(split.notes);
    return {
      notes: [...split.notes], other: split.other, unmatched,
      cards: [...document.querySelectorAll('.card-note')].map((n) => [n.className, n.innerHTML]),
      keys: ['My-App 2', 'Ünïcode', null].map(projectKey),
      empty: [briefByProject(undefined).other, briefByProject(42).other],
    };
  });
  assert.deepEqual(r.notes, [['myapp', 'shipped the parser fixed the tests'], ['ghost', 'no card here'], ['x', 'spaced']]);
  assert.deepEqual(r.other, ['Overall a calm day.', 'plain bullet', '**Broken**:']);
  assert.deepEqual(r.unmatched, ['no card here', 'spaced']);
  assert.deepEqual(r.cards, [['card-note in', 'shipped the parser fixed the tests'], ['card-note in', 'shipped the parser fixed the tests'], ['card-note', '']]);
  assert.deepEqual(r.keys, ['myapp2', 'ncode', '']);
  assert.deepEqual(r.empty, [[], []]);
});

test('inlineMd escapes first, then strong, code and emphasis; summaryBriefHtml groups bullets', async () => {
  const r = await t.page.evaluate(() => ({
    md: ['**bold** and `code`', 'a *b* c', '(*b*)', 'a*b*c', '*start* end.', 'x *y*z', '<b>hi</b> & "q" \'s', '**<i>**', '`**not bold**`']
      .map(inlineMd),
    brief: summaryBriefHtml('- one\n* two\nplain *p*\n\n- three'),
  }));
  assert.deepEqual(r.md, [
    '<strong>bold</strong> and <code>code</code>', 'a <em>b</em> c', '(<em>b</em>)', 'a*b*c', '<em>start</em> end.', 'x *y*z',
    '&lt;b&gt;hi&lt;/b&gt; &amp; &quot;q&quot; &#39;s', '<strong>&lt;i&gt;</strong>', '<code><strong>not bold</strong></code>',
  ]);
  assert.equal(r.brief, '<ul class="summary-list"><li>one</li><li>two</li></ul><p>plain <em>p</em></p><ul class="summary-list"><li>three</li></ul>');
});

test('displaySummary: the card, its tooltip, the list of stray lines; unavailable; model markup as text', async () => {
  const r = await t.page.evaluate(() => {
    localStorage.setItem('zolt_ai_on', '0');
    $('#main').innerHTML = '<div id="summary-slot"></div>' + projectCardHtml({ name: 'app' });
    const gen = new Date(Date.now() - 5 * 60 * 1000).toISOString();
    displaySummary('week', { short: 'Shipped <b>it</b>', brief: '- **app**: did *this*\nStray <script>x</script>\n- **gone**: elsewhere',
      model: 'model-<x>', generated_at: gen }, {});
    const card = $('#summary-slot .summary-card');
    const one = { cls: card.className, head: $('.summary-head strong').innerHTML, tip: $('#summary-refresh').title,
      items: [...document.querySelectorAll('.summary-brief li')].map((li) => li.innerHTML), note: $('.card-note').innerHTML,
      scripts: document.querySelectorAll('#main script, #main b').length, flag: localStorage.getItem('zolt_ai_on') };
    displaySummary('week', { short: 'x' }, {});
    const bare = [$('#summary-refresh').title, !!$('.summary-brief')];
    $('.card-note').className = 'card-note pending';
    localStorage.setItem('zolt_ai_on', '0');
    displaySummary('week', { ai: 'unavailable' }, {});
    const muted = [$('#summary-slot').innerHTML, $('.card-note').className, localStorage.getItem('zolt_ai_on')];
    return { one, bare, muted };
  });
  assert.deepEqual(r.one, {
    cls: 'summary-card in', head: 'Shipped &lt;b&gt;it&lt;/b&gt;', tip: 'Regenerate (model-<x>) · as of 5m ago',
    items: ['Stray &lt;script&gt;x&lt;/script&gt;', 'elsewhere'], note: 'did <em>this</em>', scripts: 0, flag: '1',
  });
  assert.deepEqual(r.bare, ['Regenerate', false]);
  assert.deepEqual(r.muted, ['<div class="summary-card muted">AI résumé unavailable right now — facts below are complete.</div>', 'card-note', '1']);
  assert.deepEqual(t.problems, []);
});
