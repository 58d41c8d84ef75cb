// where things sit, at the window's first size and at its smallest: a note in a panel head moves
// neither the head's controls nor the body; buttons, chips and segmented controls stay on one line,
// inside the content column and clear of each other; the four stat tiles are equally wide and their
// labels share one line; a long ledger scrolls itself, not the panel; a search chip keeps to its text.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until, still } = require('./lib');

const SIZES = [[1080, 720], [800, 560]];

let d;
let t;
before(async () => {
  d = await devd();
  t = await openPage(d, { shell: true, hash: '#today', storage: { zolt_shortcuts_seen: '1' } });
  // the spinning ↻ would turn its own box; the panel fade is measured away below
  await t.page.emulateMedia({ reducedMotion: 'reduce' });
  await t.waitReady();
  // a pressed button sinks half a pixel; on a busy machine the press can last while a note changes
  await t.page.addStyleTag({ content: '.btn:active { transform: none; }' });
});
after(async () => {
  await t.close();
  await d.close();
  await closeBrowser();
});

const ONE_CIRCLE = [{ name: 'friends', backend: 'supabase', publish: true }];

function resetDaemon() {
  d.unforce();
  d.state.circles = ONE_CIRCLE.map((c) => Object.assign({}, c));
  d.state.channels = ['discord'];
}

async function openReport(panel) {
  await t.page.evaluate((p) => setPanel(p), panel);
  await until(() => t.page.evaluate((p) => currentPanel === p && shown !== null && shown.factsJson !== null &&
    reportInflight === null && !$('#report-body .skeleton'), panel), 'the ' + panel + ' report');
}

async function openFriends() {
  await t.page.evaluate(() => setPanel('friends'));
  await until(() => t.page.evaluate(() => currentPanel === 'friends' && !$('#friends-body .skeleton') &&
    !$('#friends-share').hidden && $('#friends-note').textContent === ''), 'the friends feed');
}

async function click(selector, appears) {
  await t.page.click(selector);
  if (appears) await until(() => t.page.evaluate((s) => !!$(s), appears), appears);
}

const settled = () => still(t.page);

// The head's title, date line and buttons, and the body's top, relative to the panel.
function placesIn(page) {
  return page.evaluate(() => {
    window.__places = () => {
      const panel = $('#main .panel');
      const box = panel.getBoundingClientRect();
      const head = $('.panel-head', panel);
      const at = (el) => {
        const r = el.getBoundingClientRect();
        return [r.left - box.left, r.top - box.top, r.width, r.height].map((v) => Math.round(v * 100) / 100);
      };
      const out = {};
      for (const el of head.querySelectorAll('h1, .sub, button')) {
        if (el.getClientRects().length) out[el.id || el.textContent] = at(el);
      }
      out['the body'] = at(head.nextElementSibling);
      return out;
    };
    return window.__places();
  });
}

const NOTES = [
  { panel: 'today', how: '↻', note: '#report-note', act: () => click('#refresh-now'), last: /^$/ },
  { panel: 'today', how: 'Copy as markdown', note: '#report-note', act: () => click('#copy-md'), last: /^(copied|copy failed)$/ },
  { panel: 'today', how: 'Send now with no channels', note: '#report-note', setup: () => { d.state.channels = []; },
    act: () => click('#send-now'), last: /^no channels configured/ },
  { panel: 'friends', how: 'Copy link', note: '#friends-note', prepare: () => click('#friends-invite', '.invite-card .copy-row button'),
    act: () => click('.invite-card .copy-row button'), last: /^(Copied — send it to a friend|copy failed)$/ },
  { panel: 'friends', how: 'Share my day', note: '#friends-note', act: () => click('#friends-share'), last: /^Your day is published/ },
  { panel: 'friends', how: 'Pause', note: '#friends-note', prepare: () => click('#friends-circles', '[data-act="pause"]'),
    act: () => click('[data-act="pause"]'), last: /^paused — / },
  { panel: 'friends', how: 'Resume', note: '#friends-note', setup: () => { d.state.circles[0].publish = false; },
    prepare: () => click('#friends-circles', '[data-act="resume"]'), act: () => click('[data-act="resume"]'), last: /^resumed — / },
];

test('a note in a panel head moves no control of the head and not the body, at both sizes', async () => {
  for (const [width, height] of SIZES) {
    await t.page.setViewportSize({ width, height });
    for (const row of NOTES) {
      const name = row.panel + ' ' + width + '×' + height + ', ' + row.how;
      resetDaemon();
      if (row.setup) row.setup();
      if (row.panel === 'friends') await openFriends();
      else await openReport(row.panel);
      if (row.prepare) await row.prepare();
      await settled();
      const still = await placesIn(t.page);
      // every text the note shows is measured the moment it is written
      await t.page.evaluate((sel) => {
        window.__seen = [];
        const note = $(sel);
        new MutationObserver(() => window.__seen.push({ text: note.textContent, places: window.__places() }))
          .observe(note, { childList: true, characterData: true, subtree: true });
      }, row.note);
      await row.act();
      const seen = await until(() => t.page.evaluate(() => window.__seen.length && window.__seen).then((s) =>
        s && s.some((x) => row.last.test(x.text)) && s), name + ': the note');
      assert.ok(seen.some((s) => s.text !== ''), name + ': a note showed');
      for (const s of seen) assert.deepEqual(s.places, still, name + ', while the note reads "' + s.text + '"');
    }
  }
});

// Each button, chip and project name draws its text on one line; each segmented control is one row.
function breaks(page) {
  return page.evaluate(() => {
    const shows = (el) => el.getClientRects().length > 0;
    const lines = (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
    };
    const out = [];
    for (const el of document.querySelectorAll('#main .btn, #main .chip, #main .seg button, #main .team-item .repo, #main .circle-name')) {
      if (shows(el) && lines(el) !== 1) out.push(el.textContent + ' on ' + lines(el) + ' lines');
    }
    for (const seg of document.querySelectorAll('#main .seg')) {
      if (new Set([...seg.children].map((b) => b.getBoundingClientRect().top)).size !== 1) out.push(seg.id + ' on more than one row');
    }
    return out;
  });
}

// The head's parts (and the buttons of the body) that leave the content column or cover each other.
function strays(page) {
  return page.evaluate(() => {
    const panel = $('#main .panel');
    const main = $('#main');
    const cs = getComputedStyle(main);
    const m = main.getBoundingClientRect();
    const column = [m.left + parseFloat(cs.paddingLeft), m.left + main.clientWidth - parseFloat(cs.paddingRight)];
    const shown = (el) => el.getClientRects().length > 0 && el.getBoundingClientRect().width > 0;
    const label = (el) => el.id || el.className || el.textContent;
    const head = $('.panel-head', panel);
    const parts = [...head.querySelectorAll(':scope > :not(.spacer):not(.note):not(.head-actions), .head-actions > *')].filter(shown);
    const out = [];
    for (const el of [...parts, ...panel.querySelectorAll('.panel-head ~ * button')].filter(shown)) {
      const r = el.getBoundingClientRect();
      if (r.left < column[0] - 0.5 || r.right > column[1] + 0.5) out.push(label(el) + ' runs past the column');
    }
    // the controls after the spacer end at the column's right edge, on the head's first line or their own
    const spacer = $(':scope > .spacer', head);
    const last = parts.filter((el) => spacer && (spacer.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING)).pop();
    if (last && Math.abs(last.getBoundingClientRect().right - column[1]) > 0.5) out.push(label(last) + ' leaves the right edge');
    for (let i = 0; i < parts.length; i++) {
      for (let j = i + 1; j < parts.length; j++) {
        const a = parts[i].getBoundingClientRect();
        const b = parts[j].getBoundingClientRect();
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) out.push(label(parts[i]) + ' covers ' + label(parts[j]));
      }
    }
    return out;
  });
}

const VIEWS = [
  ['today', () => openReport('today')],
  ['yesterday', async () => { await openReport('today'); await click('#report-prev'); await openReport('today'); }],
  ['a day two back', async () => {
    await openReport('today');
    for (let i = 0; i < 2; i++) {
      await click('#report-prev');
      await openReport('today');
    }
  }],
  ['week', () => openReport('week')],
  ['last month', async () => { await openReport('month'); await click('#report-prev'); await openReport('month'); }],
  ['team', async () => {
    await t.page.evaluate(() => setPanel('team'));
    await until(() => t.page.evaluate(() => !$('#team-body .skeleton')), 'the team report');
  }],
  ['friends with the circles card', async () => { await openFriends(); await click('#friends-circles', '.manage-card'); }],
];

test('buttons, chips, project names and segmented controls never break; the heads stay inside the column', async () => {
  for (const [width, height] of SIZES) {
    await t.page.setViewportSize({ width, height });
    for (const [view, open] of VIEWS) {
      resetDaemon();
      await open();
      await settled();
      const name = view + ' at ' + width + '×' + height;
      assert.deepEqual(await breaks(t.page), [], name);
      assert.deepEqual(await strays(t.page), [], name);
    }
  }
});

test('the Leave confirmation keeps its buttons whole and moves no other row', async () => {
  for (const [width, height] of SIZES) {
    await t.page.setViewportSize({ width, height });
    resetDaemon();
    d.state.circles.push({ name: 'marigold-web-crew', backend: 'git', publish: false });
    await openFriends();
    await click('#friends-circles', '.manage-card');
    const second = () => t.page.evaluate(() =>
      [...document.querySelectorAll('.circle-row')[1].querySelectorAll('button')].map((b) => b.getBoundingClientRect().toJSON()));
    await settled();
    const before = await second();
    await click('.circle-row [data-act="leave"]', '[data-act="leave-confirm"]');
    await settled();
    const name = width + '×' + height;
    assert.deepEqual(await breaks(t.page), [], name);
    assert.deepEqual(await strays(t.page), [], name);
    assert.deepEqual(await second(), before, name + ': the next row stays put');
  }
});

test('the four stat tiles are equally wide and their labels share one line, whatever the figures, the smaller line counts included', async () => {
  const totals = [
    { sessions: 5, active_minutes: 256, commits: 1, additions: 43, deletions: 0 },
    { sessions: 12, active_minutes: 1439, commits: 348, additions: 354, deletions: 135 },
    { sessions: 140, active_minutes: 5999, commits: 2100, additions: 12345, deletions: 99950 },
  ];
  resetDaemon();
  await openReport('today');
  for (const [width, height] of SIZES) {
    await t.page.setViewportSize({ width, height });
    for (const sums of totals) {
      const tops = await t.page.evaluate((x) => {
        $('#report-body').innerHTML = heroHtml(x);
        return [...document.querySelectorAll('.hero .stat .l')].map((l) => [l.textContent, l.getBoundingClientRect().top,
          l.closest('.stat').getBoundingClientRect().width]);
      }, sums);
      const name = width + '×' + height + ', +' + sums.additions + '/−' + sums.deletions + ': ' + JSON.stringify(tops);
      assert.deepEqual(tops.map(([l]) => l), ['sessions', 'active time', 'commits', 'lines'], name);
      const spread = (i) => Math.max(...tops.map((x) => x[i])) - Math.min(...tops.map((x) => x[i]));
      assert.ok(spread(1) < 0.5, name + ': the labels\' line');
      assert.ok(spread(2) < 0.5, name + ': the tiles\' widths');
    }
  }
});

const HEADS = [
  ['today', () => openReport('today'), '#report-note'],
  ['friends', () => openFriends(), '#friends-note'],
];

test('a head\'s note shows under the head, clear of its controls and of the body, at both sizes', async () => {
  for (const [width, height] of SIZES) {
    await t.page.setViewportSize({ width, height });
    for (const [view, open, note] of HEADS) {
      resetDaemon();
      await open();
      await settled();
      const name = view + ' at ' + width + '×' + height;
      const r = await t.page.evaluate((sel) => {
        flash($(sel), 'no channels configured — add a webhook in Settings → Delivery channels', 'warn');
        const box = (el) => el.getBoundingClientRect().toJSON();
        const head = $(sel).parentElement;
        return { note: box($(sel)), head: box(head), body: box(head.nextElementSibling) };
      }, note);
      assert.ok(r.note.height > 0, name + ': the note shows');
      assert.ok(r.note.top >= r.head.bottom - 0.5, name + ': the note starts under the head ' + JSON.stringify(r));
      assert.ok(r.note.bottom <= r.body.top + 0.5, name + ': the note ends above the body ' + JSON.stringify(r));
      assert.ok(r.note.left >= r.head.left - 0.5 && r.note.right <= r.head.right + 0.5, name + ': the note keeps to the column');
    }
  }
});

test('when a head wraps at 800 px its controls move down as one group, at the head\'s gaps, ending at the right edge', async () => {
  await t.page.setViewportSize({ width: 800, height: 560 });
  for (const [view, open] of HEADS) {
    resetDaemon();
    await open();
    await settled();
    const r = await t.page.evaluate(() => {
      const head = $('#main .panel-head');
      const main = $('#main');
      const shows = (el) => el.getClientRects().length > 0 && el.getBoundingClientRect().width > 0;
      const controls = [...head.querySelectorAll('.head-actions > *')].filter(shows).map((el) => el.getBoundingClientRect());
      return {
        gap: parseFloat(getComputedStyle(head).columnGap),
        titleBottom: $('h1', head).getBoundingClientRect().bottom,
        right: main.getBoundingClientRect().left + main.clientWidth - parseFloat(getComputedStyle(main).paddingRight),
        controls: controls.map((b) => ({ left: b.left, right: b.right, top: b.top, bottom: b.bottom })),
      };
    });
    const name = view + ' at 800×560: ' + JSON.stringify(r);
    assert.ok(r.controls.length >= 2, name);
    assert.ok(r.controls[0].top >= r.titleBottom, name + ': the head wraps, its controls on the line under the title');
    const middle = (b) => (b.top + b.bottom) / 2;
    for (let i = 1; i < r.controls.length; i++) {
      assert.ok(Math.abs(middle(r.controls[i]) - middle(r.controls[0])) < 0.5, name + ': control ' + i + ' on the group\'s line');
      assert.ok(Math.abs(r.controls[i].left - r.controls[i - 1].right - r.gap) < 0.5, name + ': control ' + i + ' one gap after the one before');
    }
    assert.ok(Math.abs(r.controls[r.controls.length - 1].right - r.right) < 0.5, name + ': the last control at the right edge');
  }
});

// The column a box of the panel must keep to: the main area's width less its padding.
function columnOf(page) {
  return page.evaluate(() => {
    const main = $('#main');
    const cs = getComputedStyle(main);
    const left = main.getBoundingClientRect().left + parseFloat(cs.paddingLeft);
    return [left, main.getBoundingClientRect().left + main.clientWidth - parseFloat(cs.paddingRight)];
  });
}

// The texts that break inside, run out of their own box (unless cut with an ellipsis) or out of the column.
function brokenTexts(page, selector, column) {
  return page.evaluate(([sel, column]) => {
    const out = [];
    for (const el of document.querySelectorAll(sel)) {
      const range = document.createRange();
      range.selectNodeContents(el);
      const rects = [...range.getClientRects()].filter((r) => r.width > 0).sort((a, b) => a.top - b.top);
      // a smaller unit sits lower on the same line: a line is a run of boxes that overlap in height
      let lines = 0;
      let bottom = -Infinity;
      for (const r of rects) {
        if (r.top >= bottom - 0.5) lines += 1;
        bottom = r.top >= bottom - 0.5 ? r.bottom : Math.max(bottom, r.bottom);
      }
      const right = Math.max(...rects.map((r) => r.right));
      const box = el.getBoundingClientRect();
      const cs = getComputedStyle(el);
      const inner = box.right - parseFloat(cs.paddingRight);
      if (lines !== 1) out.push(el.textContent + ' on ' + lines + ' lines');
      if (cs.textOverflow !== 'ellipsis' && right > inner + 0.5) out.push(el.textContent + ' runs ' + (right - inner).toFixed(1) + ' px past its box');
      if (box.right > column[1] + 0.5) out.push(el.textContent + ' runs past the column');
    }
    return out;
  }, [selector, column]);
}

async function openPanel(panel, ready) {
  await t.page.evaluate((p) => setPanel(p), panel);
  await until(() => t.page.evaluate(ready), 'the ' + panel + ' panel');
  await settled();
}

test('line counts, the ledger\'s time stamps, search texts and webhook fields keep their line and their column', async () => {
  const totals = [
    { sessions: 5, active_minutes: 256, commits: 1, additions: 43, deletions: 0 },
    { sessions: 12, active_minutes: 1439, commits: 348, additions: 3188, deletions: 1035 },
    { sessions: 140, active_minutes: 5999, commits: 2100, additions: 12345, deletions: 99950 },
  ];
  for (const [width, height] of SIZES) {
    await t.page.setViewportSize({ width, height });
    const size = width + '×' + height;
    resetDaemon();
    for (const panel of ['week', 'month']) {
      await openReport(panel);
      await settled();
      assert.deepEqual(await brokenTexts(t.page, '.stat .v', await columnOf(t.page)), [], panel + ' at ' + size);
    }
    for (const sums of totals) {
      await t.page.evaluate((x) => { $('#report-body').innerHTML = heroHtml(x); }, sums);
      assert.deepEqual(await brokenTexts(t.page, '.stat .v', await columnOf(t.page)), [], JSON.stringify(sums) + ' at ' + size);
    }

    // A webhook's address is wider than the column: the ledger scrolls it, not the panel.
    d.state.privacy = d.sample.privacy.concat([{ occurred_at: '2026-03-10T07:45:00Z', highlights: 3, redactions: 1,
      destination: 'https://discord.com/api/webhooks/112233445566778899/AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdEfGhIjKlMnOp' }]);
    await openPanel('privacy', () => !!$('table.egress'));
    const ledger = await t.page.evaluate(() => {
      const box = $('#privacy-body');
      const left = box.getBoundingClientRect().left;
      return { column: [left, left + box.scrollWidth], right: box.getBoundingClientRect().right, panel: [$('#main').scrollWidth, $('#main').clientWidth] };
    });
    assert.deepEqual(await brokenTexts(t.page, 'table.egress td, table.egress th', ledger.column), [], 'privacy at ' + size);
    assert.ok(ledger.right <= (await columnOf(t.page))[1] + 0.5, 'the ledger keeps to the column at ' + size);
    assert.equal(ledger.panel[0], ledger.panel[1], 'the panel\'s width at ' + size + ', no sideways scroll');

    await openPanel('settings', () => !!$('#wh-tg-chat'));
    // a field that begins a line begins it in the fields' column, under the first field
    const starts = await t.page.evaluate(() => ['#wh-discord', '#wh-slack', '#wh-tg-token', '#wh-tg-chat']
      .map((s) => $(s).getBoundingClientRect()).filter((r, i, all) => !all.slice(0, i).some((o) => o.top === r.top))
      .map((r) => Math.round(r.left * 100) / 100));
    assert.equal(new Set(starts).size, 1, 'the webhook fields\' lines start at ' + starts + ' at ' + size);

    await openPanel('search', () => !!$('#search-input'));
    await t.page.fill('#search-input', 'e');
    await until(() => t.page.evaluate(() => searchQuery === 'e' && !!$('#search-results .result')), 'the search results');
    await settled();
    const texts = await t.page.evaluate(() => [...document.querySelectorAll('.result-group')].map((g) =>
      [g.querySelector('h2').textContent, [...new Set([...g.querySelectorAll('.result .content')]
        .map((c) => Math.round(c.getBoundingClientRect().left * 100) / 100))]]));
    assert.ok(texts.length > 1, 'results of several kinds: ' + JSON.stringify(texts));
    for (const [group, lefts] of texts) assert.equal(lefts.length, 1, group + ' at ' + size + ': texts start at ' + lefts);
    // the texts start after a group's widest chip; each chip keeps to its own text
    const stretched = await t.page.evaluate(() => [...document.querySelectorAll('.result .chip')].filter((chip) => {
      const range = document.createRange();
      range.selectNodeContents(chip);
      const cs = getComputedStyle(chip);
      const own = range.getBoundingClientRect().width + parseFloat(cs.paddingLeft) + parseFloat(cs.paddingRight) +
        parseFloat(cs.borderLeftWidth) + parseFloat(cs.borderRightWidth);
      return chip.getBoundingClientRect().width > own + 0.5;
    }).map((chip) => chip.textContent + ' ' + chip.getBoundingClientRect().width + ' px wide'));
    assert.deepEqual(stretched, [], 'search at ' + size + ': chips wider than their text');
    assert.deepEqual(await brokenTexts(t.page, '.result .chip, .result .when', await columnOf(t.page)), [], 'search at ' + size);
  }
});

test('the résumé\'s ↻ holds every row below where it was while the model writes, at both sizes', async () => {
  const rows = () => t.page.evaluate(() => {
    const top = (el) => Math.round((el.getBoundingClientRect().top - $('#main .panel').getBoundingClientRect().top) * 100) / 100;
    return { slot: Math.round($('#summary-slot').getBoundingClientRect().height * 100) / 100, cards: [...document.querySelectorAll('.card')].map(top) };
  });
  for (const [width, height] of SIZES) {
    const size = width + '×' + height;
    await t.page.setViewportSize({ width, height });
    resetDaemon();
    await openReport('today');
    await until(() => t.page.evaluate(() => !!$('.summary-card.in')), 'the résumé at ' + size);
    await settled();
    const shown = await rows();
    d.force({ path: '/summary', hold: true, times: 1 });
    await t.page.click('#summary-refresh');
    await until(() => d.held.length === 1, 'the regeneration at ' + size);
    await settled();
    assert.equal(await t.page.evaluate(() => $('#summary-slot > .summary-card').className), 'summary-card pending');
    assert.deepEqual(await rows(), shown, 'while the résumé is written again at ' + size);
    d.release();
    await until(() => t.page.evaluate(() => !!$('.summary-card.in')), 'the new résumé at ' + size);
  }
});
