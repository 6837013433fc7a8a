'use strict';
// The page inside a host's frame (the program started with --embedded): its own top bar, the
// host-managed controls hidden, exactly one ready message, and saves that never carry a port.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const p = require('./page_helpers');

// The host page: one frame showing the program's page, and a log of what the frame posts.
async function hostFrame(page, url) {
  await page.setContent(`<iframe id="host" src="${url}" style="width:1200px;height:860px;border:0"></iframe>
    <script>
      window.messages = [];
      window.addEventListener('message', (event) => window.messages.push(event.data));
    </script>`);
  const frame = await (await page.locator('#host').elementHandle()).contentFrame();
  await frame.waitForFunction(() => document.querySelectorAll('#interactiveMapper .hotspot').length === 25);
  return frame;
}

const messageTypes = (page) => page.evaluate(() => window.messages.map((m) => m && m.type));

test('embedded in a host frame', async (t) => {
  const s = await h.session(t, { app: { embedded: true }, viewport: { width: 1240, height: 900 } });
  const { page, app } = s;
  assert.equal((await app.api('/api/state')).platform, 'windows-vexil');

  await t.test('top bar, hidden controls and one ready message', async () => {
    const frame = await hostFrame(page, app.url('/?lang=en'));
    await frame.waitForSelector('#embeddedTopBar');
    await h.sleep(1600); // a few more polls must not post again
    assert.deepEqual(await messageTypes(page), ['vexilTarnwickReady']);

    const shown = (selector) => frame.locator(selector).isVisible();
    assert.equal(await shown('header.topbar'), false);
    for (const id of ['#serverSettingsBtn', '#downloadConfigBtn', '#loadConfigBtn', '.packet-lab-card']) {
      assert.equal(await shown(id), false, `${id} is hidden`);
    }
    assert.equal(await shown('.connection-card'), true);
    assert.equal(await shown('#connectPairBtn'), true);
    assert.equal(await frame.evaluate(() => document.body.style.paddingTop), '44px');
    assert.equal(await frame.locator('#embeddedTopBar .embedded-save').textContent(), 'Save & Apply');
    assert.equal(await frame.locator('#embeddedTopBar .embedded-close').getAttribute('aria-label'), 'Close');
    await h.screenshot(page, 'page-en-embedded-frame');

    // Save from the top bar: no server section, no redirect, then the host is told to close.
    const bodies = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/config/replace') bodies.push(request.postDataJSON());
    });
    await p.openHotspot(frame, 'left-up');
    await p.chooseOption(frame, frame.locator('#dockEditorContent'), await p.tr(frame, 'actions.keyEnter'));
    await frame.locator('#embeddedTopBar .embedded-save').click();
    await h.waitFor(async () => (await messageTypes(page)).includes('vexilTarnwickSaveClose'),
      { message: 'the save-and-close message' });
    assert.equal(bodies.length, 1);
    assert.equal('server' in bodies[0], false);
    assert.equal(bodies[0].mapping.left.Up, 'key_enter');
    assert.equal(app.readConfig().mapping.left.Up, 'key_enter');
    assert.equal(new URL(frame.url()).port, String(app.port));

    await frame.locator('#embeddedTopBar .embedded-close').click();
    await h.waitFor(async () => (await messageTypes(page)).includes('vexilTarnwickClose'), { message: 'the close message' });
    assert.deepEqual((await messageTypes(page)).filter((type) => type === 'vexilTarnwickReady'), ['vexilTarnwickReady']);
  });

  await t.test('?editor=1 hides the connection card as well', async () => {
    const frame = await hostFrame(page, app.url('/?lang=en&editor=1'));
    await frame.waitForSelector('#embeddedTopBar');
    assert.equal(await frame.locator('.connection-card').isVisible(), false);
    assert.equal(await frame.locator('.mapping-card').isVisible(), true);
  });

  await t.test('outside a frame the top bar appears but nothing is posted', async () => {
    await page.goto(app.url('/?lang=en'));
    await p.waitForBoot(page);
    await page.waitForSelector('#embeddedTopBar');
    assert.equal(await page.locator('header.topbar').isVisible(), false);
  });

  await t.test('the Android host: its own texts, soft-keyboard requests, no capture from the system', async () => {
    await page.route('**/api/state', async (route) => {
      const state = await (await route.fetch()).json();
      state.platform = 'android-vexil';
      state.pairing.left = { ...state.pairing.left, paired: true, valid: true };
      await route.fulfill({ json: state });
    });
    const alerts = [];
    const onDialog = (dialog) => { alerts.push(dialog.message()); dialog.accept(); };
    page.on('dialog', onDialog);
    await page.goto(app.url('/?lang=en'));
    await p.waitForBoot(page);
    await page.waitForSelector('#embeddedTopBar');
    assert.equal(await page.locator('.connection-card').isVisible(), false);
    assert.equal(await page.locator('#leftPairing').textContent(), 'Saved. Hold Sync (small side button) to connect');
    assert.equal(await page.locator('#connectHint').getAttribute('data-i18n'), 'prompt.holdSyncToConnect');

    await p.openHotspot(page, 'right-a');
    const dock = page.locator('#dockEditorContent');
    assert.equal(await dock.locator('.action-native-btn').count(), 0);
    await dock.locator('.action-listen-btn').click();
    await h.waitFor(() => alerts.length === 1, { message: 'the show-keyboard request' });
    // A tap anywhere else ends listening and hides the soft keyboard again.
    await page.locator('#dockEditorTitle').click();
    await h.waitFor(() => alerts.length === 2, { message: 'the hide-keyboard request' });
    assert.deepEqual(alerts, ['SHOWKEYBOARD', 'HIDEKEYBOARD']);
    assert.equal(await dock.locator('.action-listen-btn').getAttribute('aria-pressed'), 'false');
    page.off('dialog', onDialog);
    // A poll still being fetched through the handler must finish before the route goes, or its
    // fulfil finds the route already handled.
    await page.unrouteAll({ behavior: 'wait' });
  });

  assert.deepEqual(s.errors, []);
});
