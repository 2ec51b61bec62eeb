// Rovarov TV guide: channel tiles from the local server, moved through with a remote's arrow keys.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const grid = $('channels');
  const player = $('player');
  let channels = [];
  let focused = 0;

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // Colours go through CSS custom properties: the page's policy allows no inline style attributes.
  function paint(node, ch) {
    node.style.setProperty('--c1', ch.colors[0]);
    node.style.setProperty('--c2', ch.colors[1]);
  }

  function bar(progress) {
    const wrap = el('div', 'bar');
    const fill = el('span');
    fill.style.width = Math.max(0, Math.min(1, progress)) * 100 + '%';
    wrap.append(fill);
    return wrap;
  }

  function tile(ch, index) {
    const button = el('button', 'tile');
    button.type = 'button';
    button.dataset.index = String(index);
    button.tabIndex = index === focused ? 0 : -1;
    button.classList.toggle('chosen', index === focused);
    button.setAttribute('aria-label', `${ch.number} ${ch.name}, nu: ${ch.now.title}`);

    const thumb = el('div', 'thumb');
    paint(thumb, ch);
    thumb.append(el('span', 'num', String(ch.number)), el('span', 'logo', ch.name));

    const info = el('div', 'info');
    info.append(el('div', 'prog', `Nu: ${ch.now.title}`), el('div', 'slot', `${ch.now.start} – ${ch.now.end}`),
      bar(ch.now.progress));

    button.append(thumb, info);
    button.addEventListener('focus', () => select(index));
    button.addEventListener('click', () => watch(index));
    button.addEventListener('mouseenter', () => button.focus({ preventScroll: true }));
    return button;
  }

  function render() {
    const hadFocus = grid.contains(document.activeElement);
    grid.replaceChildren(...channels.map(tile));
    const upcoming = $('upcoming');
    upcoming.replaceChildren(...channels.map((ch) => {
      const li = el('li');
      li.append(el('span', 't', ch.next.start), el('span', 'n', `${ch.name} · ${ch.next.title}`));
      return li;
    }));
    showDetail();
    if (hadFocus) tiles()[focused]?.focus({ preventScroll: true });
  }

  function showDetail() {
    const ch = channels[focused];
    if (!ch) return;
    const block = (label, title, when) => {
      const div = el('div', 'block');
      div.append(el('div', 'label', label), el('div', 'title', title), el('div', 'when', when));
      return div;
    };
    $('detail').replaceChildren(
      block(`Nu op ${ch.name}`, ch.now.title, `${ch.now.start} – ${ch.now.end}`),
      block('Daarna', ch.next.title, `vanaf ${ch.next.start}`),
    );
  }

  const tiles = () => Array.from(grid.querySelectorAll('.tile'));

  function select(index) {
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
    let next = focused + dx + dy * cols;
    if (dx !== 0 && Math.floor(next / cols) !== Math.floor(focused / cols)) return;
    if (next < 0 || next >= channels.length) return;
    tiles()[next].focus();
  }

  function watch(index) {
    const ch = channels[index];
    if (!ch) return;
    focused = index;
    paint(player, ch);
    $('player-channel').textContent = `${ch.number} · ${ch.name}`;
    $('player-title').textContent = ch.now.title;
    $('player-time').textContent = `${ch.now.start} – ${ch.now.end} · Straks: ${ch.next.title}`;
    $('player-bar').style.width = Math.max(0, Math.min(1, ch.now.progress)) * 100 + '%';
    player.hidden = false;
  }

  function closePlayer() {
    player.hidden = true;
    tiles()[focused]?.focus();
  }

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

  function tick() {
    const now = new Date();
    $('time').textContent = now.toLocaleTimeString('nl-NL', { hour: '2-digit', minute: '2-digit' });
    $('date').textContent = now.toLocaleDateString('nl-NL', { weekday: 'long', day: 'numeric', month: 'long' });
  }

  async function load() {
    const response = await fetch('api/channels', { cache: 'no-store' });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    channels = (await response.json()).channels;
    focused = Math.min(focused, Math.max(0, channels.length - 1));
    render();
  }

  tick();
  setInterval(tick, 1000);
  load()
    .then(() => {
      tiles()[focused]?.focus({ preventScroll: true });
      document.body.dataset.ready = 'true';
      // The guide moves on with the clock.
      setInterval(() => load().catch(() => {}), 30000);
    })
    .catch(() => {
      grid.replaceChildren(el('p', 'status', 'De zenders konden niet worden geladen.'));
      document.body.dataset.ready = 'error';
    });
})();
