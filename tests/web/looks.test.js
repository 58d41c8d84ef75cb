// what the pages look like in Chromium: the daemon dot's ring, the session dots and faint "more" rows
// of a card, the search field and one-line results, the invite's QR picture, and the glyphs a font
// must supply.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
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

// Any CSS animation on the ring keeps the engine's 60 Hz frame clock running and composites the
// whole view every frame for as long as the daemon is up; an animated image repaints only itself.
// The image is read back from the computed style and decoded here: its frames are the pulse.
function apngFrames(uri) {
  const png = Buffer.from(/^url\("data:image\/png;base64,([A-Za-z0-9+/=]+)"\)$/.exec(uri)[1], 'base64');
  assert.equal(png.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
  const image = { frames: [] };
  let frame;
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const kind = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    at += 12 + length;
    if (kind === 'IHDR') Object.assign(image, { width: data.readUInt32BE(0), height: data.readUInt32BE(4), type: data.toString('hex', 8, 13) });
    if (kind === 'acTL') Object.assign(image, { count: data.readUInt32BE(0), plays: data.readUInt32BE(4) });
    if (kind === 'fcTL') {
      frame = { size: [data.readUInt32BE(4), data.readUInt32BE(8), data.readUInt32BE(12), data.readUInt32BE(16)],
        ms: 1000 * data.readUInt16BE(20) / (data.readUInt16BE(22) || 100), ops: [data[24], data[25]], parts: [] };
      image.frames.push(frame);
    }
    if (kind === 'IDAT' || kind === 'fdAT') frame.parts.push(kind === 'IDAT' ? data : data.subarray(4));
  }
  for (const f of image.frames) f.pixels = unfilter(zlib.inflateSync(Buffer.concat(f.parts)), image.width);
  return image;
}

// RGBA rows without their filters: alpha(x, y) in 0..1, colour(x, y) as [r, g, b].
function unfilter(raw, width) {
  const stride = width * 4;
  const rows = [];
  for (let at = 0; at < raw.length; at += stride + 1) {
    const type = raw[at];
    const row = Buffer.from(raw.subarray(at + 1, at + 1 + stride));
    const up = rows.length ? rows[rows.length - 1] : Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= 4 ? row[i - 4] : 0;
      const b = up[i];
      const c = i >= 4 ? up[i - 4] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      row[i] = (row[i] + [0, a, b, (a + b) >> 1, paeth][type]) & 255;
    }
    rows.push(row);
  }
  return { alpha: (x, y) => rows[y][x * 4 + 3] / 255, colour: (x, y) => [...rows[y].subarray(x * 4, x * 4 + 3)] };
}

// The ring across the middle row of a frame, in CSS px at the image's scale: outer size, line width
// (its anti-aliased edge pixels counted by their share of the strongest), strongest alpha and the colour there.
function ringAcross(pixels, width, scale) {
  const y = width / 2;
  const row = Array.from({ length: width }, (_, x) => pixels.alpha(x, y));
  const strongest = Math.max(...row);
  const drawn = row.map((a, x) => (a > 0 ? x : -1)).filter((x) => x >= 0);
  const left = row.slice(0, width / 2);
  return { size: drawn.length ? (drawn[drawn.length - 1] - drawn[0] + 1) / scale : 0,
    line: strongest ? Math.round(10 * left.reduce((sum, a) => sum + a, 0) / strongest / scale) / 10 : 0, alpha: strongest,
    colour: strongest ? pixels.colour(row.indexOf(strongest), y) : null };
}

test('the up dot\'s ring is a looping image growing from 10 to 22 px while fading out every 2.4 s, no CSS animation; none when down or under reduced motion', async () => {
  await t.page.evaluate(() => {
    const dot = document.createElement('span');
    dot.id = 'test-dot';
    dot.className = 'dot up';
    document.body.append(dot);
  });
  const ring = () => t.page.evaluate(() => {
    const dot = $('#test-dot');
    const s = getComputedStyle(dot, '::after');
    const box = dot.getBoundingClientRect();
    return { display: s.display, content: s.content, image: s.backgroundImage, size: s.backgroundSize, repeat: s.backgroundRepeat,
      position: s.backgroundPosition, box: [parseFloat(s.width), parseFloat(s.height)], dot: [box.width, box.height],
      offset: [parseFloat(s.left), parseFloat(s.top)], animations: dot.getAnimations({ subtree: true }).length };
  });
  const up = await ring();
  assert.deepEqual([up.display, up.content, up.animations], ['block', '""', 0]);
  // a 22 px box centred on the 8 px dot, the image drawn into it at twice its pixels for HiDPI
  assert.deepEqual([up.dot, up.box, up.offset, up.size, up.repeat, up.position],
    [[8, 8], [22, 22], [-7, -7], '22px 22px', 'no-repeat', '50% 50%']);
  const image = apngFrames(up.image);
  const scale = image.width / 22;
  assert.deepEqual([image.width, image.height, scale, image.type], [44, 44, 2, '0806000000'], 'RGBA at 2x');
  assert.deepEqual([image.count, image.frames.length, image.plays], [13, 13, 0], 'thirteen frames, looping forever');
  assert.equal(image.frames.reduce((sum, f) => sum + f.ms, 0), 2400);
  for (const f of image.frames) assert.deepEqual([f.size, f.ops], [[44, 44, 0, 0], [0, 0]], 'each frame replaces the whole image');

  const looks = image.frames.map((f) => ringAcross(f.pixels, image.width, scale));
  assert.deepEqual(looks[0], { size: 10, line: 1, alpha: 140 / 255, colour: [67, 209, 124] }, 'starts as 1 px of rgba(67, 209, 124, 0.55) round the dot');
  const grown = looks[11];
  assert.ok(grown.size >= 21.5 && grown.size <= 22 && grown.alpha > 0 && grown.alpha <= 0.02, 'last growing frame: ' + JSON.stringify(grown));
  for (let i = 1; i < 12; i++) {
    assert.ok(looks[i].size >= looks[i - 1].size && looks[i].alpha < looks[i - 1].alpha, 'grows and fades at frame ' + i);
    // the faintest frames round to a few levels of alpha, too coarse to measure a line by
    if (looks[i].alpha >= 0.05) assert.deepEqual([looks[i].line, looks[i].colour], [1, [67, 209, 124]], 'frame ' + i);
  }
  assert.ok(looks[6].size - looks[0].size > looks[11].size - looks[6].size, 'eases out');
  assert.deepEqual([looks[12].alpha, image.frames[12].ms], [0, 720], 'gone for the last 30 %');
  const elapsed = image.frames.slice(0, 12).reduce((sum, f) => sum + f.ms, 0);
  assert.equal(elapsed, 1680, 'grows over 70 % of the pulse');

  try {
    await t.page.emulateMedia({ reducedMotion: 'reduce' });
    const still = await ring();
    assert.deepEqual([still.display, still.animations], ['none', 0], 'reduced motion');
  } finally {
    await t.page.emulateMedia({ reducedMotion: 'no-preference' });
  }
  assert.equal((await ring()).display, 'block', 'shown again');
  const down = await t.page.evaluate(() => {
    const dot = $('#test-dot');
    dot.className = 'dot down';
    const s = getComputedStyle(dot, '::after');
    const looks = [s.content, s.backgroundImage, dot.getAnimations({ subtree: true }).length];
    dot.remove();
    return looks;
  });
  assert.deepEqual(down, ['none', 'none', 0], 'down');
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
