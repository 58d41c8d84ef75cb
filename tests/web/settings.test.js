// The settings panel: schedule, delivery channels, token override, install prompt, About line.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until } = require('./lib');

after(closeBrowser);

// A fresh daemon and a connected page on the settings panel, its first read landed.
async function settings(opts, fn) {
  const o = opts || {};
  const d = await devd(o.devd);
  if (o.before) await o.before(d);
  const t = await openPage(d, Object.assign({ shell: true }, o.page));
  try {
    if (o.page && o.page.shell === false) {
      await t.waitView('connect');
      await t.page.fill('#gate-token', d.token);
      await t.page.click('#gate-token-save');
    }
    await t.waitReady();
    // The About line is written once per rendering: open the panel after the first status poll.
    await until(() => t.page.evaluate(() => daemonVersion !== null), 'the first status poll');
    await t.page.evaluate(() => setPanel('settings'));
    await until(() => t.page.evaluate(() => ($('#channels-line') || {}).textContent), 'the settings read');
    await fn(t, d);
    assert.deepEqual(t.problems, []);
  } finally {
    await t.close();
    await d.close();
  }
}

// The writes of POST /config the panel sent, without the token probes ("{}").
function configPosts(d) {
  return d.requests((e) => e.method === 'POST' && e.path === '/config' && e.body !== '{}');
}

function noteReads(t, id, text) {
  return t.waitNote(id, text);
}

test('the panel is drawn from GET /config: schedule, channels line, chips, placeholders, About line', async () => {
  await settings({
    before: (d) => { d.state.schedule = { time: '07:45', deliver: 'slack' }; d.state.channels = ['slack', 'a<b>']; },
  }, async (t, d) => {
    const seen = await t.page.evaluate(() => ({
      time: $('#sched-time').value,
      deliver: $('#sched-deliver').value,
      choices: [...document.querySelectorAll('#sched-deliver option')].map((o) => [o.value, o.textContent]),
      saveEnabled: !$('#sched-save').disabled,
      line: $('#channels-line').innerHTML,
      chips: ['discord', 'slack', 'telegram'].map((n) => !$('#wh-' + n + '-state').hidden),
      placeholders: ['wh-discord', 'wh-slack', 'wh-tg-token', 'wh-tg-chat'].map((id) => $('#' + id).placeholder),
      values: ['wh-discord', 'wh-slack', 'wh-tg-token', 'wh-tg-chat', 'token-input'].map((id) => $('#' + id).value),
      resync: !!$('#token-resync'),
      headings: [...document.querySelectorAll('.setting h2')].map((h) => h.textContent),
      snippet: $('#install-snippet').textContent,
    }));
    assert.equal(seen.time, '07:45');
    assert.equal(seen.deliver, 'slack');
    assert.deepEqual(seen.choices, [['off', 'off'], ['notification', 'notification (macOS)'], ['discord', 'discord'],
      ['slack', 'slack'], ['telegram', 'telegram']]);
    assert.equal(seen.saveEnabled, true);
    assert.equal(seen.line, 'Configured channels: <code>slack</code> <code>a&lt;b&gt;</code>');
    assert.deepEqual(seen.chips, [false, true, false]);
    assert.deepEqual(seen.placeholders.slice(1), ['configured — paste to replace', 'bot token', 'chat id']);
    assert.match(seen.placeholders[0], /^https:\/\/discord\.com\//);
    assert.deepEqual(seen.values, ['', '', '', '', d.token]);
    assert.equal(seen.resync, true);
    assert.deepEqual(seen.headings, ['Daily report', 'Delivery channels', 'Résumé model', 'Daemon token (advanced)',
      'Install prompt', 'About']);
    assert.equal(seen.snippet, 'Read https://zoltmarigold.dev/install/ and follow the coding-agent instructions exactly to set up Zolt for me.');
    assert.equal(await t.page.textContent('#app-version'), 'v0.2.1 · daemon v0.9.3');
  });
});

test('in a plain browser there is no re-sync button and the About line begins "dev (browser)"', async () => {
  await settings({ page: { shell: false } }, async (t) => {
    assert.equal(await t.page.$('#token-resync'), null);
    assert.equal(await t.page.textContent('#app-version'), 'dev (browser) · daemon v0.9.3');
  });
});

test('every text and password input has autocomplete and spell checking off; secrets are password inputs', async () => {
  await settings({}, async (t) => {
    const inputs = await t.page.evaluate(() => [...document.querySelectorAll('#main input[type=text], #main input[type=password]')]
      .map((i) => [i.id, i.type, i.getAttribute('autocomplete'), i.getAttribute('spellcheck')]));
    const byId = Object.fromEntries(inputs.map(([id, ...rest]) => [id, rest]));
    for (const id of ['wh-discord', 'wh-slack', 'wh-tg-token', 'wh-tg-chat', 'token-input', 'ai-api-key']) {
      assert.deepEqual(byId[id], ['password', 'off', 'false'], id);
    }
    for (const id of ['ai-model-free', 'ai-base-url']) assert.deepEqual(byId[id], ['text', 'off', 'false'], id);
    assert.equal(inputs.length, 8);
  });
});

test('a failed read of GET /config keeps the defaults and the schedule\'s Save disabled, so nothing overwrites the daemon', async () => {
  const failures = [
    ['no answer', { close: true }],
    ['HTTP 500', { status: 500 }],
    ['a body that is not JSON', { status: 200, body: '<html>' }],
    ['an empty body', { status: 200, body: '' }],
  ];
  for (const [what, force] of failures) {
    await settings({ before: (d) => d.force(Object.assign({ path: '/config', method: 'GET', times: 1 }, force)) }, async (t, d) => {
      const seen = await t.page.evaluate(() => [$('#channels-line').textContent, $('#sched-time').value,
        $('#sched-deliver').value, $('#sched-save').disabled]);
      assert.deepEqual(seen, ['daemon unreachable — schedule shown may be stale', '18:00', 'off', true], what);
      await t.page.click('#sched-save', { force: true });
      await t.page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
      assert.deepEqual(configPosts(d), [], what);
    });
  }
});

test('a deliver channel the page does not know is kept, selected, and sent back unchanged', async () => {
  await settings({ before: (d) => { d.state.schedule = { time: '07:45', deliver: 'email' }; } }, async (t, d) => {
    const seen = await t.page.evaluate(() => [$('#sched-deliver').value,
      [...document.querySelectorAll('#sched-deliver option')].map((o) => o.value)]);
    assert.deepEqual(seen, ['email', ['off', 'notification', 'discord', 'slack', 'telegram', 'email']]);
    await t.page.click('#sched-save');
    assert.equal(await noteReads(t, 'sched-note', 'saved — the daemon picked it up'), 'note ok');
    assert.deepEqual(configPosts(d).map((e) => e.body), ['{"schedule":{"time":"07:45","deliver":"email"}}']);
  });
});

test('a stored time the time field cannot show is kept, and sent back unchanged until the user sets the field', async () => {
  await settings({ before: (d) => { d.state.schedule = { time: '7pm', deliver: 'slack' }; } }, async (t, d) => {
    assert.deepEqual(await t.page.evaluate(() => [$('#sched-time').value, $('#sched-deliver').value]), ['', 'slack']);
    d.force({ path: '/config', method: 'POST', status: 200, times: 1 });
    await t.page.click('#sched-save');
    assert.equal(await noteReads(t, 'sched-note', 'saved — the daemon picked it up'), 'note ok');
    await t.page.fill('#sched-time', '08:30');
    await t.page.click('#sched-save');
    await until(() => configPosts(d).length === 2, 'the second save');
    assert.deepEqual(configPosts(d).map((e) => e.body),
      ['{"schedule":{"time":"7pm","deliver":"slack"}}', '{"schedule":{"time":"08:30","deliver":"slack"}}']);
  });
});

test('saving the schedule: the change as it stands, the daemon\'s 400, a 403 repaired and sent once more, no answer', async () => {
  await settings({}, async (t, d) => {
    await t.page.selectOption('#sched-deliver', 'telegram');
    await t.page.fill('#sched-time', '09:05');
    await t.page.click('#sched-save');
    assert.equal(await noteReads(t, 'sched-note', 'saved — the daemon picked it up'), 'note ok');
    assert.deepEqual(configPosts(d).map((e) => [e.query.token, e.body]),
      [[d.token, '{"schedule":{"time":"09:05","deliver":"telegram"}}']]);

    d.clearLog();
    await t.page.fill('#sched-time', '');
    await t.page.click('#sched-save');
    assert.equal(await noteReads(t, 'sched-note', 'invalid schedule'), 'note err');
    assert.deepEqual(configPosts(d).map((e) => e.body), ['{"schedule":{"time":"","deliver":"telegram"}}']);

    d.clearLog();
    const old = d.token;
    const fresh = d.rotateToken();
    await t.page.fill('#sched-time', '10:00');
    await t.page.click('#sched-save');
    assert.equal(await noteReads(t, 'sched-note', 'saved — the daemon picked it up'), 'note ok');
    const writes = d.requests((e) => e.method === 'POST' && e.path === '/config').map((e) => [e.query.token, e.body]);
    const change = '{"schedule":{"time":"10:00","deliver":"telegram"}}';
    assert.deepEqual(writes, [[old, change], [fresh, '{}'], [fresh, change]]);
    assert.equal(await t.page.evaluate(() => token()), fresh);

    d.force({ path: '/config', method: 'POST', close: true, times: 1 });
    await t.page.click('#sched-save');
    assert.equal(await noteReads(t, 'sched-note', 'daemon unreachable'), 'note err');
    d.force({ path: '/config', method: 'POST', status: 503, times: 1 });
    await t.page.click('#sched-save');
    assert.equal(await noteReads(t, 'sched-note', 'daemon error (HTTP 503)'), 'note err');
  });
});

test('delivery channels: what is refused before sending, in the checks\' order', async () => {
  const cases = [
    [{ tgToken: 'bot1' }, 'telegram needs the chat id too', 'err'],
    [{ tgChat: '42' }, 'telegram needs the bot token too', 'err'],
    [{ discord: 'https://discord.com/api/webhooks/1', tgToken: 'bot1' }, 'telegram needs the chat id too', 'err'],
    [{ discord: 'http://discord.com/api/webhooks/1' }, 'the discord webhook must be an https:// URL', 'err'],
    [{ discord: 'http://x', slack: 'http://y' }, 'the discord webhook must be an https:// URL', 'err'],
    [{ slack: 'hooks.slack.com/services/1' }, 'the slack webhook must be an https:// URL', 'err'],
    [{ discord: '   ', tgChat: ' ' }, 'paste a webhook first — blank fields keep what is stored', 'warn'],
  ];
  await settings({}, async (t, d) => {
    for (const [fields, text, cls] of cases) {
      await t.page.evaluate((f) => {
        $('#wh-discord').value = f.discord || '';
        $('#wh-slack').value = f.slack || '';
        $('#wh-tg-token').value = f.tgToken || '';
        $('#wh-tg-chat').value = f.tgChat || '';
      }, fields);
      await t.page.click('#wh-save');
      assert.equal(await noteReads(t, 'wh-note', text), 'note ' + cls, text);
      const kept = await t.page.evaluate(() => [$('#wh-discord').value, $('#wh-tg-token').value]);
      assert.deepEqual(kept, [fields.discord || '', fields.tgToken || ''], 'the inputs keep their contents');
    }
    assert.deepEqual(configPosts(d), []);
  });
});

test('delivery channels: only the filled keys, in order, trimmed; after saving the inputs are empty and the chips follow', async () => {
  await settings({ before: (d) => { d.state.channels = []; } }, async (t, d) => {
    assert.equal(await t.page.textContent('#channels-line'), 'No channels configured yet — add a webhook below.');
    await t.page.fill('#wh-slack', ' https://hooks.slack.com/services/T1 ');
    await t.page.click('#wh-save');
    assert.equal(await noteReads(t, 'wh-note', 'saved — the daemon keeps it, this app never shows it again'), 'note ok');
    assert.deepEqual(configPosts(d).map((e) => e.body), ['{"slack_webhook":"https://hooks.slack.com/services/T1"}']);

    d.clearLog();
    await t.page.fill('#wh-discord', ' https://discord.com/api/webhooks/9');
    await t.page.fill('#wh-slack', 'https://hooks.slack.com/services/T2');
    await t.page.fill('#wh-tg-token', 'bot:secret');
    await t.page.fill('#wh-tg-chat', '-100');
    await t.page.click('#wh-save');
    await noteReads(t, 'wh-note', 'saved — the daemon keeps it, this app never shows it again');
    assert.deepEqual(configPosts(d).map((e) => e.body), ['{"discord_webhook":"https://discord.com/api/webhooks/9",' +
      '"slack_webhook":"https://hooks.slack.com/services/T2","telegram":{"bot_token":"bot:secret","chat_id":"-100"}}']);
    await until(() => t.page.evaluate(() => !$('#wh-telegram-state').hidden), 'the chips of the new channel list');
    const after = await t.page.evaluate(() => ({
      values: ['wh-discord', 'wh-slack', 'wh-tg-token', 'wh-tg-chat'].map((id) => $('#' + id).value),
      placeholders: ['wh-discord', 'wh-slack', 'wh-tg-token', 'wh-tg-chat'].map((id) => $('#' + id).placeholder),
      chips: ['discord', 'slack', 'telegram'].map((n) => !$('#wh-' + n + '-state').hidden),
      line: $('#channels-line').textContent,
      enabled: !$('#wh-save').disabled,
    }));
    assert.deepEqual(after, {
      values: ['', '', '', ''],
      placeholders: ['configured — paste to replace', 'configured — paste to replace', 'configured — paste to replace', 'configured'],
      chips: [true, true, true],
      line: 'Configured channels: slack discord telegram',
      enabled: true,
    });
  });
});

test('delivery channels: the old daemon\'s 400, the daemon\'s own 400 texts, other statuses, a 403 repaired once', async () => {
  await settings({}, async (t, d) => {
    const send = async () => {
      await t.page.fill('#wh-discord', 'https://discord.com/api/webhooks/1');
      await t.page.click('#wh-save');
    };
    d.state.oldConfig = true;
    await send();
    assert.equal(await noteReads(t, 'wh-note', 'this daemon predates webhook saving — update zoltmarigold and restart it'), 'note err');
    d.state.oldConfig = false;
    const answers = [
      [{ status: 400, body: { error: 'discord says no' } }, 'discord says no'],
      [{ status: 400, body: 'not json' }, 'invalid webhook settings'],
      [{ status: 400, body: '' }, 'invalid webhook settings'],
      [{ status: 500 }, 'daemon error (HTTP 500)'],
      [{ close: true }, 'daemon unreachable'],
    ];
    for (const [force, text] of answers) {
      d.force(Object.assign({ path: '/config', method: 'POST', times: 1 }, force));
      await send();
      assert.equal(await noteReads(t, 'wh-note', text), 'note err', text);
      assert.equal(await t.page.inputValue('#wh-discord'), 'https://discord.com/api/webhooks/1');
      assert.equal(await t.page.evaluate(() => $('#wh-save').disabled), false);
    }

    d.clearLog();
    const old = d.token;
    const fresh = d.rotateToken();
    await send();
    await noteReads(t, 'wh-note', 'saved — the daemon keeps it, this app never shows it again');
    // The save ends with a signed read of the channels: the next token change must not meet it.
    await until(() => t.page.evaluate(() => !$('#wh-save').disabled), 'the save to end');
    const body = '{"discord_webhook":"https://discord.com/api/webhooks/1"}';
    assert.deepEqual(d.requests((e) => e.method === 'POST' && e.path === '/config').map((e) => [e.query.token, e.body]),
      [[old, body], [fresh, '{}'], [fresh, body]]);

    // A daemon that rejects the repaired token as well: one repair only, then the connect gate.
    d.clearLog();
    d.force({ path: '/config', method: 'POST', status: 403, times: 1 });
    d.rotateToken(undefined, false);
    await send();
    assert.equal(await noteReads(t, 'wh-note', 'token rejected — reconnect to the daemon'), 'note err');
    assert.equal(await t.gateView(), 'connect');
    assert.equal(configPosts(d).length, 1);
  });
});

test('while the save runs its button is disabled and the note reads "saving…"', async () => {
  await settings({}, async (t, d) => {
    d.force({ path: '/config', method: 'POST', hold: true, times: 1 });
    await t.page.fill('#wh-tg-token', 'bot');
    await t.page.fill('#wh-tg-chat', '1');
    await t.page.click('#wh-save');
    const during = await t.page.evaluate(() => [$('#wh-save').disabled, $('#wh-note').textContent, $('#wh-note').className]);
    assert.deepEqual(during, [true, 'saving…', 'note']);
    await until(() => d.held.length === 1, 'the save on its way');
    d.release('/config');
    await noteReads(t, 'wh-note', 'saved — the daemon keeps it, this app never shows it again');
  });
});

test('the token field: filled with the held token, so an untouched Save verifies it; left as typed; clear, reject, re-sync', async () => {
  await settings({}, async (t, d) => {
    const held = d.token;
    assert.equal(await t.page.inputValue('#token-input'), held);
    assert.equal(await t.page.getAttribute('#token-input', 'type'), 'password');

    d.clearLog();
    await t.page.click('#token-save');
    assert.equal(await noteReads(t, 'token-note', 'saved & verified'), 'note ok');
    assert.equal(await t.page.evaluate(() => token()), held);
    assert.deepEqual(d.requests((e) => e.method === 'POST').map((e) => [e.url, e.body]),
      [['/config?token=' + held, '{}']]);

    await t.page.fill('#token-input', 'wrong');
    await t.page.click('#token-save');
    assert.equal(await noteReads(t, 'token-note', 'token rejected by the daemon'), 'note err');
    assert.equal(await t.page.inputValue('#token-input'), 'wrong');
    assert.equal(await t.page.evaluate(() => token()), held);

    await t.page.fill('#token-input', '  ' + held + ' ');
    await t.page.click('#token-save');
    assert.equal(await noteReads(t, 'token-note', 'saved & verified'), 'note ok');
    assert.equal(await t.page.inputValue('#token-input'), '  ' + held + ' ');

    d.clearLog();
    await t.page.fill('#token-input', '');
    await t.page.click('#token-save');
    assert.equal(await noteReads(t, 'token-note', 'cleared — the app will reconnect on next launch'), 'note ok');
    assert.equal(await t.page.evaluate(() => token()), '');
    assert.deepEqual(d.requests((e) => e.method === 'POST'), []);
    await t.page.evaluate(() => api('GET', '/privacy'));
    assert.equal('token' in d.requests((e) => e.path === '/privacy')[0].query, false);

    const fresh = d.rotateToken();
    await t.page.click('#token-resync');
    assert.equal(await noteReads(t, 'token-note', 'synced from config.json'), 'note ok');
    assert.equal(await t.page.evaluate(() => token()), fresh);
    assert.equal(await t.page.inputValue('#token-input'), fresh);

    d.editConfigFile({ daemon_token: 'stale' });
    await t.page.click('#token-resync');
    assert.equal(await noteReads(t, 'token-note',
      'the token in config.json was rejected — restart the daemon (zolt daemon stop && zolt daemon start) or paste it manually'), 'note err');
  });
});

test('secrets never reach local storage, the console or the page', async () => {
  const secrets = ['https://discord.com/api/webhooks/s3cret', 'bot:s3cret', 'chat-s3cret', 'sk-s3cret'];
  await settings({}, async (t, d) => {
    const logged = [];
    t.page.on('console', (m) => logged.push(m.text()));
    await t.page.fill('#wh-discord', secrets[0]);
    await t.page.fill('#wh-tg-token', secrets[1]);
    await t.page.fill('#wh-tg-chat', secrets[2]);
    await t.page.click('#wh-save');
    await noteReads(t, 'wh-note', 'saved — the daemon keeps it, this app never shows it again');
    await t.page.selectOption('#ai-provider', 'anthropic');
    await t.page.fill('#ai-api-key', secrets[3]);
    await t.page.click('#ai-save');
    await noteReads(t, 'ai-note', 'choice saved');
    await t.page.fill('#token-input', d.token);
    await t.page.click('#token-save');
    await noteReads(t, 'token-note', 'saved & verified');
    await t.page.evaluate(() => setPanel('settings'));
    await until(() => t.page.evaluate(() => $('#channels-line').textContent), 'the settings read');
    const seen = await t.page.evaluate(() => ({
      storage: JSON.stringify(Object.entries(localStorage)),
      html: document.documentElement.outerHTML,
      values: [...document.querySelectorAll('input:not(#token-input)')].map((i) => i.value).join('\n'),
      token: $('#token-input').value,
    }));
    // The held token fills its own masked field and no other.
    assert.equal(seen.token, d.token);
    for (const s of [...secrets, d.token]) {
      assert.equal(seen.storage.includes(s), false, 'local storage holds ' + s);
      assert.equal(seen.html.includes(s), false, 'the page holds ' + s);
      assert.equal(seen.values.includes(s), false, 'an input holds ' + s);
      assert.equal(logged.some((l) => l.includes(s)), false, 'the console shows ' + s);
    }
    assert.match(await t.page.getAttribute('#ai-api-key', 'placeholder'), /^stored/);
  });
});

test('Copy prompt copies the snippet', async () => {
  await settings({}, async (t) => {
    await t.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await t.page.click('#copy-install');
    assert.equal(await noteReads(t, 'install-note', 'copied'), 'note ok');
    assert.equal(await t.page.evaluate(() => navigator.clipboard.readText()), await t.page.textContent('#install-snippet'));
  });
});

test('opening another panel and coming back discards what was typed; the daemon coming back redraws the panel', async () => {
  await settings({}, async (t, d) => {
    await t.page.fill('#wh-slack', 'https://hooks.slack.com/services/typed');
    await t.page.evaluate(() => setPanel('privacy'));
    await t.page.evaluate(() => setPanel('settings'));
    assert.equal(await t.page.inputValue('#wh-slack'), '');
    await t.page.fill('#wh-slack', 'https://hooks.slack.com/services/typed');
    d.clearLog();
    await t.page.evaluate(() => { daemonUp = false; return refreshStatus(); });
    await until(() => d.requests((e) => e.method === 'GET' && e.path === '/config').length, 'the read of the redrawn panel');
    assert.equal(await t.page.inputValue('#wh-slack'), '');
  });
});

test('stored times: a time of day fills the field; one the field cannot show (24:00, 12:60, 7:45) is kept and sent back as it is', async () => {
  const rows = [['00:00', '00:00'], ['23:59', '23:59'], ['24:00', ''], ['24:30', ''], ['12:60', ''], ['7:45', '']];
  await settings({}, async (t, d) => {
    for (const [stored, field] of rows) {
      d.state.schedule = { time: stored, deliver: 'slack' };
      await t.page.evaluate(() => setPanel('settings'));
      await until(() => t.page.evaluate(() => $('#channels-line').textContent), stored + ': the settings read');
      assert.equal(await t.page.inputValue('#sched-time'), field, stored);
      const posts = configPosts(d).length;
      d.force({ path: '/config', method: 'POST', status: 200, times: 1 });
      await t.page.click('#sched-save');
      await until(() => configPosts(d).length > posts, stored + ': the save');
      assert.equal(configPosts(d).pop().body, JSON.stringify({ schedule: { time: stored, deliver: 'slack' } }), stored);
    }
  });
});
