// The panels against what a careless or hostile daemon sends and what a user does at awkward moments:
// markup in every daemon text a panel shows, calendar walks across the 2026 clock changes, answers
// that land late or twice, and the smaller rules the panels keep.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until, callsAnswered, answersHandled } = require('./lib');

// devd's periods are those of the page's time zone.
process.env.TZ = 'Europe/Berlin';

after(closeBrowser);

const at = (iso) => new Date(iso).getTime();

// A fresh daemon (steered by setup before the page loads) and a connected page in shell mode.
async function session(opts, fn) {
  const o = opts || {};
  const d = await devd(o.devd);
  if (o.setup) o.setup(d);
  const t = await openPage(d, Object.assign({ shell: true, storage: Object.assign({ zolt_shortcuts_seen: '1' }, o.storage) }, o.page));
  try {
    await t.waitReady();
    await fn(t, d);
    assert.deepEqual(t.problems, []);
  } finally {
    await t.close();
    await d.close();
  }
}

// The daemon requests the page has made, and those whose answers it has received, by path prefix.
const asked = async (t, prefix) => (await t.invokes('daemon_request')).filter((e) => e.args.path.startsWith(prefix));
const answered = async (t, prefix) => (await asked(t, prefix)).filter((e) => 'result' in e || 'error' in e);
const trayPushes = async (t) => (await t.invokes('set_tray_summary')).map((e) => e.args);

// ---- escaping --------------------------------------------------------------------------------

// Markup that turns into elements of class "inj" wherever it lands unescaped, in text or in a quoted
// attribute. It holds no "/", ":", "@" or "*", so no reader of a daemon text cuts or formats it.
const mark = (name) => '<b class="inj">' + name + '"\'><i class="inj">';

// No element was injected, and every marked text is on the page exactly as the daemon sent it, as
// text or as an attribute value.
async function assertInert(t, names) {
  const seen = await t.page.evaluate(([all, marks]) => {
    const texts = [document.body.textContent];
    for (const el of document.querySelectorAll('*')) {
      for (const a of el.attributes) texts.push(a.value);
      if (typeof el.value === 'string') texts.push(el.value);
    }
    return { injected: document.querySelectorAll('.inj').length, missing: all.filter((n, i) => !texts.some((x) => x.includes(marks[i]))) };
  }, [names, names.map(mark)]);
  assert.deepEqual(seen, { injected: 0, missing: [] });
}

test('report: markup in every daemon text of the cards, the résumé and the share card stays text', async () => {
  await session({
    page: { hash: '#today' },
    setup: (d) => {
      const facts = d.facts('day');
      facts.totals = { sessions: 1, active_minutes: 30, commits: 1, additions: 3, deletions: 1 };
      facts.projects = [{
        name: mark('project'), active_minutes: 30, sessions_n: 1, commits_n: 1, additions: 3, deletions: 1,
        commits: [{ sha: mark('sha'), subject: mark('subject') }],
        sessions: [{ title: mark('title'), active_minutes: 30, models: [mark('model')] }],
      }];
      const summary = { short: mark('lede'), brief: '- **' + mark('project') + '**: ' + mark('note') + '\n' + mark('stray'),
        model: mark('writer'), generated_at: new Date().toISOString() };
      d.force({ path: '/view', status: 200, body: { facts, summary, ai: 'on', summary_pending: false } });
      d.force({ path: '/card/today', status: 200, body: { b64: mark('card'), path: mark('path') } });
    },
  }, async (t) => {
    await until(() => t.page.evaluate(() => !!document.querySelector('#report-body .share') && !!document.querySelector('.summary-card.in')),
      'the report with its résumé and share card');
    await assertInert(t, ['project', 'sha', 'subject', 'title', 'model', 'lede', 'note', 'stray', 'writer', 'card', 'path']);
  });
});

test('team: markup in members, heads-up and every item field stays text', async () => {
  await session({
    page: { hash: '#team' },
    setup: (d) => d.force({ path: '/team/report', status: 200, body: {
      range: 'day', members: [mark('member'), 'robin'],
      headsUp: [{ repo: mark('shared'), members: [mark('mate'), 'robin'] }],
      sections: {
        shipped: [{ handle: mark('handle'), repo: mark('repo'), title: mark('what'), detail: mark('detail') }],
        started: [{ handle: 'lin', repo: 'r', title: mark('started') }],
        progressed: [{ handle: 'omar', repo: 'r', title: mark('progress') }],
      },
    } }),
  }, async (t) => {
    await until(() => t.page.evaluate(() => !!document.querySelector('#team-body .team-item')), 'the team report');
    await assertInert(t, ['member', 'shared', 'mate', 'handle', 'repo', 'what', 'detail', 'started', 'progress']);
  });
});

test('search: markup in kinds, sources and contents stays text', async () => {
  const ts = '2026-03-01T10:00:00Z';
  await session({
    page: { hash: '#search' },
    setup: (d) => d.force({ path: '/search', status: 200, body: { degraded: false, rows: [
      { kind: mark('kind'), ref: mark('ref'), content: mark('content'), ts },
      { kind: 'commit', ref: '~/src/' + mark('repo') + '@abcdef1', content: mark('subject'), ts },
      { kind: 'prompt', ref: mark('tool') + ':x', content: 'plain', ts },
    ] } }),
  }, async (t) => {
    await t.page.fill('#search-input', 'x');
    await until(() => t.page.evaluate(() => document.querySelectorAll('#search-results .result-group').length === 3), 'the results');
    await assertInert(t, ['kind', 'ref', 'content', 'repo', 'subject', 'tool']);
  });
});

test('privacy: markup in the time and the destination stays text', async () => {
  await session({
    page: { hash: '#privacy' },
    setup: (d) => d.force({ path: '/privacy', status: 200, body: { events: [
      // the date parser skips a parenthesised comment, so this stamp is a valid time
      { occurred_at: '2026-03-01 10:00 (' + mark('when') + ')', destination: mark('where'), highlights: 2, redactions: 1 },
    ] } }),
  }, async (t) => {
    await until(() => t.page.evaluate(() => !!document.querySelector('#privacy-body table')), 'the ledger');
    await assertInert(t, ['when', 'where']);
  });
});

test('friends: markup in the feed, the invite, the local circle\'s help, the circles card and the join cards stays text', async () => {
  const today = new Date().toLocaleDateString('sv-SE');
  await session({
    page: { hash: '#friends' },
    setup: (d) => d.force({ path: '/friends', status: 200, times: 2, body: {
      entries: [
        { handle: mark('handle'), day: today, highlights: [{ type: 'progress', repo: mark('repo'), title: mark('title'), detail: mark('detail') }] },
        { handle: 'ada', day: mark('day'), highlights: [{ type: 'shipped', repo: 'r', title: 't' }] },
      ],
      overlaps: [{ repo: mark('overlap'), handle: mark('mate'), myType: 'progress', theirType: 'shipped' }],
      counts: {}, cached: false,
    } }),
  }, async (t, d) => {
    await until(() => t.page.evaluate(() => !!document.querySelector('#friends-body .callout')), 'the feed');
    await assertInert(t, ['handle', 'repo', 'title', 'detail', 'day', 'overlap', 'mate']);

    const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"><rect width="1" height="1"/></svg>';
    d.force({ path: '/friends/invite', status: 200, times: 1, body: { name: mark('circle'), link: mark('link'), qr_svg: svg, backend: 'git' } });
    await t.page.click('#friends-invite');
    await until(() => t.page.evaluate(() => !!document.querySelector('.invite-card')), 'the invite card');
    await assertInert(t, ['circle', 'link']);
    await t.page.click('#friends-invite');

    d.force({ path: '/friends/invite', status: 409, times: 1, body: { name: mark('local'), dir: mark('dir') } });
    await t.page.click('#friends-invite');
    await until(() => t.page.evaluate(() => !!document.querySelector('.remote-help')), 'the remote help');
    await assertInert(t, ['local', 'dir']);

    d.force({ path: '/friends/state', status: 200, times: 1, body: { circles: [{ name: mark('mine'), backend: mark('backend'), publish: false }] } });
    await t.page.click('#friends-circles');
    await until(() => t.page.evaluate(() => !!document.querySelector('.manage-card')), 'the circles card');
    await assertInert(t, ['mine', 'backend']);
    await t.page.click('.circle-row [data-act="leave"]');
    await until(() => t.page.evaluate(() => !!document.querySelector('.circle-row [data-act="leave-confirm"]')), 'the leave confirmation');
    await assertInert(t, ['mine']);

    d.force({ path: '/friends', status: 404, times: 1, body: { error: 'no circle yet' } });
    await t.page.evaluate(() => setPanel('friends'));
    await until(() => t.page.evaluate(() => !!$('#friends-join')), 'the onboarding');
    d.force({ path: '/friends/state', status: 200, times: 1, body: { circles: [], handle: mark('me') } });
    await t.page.click('#friends-join');
    await until(() => t.page.evaluate(() => !!$('#join-go')), 'the join card');
    await assertInert(t, ['me']);
    d.force({ path: '/friends/join', status: 200, times: 1, body: { name: mark('joined'), handle: mark('shown as') } });
    await t.page.fill('#join-invite', 'zolt://join/abcdef');
    await t.page.click('#join-go');
    await until(() => t.page.evaluate(() => !!$('#joined-share')), 'the joined card');
    await assertInert(t, ['joined', 'shown as']);
  });
});

test('settings: markup in channels, providers, the tool tried first, hints, commands and models stays text', async () => {
  const cli = (id, label, installed, command) => ({ id, label, hint: '', needs: [], models: [mark('model')], defaultModel: '',
    cli: { installed, docs_url: 'https://example.test/' + id, command, after_install: '' } });
  await session({
    page: { hash: '#settings' },
    setup: (d) => d.force({ path: '/config', method: 'GET', status: 200, body: {
      schedule: { time: '18:00', deliver: mark('deliver') },
      channels: [mark('channel'), 'slack'],
      ai: { provider: 'auto', model: '', base_url: '', has_api_key: false },
      ai_providers: [
        { id: 'off', label: 'Off', hint: '', needs: [], models: [], defaultModel: '' },
        { id: 'auto', label: 'Automatic', hint: mark('hint'), needs: [], models: [], defaultModel: '',
          automatic: { installed_ids: ['tool'], preferred_id: 'tool', preferred_label: mark('preferred'), recommended_install_id: 'tool' } },
        cli('tool', mark('tool'), true, 'tool'),
        cli('absent', mark('absent'), false, mark('command')),
      ],
    } }),
  }, async (t) => {
    await until(() => t.page.evaluate(() => $('#ai-status').textContent !== ''), 'the résumé block');
    await assertInert(t, ['deliver', 'channel', 'hint', 'preferred', 'tool', 'absent']);
    await t.page.selectOption('#ai-provider', 'absent');
    await assertInert(t, ['absent', 'command', 'model']);
  });
});

// ---- clock changes ---------------------------------------------------------------------------

// The rhythm chart's columns as "{day key}|{label}".
const rhythm = (t) => t.page.evaluate(() => {
  const labels = [...document.querySelectorAll('.rhythm-labels span')].map((s) => s.textContent);
  return [...document.querySelectorAll('.rhythm-col')].map((c, i) => c.title.split(' — ')[0] + '|' + labels[i]);
});

function days(from, n, label) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const day = new Date(from.getFullYear(), from.getMonth(), from.getDate() + i, 12);
    out.push(day.toLocaleDateString('sv-SE') + '|' + label(day, i));
  }
  return out;
}
const weekday = (day) => day.toLocaleDateString('en-US', { weekday: 'short' });
const monthDay = (day, i) => (i === 0 || day.getDate() % 5 === 0 ? String(day.getDate()) : '');

test('browsing weeks and months that hold a clock change: titles, date lines and one rhythm column per calendar day', async () => {
  const spring = new Date('2026-04-01T12:00:00+02:00');
  await session({ devd: { now: spring }, page: { hash: '#week', clock: spring } }, async (t, d) => {
    const view = async (button, title) => {
      await t.page.click(button);
      await until(async () => (await t.page.textContent('#report-title')) === title && (await rhythm(t)).length > 0, title);
      return { sub: await t.page.textContent('#report-sub'), columns: await rhythm(t) };
    };
    // noon of a day key, also on the days the clocks change
    assert.deepEqual(await t.page.evaluate(() => ['2026-03-29', '2026-10-25'].map((k) => [keyOf(dateOf(k)), dateOf(k).getHours(), dateOf(k).getMinutes()])),
      [['2026-03-29', 12, 0], ['2026-10-25', 12, 0]]);

    assert.deepEqual(await view('#report-prev', 'Week of Mar 23'), { sub: 'Mar 23 → Mar 29', columns: days(new Date(2026, 2, 23), 7, weekday) });
    await t.page.evaluate(() => setPanel('month'));
    assert.deepEqual(await view('#report-prev', 'March 2026'), { sub: 'Mar 1 → Mar 31', columns: days(new Date(2026, 2, 1), 31, monthDay) });

    const autumn = new Date('2026-11-04T12:00:00+01:00');
    d.setNow(autumn);
    await t.page.clock.pauseAt(autumn);
    await t.page.evaluate(() => setPanel('week'));
    await view('#report-prev', 'Week of Oct 26');
    assert.deepEqual(await view('#report-prev', 'Week of Oct 19'), { sub: 'Oct 19 → Oct 25', columns: days(new Date(2026, 9, 19), 7, weekday) });
    assert.deepEqual(await view('#report-next', 'Week of Oct 26'), { sub: 'Oct 26 → Nov 1', columns: days(new Date(2026, 9, 26), 7, weekday) });
    await t.page.evaluate(() => setPanel('month'));
    assert.deepEqual(await view('#report-prev', 'October 2026'), { sub: 'Oct 1 → Oct 31', columns: days(new Date(2026, 9, 1), 31, monthDay) });
  });
});

// ---- late and doubled work -------------------------------------------------------------------

test('friends: a superseded range, a join card and a start card opened late, and a second Create while one runs', async () => {
  await session({ page: { hash: '#friends' } }, async (t, d) => {
    const settled = () => t.page.evaluate(() => !$('#friends-body .skeleton') && $('#friends-note').textContent === '');
    await until(settled, 'the first feed');

    // the week's answer lands after the month has painted: it paints nothing and asks nothing more
    const week = d.force({ path: '/friends', hold: true, times: 1 });
    await t.page.click('#friends-seg [data-d="7"]');
    await until(() => d.held.length === 1, 'the held week');
    await t.page.click('#friends-seg [data-d="30"]');
    await until(async () => (await answered(t, '/friends?days=30&refresh=1')).length === 1 && settled(), 'the month feed');
    await t.page.evaluate(() => { $('#friends-body').firstElementChild.__mark = 1; });
    const reads = (await asked(t, '/friends?')).length;
    d.release('/friends');
    await answersHandled(t, week, 'the week\'s late answer');
    assert.equal((await asked(t, '/friends?')).length, reads, 'no fresh read for the superseded range');
    assert.equal(await t.page.evaluate(() => $('#friends-body').firstElementChild.__mark), 1);
    assert.equal(await t.page.textContent('#friends-seg .active'), 'Month');

    // no circle: the join card's state read lands after the user went to search
    d.state.circles = [];
    await t.page.evaluate(() => setPanel('friends'));
    await until(() => t.page.evaluate(() => !!$('#friends-join')), 'the onboarding');
    const state = d.force({ path: '/friends/state', hold: true, times: 1 });
    await t.page.click('#friends-join');
    await until(() => d.held.length === 1, 'the held state read');
    await t.page.keyboard.press('6');
    d.release('/friends/state');
    await answersHandled(t, state, 'the late state read');
    assert.deepEqual([await t.current(), await t.page.evaluate(() => !!$('#search-input') && !$('#join-go'))], ['search', true]);

    // a second Create (Enter in the name field) while the first runs sends nothing
    await t.page.evaluate(() => setPanel('friends'));
    await until(() => t.page.evaluate(() => !!$('#friends-start')), 'the onboarding again');
    await t.page.click('#friends-start');
    await until(() => t.page.evaluate(() => !!$('#circle-create')), 'the start card');
    d.force({ path: '/friends/create', hold: true, times: 1 });
    await t.page.click('#circle-create');
    await until(() => d.held.length === 1, 'the held create');
    // the page calls the stand-in for the shell from the key's handler, before the press is done
    await t.page.press('#circle-name', 'Enter');
    assert.equal((await asked(t, '/friends/create')).length, 1);
    d.release('/friends/create');
    await until(() => t.page.evaluate(() => !!$('.invite-card')), 'the new circle\'s invite');
    assert.equal(d.requests((e) => e.path === '/friends/create').length, 1);
  });
});

test('settings: a read that lands after the user left writes nothing', async () => {
  await session({ page: { hash: '#privacy' } }, async (t, d) => {
    await until(() => t.page.evaluate(() => !!$('#privacy-body table')), 'the ledger');
    const read = d.force({ path: '/config', method: 'GET', hold: true, times: 1 });
    await t.page.keyboard.press('8');
    await until(() => d.held.length === 1, 'the held settings read');
    await t.page.keyboard.press('7');
    await until(() => t.page.evaluate(() => !!$('#privacy-body table')), 'the ledger again');
    d.release('/config');
    await answersHandled(t, read, 'the late settings read');
    assert.deepEqual([await t.current(), await t.page.evaluate(() => !!$('#privacy-body table') && !$('#sched-time'))], ['privacy', true]);
  });
});

test('settings: a first read that lands after the panel was left and drawn again leaves the second drawing\'s read', async () => {
  await session({ page: { hash: '#privacy' } }, async (t, d) => {
    await until(() => t.page.evaluate(() => !!$('#privacy-body table')), 'the ledger');
    const first = d.force({ path: '/config', method: 'GET', hold: true, times: 1 });
    await t.page.keyboard.press('8');
    await until(() => d.held.length === 1, 'the held first read');
    await t.page.keyboard.press('7');
    await until(() => t.page.evaluate(() => !!$('#privacy-body table')), 'the ledger again');
    d.state.schedule = { time: '07:45', deliver: 'slack' };
    d.state.channels = ['slack'];
    await t.page.keyboard.press('8');
    const drawn = () => t.page.evaluate(() => [$('#sched-time').value, $('#sched-deliver').value, $('#channels-line').textContent]);
    const second = ['07:45', 'slack', 'Configured channels: slack'];
    await until(async () => JSON.stringify(await drawn()) === JSON.stringify(second), 'the second read drawn');
    // the held read now answers other values
    d.state.schedule = { time: '06:15', deliver: 'telegram' };
    d.state.channels = ['telegram'];
    d.release('/config');
    await answersHandled(t, first, 'the late first read');
    assert.deepEqual(await drawn(), second);
  });
});

// A report panel in shell mode, painted and with its first poll done. The page's clock stands still,
// so no poll of its own comes between the steps of a case.
async function report(opts, fn) {
  await session(Object.assign({}, opts, { page: Object.assign({ hash: '#today', clock: Date.now() }, opts.page) }), async (t, d) => {
    await until(() => t.page.evaluate(() => !!$('#report-body .hero') || !!$('#report-body .empty')), 'the report');
    // the first poll sees the stamp the first paint did not know yet and repaints in place
    await t.page.evaluate(() => refreshStatus());
    await until(() => t.page.evaluate(() => reportInflight === null), 'the first poll\'s repaint');
    await fn(t, d);
  });
}

test('report: one in-place fetch at a time; one résumé request per period while it is written; a failed in-place fetch stays quiet', async () => {
  // The model writes until the rebuilt body was looked at: on a busy machine any time it took could pass first.
  const setup = (d) => {
    d.state.resume = 'pending';
    d.state.summaryMs = 2500;
    d.force({ path: '/summary', hold: true, times: 1 });
  };
  await report({ setup }, async (t, d) => {
    const summaries = () => d.requests((e) => e.path === '/summary').length;
    await until(() => summaries() === 1, 'the résumé asked for');

    // new facts while the model still writes: the body is rebuilt, the running request is not doubled
    d.record({ project: 'zolt-tray', subject: 'landed while the model writes' });
    d.finishIngest();
    await t.page.evaluate(() => refreshStatus());
    await until(async () => /landed while the model writes/.test(await t.page.textContent('#report-body')), 'the rebuilt body');
    assert.equal(summaries(), 1);
    d.release('/summary');
    await until(() => t.page.evaluate(() => !!$('.summary-card.in')), 'the résumé');

    // two polls that see a new stamp while the first in-place fetch runs ask once
    const viewCalls = async () => (await asked(t, '/view')).length;
    const before = await viewCalls();
    d.force({ path: '/view', hold: true, times: 1 });
    d.finishIngest();
    await t.page.evaluate(() => refreshStatus());
    await until(() => d.held.length === 1, 'the held view');
    // a poll resolves once it has started what it does about the stamp
    await t.page.evaluate(() => refreshStatus());
    assert.equal(await viewCalls(), before + 1);
    d.release('/view');

    // an in-place fetch that fails leaves the screen for the next poll, without a status check of its own
    await until(() => t.page.evaluate(() => reportInflight === null), 'the released fetch');
    d.force({ path: '/view', status: 500 });
    d.finishIngest();
    const statusCalls = async () => (await asked(t, '/status')).length;
    const polls = await statusCalls();
    const failed = await viewCalls();
    await t.page.evaluate(() => refreshStatus());
    await until(async () => await viewCalls() > failed && await t.page.evaluate(() => reportInflight === null), 'the failed fetch');
    await callsAnswered(t, '/view', 'the failed fetch');
    assert.deepEqual([await viewCalls() - failed, await statusCalls() - polls], [1, 1]);
    assert.equal(await t.page.evaluate(() => !!$('#report-body .hero')), true);
  });
});

test('report: a browsed day copies its own markdown and never reaches the tray', async () => {
  await report({}, async (t, d) => {
    await until(async () => (await trayPushes(t)).some((p) => p.lede), 'the live lede in the tray');
    const pushed = (await trayPushes(t)).length;
    const now = new Date();
    const facts = d.facts('day', new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12).toLocaleDateString('sv-SE'));
    d.force({ path: '/view', status: 200, times: 1, body: { facts, ai: 'on', summary_pending: false,
      summary: { short: 'A lede about an earlier day.', brief: '' } } });
    await t.page.click('#report-prev');
    await until(() => t.page.evaluate(() => !!$('.summary-card.in')), 'the browsed day\'s résumé');
    assert.equal(await t.page.textContent('.summary-head strong'), 'A lede about an earlier day.');
    await t.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await t.page.click('#copy-md');
    await until(async () => (await t.page.textContent('#report-note')) === 'copied', 'copied');
    const copies = d.requests((e) => e.query.format === 'md');
    assert.deepEqual(copies.map((e) => e.query.date), [await t.page.evaluate(() => reportAnchor.day)]);
    assert.equal((await trayPushes(t)).length, pushed);
  });
});

test('tray: after midnight on another panel the poll sends the new day without yesterday\'s lede', async () => {
  const late = at('2026-03-10T23:59:50+01:00');
  await session({ devd: { now: late }, page: { hash: '#today', clock: late } }, async (t, d) => {
    await until(async () => (await trayPushes(t)).some((p) => p.lede), 'the lede in the tray');
    await t.page.evaluate(() => setPanel('search'));
    const pushed = (await trayPushes(t)).length;
    d.setNow(at('2026-03-11T00:00:10+01:00'));
    await t.page.clock.runFor(15000);
    await until(async () => (await trayPushes(t)).length > pushed, 'the new day in the tray');
    const last = (await trayPushes(t)).pop();
    assert.equal(last.lede, null);
    const totals = d.facts('day').totals;
    assert.match(last.summary, new RegExp('^' + totals.commits + ' commit'));
  });
});

// ---- rules of the panels ---------------------------------------------------------------------

test('refresh: the wait starts from the stamp the daemon reports, so the requested run is on screen when it ends', async () => {
  await report({ setup: (d) => { d.ingestMs = 1000; } }, async (t, d) => {
    // the wait polls on the page's own timers
    await t.page.clock.resume();
    // the daemon ingested on its own since the page's last poll
    d.finishIngest();
    d.record({ project: 'zolt-tray', subject: 'landed by the requested run' });
    await t.page.click('#refresh-now');
    await until(() => t.page.evaluate(() => !$('#refresh-now').disabled), 'the refresh to end');
    assert.match(await t.page.textContent('#report-body'), /landed by the requested run/);
  });
});

test('report and tray: a period is empty only without sessions and without commits; zero counts are plural', async () => {
  await report({}, async (t, d) => {
    const cases = [
      [{ sessions: 0, commits: 3, active_minutes: 45 }, '3 commits · 45m · 0 sessions', false],
      [{ sessions: 2, commits: 0, active_minutes: 45 }, '0 commits · 45m · 2 sessions', false],
      [{ sessions: 1, commits: 1, active_minutes: 5 }, '1 commit · 5m · 1 session', false],
      [{ sessions: 0, commits: 0, active_minutes: 45, additions: 9 }, 'nothing recorded yet', true],
    ];
    for (const [totals, summary, empty] of cases) {
      const facts = d.facts('day');
      facts.totals = totals;
      d.force({ path: '/view', status: 200, times: 1, body: { facts, ai: 'off', summary: null, summary_pending: false } });
      await t.page.evaluate(() => setPanel('today'));
      await until(() => t.page.evaluate(() => !!$('#report-body .hero') || !!$('#report-body .empty')), 'the report for ' + summary);
      assert.deepEqual([(await trayPushes(t)).pop().summary, await t.page.evaluate(() => !!$('#report-body .empty'))], [summary, empty]);
    }
  });
});

test('friends: a fresh read answered 404 replaces the cached feed; a circle without a publish flag publishes', async () => {
  await session({ page: { hash: '#friends' }, setup: (d) => d.force({ path: '/friends', hold: true, times: 1 }) }, async (t, d) => {
    await until(() => d.held.length === 1, 'the held cache read');
    d.force({ path: '/friends', status: 404, times: 1, body: { error: 'no circle yet' } });
    d.release('/friends');
    await until(() => t.page.evaluate(() => !!$('#friends-start')), 'the onboarding');

    d.state.circles = [{ name: 'quiet', backend: 'git' }];
    await t.page.evaluate(() => setPanel('friends'));
    await until(() => t.page.evaluate(() => !$('#friends-circles').hidden), 'the feed');
    await t.page.click('#friends-circles');
    await until(() => t.page.evaluate(() => !!$('.manage-card')), 'the circles card');
    assert.equal(await t.page.evaluate(() => [...$('.circle-row').children].map((c) => c.textContent).filter((x) => x).join('|')),
      '«quiet»|git|Pause|Leave');
  });
});

test('settings: a token typed with spaces is held without them', async () => {
  await session({ page: { hash: '#settings' } }, async (t, d) => {
    await until(() => t.page.evaluate(() => $('#channels-line').textContent !== ''), 'the settings read');
    await t.page.fill('#token-input', '  ' + d.token + ' ');
    await t.page.click('#token-save');
    await until(async () => (await t.page.textContent('#token-note')) === 'saved & verified', 'the token saved');
    d.clearLog();
    await t.page.evaluate(() => setPanel('privacy'));
    await until(() => d.requests((e) => e.path === '/privacy').length === 1, 'the next read');
    assert.equal(d.requests((e) => e.path === '/privacy')[0].query.token, d.token);
  });
});

test('résumé model: the saved choice as read, a tool without "installed", the stored-key placeholder, the address kept across changes', async () => {
  await session({ page: { hash: '#settings' } }, async (t, d) => {
    const bare = { id: 'bare', label: 'Bare tool', hint: '', needs: [], models: [], defaultModel: '', cli: { docs_url: 'https://example.test/', command: 'bare' } };
    const keyedAuto = (list) => list.map((p) => (p.id === 'auto' ? Object.assign({}, p, { optional: ['api_key'] }) : p));
    const base = d.configBody();
    delete base.ai;
    base.ai_providers = base.ai_providers.concat([bare]);
    const anthropic = { provider: 'anthropic', model: 'claude-haiku-4-5', base_url: '', has_api_key: true };
    await until(() => t.page.evaluate(() => $('#channels-line').textContent !== ''), 'the first settings read');
    // saved choice, remembered flag before, then what the block shows
    const cases = [
      [undefined, '0', { flag: '1', provider: 'off', key: null }],
      [{ provider: 'off', model: '', base_url: '', has_api_key: false }, '1', { flag: '0', provider: 'off', key: null }],
      [{ provider: 'retired-api', model: '', base_url: '', has_api_key: true }, '0', { flag: '1', provider: 'auto', key: 'API key' }, keyedAuto],
      [anthropic, '0', { flag: '1', provider: 'anthropic', key: 'stored — leave blank to keep it' }],
      [{ provider: 'anthropic', model: 'claude-haiku-4-5', base_url: '' }, '0', { flag: '1', provider: 'anthropic', key: 'API key' }],
    ];
    for (const [ai, flagBefore, want, edit] of cases) {
      const body = Object.assign({}, base, ai ? { ai } : {});
      if (edit) body.ai_providers = edit(body.ai_providers);
      d.force({ path: '/config', method: 'GET', status: 200, times: 1, body });
      await t.page.evaluate((f) => { localStorage.setItem('zolt_ai_on', f); setPanel('settings'); }, flagBefore);
      await until(() => t.page.evaluate(() => $('#channels-line').textContent !== ''), 'the settings read');
      const seen = await t.page.evaluate(() => ({ flag: localStorage.getItem('zolt_ai_on'), provider: $('#ai-provider').value,
        key: $('#ai-key-row').hidden ? null : $('#ai-api-key').placeholder }));
      assert.deepEqual(seen, want, JSON.stringify(ai));
    }

    assert.equal(await t.page.evaluate(() => $('#ai-provider option[value="bare"]').textContent), 'Bare tool — not installed');
    await t.page.selectOption('#ai-provider', 'bare');
    assert.deepEqual(await t.page.evaluate(() => [$('#ai-save').disabled, $('#ai-install-row').hidden]), [true, false]);

    await t.page.selectOption('#ai-provider', 'openai-compatible');
    assert.equal(await t.page.getAttribute('#ai-api-key', 'placeholder'), 'API key');
    await t.page.fill('#ai-base-url', 'http://10.0.0.2:8080/v1');
    await t.page.selectOption('#ai-provider', 'anthropic');
    assert.equal(await t.page.getAttribute('#ai-api-key', 'placeholder'), 'API key');
    await t.page.selectOption('#ai-provider', 'openai-compatible');
    assert.equal(await t.page.inputValue('#ai-base-url'), 'http://10.0.0.2:8080/v1');
  });
});
