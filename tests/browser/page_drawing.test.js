'use strict';
// The controller drawing: every hotspot lies on the part it names and takes the clicks there, and
// its badges show the current action readably, in the docked (1280 px) and the narrow, scaled
// (600 px) layout. Screenshots of both layouts in both languages go to the test artefacts for a
// look by eye.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const h = require('./harness');
const p = require('./page_helpers');

// Hotspot -> the drawn part under it.
const PARTS = {
  'left-minus': '.btn-minus', 'left-stick': '.stick-top', 'left-mouse': '.optical-sensor',
  'left-up': '.btn-up', 'left-left': '.btn-left', 'left-right': '.btn-right', 'left-down': '.btn-down',
  'left-capture': '.btn-capture', 'left-sl': '.sl-sr-btn.sl', 'left-sr': '.sl-sr-btn.sr',
  'left-l': '.btn-lr-arc', 'left-zl': '.btn-zlzr-outer',
  'right-plus': '.btn-plus', 'right-x': '.btn-x', 'right-y': '.btn-y', 'right-a': '.btn-a', 'right-b': '.btn-b',
  'right-stick': '.stick-top', 'right-mouse': '.optical-sensor', 'right-home': '.btn-home', 'right-c': '.btn-c',
  'right-sl': '.sl-sr-btn.sl', 'right-sr': '.sl-sr-btn.sr', 'right-r': '.btn-lr-arc', 'right-zr': '.btn-zlzr-outer',
};

// Points in a shoulder box (its own 185/182 x 80 px): on the band, and inside the curve, off it.
const BANDS = {
  'left-zl': { on: [[140, 9], [9, 70]], off: [[120, 60]] },
  'left-l': { on: [[130, 9], [9, 75]], off: [[110, 55]] },
  'right-zr': { on: [[45, 9], [176, 70]], off: [[65, 60]] },
  'right-r': { on: [[52, 9], [173, 75]], off: [[72, 55]] },
};

function checkGeometry(page) {
  return page.evaluate(({ parts, bands }) => {
    const problems = [];
    const centre = (r) => [r.left + r.width / 2, r.top + r.height / 2];
    for (const spot of document.querySelectorAll('#interactiveMapper .hotspot')) {
      const id = spot.dataset.id;
      const side = id.startsWith('left') ? 'left' : 'right';
      const part = document.querySelector(`.joycon.${side} .shell ${parts[id]}`);
      if (!part) { problems.push(`${id}: no drawn part`); continue; }
      spot.scrollIntoView({ block: 'center', inline: 'center' });
      const a = spot.getBoundingClientRect();
      const b = part.getBoundingClientRect();
      const [ax, ay] = centre(a);
      const [bx, by] = centre(b);
      if (Math.abs(ax - bx) > 1.5 || Math.abs(ay - by) > 1.5) {
        problems.push(`${id}: hotspot centre ${ax.toFixed(1)},${ay.toFixed(1)} part centre ${bx.toFixed(1)},${by.toFixed(1)}`);
      }
      const band = bands[id];
      const scale = a.width / spot.offsetWidth;
      const at = ([x, y]) => document.elementFromPoint(a.left + x * scale, a.top + y * scale);
      if (band) {
        for (const point of band.on) if (at(point) !== spot) problems.push(`${id}: band point ${point} misses`);
        for (const point of band.off) if (at(point) === spot) problems.push(`${id}: point ${point} off the band hits`);
      } else if (document.elementFromPoint(ax, ay) !== spot && !spot.contains(document.elementFromPoint(ax, ay))) {
        problems.push(`${id}: centre is covered by ${document.elementFromPoint(ax, ay)?.className}`);
      }
    }
    return problems;
  }, { parts: PARTS, bands: BANDS });
}

// Each hotspot's badges: inside the drawing, readable (not cut, not tiny) and clear of each other.
function checkBadges(page) {
  return page.evaluate(() => {
    const problems = [];
    const mapper = document.getElementById('interactiveMapper').getBoundingClientRect();
    const badges = [...document.querySelectorAll('#interactiveMapper .hotspot-badge')];
    const rects = badges.map((b) => b.getBoundingClientRect());
    const name = (b) => `${b.closest('.hotspot').dataset.id}/${b.dataset.slot} "${b.textContent}"`;
    badges.forEach((badge, i) => {
      const r = rects[i];
      if (r.left < mapper.left || r.right > mapper.right || r.top < mapper.top || r.bottom > mapper.bottom) {
        problems.push(`${name(badge)} leaves the drawing`);
      }
      if (badge.scrollWidth > badge.clientWidth + 1) problems.push(`${name(badge)} is cut`);
      const shown = parseFloat(getComputedStyle(badge).fontSize) * (r.height / badge.offsetHeight);
      if (shown < 8) problems.push(`${name(badge)} is ${shown.toFixed(1)} px high`);
      for (let k = 0; k < i; k++) {
        const o = rects[k];
        if (r.left < o.right - 0.5 && o.left < r.right - 0.5 && r.top < o.bottom - 0.5 && o.top < r.bottom - 0.5) {
          problems.push(`${name(badge)} overlaps ${name(badges[k])}`);
        }
      }
    });
    return problems;
  });
}

const badgeTexts = (page, id) => page.locator(`#interactiveMapper .hotspot[data-id="${id}"] .hotspot-badge`).allTextContents();

test('controller drawing', async (t) => {
  const s = await h.session(t, { viewport: { width: 1280, height: 1000 } });
  const { page, app } = s;
  await app.api('/api/connect', { method: 'POST' });
  await h.waitFor(async () => {
    const state = await app.api('/api/state');
    return state.left.status === 'connected' && state.right.status === 'connected';
  }, { timeout: 20000, message: 'both simulated controllers' });

  for (const lang of ['en', 'zh-CN']) {
    await t.test(`docked layout, ${lang}`, async () => {
      await page.setViewportSize({ width: 1280, height: 1000 });
      await page.goto(app.url(`/?lang=${lang}`));
      await p.waitForBoot(page);
      assert.deepEqual(await checkGeometry(page), []);
      assert.deepEqual(await checkBadges(page), []);
      await p.openHotspot(page, 'right-a');
      await page.locator('#dockEditorContent .action-editor').waitFor();
      assert.deepEqual(await checkGeometry(page), [], 'with a hotspot selected');
      await page.waitForFunction(() => document.getElementById('leftStatus').classList.contains('status-connected'));
      await h.screenshot(page, `page-${lang}-1280-docked`);
    });

    await t.test(`narrow layout, ${lang}`, async () => {
      await page.setViewportSize({ width: 600, height: 1000 });
      await page.goto(app.url(`/?lang=${lang}`));
      await p.waitForBoot(page);
      const scale = await page.evaluate(() => Number(getComputedStyle(document.documentElement).getPropertyValue('--joy-scale')));
      assert.ok(scale >= 0.5 && scale <= 0.85, `scale ${scale}`);
      // Both drawings fit in the card side by side.
      const fit = await page.evaluate(() => {
        const mapper = document.getElementById('interactiveMapper').getBoundingClientRect();
        const [l, r] = [...document.querySelectorAll('.joycon')].map((e) => e.getBoundingClientRect());
        return l.left >= mapper.left && r.right <= mapper.right && Math.abs(l.top - r.top) < 1 && l.right < r.left;
      });
      assert.ok(fit, 'the scaled drawings sit side by side inside the mapper');
      assert.deepEqual(await checkGeometry(page), []);
      assert.deepEqual(await checkBadges(page), []);
      await page.waitForFunction(() => document.getElementById('leftStatus').classList.contains('status-connected'));
      await h.screenshot(page, `page-${lang}-600-narrow`);
      await p.openHotspot(page, 'left-stick');
      await page.locator('#editorContent .stick-grid').waitFor();
      await page.screenshot({ path: path.join(h.artifactsDir(), `page-${lang}-600-dialog.png`) });
      await page.locator('#closeEditorBtn').click();
    });
  }

  await t.test('the badges follow the draft, in both languages and both layouts', async () => {
    await page.setViewportSize({ width: 1280, height: 1000 });
    await page.goto(app.url('/?lang=en'));
    await p.waitForBoot(page);
    const dock = page.locator('#dockEditorContent');
    assert.deepEqual(await badgeTexts(page, 'right-a'), ['X']);
    assert.deepEqual(await badgeTexts(page, 'right-mouse'), ['On']);
    // A button, a stick direction (which does not rebuild the drawing) and the mouse switch.
    await p.openHotspot(page, 'right-a');
    await p.chooseOption(page, dock, await p.tr(page, 'actions.mouseWheelDown'));
    await p.openHotspot(page, 'left-stick');
    const upRow = dock.locator('.stick-actions .editor-row').filter({ has: page.getByText('Up', { exact: true }) });
    await p.chooseOption(page, upRow, await p.tr(page, 'actions.keySpace'));
    await p.openHotspot(page, 'right-mouse');
    await dock.locator('input[type="checkbox"][data-member="enabled"]').uncheck();

    const expected = {
      en: { a: ['Wheel↓'], up: 'Space', mouse: ['Off'], aName: 'A Button: Wheel↓' },
      'zh-CN': { a: ['滚轮↓'], up: '空格', mouse: ['关闭'], aName: 'A 键: 滚轮↓' },
    };
    for (const [lang, choice] of [['en', null], ['zh-CN', '中文']]) {
      if (choice) await p.chooseOption(page, page.locator('.language-picker'), choice);
      const want = expected[lang];
      assert.deepEqual(await badgeTexts(page, 'right-a'), want.a, lang);
      assert.equal(await page.locator('.hotspot[data-id="right-a"]').getAttribute('aria-label'), want.aName, lang);
      assert.equal(await page.locator('.hotspot[data-id="left-stick"] .hotspot-badge--up').textContent(), want.up, lang);
      assert.deepEqual(await badgeTexts(page, 'right-mouse'), want.mouse, lang);
      // The full words are the hotspot's description.
      const described = await page.locator('.hotspot[data-id="right-a"]').evaluate((b) =>
        document.getElementById(b.getAttribute('aria-describedby')).textContent);
      assert.equal(described, await p.tr(page, 'actions.mouseWheelDown'), lang);
      for (const width of [1280, 600]) {
        await page.setViewportSize({ width, height: 1000 });
        // The open editor turns into a dialog over the drawing at 600 px.
        if (await page.locator('#closeEditorBtn').isVisible()) await page.locator('#closeEditorBtn').click();
        assert.deepEqual(await checkBadges(page), [], `${lang} at ${width} px`);
        await h.screenshot(page.locator('#interactiveMapper'), `drawing-badges-${lang}-${width}`);
      }
      await page.setViewportSize({ width: 1280, height: 1000 });
    }
  });
  assert.deepEqual(s.errors, []);
});
