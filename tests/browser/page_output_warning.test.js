'use strict';
// The connection card's warning when the program has no keyboard and mouse output.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const p = require('./page_helpers');

test('output warning', async (t) => {
  const s = await h.session(t, { app: { args: ['--output', 'none'] } });
  const { page, app } = s;
  const warning = page.locator('#outputWarning');

  for (const lang of ['en', 'zh-CN']) {
    await t.test(`shown with no output, in ${lang}`, async () => {
      await page.goto(app.url(`/?lang=${lang}`));
      await p.waitForBoot(page);
      await warning.waitFor({ state: 'visible' });
      const expected = await p.tr(page, 'output.noneWarning', { detail: 'chosen with --output none' });
      assert.ok(expected.includes('chosen with --output none'));
      assert.equal(await warning.textContent(), expected);
    });
  }

  await t.test('sits in the connection card', async () => {
    await h.screenshot(page.locator('.connection-card'), 'output-warning-zh-CN');
  });

  await t.test('follows a language change', async () => {
    await p.chooseOption(page, page.locator('.language-picker'), 'English');
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    assert.equal(await warning.textContent(),
      await p.tr(page, 'output.noneWarning', { detail: 'chosen with --output none' }));
  });

  await t.test('hidden when the program has an output', async () => {
    await page.route('**/api/system', (route) => route.fulfill({
      contentType: 'application/json; charset=utf-8',
      body: JSON.stringify({ ble: { adapter: '', backend: 'sim' }, ok: true,
        output: { backend: 'xtest', detail: 'X display :0' } }),
    }));
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/system'));
    await page.goto(app.url('/?lang=en'));
    await p.waitForBoot(page);
    await answered;
    await page.waitForTimeout(100);
    assert.equal(await warning.isHidden(), true);
    await page.unroute('**/api/system');
  });

  assert.deepEqual(s.errors, []);
});
