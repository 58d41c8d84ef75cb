// Sample data for devd: a few projects over the last six weeks, deterministic for a given day.
'use strict';

const PROJECTS = [
  {
    name: 'zolt-tray', weight: 1.0,
    subjects: ['tray: rebuild the menu on every summary', 'proxy: read until the daemon closes', 'gate: keep the setup note through retries',
      'shortcut: grab lock-key variants', 'update: verify the minisign signature', 'pages: store brotli streams', 'router: keep the hash equal to the panel',
      'poll: 60 s while hidden', 'bridge: answer every invoke exactly once', 'tests: drive Chromium against devd'],
    titles: ['Wire the tray tooltip', 'Fix the join link on second launch', 'Status poll cadence', 'Token repair after rotation', 'Sidebar glyphs', ''],
  },
  {
    name: 'marigold-web', weight: 0.7,
    subjects: ['install page: coding-agent instructions', 'docs: explain the egress ledger', 'landing: new hero copy', 'fix broken link to releases',
      'style: tabular figures in the stats', 'deploy: cache the install script'],
    titles: ['Install page rewrite', 'Landing page polish', 'Docs for circles'],
  },
  {
    name: 'ledger-cli', weight: 0.5,
    subjects: ['parse: accept ISO weeks', 'report: month totals', 'export: CSV with headers', 'fix: off-by-one at month end', 'cli: --since flag'],
    titles: ['Month report totals', 'CSV export', 'Date parsing edge cases'],
  },
  {
    name: 'dotfiles', weight: 0.25,
    subjects: ['nvim: lsp keymaps', 'zsh: faster prompt', 'git: sign commits'],
    titles: ['Prompt tuning', ''],
  },
];

const MODELS = [['claude-sonnet-4-5'], ['claude-sonnet-4-5', 'claude-haiku-4-5'], ['gpt-5-mini'], []];

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

function keyOf(d) {
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
}

function makeSample(now) {
  const days = {};
  const searchRows = [];
  let shaCounter = 0;
  for (let back = 42; back >= 0; back--) {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - back, 12);
    const key = keyOf(d);
    const r = rng(Number(key.replace(/-/g, '')));
    const weekend = d.getDay() === 0 || d.getDay() === 6;
    const recs = [];
    for (const p of PROJECTS) {
      const chance = (weekend ? 0.3 : 0.85) * p.weight + (back === 0 && p.name === 'zolt-tray' ? 1 : 0);
      if (r() > chance) continue;
      const nSessions = 1 + Math.floor(r() * 3);
      const nCommits = Math.floor(r() * (p.weight * 9 + 1));
      const sessions = [];
      let minutes = 0;
      for (let i = 0; i < nSessions; i++) {
        const m = 10 + Math.floor(r() * 80);
        minutes += m;
        const title = p.titles[Math.floor(r() * p.titles.length)];
        sessions.push({ title, active_minutes: m, models: MODELS[Math.floor(r() * MODELS.length)] });
        const hour = 9 + Math.floor(r() * 9);
        const ts = new Date(d.getFullYear(), d.getMonth(), d.getDate(), hour, Math.floor(r() * 60)).toISOString();
        if (title) searchRows.push({ kind: 'title', ref: `claude:${key.replace(/-/g, '')}-${p.name}-${i}`, content: title, ts });
        searchRows.push({
          kind: 'prompt', ref: `claude:${key.replace(/-/g, '')}-${p.name}-${i}`,
          content: `In ${p.name}, ${(title || 'the code').toLowerCase()}: keep the tests green & explain the change`, ts,
        });
      }
      const commits = [];
      for (let i = 0; i < nCommits; i++) {
        shaCounter += 1;
        const sha = ((shaCounter * 2654435761) >>> 0).toString(16).padStart(8, '0').slice(0, 7);
        const subject = p.subjects[Math.floor(r() * p.subjects.length)];
        commits.push({ sha, subject });
        const ts = new Date(d.getFullYear(), d.getMonth(), d.getDate(), 10 + Math.floor(r() * 8), Math.floor(r() * 60)).toISOString();
        searchRows.push({ kind: 'commit', ref: `~/src/${p.name}@${sha}`, content: subject, ts });
      }
      const additions = commits.length * (5 + Math.floor(r() * 60));
      const deletions = commits.length * Math.floor(r() * 25);
      recs.push({ name: p.name, active_minutes: minutes, sessions, commits, additions, deletions });
    }
    days[key] = recs;
  }
  searchRows.reverse();

  const privacy = [];
  for (let back = 1; back <= 12; back += 2) {
    const t = new Date(now.getTime() - back * 86400000 + 3600000 * 6);
    privacy.push({ occurred_at: t.toISOString(), destination: back % 4 === 1 ? 'discord webhook' : 'circle friends (supabase)', highlights: 3 + (back % 5), redactions: back % 3 });
  }

  const today = keyOf(now);
  const friends = () => ({
    entries: [
      { handle: 'ada', day: today, highlights: [
        { type: 'shipped', repo: 'marigold-web', title: 'Install page rewrite', detail: 'new coding-agent instructions', active_minutes: 95 },
        { type: 'progress', repo: 'sketchbook', title: 'Shader experiments', active_minutes: 140 },
      ] },
      { handle: 'lin', day: today, highlights: [{ type: 'started', repo: 'ledger-cli', title: 'CSV export' }] },
      { handle: 'omar', day: keyOf(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12)), highlights: [
        { type: 'progress', repo: 'zolt-tray', title: 'Tray tooltip <b>markup</b> & escaping', active_minutes: 45 },
      ] },
      { handle: 'ada', day: keyOf(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 4, 12)), highlights: [
        { type: 'shipped', repo: 'sketchbook', title: 'Noise field demo' },
      ] },
    ],
    overlaps: [{ repo: 'marigold-web', handle: 'ada', myType: 'progress', theirType: 'shipped' }],
    counts: { ada: 12, lin: 1, omar: 5 },
    cached: false,
  });

  const team = (range) => ({
    range,
    members: ['ada', 'lin', 'omar', 'robin'],
    headsUp: [{ repo: 'zolt-tray', members: ['omar', 'robin'] }],
    sections: {
      shipped: [{ handle: 'ada', repo: 'marigold-web', title: 'Install page rewrite', detail: 'live for everyone' }],
      started: [{ handle: 'lin', repo: 'ledger-cli', title: 'CSV export' }],
      progressed: [
        { handle: 'omar', repo: 'zolt-tray', title: 'Tray tooltip', detail: 'escaping markup for SNI hosts' },
        { handle: 'robin', repo: 'zolt-tray', title: 'Dashboard foundation' },
      ],
    },
  });

  return { days, searchRows, privacy, friends, team };
}

module.exports = { makeSample };
