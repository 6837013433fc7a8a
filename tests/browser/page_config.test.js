'use strict';
// Saving, exporting and importing the configuration from the page, and the move to a new port.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');
const p = require('./page_helpers');
const { requestJson } = h;

test('export and import round trip', async (t) => {
  const s = await h.session(t);
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);

  const downloadPromise = page.waitForEvent('download');
  await page.locator('#downloadConfigBtn').click();
  const download = await downloadPromise;
  assert.equal(download.suggestedFilename(), 'config.json');
  const exportedPath = path.join(app.tmpDir, 'exported.json');
  await download.saveAs(exportedPath);
  const text = fs.readFileSync(exportedPath, 'utf8');
  assert.match(text, /^\{\n {2}"/, 'two-space indentation');
  const exported = JSON.parse(text);
  assert.deepEqual(exported, await app.api('/api/config'));

  const replaced = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/api/config/replace') replaced.push(request.postDataJSON());
  });

  // Not JSON: nothing is sent, and the same input takes the next file.
  const broken = path.join(app.tmpDir, 'broken.json');
  fs.writeFileSync(broken, '{"mapping": ');
  await page.locator('#importConfigInput').setInputFiles(broken);
  await h.sleep(700);
  assert.equal(replaced.length, 0);
  assert.equal(await page.locator('#importConfigInput').evaluate((e) => e.value), '');

  exported.mapping.left.ZL = 'key_tab';
  exported.sticks.right.deadzone = 12000;
  const edited = path.join(app.tmpDir, 'edited.json');
  fs.writeFileSync(edited, JSON.stringify(exported, null, 2));
  const saved = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/config/save');
  await page.locator('#importConfigInput').setInputFiles(edited);
  await saved;
  assert.equal(replaced.length, 1);
  const file = app.readConfig();
  assert.equal(file.mapping.left.ZL, 'key_tab');
  assert.equal(file.sticks.right.deadzone, 12000);
  assert.deepEqual(file, exported);
  // The input is cleared once the import's save has been answered, a moment after the response.
  await page.waitForFunction(() => document.getElementById('importConfigInput').value === '', null, { timeout: 5000 });
  assert.deepEqual(s.errors, []);
});

test('a new port from the server settings moves the page', async (t) => {
  const s = await h.session(t, { initScript: p.toastProbe });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);

  await page.locator('#serverSettingsBtn').click();
  const input = page.locator('#serverPortInput');
  // Started on a system-chosen port, the program keeps that port as the configured one.
  assert.equal(await input.inputValue(), String(app.port));
  for (const [typed, stored] of [['70000', '65535'], ['0', '1'], ['', '1']]) {
    await input.fill(typed);
    await input.press('Tab');
    assert.equal(await input.inputValue(), stored, `port field "${typed}"`);
  }

  // A mapping edit travels with the port change and must reach the file whatever the race
  // between the server's move and the page's save.
  await p.openHotspot(page, 'right-home');
  await p.chooseOption(page, page.locator('#dockEditorContent'), await p.tr(page, 'actions.keyEscape'));
  await page.locator('#serverSettingsBtn').click();
  const newPort = await h.freePort();
  await input.fill(String(newPort));
  await input.press('Tab');
  const oldOrigin = new URL(app.baseUrl).origin;
  const oldPolls = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.origin === oldOrigin && url.pathname === '/api/state') oldPolls.push(Date.now());
  });
  await page.locator('#saveConfigBtn').click();
  await h.waitFor(async () => (await p.toasts(page)).includes(`Port updated. Redirecting to ${newPort}`),
    { message: 'the redirect toast' });
  const toastAt = Date.now();
  await page.waitForURL(`http://127.0.0.1:${newPort}/`, { timeout: 10000 });
  await p.waitForBoot(page);
  assert.equal(app.readConfig().mapping.right.Home, 'key_escape');
  assert.equal((await requestJson(`http://127.0.0.1:${newPort}/api/config`)).server.port, newPort);
  assert.ok(oldPolls.every((at) => at < toastAt + 100), 'polling stopped with the redirect');
  await page.waitForFunction(() => document.getElementById('leftStatus').classList.contains('status-disconnected'));
  assert.deepEqual(s.errors, []);
});

// Served on port 80 the address shows no port; saving that same port must not "move" the page.
test('a page on the default http port saves without a redirect', async (t) => {
  const s = await h.session(t, { initScript: p.toastProbe });
  const { page, app } = s;
  const saved = [];
  // The page's address is http://127.0.0.1/ while the program answers on its own port; the
  // configuration writes are answered here so that the program itself never moves to port 80.
  await page.route('http://127.0.0.1/**', async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname.startsWith('/api/config/')) {
      saved.push(url.pathname);
      await route.fulfill({ json: { ok: true } });
      return;
    }
    const headers = { ...route.request().headers() };
    delete headers.host;
    delete headers.origin;
    await route.fulfill({ response: await route.fetch({ url: app.url(url.pathname + url.search), headers }) });
  });
  await page.goto('http://127.0.0.1/?lang=en');
  await p.waitForBoot(page);

  await page.locator('#serverSettingsBtn').click();
  await page.locator('#serverPortInput').fill('80');
  await page.locator('#serverPortInput').press('Tab');
  const polled = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/config');
  await page.locator('#saveConfigBtn').click();
  await polled;
  await h.sleep(1200);
  assert.deepEqual(saved, ['/api/config/replace', '/api/config/save']);
  assert.ok(!(await p.toasts(page)).some((text) => text.startsWith('Port updated')), 'no redirect toast');
  assert.equal(page.url(), 'http://127.0.0.1/?lang=en');
  assert.deepEqual(s.errors, []);
});
