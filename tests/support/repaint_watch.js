// Watches the report panel through a repaint, in Chromium and in the program's own web view: every
// state the report body passes through (each batch of changes, seen before the engine can draw it)
// and every start of the panel's fade. watchRepaint() starts a record, repaintRecord() reads it.
'use strict';

function repaintState() {
  const body = document.getElementById('report-body');
  const panel = document.querySelector('#main > .panel');
  const card = body && body.querySelector('#summary-slot > .summary-card');
  const shares = body ? [...body.querySelectorAll(':scope > .share')] : [];
  const hidden = body ? [...body.querySelectorAll('.summary-card, .card-note')]
    .filter((el) => Number(getComputedStyle(el).opacity) < 1).map((el) => el.className) : [];
  return {
    body: !!body,
    empty: !body || body.children.length === 0,
    placeholder: !!body && !!body.querySelector(':scope > .skel-row, :scope > .skel-card'),
    samePanel: panel === window.__repaintWatch.panel,
    cards: body ? body.querySelectorAll('.cards > .card').length : 0,
    summary: card ? card.className : '',
    share: shares.length > 0,
    // the share card on screen when the watch began, alone: an unchanged card is neither drawn again nor doubled
    shares: shares.length,
    sameShare: shares[0] === window.__repaintWatch.share,
    hidden,
  };
}

function watchRepaint() {
  if (window.__repaintWatch) window.__repaintWatch.observer.disconnect();
  const watch = { panel: document.querySelector('#main > .panel'), share: document.querySelector('#report-body > .share'), states: [], fades: [] };
  window.__repaintWatch = watch;
  const note = () => {
    const s = JSON.stringify(repaintState());
    if (watch.states[watch.states.length - 1] !== s) watch.states.push(s);
  };
  watch.observer = new MutationObserver(note);
  watch.observer.observe(document.getElementById('main'), { subtree: true, childList: true, attributes: true, characterData: true });
  if (!window.__repaintListening) {
    window.__repaintListening = true;
    document.addEventListener('animationstart', (event) => {
      if (event.animationName === 'panel-in' && window.__repaintWatch) window.__repaintWatch.fades.push(event.target.className);
    });
  }
  watch.running = document.getAnimations().filter((a) => a.animationName === 'panel-in' && a.playState === 'running').length;
  note();
}

function repaintRecord() {
  const watch = window.__repaintWatch;
  return {
    states: watch.states.map((s) => JSON.parse(s)),
    fades: watch.fades.slice(),
    running: document.getAnimations().filter((a) => a.animationName === 'panel-in' && a.playState === 'running').length,
    now: repaintState(),
  };
}
