// In-place repaints of the report panel, state by state: the refresh button's and the résumé
// card's "↻", with devd's answers held so the state in between stays on screen until checked.
'use strict';

const fs = require('fs');
const path = require('path');
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until } = require('./lib');

after(async () => { await closeBrowser(); });

const WATCH = fs.readFileSync(path.join(__dirname, '..', 'support', 'repaint_watch.js'), 'utf8');

// Every state must show the report: the body never empty, never the loading placeholder, the
// panel never replaced nor fading in again, every card there, the share card there as it was, the
// résumé box there and, where its text did not change, never faded out. `resumeSteady` lists the
// states' résumé classes allowed.
function assertSteady(record, what, o) {
  for (const [i, s] of record.states.concat([record.now]).entries()) {
    const where = what + ', state ' + i + ': ' + JSON.stringify(s);
    assert.equal(s.empty, false, where + ' (empty body)');
    assert.equal(s.placeholder, false, where + ' (loading placeholder)');
    assert.equal(s.samePanel, true, where + ' (panel drawn again)');
    assert.equal(s.cards, o.cards, where + ' (cards)');
    assert.ok(o.summaries.includes(s.summary), where + ' (résumé box)');
    assert.deepEqual([s.shares, s.sameShare], [1, true], where + ' (the share card, as it was)');
    if (o.steadyText) assert.deepEqual(s.hidden, [], where + ' (faded out)');
  }
  assert.deepEqual(record.fades, [], what + ': the panel\'s fade started again');
  assert.equal(record.running, 0, what + ': the panel\'s fade runs');
}

test('"↻" of the report and of the résumé repaint in place: never empty, no placeholder, no fade replayed', async () => {
  const d = await devd();
  // One résumé whatever the facts, so new facts leave its text on screen unchanged.
  const resume = d.summary('day', d.facts('day'));
  d.summary = () => resume;
  const t = await openPage(d, { shell: true, hash: '#today', storage: { zolt_shortcuts_seen: '1' } });
  const { page } = t;
  const record = () => page.evaluate(() => repaintRecord());
  try {
    await t.waitReady();
    await until(() => page.evaluate(() => shown !== null && shown.factsJson !== null && reportInflight === null &&
      !!$('.summary-card.in') && !!$('#report-body > .share') && document.getAnimations().every((a) => a.playState !== 'running' || !/-in$/.test(a.animationName))),
    'the report with its résumé and share card, its fades ended');
    // Evaluated by the test, which the page's policy against inline scripts does not cover.
    await page.evaluate(WATCH + '\nwindow.watchRepaint = watchRepaint; window.repaintRecord = repaintRecord;');
    const cards = await page.evaluate(() => document.querySelectorAll('.card').length);
    const commits = await page.evaluate(() => $('#report-body .hero').textContent);
    const shareReads = () => t.invokes('daemon_request').then((log) => log.filter((e) => e.args.path.startsWith('/card/today')));
    const readsBefore = (await shareReads()).length;

    // The refresh: new work lands with the ingest; the view that follows is held.
    d.record({ project: 'zolt-tray', subject: 'landed by the refresh' });
    d.force({ path: '/view', hold: true, times: 1 });
    await page.evaluate(() => watchRepaint());
    await page.click('#refresh-now');
    await until(() => d.held.length === 1, 'the view after the ingest');
    assertSteady(await record(), 'while the view is on its way', { cards, summaries: ['summary-card in'], steadyText: true });
    d.release();
    await until(() => page.evaluate(() => !$('#refresh-now').disabled && reportInflight === null), 'the refresh to end');
    await until(() => page.evaluate((before) => $('#report-body .hero').textContent !== before, commits),
      'the new facts on screen');
    // The page has handled the share card's answer, the same card, once its read has resolved.
    await until(() => shareReads().then((r) => r.length > readsBefore && r.every((e) => 'result' in e)), 'the share card\'s read');
    assertSteady(await record(), 'the report\'s refresh', { cards, summaries: ['summary-card in'], steadyText: true });

    // The résumé's regeneration: its placeholder in the slot, the cards and their notes held open.
    d.force({ path: '/summary', hold: true, times: 1 });
    await page.evaluate(() => watchRepaint());
    await page.click('#summary-refresh');
    await until(() => d.held.length === 1, 'the regeneration on its way');
    const held = await record();
    assert.equal(held.now.summary, 'summary-card pending');
    assertSteady(held, 'while the résumé is regenerated', { cards, summaries: ['summary-card in', 'summary-card pending'] });
    d.release();
    await until(() => page.evaluate(() => !!$('.summary-card.in')), 'the regenerated résumé');
    assertSteady(await record(), 'the résumé\'s regeneration', { cards, summaries: ['summary-card in', 'summary-card pending'] });
    assert.deepEqual(t.problems, []);
  } finally {
    await t.close();
    await d.close();
  }
});
