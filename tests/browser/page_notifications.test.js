'use strict';
// Desktop notifications in the settings (which kinds, the low-battery threshold, why none reach
// the desktop) and the battery shown from the steady level.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const p = require('./page_helpers');

const pathOf = (r) => new URL(r.url()).pathname;

// The program's own answer to `route`, with the members of patch.value laid over it by `lay`.
async function patchRoute(page, route, patch, lay) {
  await page.route(`**/api/${route}`, async (request) => {
    const answer = await (await request.fetch()).json();
    await request.fulfill({ json: patch.value ? lay(answer, patch.value) : answer });
  });
}

function notificationsGroup(page) {
  return page.getByRole('group', { name: 'Notifications' });
}

// What the group shows, read through the names a screen reader hears.
async function shown(page) {
  const group = notificationsGroup(page);
  const checked = (name) => group.getByRole('checkbox', { name, exact: true }).isChecked();
  const threshold = group.getByRole('spinbutton', { name: 'Low battery threshold (%)' });
  return {
    profile: await checked('Profile switches'),
    connection: await checked('Connections'),
    battery: await checked('Low battery'),
    pairing: await checked('Pairing'),
    batteryLowPercent: await threshold.inputValue(),
    thresholdDisabled: await threshold.isDisabled(),
  };
}

test('the kinds and the threshold are sent, saved and shown again after a reload', async (t) => {
  const s = await h.session(t);
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  await page.locator('#serverSettingsBtn').click();
  const group = notificationsGroup(page);
  assert.deepEqual(await shown(page), {
    profile: true, connection: true, battery: true, pairing: true, batteryLowPercent: '20', thresholdDisabled: false,
  });

  // The threshold means nothing while battery notifications are off.
  await group.getByRole('checkbox', { name: 'Low battery' }).uncheck();
  assert.equal((await shown(page)).thresholdDisabled, true);
  await group.getByRole('checkbox', { name: 'Low battery' }).check();

  await group.getByRole('checkbox', { name: 'Profile switches' }).uncheck();
  await group.getByRole('checkbox', { name: 'Pairing' }).uncheck();
  const threshold = group.getByRole('spinbutton', { name: 'Low battery threshold (%)' });
  for (const [typed, stored] of [['80', '50'], ['2', '5'], ['35', '35']]) {
    await threshold.fill(typed);
    await threshold.press('Tab');
    assert.equal(await threshold.inputValue(), stored, `threshold "${typed}"`);
  }
  assert.ok(await page.locator('#saveConfigBtn.has-unsaved').isVisible(), 'the edits are marked unsaved');
  assert.deepEqual(await p.accessibilityProblems(page), []);

  const wanted = { profile: false, connection: true, battery: true, pairing: false, batteryLowPercent: 35 };
  const replaced = page.waitForRequest((r) => pathOf(r) === '/api/config/replace');
  await p.saveAndWait(page);
  assert.deepEqual((await replaced).postDataJSON().notifications, wanted);
  assert.deepEqual(app.readConfig().notifications, wanted);

  await page.reload();
  await p.waitForBoot(page);
  await page.locator('#serverSettingsBtn').click();
  assert.deepEqual(await shown(page), {
    profile: false, connection: true, battery: true, pairing: false, batteryLowPercent: '35', thresholdDisabled: false,
  });
  assert.ok(!(await page.locator('#saveConfigBtn').evaluate((b) => b.classList.contains('has-unsaved'))));
  assert.deepEqual(s.errors, []);
});

test('why notifications do not reach the desktop, as the program says it', async (t) => {
  const s = await h.session(t);
  const { page, app } = s;
  const patch = { value: null };
  await patchRoute(page, 'system', patch, (answer, notifications) => ({ ...answer, notifications }));
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  await page.locator('#serverSettingsBtn').click();
  // Found by id: its name changes with the language.
  const group = page.locator('#notificationsEditor');
  const warning = group.locator('.notifications-unavailable');
  // The warning's text when shown, and the group's description, which names it; both null when hidden.
  const seen = async () => ({
    warning: (await warning.isVisible()) ? await warning.textContent() : null,
    description: await group.evaluate((node) => {
      const id = node.getAttribute('aria-describedby');
      return id ? document.getElementById(id).textContent : null;
    }),
  });

  // The editor stays open: each answer reaches it through the page's later requests.
  const cases = [
    // [case, /api/system notifications, language to choose, warning (null: hidden)]
    ['no notification server', { available: false, reason: 'No notification server answers on the session bus ' +
      '(The name org.freedesktop.Notifications was not provided by any .service files)' }, null,
    'Notifications cannot reach the desktop: No notification server answers on the session bus ' +
      '(The name org.freedesktop.Notifications was not provided by any .service files).'],
    ['a reason the page does not know, kept as written', { available: false, reason: 'The bus is busy.' }, null,
      'Notifications cannot reach the desktop: The bus is busy.'],
    ['notifications reach the desktop', { available: true, reason: '' }, null, null],
    ['no session bus, in Chinese',
      { available: false, reason: 'There is no session bus, so no notification can be shown' }, '中文',
      '通知无法显示在桌面上：没有会话总线，因此无法显示通知。'],
  ];
  for (const [name, notifications, language, text] of cases) {
    patch.value = notifications;
    if (language) await p.chooseOption(page, page.locator('.language-picker'), language);
    await h.waitFor(async () => (await seen()).warning === text, { message: name });
    assert.deepEqual(await seen(), { warning: text, description: text }, name);
  }
  // The page keeps polling: a request still in the route when the browser closes would fail the test.
  await page.unrouteAll({ behavior: 'wait' });
  assert.deepEqual(s.errors, []);
});

test('the battery shows the steady level, or the estimate from a program without it', async (t) => {
  const s = await h.session(t);
  const { page, app } = s;
  const patch = { value: null };
  await patchRoute(page, 'state', patch, (answer, left) => ({ ...answer, left: { ...answer.left, ...left } }));
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const pill = page.locator('#leftBatteryPill');
  const cases = [
    // [case, batteryLevel (undefined: not sent), batteryPercentApprox, percent shown, pill class]
    ['a low steady level while the voltage has recovered', 12, 63, 12, 'battery-pill--low'],
    ['no steady level yet', null, 63, 63, 'battery-pill--ok'],
    ['a program from before the steady level', undefined, 40, 40, 'battery-pill--mid'],
  ];
  for (const [name, batteryLevel, batteryPercentApprox, percent, className] of cases) {
    await t.test(name, async () => {
      patch.value = { status: 'connected', batteryVoltageMv: 3650, batteryPercentApprox, batteryLevel };
      const text = `3650 mV (~${percent}%)`;
      // The statistics follow the same number as the pill.
      const stats = `3650 mV (~${percent}%, estimate)`;
      await h.waitFor(async () => (await pill.textContent()) === text &&
        (await page.locator('#leftStats').textContent()).includes(stats), { message: `${name}: "${text}"` });
      assert.ok(await pill.evaluate((node, c) => node.classList.contains(c), className), `${name}: ${className}`);
    });
  }
  // The page keeps polling: a request still in the route when the browser closes would fail the test.
  await page.unrouteAll({ behavior: 'wait' });
  assert.deepEqual(s.errors, []);
});
