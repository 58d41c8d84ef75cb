// the team panel: its range control, the report's four blocks, the empty and no-team blocks, stale answers.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until, callsAnswered, answersHandled, statusGets } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

const HTML = '<img src=x onerror="window.__owned=1">';

function report(over) {
  return Object.assign({
    members: ['ada', 'lin'],
    headsUp: [],
    sections: { shipped: [], started: [], progressed: [] },
  }, over);
}

async function openTeam(extra) {
  const t = await openPage(d, Object.assign({ shell: true, hash: '#team', storage: { zolt_shortcuts_seen: '1' } }, extra));
  await t.waitReady();
  return t;
}

const teamGets = () => d.requests((e) => e.path === '/team/report');
const body = (t) => t.page.evaluate(() => $('#team-body').innerText.trim());
const emptyIn = (t, sel) => t.page.evaluate((s) => {
  const e = document.querySelector(s + ' .empty');
  return e && [e.querySelector('.glyph').textContent, e.querySelector('h3').textContent, e.querySelector('p').textContent];
}, sel);
const painted = (t) => t.page.evaluate(() => !$('#team-body .skeleton'));

test('a report shows its blocks in order, joins names, escapes every daemon text', async () => {
  d.force({ path: '/team/report', status: 200, times: 1, body: report({
    members: ['ada', 'lin', HTML],
    headsUp: [{ repo: 'zolt-tray' + HTML, members: ['a', 'b', 'c'] }],
    sections: {
      shipped: [{ handle: 'ada', repo: 'web', title: 'Install page', detail: 'live' }],
      started: [{ handle: 'lin' + HTML, title: 'CSV export' }],
      progressed: [{ handle: 'omar', repo: HTML, title: HTML, detail: HTML }, 'not an item', null],
    },
  }) });
  const t = await openTeam();
  try {
    await until(() => painted(t), 'the report');
    assert.deepEqual(await t.page.evaluate(() => [...document.querySelectorAll('#team-body .team-section h2')].map((h) => h.textContent)),
      ['Heads-up', 'Shipped', 'Started', 'In progress']);
    assert.equal(await t.page.evaluate(() => $('#team-sub').textContent), 'ada · lin · ' + HTML);
    assert.equal(await t.page.evaluate(() => $('#team-body .callout').textContent),
      '⚠ zolt-tray' + HTML + ' — a + b + c are on the same repo. Worth a quick sync.');
    const items = await t.page.evaluate(() => [...document.querySelectorAll('.team-item')].map((i) =>
      [...i.children].map((c) => c.className + '=' + c.textContent)));
    assert.deepEqual(items, [
      ['who=ada', 'repo=web', 'what=Install page — live'],
      ['who=lin' + HTML, 'repo=', 'what=CSV export'],
      ['who=omar', 'repo=' + HTML, 'what=' + HTML + ' — ' + HTML],
    ]);
    assert.equal(await t.page.evaluate(() => document.querySelectorAll('#main img').length + (window.__owned || 0)), 0);
    assert.equal(teamGets().pop().query.range, 'day');
    assert.deepEqual(t.problems, []);
  } finally { d.unforce(); await t.close(); }
});

test('no team, nothing published, one block only', async () => {
  const cases = [
    { name: '404', answer: { status: 404 }, range: 'day',
      empty: ['⌂', 'No team configured', 'Team reports merge everyone\'s explicitly published, redacted highlights.' +
        'Join or create one with zolt team init <path-or-url>, then teammates publish with zolt publish.'], sub: '' },
    { name: 'all lists empty for the week', answer: { status: 200, body: report() }, range: 'week',
      empty: ['◌', 'Nothing published this week', 'Teammates share their day with zolt publish — redacted highlights only, always explicit.'],
      sub: 'ada · lin' },
    { name: 'two shipped and nothing else', range: 'day', sub: '',
      answer: { status: 200, body: report({ members: [], sections: { shipped: [{ handle: 'a', title: 'x' }, { handle: 'b', title: 'y' }], started: [], progressed: [] } }) },
      headings: ['Shipped'] },
  ];
  for (const c of cases) {
    const t = await openTeam();
    try {
      await until(() => painted(t), 'the first report');
      if (c.range !== 'day') {
        await t.page.click('#team-seg [data-r="' + c.range + '"]');
        await until(() => painted(t), 'the ' + c.range + ' report');
      }
      d.force(Object.assign({ path: '/team/report', times: 1 }, c.answer));
      await t.page.evaluate(() => renderTeam());
      await until(() => painted(t), c.name);
      if (c.empty) assert.deepEqual(await emptyIn(t, '#team-body'), c.empty, c.name);
      if (c.headings) {
        assert.deepEqual(await t.page.evaluate(() => [...document.querySelectorAll('#team-body h2')].map((h) => h.textContent)), c.headings);
      }
      assert.equal(await t.page.evaluate(() => $('#team-sub').textContent), c.sub, c.name);
      assert.equal(teamGets().pop().query.range, c.range, c.name);
      if (c.name === '404') {
        await t.page.click('#team-seg [data-r="month"]');
        await until(() => teamGets().pop().query.range === 'month', 'the segmented control still works');
      }
      assert.deepEqual(t.problems, []);
    } finally {
      d.unforce();
      await t.page.evaluate(() => { teamRange = 'day'; });
      await t.close();
    }
  }
});

test('a failed read keeps the loading cards and polls the status once; a second 403 is final', async () => {
  const failures = [
    { status: 500 },
    { status: 403, times: 2 },
    { status: 200, body: 'not json', contentType: 'text/plain' },
    { status: 200, body: { members: [], headsUp: [], sections: { shipped: [], started: [] } } },
    { status: 200, body: { members: [], sections: { shipped: [], started: [], progressed: [] } } },
    { status: 200, body: { members: [], headsUp: [], sections: 'none' } },
    { status: 200, body: '[]' },
    { close: true },
  ];
  const t = await openTeam();
  try {
    await until(() => painted(t), 'the first report');
    for (const f of failures) {
      const name = JSON.stringify(f);
      d.force(Object.assign({ path: '/team/report', times: 1 }, f));
      const polls = statusGets(d);
      const tokenReads = (await t.invokes('read_daemon_token')).length;
      await t.page.evaluate(() => renderTeam());
      await until(() => statusGets(d) === polls + 1, 'one status poll after ' + name);
      await callsAnswered(t, '/status', 'the status answer after ' + name);
      assert.equal(await t.page.evaluate(() => document.querySelectorAll('#team-body .skeleton.skel-card').length), 2, name);
      assert.equal((await t.invokes('read_daemon_token')).length, tokenReads + (f.status === 403 ? 1 : 0), 'token repairs: ' + name);
      assert.equal(await t.gateView(), null, name);
    }
    assert.deepEqual(t.problems, []);
  } finally { d.unforce(); await t.close(); }
});

test('a later choice wins over an earlier answer; leaving first paints nothing; the range is kept', async () => {
  const mark = (title) => ({ status: 200, body: report({ sections: { shipped: [{ handle: 'x', title }], started: [], progressed: [] } }) });
  for (const order of [['month', 'week'], ['week', 'month']]) {
    const t = await openTeam();
    try {
      await until(() => painted(t), 'the day report');
      const held = {};
      for (const range of ['week', 'month']) {
        held[range] = d.force(Object.assign({ path: '/team/report', query: { range }, times: 1, hold: true }, mark(range + ' answer')));
      }
      await t.page.click('#team-seg [data-r="week"]');
      await t.page.click('#team-seg [data-r="month"]');
      await until(() => d.held.length === 2, 'both reads held');
      // Each answer lands, in this order, only once the page has taken the one before.
      for (const range of order) {
        d.release('/team/report', { range });
        await answersHandled(t, held[range], 'the ' + range + ' answer');
      }
      assert.match(await body(t), /month answer/);
      assert.doesNotMatch(await body(t), /week answer/);
      assert.deepEqual(teamGets().slice(-2).map((e) => e.query.range), ['week', 'month']);
      assert.equal(await t.page.evaluate(() => $('#team-seg .active').getAttribute('data-r')), 'month');
    } finally { d.unforce(); await t.close(); }
  }

  const t = await openTeam();
  try {
    await until(() => painted(t), 'the day report');
    await t.page.click('#team-seg [data-r="month"]');
    await until(() => painted(t), 'the month report');
    const late = d.force(Object.assign({ path: '/team/report', times: 1, hold: true }, mark('late answer')));
    await t.page.keyboard.press('7');
    await t.page.keyboard.press('4');
    await t.page.keyboard.press('7');
    await until(() => d.held.length === 1, 'the team read held');
    assert.equal(await t.current(), 'privacy');
    d.release('/team/report');
    await answersHandled(t, late, 'the late answer');
    assert.equal(await t.current(), 'privacy');
    assert.doesNotMatch(await t.page.evaluate(() => $('#main').innerText), /late answer|Heads-up|Shipped/);
    await t.page.keyboard.press('4');
    await until(() => painted(t), 'the month report again');
    assert.equal(await t.page.evaluate(() => $('#team-seg .active').textContent), 'Month');
    assert.equal(teamGets().pop().query.range, 'month');
    assert.deepEqual(t.problems, []);
  } finally { d.unforce(); await t.close(); }
});
