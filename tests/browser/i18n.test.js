'use strict';
// The page's language: chosen at load from the address, the stored choice or the browser, and
// switched at run time with every subscriber told once.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const STORAGE_KEY = 'joycon-webgui-language';
const CONNECT_TEXT = { en: 'Start Connecting', 'zh-CN': '开始连接' };

function seedScript({ stored, noBrowserLanguage }) {
  // Runs before the page's own scripts on every navigation of the context.
  return `(() => {
    ${stored === undefined ? '' : `try { localStorage.setItem(${JSON.stringify(STORAGE_KEY)}, ${JSON.stringify(stored)}); } catch (e) {}`}
    ${noBrowserLanguage ? `Object.defineProperty(Navigator.prototype, 'language', { get: () => '' });
      Object.defineProperty(Navigator.prototype, 'languages', { get: () => [] });` : ''}
  })();`;
}

async function pageLanguage(page) {
  // The page has booted once its static texts follow the chosen language.
  await page.waitForFunction(
    () => window.I18n && document.documentElement.lang === window.I18n.getLanguage() &&
      document.getElementById('connectBtn') &&
      document.getElementById('connectBtn').textContent.trim() === window.I18n.t('button.startConnect'),
    null, { timeout: 15000 });
  return page.evaluate(() => ({
    language: window.I18n.getLanguage(),
    lang: document.documentElement.lang,
    connect: document.getElementById('connectBtn').textContent.trim(),
  }));
}

test('language', async (t) => {
  const app = await h.startApp();
  const browser = await h.launchBrowser();
  t.after(async () => {
    await browser.close().catch(() => {});
    await app.stop();
  });

  const cases = [
    // [what, path, browser locale, stored choice, no browser language, expected]
    ['query parameter beats the stored choice', '?lang=en', 'zh-CN', 'zh-CN', false, 'en'],
    ['a Chinese variant in the query is zh-CN', '?lang=zh-TW', 'en-US', 'en', false, 'zh-CN'],
    ['an unsupported stored choice is English', '', 'zh-CN', 'fr', false, 'en'],
    ['the stored choice beats the browser', '', 'en-US', 'zh-CN', false, 'zh-CN'],
    ['an English browser', '', 'en-GB', undefined, false, 'en'],
    ['a Chinese browser', '', 'zh-TW', undefined, false, 'zh-CN'],
    ['nothing to go by is Chinese', '', 'en-US', undefined, true, 'zh-CN'],
  ];
  for (const [what, search, locale, stored, noBrowserLanguage, expected] of cases) {
    await t.test(what, async () => {
      const { context, page } = await h.newPage(browser, {
        locale, initScript: seedScript({ stored, noBrowserLanguage }),
      });
      try {
        await page.goto(app.url(`/${search}`));
        assert.deepEqual(await pageLanguage(page),
          { language: expected, lang: expected, connect: CONNECT_TEXT[expected] });
      } finally {
        await context.close();
      }
    });
  }

  await t.test('switching tells subscribers once, retranslates the page and is remembered', async () => {
    const { context, page } = await h.newPage(browser, { locale: 'zh-CN' });
    try {
      await page.goto(app.url('/'));
      assert.equal((await pageLanguage(page)).language, 'zh-CN');
      const calls = await page.evaluate(() => {
        const seen = [];
        const stop = window.I18n.subscribe((language) => seen.push(language));
        window.I18n.setLanguage('en');
        window.I18n.setLanguage('en-US');
        stop();
        window.I18n.setLanguage('en');
        return seen;
      });
      assert.deepEqual(calls, ['en']);
      assert.deepEqual(await pageLanguage(page), { language: 'en', lang: 'en', connect: CONNECT_TEXT.en });
      assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY), 'en');

      await page.reload();
      assert.equal((await pageLanguage(page)).language, 'en', 'the choice survives a reload');
    } finally {
      await context.close();
    }
  });
});

// Latin words the Chinese page may show: names printed on the controller and the keyboard, the
// program's name, units, the packet lab's notation, and the system's names in the output warning
// and the gamepad's notes and choices.
const NAMES = new Set(['Joy-Con', 'Web', 'GUI', 'Ctrl', 'Shift', 'Home', 'ID', 'Hz', 'mV', 'mA', 'DISPLAY',
  'dev/uinput', 'uinput', 'modprobe', 'Linux', 'SDL', 'off', 'hex', 'u8', 'i8', 'u16', 'i16', 's16', 'u32', 'i32', 'L3', 'R3', 'ZL', 'ZR', 'SL', 'SR',
  // The profile the program names for a file without profiles, and the examples of a layer name,
  // a window class and a program.
  'Default', 'Fn', 'firefox', 'krita.exe']);

test('the Chinese page shows no English words', async (t) => {
  const s = await h.session(t, { viewport: { width: 1280, height: 1000 } });
  const { page, app } = s;
  await app.api('/api/connect', { method: 'POST' });
  await h.waitFor(async () => (await app.api('/api/state')).left.rawLength > 0,
    { timeout: 20000, message: 'the simulated controllers to stream' });
  await page.goto(app.url('/?lang=zh-CN'));
  await page.waitForFunction(() => document.querySelectorAll('#interactiveMapper .hotspot').length === 25);
  await page.locator('#packetLabDetails summary').click();
  await page.locator('#packetLabMount .packet-value-row').first().waitFor();

  const english = new Set();
  const collect = async () => {
    const texts = await page.evaluate(() => {
      const out = [document.title];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.parentElement.checkVisibility()) out.push(node.textContent);
      }
      for (const e of document.querySelectorAll('[aria-label], [title], [placeholder]')) {
        out.push(e.getAttribute('aria-label') || '', e.title || '', e.getAttribute('placeholder') || '');
      }
      return out;
    });
    for (const word of texts.join(' ').match(/[A-Za-z][\w./-]*/g) || []) {
      // Single letters are key names; hexadecimal numbers are the packet lab's bytes.
      if (word.length < 2 || /^(x?[0-9a-f]+|0x[0-9a-f]+)$/i.test(word) || NAMES.has(word)) continue;
      english.add(word);
    }
  };
  await collect();
  for (const open of [
    () => page.locator('.hotspot[data-id="left-zl"]').click({ position: { x: 140, y: 9 } }),
    () => page.locator('.hotspot[data-id="left-stick"]').click(),
    () => page.locator('.hotspot[data-id="right-mouse"]').click(),
    () => page.locator('#serverSettingsBtn').click(),
    () => page.locator('#manageProfilesBtn').click(),
    () => page.locator('#manageLayersBtn').click(),
    async () => {
      await page.locator('#chordsBtn').click();
      await page.locator('#dockEditorContent .ordered-list-add').click();
    },
    async () => {
      await page.locator('.hotspot[data-id="right-a"]').click();
      await page.locator('#dockEditorContent .slot-kind[data-kind="macro"]').click();
      await page.locator('#dockEditorContent input[data-role="doubleTap"]').check();
    },
  ]) {
    await open();
    await collect();
  }
  assert.deepEqual([...english].sort(), []);
  assert.deepEqual(s.errors, []);
});
