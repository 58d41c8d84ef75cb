// a dashboard that runs for days: what many cycles of panels, refreshes, ingests, hides and shows leave
// behind once the garbage is collected.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

test('cycles of the report and friends panels, ↻, ingests, hides and shows keep no node, listener or document', async () => {
  const t = await openPage(d, { shell: true, storage: { zolt_shortcuts_seen: '1' } });
  const cdp = await t.context.newCDPSession(t.page);
  try {
    await t.waitReady();
    // Every call the page made is answered and no report read runs.
    const settled = () => until(() => t.page.evaluate(() =>
      window.__stub.log.every((e) => 'result' in e || 'error' in e) && reportInflight === null), 'the page to settle');
    let changes = 0;
    const cycle = async () => {
      await t.emit('zolt:shown');
      await t.emit('zolt:panel', 'today');
      await settled();
      await t.page.evaluate(() => refreshNow());
      await settled();
      await t.emit('zolt:panel', 'friends');
      await settled();
      await t.emit('zolt:hidden');
      changes += 1;
      // New facts of the same size: the day's sample again and one new commit.
      d.setNow(null);
      d.record({ project: 'zolt-tray', subject: 'change ' + changes });
      d.finishIngest();
      d.setIngesting(true);
      await t.emit('zolt:shown');
      await t.emit('zolt:panel', 'today');
      await settled();
      d.setIngesting(false);
      // The stand-in's own record of the calls is no part of the page.
      await t.page.evaluate(() => { window.__stub.log.length = 0; });
    };
    const counters = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return cdp.send('Memory.getDOMCounters');
    };
    // The first cycles build what each panel keeps for good (the friends panel's first paint).
    await cycle();
    await cycle();
    const first = await counters();
    for (let i = 0; i < 20; i++) await cycle();
    // A note's text or a résumé's pending card may still be on its way out at either look.
    let now;
    const within = () => ['documents', 'nodes', 'jsEventListeners'].every((key) => now[key] <= first[key]);
    await until(async () => {
      now = await counters();
      return within();
    }, 'the counts of the second cycle or fewer').catch(() => {});
    assert.ok(within(), 'after 20 more cycles ' + JSON.stringify(now) + ', after the second ' + JSON.stringify(first));
  } finally {
    d.setIngesting(false);
    await t.close();
  }
});
