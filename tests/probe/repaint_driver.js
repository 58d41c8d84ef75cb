// Takes the test's steps from devd (its forced answers to /probe/step) and posts what each gave
// to /probe/{step}, where the test reads it in devd's log.
'use strict';

const PROBE_STEPS = {
  watch: () => watchRepaint(),
  report: () => $('#refresh-now').click(),
  resume: () => $('#summary-refresh').click(),
  record: () => repaintRecord(),
  state: () => ({
    settled: shown !== null && shown.factsJson !== null && reportInflight === null && !$('#refresh-now').disabled &&
      document.getAnimations().every((a) => a.playState !== 'running' || !/-in$/.test(a.animationName)),
    summary: $('.summary-card') ? $('.summary-card').className : '',
    share: !!$('#report-body > .share'),
    hero: $('.hero') ? $('.hero').textContent : '',
  }),
};

(async () => {
  for (;;) {
    await sleep(100);
    let step = null;
    try {
      const answer = await invoke('daemon_request', { method: 'GET', path: '/probe/step', body: null });
      if (answer.status === 200) step = JSON.parse(answer.body).step;
    } catch (e) {
      step = null;
    }
    if (!Object.prototype.hasOwnProperty.call(PROBE_STEPS, step)) continue;
    const value = PROBE_STEPS[step]();
    invoke('daemon_request', { method: 'POST', path: '/probe/' + step, body: JSON.stringify(value === undefined ? null : value) })
      .catch(() => {});
  }
})();
