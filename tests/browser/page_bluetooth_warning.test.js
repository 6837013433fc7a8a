'use strict';
// The connection card's warning when no Bluetooth backend is usable. The test run always simulates
// controllers, so /api/system is answered with fixed documents.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const p = require('./page_helpers');

const REASON = 'BlueZ did not answer on the system bus.';
const SHOWN_REASON = 'BlueZ did not answer on the system bus';  // set mid-sentence, without its full stop
const SYSTEM = { ok: true, output: { backend: 'xtest', detail: 'X display :0' } };
const noBluetooth = { ...SYSTEM, ble: { adapter: '', backend: 'none', reason: REASON } };

// Loads the page with /api/system answered with `status` and `body` (a non-string body is JSON).
async function loadWith(page, app, lang, { status = 200, body }) {
  await page.unrouteAll({ behavior: 'wait' });
  await page.route('**/api/system', (route) => route.fulfill({
    status,
    contentType: 'application/json; charset=utf-8',
    body: typeof body === 'string' ? body : JSON.stringify(body),
  }));
  const answered = page.waitForResponse((r) => r.url().endsWith('/api/system'));
  await page.goto(app.url(`/?lang=${lang}`));
  await p.waitForBoot(page);
  await answered;
}

test('bluetooth warning', async (t) => {
  const s = await h.session(t);
  const { page, app } = s;
  const warning = page.locator('#bluetoothWarning');
  const outputWarning = page.locator('#outputWarning');

  for (const lang of ['en', 'zh-CN']) {
    await t.test(`shown with no Bluetooth backend, with the reason, in ${lang}`, async () => {
      await loadWith(page, app, lang, { body: noBluetooth });
      await warning.waitFor({ state: 'visible' });
      const text = await warning.textContent();
      assert.equal(text, await p.tr(page, 'bluetooth.noneWarning', { reason: SHOWN_REASON }));
      assert.ok(!text.includes(REASON), 'the reason\'s full stop is dropped mid-sentence');
      assert.ok(text.includes('--simulate'), text);
      if (lang === 'zh-CN') {
        assert.doesNotMatch(text.replace(SHOWN_REASON, '').replace('--simulate', ''), /[A-Za-z]/);
      }
      assert.equal(await warning.getAttribute('role'), 'status');
      assert.equal(await outputWarning.isHidden(), true, 'the output warning is about the output only');
    });
  }

  await t.test('follows a language change', async () => {
    await p.chooseOption(page, page.locator('.language-picker'), 'English');
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    assert.equal(await warning.textContent(),
      await p.tr(page, 'bluetooth.noneWarning', { reason: SHOWN_REASON }));
  });

  await t.test('sits in the connection card beside the output warning', async () => {
    const both = { ...noBluetooth, output: { backend: 'none', detail: 'chosen with --output none' } };
    for (const lang of ['zh-CN', 'en']) {
      await loadWith(page, app, lang, { body: both });
      await warning.waitFor({ state: 'visible' });
      assert.equal(await outputWarning.isVisible(), true);
      assert.equal(await page.locator('.connection-card #outputWarning + #bluetoothWarning').count(), 1);
      await h.screenshot(page.locator('.connection-card'), `bluetooth-warning-${lang}`);
    }
  });

  await t.test('hidden unless the backend is "none"', async () => {
    // With no output the output warning shows once the answer is rendered, which is the moment
    // to look; the failing answers leave nothing to wait for but time.
    const noOutput = { ok: true, output: { backend: 'none', detail: 'chosen with --output none' } };
    const cases = [
      // [situation, answer, rendered]
      ['bluez', { body: { ...noOutput, ble: { adapter: '0A:1B:2C:3D:4E:5F', backend: 'bluez', reason: '' } } }, true],
      ['sim', { body: { ...noOutput, ble: { adapter: '', backend: 'sim', reason: '' } } }, true],
      ['no ble member', { body: noOutput }, true],
      ['ble not an object', { body: { ...noOutput, ble: 'none' } }, true],
      ['server error', { status: 500, body: { ok: false, error: 'internal' } }, false],
      ['not JSON', { status: 502, body: 'Bad Gateway' }, false],
    ];
    for (const [situation, answer, rendered] of cases) {
      await loadWith(page, app, 'en', answer);
      if (rendered) await outputWarning.waitFor({ state: 'visible' });
      else await page.waitForTimeout(100);
      assert.equal(await warning.isHidden(), true, situation);
    }
    await page.unrouteAll({ behavior: 'wait' });
  });

  // bluetoothd starting, leaving or an adapter plugged in changes the answer while the page is open.
  await t.test('follows the answer as it changes, without a reload', async () => {
    let answer = { ...SYSTEM, ble: { adapter: '0A:1B:2C:3D:4E:5F', backend: 'bluez', reason: '' } };
    await loadWith(page, app, 'en', { body: answer });
    await outputWarning.waitFor({ state: 'hidden' });
    assert.equal(await warning.isHidden(), true);
    await page.unrouteAll({ behavior: 'wait' });
    await page.route('**/api/system', (route) => route.fulfill({
      contentType: 'application/json; charset=utf-8', body: JSON.stringify(answer),
    }));
    answer = noBluetooth;
    await warning.waitFor({ state: 'visible' });
    assert.equal(await warning.textContent(), await p.tr(page, 'bluetooth.noneWarning', { reason: SHOWN_REASON }));
    answer = { ...SYSTEM, ble: { adapter: '0A:1B:2C:3D:4E:5F', backend: 'bluez', reason: '' } };
    await warning.waitFor({ state: 'hidden' });
    await page.unrouteAll({ behavior: 'wait' });
  });

  await t.test('hidden with the real server, which simulates controllers', async () => {
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/system'));
    await page.goto(app.url('/?lang=en'));
    await p.waitForBoot(page);
    const system = await (await answered).json();
    assert.equal(system.ble.backend, 'sim');
    await page.waitForTimeout(100);
    assert.equal(await warning.isHidden(), true);
  });

  // The failing answers above are logged by the browser itself; anything else is a fault.
  const unexpected = s.errors.filter((e) => !/Failed to load resource: .* status of 50[02]/.test(e));
  assert.deepEqual(unexpected, []);
});
