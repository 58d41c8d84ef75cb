// Runs inside the connected dashboard (Chromium or the program's own WebKitGTK view): paints a
// heavy month and a search of 1,000 hits, each next to its floor in the same run, and answers the
// figures as text lines. The daemon's answers for /view and /search come from here, so the figures
// hold the page's own work only.
'use strict';

const PAINT_ANSWERS = {};

// Every call of the page to the daemon passes through its global invoke.
invoke = ((daemonInvoke) => (name, args) => {
  const body = name === 'daemon_request' ? PAINT_ANSWERS[args.path.split('?')[0]] : undefined;
  return body === undefined ? daemonInvoke(name, args) : Promise.resolve({ status: 200, body });
})(invoke);

function paintHeavyMonth() {
  const from = new Date(2026, 2, 1);
  const perDay = {};
  for (let i = 0; i < 30; i++) {
    perDay[keyOf(new Date(2026, 2, 1 + i))] = { sessions: 1 + (i % 7), commits: 2 + (i % 11), active_minutes: 30 + ((i * 37) % 400) };
  }
  const projects = Array.from({ length: 25 }, (_, p) => ({
    name: 'project-' + p, active_minutes: 600 + p * 7, sessions_n: 20, commits_n: 60, additions: 4000 + p, deletions: 900 + p,
    commits: Array.from({ length: 60 }, (_, c) => ({ sha: (p * 1000 + c).toString(16).padStart(7, '0'), subject: `p${p}: change number ${c} & its <details>` })),
    sessions: Array.from({ length: 20 }, (_, s) => ({ title: `Session title ${s} of project ${p}`, active_minutes: 10 + s, models: ['model-a', s % 2 ? 'model-b' : 'model-c'] })),
  }));
  const generated = new Date().toISOString();
  const facts = {
    range: { from: from.toISOString(), to: new Date(2026, 3, 1).toISOString(), kind: 'month' },
    totals: { sessions: 500, active_minutes: 15000, commits: 1500, additions: 100000, deletions: 22000 },
    per_day: perDay, projects, generated_at: generated,
  };
  const brief = projects.map((p) => `- **${p.name}**: shipped *many* things in \`${p.name}\``).join('\n');
  return JSON.stringify({ facts, summary: { short: 'A heavy month.', brief, model: 'm', generated_at: generated }, ai: 'on', summary_pending: false });
}

function paintSearchHits(n) {
  const kinds = ['prompt', 'title', 'commit'];
  const year = new Date().getFullYear();
  const rows = Array.from({ length: n }, (_, i) => ({
    kind: kinds[i % 3],
    ref: kinds[i % 3] === 'commit' ? `/home/dev/src/repo-${i % 17}@${(i * 7919).toString(16).padStart(40, '0')}` : `tool-${i % 5}:session-${i}`,
    content: `hit ${i}: ` + 'the words of a prompt, a title or a commit subject '.repeat(1 + (i % 6)),
    ts: new Date(year - (i % 2), i % 12, 1 + (i % 28), 10).toISOString(),
  }));
  return JSON.stringify({ rows });
}

// On the window: in Chromium the driver runs as strict eval code, whose own names stay its own.
window.paintBench = async (runs) => {
  const until = async (fn) => {
    while (!fn()) await new Promise((r) => setTimeout(r, 20));
  };
  // The work until the forced layout, and until the frame that shows it has been drawn.
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const timed = async (fn, into) => {
    const t0 = performance.now();
    await fn();
    void document.body.offsetHeight;
    const t1 = performance.now();
    await frame();
    into.push([t1 - t0, performance.now() - t0]);
  };
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const row = (label, xs, note) => label.padEnd(38) + (median(xs.map((x) => x[0])).toFixed(1) + ' ms').padStart(10) +
    (median(xs.map((x) => x[1])).toFixed(1) + ' ms').padStart(12) + (note ? '  ' + note : '');
  const ratio = (a, b) => (median(a.map((x) => x[0])) / median(b.map((x) => x[0]))).toFixed(2) + '×';
  const lines = [];

  await until(() => appReady);
  const month = paintHeavyMonth();
  PAINT_ANSWERS['/view'] = month;
  setPanel('month');
  await until(() => shown !== null && shown.factsJson !== null && reportInflight === null);
  const facts = JSON.parse(month).facts;
  const html = reportBodyHtml(facts);
  // The same paint with every card laid out, as before the containment.
  const uncontained = document.createElement('style');
  uncontained.textContent = '.cards.contained > .card { content-visibility: visible !important; }';
  const m = { parse: [], floor: [], full: [], whole: [], same: [] };
  for (let i = 0; i < runs; i++) {
    await timed(() => JSON.parse(month), m.parse);
    await timed(() => {
      $('#report-body').innerHTML = html;
      $('#report-body .cards').classList.add('contained');
    }, m.floor);
    await timed(() => renderReport('month'), m.full);
    await timed(() => renderReport('month', { inPlace: true }), m.same);
    document.head.appendChild(uncontained);
    await timed(() => renderReport('month'), m.whole);
    uncontained.remove();
    void document.body.offsetHeight;
    await frame();
  }
  lines.push(`heavy month: ${Math.round(month.length / 1024)} KiB answer, ${document.querySelectorAll('.card').length} cards, ` +
    `${document.querySelectorAll('#report-body *').length} elements, ${$('#report-body').scrollHeight} px; median of ${runs}`);
  lines.push(''.padEnd(38) + 'to layout'.padStart(10) + 'to a frame'.padStart(12));
  lines.push(row('  JSON.parse of the answer', m.parse));
  lines.push(row('  the body\'s markup set in one go', m.floor, 'cards contained as the paint has them'));
  lines.push(row('  full paint', m.full, 'goal: 60 ms in the program\'s web view'));
  lines.push(row('  full paint, every card laid out', m.whole));
  lines.push(row('  in-place refresh, facts the same', m.same, ratio(m.same, m.parse) + ' the parse; goal within 2×'));

  const hits = paintSearchHits(1000);
  PAINT_ANSWERS['/search'] = hits;
  setPanel('search');
  const q = 'words';
  const results = searchResultsHtml(q, JSON.parse(hits).rows);
  const s = { floor: [], paint: [] };
  for (let i = 0; i < runs; i++) {
    await timed(() => { $('#search-results').innerHTML = results; }, s.floor);
    await timed(() => runSearch(q), s.paint);
  }
  lines.push(`search: 1000 hits; median of ${runs}`);
  lines.push(row('  the results\' markup set in one go', s.floor));
  lines.push(row('  search paint', s.paint, ratio(s.paint, s.floor) + ' the markup; goal within 1.3×'));
  return lines;
};
