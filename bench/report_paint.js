// A heavy month in Chromium: the report's full paint and an in-place refresh whose facts did not
// change, each next to a plain JSON.parse of the same answer in the same run. Prints figures only.
'use strict';

const { devd, openPage, closeBrowser, until } = require('../tests/web/lib');

const RUNS = 31;

function heavyMonth() {
  const from = new Date(2026, 2, 1);
  const perDay = {};
  for (let i = 0; i < 30; i++) {
    const d = new Date(2026, 2, 1 + i);
    const key = d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
    perDay[key] = { sessions: 1 + (i % 7), commits: 2 + (i % 11), active_minutes: 30 + ((i * 37) % 400) };
  }
  const projects = Array.from({ length: 25 }, (_, p) => ({
    name: 'project-' + p, active_minutes: 600 + p * 7, sessions_n: 20, commits_n: 60, additions: 4000 + p, deletions: 900 + p,
    commits: Array.from({ length: 60 }, (_, c) => ({ sha: (p * 1000 + c).toString(16).padStart(7, '0'), subject: `p${p}: change number ${c} & its <details>` })),
    sessions: Array.from({ length: 20 }, (_, s) => ({ title: `Session title ${s} of project ${p}`, active_minutes: 10 + s, models: ['model-a', s % 2 ? 'model-b' : 'model-c'] })),
  }));
  const facts = {
    range: { from: from.toISOString(), to: new Date(2026, 3, 1).toISOString(), kind: 'month' },
    totals: { sessions: 500, active_minutes: 15000, commits: 1500, additions: 100000, deletions: 22000 },
    per_day: perDay, projects, generated_at: new Date().toISOString(),
  };
  const brief = projects.map((p) => `- **${p.name}**: shipped *many* things in \`${p.name}\``).join('\n');
  return JSON.stringify({ facts, summary: { short: 'A heavy month.', brief, model: 'm', generated_at: facts.generated_at }, ai: 'on', summary_pending: false });
}

async function main() {
  const d = await devd({ now: new Date(2026, 2, 20, 12) });
  const t = await openPage(d, { shell: true, hash: '#month', storage: { zolt_shortcuts_seen: '1' } });
  try {
    await t.waitReady();
    await until(() => t.page.evaluate(() => shown !== null && shown.factsJson !== null && reportInflight === null), 'the first paint');
    const text = heavyMonth();
    const r = await t.page.evaluate(async ([body, runs]) => {
      __stub.answers.daemonBodies = { '/view': body };
      const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const time = async (fn) => {
        const out = [];
        for (let i = 0; i < runs; i++) {
          const t0 = performance.now();
          await fn();
          void document.body.offsetHeight;
          out.push(performance.now() - t0);
        }
        return median(out);
      };
      const parse = await time(() => JSON.parse(body));
      await renderReport('month');
      const unchanged = await time(() => renderReport('month', { inPlace: true }));
      const full = await time(() => renderReport('month'));
      const cards = document.querySelectorAll('.card').length;
      const parse2 = await time(() => JSON.parse(body));
      // where the full paint's time goes: the markup, the document taking it, style and layout
      const facts = JSON.parse(body).facts;
      const markup = await time(() => reportBodyHtml(facts));
      const html = reportBodyHtml(facts);
      const inserted = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        $('#report-body').innerHTML = html;
        const t1 = performance.now();
        void document.body.offsetHeight;
        inserted.push([t1 - t0, performance.now() - t1]);
      }
      return { parse: Math.min(parse, parse2), full, unchanged, cards, markup,
        insert: median(inserted.map((x) => x[0])), layout: median(inserted.map((x) => x[1])),
        elements: document.querySelectorAll('#report-body *').length };
    }, [text, RUNS]);
    const f = (ms) => ms.toFixed(2) + ' ms';
    const x = (ms) => (ms / r.parse).toFixed(1) + '×';
    console.log(`heavy month: ${(text.length / 1024).toFixed(0)} KiB answer, ${r.cards} cards, median of ${RUNS} runs`);
    console.log(`  JSON.parse of the answer        ${f(r.parse)}`);
    console.log(`  full paint                      ${f(r.full)}  (${x(r.full)} the parse; goal within 10×)`);
    console.log(`  in-place refresh, facts same    ${f(r.unchanged)}  (${x(r.unchanged)} the parse; goal within 2×)`);
    console.log(`  of the full paint: markup ${f(r.markup)}, into the document ${f(r.insert)}, style and layout ${f(r.layout)} (${r.elements} elements)`);
    if (t.problems.length) console.log('  page problems: ' + t.problems.join('; '));
  } finally {
    await t.close();
    await d.close();
    await closeBrowser();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
