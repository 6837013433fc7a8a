'use strict';
// The page's modules form a one-way graph: no import cycle, and views that meet only in the store.
// Reads the import lines of web/*.js; needs no browser and no program.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const WEB = path.join(__dirname, '..', '..', 'web');

// Views draw a part of index.html from the store and draw it again when the parts they subscribe
// to change; only the boot module (app.js) mounts them.
const VIEWS = [
  'drawing.js', 'editor_frame.js', 'embedded_host.js', 'layer_bar.js', 'profile_bar.js', 'state_view.js',
  'unsaved_marker.js',
];

const IMPORT = /^\s*(?:import|export)\b[^;]*?\bfrom\s+'\.\/([^']+)'|^\s*import\s+'\.\/([^']+)'/gm;

function importsOf(source) {
  return Array.from(source.matchAll(IMPORT), (match) => match[1] || match[2]);
}

function readGraph() {
  const graph = new Map();
  for (const name of fs.readdirSync(WEB).filter((file) => file.endsWith('.js')).sort()) {
    graph.set(name, importsOf(fs.readFileSync(path.join(WEB, name), 'utf8')));
  }
  return graph;
}

// Every cycle found by a depth-first walk, each as the path that closes it.
function cycles(graph) {
  const found = [];
  const state = new Map();  // name -> 'open' while on the walk's path, 'done' after
  const walk = (name, trail) => {
    if (state.get(name) === 'done') return;
    if (state.get(name) === 'open') {
      found.push([...trail.slice(trail.indexOf(name)), name].join(' -> '));
      return;
    }
    state.set(name, 'open');
    for (const next of graph.get(name) || []) walk(next, [...trail, name]);
    state.set(name, 'done');
  };
  for (const name of graph.keys()) walk(name, []);
  return found;
}

// The views a module reaches through its imports, directly or through other modules.
function viewsReached(graph, from) {
  const seen = new Set();
  const stack = [...(graph.get(from) || [])];
  while (stack.length) {
    const name = stack.pop();
    if (seen.has(name)) continue;
    seen.add(name);
    stack.push(...(graph.get(name) || []));
  }
  return VIEWS.filter((view) => view !== from && seen.has(view));
}

test('the import reader finds every form of import the page uses', () => {
  const source = [
    "import { a } from './one.js';",
    'import {',
    '  b, c,',
    "} from './two.js';",
    "export { d } from './three.js';",
    "import './four.js';",
    "// import { e } from './commented.js';",
    "const x = 'import from \"./five.js\"';",
  ].join('\n');
  assert.deepEqual(importsOf(source), ['one.js', 'two.js', 'three.js', 'four.js']);
});

test('the cycle finder reports a cycle and passes a diamond', () => {
  const diamond = new Map([['a.js', ['b.js', 'c.js']], ['b.js', ['d.js']], ['c.js', ['d.js']], ['d.js', []]]);
  assert.deepEqual(cycles(diamond), []);
  const looped = new Map([['a.js', ['b.js']], ['b.js', ['c.js']], ['c.js', ['a.js']]]);
  assert.deepEqual(cycles(looped), ['a.js -> b.js -> c.js -> a.js']);
});

test('web/ has no import cycle and every import names a file of web/', () => {
  const graph = readGraph();
  assert.ok(graph.has('app.js') && graph.get('app.js').length > 0, 'web/app.js and its imports were not read');
  const missing = [...graph].flatMap(([name, imports]) => imports.filter((i) => !graph.has(i)).map((i) => `${name} -> ${i}`));
  assert.deepEqual(missing, []);
  assert.deepEqual(cycles(graph), []);
});

test('no view reaches another view through its imports', () => {
  const graph = readGraph();
  for (const view of VIEWS) assert.ok(graph.has(view), `${view} is listed as a view but is not in web/`);
  const crossings = VIEWS.flatMap((view) => viewsReached(graph, view).map((other) => `${view} -> ${other}`));
  assert.deepEqual(crossings, []);
});
