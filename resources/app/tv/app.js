// Rovarov TV guide: channel tiles moved through with a remote's arrow keys. The server sends the
// first screen already drawn, with its data in the grid's data-guide attribute; this script
// brings it to life and keeps it current, changing only what has changed. An idle guide wakes
// once a minute: the clock, the progress bars, and a new list only when a programme has ended.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const grid = $('channels');
  const player = $('player');
  let channels = [];
  let focused = 0;

  const setText = (node, text) => {
    if (node && node.textContent !== text) node.textContent = text;
  };

  const tiles = () => Array.from(grid.querySelectorAll('.tile'));

  // Minutes since midnight, with seconds as a fraction.
  const minuteOfDay = (now) => now.getHours() * 60 + now.getMinutes() + now.getSeconds() / 60;
  const minutes = (hhmm) => Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3, 5));

  // Where the programme stands now, from its slot (slots may run past midnight).
  function progress(ch, now) {
    const start = minutes(ch.now.start);
    let end = minutes(ch.now.end);
    let at = minuteOfDay(now);
    if (end <= start) end += 1440;
    if (at < start) at += 1440;
    return { fraction: Math.max(0, Math.min(1, (at - start) / (end - start))), ended: at >= end };
  }

  function setWidth(node, fraction) {
    const width = `${Math.round(fraction * 1000) / 10}%`;
    if (node && node.style.width !== width) node.style.width = width;
  }

  function showDetail() {
    const ch = channels[focused];
    const blocks = $('detail').querySelectorAll('.block');
    if (!ch || blocks.length < 2) return;
    const fill = (block, label, title, when) => {
      setText(block.querySelector('.label'), label);
      setText(block.querySelector('.title'), title);
      setText(block.querySelector('.when'), when);
    };
    fill(blocks[0], `Nu op ${ch.name}`, ch.now.title, `${ch.now.start} – ${ch.now.end}`);
    fill(blocks[1], 'Daarna', ch.next.title, `vanaf ${ch.next.start}`);
  }

  // A new list into the page as drawn; the channels themselves never change while we run.
  function update(fresh) {
    const all = tiles();
    if (fresh.length !== all.length || fresh.some((ch, i) => ch.id !== channels[i]?.id)) {
      location.reload();
      return;
    }
    channels = fresh;
    const items = $('upcoming').children;
    const now = new Date();
    channels.forEach((ch, i) => {
      const tile = all[i];
      const label = `${ch.number} ${ch.name}, nu: ${ch.now.title}`;
      if (tile.getAttribute('aria-label') !== label) tile.setAttribute('aria-label', label);
      setText(tile.querySelector('.prog'), `Nu: ${ch.now.title}`);
      setText(tile.querySelector('.slot'), `${ch.now.start} – ${ch.now.end}`);
      setWidth(tile.querySelector('.bar span'), progress(ch, now).fraction);
      const item = items[i];
      if (item) {
        setText(item.querySelector('.t'), ch.next.start);
        setText(item.querySelector('.n'), `${ch.name} · ${ch.next.title}`);
      }
    });
    showDetail();
  }

  function select(index) {
    if (index === focused && tiles()[index]?.classList.contains('chosen')) return;
    focused = index;
    tiles().forEach((t, i) => {
      t.tabIndex = i === index ? 0 : -1;
      t.classList.toggle('chosen', i === index);
    });
    showDetail();
  }

  // Columns as laid out now, so the arrow keys follow the grid at any window size.
  function columns() {
    const all = tiles();
    if (all.length === 0) return 1;
    const top = all[0].offsetTop;
    const n = all.findIndex((t) => t.offsetTop !== top);
    return n < 0 ? all.length : n;
  }

  function move(dx, dy) {
    const cols = columns();
    const next = focused + dx + dy * cols;
    if (dx !== 0 && Math.floor(next / cols) !== Math.floor(focused / cols)) return;
    if (next < 0 || next >= channels.length) return;
    tiles()[next].focus();
  }

  // Colours go through CSS custom properties: the page's policy allows no inline style attributes.
  function watch(index) {
    const ch = channels[index];
    if (!ch) return;
    focused = index;
    player.style.setProperty('--c1', ch.colors[0]);
    player.style.setProperty('--c2', ch.colors[1]);
    $('player-channel').textContent = `${ch.number} · ${ch.name}`;
    $('player-title').textContent = ch.now.title;
    $('player-time').textContent = `${ch.now.start} – ${ch.now.end} · Straks: ${ch.next.title}`;
    setWidth($('player-bar'), progress(ch, new Date()).fraction);
    player.hidden = false;
  }

  function closePlayer() {
    player.hidden = true;
    tiles()[focused]?.focus();
  }

  const tileOf = (event) => event.target.closest?.('.tile');
  grid.addEventListener('focusin', (event) => {
    const tile = tileOf(event);
    if (tile) select(Number(tile.dataset.index));
  });
  grid.addEventListener('click', (event) => {
    const tile = tileOf(event);
    if (tile) watch(Number(tile.dataset.index));
  });
  grid.addEventListener('mouseover', (event) => {
    const tile = tileOf(event);
    if (tile && tile !== document.activeElement) tile.focus({ preventScroll: true });
  });

  document.addEventListener('keydown', (event) => {
    const back = ['Escape', 'Backspace', 'BrowserBack', 'GoBack'].includes(event.key);
    if (!player.hidden) {
      if (back || event.key === 'Enter') { closePlayer(); event.preventDefault(); }
      return;
    }
    const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (steps[event.key]) {
      if (!grid.contains(document.activeElement)) tiles()[focused]?.focus();
      else move(...steps[event.key]);
      event.preventDefault();
    } else if (event.key === 'Enter' && grid.contains(document.activeElement)) {
      watch(focused);
      event.preventDefault();
    }
  });

  async function load() {
    const response = await fetch('api/channels', { cache: 'no-store' });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    update((await response.json()).channels);
  }

  const untilNextMinute = () => {
    const now = new Date();
    return 60_000 - (now.getSeconds() * 1000 + now.getMilliseconds()) + 50;
  };

  // One formatter of each kind for the page's life: toLocale…String makes a new one, with its
  // native ICU state, on every call, and an idle page's collector is in no hurry to free them
  // (the web process grew by megabytes an hour on a clock that ticked with them).
  let formats;

  // Once a minute, just after it turns. The page came with the clock and the bars as they were
  // when it was answered, so the first tick waits for the next minute (and the engine's Intl,
  // slow to set up, stays out of the first frame's way).
  function tick() {
    const now = new Date();
    formats ||= {
      time: new Intl.DateTimeFormat('nl-NL', { hour: '2-digit', minute: '2-digit' }),
      date: new Intl.DateTimeFormat('nl-NL', { weekday: 'long', day: 'numeric', month: 'long' }),
    };
    setText($('time'), formats.time.format(now));
    setText($('date'), formats.date.format(now));
    let ended = false;
    tiles().forEach((tile, i) => {
      const state = channels[i] && progress(channels[i], now);
      if (!state) return;
      setWidth(tile.querySelector('.bar span'), state.fraction);
      ended ||= state.ended;
    });
    if (ended) load().catch(() => {});
    setTimeout(tick, untilNextMinute());
  }

  try {
    channels = JSON.parse(grid.dataset.guide || '[]');
  } catch {
    channels = [];
  }
  if (channels.length === 0 || tiles().length !== channels.length) {
    grid.replaceChildren(Object.assign(document.createElement('p'), {
      className: 'status', textContent: 'De zenders konden niet worden geladen.' }));
    document.body.dataset.ready = 'error';
    return;
  }
  focused = Math.max(0, tiles().findIndex((t) => t.classList.contains('chosen')));
  setTimeout(tick, untilNextMinute());
  tiles()[focused]?.focus({ preventScroll: true });
  document.body.dataset.ready = 'true';
})();
