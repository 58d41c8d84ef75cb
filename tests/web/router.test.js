// the router, the tabs and the keyboard map.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

// Stands in for the search panel's operation the keyboard map calls, and records each call.
async function recordLater(t) {
  await t.page.evaluate(() => {
    window.__calls = [];
    for (const name of ['runSearch']) {
      window[name] = (...args) => { window.__calls.push([name, ...args]); };
    }
  });
}
const calls = (t) => t.page.evaluate(() => window.__calls.splice(0));
const hides = async (t) => (await t.invokes('hide_window')).length;
const ingests = () => d.requests((e) => e.method === 'POST' && e.path === '/ingest').length;
const anchors = (t) => t.page.evaluate(() => [reportAnchor.day, reportAnchor.week, reportAnchor.month]);
// The refresh the key started has ended once the report's button is enabled again.
const refreshed = (t) => until(() => t.page.evaluate(() => !$('#refresh-now').disabled), 'the refresh to end');

test('digits, "/", Ctrl/Meta K and F, R, W; Ctrl+Alt+R and Alt keys do nothing', async () => {
  const t = await openPage(d, { shell: true, storage: { zolt_shortcuts_seen: '1' } });
  try {
    await t.waitReady();
    await recordLater(t);
    const k = t.page.keyboard;
    const depth = await t.page.evaluate(() => history.length);
    const expect = [['2', 'week'], ['3', 'month'], ['4', 'team'], ['5', 'friends'], ['6', 'search'], ['7', 'privacy'], ['8', 'settings'], ['1', 'today']];
    for (const [key, panel] of expect) {
      await k.press(key);
      assert.equal(await t.current(), panel, 'key ' + key);
      assert.equal(new URL(t.page.url()).hash, '#' + panel);
      if (panel === 'search') await k.press('Escape'); // out of the search field, which takes the focus
    }
    await k.press('9');
    assert.equal(await t.current(), 'today');
    await k.press('/');
    assert.equal(await t.current(), 'search');
    await k.press('Escape');
    await k.press('1');
    await k.press('Control+k');
    assert.equal(await t.current(), 'search');
    await k.press('Escape');
    await k.press('1');
    await k.press('Meta+f');
    assert.equal(await t.current(), 'search');
    await k.press('Escape');
    await k.press('1');
    await k.press('Control+Alt+k');
    assert.equal(await t.current(), 'today');
    await k.press('Alt+2');
    assert.equal(await t.current(), 'today');
    const before = ingests();
    await k.press('Control+r');
    await refreshed(t);
    await k.press('Control+Shift+R');
    await refreshed(t);
    await k.press('Control+Alt+r');
    assert.equal(ingests() - before, 2);
    await k.press('Control+w');
    await until(async () => (await hides(t)) === 1, 'hide_window');
    assert.equal(await t.page.evaluate(() => history.length), depth, 'panel changes replace the history entry');
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('arrows browse only on report panels; Escape: search field, then field, then window', async () => {
  const t = await openPage(d, { shell: true, storage: { zolt_shortcuts_seen: '1' } });
  try {
    await t.waitReady();
    await recordLater(t);
    const k = t.page.keyboard;
    await k.press('ArrowLeft');
    const yesterday = await t.page.evaluate(() => yesterdayKey());
    assert.deepEqual(await anchors(t), [yesterday, null, null]);
    await k.press('2');
    await k.press('ArrowRight');
    await k.press('ArrowLeft');
    const lastWeek = await t.page.evaluate(() => reportAnchor.week);
    assert.notEqual(lastWeek, null);
    // while a field has the focus the arrows move its caret, not the report
    await t.page.evaluate(() => $('#report-note').insertAdjacentHTML('afterend', '<input id="field" value="ab">'));
    await t.page.focus('#field');
    await t.page.evaluate(() => $('#field').setSelectionRange(2, 2));
    await k.press('ArrowLeft');
    await k.press('ArrowRight');
    await k.press('ArrowLeft');
    assert.deepEqual([await t.page.evaluate(() => [reportAnchor.week, $('#field').selectionStart]), await t.current()], [[lastWeek, 1], 'week']);
    await t.page.evaluate(() => document.activeElement.blur());
    await k.press('4');
    await k.press('ArrowLeft');
    assert.deepEqual(await anchors(t), [yesterday, lastWeek, null]);
    // a stand-in search field (the search panel draws the real one)
    await t.page.evaluate(() => {
      $('#main').innerHTML = '<input id="search-input" value="needle"><input id="other">';
    });
    await t.page.focus('#search-input');
    await k.press('1'); // typing: digits type
    await k.press('ArrowLeft');
    await k.press('/');
    assert.equal(await t.current(), 'team');
    assert.equal(await t.page.evaluate(() => $('#search-input').value), '/1needle');
    await k.press('Control+k'); // still opens search while typing
    assert.equal(await t.current(), 'search');
    await t.page.evaluate(() => {
      $('#main').innerHTML = '<input id="search-input" value="needle"><input id="other">';
    });
    await t.page.focus('#search-input');
    await k.press('Escape');
    assert.deepEqual(await t.page.evaluate(() => [$('#search-input').value, document.activeElement.id]), ['', 'search-input']);
    assert.deepEqual(await calls(t), [['runSearch', '']]);
    await k.press('Escape');
    assert.equal(await t.page.evaluate(() => document.activeElement.id), '');
    assert.equal(await hides(t), 0);
    await k.press('Escape');
    await until(async () => (await hides(t)) === 1, 'hide_window');
  } finally { await t.close(); }
});

test('tabs: click opens, arrows/Home/End move the focus and open; before ready only the focus moves', async () => {
  d.editConfigFile(null, ['daemon_token']);
  const t = await openPage(d, { shell: true });
  try {
    await t.waitView('connect');
    await t.page.evaluate(() => { $('#gate').hidden = true; holdBehindGate(false); }); // reach the tabs under the gate
    await t.page.focus('#tab-today');
    await t.page.keyboard.press('ArrowDown');
    assert.equal(await t.page.evaluate(() => document.activeElement.id), 'tab-week');
    await t.page.keyboard.press('ArrowUp');
    await t.page.keyboard.press('ArrowUp');
    assert.equal(await t.page.evaluate(() => document.activeElement.id), 'tab-settings');
    assert.equal(await t.current(), '');
    await t.page.click('#tab-team');
    await t.page.keyboard.press('2');
    await t.emit('zolt:panel', 'team');
    assert.equal(await t.current(), '');
    d.writeToken();
    await t.page.evaluate(() => connectFromConfig().then((r) => r.ok && finishBoot()));
    await t.waitReady();
    await t.page.click('#tab-team');
    assert.equal(await t.current(), 'team');
    await t.page.focus('#tab-team');
    await t.page.keyboard.press('End');
    assert.deepEqual([await t.current(), await t.page.evaluate(() => document.activeElement.id)], ['settings', 'tab-settings']);
    await t.page.keyboard.press('ArrowDown');
    assert.equal(await t.current(), 'today');
    await t.page.keyboard.press('Home');
    assert.equal(await t.current(), 'today');
  } finally {
    d.writeToken();
    await t.close();
  }
});

test('setPanel and hash changes: unknown names become today; the own name redraws nothing', async () => {
  const t = await openPage(d, { shell: true });
  try {
    await t.waitReady();
    await t.page.evaluate(() => setPanel('nope'));
    assert.equal(await t.current(), 'today');
    await t.page.evaluate(() => { location.hash = '#privacy'; });
    await until(async () => (await t.current()) === 'privacy', 'hash change');
    // a real hash change to the current panel's name: from an empty hash back to "#privacy"
    await t.page.evaluate(() => {
      window.__renders = 0;
      window.renderPrivacy = () => { window.__renders += 1; };
      history.replaceState(null, '', '#');
      window.__hashChanges = 0;
      window.addEventListener('hashchange', () => { window.__hashChanges += 1; });
      location.hash = '#privacy';
    });
    await until(() => t.page.evaluate(() => window.__hashChanges === 1), 'the hash change');
    await t.page.evaluate(() => { location.hash = '#bogus'; });
    await until(async () => (await t.current()) === 'today', 'bogus hash');
    assert.equal(new URL(t.page.url()).hash, '#today');
    assert.equal(await t.page.evaluate(() => window.__renders), 0);
    await t.emit('zolt:panel', 'privacy');
    assert.equal(await t.page.evaluate(() => window.__renders), 1);
    await t.emit('zolt:panel', 42);
    assert.equal(await t.current(), 'today');
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});
