'use strict';
// What the page says when the program could not read its configuration file at start-up, and when
// the server refuses a port browsers cannot load pages from. /api/system and the replace route are
// answered with fixed documents.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const p = require('./page_helpers');

const SYSTEM = { ok: true, ble: { adapter: '', backend: 'sim', reason: '' }, output: { backend: 'xtest', detail: 'X display :0' } };
const PATH = '/home/user/.config/joycon2-mapper/config.json';
const KEPT = '/home/user/.config/joycon2-mapper/config.unreadable-20261216-081530.json';
const REASON = 'syntax error while parsing object';
const DROPPED = [
  'bindings.right.A.macro[0].text: only printable ASCII characters, new lines and tabs can be typed',
  'profile "Game": mouse.left.enabled: expected true or false, found a number',
];

async function loadWith(page, app, lang, system) {
  await page.unrouteAll({ behavior: 'wait' });
  await page.route('**/api/system', (route) => route.fulfill({
    contentType: 'application/json; charset=utf-8', body: JSON.stringify(system),
  }));
  await page.goto(app.url(`/?lang=${lang}`));
  await p.waitForBoot(page);
}

test('configuration file warning', async (t) => {
  const s = await h.session(t);
  const { page, app } = s;
  const warning = page.locator('#configWarning');

  for (const lang of ['en', 'zh-CN']) {
    await t.test(`says where the content went, or that nothing is saved, in ${lang}`, async () => {
      const cases = [
        ['keptAside', { unreadable: PATH, keptAs: KEPT, reason: REASON }],
        ['leftAlone', { unreadable: PATH, keptAs: '', reason: REASON }],
      ];
      for (const [key, config] of cases) {
        await loadWith(page, app, lang, { ...SYSTEM, config });
        await warning.waitFor({ state: 'visible' });
        assert.equal(await warning.textContent(), await p.tr(page, `configFile.${key}`, { path: PATH, keptAs: KEPT, reason: REASON }));
        assert.ok((await warning.textContent()).includes(PATH), key);
      }
    });

    await t.test(`names each part left out of a file read in part, in ${lang}`, async () => {
      const cases = [
        ['partsDropped', { unreadable: '', keptAs: KEPT, reason: '', dropped: DROPPED }],
        ['partsDroppedLeftAlone', { unreadable: '', keptAs: '', reason: '', dropped: DROPPED }],
      ];
      for (const [key, config] of cases) {
        await loadWith(page, app, lang, { ...SYSTEM, config });
        await warning.waitFor({ state: 'visible' });
        const text = await warning.textContent();
        assert.equal(text, await p.tr(page, `configFile.${key}`, { parts: DROPPED.join('; '), keptAs: KEPT }));
        for (const part of DROPPED) assert.ok(text.includes(part), `${key}: ${part}`);
        assert.equal(text.includes(KEPT), key === 'partsDropped', key);
      }
    });
  }

  await t.test('goes once the program answers that the file was read', async () => {
    assert.equal(await warning.isVisible(), true);
    await page.unrouteAll({ behavior: 'wait' });
    await page.route('**/api/system', (route) => route.fulfill({
      contentType: 'application/json; charset=utf-8',
      body: JSON.stringify({ ...SYSTEM, config: { unreadable: '', keptAs: '', reason: '', dropped: [] } }),
    }));
    await warning.waitFor({ state: 'hidden' });
    await page.unrouteAll({ behavior: 'wait' });
  });
});
