// helpers over the value tables, the link handling and the style sheet's [hidden] rule.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

test('esc replaces the five characters in one pass; null and absent give ""', async () => {
  const t = await openPage(d, { hash: '' });
  try {
    const r = await t.page.evaluate(() => [
      esc('<a href="x?a=1&b=2">it\'s</a>'),
      esc('&amp;'),
      esc(null), esc(undefined), esc(), esc(42),
    ]);
    assert.deepEqual(r, ['&lt;a href=&quot;x?a=1&amp;b=2&quot;&gt;it&#39;s&lt;/a&gt;', '&amp;amp;', '', '', '', '42']);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('fmtInt and fmtMin follow the value table, halves up', async () => {
  const t = await openPage(d);
  try {
    const r = await t.page.evaluate(() => ({
      ints: [9999, 10000, 12345, 99949, 99950, 99999, 100000, 123456, 0].map(fmtInt),
      absent: [fmtInt(), fmtInt(null)],
      mins: [0, 45, 59, 60, 125, 1439].map(fmtMin),
      halves: [0.4, 0.5, 44.5, 59.4, 59.5, 124.5, 1438.5].map(fmtMin),
    }));
    assert.deepEqual(r.ints, [9999, '10.0k', '12.3k', '99.9k', '100.0k', '100.0k', '100k', '123k', 0]);
    assert.deepEqual(r.absent, [0, 0]);
    assert.deepEqual(r.mins, ['0m', '45m', '59m', '1h00', '2h05', '23h59']);
    assert.deepEqual(r.halves, ['0m', '1m', '45m', '59m', '1h00', '2h05', '23h59']);
  } finally { await t.close(); }
});

test('relTime rounds halves up and never goes past hours; dayLabel is short month and day', async () => {
  const now = new Date('2026-03-05T12:00:00Z').getTime();
  const t = await openPage(d);
  try {
    await t.page.clock.setFixedTime(now);
    const ago = (s) => new Date(now - s * 1000).toISOString();
    const r = await t.page.evaluate((list) => list.map(relTime),
      [ago(-30), ago(0), ago(89.4), ago(89.5), ago(90), ago(5399), ago(5400), ago(2 * 86400)]);
    assert.deepEqual(r, ['0s ago', '0s ago', '89s ago', '90s ago', '2m ago', '90m ago', '2h ago', '48h ago']);
    assert.equal(await t.page.evaluate(() => dayLabel('2026-03-05T12:00:00Z')), 'Mar 5');
  } finally { await t.close(); }
});

test('prettyShortcut elsewhere and on a Mac', async () => {
  const specs = ['CmdOrCtrl+R', 'CmdOrCtrl+Shift+N', 'Alt+Space', 'super+k', 'CommandOrControl+Option+x', 'Ctrl+F5', 'Meta + a'];
  const t = await openPage(d, { platform: 'Linux x86_64' });
  try {
    assert.deepEqual(await t.page.evaluate((s) => s.map(prettyShortcut), specs),
      ['Ctrl+R', 'Ctrl+Shift+N', 'Alt+Space', 'Win+K', 'Ctrl+Alt+X', 'Ctrl+F5', 'Win+A']);
  } finally { await t.close(); }
  const m = await openPage(d, { platform: 'MacIntel' });
  try {
    assert.deepEqual(await m.page.evaluate((s) => s.map(prettyShortcut), specs),
      ['⌘R', '⌘⇧N', '⌥Space', '⌘K', '⌘⌥X', '⌃F5', '⌘A']);
  } finally { await m.close(); }
});

test('flash sets "note {class}", clears the text after its duration, and a second flash re-arms', async () => {
  const t = await openPage(d, { clock: new Date('2026-03-05T12:00:00Z') });
  try {
    await t.page.clock.pauseAt(new Date('2026-03-05T13:00:00Z'));
    await t.page.evaluate(() => {
      const el = document.createElement('span');
      el.id = 'probe-note';
      document.body.appendChild(el);
      flash(el, 'saved');
    });
    const read = () => t.page.evaluate(() => [$('#probe-note').textContent, $('#probe-note').getAttribute('class')]);
    assert.deepEqual(await read(), ['saved', 'note ok']);
    await t.page.clock.runFor(2000);
    await t.page.evaluate(() => flash($('#probe-note'), 'again', 'warn'));
    assert.deepEqual(await read(), ['again', 'note warn']);
    await t.page.clock.runFor(2500); // 4500 ms after the first: the first timer must not clear it
    assert.deepEqual(await read(), ['again', 'note warn']);
    await t.page.clock.runFor(600);
    assert.deepEqual(await read(), ['', 'note warn']);
    await t.page.evaluate(() => flash($('#probe-note'), 'long', 'err', LINGER));
    await t.page.clock.runFor(11900);
    assert.deepEqual(await read(), ['long', 'note err']);
    await t.page.clock.runFor(200);
    assert.deepEqual(await read(), ['', 'note err']);
    assert.equal(await t.page.evaluate(() => LINGER), 12000);
  } finally { await t.close(); }
});

test('a hidden .field-row stays invisible', async () => {
  const t = await openPage(d);
  try {
    const display = await t.page.evaluate(() => {
      const row = document.createElement('div');
      row.className = 'field-row';
      row.hidden = true;
      document.body.appendChild(row);
      return getComputedStyle(row).display;
    });
    assert.equal(display, 'none');
  } finally { await t.close(); }
});

test('shell mode: web links go to open_external, also from an element inside; relative links stay', async () => {
  const t = await openPage(d, { shell: true });
  try {
    await t.waitReady();
    await t.page.evaluate(() => {
      const box = document.createElement('div');
      box.innerHTML = '<a id="ext" href="https://example.org/x?y=1" target="_blank"><span id="ext-icon">↗</span></a>' +
        '<a id="rel" href="#settings">settings</a>';
      document.body.appendChild(box);
    });
    await t.page.click('#ext-icon');
    await t.page.click('#rel');
    const opened = await until(() => t.invokes('open_external').then((l) => l.length && l), 'open_external');
    assert.deepEqual(opened.map((e) => e.args), [{ url: 'https://example.org/x?y=1' }]);
    assert.match(t.page.url(), /\/index\.html#settings$/);
    assert.equal(t.context.pages().length, 1);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('plain browser: the page runs under the CSP without faults and links are left alone', async () => {
  await d.goDown();
  const t = await openPage(d, { from: 'pages' });
  try {
    await t.waitView('setup');
    assert.equal(await t.page.evaluate(() => HAS_SHELL), false);
    await t.context.route('https://zoltmarigold.dev/**', (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: '<title>install</title>' }));
    // the install link opens its page in a new window, as any link does in a browser
    const [opened] = await Promise.all([t.context.waitForEvent('page'), t.page.click('#gate a')]);
    await opened.waitForLoadState();
    assert.equal(opened.url(), 'https://zoltmarigold.dev/install/');
    assert.match(t.page.url(), /\/index\.html$/);
    assert.deepEqual(t.problems, []);
  } finally {
    await d.comeUp();
    await t.close();
  }
});

test('copyText: the clipboard, else the copy command on a selected text area; false when both fail; a promised text', async () => {
  const t = await openPage(d);
  try {
    const r = await t.page.evaluate(async () => {
      const seen = [];
      let clipboard = 'ok';
      let command = true;
      navigator.clipboard.write = async ([item]) => {
        seen.push('clipboard ' + await (await item.getType('text/plain')).text());
        if (clipboard !== 'ok') throw new DOMException('denied', 'NotAllowedError');
      };
      document.execCommand = (name) => {
        const area = document.querySelector('textarea');
        seen.push(name + ' ' + area.value.slice(area.selectionStart, area.selectionEnd));
        if (command === 'throw') throw new Error('no');
        return command;
      };
      const out = [];
      out.push(await copyText('a'));
      out.push(await copyText(new Promise((resolve) => setTimeout(() => resolve('e'), 50))));
      clipboard = 'denied';
      out.push(await copyText('b'));
      out.push(await copyText(Promise.resolve('f')));
      out.push(await copyText(Promise.reject(new Error('no text'))));
      command = false;
      out.push(await copyText('c'));
      command = 'throw';
      out.push(await copyText('d'));
      return { out, seen, areas: document.querySelectorAll('textarea').length };
    });
    assert.deepEqual(r.out, [true, true, true, true, false, false, false]);
    assert.deepEqual(r.seen, ['clipboard a', 'clipboard e', 'clipboard b', 'copy b', 'clipboard f', 'copy f',
      'clipboard c', 'copy c', 'clipboard d', 'copy d']);
    assert.equal(r.areas, 0);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});
