'use strict';
// The page shell against the real program with simulated controllers: boot order and polling,
// first render in both languages, connecting with live pills and statistics, notices.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');
const p = require('./page_helpers');

const pillState = (page, id) => page.evaluate((i) => {
  const node = document.getElementById(i);
  return { text: node.textContent, classes: [...node.classList].sort() };
}, id);

test('boot and first render', async (t) => {
  const s = await h.session(t, { initScript: p.toastProbe });
  const { page, app } = s;
  const apiRequests = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith('/api/')) apiRequests.push(`${request.method()} ${url.pathname}`);
  });

  // Telling values of both languages: they must come from the table, not from the HTML.
  const languages = [
    { lang: 'en', disconnected: 'disconnected', battery: 'Battery —', zl: 'ZL Button' },
    { lang: 'zh-CN', disconnected: '未连接', battery: '电池 —' },
  ];
  for (const language of languages) {
    await t.test(`renders in ${language.lang}`, async () => {
      // The last page stops polling first: a poll it sent after the list was cleared would count.
      await page.goto('about:blank');
      apiRequests.length = 0;
      await page.goto(app.url(`/?lang=${language.lang}`));
      await p.waitForBoot(page);
      await h.waitFor(() => apiRequests.filter((r) => r === 'GET /api/state').length >= 4,
        { timeout: 5000, message: 'four polls' });
      assert.deepEqual(apiRequests.slice(0, 3), ['GET /api/ui-schema', 'GET /api/config', 'GET /api/state']);

      const view = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        title: document.title,
        connect: document.getElementById('connectBtn').textContent,
        leftName: document.getElementById('leftName').textContent,
        left: document.querySelectorAll('.joycon.left .hotspot').length,
        right: document.querySelectorAll('.joycon.right .hotspot').length,
        zl: document.querySelector('.hotspot[data-id="left-zl"]').title,
        leftStats: document.getElementById('leftStats').textContent,
        dock: document.getElementById('dockEditorTitle').textContent,
      }));
      assert.equal(view.lang, language.lang);
      assert.equal(view.title, 'Joy-Con 2 Web GUI');
      assert.equal(view.connect, await p.tr(page, 'button.startConnect'));
      assert.equal(view.leftName, await p.tr(page, 'device.notConnected'));
      assert.equal(view.dock, await p.tr(page, 'editor.selectPromptTitle'));
      assert.deepEqual([view.left, view.right], [12, 13]);
      if (language.zl) assert.equal(view.zl, language.zl);
      // Before any report the optical distance is 65535, shown as a dash.
      assert.match(view.leftStats, new RegExp(`${await p.tr(page, 'stats.controller.opticalDistance')}: —`));

      const status = await pillState(page, 'leftStatus');
      assert.equal(status.text, language.disconnected);
      assert.ok(status.classes.includes('status-disconnected'));
      const battery = await pillState(page, 'rightBatteryPill');
      assert.equal(battery.text, language.battery);
      assert.ok(battery.classes.includes('battery-pill--idle'));
    });
  }

  await t.test('the language picker retranslates the page and remembers the choice', async () => {
    await page.goto(app.url('/'));
    await page.evaluate(() => localStorage.setItem('joycon-webgui-language', 'zh-CN'));
    await page.reload();
    await p.waitForBoot(page);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
    await p.chooseOption(page, page.locator('.language-picker'), 'English');
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    assert.equal(await page.locator('#leftStatus').textContent(), 'disconnected');
    assert.equal(await page.locator('.hotspot[data-id="left-zl"]').getAttribute('title'), 'ZL Button');
    assert.equal(await page.locator('#languageSelect').evaluate((e) => e.value), 'en');
    assert.equal(await page.locator('.language-picker .custom-select-label').textContent(), 'English');
    assert.equal(await page.evaluate(() => localStorage.getItem('joycon-webgui-language')), 'en');
  });

  assert.deepEqual(s.errors, []);
});

// The display rules, fed with made-up state documents in place of the program's.
test('status, battery, pairing and statistics displays', async (t) => {
  const s = await h.session(t);
  const { page, app } = s;
  const base = await app.api('/api/state');
  let state = base;
  await page.route('**/api/state', (route) => route.fulfill({ json: state }));
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const show = async (next) => {
    state = next;
    await page.waitForFunction((n) => document.getElementById('leftStats').textContent.includes(`packets: ${n}`),
      next.left.packetCount);
  };
  const side = (over) => ({ ...base.left, status: 'connected', batteryVoltageMv: 3600, batteryPercentApprox: 80,
    chargerCableConnected: false, chargerBits67: 3, ...over });
  const cases = [
    { left: { status: 'unknown' }, statusText: 'unknown', statusClass: 'status-unknown', battery: 'Battery —', level: 'idle' },
    { left: {}, statusText: 'connected', statusClass: 'status-connected', battery: '3600 mV (~80%)', level: 'ok' },
    { left: { batteryPercentApprox: 50 }, battery: '3600 mV (~50%)', level: 'mid' },
    { left: { batteryPercentApprox: 19, chargerCableConnected: true, chargerBits67: 0 },
      battery: '3600 mV (~19%) · Charging', level: 'low', charging: true },
    { left: { batteryPercentApprox: null }, battery: '3600 mV', level: 'ok' },
    { left: { batteryVoltageMv: 0, batteryPercentApprox: null }, battery: 'Battery: no mV', level: 'idle' },
    { left: { status: 'error', error: 'Link lost.' }, statusText: 'error', statusClass: 'status-error', level: 'idle' },
  ];
  let packets = 1000;
  for (const c of cases) {
    const left = c.left.status === 'unknown' ? { ...base.left, status: 'unknown' } : side(c.left);
    await show({ ...base, left: { ...left, packetCount: ++packets, opticalDistance: 65535 } });
    const view = await page.evaluate(() => ({
      status: document.getElementById('leftStatus').textContent,
      statusClasses: [...document.getElementById('leftStatus').classList],
      battery: document.getElementById('leftBatteryPill').textContent,
      batteryClasses: [...document.getElementById('leftBatteryPill').classList],
      stats: document.getElementById('leftStats').textContent,
    }));
    const label = JSON.stringify(c.left);
    if (c.statusText) {
      assert.equal(view.status, c.statusText, label);
      assert.deepEqual(view.statusClasses.filter((k) => k !== 'status-pill'), [c.statusClass], label);
    }
    if (c.battery) assert.equal(view.battery, c.battery, label);
    assert.deepEqual(view.batteryClasses.filter((k) => k.startsWith('battery-pill--')).sort(),
      [`battery-pill--${c.level}`, ...(c.charging ? ['battery-pill--charging'] : [])].sort(), label);
    assert.match(view.stats, /^optical_distance: —$/m);
    if (c.left.error) assert.match(view.stats, /: Link lost\.$/m);
    else assert.doesNotMatch(view.stats, /Link lost/);
  }

  await show({
    ...base,
    left: { ...base.left, packetCount: ++packets },
    pairing: {
      ...base.pairing,
      autoConnect: false,
      left: { ...base.pairing.left, paired: true, valid: false },
      right: { ...base.pairing.right, paired: true, valid: true },
    },
    mouseStats: { ...base.mouseStats, lastDistance: 65535, minDistance: 300, maxDistance: 2750 },
  });
  assert.equal(await page.locator('#leftPairing').textContent(),
    'Paired, but this PC\'s Bluetooth address changed — re-pair needed');
  assert.ok(await page.locator('#leftPairing').evaluate((e) => e.classList.contains('pairing-invalid')));
  assert.equal(await page.locator('#rightPairing').textContent(), 'Paired to this PC (press any button to reconnect)');
  assert.equal(await page.locator('#autoConnectToggle').isChecked(), false);
  const mouse = await page.locator('#mouseStats').textContent();
  assert.match(mouse, /^distance_last: —$/m);
  assert.match(mouse, /^distance_min: 300 \(0x12c\)$/m);
  assert.deepEqual(s.errors, []);
});

test('connecting simulated controllers', async (t) => {
  const s = await h.session(t, { initScript: p.toastProbe });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);

  await page.locator('#connectBtn').click();
  await h.waitFor(async () => (await p.toasts(page)).includes(
    'Hold the Sync button (small side button) to connect'), { message: 'the sync toast' });
  for (const side of ['left', 'right']) {
    await h.waitFor(async () => (await pillState(page, `${side}Status`)).text === 'connected',
      { timeout: 20000, message: `the ${side} controller to connect` });
  }
  for (const side of ['left', 'right']) {
    const status = await pillState(page, `${side}Status`);
    assert.ok(status.classes.includes('status-connected'));
    assert.ok(!status.classes.includes('status-disconnected'));
    const battery = await pillState(page, `${side}BatteryPill`);
    const match = /^(\d+) mV \(~(\d+)%\)$/.exec(battery.text);
    assert.ok(match, `battery pill text ${battery.text}`);
    const percent = Number(match[2]);
    const level = percent < 20 ? 'low' : percent < 55 ? 'mid' : 'ok';
    assert.ok(battery.classes.includes(`battery-pill--${level}`), battery.classes.join(' '));
    assert.ok(!battery.classes.includes('battery-pill--idle'));
  }
  assert.match(await page.locator('#leftName').textContent(), /\S/);
  assert.notEqual(await page.locator('#leftName').textContent(), 'Not connected');

  // Statistics follow the polls: the packet count keeps growing.
  const packets = async () => {
    const text = await page.locator('#rightStats').textContent();
    const m = /^packets: (\d+)$/m.exec(text);
    return m ? Number(m[1]) : -1;
  };
  const first = await h.waitFor(async () => { const n = await packets(); return n > 0 ? n : 0; },
    { message: 'packets in the statistics' });
  await h.waitFor(async () => (await packets()) > first, { message: 'the packet count to grow' });
  const stats = await page.locator('#rightStats').textContent();
  assert.match(stats, /^status: connected$/m);
  assert.match(stats, /^rate_hz: \d+\.\d\d$/m);
  assert.match(stats, /^button_bits: 0x[0-9a-f]+$/m);
  assert.match(await page.locator('#mouseStats').textContent(), /^moved_packets: \d+$/m);
  assert.equal(await page.locator('#leftPairing').textContent(), 'Not paired');

  await page.locator('#disconnectLeftBtn').click();
  await h.waitFor(async () => (await pillState(page, 'leftStatus')).text === 'disconnected',
    { message: 'the left side to disconnect' });
  const battery = await pillState(page, 'leftBatteryPill');
  assert.equal(battery.text, 'Battery —');
  assert.ok(battery.classes.includes('battery-pill--idle'));
  assert.deepEqual(s.errors, []);
});

test('a notice raised while the page is open is shown once; one from before the page is not', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'joycon-page-scenario-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const scenario = path.join(dir, 'two-left.json');
  fs.writeFileSync(scenario, JSON.stringify({
    controllers: [{ side: 'left' }, { side: 'left', name: 'Second Left' }, { side: 'right' }],
  }));
  const s = await h.session(t, { app: { scenario }, initScript: p.toastProbe });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);

  const noticeText = 'A second Left Joy-Con was detected and ignored (only one per side)';
  const shown = async () => (await p.toasts(page)).filter((text) => text === noticeText).length;
  await page.locator('#connectBtn').click();
  await h.waitFor(async () => (await app.api('/api/state')).notice.id > 0,
    { timeout: 20000, message: 'the duplicate notice' });
  await h.waitFor(async () => (await shown()) === 1, { message: 'the notice toast' });
  await h.sleep(1500);
  assert.equal(await shown(), 1, 'repeated polls of the same notice show nothing more');

  await page.reload();
  await p.waitForBoot(page);
  await h.sleep(1500);
  assert.equal(await shown(), 0, 'a notice from before the page loaded stays silent');
  assert.deepEqual(s.errors, []);
});
