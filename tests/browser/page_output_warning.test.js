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
      // The program's fixed detail is shown in the page's language.
      const detail = await p.tr(page, 'output.chosenNone');
      const expected = await p.tr(page, 'output.noneWarning', { detail });
      assert.ok(expected.includes('--output none'));
      assert.equal(await warning.textContent(), expected);
      if (lang === 'zh-CN') assert.doesNotMatch(expected.replace('--output none', ''), /[A-Za-z]/);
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
    assert.equal(await p.tr(page, 'output.chosenNone'), 'chosen with --output none');
  });

  // What the program writes when no output opens: the attempts, joined by "; ". Their fixed
  // wording is translated; paths, display names and texts the page does not know stay as written.
  await t.test('the reasons of a failed output in Chinese', async () => {
    const cases = [
      ['cannot open /dev/uinput: No such file or directory; no X display: DISPLAY is not set',
        '无法打开 /dev/uinput：文件或设备不存在；没有 X 显示：未设置 DISPLAY'],
      ['cannot open /dev/uinput: Permission denied; cannot open X display :1',
        '无法打开 /dev/uinput：没有权限；无法打开 X 显示 :1'],
      ['uinput refused key 30: Invalid argument; cannot open X display :0',
        'uinput refused key 30: Invalid argument；无法打开 X 显示 :0'],
    ];
    let detail = '';
    await page.route('**/api/system', (route) => route.fulfill({
      json: { ble: { adapter: '', backend: 'sim' }, ok: true, output: { backend: 'none', detail } },
    }));
    for (const [given, shown] of cases) {
      detail = given;
      for (const lang of ['zh-CN', 'en']) {
        await page.goto(app.url(`/?lang=${lang}`));
        await warning.waitFor({ state: 'visible' });
        const expected = await p.tr(page, 'output.noneWarning', { detail: lang === 'en' ? given : shown });
        assert.equal(await warning.textContent(), expected, `${lang}: ${given}`);
      }
    }
    await page.unrouteAll({ behavior: 'wait' });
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
    await page.unrouteAll({ behavior: 'wait' });
  });

  assert.deepEqual(s.errors, []);
});
