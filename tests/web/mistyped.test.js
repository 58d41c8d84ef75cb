// wrong-typed daemon answers across the panels: a member of the wrong type counts as absent and a
// list skips items of the wrong type, so no panel prints the daemon's internals.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until } = require('./lib');

process.env.TZ = 'Europe/Berlin';

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

const O = { a: 1 };
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const project = {
  name: O, active_minutes: O, sessions_n: 'x', commits_n: 3, additions: O, deletions: true,
  commits: [{ sha: O, subject: O }, null, 5, { sha: 'abc1234', subject: 'kept' }],
  sessions: [{ title: O, active_minutes: 'x', models: [O, null, 7, 'model-a'] }, { title: 'titled', active_minutes: true }, 'junk'],
};
const facts = (kind, range) => ({
  range, kind,
  totals: { sessions: 2, commits: O, active_minutes: 'x', additions: O, deletions: null },
  per_day: { '2026-03-10': { active_minutes: O, sessions: 'x', commits: null } },
  projects: [project, null, 'str', 7],
});

// Each case: the answers, the panel, what the user does there, and what must show.
const CASES = [
  ['report, résumé, share card, delivery', {
    '/view': { facts: facts('day', { from: '2026-03-10T00:00:00+01:00', to: '2026-03-11T00:00:00+01:00', kind: 'day' }),
      summary: { ai: 'x', short: O, brief: 7, model: O, generated_at: 5 }, ai: 'on' },
    '/card/today': { b64: PNG, path: O },
    '/deliver/today': { sent: [O, null, 5, 'slack'], errors: [O] },
  }, '#today', async (t) => {
    await until(() => t.page.evaluate(() => !!$('.share img') && !!$('.summary-card')), 'the report');
    await t.page.click('#send-now');
    await until(() => t.page.evaluate(() => !['', 'sending…'].includes($('#report-note').textContent)), 'the delivery');
  }, (t) => t.page.evaluate(() => [$('#report-note').textContent, document.querySelectorAll('.card').length, document.querySelectorAll('.commits li:not(.more)').length,
    $('.wip-title').textContent, $('.chip.model').textContent, $('#summary-refresh').title]), ['sent to slack', 1, 2, 'titled', 'model-a', 'Regenerate']],
  ['week with mistyped bounds and days', {
    '/view': { facts: facts('week', { from: 5, to: 6, kind: 'week' }), summary: null, ai: 'off' },
  }, '#week', (t) => until(() => t.page.evaluate(() => !!$('#report-body .cards')), 'the week'),
  (t) => t.page.evaluate(() => !!$('.rhythm')), false],
  ['team', {
    '/team/report': { members: [O, null, 'ana'], headsUp: [{ repo: O, members: 'ab' }, { repo: 'r1', members: [O, 'ana', null, 'bo'] }, 'x'],
      sections: { shipped: [{ handle: O, repo: O, title: O, detail: O }, null, 'x'], started: [{ handle: 'ana', title: 'ok', detail: null }], progressed: [] } },
  }, '#team', (t) => until(() => t.page.evaluate(() => !!$('.team-section')), 'the team report'),
  (t) => t.page.evaluate(() => [$('#team-sub').textContent, [...document.querySelectorAll('.callout')].map((c) => c.textContent)]),
  ['ana', ['⚠ r1 — ana + bo are on the same repo. Worth a quick sync.']]],
  ['friends feed, circles and invite', {
    '/friends': { entries: [{ handle: 'ana', day: '2026-03-10', highlights: [{ type: 'shipped', repo: O, title: O, detail: O }, null] }],
      overlaps: [], counts: { ana: O }, cached: false },
    '/friends/state': { circles: [{ name: 'c1', backend: O, publish: true }], default_backend: 'supabase', handle: O },
    '/friends/invite': { name: O, link: O, qr_svg: 5, backend: 'git' },
  }, '#friends', async (t) => {
    await until(() => t.page.evaluate(() => !!$('#friends-body .team-item') && $('#friends-note').textContent === ''), 'the feed');
    await t.page.click('#friends-circles');
    await until(() => t.page.evaluate(() => !!$('.manage-card')), 'the circles card');
    await t.page.click('#friends-invite');
    await until(() => t.page.evaluate(() => !!$('.invite-card')), 'the invite card');
  }, (t) => t.page.evaluate(() => [$('.invite-card h2').textContent, $('.copy-field').value, $('.team-item .what').textContent]),
  ['Invite to «»', '', 'shipped “”']],
  ['search', {
    '/search': { rows: [{ kind: 'prompt', ref: O, content: O, ts: 5 }, { kind: 'prompt', ref: 'claude:1', content: 'hello', ts: true }, null, 'x'] },
  }, '#search', async (t) => {
    await t.page.fill('#search-input', 'hello');
    await until(() => t.page.evaluate(() => !!$('.result-group')), 'the results');
  }, (t) => t.page.evaluate(() => [...document.querySelectorAll('.result')].map((r) => [...r.children].map((c) => c.textContent))),
  [['prompt', '', ''], ['claude', 'hello', '']]],
  ['privacy', {
    '/privacy': { events: [{ occurred_at: 5, destination: O, highlights: '3', redactions: '4' }, { occurred_at: true, destination: null, highlights: O, redactions: O }, null] },
  }, '#privacy', (t) => until(() => t.page.evaluate(() => !!$('table.egress')), 'the ledger'),
  (t) => t.page.evaluate(() => [...document.querySelectorAll('table.egress tbody tr')].map((r) => [...r.cells].map((c) => c.textContent))),
  [['Invalid Date', '—', '—', '0'], ['Invalid Date', '—', '—', '0']]],
  ['settings', {
    '/config': { schedule: { time: '18:00', deliver: 'discord' }, channels: [O, null, 5, 'slack'],
      ai: { provider: 'openai', model: O, has_api_key: true },
      ai_providers: [
        { id: 'auto', label: O, hint: O, automatic: { installed_ids: [O, 'claude-cli'], preferred_label: O } },
        { id: O, label: 'no id' },
        { id: 'claude-cli', label: 'Claude', cli: { installed: true } },
        { id: 'openai', label: O, hint: O, models: [O, null, 5, 'gpt-x'], defaultModel: O, needs: ['api_key'] },
        { id: 'off', label: 'Off' },
      ] },
  }, '#settings', async (t) => {
    await until(() => t.page.evaluate(() => $('#channels-line').textContent !== ''), 'the settings');
    await t.page.selectOption('#ai-provider', 'auto');
  }, (t) => t.page.evaluate(() => [$('#channels-line').textContent, [...$('#ai-provider').options].map((o) => o.value + ':' + o.textContent),
    [...$('#ai-model').options].map((o) => o.value), $('#ai-status').textContent]),
  ['Configured channels: slack', ['auto:', 'claude-cli:Claude', 'openai:', 'off:Off'], ['gpt-x'],
    '  will be tried first.']],
];

// Every text, attribute and field value of the panel, and the tray texts sent.
function printed(t) {
  return t.page.evaluate(() => {
    const out = [$('#main').textContent];
    for (const el of document.querySelectorAll('#main *')) {
      for (const a of el.attributes) out.push(el.tagName + '@' + a.name + '=' + a.value);
      if ('value' in el && typeof el.value === 'string') out.push(el.tagName + '.value=' + el.value);
    }
    for (const e of window.__stub.log) {
      if (e.name === 'set_tray_summary') out.push(...Object.values(e.args).filter((v) => typeof v === 'string'));
    }
    return out;
  });
}

const INTERNALS = /\[object Object\]|\bnull\b|\bundefined\b|\bNaN\b|1970/;

test('wrong-typed answers across the panels print no internals, no 1970, and raise no page error', async () => {
  const t = await openPage(d, { shell: true, hash: '#privacy', clock: '2026-03-10T12:00:00+01:00', storage: { zolt_shortcuts_seen: '1' } });
  try {
    await t.page.clock.resume();
    await t.waitReady();
    for (const [name, answers, hash, act, read, expected] of CASES) {
      for (const [path, body] of Object.entries(answers)) d.force({ path, method: path === '/deliver/today' ? 'POST' : 'GET', status: 200, body });
      try {
        await t.page.evaluate((panel) => setPanel(panel), hash.slice(1));
        await act(t);
        assert.deepEqual((await printed(t)).filter((s) => INTERNALS.test(s)), [], name);
        assert.deepEqual(await read(t), expected, name);
        assert.deepEqual(t.problems, [], name);
      } finally {
        d.unforce();
      }
    }
  } finally { await t.close(); }
});
