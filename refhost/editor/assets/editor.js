// The material editor page: draws every plug-in instance's panel from
// /api/panels, sends each edit to /api/value and shows the progressive
// renders of /api/image. Plain script, no build step.
'use strict';

const state = {
  data: null,        // the /api/panels answer
  current: 0,        // index of the instance shown
  tabs: {},          // "instance/group id" -> selected page index
  choice: {},        // "instance/pop-up id" -> entry index shown
  fields: new Map(), // control id -> {control, element, extra}
};

const $ = (id) => document.getElementById(id);

function status(text, error) {
  const s = $('status');
  s.textContent = text || '';
  s.className = error ? 'error' : '';
}

async function api(path, body) {
  const init = body === undefined ? {} : {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)};
  const r = await fetch(path, init);
  let json = null;
  try { json = await r.json(); } catch (e) { json = {error: r.statusText}; }
  if (!r.ok) throw new Error(json && json.error ? json.error : r.statusText);
  return json;
}

// Linear RGB (0..1) <-> "#rrggbb" in sRGB, for the colour pickers.
function toSrgb(v) {
  v = Math.min(1, Math.max(0, v));
  return v <= 0.0031308 ? v * 12.92 : 1.055 * Math.pow(v, 1 / 2.4) - 0.055;
}
function toLinear(v) { return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); }
function hexOf(rgb) {
  return '#' + rgb.map((c) => Math.round(toSrgb(c) * 255).toString(16).padStart(2, '0')).join('');
}
function rgbOf(hex) {
  return [1, 3, 5].map((i) => Number(toLinear(parseInt(hex.substr(i, 2), 16) / 255).toFixed(4)));
}

function isPercent(c) { return c.type === 'percent'; }
function shownNumber(c, v) { return isPercent(c) ? Number((v * 100).toFixed(4)) : v; }
function typedNumber(c, v) { return isPercent(c) ? v / 100 : v; }

// The value a control shows now: for controls beside a shared pop-up, the
// value under the entry that pop-up shows.
function entryIndex(c) {
  const key = state.current + '/' + c.per_control;
  if (state.choice[key] !== undefined) return state.choice[key];
  const popup = findControl(c.per_control);
  return popup ? popup.value : 0;
}
function currentValue(c) {
  if (c.per) {
    const v = c.values[entryIndex(c)] || {};
    return {value: v.value, entry: v.entry, keys: v.keys};
  }
  return {value: c.value, entry: c.entry, keys: c.keys};
}
function nameFor(c) { return c.per ? c.per[entryIndex(c)] + '/' + c.name : c.name; }

function findControl(id, nodes) {
  nodes = nodes || state.data.instances[state.current].layout;
  for (const n of nodes) {
    if (n.control === id) return n;
    if (n.members) { const f = findControl(id, n.members); if (f) return f; }
  }
  return null;
}
function sharedChoice(c) {
  const inst = state.data.instances[state.current];
  return inst.choices.find((ch) => {
    const first = findControl(ch.control);
    return first && first.label === c.label && c.choices && c.choices.length === ch.entries.length;
  });
}

function keysText(keys) {
  return 'keyed: ' + keys.map((k) => k[0] + ' s \u2192 ' + JSON.stringify(k[1]) + (k[2] ? ' (' + k[2] + ')' : '')).join(', ');
}

async function send(c, value) {
  const inst = state.data.instances[state.current];
  try {
    const r = await api('/api/value', {place: inst.place, control: nameFor(c), value: value});
    if (r.instance) {
      state.data.instances[state.current] = r.instance;
      state.data.changed = true;
    }
    state.data.generation = r.generation;
    document.body.dataset.generation = r.generation;
    state.asked = performance.now();
    status('');
  } catch (e) {
    status(e.message, true);
  }
  fill();
  showChanged();
}

function makeField(c, uid) {
  const row = document.createElement('div');
  row.className = 'row' + (c.per ? ' per' : '');
  const label = document.createElement('label');
  label.textContent = c.label;
  label.htmlFor = uid;
  label.title = c.name + (c.per ? ' (per ' + c.per[0] + ' .. ' + c.per[c.per.length - 1] + ')' : '');
  row.appendChild(label);
  let el;
  const extra = document.createElement('span');
  extra.className = 'range';
  if (c.type === 'pop-up' || c.type === 'choice') {
    el = document.createElement('select');
    (c.choices || []).forEach((t, i) => { const o = document.createElement('option'); o.value = i; o.textContent = t; el.appendChild(o); });
    el.addEventListener('change', () => {
      const ch = sharedChoice(c);
      if (ch) state.choice[state.current + '/' + ch.control] = Number(el.value);
      const text = c.choices[Number(el.value)];
      send(c, text.includes('\ufffd') ? Number(el.value) : text);
    });
  } else if (c.type === 'check box') {
    el = document.createElement('input');
    el.type = 'checkbox';
    el.addEventListener('change', () => send(c, el.checked));
  } else if (c.type === 'button') {
    el = document.createElement('button');
    el.type = 'button';
    el.textContent = 'Press';
    el.addEventListener('click', () => send(c, true));
  } else if (c.type === 'colour') {
    el = document.createElement('input');
    el.type = 'color';
    el.addEventListener('change', () => send(c, rgbOf(el.value)));
  } else {
    el = document.createElement('input');
    el.type = 'number';
    if (c.min !== undefined) { el.min = shownNumber(c, c.min); el.max = shownNumber(c, c.max); }
    el.step = c.type === 'whole number' ? 1 : 'any';
    el.addEventListener('change', () => {
      if (el.value === '' || !isFinite(Number(el.value))) { fill(); return; }
      let v = typedNumber(c, Number(el.value));
      if (c.type === 'whole number') v = Math.round(v);
      send(c, v);
    });
    if (c.min !== undefined) extra.textContent = shownNumber(c, c.min) + ' \u2013 ' + shownNumber(c, c.max) + (isPercent(c) ? ' %' : '');
    if (c.unit && !isPercent(c)) extra.textContent += ' ' + c.unit;
  }
  el.id = uid;
  el.dataset.name = c.name;
  row.appendChild(el);
  row.appendChild(extra);
  state.fields.set(c.control, {control: c, element: el, extra: extra});
  return row;
}

function fill() {
  const inst = state.data.instances[state.current];
  for (const [id, f] of state.fields) {
    const c = findControl(id) || f.control;
    f.control = c;
    const v = currentValue(c);
    const el = f.element;
    if (c.type === 'pop-up' || c.type === 'choice') {
      const ch = sharedChoice(c);
      const i = ch && state.choice[state.current + '/' + ch.control] !== undefined ? state.choice[state.current + '/' + ch.control] : v.value;
      el.value = String(i);
    } else if (c.type === 'check box') {
      el.checked = !!v.value;
    } else if (c.type === 'colour') {
      if (Array.isArray(v.value)) el.value = hexOf(v.value);
    } else if (c.type !== 'button') {
      if (typeof v.value === 'number') el.value = String(Number(shownNumber(c, v.value).toPrecision(6)));
    }
    if (v.keys) {
      el.disabled = true;
      f.extra.textContent = keysText(v.keys);
      f.extra.className = 'keys';
    }
  }
  $('panel-description').textContent = inst.description;
}

function tabRow(node, depth, key, container) {
  const list = document.createElement('div');
  list.setAttribute('role', 'tablist');
  list.className = 'tabs' + depth;
  const pages = document.createElement('div');
  const selected = state.tabs[key] || 0;
  const buttons = [];
  node.members.forEach((m, i) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.setAttribute('role', 'tab');
    b.textContent = m.label || ('Page ' + (i + 1));
    b.setAttribute('aria-selected', i === selected ? 'true' : 'false');
    b.tabIndex = i === selected ? 0 : -1;
    b.addEventListener('click', () => { state.tabs[key] = i; drawPanel(); document.querySelector('[data-tabkey="' + key + '"] [aria-selected="true"]').focus(); });
    b.addEventListener('keydown', (e) => {
      const step = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
      if (!step) return;
      e.preventDefault();
      buttons[(i + step + buttons.length) % buttons.length].click();
    });
    buttons.push(b);
    list.appendChild(b);
  });
  list.dataset.tabkey = key;
  container.appendChild(list);
  const page = node.members[selected];
  if (page) {
    const panel = document.createElement('div');
    panel.setAttribute('role', 'tabpanel');
    panel.setAttribute('aria-label', page.label || '');
    (page.members || [page]).forEach((m) => drawNode(m, depth + 1, panel));
    pages.appendChild(panel);
  }
  container.appendChild(pages);
}

function drawNode(node, depth, container) {
  if (node.control !== undefined) {
    container.appendChild(makeField(node, 'c' + state.current + '-' + node.control));
    return;
  }
  if (node.tabs) { tabRow(node, depth, state.current + '/' + node.group, container); return; }
  const box = node.label ? document.createElement('fieldset') : document.createElement('div');
  if (node.label) { const l = document.createElement('legend'); l.textContent = node.label; box.appendChild(l); }
  node.members.forEach((m) => drawNode(m, depth, box));
  container.appendChild(box);
}

function drawPanel() {
  const inst = state.data.instances[state.current];
  const root = $('panel');
  root.textContent = '';
  state.fields.clear();
  const h = document.createElement('h2');
  h.textContent = (inst.panel || inst.server) + ' \u2014 ' + inst.owner;
  root.appendChild(h);
  const d = document.createElement('p');
  d.className = 'description';
  d.id = 'panel-description';
  root.appendChild(d);
  if (!inst.panel) { d.textContent = inst.description + ' (no panel: it takes no values)'; return; }
  inst.layout.forEach((n) => drawNode(n, 1, root));
  fill();
}

function drawInstances() {
  const ul = $('instances');
  ul.textContent = '';
  state.data.instances.forEach((inst, i) => {
    const li = document.createElement('li');
    const b = document.createElement('button');
    b.type = 'button';
    b.setAttribute('aria-selected', i === state.current ? 'true' : 'false');
    b.textContent = inst.server;
    const s = document.createElement('small');
    s.textContent = inst.owner;
    b.appendChild(s);
    b.addEventListener('click', () => select(i));
    li.appendChild(b);
    ul.appendChild(li);
  });
}

async function select(i) {
  state.current = i;
  drawInstances();
  drawPanel();
  const inst = state.data.instances[i];
  const m = inst.kind === 'shader' && /^surface "(.*)"( of object ".*")?$/.exec(inst.owner);
  if (m && state.data.surfaces.includes(m[1]) && $('preview-surface').value !== m[1]) {
    $('preview-surface').value = m[1];
    try { await api('/api/view', {surface: m[1]}); } catch (e) { status(e.message, true); }
  }
}

function showChanged() { $('changed').textContent = state.data.changed ? 'unsaved changes' : 'saved'; }

async function save() {
  try {
    const r = await api('/api/save', {});
    state.data.changed = false;
    showChanged();
    status('Saved ' + r.saved);
  } catch (e) {
    status('Save failed: ' + e.message, true);
  }
}

async function poll(view) {
  const canvas = $(view);
  const note = $(view + '-note');
  const scratch = document.createElement('canvas');
  let after = 0;
  for (;;) {
    let r;
    try {
      r = await fetch('/api/image?view=' + view + '&after=' + after + '&wait=5000');
    } catch (e) {
      await new Promise((ok) => setTimeout(ok, 1000));
      continue;
    }
    if (r.status !== 200) { if (r.status !== 204) await new Promise((ok) => setTimeout(ok, 1000)); continue; }
    const w = Number(r.headers.get('X-Width')), h = Number(r.headers.get('X-Height'));
    const pixels = new Uint8ClampedArray(await r.arrayBuffer());
    after = Number(r.headers.get('X-Seq'));
    if (pixels.length !== w * h * 4) continue;
    scratch.width = w;
    scratch.height = h;
    scratch.getContext('2d').putImageData(new ImageData(pixels, w, h), 0, 0);
    if (view === 'scene') {
      const vw = state.data ? state.data.view.width : w;
      canvas.width = vw;
      canvas.height = Math.round(vw * h / w);
    }
    const ctx = canvas.getContext('2d');
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(scratch, 0, 0, canvas.width, canvas.height);
    const pass = r.headers.get('X-Pass'), passes = r.headers.get('X-Passes');
    const latency = Number(r.headers.get('X-Latency-Ms'));
    canvas.dataset.seq = after;
    canvas.dataset.generation = r.headers.get('X-Generation');
    canvas.dataset.pass = pass;
    canvas.dataset.passes = passes;
    if (latency >= 0) canvas.dataset.latency = latency;
    const last = canvas.dataset.latency;
    note.textContent = 'pass ' + pass + ' of ' + passes + ', ' + w + ' \u00d7 ' + h +
      (last !== undefined ? '; last change: first image after ' + Number(last).toFixed(0) + ' ms' : '');
  }
}

async function start() {
  try {
    state.data = await api('/api/panels');
  } catch (e) {
    status('Cannot read the panels: ' + e.message, true);
    return;
  }
  $('scene-name').textContent = state.data.scene;
  document.body.dataset.generation = state.data.generation;
  document.title = state.data.scene + ' \u2014 ZEL material editor';
  const sel = $('preview-surface');
  state.data.surfaces.forEach((s) => { const o = document.createElement('option'); o.textContent = s; sel.appendChild(o); });
  sel.value = state.data.preview.surface;
  $('preview-shape').value = state.data.preview.shape;
  const widths = $('view-width');
  if (![...widths.options].some((o) => o.textContent === String(state.data.view.width))) {
    const o = document.createElement('option');
    o.textContent = String(state.data.view.width);
    widths.appendChild(o);
  }
  widths.value = String(state.data.view.width);
  const view = (body) => api('/api/view', body).catch((e) => status(e.message, true));
  sel.addEventListener('change', () => view({surface: sel.value}));
  $('preview-shape').addEventListener('change', () => view({shape: $('preview-shape').value}));
  $('view-width').addEventListener('change', () => {
    state.data.view.width = Number($('view-width').value);
    view({width: Number($('view-width').value)});
  });
  $('save').addEventListener('click', save);
  document.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key === 's') { e.preventDefault(); save(); }
  });
  showChanged();
  drawInstances();
  drawPanel();
  poll('preview');
  poll('scene');
}

start();
