// the first-run card.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

const card = (t) => t.page.evaluate(() => [...document.querySelectorAll('.first-run')].map((c) => ({
  role: c.getAttribute('role'), label: c.getAttribute('aria-label'), text: c.innerText.replace(/\s+/g, ' ').trim(),
  summon: $('#first-run-summon', c).textContent, parent: c.parentElement.tagName,
})));

test('shown once after boot, with the configured shortcut on the summon cap; "Got it" is remembered across reloads', async () => {
  const t = await openPage(d, { shell: { answers: { tray_shortcut: { resolve: 'Alt+Space' } } }, platform: 'Win32' });
  try {
    await t.waitReady();
    await until(async () => (await card(t))[0] && (await card(t))[0].summon === 'Alt+Space', 'summon cap');
    const [c] = await card(t);
    assert.equal(c.role, 'note');
    assert.equal(c.label, 'Keyboard shortcuts');
    assert.equal(c.parent, 'BODY');
    assert.equal(c.text, 'Keyboard shortcuts Got it 1–8 switch panels / search Esc hide the window Ctrl+R ingest & refresh Alt+Space summon from anywhere');
    await t.page.evaluate(() => finishBoot()); // a second finishBoot adds no second card
    assert.equal((await card(t)).length, 1);
    await t.page.click('#first-run-close');
    assert.equal((await card(t)).length, 0);
    assert.equal(await t.page.evaluate(() => localStorage.getItem('zolt_shortcuts_seen')), '1');
    await t.page.reload();
    await t.waitReady();
    assert.equal((await card(t)).length, 0);
    assert.deepEqual(t.problems, []);
  } finally { await t.close(); }
});

test('an empty or failed tray_shortcut leaves the default; a Mac shows ⌘⇧N and ⌘R', async () => {
  const t = await openPage(d, { shell: { answers: { tray_shortcut: { resolve: '' } } }, platform: 'Win32' });
  try {
    await t.waitReady();
    await until(async () => (await t.invokes('tray_shortcut')).length, 'tray_shortcut');
    assert.equal((await card(t))[0].summon, 'Ctrl+Shift+N');
  } finally { await t.close(); }
  const m = await openPage(d, { shell: { answers: { tray_shortcut: { reject: 'no' } } }, platform: 'MacIntel' });
  try {
    await m.waitReady();
    await until(async () => (await m.invokes('tray_shortcut')).length, 'tray_shortcut');
    const [c] = await card(m);
    assert.equal(c.summon, '⌘⇧N');
    assert.match(c.text, /⌘R ingest & refresh/);
  } finally { await m.close(); }
});

test('plain browser: the default card; a stored "1" keeps it away', async () => {
  const t = await openPage(d);
  try {
    await t.waitView('connect');
    await t.page.evaluate(() => { rememberToken(''); });
    await t.page.fill('#gate-token', d.token);
    await t.page.click('#gate-token-save');
    await t.waitReady();
    assert.equal((await card(t)).length, 1);
  } finally { await t.close(); }
  const s = await openPage(d, { shell: true, storage: { zolt_shortcuts_seen: '1' } });
  try {
    await s.waitReady();
    assert.equal((await card(s)).length, 0);
  } finally { await s.close(); }
});
