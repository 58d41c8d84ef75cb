// the friends panel: cache-then-fresh feed, overlaps, verbs and chips, the invite and remote-help cards,
// the pending join invite and join links while the join card is open.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until, callsAnswered, answersHandled, sleep, statusGets } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

// The night after the spring clock change in Berlin: 24 hours ago was still the 28th.
const NIGHT_AFTER_DST = new Date('2026-03-30T00:30:00+02:00');
const HTML = '<img src=x onerror="window.__owned=1">';

async function openFriends(extra) {
  const t = await openPage(d, Object.assign({ shell: true, hash: '#friends', storage: { zolt_shortcuts_seen: '1' } }, extra));
  await t.waitReady();
  return t;
}

const feedGets = () => d.requests((e) => e.path === '/friends');
const skeleton = (t) => t.page.evaluate(() => !!$('#friends-body .skeleton'));
const noteText = (t) => t.page.evaluate(() => $('#friends-note').textContent);
// The feed painted and its fresh read answered.
const settled = (t) => t.page.evaluate(() => !$('#friends-body .skeleton') && $('#friends-note').textContent === '');
const owned = (t) => t.page.evaluate(() => document.querySelectorAll('#main img:not([alt="invite QR code"])').length + (window.__owned || 0));

function resetState() {
  d.unforce();
  d.state.circles = [{ name: 'friends', backend: 'supabase', publish: true }];
  d.state.circleRemote = true;
  d.state.default_backend = 'supabase';
}

test('feed: overlap groups and celebrations, verbs, first-publish chips, day labels, members line, escaping', async () => {
  d.force({ path: '/friends', status: 200, times: 2, body: {
    entries: [
      { handle: 'zed', day: '2026-03-28', highlights: [{ type: 'progress', title: 'Old thing', active_minutes: 119 }] },
      { handle: 'ada', day: '2026-03-30', highlights: [
        { type: 'shipped', repo: 'web', title: 'Install page', detail: 'live', active_minutes: 500 },
        { type: 'started', repo: 'cli', title: 'CSV' }] },
      { handle: HTML, day: '2026-03-29', highlights: [
        { type: 'review', repo: HTML, title: HTML, detail: HTML, active_minutes: 120 },
        { type: 'review', repo: 'r', detail: '' }] },
      { handle: 'lin', day: '2026-03-30', highlights: [] },
      { handle: 'cy', day: '2026-03-30', highlights: [{ type: 'x', title: 'T', active_minutes: '500' }, 'junk'] },
      'junk', { day: '2026-03-30' },
    ],
    overlaps: [
      { repo: 'Zolt-Tray', handle: 'ada', myType: 'shipped', theirType: 'shipped' },
      { repo: 'zolt-tray', handle: 'cy', myType: 'shipped', theirType: 'started' },
      { repo: 'ZOLT-tray', handle: 'ada', myType: 'shipped', theirType: 'shipped' },
      { repo: 'web', handle: 'lin', myType: 'shipped', theirType: 'shipped' },
      { repo: 'web', handle: 'ada', myType: 'shipped', theirType: 'shipped' },
      { repo: 'docs' + HTML, handle: 'bo', myType: 'started', theirType: 'shipped' },
      { repo: 7, handle: 'x' },
    ],
    counts: { ada: 1, [HTML]: 2, cy: '1', zed: 1 },
    cached: false,
  } });
  const t = await openFriends({ clock: NIGHT_AFTER_DST });
  try {
    await until(async () => !(await skeleton(t)) && feedGets().length >= 2 && (await noteText(t)) === '', 'the fresh feed');
    const callouts = await t.page.evaluate(() => [...document.querySelectorAll('#friends-body .callout')].map((c) => [c.className, c.textContent]));
    assert.deepEqual(callouts, [
      ['callout', '⚠ Zolt-Tray — you and Ada + Cy both worked here today. Compare notes.'],
      ['callout good', '🤝 web — you and Ada + Lin both shipped here today.'],
      ['callout', '⚠ docs' + HTML + ' — you and Bo both worked here today. Compare notes.'],
    ]);
    const rows = await t.page.evaluate(() => [...document.querySelectorAll('#friends-body .friend-day-label, #friends-body .team-item')].map((r) =>
      r.classList.contains('team-item') ? [...r.children].map((c) => c.textContent).join(' | ') : 'label ' + r.textContent));
    assert.deepEqual(rows, [
      'Ada | web | shipped “Install page” — live 🎉 first publish',
      'Ada | cli | started “CSV” 🎉 first publish',
      'Cy |  | is working on “T”',
      'label Yesterday',
      HTML + ' | ' + HTML + ' | is deep in “' + HTML + '” — ' + HTML,
      HTML + ' | r | is working on “”',
      'label Sat, Mar 28',
      'Zed |  | is working on “Old thing” 🎉 first publish',
    ]);
    assert.equal(await t.page.evaluate(() => $('#friends-sub').textContent), [HTML, 'ada', 'cy', 'lin', 'zed'].join(' · '));
    assert.deepEqual(await t.page.evaluate(() => ['#friends-circles', '#friends-invite', '#friends-share'].map((s) => $(s).hidden)), [false, false, false]);
    assert.equal(await owned(t), 0);
    assert.deepEqual(feedGets().slice(-2).map((e) => [e.query.days, e.query.refresh]), [['2', '0'], ['2', '1']]);
    assert.deepEqual(t.problems, []);
  } finally { resetState(); await t.close(); }
});

test('cache first, then fresh: "updating…" only for a feed with entries or from the cache; 403 and failures keep what shows', async () => {
  const cached = { entries: [{ handle: 'ada', day: '2026-03-30', highlights: [{ type: 'shipped', title: 'cached row' }] }], overlaps: [], counts: {}, cached: true };
  const fresh = { entries: [{ handle: 'ada', day: '2026-03-30', highlights: [{ type: 'shipped', title: 'fresh row' }] }], overlaps: [], counts: {}, cached: false };
  const t = await openFriends({ clock: NIGHT_AFTER_DST });
  try {
    await until(() => settled(t), 'the sample feed');

    d.force({ path: '/friends', status: 200, times: 1, body: cached });
    d.force({ path: '/friends', status: 200, times: 1, body: fresh, delayMs: 500 });
    await t.page.evaluate(() => { renderFriends(); });
    await until(async () => /cached row/.test(await t.page.evaluate(() => $('#friends-body').textContent)), 'the cached feed');
    assert.deepEqual([await noteText(t), await t.page.evaluate(() => $('#friends-note').className)], ['updating…', 'note']);
    await until(async () => /fresh row/.test(await t.page.evaluate(() => $('#friends-body').textContent)), 'the fresh feed');
    assert.equal(await noteText(t), '');

    // Either one is enough: a fresh first answer with entries, or an empty one from the cache.
    for (const first of [Object.assign({}, fresh, { cached: false }), Object.assign({}, cached, { entries: [] })]) {
      d.force({ path: '/friends', status: 200, times: 1, body: first });
      d.force({ path: '/friends', hold: true, times: 1 });
      await t.page.evaluate(() => { renderFriends(); });
      await until(() => d.held.length === 1, 'the held fresh read');
      assert.deepEqual([await noteText(t), await t.page.evaluate(() => $('#friends-note').className)], ['updating…', 'note'], JSON.stringify(first));
      d.release('/friends');
      await until(() => settled(t), 'the fresh feed after ' + JSON.stringify(first));
    }

    // A 403 is repaired and the read sent once more; the second answer is final.
    for (const [second, sent] of [[{ status: 500 }, 1], [{ status: 403, times: 2 }, 2], [{ close: true }, 1], [{ status: 200, body: { entries: 'x' } }, 1]]) {
      d.force({ path: '/friends', status: 200, times: 1, body: cached });
      d.force(Object.assign({ path: '/friends', times: 1 }, second));
      const before = feedGets().length;
      await t.page.evaluate(() => renderFriends());
      await until(() => feedGets().length === before + 1 + sent, 'both reads');
      await until(async () => (await noteText(t)) === '', 'the note emptied after ' + JSON.stringify(second));
      assert.match(await t.page.evaluate(() => $('#friends-body').textContent), /cached row/);
    }

    d.force({ path: '/friends', status: 200, times: 2, body: { entries: [], overlaps: [], counts: {}, cached: false } });
    const before = feedGets().length;
    await t.page.evaluate(() => renderFriends());
    await until(() => feedGets().length === before + 2, 'the fresh read for an empty feed');
    assert.equal(await noteText(t), '');
    assert.deepEqual(await t.page.evaluate(() => { const e = $('#friends-body .empty'); return [e.querySelector('.glyph').textContent, e.querySelector('h3').textContent, e.querySelector('p').innerHTML]; }),
      ['◌', 'Nothing in the feed yet', 'Be the first — hit <strong>Share my day</strong> above, or run <code>zolt publish</code>.']);
    assert.equal(await t.page.evaluate(() => $('#friends-sub').textContent), '');

    for (const [first, sent, repaired] of [[{ status: 403, times: 2 }, 2, 1], [{ status: 500 }, 1, 0],
      [{ status: 200, body: 'nope', contentType: 'text/plain' }, 1, 0], [{ status: 200, body: { overlaps: [] } }, 1, 0]]) {
      d.force(Object.assign({ path: '/friends', times: 1 }, first));
      const polls = statusGets(d);
      const reads = feedGets().length;
      const repairs = (await t.invokes('read_daemon_token')).length;
      await t.page.evaluate(() => renderFriends());
      await until(() => statusGets(d) === polls + 1, 'one status poll after ' + JSON.stringify(first));
      await callsAnswered(t, '/status', 'the status answer after ' + JSON.stringify(first));
      assert.equal(await skeleton(t), true);
      assert.equal(feedGets().length, reads + sent, 'no fresh read after a failed first one');
      assert.equal((await t.invokes('read_daemon_token')).length, repairs + repaired, 'a 403 is repaired once');
    }
    assert.deepEqual(t.problems, []);
  } finally { resetState(); await t.close(); }
});

test('ranges: a later render drops an earlier answer; leaving paints nothing; the range survives', async () => {
  const t = await openFriends({ clock: NIGHT_AFTER_DST });
  try {
    await until(() => settled(t), 'the first feed');
    const stale = { entries: [{ handle: 'late', day: '2026-03-30', highlights: [{ type: 'x', title: 'stale' }] }] };
    const week = d.force({ path: '/friends', status: 200, times: 1, hold: true, body: stale });
    await t.page.click('#friends-seg [data-d="7"]');
    await until(() => d.held.length === 1, 'the week\'s read held');
    await t.page.click('#friends-seg [data-d="30"]');
    await until(async () => !(await skeleton(t)), 'the month feed');
    d.release('/friends');
    await answersHandled(t, week, 'the week\'s late answer');
    assert.doesNotMatch(await t.page.evaluate(() => $('#main').textContent), /stale/);
    assert.equal(await t.page.evaluate(() => $('#friends-seg .active').textContent), 'Month');

    await t.page.click('#friends-seg [data-d="7"]');
    await until(async () => !(await skeleton(t)), 'the week feed');
    const late = d.force({ path: '/friends', status: 200, times: 1, hold: true, body: stale });
    await t.page.keyboard.press('4');
    await t.page.keyboard.press('5');
    await t.page.keyboard.press('7');
    await until(() => d.held.length === 1, 'the feed read held');
    assert.equal(await t.current(), 'privacy');
    d.release('/friends');
    await answersHandled(t, late, 'the late feed');
    assert.equal(await t.current(), 'privacy');
    assert.doesNotMatch(await t.page.evaluate(() => $('#main').textContent), /stale|Friends/);
    const before = feedGets().length;
    await t.page.keyboard.press('5');
    await until(() => feedGets().length > before, 'the feed asked again');
    assert.equal(feedGets()[before].query.days, '7');
    assert.equal(await t.page.evaluate(() => $('#friends-seg .active').textContent), 'Week');
    assert.deepEqual(t.problems, []);
  } finally { resetState(); await t.close(); }
});

test('invite: the card toggles; the QR is a picture; 409 without a name; 403 repaired once; error texts; the button comes back', async () => {
  const t = await openFriends();
  try {
    await t.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await until(() => settled(t), 'the feed');
    const invites = () => d.requests((e) => e.path === '/friends/invite');
    await t.page.click('#friends-invite');
    await until(() => t.page.evaluate(() => !!$('#friends-body > .invite-card:first-child')), 'the invite card on top');
    const card = await t.page.evaluate(() => {
      const c = $('.invite-card');
      return { h: c.querySelector('h2').textContent, img: c.querySelector('.invite-qr').innerHTML, link: c.querySelector('.copy-field').value,
        hints: [...c.querySelectorAll('.invite-hint')].map((p) => p.textContent), svgs: document.querySelectorAll('#main svg').length,
        feedBelow: !!$('#friends-body .team-section') };
    });
    assert.equal(card.h, 'Invite to «friends»');
    const m = /^<img alt="invite QR code" src="data:image\/svg\+xml;base64,([A-Za-z0-9+/=]+)">$/.exec(card.img);
    assert.ok(m, card.img);
    assert.match(Buffer.from(m[1], 'base64').toString('utf8'), /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg"/);
    assert.match(card.link, /^zolt:\/\/join\/[0-9a-f]{16}$/);
    assert.deepEqual(card.hints, ['They scan or open it. Zolt opens, one click, they\'re in.']);
    assert.equal(card.svgs, 0);
    assert.ok(card.feedBelow);
    assert.equal(invites().length, 1);
    assert.equal(invites()[0].url.match(/token=/g).length, 1);

    await t.page.click('.invite-card .copy-row button');
    await until(async () => (await noteText(t)) === 'Copied — send it to a friend', 'the copy note');
    assert.equal(await t.page.evaluate(() => navigator.clipboard.readText()), card.link);

    await t.page.click('#friends-invite');
    assert.equal(await t.page.evaluate(() => !!$('.invite-card')), false);
    assert.equal(invites().length, 1, 'the second press sends nothing');

    d.force({ path: '/friends/invite', status: 200, times: 1, body: { name: HTML, link: '"><b>x</b>', qr_svg: '<svg><script>window.__owned=1</script></svg>', backend: 'git' } });
    await t.page.click('#friends-invite');
    await until(() => t.page.evaluate(() => !!$('.invite-card')), 'the git card');
    assert.deepEqual(await t.page.evaluate(() => [$('.invite-card h2').textContent, $('.copy-field').value,
      [...document.querySelectorAll('.invite-hint')].map((p) => p.textContent)[1], document.querySelectorAll('#main script, #main b').length]),
      ['Invite to «' + HTML + '»', '"><b>x</b>', 'private repo? add your friends as collaborators first', 0]);
    await t.page.click('#friends-invite');

    d.force({ path: '/friends/invite', status: 409, times: 1, body: { dir: '/home/u/.zoltmarigold/circles/<b>c</b>' } });
    await t.page.click('#friends-invite');
    await until(() => t.page.evaluate(() => !!$('#friends-body > .remote-help:first-child')), 'the remote-help card');
    assert.deepEqual(await t.page.evaluate(() => [$('.remote-help h2').textContent, $('.remote-help code').textContent, $('.remote-help .snippet').textContent,
      $('.remote-help a').getAttribute('href'), $('.remote-help a').textContent, document.querySelectorAll('.remote-help b').length]),
      ['Make your circle shareable', '/home/u/.zoltmarigold/circles/<b>c</b>', 'zolt friends remote <name> <git-url>', 'https://github.com/new', 'github.com/new', 0]);
    await t.page.click('#friends-invite');
    assert.equal(await t.page.evaluate(() => !!$('.remote-help')), false);

    const cases = [
      [{ status: 500, body: { error: 'boom <b>' } }, 'boom <b>'],
      [{ status: 500, body: '' }, 'daemon error (HTTP 500)'],
      [{ status: 404, body: 'not json', contentType: 'text/plain' }, 'daemon error (HTTP 404)'],
      [{ close: true }, 'daemon unreachable'],
      [{ status: 403, times: 2 }, 'token rejected — reconnect to the daemon'],
    ];
    for (const [answer, text] of cases) {
      d.force(Object.assign({ path: '/friends/invite', times: 1 }, answer));
      const before = invites().length;
      const repairs = (await t.invokes('read_daemon_token')).length;
      await t.page.click('#friends-invite');
      await until(async () => (await noteText(t)) === text, text);
      assert.equal(await t.page.evaluate(() => $('#friends-note').className), 'note err');
      assert.equal(await t.page.evaluate(() => $('#friends-invite').disabled), false);
      if (answer.status === 403) {
        assert.equal(invites().length - before, 2, 'one retry, no second repair');
        assert.equal((await t.invokes('read_daemon_token')).length - repairs, 1);
        assert.equal(await t.gateView(), null, 'the repair itself succeeded');
      }
    }

    d.force({ path: '/friends/invite', status: 403, times: 1 });
    d.rotateToken();
    await t.page.click('#friends-invite');
    await until(() => t.page.evaluate(() => !!$('.invite-card')), 'the card after a silent repair');
    assert.equal(await t.gateView(), null);
    await t.page.click('#friends-invite');

    d.rotateToken(undefined, false);
    await t.page.click('#friends-invite');
    await until(async () => (await t.gateView()) === 'connect', 'the connect gate');
    assert.equal(await t.page.evaluate(() => $('#gate-note').textContent), 'The daemon token changed. Reconnect to continue.');
    await until(async () => (await noteText(t)) === 'token rejected — reconnect to the daemon', 'the final 403 text');
    assert.equal(await owned(t), 0);
    assert.deepEqual(t.problems, []);
  } finally { d.writeToken(); resetState(); await t.close(); }
});

test('a pending invite opens the join card where the onboarding or the fresh read would be; nothing is sent', async () => {
  const posts = () => d.requests((e) => e.method === 'POST' && e.path.startsWith('/friends'));
  const cases = [
    { name: 'no circle yet', circles: [], link: 'ZOLT://JOIN/AbC123' + HTML, invite: 'AbC123' + HTML },
    { name: 'after the first feed', circles: null, link: 'zolt://join/xyz789', invite: 'xyz789' },
  ];
  for (const c of cases) {
    const t = await openFriends({ hash: '#privacy' });
    try {
      if (c.circles) d.state.circles = c.circles;
      const sent = posts().length;
      const reads = feedGets().length;
      assert.equal(await t.emit('zolt:join', c.link), 1);
      await until(() => t.page.evaluate(() => !!$('#join-invite')), 'the join card: ' + c.name);
      assert.equal(await t.current(), 'friends');
      assert.deepEqual(await t.page.evaluate(() => [$('#join-invite').value, $('#join-handle').value, document.activeElement.id, pendingJoin]),
        [c.invite, 'robin', 'join-go', null]);
      assert.deepEqual(feedGets().slice(reads).map((e) => e.query.refresh), ['0'], 'no fresh read: ' + c.name);
      if (!c.circles) assert.equal(await t.page.evaluate(() => $('#friends-invite').hidden), false);
      await sleep(300);
      assert.equal(posts().length, sent, 'nothing joins by itself');

      const readsBefore = feedGets().length;
      await t.emit('zolt:join', 'zolt://join/second');
      assert.deepEqual(await t.page.evaluate(() => [$('#join-invite').value, document.activeElement.id, pendingJoin]), ['second', 'join-go', null]);
      await sleep(200);
      assert.equal(feedGets().length, readsBefore, 'the panel is not redrawn');
      assert.equal(posts().length, sent);
      assert.deepEqual(t.problems, []);
    } finally { resetState(); await t.close(); }
  }
});

test('onboarding: its two buttons, and the head buttons stay hidden', async () => {
  d.state.circles = [];
  const t = await openFriends();
  try {
    await until(() => t.page.evaluate(() => !!$('.friends-hero')), 'the onboarding');
    assert.deepEqual(await t.page.evaluate(() => [$('.friends-hero .glyph').textContent, $('.friends-hero h3').textContent,
      $('.friends-hero p').textContent, $('#friends-start').textContent, $('#friends-join').textContent,
      ['#friends-circles', '#friends-invite', '#friends-share'].map((s) => $(s).hidden)]),
      ['☥', 'Friends', 'See what your friends actually ship — one link, no accounts.', 'Start a circle', 'I have an invite', [true, true, true]]);
    await t.page.click('#friends-join');
    await until(() => t.page.evaluate(() => !!$('#join-invite')), 'the join card');
    assert.deepEqual(await t.page.evaluate(() => [$('#join-invite').value, document.activeElement.id]), ['', 'join-invite']);
    assert.deepEqual(t.problems, []);
  } finally { resetState(); await t.close(); }
});

test('the pure helpers: capName and friendVerb', async () => {
  const t = await openFriends();
  try {
    const out = await t.page.evaluate(() => ({
      cap: ['ada', 'Ada', 'éva', '', null, undefined, 'x'].map(capName),
      verbs: [{ type: 'shipped', active_minutes: 0 }, { type: 'started', active_minutes: 999 }, { type: 'other', active_minutes: 119 },
        { type: 'other', active_minutes: 120 }, { type: 'other' }, { active_minutes: 300 }].map(friendVerb),
    }));
    assert.deepEqual(out.cap, ['Ada', 'Ada', 'Éva', '', null, undefined, 'X']);
    assert.deepEqual(out.verbs, ['shipped', 'started', 'is working on', 'is deep in', 'is working on', 'is deep in']);
  } finally { await t.close(); }
});
