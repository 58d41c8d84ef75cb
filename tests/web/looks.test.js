// what the pages look like in Chromium: the daemon dot's ring, the session dots and faint "more" rows
// of a card, the search field and one-line results, the invite's QR picture, and the glyphs a font
// must supply.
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

const WARN = 'rgb(201, 111, 74)';
const FAINT = 'rgb(107, 95, 71)';

// A ring on the compositor (transform, opacity) makes the engine composite and ship the whole view
// every frame for as long as the daemon is up; in steps of size and colour it paints only per step.
test('the up dot\'s ring grows from 10 to 22 px while fading out every 2.4 s, in steps of size and colour; none when down or under reduced motion', async () => {
  await t.page.evaluate(() => {
    const dot = document.createElement('span');
    dot.id = 'test-dot';
    dot.className = 'dot up';
    document.body.append(dot);
  });
  const ring = () => t.page.evaluate(() => {
    const dot = $('#test-dot');
    const after = getComputedStyle(dot, '::after');
    const rings = document.getAnimations().filter((a) => a.effect.target === dot && a.effect.pseudoElement === '::after');
    return { display: after.display, content: after.content, animations: rings.length };
  });
  const pulse = await t.page.evaluate(() => {
    const dot = $('#test-dot');
    const [a] = document.getAnimations().filter((x) => x.effect.target === dot && x.effect.pseudoElement === '::after');
    const timing = a.effect.getComputedTiming();
    const keyframes = a.effect.getKeyframes();
    const properties = new Set(keyframes.flatMap((k) => Object.keys(k).filter((p) => !['offset', 'computedOffset', 'easing', 'composite'].includes(p))));
    const at = (ms) => {
      a.currentTime = ms;
      const s = getComputedStyle(dot, '::after');
      return { size: dot.offsetWidth - 2 * parseFloat(s.top), border: s.borderTopWidth + ' ' + s.borderTopStyle, colour: s.borderTopColor };
    };
    const state = a.playState;
    const frames = [];
    for (let ms = 0; ms < 2400; ms += 10) frames.push(at(ms));
    a.play();
    return { state, duration: timing.duration, iterations: timing.iterations, properties: [...properties].sort(),
      easings: keyframes.slice(0, -1).map((k) => k.easing), frames };
  });
  assert.deepEqual([pulse.state, pulse.duration, pulse.iterations], ['running', 2400, Infinity]);
  for (const p of ['transform', 'opacity', 'scale', 'translate', 'rotate']) assert.ok(!pulse.properties.includes(p), 'animates ' + p);
  for (const e of pulse.easings) assert.match(e, /^steps\(/, 'a key frame eases smoothly: ' + e);
  const first = pulse.frames[0];
  const grown = pulse.frames[168];
  assert.deepEqual([first.size, first.border, first.colour], [10, '1px solid', 'rgba(67, 209, 124, 0.55)']);
  const alpha = (f) => { const m = /^rgba\((?:[^,]+,){3}\s*([\d.]+)\)$/.exec(f.colour); return m ? Number(m[1]) : 1; };
  assert.deepEqual([grown.size, grown.border, alpha(grown)], [22, '1px solid', 0]);
  for (let i = 1; i <= 168; i++) {
    assert.ok(pulse.frames[i].size >= pulse.frames[i - 1].size, 'grows at ' + i * 10 + ' ms');
    assert.ok(alpha(pulse.frames[i]) <= alpha(pulse.frames[i - 1]), 'fades at ' + i * 10 + ' ms');
  }
  for (const f of pulse.frames.slice(168)) assert.equal(alpha(f), 0, 'gone until the next pulse');
  const distinct = new Set(pulse.frames.map((f) => f.size + ' ' + f.colour)).size;
  assert.ok(distinct >= 8 && distinct <= 16, distinct + ' distinct looks in a pulse');

  try {
    await t.page.emulateMedia({ reducedMotion: 'reduce' });
    assert.deepEqual(await ring(), { display: 'none', content: '""', animations: 0 }, 'reduced motion');
  } finally {
    await t.page.emulateMedia({ reducedMotion: 'no-preference' });
  }
  assert.equal((await ring()).animations, 1, 'pulses again');
  const down = await t.page.evaluate(() => {
    const dot = $('#test-dot');
    dot.className = 'dot down';
    const looks = [getComputedStyle(dot, '::after').content, dot.getAnimations({ subtree: true }).length];
    dot.remove();
    return looks;
  });
  assert.deepEqual(down, ['none', 0], 'down');
});

test('a session row draws one dot, in the warn colour; every "more" row is faint, expanded or not', async () => {
  const session = (i) => ({ title: 'title ' + i, active_minutes: 5, models: [] });
  const commits = (n) => Array.from({ length: n }, (_, i) => ({ sha: 'c' + i, subject: 'subject ' + i }));
  const cases = [
    { name: 'button rows', commits: commits(10), commits_n: 12, sessions: [0, 1, 2, 3, 4].map(session), sessions_more: 2 },
    { name: 'plain rows', commits: commits(2), commits_n: 2, commits_more: 3, sessions: [session(0)], sessions_more: 3 },
  ];
  for (const p of cases) {
    const looks = await t.page.evaluate((project) => {
      $('#main').innerHTML = '<section class="panel"><div class="cards">' + projectCardHtml(project) + '</div></section>';
      const read = () => [...document.querySelectorAll('#main .more')].map((row) => [row.textContent, getComputedStyle(row).color]);
      const dots = [...document.querySelectorAll('#main .wip-dot')].map((dot) => {
        const s = getComputedStyle(dot);
        const drawn = (pseudo) => getComputedStyle(dot, pseudo).content;
        return [dot.textContent, s.color, s.backgroundColor, s.borderStyle, drawn('::before'), drawn('::after')];
      });
      const collapsed = read();
      for (const button of document.querySelectorAll('#main button[data-expand]')) button.click();
      return { dots, collapsed, expanded: read() };
    }, p);
    for (const dot of looks.dots) assert.deepEqual(dot, ['●', WARN, 'rgba(0, 0, 0, 0)', 'none', 'none', 'none'], p.name);
    assert.equal(looks.collapsed.length, 2, p.name);
    for (const [text, colour] of [...looks.collapsed, ...looks.expanded]) assert.equal(colour, FAINT, p.name + ': ' + text);
  }
});

test('the search field is 13 px with its text clear of the magnifier; a long result stays one line, its chip and date unchanged', async () => {
  const looks = await t.page.evaluate(() => {
    renderSearch();
    const field = $('#search-input');
    const s = getComputedStyle(field);
    const glyph = $('.search-box svg').getBoundingClientRect();
    const textStart = field.getBoundingClientRect().left + parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft);
    const rows = [
      { kind: 'prompt', ref: 'claude:1', content: 'short prompt', ts: '2026-03-01T10:00:00Z' },
      { kind: 'prompt', ref: 'a-very-long-tool-name-that-goes-on-and-on:2', content: 'a long prompt that goes on '.repeat(80), ts: '2019-11-21T10:00:00Z' },
    ];
    $('#search-results').innerHTML = searchResultsHtml('p', rows);
    const [short, long] = [...document.querySelectorAll('.result')].map((row) => {
      const part = (sel) => row.querySelector(sel);
      const cs = getComputedStyle(part('.content'));
      return {
        height: row.getBoundingClientRect().height,
        chip: part('.chip.src').getBoundingClientRect().height,
        chipWidth: part('.chip.src').getBoundingClientRect().width,
        cut: [cs.whiteSpace, cs.textOverflow, cs.overflowX, part('.content').scrollWidth > part('.content').clientWidth],
        when: [part('.when').textContent, getComputedStyle(part('.when')).fontVariantNumeric,
          part('.when').getBoundingClientRect().right <= row.getBoundingClientRect().right],
      };
    });
    return { size: s.fontSize, padding: s.paddingLeft, clear: textStart >= glyph.right, short, long };
  });
  assert.deepEqual([looks.size, looks.padding, looks.clear], ['13px', '32px', true]);
  assert.equal(looks.long.height, looks.short.height, 'one line');
  assert.equal(looks.long.chip, looks.short.chip, 'the chip keeps its height');
  assert.ok(looks.long.chipWidth <= 120, 'the chip is at most 120 px wide');
  assert.deepEqual(looks.long.cut, ['nowrap', 'ellipsis', 'hidden', true]);
  assert.deepEqual(looks.long.when, ['Nov 21, 2019', 'tabular-nums', true]);
  assert.deepEqual(looks.short.when.slice(1), ['tabular-nums', true]);
});

test('the invite QR code is a 184 px picture that shows, with the namespace added only where it is missing', async () => {
  const NS = 'xmlns="http://www.w3.org/2000/svg"';
  const cells = '<rect x="1" y="1" width="5" height="5"/><rect x="9" y="3" width="2" height="2"/>';
  const cases = [
    ['<svg viewBox="0 0 21 21" shape-rendering="crispEdges">' + cells + '</svg>',
      '<svg ' + NS + ' viewBox="0 0 21 21" shape-rendering="crispEdges">' + cells + '</svg>'],
    ['<svg>' + cells + '</svg>', '<svg ' + NS + '>' + cells + '</svg>'],
    ['<?xml version="1.0"?>\n<svg\nwidth="21" height="21" xmlns:xlink="http://www.w3.org/1999/xlink">' + cells + '</svg>',
      '<?xml version="1.0"?>\n<svg ' + NS + '\nwidth="21" height="21" xmlns:xlink="http://www.w3.org/1999/xlink">' + cells + '</svg>'],
    ['<svg ' + NS + ' viewBox="0 0 21 21">' + cells + '</svg>', null],
    ["<svg xmlns = 'http://www.w3.org/2000/svg' width='21' height='21'>" + cells + '</svg>', null],
  ];
  for (const [svg, expected] of cases) {
    const r = await t.page.evaluate(async (qr) => {
      $('#main').innerHTML = '<section class="panel" style="animation: none"></section>';
      mountInviteCard($('#main .panel'), { name: 'c', link: 'zolt://join/x', qr_svg: qr });
      const img = $('.invite-qr img');
      const shows = await img.decode().then(() => img.naturalWidth > 0, () => false);
      const box = img.getBoundingClientRect();
      const slab = getComputedStyle($('.invite-qr'));
      return { sent: new TextDecoder().decode(Uint8Array.from(atob(img.src.split(',')[1]), (c) => c.charCodeAt(0))),
        shows, size: [box.width, box.height], slab: [slab.backgroundColor, slab.paddingTop, slab.borderTopLeftRadius],
        inline: document.querySelectorAll('#main svg').length };
    }, svg);
    assert.equal(r.sent, expected === null ? svg : expected);
    assert.deepEqual([r.shows, r.size, r.inline], [true, [184, 184], 0], svg);
    assert.deepEqual(r.slab, ['rgb(243, 234, 214)', '10px', '10px']);
  }
});

test('the résumé, first-publish and privacy glyphs come from a font: the emoji in colour, the shield not a missing-glyph box', async () => {
  const drawn = await t.page.evaluate(() => {
    const pixels = (text) => {
      const canvas = document.createElement('canvas');
      canvas.width = 48;
      canvas.height = 48;
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, 48, 48);
      ctx.fillStyle = '#000';
      ctx.font = '32px ' + getComputedStyle(document.body).fontFamily;
      ctx.fillText(text, 4, 38);
      return ctx.getImageData(0, 0, 48, 48).data;
    };
    const coloured = (data) => {
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 40) n++;
      return n;
    };
    const missing = pixels('\u{10FFFD}').join();
    return { brain: coloured(pixels('🧠')), party: coloured(pixels('🎉')), shield: pixels('⛨').join() !== missing,
      inked: pixels('⛨').some((v, i) => i % 4 !== 3 && v < 128) };
  });
  assert.ok(drawn.brain > 50, '🧠 in colour');
  assert.ok(drawn.party > 50, '🎉 in colour');
  assert.deepEqual([drawn.shield, drawn.inked], [true, true], '⛨ drawn from a font');
});
