// the privacy panel: the promise, the egress table in the daemon's order, the empty block, failed and stale reads.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until, callsAnswered, answersHandled, statusGets } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

const HTML = '<img src=x onerror="window.__owned=1">';

async function openPrivacy() {
  const t = await openPage(d, { shell: true, hash: '#privacy', storage: { zolt_shortcuts_seen: '1' } });
  await t.waitReady();
  return t;
}

const painted = (t) => t.page.evaluate(() => !$('#privacy-body .skeleton'));

test('the promise and the ledger: daemon order, dashes and zeros, the tooltip, escaping', async () => {
  d.force({ path: '/privacy', status: 200, times: 1, body: { events: [
    { occurred_at: '2026-03-09T08:00:00Z', destination: 'discord webhook', highlights: 0, redactions: 2 },
    { occurred_at: '2026-03-01T18:30:00Z', destination: HTML, highlights: 4 },
    { occurred_at: '<b>when</b>' },
    { occurred_at: '2026-03-05T10:00:00Z', destination: 'x', highlights: '5<b>', redactions: '1<b>' },
    'junk',
  ] } });
  const t = await openPrivacy();
  try {
    assert.deepEqual(await t.page.evaluate(() => [$('.promise .shield').textContent, $('.promise strong').textContent, $('.promise').textContent,
      $('.promise code').textContent]), ['⛨', 'Nothing leaves this machine unless you explicitly send or publish it.',
      '⛨Nothing leaves this machine unless you explicitly send or publish it. Collection is local — SQLite in ~/.zoltmarigold. ' +
      'Every publish passes the redaction gate and is recorded below, permanently.', '~/.zoltmarigold']);
    await until(() => painted(t), 'the ledger');
    const table = await t.page.evaluate(() => [
      [...document.querySelectorAll('table.egress th')].map((c) => c.textContent),
      ...[...document.querySelectorAll('table.egress tbody tr')].map((r) => [r.cells[0].title, ...[...r.cells].map((c) => c.textContent), r.cells[1].className]),
    ]);
    const local = (iso) => new Date(iso).toLocaleString('en-US', { timeZone: 'Europe/Berlin' });
    assert.deepEqual(table, [
      ['When', 'Destination', 'Highlights', 'Redactions'],
      ['2026-03-09T08:00:00Z', local('2026-03-09T08:00:00Z'), 'discord webhook', '0', '2', 'dest'],
      ['2026-03-01T18:30:00Z', local('2026-03-01T18:30:00Z'), HTML, '4', '0', 'dest'],
      ['<b>when</b>', 'Invalid Date', '—', '—', '0', 'dest'],
      ['2026-03-05T10:00:00Z', local('2026-03-05T10:00:00Z'), 'x', '—', '0', 'dest'],
    ]);
    assert.equal(table[1][1], '3/9/2026, 9:00:00 AM');
    assert.equal(await t.page.evaluate(() => document.querySelectorAll('#main img, #main b').length + (window.__owned || 0)), 0);
    assert.deepEqual(t.problems, []);
  } finally { d.unforce(); await t.close(); }
});

test('no events: the empty block; failed reads keep the skeleton and poll once; leaving drops the answer', async () => {
  d.force({ path: '/privacy', status: 200, times: 1, body: { events: [] } });
  const t = await openPrivacy();
  try {
    await until(() => painted(t), 'the empty ledger');
    assert.deepEqual(await t.page.evaluate(() => { const e = $('#privacy-body .empty'); return [e.querySelector('.glyph').textContent, e.querySelector('h3').textContent, e.querySelector('p').innerHTML]; }),
      ['⛨', 'Nothing has ever left this machine', 'When you run <code>zolt publish</code>, each egress is logged here: when, where, and how many redactions were applied.']);
    assert.equal(await t.page.evaluate(() => !!$('table.egress')), false);

    for (const answer of [{ status: 500 }, { status: 403, times: 2 }, { status: 200, body: {} }, { status: 200, body: { events: 'x' } }, { status: 200, body: '<html>', contentType: 'text/html' }, { close: true }]) {
      d.force(Object.assign({ path: '/privacy', times: 1 }, answer));
      const polls = statusGets(d);
      await t.page.evaluate(() => renderPrivacy());
      await until(() => statusGets(d) === polls + 1, 'one status poll after ' + JSON.stringify(answer));
      await callsAnswered(t, '/status', 'the status answer after ' + JSON.stringify(answer));
      assert.equal(await t.page.evaluate(() => document.querySelectorAll('#privacy-body .skeleton.skel-card').length), 1);
      assert.equal(await t.gateView(), null);
    }

    const late = d.force({ path: '/privacy', status: 200, times: 1, hold: true, body: { events: [{ occurred_at: 'x', destination: 'late' }] } });
    await t.page.evaluate(() => { renderPrivacy(); });
    await t.page.keyboard.press('4');
    await until(() => d.held.length === 1, 'the ledger read held');
    assert.equal(await t.current(), 'team');
    d.release('/privacy');
    await answersHandled(t, late, 'the late ledger');
    assert.equal(await t.current(), 'team');
    assert.doesNotMatch(await t.page.evaluate(() => $('#main').textContent), /late|Destination/);
    assert.deepEqual(t.problems, []);
  } finally { d.unforce(); await t.close(); }
});
