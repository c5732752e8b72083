// The definitions editor: speaks to the qeldef ui server of its own address only. Every text that
// comes from a document is put into the page as text (textContent), never as markup.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const pageSize = 200;
const levelNames = ['system', 'user', 'project'];

const state = {
  definitions: [],
  definition: '',
  level: '',          // the tab: '' for all levels together
  readOnly: false,
  allowSystem: false,
  documents: {},
  root: null,
  selected: null,     // {id, path, place}
  expanded: new Set(),
  filter: '',
  staged: {},         // level -> {base, edits: [], changes}
  decisions: {},      // level -> {id or '': 'ours' | 'theirs'}
  dragged: null,
};

const $ = (id) => document.getElementById(id);

function element(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (key === 'class') node.className = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(typeof child === 'string' || typeof child === 'number' ? document.createTextNode(String(child)) : child);
  }
  return node;
}

function say(text) {
  $('status').textContent = text;
}

async function api(path, body) {
  const options = { headers: { 'X-Qel-Token': token } };
  if (body !== undefined) {
    options.method = 'POST';
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  let answer = null;
  try {
    answer = await response.json();
  } catch (error) {
    answer = { error: 'the editor gave no answer (' + response.status + ')' };
  }
  if (!response.ok) {
    const failure = new Error(answer.error || String(response.status));
    failure.status = response.status;
    throw failure;
  }
  return answer;
}

function query(parameters) {
  const search = new URLSearchParams();
  for (const [key, value] of parameters) search.append(key, value);
  return search.toString();
}

function pathKey(path) {
  return JSON.stringify(path);
}

function standingText(place) {
  let text = place.level;
  if (place.overrides.length) text += '; overrides ' + place.overrides.join(', ');
  if (place.overriddenBy) text += '; overridden by ' + place.overriddenBy;
  return text;
}

function stagedIds() {
  const ids = new Set();
  for (const level of Object.keys(state.staged)) {
    for (const edit of state.staged[level].edits) {
      ids.add(edit.id);
      if (edit.to) ids.add(edit.to);
    }
  }
  return ids;
}

// One tree item: its row, and its children once it is open.
function treeItem(place, path, depth) {
  const hasChildren = place.children > 0 || (place.found && place.found.length > 0);
  const item = element('li', { role: 'treeitem', 'aria-level': depth, 'aria-selected': 'false', tabindex: '-1' });
  item.qel = { place, path };
  const toggle = element('span', { class: 'toggle', 'aria-hidden': 'true' }, hasChildren ? '▸' : '');
  const classes = ['row'];
  if (place.overriddenBy) classes.push('overridden');
  if (place.match) classes.push('match');
  const row = element('div', { class: classes.join(' '), draggable: state.readOnly ? 'false' : 'true' },
    toggle,
    element('span', { class: 'item-id' }, place.id),
    place.name ? element('span', { class: 'item-name' }, place.name) : null,
    place.description ? element('span', { class: 'item-description' }, '— ' + place.description) : null,
    element('span', { class: 'badge level-' + place.level }, place.level),
    place.overrides.length || place.overriddenBy ? element('span', { class: 'standing' }, standingText(place)) : null,
    stagedIds().has(place.id) ? element('span', { class: 'staged-mark' }, 'staged') : null);
  item.append(row);
  toggle.addEventListener('click', (event) => { event.stopPropagation(); toggleOpen(item); });
  row.addEventListener('click', () => select(item, true));
  row.addEventListener('dragstart', (event) => {
    state.dragged = item.qel;
    event.dataTransfer.setData('text/plain', place.id);
    event.dataTransfer.effectAllowed = 'move';
  });
  row.addEventListener('dragover', (event) => {
    if (state.dragged && state.dragged.place.id !== place.id) {
      event.preventDefault();
      row.classList.add('drop');
    }
  });
  row.addEventListener('dragleave', () => row.classList.remove('drop'));
  row.addEventListener('drop', (event) => {
    event.preventDefault();
    row.classList.remove('drop');
    if (state.dragged) stageMove(state.dragged, path);
    state.dragged = null;
  });
  if (hasChildren) item.setAttribute('aria-expanded', 'false');
  if (place.found && place.found.length) {
    const group = element('ul', { role: 'group' });
    for (const child of place.found) group.append(treeItem(child, path.concat([child.id]), depth + 1));
    item.append(group);
    item.setAttribute('aria-expanded', 'true');
    toggle.textContent = '▾';
  }
  return item;
}

async function childrenLoad(path, offset) {
  const parameters = [['definition', state.definition], ['offset', offset], ['limit', pageSize]];
  for (const id of path) parameters.push(['path', id]);
  if (state.level) parameters.push(['level', state.level]);
  return api('/api/children?' + query(parameters));
}

// Fills `group` with the children of `path`, a page at a time.
async function groupFill(group, path, depth, offset) {
  const answer = await childrenLoad(path, offset);
  state.documents = answer.documents || state.documents;
  for (const place of answer.children) {
    const child = treeItem(place, path.concat([place.id]), depth);
    group.append(child);
    if (state.expanded.has(pathKey(child.qel.path)) && place.children > 0) await open(child);
  }
  const shown = offset + answer.children.length;
  if (shown < answer.total) {
    const more = element('li', { role: 'none', class: 'more' });
    const button = element('button', { type: 'button' }, 'Show ' + Math.min(pageSize, answer.total - shown) + ' more of ' + (answer.total - shown));
    button.addEventListener('click', async () => {
      more.remove();
      await groupFill(group, path, depth, shown);
    });
    more.append(button);
    group.append(more);
  }
  return answer;
}

async function open(item) {
  if (item.getAttribute('aria-expanded') !== 'false') return;
  item.setAttribute('aria-expanded', 'true');
  item.querySelector('.toggle').textContent = '▾';
  state.expanded.add(pathKey(item.qel.path));
  let group = item.querySelector(':scope > ul');
  if (!group) {
    group = element('ul', { role: 'group' });
    item.append(group);
    try {
      await groupFill(group, item.qel.path, item.qel.path.length + 1, 0);
    } catch (error) {
      say(error.message);
    }
  }
  group.hidden = false;
}

function close(item) {
  if (item.getAttribute('aria-expanded') !== 'true') return;
  item.setAttribute('aria-expanded', 'false');
  item.querySelector('.toggle').textContent = '▸';
  state.expanded.delete(pathKey(item.qel.path));
  const group = item.querySelector(':scope > ul');
  if (group) group.hidden = true;
}

function toggleOpen(item) {
  if (item.getAttribute('aria-expanded') === 'true') close(item);
  else open(item);
}

function visibleItems() {
  return Array.from($('tree').querySelectorAll('[role="treeitem"]')).filter((item) => item.offsetParent !== null);
}

function focusItem(item) {
  for (const other of $('tree').querySelectorAll('[role="treeitem"][tabindex="0"]')) other.setAttribute('tabindex', '-1');
  item.setAttribute('tabindex', '0');
  item.focus();
}

function select(item, focus) {
  for (const other of $('tree').querySelectorAll('[aria-selected="true"]')) other.setAttribute('aria-selected', 'false');
  item.setAttribute('aria-selected', 'true');
  if (focus) focusItem(item);
  state.selected = { id: item.qel.place.id, path: item.qel.path, place: item.qel.place };
  detailsShow(true);
}

$('tree').addEventListener('keydown', (event) => {
  const items = visibleItems();
  const current = event.target.closest('[role="treeitem"]');
  if (!current || !items.length) return;
  const index = items.indexOf(current);
  let next = null;
  switch (event.key) {
    case 'ArrowDown': next = items[Math.min(index + 1, items.length - 1)]; break;
    case 'ArrowUp': next = items[Math.max(index - 1, 0)]; break;
    case 'Home': next = items[0]; break;
    case 'End': next = items[items.length - 1]; break;
    case 'ArrowRight':
      if (current.getAttribute('aria-expanded') === 'false') open(current);
      else if (current.getAttribute('aria-expanded') === 'true') next = current.querySelector('[role="treeitem"]');
      break;
    case 'ArrowLeft':
      if (current.getAttribute('aria-expanded') === 'true') close(current);
      else next = current.parentElement.closest('[role="treeitem"]');
      break;
    case 'Enter':
    case ' ':
      select(current, true);
      $('edit-name').focus();
      break;
    default:
      return;
  }
  event.preventDefault();
  if (next) select(next, true);
});

// Shows the selected item; `boForm` fills the edit fields with its values too, which a reading
// of the tree after a save elsewhere leaves as the person typed them.
function detailsShow(boForm) {
  const details = $('details');
  details.replaceChildren();
  const selected = state.selected;
  if (!selected) {
    details.append(element('p', { class: 'muted' }, 'Select an item in the tree.'));
    $('edit-form').hidden = true;
    return;
  }
  const place = selected.place;
  const list = element('dl', { class: 'details' },
    element('dt', {}, 'Id'), element('dd', {}, place.id),
    element('dt', {}, 'Name'), element('dd', {}, place.name),
    element('dt', {}, 'Description'), element('dd', {}, place.description),
    element('dt', {}, 'Level'), element('dd', {}, standingText(place)),
    element('dt', {}, 'Document'), element('dd', {}, state.documents[place.level] || ''),
    element('dt', {}, 'Place'), element('dd', {}, [state.root ? state.root.id : ''].concat(selected.path).join(' / ')));
  details.append(list);
  const versions = element('table', {}, element('tr', {}, element('th', {}, 'Level'), element('th', {}, 'Name'), element('th', {}, 'Description')));
  for (const level of levelNames) {
    const version = place.versions[level];
    if (version) versions.append(element('tr', {}, element('td', { class: 'level-' + level }, level), element('td', {}, version.name), element('td', {}, version.description)));
  }
  details.append(element('h3', {}, 'At each level'), versions);
  $('edit-form').hidden = state.readOnly;
  if (!boForm) return;
  $('edit-name').value = place.name;
  $('edit-description').value = place.description;
  $('move-parent').value = selected.path.length > 1 ? selected.path[selected.path.length - 2] : '';
  $('rename-to').value = '';
}

// Reads the tree again, one reading at a time: a reading asked for meanwhile runs once more
// after it, and the places opened meanwhile are opened again.
let treeReading = null;
let treeAgain = false;
async function treeLoad() {
  if (treeReading) {
    treeAgain = true;
    return treeReading;
  }
  document.body.dataset.reading = 'true';
  treeReading = (async () => {
    do {
      treeAgain = false;
      await treeLoadOnce();
    } while (treeAgain);
  })();
  try {
    await treeReading;
  } finally {
    treeReading = null;
    delete document.body.dataset.reading;
  }
}

async function treeLoadOnce() {
  const tree = $('tree');
  const fresh = element('ul');
  try {
    if (state.filter) {
      const parameters = [['definition', state.definition], ['q', state.filter]];
      if (state.level) parameters.push(['level', state.level]);
      const answer = await api('/api/search?' + query(parameters));
      for (const place of answer.tree) fresh.append(treeItem(place, [place.id], 1));
      say(answer.matches + (answer.matches === 1 ? ' item matches' : ' items match') + (answer.truncated ? ' (the first ones shown)' : ''));
    } else {
      const answer = await groupFill(fresh, [], 1, 0);
      state.root = answer.root;
    }
  } catch (error) {
    say(error.message);
  }
  tree.replaceChildren(...fresh.childNodes);
  rootRowShow();
  // The selection as it is now: the person may have chosen another item during the reading.
  const selectedKey = state.selected ? pathKey(state.selected.path) : null;
  let focusable = null;
  for (const item of tree.querySelectorAll('[role="treeitem"]')) {
    if (selectedKey && pathKey(item.qel.path) === selectedKey) {
      item.setAttribute('aria-selected', 'true');
      state.selected.place = item.qel.place;
      focusable = item;
    }
  }
  focusable = focusable || tree.querySelector('[role="treeitem"]');
  if (focusable) focusable.setAttribute('tabindex', '0');
  for (const item of Array.from(tree.querySelectorAll('[role="treeitem"][aria-expanded="false"]'))) {
    if (state.expanded.has(pathKey(item.qel.path))) await open(item);
  }
  detailsShow(false);
}

function rootRowShow() {
  const row = $('root-row');
  row.replaceChildren();
  if (!state.root) return;
  row.append(element('span', { class: 'item-id' }, state.root.id), ' ',
    element('span', { class: 'item-name' }, state.root.name), ' ',
    element('span', { class: 'item-description' }, state.root.description ? '— ' + state.root.description : ''));
  $('add-top-form').hidden = state.readOnly;
}

$('root-row').addEventListener('dragover', (event) => { if (state.dragged) { event.preventDefault(); $('root-row').classList.add('drop'); } });
$('root-row').addEventListener('dragleave', () => $('root-row').classList.remove('drop'));
$('root-row').addEventListener('drop', (event) => {
  event.preventDefault();
  $('root-row').classList.remove('drop');
  if (state.dragged) stageMove(state.dragged, []);
  state.dragged = null;
});

// Staging: each level keeps the base the server took when its first edit was staged, its edits,
// and the diff they make to it.
function editLevel() {
  return $('edit-level').value;
}

async function stage(level, edit) {
  if (!state.staged[level]) {
    const answer = await api('/api/base', { definition: state.definition, level });
    state.staged[level] = { base: answer.base, edits: [], changes: null };
  }
  const entry = state.staged[level];
  entry.edits.push(edit);
  try {
    const preview = await api('/api/preview', { base: entry.base, edits: entry.edits });
    entry.changes = preview.changes;
    say('Staged for the ' + level + ' level: ' + describeEdit(edit));
  } catch (error) {
    entry.edits.pop();
    say('Not staged: ' + error.message);
    if (!entry.edits.length) delete state.staged[level];
  }
  stagedShow();
  treeMarks();
}

function treeMarks() {
  const ids = stagedIds();
  for (const item of $('tree').querySelectorAll('[role="treeitem"]')) {
    const row = item.querySelector(':scope > .row');
    const mark = row.querySelector('.staged-mark');
    if (ids.has(item.qel.place.id) && !mark) row.append(element('span', { class: 'staged-mark' }, 'staged'));
    if (!ids.has(item.qel.place.id) && mark) mark.remove();
  }
}

function describeEdit(edit) {
  switch (edit.op) {
    case 'set': return 'change ' + edit.id;
    case 'add': return 'add ' + edit.id + (edit.path.length ? ' below ' + edit.path[edit.path.length - 1] : ' at the top');
    case 'move': return 'move ' + edit.id + (edit.path.length ? ' below ' + edit.path[edit.path.length - 1] : ' to the top');
    case 'rename': return 'give ' + edit.id + ' the id ' + edit.to;
    default: return 'remove ' + edit.id + ' with the items below it';
  }
}

function placedText(placed) {
  if (!placed) return '';
  return [placed.name, placed.description ? '— ' + placed.description : '', placed.parent ? '(below ' + placed.parent + ')' : '(at the top)'].filter(Boolean).join(' ');
}

function stagedShow() {
  const box = $('staged');
  box.replaceChildren();
  const levels = Object.keys(state.staged);
  $('save').disabled = !levels.length || state.readOnly;
  $('discard').disabled = !levels.length;
  if (!levels.length) {
    box.append(element('p', { class: 'muted' }, 'Nothing staged.'));
    return;
  }
  for (const level of levels) {
    const entry = state.staged[level];
    const block = element('div', { class: 'level-block' }, element('h3', { class: 'level-' + level }, level + ' level'));
    const edits = element('ol');
    for (const edit of entry.edits) edits.append(element('li', {}, describeEdit(edit)));
    block.append(edits);
    const table = element('table', { 'aria-label': 'What the save changes at the ' + level + ' level' },
      element('tr', {}, element('th', {}, 'Change'), element('th', {}, 'Id'), element('th', {}, 'Before'), element('th', {}, 'After')));
    const changes = entry.changes ? entry.changes.items : [];
    for (const change of changes) {
      const kind = change.change === 'changed' ? 'changed ' + change.fields.join(', ') : change.change;
      table.append(element('tr', { class: 'change-' + change.change }, element('td', {}, kind), element('td', {}, change.id), element('td', {}, placedText(change.before)), element('td', {}, placedText(change.after))));
    }
    if (entry.changes && entry.changes.definition) {
      table.append(element('tr', {}, element('td', {}, 'definition'), element('td', {}, state.definition), element('td', {}, entry.changes.definition.before.name), element('td', {}, entry.changes.definition.after.name)));
    }
    block.append(changes.length ? table : element('p', { class: 'muted' }, 'No change to the document.'));
    box.append(block);
  }
}

function resultShow(level, answer) {
  const box = element('div', { class: 'result ' + answer.status, 'data-level': level });
  box.append(element('strong', {}, level + ': ' + answer.status), ' ', answer.message || '', answer.merged ? ' (merged with what was saved meanwhile)' : '');
  if (answer.status === 'conflict') {
    const decisions = state.decisions[level] || (state.decisions[level] = {});
    for (const conflict of answer.conflicts) {
      const key = conflict.item === null ? '' : conflict.item;
      const name = 'conflict-' + level + '-' + key;
      const choice = (side, label, placed) => {
        const input = element('input', { type: 'radio', name, value: side });
        input.addEventListener('change', () => { decisions[key] = side; });
        // A side that gave the item another id shows it: the conflict names the old one.
        const renamed = placed && !placed.definition && placed.id !== conflict.item ? 'as ' + placed.id + ', ' : '';
        return element('label', {}, input, ' ' + label + ': ', placed ? (placed.definition ? placed.definition.name : renamed + placedText(placed)) : 'removed');
      };
      box.append(element('fieldset', { class: 'conflict' },
        element('legend', {}, (conflict.item === null ? 'the definition' : conflict.item) + ': ' + conflict.reason),
        element('div', { class: 'conflict-choice' }, choice('ours', 'Mine', conflict.ours), choice('theirs', 'Theirs (saved meanwhile)', conflict.theirs))));
    }
    const decide = element('button', { type: 'button', class: 'decide' }, 'Save with these decisions');
    decide.addEventListener('click', () => save());
    box.append(decide);
  }
  if (answer.status === 'locked') {
    const retry = element('button', { type: 'button', class: 'retry' }, 'Retry');
    retry.addEventListener('click', () => save());
    box.append(' ', retry);
  }
  $('results').append(box);
}

async function save() {
  const levels = Object.keys(state.staged).map((level) => ({
    level, base: state.staged[level].base, edits: state.staged[level].edits, decisions: state.decisions[level] || {},
  }));
  if (!levels.length) return;
  $('save').disabled = true;
  $('results').replaceChildren();
  try {
    const answer = await api('/api/save', { definition: state.definition, levels });
    for (const [level, result] of Object.entries(answer.levels)) {
      resultShow(level, result);
      if (result.status === 'saved' || result.status === 'unchanged') {
        delete state.staged[level];
        delete state.decisions[level];
      }
    }
    say('Save answered for ' + Object.keys(answer.levels).join(', '));
  } catch (error) {
    say('Not saved: ' + error.message);
  }
  stagedShow();
  await treeLoad();
}

function stageMove(dragged, targetPath) {
  if (state.readOnly) return;
  if (targetPath.includes(dragged.place.id)) {
    say('An item cannot move below itself');
    return;
  }
  stage(editLevel(), { op: 'move', id: dragged.place.id, path: targetPath });
}

$('edit-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const selected = state.selected;
  stage(editLevel(), { op: 'set', id: selected.id, name: $('edit-name').value, description: $('edit-description').value, path: selected.path.slice(0, -1) });
});
$('stage-add').addEventListener('click', () => {
  const id = $('add-id').value;
  if (!id) { say('An item needs an id'); return; }
  stage(editLevel(), { op: 'add', id, name: $('add-name').value, description: $('add-description').value, path: state.selected.path });
  $('add-id').value = '';
  $('add-name').value = '';
  $('add-description').value = '';
});
$('add-top-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const id = $('top-id').value;
  if (!id) { say('An item needs an id'); return; }
  stage(editLevel(), { op: 'add', id, name: $('top-name').value, description: '', path: [] });
  $('top-id').value = '';
  $('top-name').value = '';
});
// The new parent by its id: the place that the tree shows for it, found by a search.
$('stage-move').addEventListener('click', async () => {
  const parent = $('move-parent').value;
  let path = [];
  if (parent) {
    const found = await parentPath(parent);
    if (!found) { say('No item ' + parent + ' to move below'); return; }
    path = found;
  }
  stageMove(state.selected, path);
});
$('stage-rename').addEventListener('click', () => {
  const to = $('rename-to').value;
  if (!to) { say('Give the new id'); return; }
  stage(editLevel(), { op: 'rename', id: state.selected.id, to });
});
$('stage-remove').addEventListener('click', () => stage(editLevel(), { op: 'remove', id: state.selected.id }));
$('save').addEventListener('click', () => save());
$('discard').addEventListener('click', () => {
  state.staged = {};
  state.decisions = {};
  $('results').replaceChildren();
  stagedShow();
  treeMarks();
  say('Staged edits discarded');
});

async function parentPath(id) {
  const answer = await api('/api/search?' + query([['definition', state.definition], ['q', id]]));
  const walk = (places, path) => {
    for (const place of places) {
      const here = path.concat([place.id]);
      if (place.id === id) return here;
      const below = walk(place.found || [], here);
      if (below) return below;
    }
    return null;
  };
  return walk(answer.tree, []);
}

function levelChoicesShow() {
  const select = $('edit-level');
  select.replaceChildren();
  for (const level of levelNames) {
    if (level === 'system' && !state.allowSystem) continue;
    select.append(element('option', { value: level }, level));
  }
  select.value = 'user';
  $('system-warning').hidden = true;
  select.addEventListener('change', () => { $('system-warning').hidden = select.value !== 'system'; });
}

function tabsSet() {
  const tabs = Array.from(document.querySelectorAll('[role="tab"]'));
  for (const tab of tabs) {
    tab.addEventListener('click', () => tabChoose(tab));
    tab.addEventListener('keydown', (event) => {
      const index = tabs.indexOf(tab);
      let next = null;
      if (event.key === 'ArrowRight') next = tabs[(index + 1) % tabs.length];
      if (event.key === 'ArrowLeft') next = tabs[(index + tabs.length - 1) % tabs.length];
      if (event.key === 'Home') next = tabs[0];
      if (event.key === 'End') next = tabs[tabs.length - 1];
      if (next) { event.preventDefault(); next.focus(); tabChoose(next); }
    });
  }
}

function tabChoose(tab) {
  for (const other of document.querySelectorAll('[role="tab"]')) {
    other.setAttribute('aria-selected', String(other === tab));
    other.setAttribute('tabindex', other === tab ? '0' : '-1');
  }
  $('tree').setAttribute('aria-labelledby', tab.id);
  state.level = tab.dataset.level;
  if (state.level && state.level !== 'system' || (state.level === 'system' && state.allowSystem)) $('edit-level').value = state.level;
  treeLoad();
}

function definitionChoose(id) {
  state.definition = id;
  state.selected = null;
  detailsShow(true);
  state.expanded = new Set();
  state.staged = {};
  state.decisions = {};
  $('results').replaceChildren();
  stagedShow();
  const definition = state.definitions.find((entry) => entry.id === id);
  $('definition-levels').textContent = definition ? 'levels: ' + definition.levels.join(', ') : '';
  for (const tab of document.querySelectorAll('[role="tab"]')) {
    tab.disabled = Boolean(tab.dataset.level) && definition && !definition.levels.includes(tab.dataset.level);
  }
  treeLoad();
}

async function definitionsLoad() {
  const answer = await api('/api/definitions');
  state.definitions = answer.definitions;
  state.readOnly = answer.readOnly;
  state.allowSystem = answer.allowSystem;
  const mode = $('mode');
  mode.textContent = answer.readOnly ? 'read-only' : answer.allowSystem ? 'the system level may be edited' : '';
  mode.className = 'mode' + (answer.allowSystem ? ' system' : '');
  const select = $('definition');
  select.replaceChildren();
  for (const definition of answer.definitions) select.append(element('option', { value: definition.id }, definition.id));
  const unreadable = $('unreadable');
  unreadable.replaceChildren();
  unreadable.hidden = !answer.unreadable.length;
  if (answer.unreadable.length) {
    const list = element('ul');
    for (const entry of answer.unreadable) {
      list.append(element('li', {}, entry.definition + ' (' + entry.level + '): ' + entry.path + ':' + entry.line + ':' + entry.column + ': ' + entry.reason));
    }
    unreadable.append(element('strong', {}, 'Documents that cannot be read'), list);
  }
  levelChoicesShow();
  const first = answer.initial || (answer.definitions[0] && answer.definitions[0].id) || '';
  select.value = first;
  if (first) definitionChoose(first);
  else say('The level folders hold no definition');
}

// Saves by any process: the trees are read again, the staged edits stay.
function eventsListen() {
  const events = new EventSource('/api/events?token=' + encodeURIComponent(token));
  events.addEventListener('ready', () => { document.body.dataset.live = 'true'; });
  events.addEventListener('change', async (event) => {
    const change = JSON.parse(event.data);
    if (change.definition !== state.definition) return;
    await treeLoad();
    say('Saved elsewhere: ' + change.definition + ' (' + change.levels.join(', ') + ')');
    document.body.dataset.changes = String(change.event);
  });
  events.addEventListener('error', () => { document.body.dataset.live = 'false'; });
}

let filterTimer = 0;
$('filter').addEventListener('input', () => {
  document.body.dataset.reading = 'true';
  clearTimeout(filterTimer);
  filterTimer = setTimeout(() => {
    state.filter = $('filter').value;
    treeLoad();
  }, 150);
});
$('definition').addEventListener('change', () => definitionChoose($('definition').value));
$('close').addEventListener('click', async () => {
  try {
    await api('/api/close', {});
    say('The editor has ended; this page can be closed.');
    document.body.dataset.closed = 'true';
  } catch (error) {
    say(error.message);
  }
});

tabsSet();
definitionsLoad().catch((error) => say(error.message));
eventsListen();
