'use strict';
// The profile bar against the real program: profiles added, renamed, duplicated and deleted with
// their rules reach the file; switching goes through the server and the state shows it; unsaved
// edits are saved or dropped before a switch as the user chooses; the profile and layer in use
// and whether window rules can work come from the state and system documents.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const p = require('./page_helpers');

const DOCK = '#dockEditorContent';

const barNames = (page) => page.locator('#profileList button').allTextContents();
const barActive = (page) => page.locator('#profileList [aria-current="true"]').getAttribute('data-profile');
const unsaved = (page) => page.locator('#saveConfigBtn').evaluate((b) => b.classList.contains('has-unsaved'));
const entry = (file, name) => file.profiles.list.find((profile) => profile.name === name);

async function typeInto(locator, text) {
  await locator.fill(text);
  await locator.press('Tab');
}

test('profile bar', async (t) => {
  const s = await h.session(t, { viewport: { width: 1280, height: 1200 }, initScript: p.toastProbe });
  const { page, app } = s;
  await page.goto(app.url('/?lang=en'));
  await p.waitForBoot(page);
  const dock = page.locator(DOCK);
  const { defaults } = await app.api('/api/ui-schema');
  const live = (profile) => h.waitFor(async () => (await page.locator('#profileLive').textContent())
    .includes(`profile ${profile},`), { message: `the state to show profile ${profile}` });

  await t.test('add, rename, duplicate, delete, rules, automatic switching and fallback reach the file', async () => {
    await page.locator('#manageProfilesBtn').click();
    await dock.getByRole('textbox', { name: 'Name of the new profile' }).fill('Drawing');
    await dock.getByRole('button', { name: 'Add profile' }).click();
    // The active profile renamed: still the active one.
    await typeInto(dock.getByRole('textbox', { name: 'Name of profile Default' }), 'Main');
    assert.deepEqual(await barNames(page), ['Main', 'Drawing']);
    assert.equal(await barActive(page), 'Main');
    await dock.getByRole('button', { name: 'Duplicate profile Main' }).click();
    assert.deepEqual(await barNames(page), ['Main', 'Main copy', 'Drawing']);
    // A name in use is refused and the field shows the name kept.
    const copyName = dock.getByRole('textbox', { name: 'Name of profile Main copy' });
    await typeInto(copyName, 'Drawing');
    await h.waitFor(async () => (await p.toasts(page)).includes('There is already a profile named Drawing'),
      { message: 'the refusal toast' });
    assert.equal(await copyName.inputValue(), 'Main copy');
    await dock.getByRole('button', { name: 'Delete profile Main copy' }).click();
    await dock.getByRole('button', { name: 'Add rule to profile Drawing' }).click();
    await typeInto(dock.getByRole('textbox', { name: 'Window class of rule 1 of profile Drawing' }), 'krita');
    await dock.getByRole('checkbox', { name: 'Switch profiles by the focused window' }).uncheck();
    await p.chooseOption(page, dock.locator('.profile-general'), 'Main');

    await p.saveAndWait(page);
    const file = app.readConfig();
    assert.equal(file.profiles.active, 'Main');
    assert.deepEqual(file.profiles.list.map((profile) => profile.name), ['Main', 'Drawing']);
    assert.equal(file.profiles.autoSwitch, false);
    assert.equal(file.profiles.fallback, 'Main');
    assert.deepEqual(entry(file, 'Drawing').rules, [{ windowClass: 'krita', title: '', executable: '' }]);
    assert.deepEqual(entry(file, 'Main').rules, []);
    // A new profile starts from the default mapping; the active one's entry is the top level.
    assert.deepEqual(entry(file, 'Drawing').mapping, defaults.mapping);
    assert.deepEqual(entry(file, 'Main').mapping, file.mapping);
  });

  await t.test('switching goes through the server, and the state shows the profile in use', async () => {
    await page.locator('#profileList').getByRole('button', { name: 'Drawing' }).click();
    await live('Drawing');
    assert.equal(await barActive(page), 'Drawing');
    assert.equal(app.readConfig().profiles.active, 'Drawing');
    assert.ok((await p.toasts(page)).includes('Switched to profile Drawing'));
    // Switched by someone else (a profile action, a window rule): with nothing unsaved the page
    // loads the profile now in force.
    assert.deepEqual(await app.api('/api/profile', { method: 'POST', body: { name: 'Main' } }), { ok: true, active: 'Main' });
    await h.waitFor(async () => (await barActive(page)) === 'Main', { message: 'the bar to follow the server' });
    assert.ok(!(await unsaved(page)));
    // With an edit unsaved the draft stays, and the page says what saving it would do.
    await p.openHotspot(page, 'left-sl');
    await p.chooseOption(page, dock, await p.tr(page, 'actions.keyQ'));
    await app.api('/api/profile', { method: 'POST', body: { name: 'Drawing' } });
    const notice = page.locator('#profileNotice');
    await notice.waitFor();
    assert.equal(await notice.textContent(),
      'The program switched to profile Drawing, while this page edits profile Main. Saving makes Main active again.');
    assert.equal(await barActive(page), 'Main');
    await p.saveAndWait(page);
    await live('Main');
    assert.ok(await notice.isHidden());
    assert.equal(app.readConfig().mapping.left.SL, 'key_q');
  });

  await t.test('unsaved edits: cancel, save and switch, discard and switch', async () => {
    const zlBadge = () => page.locator('.hotspot[data-id="left-zl"] .hotspot-badge').textContent();
    const prompt = page.locator('#profileSwitchPrompt');
    await p.openHotspot(page, 'left-zl');
    await p.chooseOption(page, dock, await p.tr(page, 'actions.keyTab'));
    const ask = async () => {
      await page.locator('#profileList').getByRole('button', { name: 'Drawing' }).click();
      await prompt.waitFor();
      assert.match(await prompt.textContent(), /Save them before switching to profile Drawing\?/);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'profileSaveSwitchBtn');
    };

    await ask();
    await prompt.getByRole('button', { name: 'Cancel' }).click();
    assert.ok(await prompt.isHidden());
    assert.equal(await barActive(page), 'Main');
    assert.ok(await unsaved(page), 'the edit is still there');

    await ask();
    await prompt.getByRole('button', { name: 'Save and switch' }).click();
    await live('Drawing');
    let file = app.readConfig();
    assert.equal(file.profiles.active, 'Drawing');
    assert.equal(entry(file, 'Main').mapping.left.ZL, 'key_tab', 'saved into the profile left');
    assert.equal(file.mapping.left.ZL, defaults.mapping.left.ZL);
    assert.equal(await zlBadge(), 'RMB');

    await p.chooseOption(page, dock, await p.tr(page, 'actions.keyEscape'));
    await page.locator('#profileList').getByRole('button', { name: 'Main' }).click();
    await prompt.getByRole('button', { name: 'Discard edits and switch' }).click();
    await live('Main');
    file = app.readConfig();
    assert.equal(entry(file, 'Drawing').mapping.left.ZL, defaults.mapping.left.ZL, 'the edit was dropped');
    assert.equal(await zlBadge(), 'Tab');
    assert.ok(!(await unsaved(page)));
  });

  await t.test('deleting the active profile makes the next one active; the last one stays', async () => {
    const zlBadge = () => page.locator('.hotspot[data-id="left-zl"] .hotspot-badge').textContent();
    assert.equal(await zlBadge(), 'Tab');
    await page.locator('#manageProfilesBtn').click();
    await dock.getByRole('button', { name: 'Delete profile Main' }).click();
    assert.deepEqual(await barNames(page), ['Drawing']);
    assert.equal(await barActive(page), 'Drawing');
    assert.equal(await zlBadge(), 'RMB', 'the drawing shows the profile now active');
    assert.ok(await dock.getByRole('button', { name: 'Delete profile Drawing' }).isDisabled());
    await p.saveAndWait(page);
    await live('Drawing');
    const file = app.readConfig();
    assert.equal(file.profiles.active, 'Drawing');
    assert.deepEqual(file.profiles.list.map((profile) => profile.name), ['Drawing']);
    assert.equal(file.mapping.left.ZL, defaults.mapping.left.ZL);
    assert.equal(file.profiles.fallback, '', 'a fallback to a deleted profile is dropped');
  });

  assert.deepEqual(s.errors, []);
});

test('the profile and layer in use, and whether window rules can work here', async (t) => {
  const s = await h.session(t);
  const { page, app } = s;
  const patches = { state: null, system: null };
  // The program's own answers, with the member under test replaced.
  for (const route of ['state', 'system']) {
    await page.route(`**/api/${route}`, async (request) => {
      const answer = await (await request.fetch()).json();
      await request.fulfill({ json: patches[route] ? { ...answer, ...patches[route] } : answer });
    });
  }
  const focusNote = page.locator('#focusNote');
  const advice = '; profiles switch by hand or from the controller.';
  const note = (reason) => `Window rules cannot switch profiles in this session (${reason}); ` +
    'switch profiles here or with a controller action.';
  const cases = [
    // [case, state member, system member, live line, focus note (null: hidden)]
    ['a layer in use, no X display', { profile: { active: 'Default', layer: 'Fn' } },
      { focus: { available: false, backend: 'none',
        reason: `There is no X display (DISPLAY is not set), so the focused window is unknown${advice}` } },
      'In use: profile Default, layer Fn', note('there is no X display: DISPLAY is not set')],
    ['a display that cannot be opened', { profile: { active: 'Default', layer: '' } },
      { focus: { available: false, backend: 'none',
        reason: `X display :7 cannot be opened, so the focused window is unknown${advice}` } },
      'In use: profile Default, layer none', note('X display :7 cannot be opened')],
    ['a reason the page does not know, kept as written', { profile: { active: 'Default', layer: '' } },
      { focus: { available: false, backend: 'none', reason: `No thread for the focus watcher (boom)${advice}` } },
      'In use: profile Default, layer none', note('No thread for the focus watcher (boom)')],
    ['KWin not on the bus yet', { profile: { active: 'Default', layer: '' } },
      { focus: { available: false, backend: 'none',
        reason: `Waiting for KWin on the session bus to tell which window has the focus${advice}` } },
      'In use: profile Default, layer none',
      note('waiting for KWin on the session bus to tell which window has the focus')],
    ['the GNOME Shell extension not enabled', { profile: { active: 'Default', layer: '' } },
      { focus: { available: false, backend: 'none', reason: 'The GNOME Shell extension "Joy-Con 2 Mapper focus" is ' +
        `not enabled: enable it in Extensions (gnome-extensions enable focus@example)${advice}` } },
      'In use: profile Default, layer none',
      note('the GNOME Shell extension “Joy-Con 2 Mapper focus” is not enabled: enable it in Extensions ' +
        '(gnome-extensions enable focus@example)')],
    ['followed with a limit', { profile: { active: 'Default', layer: '' } },
      { focus: { available: true, backend: 'wlroots', reason: 'The compositor lists its windows but has not marked ' +
        'any of them as focused: profiles follow no window until it does.' } },
      'In use: profile Default, layer none', 'Window rules switch profiles, with a limit: the compositor lists its ' +
        'windows but has not marked any of them as focused: profiles follow no window until it does.'],
    ['X11 focus', { profile: { active: 'Default', layer: '' } },
      { focus: { available: true, backend: 'x11', reason: '' } }, 'In use: profile Default, layer none', null],
    ['a server without profiles', { profile: undefined }, { focus: undefined }, null, null],
  ];
  for (const [name, state, system, liveText, noteText] of cases) {
    await t.test(name, async () => {
      patches.state = state;
      patches.system = system;
      await page.goto(app.url('/?lang=en'));
      await p.waitForBoot(page);
      if (liveText) {
        await h.waitFor(async () => (await page.locator('#profileLive').textContent()) === liveText,
          { message: `the live line "${liveText}"` });
      } else {
        await page.waitForResponse((r) => new URL(r.url()).pathname === '/api/state');
        assert.ok(await page.locator('#profileLive').isHidden());
      }
      if (noteText) {
        await h.waitFor(() => focusNote.isVisible(), { message: 'the focus note' });
        assert.equal(await focusNote.textContent(), noteText);
        await page.locator('#manageProfilesBtn').click();
        assert.equal(await page.locator(`${DOCK} .profile-focus-warning`).textContent(), noteText);
      } else {
        await page.waitForResponse((r) => new URL(r.url()).pathname === '/api/system');
        assert.ok(await focusNote.isHidden());
      }
    });
  }
  // The page keeps polling: a request still in the route when the browser closes would fail the test.
  await page.unrouteAll({ behavior: 'wait' });
  assert.deepEqual(s.errors, []);
});
