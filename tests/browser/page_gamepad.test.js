'use strict';
// The active profile's output against the real program: the gamepad choices reach the file and
// come back, each profile keeps its own through switching and deleting, and the page says why no
// gamepad can be made, or offers none where the system has no gamepad output.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const p = require('./page_helpers');

const DOCK = '#dockEditorContent';

const entry = (file, name) => file.profiles.list.find((profile) => profile.name === name);
const unsaved = (page) => page.locator('#saveConfigBtn').evaluate((b) => b.classList.contains('has-unsaved'));

// What the card shows: the checked choice of each group, and whether the two details can be chosen.
async function shown(page) {
  const card = page.locator(`${DOCK} #gamepadOutput`);
  await card.waitFor();
  return card.evaluate((box) => {
    const out = {};
    for (const group of box.querySelectorAll('fieldset[data-gamepad]')) {
      out[group.dataset.gamepad] = group.querySelector('input:checked').value;
      if (group.dataset.gamepad !== 'output') out[`${group.dataset.gamepad}Disabled`] = group.disabled;
    }
    return out;
  });
}

test('gamepad output', async (t) => {
  const s = await h.session(t, { viewport: { width: 1280, height: 1400 } });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const dock = page.locator(DOCK);
  const card = dock.locator('#gamepadOutput');
  const radio = (name) => card.getByRole('radio', { name, exact: true });
  const live = (profile) => h.waitFor(async () => (await page.locator('#profileLive').textContent())
    .includes(`profile ${profile},`), { message: `the state to show profile ${profile}` });

  await t.test('the choice reaches the file, survives a reload, and the missing uinput is explained', async () => {
    const { gamepad: system } = await app.api('/api/system');
    assert.equal(system.supported, true);
    await page.locator('#manageProfilesBtn').click();
    await h.waitFor(() => card.isVisible(), { message: 'the output choices' });
    assert.deepEqual(await shown(page),
      { output: 'keyboardMouse', layout: 'pair', layoutDisabled: true, faceButtons: 'position', faceButtonsDisabled: true });
    // Where /dev/uinput cannot be opened (as on the test machines), the program's sentence as it wrote it.
    const reason = card.locator('.gamepad-unavailable');
    if (!system.available) {
      await h.waitFor(() => reason.isVisible(), { message: 'the reason' });
      assert.equal(await reason.textContent(), `No gamepad can be made now: ${system.reason}`);
    } else {
      assert.ok(await reason.isHidden());
    }
    assert.ok(await card.locator('.gamepad-error').isHidden());

    // From the keyboard: the next group is one Tab away, the arrows choose within it.
    await radio('Gamepad').check();
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await shown(page),
      { output: 'gamepad', layout: 'sideways', layoutDisabled: false, faceButtons: 'label', faceButtonsDisabled: false });
    await p.saveAndWait(page);
    const wanted = { output: 'gamepad', layout: 'sideways', faceButtons: 'label' };
    const file = app.readConfig();
    assert.deepEqual(file.gamepad, wanted);
    assert.deepEqual(entry(file, 'Default').gamepad, wanted);
    // Without /dev/uinput the profile's devices cannot be made either; the page passes the error on.
    if (!system.available) {
      const error = card.locator('.gamepad-error');
      await h.waitFor(() => error.isVisible(), { message: 'the error of the profile\'s devices' });
      const { gamepad: after } = await app.api('/api/system');
      assert.equal(await error.textContent(), `The gamepad of this profile could not be made: ${after.error}`);
    }

    await page.reload();
    await p.waitForBoot(page);
    await page.locator('#manageProfilesBtn').click();
    assert.deepEqual(await shown(page),
      { output: 'gamepad', layout: 'sideways', layoutDisabled: false, faceButtons: 'label', faceButtonsDisabled: false });
    assert.ok(!(await unsaved(page)));
    for (const lang of ['en', 'zh-CN']) {
      if (lang !== 'en') await p.chooseOption(page, page.locator('.language-picker'), '中文');
      await h.waitFor(() => card.isVisible(), { message: `the output choices in ${lang}` });
      assert.deepEqual(await card.locator('legend').allTextContents(),
        [await p.tr(page, 'gamepad.output'), await p.tr(page, 'gamepad.layout'), await p.tr(page, 'gamepad.faceButtons')]);
      assert.deepEqual(await p.accessibilityProblems(page), [], `the output choices in ${lang}`);
    }
    if (/^cannot open \/dev\/uinput: No such file or directory\. /.test(system.reason)) {
      assert.equal(await reason.textContent(),
        '现在无法建立游戏手柄：无法打开 /dev/uinput：文件或设备不存在。没有加载 uinput 模块（modprobe uinput）。');
    }
    await p.chooseOption(page, page.locator('.language-picker'), 'English');
  });

  await t.test('each profile keeps its own: switching, saving before a switch, deleting the active one', async () => {
    await dock.getByRole('textbox', { name: 'Name of the new profile' }).fill('Desk');
    await dock.getByRole('button', { name: 'Add profile' }).click();
    await p.saveAndWait(page);
    assert.deepEqual(entry(app.readConfig(), 'Desk').gamepad, { output: 'keyboardMouse', layout: 'pair', faceButtons: 'position' });

    await page.locator('#profileList').getByRole('button', { name: 'Desk' }).click();
    await live('Desk');
    assert.equal((await shown(page)).output, 'keyboardMouse');
    assert.equal(await card.locator('.gamepad-title').textContent(), 'Output of profile Desk');
    await radio('Both').check();
    // Unsaved: saved into Desk on the way to Default, which comes back with its own choice.
    await page.locator('#profileList').getByRole('button', { name: 'Default' }).click();
    await page.locator('#profileSwitchPrompt').getByRole('button', { name: 'Save and switch' }).click();
    await live('Default');
    assert.deepEqual(await shown(page),
      { output: 'gamepad', layout: 'sideways', layoutDisabled: false, faceButtons: 'label', faceButtonsDisabled: false });
    let file = app.readConfig();
    assert.equal(entry(file, 'Desk').gamepad.output, 'both');
    assert.equal(file.gamepad.output, 'gamepad');

    // The profile that becomes active brings its own output.
    await dock.getByRole('button', { name: 'Delete profile Default' }).click();
    assert.equal((await shown(page)).output, 'both');
    await p.saveAndWait(page);
    file = app.readConfig();
    assert.equal(file.profiles.active, 'Desk');
    assert.deepEqual(file.gamepad, { output: 'both', layout: 'pair', faceButtons: 'position' });
  });

  assert.deepEqual(s.errors, []);
});

test('what the system says about the gamepad', async (t) => {
  const s = await h.session(t);
  const { page, app } = s;
  // The focus note always shows, so that its appearance tells that the page has read the answer.
  const focus = { available: false, backend: 'none', reason: 'No focus in this test' };
  let patch = null;
  await page.route('**/api/system', async (request) => {
    const answer = await (await request.fetch()).json();
    await request.fulfill({ json: { ...answer, ...patch } });
  });
  const card = page.locator(`${DOCK} #gamepadOutput`);
  const denied = "cannot open /dev/uinput: Permission denied. The package's udev rule " +
    '(70-joycon2-mapper-uinput.rules) gives the user at the seat access; install the package, or log in again after installing it.';
  const cases = [
    // [case, gamepad member, language, card shown, reason note, error note (null: hidden), fallback note shown]
    ['Windows: keyboard and mouse only', { supported: false, available: false, error: '',
      reason: 'A virtual gamepad needs a driver on this system: keyboard and mouse only.' }, 'en', false, null, null],
    // A profile from a machine with a gamepad: the card shows where the keys come from.
    ['Windows, a profile with the gamepad alone', { supported: false, available: false, error: '', fallback: true,
      reason: 'A virtual gamepad needs a driver on this system: keyboard and mouse only.' }, 'en', true,
      'No gamepad can be made now: A virtual gamepad needs a driver on this system: keyboard and mouse only.', null, true],
    ['a server without the gamepad output', undefined, 'en', false, null, null],
    ['available, with devices that could not be made', { supported: true, available: true, reason: '',
      error: 'Joy-Con 2 (L/R): uinput could not create the device: Invalid argument' }, 'en', true, null,
      'The gamepad of this profile could not be made: Joy-Con 2 (L/R): uinput could not create the device: Invalid argument'],
    ['no access, in English', { supported: true, available: false, reason: denied, error: '' }, 'en', true,
      `No gamepad can be made now: ${denied}`, null],
    ['no access, in Chinese', { supported: true, available: false, reason: denied,
      error: 'Joy-Con 2 (L/R): cannot open /dev/uinput: Permission denied' }, 'zh-CN', true,
      '现在无法建立游戏手柄：无法打开 /dev/uinput：没有权限。软件包的 udev 规则（70-joycon2-mapper-uinput.rules）' +
      '让当前座席的用户可以访问；请安装软件包，或在安装后重新登录。',
      '无法建立此方案的游戏手柄：Joy-Con 2 (L/R): 无法打开 /dev/uinput：没有权限'],
  ];
  for (const [name, gamepad, lang, offered, reasonText, errorText, fallback = false] of cases) {
    await t.test(name, async () => {
      patch = { gamepad, focus };
      await page.goto(app.url(`/?lang=${lang}`));
      await p.waitForBoot(page);
      await page.locator('#focusNote').waitFor();
      await page.locator('#manageProfilesBtn').click();
      await page.locator(`${DOCK} .profile-general`).waitFor();
      assert.equal(await card.isVisible(), offered);
      if (!offered) {
        assert.equal(await page.locator(DOCK).getByRole('radio').count(), 0, 'no choice is offered');
        return;
      }
      for (const [selector, text] of [['.gamepad-unavailable', reasonText], ['.gamepad-error', errorText]]) {
        const note = card.locator(selector);
        if (text === null) assert.ok(await note.isHidden(), selector);
        else assert.equal(await note.textContent(), text);
      }
      const note = card.locator('.gamepad-fallback');
      assert.equal(await note.isVisible(), fallback);
      if (fallback) assert.equal(await note.textContent(), await p.tr(page, 'gamepad.fallback'));
    });
  }
  // The page keeps polling: a request still in the route when the browser closes would fail the test.
  await page.unrouteAll({ behavior: 'wait' });
  assert.deepEqual(s.errors, []);
});
