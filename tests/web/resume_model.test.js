// The résumé model block of the settings panel: the provider-driven form, install, save and test.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { devd, openPage, closeBrowser, until } = require('./lib');

after(closeBrowser);

const T0 = new Date('2026-03-04T10:00:00+01:00').getTime();

// A fresh daemon and a connected page on the settings panel, the résumé block drawn.
async function block(opts, fn) {
  const o = opts || {};
  const d = await devd();
  if (o.providers) d.state.providers = o.providers;
  if (o.ai) d.state.ai = o.ai;
  if (o.before) o.before(d);
  const t = await openPage(d, Object.assign({ shell: true }, o.page));
  try {
    await t.waitReady();
    await t.page.evaluate(() => setPanel('settings'));
    await until(() => t.page.evaluate(() => ($('#channels-line') || {}).textContent), 'the settings read');
    await fn(t, d);
    assert.deepEqual(t.problems, []);
  } finally {
    await t.close();
    await d.close();
  }
}

function aiPosts(d, p) {
  return d.requests((e) => e.method === 'POST' && e.path === p && e.body !== '{}').map((e) => e.body);
}

function noteReads(t, id, text) {
  return t.waitNote(id, text);
}

// What the block shows, element by element.
function form(t) {
  return t.page.evaluate(() => {
    const shown = (id) => !$('#' + id).hidden;
    return {
      provider: $('#ai-provider').value,
      hint: $('#ai-hint').textContent,
      status: $('#ai-status').textContent,
      dot: ($('#ai-status .status-dot') || {}).className || null,
      install: shown('ai-install-row') ? $('#ai-install').textContent : null,
      guide: shown('ai-install-row') && shown('ai-install-guide') ? $('#ai-install-guide').getAttribute('href') : null,
      installDesc: shown('ai-install-desc') ? $('#ai-install-desc').innerHTML : null,
      save: [$('#ai-save').textContent, $('#ai-save').disabled],
      check: [$('#ai-test').textContent, $('#ai-test').disabled],
      model: shown('ai-model') ? [[...$('#ai-model').options].map((o) => o.value), $('#ai-model').value, $('#ai-model').disabled] : null,
      free: shown('ai-model-free') ? [$('#ai-model-free').value, $('#ai-model-free').placeholder, $('#ai-model-free').disabled] : null,
      base: shown('ai-base-row') ? [$('#ai-base-url').value, $('#ai-base-url').placeholder, $('#ai-base-url').disabled] : null,
      key: shown('ai-key-row') ? [$('#ai-api-key').placeholder, $('#ai-key-note').textContent, $('#ai-api-key').disabled] : null,
    };
  });
}

const cli = (id, label, installed, extra) => Object.assign({
  id, label, hint: label + ' hint', needs: [], models: [], defaultModel: '',
  cli: Object.assign({ installed, docs_url: 'https://example.test/' + id, command: id + '-cmd', after_install: 'sign in to ' + id }, extra),
});
const OFF = { id: 'off', label: 'Off', hint: 'facts only', needs: [], models: [], defaultModel: '' };
const AUTO = { id: 'auto', label: 'Automatic', hint: 'tries them', needs: [], models: [], defaultModel: '' };

test('the provider menu: one option per provider, missing tools marked; the saved choice fills the fields', async () => {
  await block({ ai: { provider: 'claude-cli', model: 'opus', base_url: '', has_api_key: false } }, async (t) => {
    const options = await t.page.evaluate(() => [...$('#ai-provider').options].map((o) => [o.value, o.textContent, o.className]));
    assert.deepEqual(options, [
      ['off', 'Off — facts only', ''], ['auto', 'Automatic', ''], ['claude-cli', 'Claude Code', ''],
      ['codex-cli', 'Codex CLI — not installed', 'ai-provider-missing'], ['anthropic', 'Anthropic API', ''],
      ['openai-compatible', 'OpenAI-compatible server', ''],
    ]);
    assert.deepEqual(await form(t), {
      provider: 'claude-cli', hint: 'Uses the claude command you are signed in to.',
      status: ' Installed. Check the connection to confirm it is signed in.', dot: 'status-dot ok',
      install: null, guide: null, installDesc: null,
      save: ['Use Claude Code', false], check: ['Check connection', false],
      model: [['sonnet', 'haiku', 'opus'], 'opus', false], free: null, base: null, key: null,
    });
    assert.equal(await t.page.evaluate(() => localStorage.getItem('zolt_ai_on')), '1');

    await t.page.selectOption('#ai-provider', 'codex-cli');
    assert.deepEqual(await form(t), {
      provider: 'codex-cli', hint: 'Uses the codex command.',
      status: ' Not installed on this computer.', dot: 'status-dot warn',
      install: 'Download & install Codex CLI', guide: 'https://github.com/openai/codex',
      installDesc: 'Installs the <code>codex</code> command-line tool system-wide with npm (needs Node) — the download can take a few minutes. ' +
        'Afterwards, sign in to it once in Terminal; nothing else changes.',
      save: ['Use Codex CLI', true], check: ['Check connection', true],
      model: [['gpt-5-mini', 'gpt-5'], 'gpt-5-mini', true], free: null, base: null, key: null,
    });

    await t.page.selectOption('#ai-provider', 'openai-compatible');
    assert.deepEqual((await form(t)), {
      provider: 'openai-compatible', hint: 'Ollama, LM Studio or any server speaking that API.', status: '', dot: null,
      install: null, guide: null, installDesc: null,
      save: ['Use OpenAI-compatible server', false], check: ['Check connection', false],
      model: null, free: ['', 'llama3.1:8b', false], base: ['', 'http://127.0.0.1:11434/v1', false],
      key: ['API key', 'optional for local servers', false],
    });

    await t.page.selectOption('#ai-provider', 'off');
    const off = await form(t);
    assert.deepEqual([off.save, off.check, off.model, off.free], [['Use facts only', false], ['Check connection', false], null, null]);
  });
});

test('Automatic names the tool tried first and counts its fallbacks', async () => {
  const cases = [
    [[true, true, true], ' Tool A will be tried first, with 2 fallbacks.', 'status-dot ok'],
    [[false, true, true], ' Tool B will be tried first, with 1 fallback.', 'status-dot ok'],
    [[false, false, true], ' Tool C will be tried first.', 'status-dot ok'],
  ];
  for (const [installed, status, dot] of cases) {
    const providers = [OFF, AUTO, cli('a', 'Tool A', installed[0]), cli('b', 'Tool B', installed[1]), cli('c', 'Tool C', installed[2])];
    await block({ providers, ai: { provider: 'auto', model: '', base_url: '', has_api_key: false } }, async (t) => {
      const f = await form(t);
      assert.deepEqual([f.status, f.dot, f.install, f.save, f.check, f.model, f.free],
        [status, dot, null, ['Use Automatic', false], ['Check Automatic', false], null, null], status);
      assert.equal(await t.page.evaluate(() => $('#ai-status strong').textContent), status.split(' will')[0].trim());
    });
  }
});

test('Automatic with no tool installed offers the recommended tool, else the first missing one; Check is disabled', async () => {
  const cases = [
    ['c', 'Download & install Tool C'],
    ['a', 'Download & install Tool B'], // the recommended one is installed
    ['nope', 'Download & install Tool B'], // not in the list
  ];
  for (const [recommended, install] of cases) {
    const auto = Object.assign({}, AUTO, { automatic: { installed_ids: [], preferred_id: null, preferred_label: null,
      recommended_install_id: recommended } });
    const body = { ai_providers: [OFF, auto, cli('a', 'Tool A', true), cli('b', 'Tool B', false), cli('c', 'Tool C', false)],
      ai: { provider: 'auto' }, channels: [] };
    await block({ before: (d) => d.force({ path: '/config', method: 'GET', status: 200, body, times: 1 }) }, async (t) => {
      const f = await form(t);
      assert.deepEqual([f.status, f.dot, f.install, f.check, f.save], [
        ' No supported CLI detected yet. Install one below; your reports remain facts-only until it is ready.',
        'status-dot warn', install, ['Check Automatic', true], ['Use Automatic', false]], recommended);
    });
  }
});

test('the install guide is a link only for an http or https address', async () => {
  const cases = [
    ['https://example.test/guide', 'https://example.test/guide'],
    ['http://example.test/guide', 'http://example.test/guide'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    [' https://example.test/spaced', null],
    [undefined, null],
  ];
  const providers = [OFF, AUTO].concat(cases.map(([docs], i) => cli('t' + i, 'Tool ' + i, false, { docs_url: docs })));
  await block({ providers, ai: { provider: 'off' } }, async (t) => {
    for (let i = 0; i < cases.length; i++) {
      await t.page.selectOption('#ai-provider', 't' + i);
      const f = await form(t);
      assert.equal(f.install, 'Download & install Tool ' + i);
      assert.equal(f.guide, cases[i][1], String(cases[i][0]));
    }
  });
});

test('a provider change empties the API key, so a key typed for one provider is never sent with another', async () => {
  await block({}, async (t, d) => {
    await t.page.selectOption('#ai-provider', 'anthropic');
    await t.page.fill('#ai-api-key', 'sk-for-anthropic');
    await t.page.selectOption('#ai-provider', 'openai-compatible');
    assert.equal(await t.page.inputValue('#ai-api-key'), '');
    await t.page.fill('#ai-base-url', ' http://127.0.0.1:11434/v1 ');
    await t.page.fill('#ai-model-free', ' llama3.1:8b ');
    await t.page.click('#ai-save');
    assert.equal(await noteReads(t, 'ai-note', 'choice saved'), 'note ok');
    assert.deepEqual(aiPosts(d, '/config'),
      ['{"ai":{"provider":"openai-compatible","model":"llama3.1:8b","base_url":"http://127.0.0.1:11434/v1"}}']);
  });
});

test('Save sends the form value; the key input empties and the stored key is kept by a blank field', async () => {
  await block({}, async (t, d) => {
    await t.page.selectOption('#ai-provider', 'anthropic');
    await t.page.selectOption('#ai-model', 'claude-sonnet-4-5');
    await t.page.fill('#ai-api-key', ' sk-1 ');
    await t.page.click('#ai-save');
    assert.equal(await noteReads(t, 'ai-note', 'choice saved'), 'note ok');
    const f = await form(t);
    assert.deepEqual([f.key, await t.page.inputValue('#ai-api-key')], [['stored — leave blank to keep it', '', false], '']);
    await t.page.click('#ai-save');
    await until(() => aiPosts(d, '/config').length === 2, 'the second save');
    assert.deepEqual(aiPosts(d, '/config'), [
      '{"ai":{"provider":"anthropic","model":"claude-sonnet-4-5","api_key":"sk-1"}}',
      '{"ai":{"provider":"anthropic","model":"claude-sonnet-4-5"}}',
    ]);

    await t.page.selectOption('#ai-provider', 'off');
    await t.page.click('#ai-save');
    await noteReads(t, 'ai-note', 'choice saved');
    assert.equal(aiPosts(d, '/config').pop(), '{"ai":{"provider":"off"}}');
    assert.equal(await t.page.evaluate(() => localStorage.getItem('zolt_ai_on')), '0');

    await t.page.selectOption('#ai-provider', 'auto');
    await t.page.click('#ai-save');
    await noteReads(t, 'ai-note', 'Automatic is on');
    assert.equal(await t.page.evaluate(() => localStorage.getItem('zolt_ai_on')), '1');

    await t.page.selectOption('#ai-provider', 'anthropic');
    d.state.ai.has_api_key = false;
    await t.page.click('#ai-save');
    assert.equal(await noteReads(t, 'ai-note', 'Anthropic API needs an API key'), 'note err');
  });
});

test('Save, Test and install: a 403 is repaired once and sent once more; other answers give their texts', async () => {
  await block({ before: (d) => { d.state.installMs = 0; } }, async (t, d) => {
    for (const [button, p, note, text] of [
      ['#ai-save', '/config', 'ai-note', 'choice saved'],
      ['#ai-test', '/ai/test', 'ai-note', 'Connected through Claude Code in 1.8s'],
      ['#ai-install', '/ai/install', 'ai-note', 'run codex login once to sign in'],
    ]) {
      if (p === '/ai/install') await t.page.selectOption('#ai-provider', 'codex-cli');
      d.clearLog();
      const old = d.token;
      const fresh = d.rotateToken();
      await t.page.click(button);
      await noteReads(t, note, text);
      const sent = d.requests((e) => e.method === 'POST').map((e) => [e.path, e.query.token]);
      assert.deepEqual(sent, [[p, old], ['/config', fresh], [p, fresh]], p);
    }
    await t.page.selectOption('#ai-provider', 'claude-cli');
    const answers = [
      ['#ai-save', '/config', { status: 400, body: '' }, 'invalid settings'],
      ['#ai-save', '/config', { status: 502, body: 'oops' }, 'daemon error (HTTP 502)'],
      ['#ai-save', '/config', { close: true }, 'daemon unreachable'],
      ['#ai-test', '/ai/test', { status: 400, body: { error: 'bad model' } }, 'bad model'],
      ['#ai-test', '/ai/test', { status: 400, body: 'not json' }, 'invalid settings'],
      ['#ai-test', '/ai/test', { status: 200, body: { ok: false } }, 'the provider did not answer'],
      ['#ai-test', '/ai/test', { status: 500, body: 'not json' }, 'the provider did not answer'],
      ['#ai-test', '/ai/test', { status: 200, body: { ok: false, error: 'not signed in' } }, 'not signed in'],
      ['#ai-test', '/ai/test', { close: true }, 'daemon unreachable'],
    ];
    for (const [button, p, force, text] of answers) {
      d.force(Object.assign({ path: p, method: 'POST', times: 1 }, force));
      await t.page.click(button);
      assert.equal(await noteReads(t, 'ai-note', text), 'note err', text);
      assert.equal(await t.page.evaluate(() => $('#ai-test').disabled), false);
    }
  });
});

test('Test: "off" sends nothing; the connected text names the provider and the seconds, never NaN', async () => {
  await block({}, async (t, d) => {
    await t.page.selectOption('#ai-provider', 'off');
    await t.page.click('#ai-test');
    assert.equal(await noteReads(t, 'ai-note', 'AI is off — nothing to test'), 'note warn');
    assert.deepEqual(aiPosts(d, '/ai/test'), []);

    await t.page.selectOption('#ai-provider', 'claude-cli');
    const answers = [
      [{ ok: true, provider_label: 'Claude Code', model: 'sonnet', ms: 1234 }, 'Connected through Claude Code in 1.2s'],
      [{ ok: true, model: 'sonnet', ms: 250 }, 'Connected through sonnet in 0.3s'],
      [{ ok: true, ms: 40000 }, 'Connected through your provider in 40.0s'],
      [{ ok: true, provider_label: 'Claude Code' }, 'Connected through Claude Code'],
      [{ ok: true, provider_label: 'Claude Code', ms: '12' }, 'Connected through Claude Code'],
    ];
    for (const [body, text] of answers) {
      d.force({ path: '/ai/test', method: 'POST', status: 200, body, times: 1 });
      await t.page.click('#ai-test');
      assert.equal(await noteReads(t, 'ai-note', text), 'note ok', text);
    }
    assert.equal(aiPosts(d, '/ai/test')[0], '{"provider":"claude-cli","model":"sonnet"}');
  });
});

test('while Test runs its button is disabled and the note says what is being tried', async () => {
  await block({ ai: { provider: 'auto' } }, async (t, d) => {
    d.force({ path: '/ai/test', method: 'POST', hold: true, times: 1 });
    await t.page.click('#ai-test');
    assert.deepEqual(await t.page.evaluate(() => [$('#ai-test').disabled, $('#ai-note').textContent, $('#ai-note').className]),
      [true, 'trying your installed CLIs…', 'note']);
    await until(() => d.held.length === 1, 'the test on its way');
    d.release('/ai/test');
    assert.equal(await noteReads(t, 'ai-note', 'Connected through Claude Code in 1.8s'), 'note ok');
    assert.equal(await t.page.evaluate(() => $('#ai-test').disabled), false);
  });
});

test('install: the note ticks once a second while it runs and is cleared after; the tool then counts as installed', async () => {
  await block({ page: { clock: T0 }, ai: { provider: 'auto' }, before: (d) => { d.state.installMs = 6000; } }, async (t, d) => {
    await t.page.selectOption('#ai-provider', 'codex-cli');
    await t.page.click('#ai-install');
    const note = () => t.page.evaluate(() => [$('#ai-install-note').textContent, $('#ai-install-note').className, $('#ai-install').disabled]);
    assert.deepEqual(await note(), ['downloading and installing…', 'note', true]);
    for (const s of [1, 2, 3]) {
      await t.page.clock.runFor(1000);
      assert.deepEqual(await note(), ['downloading and installing… ' + s + 's', 'note', true]);
    }
    await until(() => t.page.evaluate(() => !$('#ai-install').disabled), 'the install to end');
    assert.deepEqual(await note(), ['', 'note', false]);
    assert.deepEqual(aiPosts(d, '/ai/install'), ['{"provider":"codex-cli"}']);
    const f = await form(t);
    assert.deepEqual([f.provider, f.install, f.save, f.check, f.status],
      ['codex-cli', null, ['Use Codex CLI', false], ['Check connection', false], ' Installed. Check the connection to confirm it is signed in.']);
    assert.equal(await t.page.textContent('#ai-note'), 'run codex login once to sign in');
    const options = await t.page.evaluate(() => [...$('#ai-provider').options].map((o) => o.textContent));
    assert.equal(options.includes('Codex CLI'), true);
    // Automatic now lists both tools, as the daemon would.
    await t.page.selectOption('#ai-provider', 'auto');
    assert.equal((await form(t)).status, ' Claude Code will be tried first, with 1 fallback.');
  });
});

test('an install that ends after the user chose another provider leaves that choice and its key alone', async () => {
  const before = (d) => { d.force({ path: '/ai/install', method: 'POST', hold: true, times: 1 }); };
  await block({ ai: { provider: 'auto' }, before }, async (t, d) => {
    await t.page.selectOption('#ai-provider', 'codex-cli');
    await t.page.click('#ai-install');
    await t.page.selectOption('#ai-provider', 'anthropic');
    await t.page.fill('#ai-api-key', 'sk-for-anthropic');
    await until(() => d.held.length === 1, 'the install on its way');
    d.release('/ai/install');
    await until(() => t.page.evaluate(() => !$('#ai-install').disabled), 'the install to end');
    assert.equal(await t.page.textContent('#ai-note'), 'run codex login once to sign in');
    assert.deepEqual([(await form(t)).provider, await t.page.inputValue('#ai-api-key')], ['anthropic', 'sk-for-anthropic']);
    const options = await t.page.evaluate(() => [...$('#ai-provider').options].map((o) => o.textContent));
    assert.equal(options.includes('Codex CLI'), true);
    await t.page.click('#ai-save');
    await noteReads(t, 'ai-note', 'choice saved');
    const sent = JSON.parse(aiPosts(d, '/config')[0]).ai;
    assert.deepEqual([sent.provider, sent.api_key], ['anthropic', 'sk-for-anthropic']);
  });
});

test('install failures: the daemon\'s error, the status when there is none, no answer; the tool stays missing', async () => {
  const answers = [
    [{ status: 200, body: { ok: false } }, 'install failed (HTTP 200)'],
    [{ status: 500, body: 'not json' }, 'install failed (HTTP 500)'],
    [{ status: 200, body: '' }, 'install failed (HTTP 200)'],
    [{ status: 400, body: { error: 'npm is missing' } }, 'npm is missing'],
    [{ close: true }, 'daemon unreachable'],
  ];
  await block({ ai: { provider: 'codex-cli' } }, async (t, d) => {
    for (const [force, text] of answers) {
      d.force(Object.assign({ path: '/ai/install', method: 'POST', times: 1 }, force));
      await t.page.click('#ai-install');
      assert.equal(await noteReads(t, 'ai-install-note', text), 'note err', text);
      assert.equal(await t.page.evaluate(() => $('#ai-install').disabled), false);
      assert.equal((await form(t)).install, 'Download & install Codex CLI');
    }
  });
});

test('provider lists with missing members, or without the saved provider, give a quiet block and no script error', async () => {
  const bare = { ai_providers: [{ id: 'off', label: 'Off' }, { id: 'x', label: 'X' }, { id: 'auto' }, 'junk', null],
    ai: { provider: 'x' } };
  await block({ before: (d) => d.force({ path: '/config', method: 'GET', status: 200, body: bare, times: 1 }) }, async (t, d) => {
    const f = await form(t);
    assert.deepEqual(f, {
      provider: 'x', hint: '', status: '', dot: null, install: null, guide: null, installDesc: null,
      save: ['Use X', false], check: ['Check connection', false], model: null, free: ['', 'model name', false], base: null, key: null,
    });
    await t.page.selectOption('#ai-provider', 'auto');
    const a = await form(t);
    assert.deepEqual([a.status, a.install, a.check], [' No supported CLI detected yet. Install one below; your reports remain facts-only until it is ready.',
      null, ['Check Automatic', true]]);
    d.force({ path: '/ai/test', method: 'POST', status: 200, body: { ok: true }, times: 1 });
    await t.page.selectOption('#ai-provider', 'x');
    await t.page.click('#ai-test');
    assert.equal(await noteReads(t, 'ai-note', 'Connected through your provider'), 'note ok');
    assert.deepEqual(aiPosts(d, '/ai/test'), ['{"provider":"x","model":""}']);
  });

  // The saved provider is not in a list without Automatic: nothing is selected and the buttons do nothing.
  const noAuto = { ai_providers: [{ id: 'off', label: 'Off' }, { id: 'y', label: 'Y', needs: ['base_url'] }], ai: { provider: 'gone' } };
  await block({ before: (d) => d.force({ path: '/config', method: 'GET', status: 200, body: noAuto, times: 1 }) }, async (t, d) => {
    assert.deepEqual(await t.page.evaluate(() => [$('#ai-provider').value, $('#ai-provider').selectedIndex,
      $('#ai-save').textContent, $('#ai-hint').textContent]), ['', -1, 'Use this choice', '']);
    await t.page.click('#ai-save');
    await t.page.click('#ai-test');
    await t.page.evaluate(() => $('#ai-install').click());
    await t.page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    assert.deepEqual(d.requests((e) => e.method === 'POST' && e.body !== '{}'), []);
    assert.equal(await t.page.textContent('#ai-note'), '');
  });

  // The saved provider is not in the list, which has Automatic: Automatic is selected.
  await block({ ai: { provider: 'gone', model: '', base_url: '', has_api_key: false } }, async (t) => {
    assert.equal((await form(t)).provider, 'auto');
  });

  // An empty list leaves the block empty and inert.
  const empty = { ai_providers: [], ai: { provider: 'x' }, channels: [] };
  await block({ before: (d) => d.force({ path: '/config', method: 'GET', status: 200, body: empty, times: 1 }) }, async (t, d) => {
    assert.deepEqual(await t.page.evaluate(() => [$('#ai-provider').options.length, $('#ai-save').textContent, $('#ai-test').textContent]),
      [0, 'Use this choice', 'Check connection']);
    await t.page.click('#ai-test');
    await t.page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    assert.deepEqual(aiPosts(d, '/ai/test'), []);
  });
});
