'use strict';
// Saving, exporting and importing the configuration from the page, and the move to a new port.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const h = require('./harness');
const p = require('./page_helpers');
const { requestJson } = h;

// Polls that meet the old address once the server has moved fail by design, and the browser logs
// each failed load.
const unexpectedErrors = (errors) => errors.filter((e) => !e.includes('net::ERR_CONNECTION_REFUSED'));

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
  // The active profile's entry in the list follows the top level, which the import edited.
  const active = exported.profiles.list.find((entry) => entry.name === exported.profiles.active);
  Object.assign(active, { mapping: exported.mapping, sticks: exported.sticks });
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
  const failedOldPolls = [];
  page.on('requestfailed', (request) => {
    const url = new URL(request.url());
    if (url.origin === oldOrigin && url.pathname === '/api/state') failedOldPolls.push(Date.now());
  });
  await page.locator('#saveConfigBtn').click();
  await h.waitFor(async () => (await p.toasts(page)).includes(`Port updated. Redirecting to ${newPort}`),
    { message: 'the redirect toast' });
  // The address keeps its query (the language) on the new port.
  await page.waitForURL(`http://127.0.0.1:${newPort}/?lang=en`, { timeout: 10000 });
  await p.waitForBoot(page);
  assert.equal(app.readConfig().mapping.right.Home, 'key_escape');
  assert.equal((await requestJson(`http://127.0.0.1:${newPort}/api/config`)).server.port, newPort);
  assert.ok(failedOldPolls.length > 0, 'the page left once the old address had stopped answering');
  await page.waitForFunction(() => document.getElementById('leftStatus').classList.contains('status-disconnected'));
  assert.deepEqual(unexpectedErrors(s.errors), []);
});

// Served on port 80 the address shows no port; saving that same port must not "move" the page.
test('a page on the default http port saves without a redirect', async (t) => {
  const s = await h.session(t, { initScript: p.toastProbe });
  const { page, app } = s;
  const saved = [];
  // The page's address is http://127.0.0.1/ while the program answers on its own port; the
  // configuration writes are answered here so that the program itself never moves to port 80,
  // and the configuration read names port 80 as the one stored.
  await page.route('http://127.0.0.1/**', async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname.startsWith('/api/config/')) {
      saved.push(url.pathname);
      await route.fulfill({ json: { ok: true } });
      return;
    }
    if (url.pathname === '/api/config') {
      const config = await app.api('/api/config');
      await route.fulfill({ json: { ...config, server: { port: 80 } } });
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
  assert.ok((await p.toasts(page)).includes('Saved and applied'));
  assert.equal(page.url(), 'http://127.0.0.1/?lang=en');
  // The page keeps polling: a request still in the route when the browser closes would fail the test.
  await page.unrouteAll({ behavior: 'wait' });
  assert.deepEqual(s.errors, []);
});

// The draft as the page holds it, read through the export button.
async function exportedDraft(page, dir) {
  const download = page.waitForEvent('download');
  await page.locator('#downloadConfigBtn').click();
  const file = path.join(dir, `draft-${Date.now()}.json`);
  await (await download).saveAs(file);
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

const pagePort = (page) => {
  const url = new URL(page.url());
  return Number(url.port || 80);
};

// What the page says since `from` (toasts of the current document).
const toastsSince = async (page, from) => (await p.toasts(page)).slice(from);

test('an imported port: the page follows only the port the server stored and always ends on a page that answers', async (t) => {
  // A port held by the test: the server cannot move there.
  const holder = http.createServer((req, res) => res.end('not the program'));
  await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => holder.close(resolve)));
  const busyPort = holder.address().port;
  const fractionalTarget = await h.freePort();

  const s = await h.session(t, { initScript: p.toastProbe });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const template = await app.api('/api/config');
  const moveFailed = (port, reason) => `Could not move to port ${port} (${reason}); the server stays on this port`;

  const cases = [
    // [imported server.port, expected outcome, port the page ends on ('same': unchanged)]
    [99999, 'stays', 'same'],
    [0, 'stays', 'same'],
    [fractionalTarget + 0.6, 'moves', fractionalTarget],
    [busyPort, 'cannot move', 'same'],
    // Port 80 binds when the tests run as root; otherwise the system refuses it.
    [80, 'moves or cannot move', null],
  ];
  let action = 0;
  for (const [port, outcome, endPort] of cases) {
    await t.test(`server.port ${port}: ${outcome}`, async () => {
      const before = pagePort(page);
      const seen = (await p.toasts(page)).length;
      const actionId = ['key_q', 'key_e', 'key_r', 'key_f', 'key_tab'][action++];
      const file = path.join(app.tmpDir, `import-${action}.json`);
      fs.writeFileSync(file, JSON.stringify({ ...template, mapping: { ...template.mapping,
        left: { ...template.mapping.left, ZL: actionId } }, server: { port } }));
      await page.locator('#importConfigInput').setInputFiles(file);

      if (outcome === 'stays') {
        await h.waitFor(async () => (await toastsSince(page, seen)).includes('Saved and applied'),
          { message: 'the saved toast' });
        await h.sleep(1200);
        assert.ok(!(await toastsSince(page, seen)).some((text) => text.startsWith('Port updated')));
      } else if (outcome === 'moves') {
        await page.waitForURL(`http://127.0.0.1:${endPort}/?lang=en`, { timeout: 15000 });
        await p.waitForBoot(page);
      } else if (outcome === 'cannot move') {
        await h.waitFor(async () => (await toastsSince(page, seen)).includes(
          moveFailed(port, 'Address already in use')), { timeout: 15000, message: 'the port-switch notice' });
        await h.screenshot(page, 'page-en-port-switch-failed');
        await h.sleep(1500);
      } else {
        await h.waitFor(async () => pagePort(page) === 80 ||
          (await toastsSince(page, seen)).some((text) => text.startsWith('Could not move to port 80 (')),
        { timeout: 15000, message: 'the move to port 80 or its notice' });
        if (pagePort(page) === 80) await p.waitForBoot(page);
      }

      if (endPort !== null) assert.equal(pagePort(page), endPort === 'same' ? before : endPort);
      // Whatever happened, the page is served by the program and shows it as reachable.
      const state = await page.evaluate(() => fetch('/api/state').then((r) => r.json()));
      assert.equal(state.ok, true);
      assert.equal(await page.locator('#serverUnreachable').isHidden(), true);
      const stored = await page.evaluate(() => fetch('/api/config').then((r) => r.json()));
      assert.equal(stored.mapping.left.ZL, actionId, 'the import was applied');
    });
  }
  assert.deepEqual(unexpectedErrors(s.errors), []);
});

test('a broken file, a refused import and a failed save say what happened and keep the draft', async (t) => {
  const s = await h.session(t, { initScript: p.toastProbe });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const original = await app.api('/api/config');
  const escapeLabel = await p.tr(page, 'actions.keyEscape');
  await p.openHotspot(page, 'right-home');
  await p.chooseOption(page, page.locator('#dockEditorContent'), escapeLabel);
  const draftKept = async (what) => {
    const draft = await exportedDraft(page, app.tmpDir);
    assert.equal(draft.mapping.right.Home, 'key_escape', `${what}: the unsaved edit is still in the draft`);
    assert.equal(draft.mapping.left.ZL, original.mapping.left.ZL, `${what}: nothing of the file came in`);
    assert.ok(await page.locator('#saveConfigBtn').evaluate((b) => b.classList.contains('has-unsaved')), what);
  };

  await t.test('a file that is not a configuration', async () => {
    for (const [name, text] of [['broken.json', '{"mapping": '], ['array.json', '[1, 2]']]) {
      const seen = (await p.toasts(page)).length;
      const file = path.join(app.tmpDir, name);
      fs.writeFileSync(file, text);
      await page.locator('#importConfigInput').setInputFiles(file);
      await h.waitFor(async () => (await toastsSince(page, seen)).includes(await p.tr(page, 'toast.importUnreadable')),
        { message: `the unreadable-file toast for ${name}` });
      await draftKept(name);
    }
  });

  await t.test('a configuration the server refuses', async () => {
    const seen = (await p.toasts(page)).length;
    const file = path.join(app.tmpDir, 'refused.json');
    // A port given as text is a type error: the server takes nothing of the document.
    fs.writeFileSync(file, JSON.stringify({ ...original, mapping: { left: { ZL: 'key_q' } }, server: { port: 'abc' } }));
    await page.locator('#importConfigInput').setInputFiles(file);
    const shown = await h.waitFor(async () => (await toastsSince(page, seen))
      .find((text) => text.startsWith('The server refused the configuration: ')), { message: 'the refusal toast' });
    assert.match(shown, /server\.port: expected a number, found text/, 'the member and what it must be');
    await h.screenshot(page, 'page-en-import-refused');
    await draftKept('refused import');
    assert.deepEqual(await app.api('/api/config'), original);
    await h.sleep(1200);
    assert.equal(pagePort(page), app.port);
  });

  await t.test('a save that cannot write the file', async () => {
    // A folder where the file should be: even root cannot write it.
    fs.rmSync(app.configPath);
    fs.mkdirSync(app.configPath);
    // The draft also names another port: the server must not move away from the message.
    await page.locator('#serverSettingsBtn').click();
    await page.locator('#serverPortInput').fill(String(await h.freePort()));
    await page.locator('#serverPortInput').press('Tab');
    const seen = (await p.toasts(page)).length;
    const answer = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/config/save');
    await page.locator('#saveConfigBtn').click();
    const { error } = await (await answer).json();
    assert.match(error, /^Failed to open config file for writing/);
    await h.waitFor(async () => (await toastsSince(page, seen)).includes(`Applied, but not saved: ${error}`),
      { message: 'the save failure toast' });
    await draftKept('failed save');
    await h.sleep(1500);
    assert.equal(pagePort(page), app.port, 'the page stays');
    assert.equal((await app.api('/api/config')).server.port, app.port, 'the server stays');
    assert.equal((await app.api('/api/config')).mapping.right.Home, 'key_escape', 'the draft is applied');
    assert.ok(!(await toastsSince(page, seen)).some((text) => text.startsWith('Port updated')));
  });

  // The refused replace is answered with 400, which the browser logs.
  assert.deepEqual(s.errors.filter((e) => !e.includes('status of 400')), []);
});
