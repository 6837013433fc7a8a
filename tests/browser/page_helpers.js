'use strict';
// Small helpers shared by the page_*.test.js files: toast recording, the page's own drop-down,
// range inputs, translations as the page sees them, an accessibility scan.
const fs = require('node:fs');

// Init script: every text the toast shows, in order (each show replaces the toast's text node).
function toastProbe() {
  window.__toasts = [];
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'childList' && record.target.id === 'appToast') {
        window.__toasts.push(record.target.textContent);
      }
    }
  }).observe(document, { subtree: true, childList: true });
}

const toasts = (page) => page.evaluate(() => window.__toasts.slice());

// A text of the page's translation table in the page's current language.
const tr = (page, key, params) => page.evaluate(([k, p]) => window.I18n.t(k, p), [key, params]);

async function waitForBoot(page) {
  await page.waitForFunction(() => document.querySelectorAll('#interactiveMapper .hotspot').length === 25);
}

// Picks an entry of a custom drop-down (the page hides the native select).
async function chooseOption(page, scope, name) {
  await scope.locator('.custom-select-btn').first().click();
  const list = page.locator('.custom-select-list:not([hidden])');
  await list.waitFor();
  await list.getByRole('option', { name, exact: true }).click();
}

// The shoulder hotspots are bands clipped out of wider boxes; they are clicked on the band.
const BAND_POINTS = {
  'left-zl': { x: 140, y: 9 },
  'left-l': { x: 130, y: 9 },
  'right-zr': { x: 45, y: 9 },
  'right-r': { x: 52, y: 9 },
};

async function openHotspot(page, id) {
  const position = BAND_POINTS[id];
  await page.locator(`#interactiveMapper .hotspot[data-id="${id}"]`).click(position ? { position } : {});
}

// Moves a range input the way a drag ends: input events, then the committed change.
async function setRange(locator, value) {
  await locator.evaluate((input, v) => {
    input.value = String(v);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
}

// Save & Apply, answered: the save and the configuration read that follows it.
async function saveAndWait(page) {
  const saved = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/config/save');
  const reloaded = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/config');
  await page.locator('#saveConfigBtn').click();
  await saved;
  await reloaded;
}

// axe-core from tests/browser/node_modules (installed by `npm ci`, never fetched): the serious and
// critical violations on the page as it is now, one line each with the elements concerned.
let axeSource = null;
async function accessibilityProblems(page) {
  if (!axeSource) axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] })
    .then((result) => result.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(' ')),
    }))));
  return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id} (${v.help}): ${v.targets.slice(0, 5).join(' | ')}`);
}

module.exports = {
  toastProbe, toasts, tr, waitForBoot, chooseOption, openHotspot, setRange, saveAndWait, accessibilityProblems,
};
