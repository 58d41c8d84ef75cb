// circle management: the circles card, the start card's checks and requests, the join card, Share my day.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until, sleep } = require('./lib');

let d;
before(async () => { d = await devd(); });
after(async () => { await d.close(); await closeBrowser(); });

async function openFriends() {
  const t = await openPage(d, { shell: true, hash: '#friends', storage: { zolt_shortcuts_seen: '1' } });
  await t.waitReady();
  await until(() => t.page.evaluate(() => !$('#friends-body .skeleton') && $('#friends-note').textContent === ''), 'the friends panel');
  return t;
}

function resetState() {
  d.unforce();
  d.state.circles = [{ name: 'friends', backend: 'supabase', publish: true }];
  d.state.default_backend = 'supabase';
  d.state.publishErrors = {};
}

const posts = (p) => d.requests((e) => e.method === 'POST' && e.path === p);
const note = (t, id) => t.page.evaluate((i) => [document.getElementById(i).textContent, document.getElementById(i).className], id);
const waitNote = (t, id, text) => t.waitNote(id, text);

test('create: the checks in order stop before any request; the request takes one storage form', async () => {
  d.state.default_backend = '';
  const t = await openFriends();
  try {
    const startCard = async () => {
      await t.page.evaluate(() => { showStartCard(); });
      await until(() => t.page.evaluate(() => !!$('#circle-create')), 'the start card');
    };
    await startCard();
    assert.deepEqual(await t.page.evaluate(() => [$('#circle-name').value, $('#circle-name').placeholder, $('#circle-sb-key').type,
      $('#circle-sb-key').placeholder, $('.friends-flow details summary').textContent, $('.friends-flow a').getAttribute('href')]),
      ['friends', 'circle name', 'password', 'anon key', 'use my own Supabase instead', 'https://github.com/new']);
    const fill = (f) => t.page.evaluate((v) => {
      for (const [id, value] of Object.entries(v)) document.getElementById(id).value = value;
    }, Object.assign({ 'circle-name': 'friends', 'circle-remote': '', 'circle-sb-url': '', 'circle-sb-key': '' }, f));
    const refused = [
      [{ 'circle-name': 'Friends' }, 'circle names are lowercase letters, digits and dashes'],
      [{ 'circle-name': 'my_circle', 'circle-sb-url': 'https://p.supabase.co' }, 'circle names are lowercase letters, digits and dashes'],
      [{ 'circle-name': '   ' }, 'circle names are lowercase letters, digits and dashes'],
      [{ 'circle-sb-url': 'https://p.supabase.co', 'circle-remote': 'https://github.com/a/b.git' }, 'your supabase needs the anon key too'],
      [{ 'circle-sb-key': 'k' }, 'your supabase needs the project url too'],
    ];
    for (const [fields, text] of refused) {
      await fill(fields);
      await t.page.click('#circle-create');
      await waitNote(t, 'start-note', text);
      assert.equal((await note(t, 'start-note'))[1], 'note err');
    }
    assert.equal(posts('/friends/create').length, 0);
    assert.equal(await t.page.evaluate(() => $('#circle-sb-key').value), 'k', 'the fields stay as typed');

    const sent = [
      [{ 'circle-name': ' both ', 'circle-remote': 'https://github.com/a/b.git', 'circle-sb-url': ' https://p.supabase.co ', 'circle-sb-key': ' key ' },
        { name: 'both', supabase: { url: 'https://p.supabase.co', anonKey: 'key' } }, 'invite-card'],
      [{ 'circle-name': 'git-one', 'circle-remote': 'https://github.com/a/b.git' }, { name: 'git-one', remote: 'https://github.com/a/b.git' }, 'invite-card'],
      [{ 'circle-name': 'local' }, { name: 'local' }, 'remote-help'],
    ];
    for (const [i, [fields, body, shows]] of sent.entries()) {
      await startCard();
      await fill(fields);
      await t.page.press('#circle-name', 'Enter');
      await until(() => posts('/friends/create').length === i + 1, 'the create request');
      assert.deepEqual(JSON.parse(posts('/friends/create').pop().body), body);
      await until(() => t.page.evaluate((s) => !!$('#friends-body > .' + s), shows), shows);
      assert.deepEqual(await t.page.evaluate(() => ['#friends-circles', '#friends-invite', '#friends-share'].map((s) => $(s).hidden)), [false, false, false]);
    }
    assert.equal(await t.page.evaluate(() => $('.remote-help .snippet').textContent), 'zolt friends remote local <git-url>');
    assert.deepEqual(t.problems, []);
  } finally { resetState(); await t.close(); }
});

test('create: hosted sends the name alone; 400, 403, other statuses and no answer; Create comes back', async () => {
  const t = await openFriends();
  try {
    const startCard = async () => {
      await t.page.evaluate(() => { showStartCard(); });
      await until(() => t.page.evaluate(() => !!$('#circle-create')), 'the start card');
    };
    await startCard();
    assert.equal(await t.page.evaluate(() => !!$('#circle-remote') || !!$('#circle-sb-url')), false, 'the hosted form');
    assert.equal(await t.page.evaluate(() => $('.friends-flow p').textContent), 'Pick a name — your invite link is ready right after.');
    const answers = [
      [{ status: 400, body: { error: 'taken <b>' } }, 'taken <b>'],
      [{ status: 400, body: '' }, 'could not create the circle'],
      [{ status: 403, times: 2 }, 'token rejected — reconnect to the daemon'],
      [{ status: 502 }, 'daemon error (HTTP 502)'],
      [{ close: true }, 'daemon unreachable'],
    ];
    for (const [answer, text] of answers) {
      d.force(Object.assign({ path: '/friends/create', times: 1 }, answer));
      await t.page.click('#circle-create');
      await waitNote(t, 'start-note', text);
      assert.deepEqual([(await note(t, 'start-note'))[1], await t.page.evaluate(() => $('#circle-create').disabled)], ['note err', false], text);
    }
    await t.page.fill('#circle-name', 'new-one');
    await t.page.click('#circle-create');
    await until(() => t.page.evaluate(() => !!$('#friends-body > .invite-card')), 'the invite card in place of the start card');
    assert.deepEqual(JSON.parse(posts('/friends/create').pop().body), { name: 'new-one' });
    assert.deepEqual(await t.page.evaluate(() => [$('.invite-card h2').textContent, document.querySelectorAll('#friends-body > *').length]),
      ['Invite to «new-one»', 1]);
    assert.deepEqual(t.problems, []);
  } finally { resetState(); await t.close(); }
});

test('join: empty invite refused, handle left out when empty, the joined card, the error texts', async () => {
  const t = await openFriends();
  try {
    await t.page.evaluate(() => { showJoinCard(); });
    await until(() => t.page.evaluate(() => !!$('#join-go')), 'the join card');
    await t.page.fill('#join-invite', '   ');
    await t.page.click('#join-go');
    await waitNote(t, 'join-note', 'paste the invite link first');
    assert.equal(posts('/friends/join').length, 0);
    const answers = [
      [{ status: 400, body: { error: 'expired <i>' } }, 'expired <i>'],
      [{ status: 400, body: '' }, 'could not join'],
      [{ status: 500 }, 'daemon error (HTTP 500)'],
      [{ close: true }, 'daemon unreachable'],
    ];
    await t.page.fill('#join-invite', ' zolt://join/abcd1234 ');
    for (const [answer, text] of answers) {
      d.force(Object.assign({ path: '/friends/join', times: 1 }, answer));
      await t.page.press('#join-handle', 'Enter');
      await waitNote(t, 'join-note', text);
      assert.equal(await t.page.evaluate(() => $('#join-go').disabled), false);
    }
    assert.deepEqual(JSON.parse(posts('/friends/join').pop().body), { invite: 'zolt://join/abcd1234', handle: 'robin' });
    await t.page.fill('#join-handle', '  ');
    d.force({ path: '/friends/join', status: 200, times: 1, body: { name: 'c<b>1</b>', handle: 'r<i>' } });
    await t.page.click('#join-go');
    await until(() => t.page.evaluate(() => !!$('#joined-share')), 'the joined card');
    assert.deepEqual(JSON.parse(posts('/friends/join').pop().body), { invite: 'zolt://join/abcd1234' });
    assert.deepEqual(await t.page.evaluate(() => [$('.friends-flow h2').textContent, $('.friends-flow p').textContent, document.querySelectorAll('.friends-flow b, .friends-flow i').length]),
      ['You\'re in 🎉 — circle «c<b>1</b>»', 'You appear as “r<i>”. Share a day whenever you like — nothing goes out without you.', 0]);
    await t.page.click('#joined-share');
    await waitNote(t, 'joined-note', 'Your day is published — friends see it next refresh');
    const reads = d.requests((e) => e.path === '/friends').length;
    await t.page.click('#joined-feed');
    await until(() => d.requests((e) => e.path === '/friends').length > reads, 'the feed rendered afresh');
    assert.deepEqual(t.problems, []);
  } finally { resetState(); await t.close(); }
});

test('Share my day: per-circle failures, full success, 404 texts, other statuses; the button comes back', async () => {
  d.state.circles = [{ name: 'alpha', backend: 'git', publish: true }, { name: 'beta', backend: 'supabase', publish: true },
    { name: 'gamma', backend: 'supabase', publish: false }];
  const t = await openFriends();
  try {
    const share = async (text, cls) => {
      await t.page.click('#friends-share');
      await waitNote(t, 'friends-note', text);
      assert.deepEqual([(await note(t, 'friends-note'))[1], await t.page.evaluate(() => $('#friends-share').disabled)], ['note ' + cls, false], text);
    };
    d.state.publishErrors = { alpha: 'remote rejected <b>push</b>' };
    await share('alpha: remote rejected <b>push</b>', 'warn');
    d.state.publishErrors = { alpha: 'offline', beta: 'quota' };
    await share('alpha: offline · beta: quota', 'warn');
    d.state.publishErrors = {};
    await share('Your day is published — friends see it next refresh', 'ok');
    const cases = [
      [{ status: 200, body: { results: [] } }, 'Your day is published — friends see it next refresh', 'ok'],
      [{ status: 200, body: {} }, 'Your day is published — friends see it next refresh', 'ok'],
      [{ status: 200, body: { results: 'x' } }, 'Your day is published — friends see it next refresh', 'ok'],
      [{ status: 404, body: '' }, 'daemon needs a restart to learn the publish route', 'err'],
      [{ status: 404, body: { error: 'No Circle to publish to' } }, 'No Circle to publish to', 'err'],
      [{ status: 403, times: 2 }, 'token rejected — reconnect to the daemon', 'err'],
      [{ status: 500 }, 'daemon error (HTTP 500)', 'err'],
      [{ close: true }, 'daemon unreachable', 'err'],
    ];
    for (const [answer, text, cls] of cases) {
      d.force(Object.assign({ path: '/friends/publish', times: 1 }, answer));
      await share(text, cls);
    }
    d.force({ path: '/friends/publish', hold: true, times: 1 });
    await t.page.click('#friends-share');
    await until(() => d.held.length === 1, 'the publish on its way');
    assert.deepEqual(await note(t, 'friends-note'), ['publishing…', 'note']);
    assert.equal(await t.page.evaluate(() => $('#friends-share').disabled), true);
    assert.equal(posts('/friends/publish').pop().body, '');
    d.release('/friends/publish');
    await until(() => t.page.evaluate(() => !$('#friends-share').disabled), 'the button back');
    assert.deepEqual(t.problems, []);
  } finally { resetState(); await t.close(); }
});

test('circles card: pause, resume, leave with its confirmation in place, the last circle, the error texts', async () => {
  d.state.circles = [{ name: 'alpha', backend: 'git', publish: true }, { name: 'b<i>', backend: 'supa<b>', publish: false }];
  const t = await openFriends();
  try {
    const rows = () => t.page.evaluate(() => [...document.querySelectorAll('.manage-card .circle-row')].map((r) =>
      [r.getAttribute('data-circle'), [...r.children].map((c) => c.textContent).filter((x) => x).join('|')]));
    await t.page.click('#friends-circles');
    await until(() => t.page.evaluate(() => !!$('#friends-body > .manage-card:first-child')), 'the circles card');
    assert.deepEqual(await rows(), [['alpha', '«alpha»|git|Pause|Leave'], ['b<i>', '«b<i>»|supa<b>|paused|Resume|Leave']]);
    await t.page.click('#friends-circles');
    assert.equal(await t.page.evaluate(() => !!$('.manage-card')), false);
    await t.page.click('#friends-circles');
    await until(() => t.page.evaluate(() => !!$('.manage-card')), 'the circles card again');

    await t.page.click('.circle-row[data-circle="alpha"] [data-act="pause"]');
    await waitNote(t, 'friends-note', 'paused — nothing publishes to «alpha» until you resume');
    await until(async () => (await rows())[0][1] === '«alpha»|git|paused|Resume|Leave', 'the rebuilt row');
    await t.page.click('.circle-row[data-circle="b<i>"] [data-act="resume"]');
    await waitNote(t, 'friends-note', 'resumed — «b<i>» gets your day again');
    assert.deepEqual(JSON.parse(posts('/friends/manage').pop().body), { circle: 'b<i>', action: 'resume' });

    const sent = posts('/friends/manage').length;
    await t.page.click('.circle-row[data-circle="alpha"] [data-act="leave"]');
    assert.equal(await t.page.evaluate(() => $('.circle-row[data-circle="alpha"]').textContent),
      'Leave «alpha»?publishing stops and it disappears from this appLeave circleCancel');
    await t.page.click('.circle-row[data-circle="alpha"] [data-act="cancel"]');
    await until(async () => (await rows())[0][1] === '«alpha»|git|paused|Resume|Leave', 'the row back after Cancel');
    assert.equal(posts('/friends/manage').length, sent, 'nothing sent for leave and cancel');

    const errors = [
      [{ status: 200, body: {} }, 'daemon error (HTTP 200)'],
      [{ status: 404, body: '' }, 'daemon needs a restart to learn circle management'],
      [{ status: 404, body: { error: 'unknown circle alpha' } }, 'unknown circle alpha'],
      [{ status: 400, body: { error: 'nope' } }, 'nope'],
      [{ status: 403, times: 2 }, 'token rejected — reconnect to the daemon'],
      [{ close: true }, 'daemon unreachable'],
    ];
    await t.page.click('.circle-row[data-circle="alpha"] [data-act="leave"]');
    for (const [answer, text] of errors) {
      d.force(Object.assign({ path: '/friends/manage', times: 1 }, answer));
      await t.page.click('[data-act="leave-confirm"]');
      await waitNote(t, 'friends-note', text);
      assert.equal(await t.page.evaluate(() => $('[data-act="leave-confirm"]').disabled), false, 'a failed leave stays in confirmation');
    }
    // The fresh panel's feed load may put "updating…" over the note: hold its answer back a while.
    d.force({ path: '/friends', delayMs: 1500, times: 1 });
    await t.page.click('[data-act="leave-confirm"]');
    await waitNote(t, 'friends-note', 'left «alpha»');
    d.state.circles = d.state.circles.slice(0, 1);
    await t.page.click('#friends-circles');
    await until(() => t.page.evaluate(() => !!$('.manage-card')), 'the card with the last circle');
    await t.page.click('[data-act="leave"]');
    await t.page.click('[data-act="leave-confirm"]');
    await until(() => t.page.evaluate(() => !!$('.friends-hero')), 'the onboarding');
    assert.equal((await note(t, 'friends-note'))[0], 'left «b<i>»');
    assert.equal(d.state.circles.length, 0);

    await t.page.evaluate(() => { renderFriends(); });
    await until(() => t.page.evaluate(() => !!$('.friends-hero')), 'the onboarding again');
    d.state.circles = [];
    assert.deepEqual(t.problems, []);
  } finally { resetState(); await t.close(); }
});

test('the circles button with no state or no circles warns; a 403 on the state read is no state', async () => {
  const t = await openFriends();
  try {
    for (const answer of [{ status: 200, body: { circles: [] } }, { status: 500 }, { status: 200, body: { circles: 'x' } }]) {
      d.force(Object.assign({ path: '/friends/state', times: 1 }, answer));
      await t.page.click('#friends-circles');
      await waitNote(t, 'friends-note', 'no circles on this machine yet');
      assert.deepEqual([(await note(t, 'friends-note'))[1], await t.page.evaluate(() => $('#friends-circles').disabled)], ['note warn', false]);
      await t.page.evaluate(() => { $('#friends-note').textContent = ''; });
    }
    assert.deepEqual(t.problems, []);
  } finally { resetState(); await t.close(); }
});
