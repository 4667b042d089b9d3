
(() => {
  'use strict';
  const askEveryMs = 500;
  const main = document.getElementById('tiles');
  const tileTemplate = document.getElementById('tile-template');
  const rowTemplate = document.getElementById('row-template');
  const rows = document.getElementById('error-rows');
  let etag = '';
  let errorsShown = '';
  // The figures are old once the board has not refreshed for a few of its
  // intervals, by this page's own clock.
  const staleIntervals = 3;
  let generation = null;
  let refreshedAt = Date.now();
  let everyMs = 0;

  const field = (root, name) => root.querySelector('[data-f="' + name + '"]');
  const setText = (element, text) => {
    if (element && element.textContent !== text) element.textContent = text;
  };
  const setAttr = (element, name, value) => {
    if (element.getAttribute(name) !== value) element.setAttribute(name, value);
  };

  function showChart(tile, chart) {
    const svg = tile.querySelector('svg');
    const rects = svg.querySelectorAll('rect');
    const labels = svg.querySelectorAll('text');
    const height = Number(svg.dataset.bars);
    const most = Math.max(1, ...chart.good, ...chart.error);
    chart.good.forEach((good, i) => {
      [good, chart.error[i]].forEach((value, b) => {
        const rect = rects[2 * i + b];
        const bar = Math.floor(value * (height - 1) / most);
        setAttr(rect, 'y', String(height - bar));
        setAttr(rect, 'height', String(bar));
        setText(rect.querySelector('title'), String(value));
      });
      setText(labels[i], String(chart.hours[i]).padStart(2, '0'));
    });
  }

  function showTile(tile, s) {
    setAttr(tile, 'class', 'tile s-' + s.state);
    tile.toggleAttribute('data-old', s.old);
    const data = {station: s.station, state: s.state, reference: s.reference,
                  good: String(s.good), error: String(s.error), last: s.last};
    for (const [name, value] of Object.entries(data)) setAttr(tile, 'data-' + name, value);
    setText(field(tile, 'station'), s.station);
    setText(field(tile, 'state'), s.state.toUpperCase());
    setText(field(tile, 'problem'), s.problem);
    setText(field(tile, 'problem-scan'), s.problem_scan);
    setText(field(tile, 'good'), String(s.good));
    setText(field(tile, 'error'), String(s.error));
    setText(field(tile, 'reference'), s.reference);
    setText(field(tile, 'batch-since'), s.batch_since);
    setText(field(tile, 'last'), s.last);
    showChart(tile, s.chart);
  }

  function showTiles(stations) {
    const shown = new Map();
    for (const tile of main.children) shown.set(tile.dataset.station, tile);
    const tiles = stations.map((s) => {
      const tile = shown.get(s.station) || tileTemplate.content.firstElementChild.cloneNode(true);
      showTile(tile, s);
      return tile;
    });
    const same = tiles.length === main.children.length &&
                 tiles.every((tile, i) => main.children[i] === tile);
    if (!same) main.replaceChildren(...tiles);
  }

  function showErrors(errors) {
    const text = JSON.stringify(errors);
    if (text === errorsShown) return;
    errorsShown = text;
    rows.replaceChildren(...errors.map((e) => {
      const row = rowTemplate.content.firstElementChild.cloneNode(true);
      const data = {station: e.station, time: e.time, scan: e.scan, kind: e.kind};
      for (const [name, value] of Object.entries(data)) row.setAttribute('data-' + name, value);
      const cells = row.children;
      cells[0].textContent = e.time;
      cells[1].textContent = e.station;
      cells[2].firstElementChild.textContent = e.reference;
      cells[3].firstElementChild.textContent = e.scan;
      cells[4].textContent = e.kind.replace('_', ' ');
      return row;
    }));
  }

  // A state the floor did not list before (shared) gets its count; one it
  // no longer lists loses it.
  function showCounts(counts) {
    const summary = document.querySelector('.summary');
    for (const span of [...summary.children]) {
      const state = span.className.replace(/^k-/, '');
      if (!(state in counts)) span.remove();
    }
    for (const [state, count] of Object.entries(counts)) {
      let span = document.querySelector('[data-count-' + state + ']');
      if (!span) {
        span = document.createElement('span');
        span.className = 'k-' + state;
        summary.append(span);
      }
      setAttr(span, 'data-count-' + state, String(count));
      setText(span, count + ' ' + state);
    }
  }

  function showFloor(view) {
    showCounts(view.counts);
    setText(document.getElementById('refreshed'), view.refreshed);
    document.body.toggleAttribute('data-fit', view.grid !== null);
    if (view.grid) {
      setAttr(main, 'data-cols', String(view.grid.columns));
      setAttr(main, 'data-rows', String(view.grid.rows));
    } else {
      main.removeAttribute('data-cols');
      main.removeAttribute('data-rows');
    }
    showTiles(view.stations);
    showErrors(view.errors);
  }

  async function ask() {
    try {
      const response = await fetch('stations.json', {
        cache: 'no-store', headers: etag ? {'If-None-Match': etag} : {}});
      if (response.status === 200) {
        const view = await response.json();
        etag = response.headers.get('ETag') || '';
        if (view.generation !== generation) {
          generation = view.generation;
          refreshedAt = Date.now();
          everyMs = view.every_seconds * 1000;
        }
        showFloor(view);
      }
      document.body.toggleAttribute(
          'data-stale', everyMs > 0 && Date.now() - refreshedAt > staleIntervals * everyMs);
      document.body.toggleAttribute('data-offline', !response.ok && response.status !== 304);
    } catch (e) {
      document.body.toggleAttribute('data-offline', true); // shown until the server answers
    }
    setTimeout(ask, askEveryMs);
  }
  ask();
})();
