'use strict';
// What the page tells its user about the server and the draft: a server that stops answering, the
// unsaved-edits marker, the auto-connect switch that keeps the other edits, leaving with edits.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');
const p = require('./page_helpers');

const pills = (page) => page.evaluate(() => ['leftStatus', 'rightStatus'].map((id) => {
  const node = document.getElementById(id);
  return { text: node.textContent, connected: node.classList.contains('status-connected') };
}));

test('a server that stops answering shows as unreachable until it answers again', async (t) => {
  const s = await h.session(t, { initScript: p.toastProbe });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  await app.api('/api/connect', { method: 'POST' });
  await h.waitFor(async () => (await pills(page)).every((pill) => pill.connected),
    { timeout: 20000, message: 'both pills to say connected' });
  const banner = page.locator('#serverUnreachable');
  assert.equal(await banner.isHidden(), true);

  await app.stop();
  await banner.waitFor({ state: 'visible', timeout: 10000 });
  assert.equal(await banner.textContent(), await p.tr(page, 'connection.unreachable'));
  assert.deepEqual(await pills(page), Array(2).fill({ text: 'no answer', connected: false }));
  assert.equal(await page.locator('#statsStale').isVisible(), true, 'the statistics are marked as old');
  await h.screenshot(page.locator('.connection-card'), 'page-en-server-unreachable');

  // Save says that nobody answered; a language change does not bring "connected" back.
  const seen = (await p.toasts(page)).length;
  await page.locator('#saveConfigBtn').click();
  await h.waitFor(async () => (await p.toasts(page)).slice(seen).includes('The server did not answer'),
    { message: 'the no-answer toast' });
  await p.chooseOption(page, page.locator('.language-picker'), '中文');
  assert.deepEqual(await pills(page), Array(2).fill({ text: '无响应', connected: false }));
  assert.equal(await banner.textContent(), await p.tr(page, 'connection.unreachable'));

  // The program is back on the same address: the page takes its state again.
  const again = await h.startApp({ config: { server: { port: app.port } } });
  t.after(() => again.stop());
  await banner.waitFor({ state: 'hidden', timeout: 10000 });
  assert.deepEqual(await pills(page), Array(2).fill({ text: '未连接', connected: false }));
  assert.equal(await page.locator('#statsStale').isHidden(), true);
  assert.deepEqual(s.errors.filter((e) => !e.includes('net::ERR_CONNECTION_REFUSED')), []);
});

test('unsaved edits: the marker, the auto-connect switch, leaving the page', async (t) => {
  const s = await h.session(t, { initScript: p.toastProbe });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const dock = page.locator('#dockEditorContent');
  const marked = () => page.locator('#saveConfigBtn').evaluate((b) => b.classList.contains('has-unsaved'));
  const label = (id) => p.tr(page, `actions.${id}`);
  const draft = async () => {
    const download = page.waitForEvent('download');
    await page.locator('#downloadConfigBtn').click();
    const file = path.join(app.tmpDir, `draft-${Date.now()}.json`);
    await (await download).saveAs(file);
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  };
  const original = await app.api('/api/config');
  assert.equal(original.mapping.right.SL, 'key_space');
  assert.equal(await marked(), false);

  await t.test('an edit marks Save & Apply; taking it back clears the mark', async () => {
    await p.openHotspot(page, 'right-sl');
    await p.chooseOption(page, dock, await label('keyEscape'));
    assert.equal(await marked(), true);
    assert.equal(await page.locator('#saveConfigBtn').getAttribute('aria-describedby'), 'unsavedHint');
    await p.chooseOption(page, dock, await label('keySpace'));
    assert.equal(await marked(), false);
    assert.equal(await page.locator('#saveConfigBtn').getAttribute('aria-describedby'), null);
  });

  await t.test('the auto-connect switch changes only its own value and keeps the edits', async () => {
    await p.openHotspot(page, 'right-sl');
    await p.chooseOption(page, dock, await label('keyEscape'));
    const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/autoconnect');
    await page.locator('#autoConnectToggle').uncheck();
    await answered;
    await h.sleep(700);  // a poll or two
    const kept = await draft();
    assert.equal(kept.mapping.right.SL, 'key_escape', 'the edit is still in the draft');
    assert.equal(kept.pairing.autoConnect, false);
    assert.equal(await marked(), true, 'the edit is still unsaved');
    const stored = await app.api('/api/config');
    assert.equal(stored.pairing.autoConnect, false);
    assert.equal(stored.mapping.right.SL, 'key_space', 'the server has not taken the edit');
    assert.equal(await page.locator('#autoConnectToggle').isChecked(), false);
  });

  await t.test('leaving with unsaved edits asks first; after saving it does not', async () => {
    const dialogs = [];
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.type());
      dialog.dismiss().catch(() => {});
    });
    await page.close({ runBeforeUnload: true });
    await h.waitFor(() => dialogs.length === 1, { message: 'the beforeunload dialog' });
    assert.deepEqual(dialogs, ['beforeunload']);
    assert.equal(page.isClosed(), false, 'dismissing it keeps the page');

    const seen = (await p.toasts(page)).length;
    await page.locator('#saveConfigBtn').click();
    await h.waitFor(async () => (await p.toasts(page)).slice(seen).includes('Saved and applied'),
      { message: 'the saved toast' });
    assert.equal(await marked(), false);
    assert.equal(app.readConfig().mapping.right.SL, 'key_escape');
    await page.reload();
    await p.waitForBoot(page);
    assert.deepEqual(dialogs, ['beforeunload'], 'no question once saved');
  });

  assert.deepEqual(s.errors, []);
});
