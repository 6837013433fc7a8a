'use strict';
// window.PacketLab on the page served by the program, driven directly with made-up reports on a
// mount of its own, under a fake clock so that the ten-second fade is checked without waiting.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

// A report whose bytes are all different from their neighbours, with some bytes replaced.
function report(length, patch = {}) {
  const bytes = Array.from({ length }, (_, i) => (i * 7 + 3) & 0xff);
  for (const [offset, value] of Object.entries(patch)) bytes[Number(offset)] = value;
  return bytes;
}

async function installProbe(page) {
  await page.evaluate(() => {
    const mount = document.createElement('div');
    mount.className = 'packet-lab-grid';
    document.body.appendChild(mount);
    const strings = {
      noData: 'NO DATA', bytesLabel: '{n} bytes', sectionHex: 'Hex', sectionValues: 'Values',
      sectionBits: 'Bits', diffHint: 'diff hint', pinHint: 'pin hint',
    };
    const side = (name) => mount.querySelector(`.packet-lab-side[data-pl-side="${name}"]`);
    const alphaOf = (text) => {
      const m = /rgba\([^)]*,\s*([\d.]+)\)/.exec(text || '');
      return m ? Number(m[1]) : 0;
    };
    window.plProbe = {
      sync(left, right) {
        PacketLab.syncPacketLab(mount, 'Left title', 'Right title',
          { raw: left || [] }, { raw: right || [] }, strings);
      },
      // Decay keys of everything drawn red in a side, sorted.
      tinted(name) {
        const s = side(name);
        const cells = [...s.querySelectorAll('[data-pl-decay]')]
          .filter((e) => e.style.backgroundColor !== '').map((e) => e.getAttribute('data-pl-decay'));
        const rows = [...s.querySelectorAll('[data-pl-decay-row]')]
          .filter((e) => e.style.boxShadow !== '').map((e) => e.getAttribute('data-pl-decay-row'));
        return cells.concat(rows).sort();
      },
      cellAlpha(name, key) {
        return alphaOf(side(name).querySelector(`[data-pl-decay="${key}"]`).style.backgroundColor);
      },
      rowAlpha(name, key) {
        return alphaOf(side(name).querySelector(`[data-pl-decay-row="${key}"]`).style.boxShadow);
      },
      hexCell(name, offset) {
        return side(name).querySelectorAll('.packet-hex-table tbody tr')[offset >> 4].cells[(offset & 15) + 1];
      },
      text(name, selector) { return side(name).querySelector(selector).textContent; },
      side,
      mount,
    };
  });
}

const sorted = (list) => [...list].sort();

test('packet lab', async (t) => {
  const s = await h.session(t);
  const { page } = s;
  // Paused: time moves only when a test runs the clock, so fades are measured exactly.
  await page.clock.install({ time: new Date('2030-01-01T00:00:00Z') });
  await page.clock.pauseAt(new Date('2030-01-01T00:00:01Z'));
  await page.goto(s.app.baseUrl);
  await page.waitForFunction(() => window.PacketLab && window.I18n);
  await installProbe(page);
  const sync = (left, right) => page.evaluate(([l, r]) => window.plProbe.sync(l, r), [left, right]);
  const tinted = (side = 'left') => page.evaluate((n) => window.plProbe.tinted(n), side);
  const cellAlpha = (key, side = 'left') => page.evaluate(([n, k]) => window.plProbe.cellAlpha(n, k), [side, key]);

  await t.test('exports the field hints, and tints exactly the hinted offsets', async () => {
    await sync(report(64), report(64));
    const hints = await page.evaluate(() => PacketLab.PACKET_FIELD_HINTS.length);
    assert.equal(hints, 31);
    const unhinted = await page.evaluate(() => {
      const side = window.plProbe.side('left');
      const plain = (selector, hintClass) => [...side.querySelectorAll(selector)]
        .map((e, i) => (e.classList.contains(hintClass) ? -1 : i)).filter((i) => i >= 0);
      return {
        hex: plain('.packet-byte', 'packet-byte--hint'),
        values: plain('.packet-value-row', 'packet-row--hint'),
        bits: plain('.packet-bit-row', 'packet-bit-row--hint'),
      };
    });
    for (const table of ['hex', 'values', 'bits']) assert.deepEqual(unhinted[table], [0x18, 0x21, 0x3e, 0x3f], table);
  });

  await t.test('shows bytes, readings and bits; the first report is uncoloured', async () => {
    await page.evaluate(() => PacketLab.clearSnapshots());
    const bytes = report(62, { 0: 0xff, 1: 0xff, 2: 0xff, 3: 0xff, 0x3c: 0x80, 0x3d: 0x01 });
    await sync(bytes, bytes.slice(0, 20));
    assert.deepEqual(await tinted('left'), []);
    assert.deepEqual(await tinted('right'), []);
    const shown = await page.evaluate(() => {
      const side = window.plProbe.side('left');
      const valueRow = (off) => [...side.querySelectorAll('.packet-value-row')[off].cells].map((c) => c.textContent);
      const bitRow = (off) => [...side.querySelectorAll('.packet-bit-row')[off].cells].map((c) => c.textContent);
      return {
        heading: window.plProbe.text('left', '.packet-lab-heading'),
        meta: window.plProbe.text('left', '.packet-lab-meta'),
        rightMeta: window.plProbe.text('right', '.packet-lab-meta'),
        hexOffsets: [...side.querySelectorAll('.packet-hex-table tbody tr')].map((r) => r.cells[0].textContent),
        lastHexRow: [...side.querySelectorAll('.packet-hex-table tbody tr')][3].innerText.split(/\s+/).filter(Boolean),
        v0: valueRow(0), v3c: valueRow(0x3c), v3d: valueRow(0x3d), v3a: valueRow(0x3a),
        b3c: bitRow(0x3c),
        bitClasses: [...side.querySelectorAll('.packet-bit-row')[0x3d].cells].slice(1, 9)
          .map((c) => c.className),
        stackHidden: side.querySelector('.packet-lab-stack').hidden,
        noDataHidden: side.querySelector('.packet-lab-nodata').hidden,
      };
    });
    assert.equal(shown.heading, 'Left title');
    assert.equal(shown.meta, '62 bytes');
    assert.equal(shown.rightMeta, '20 bytes');
    assert.equal(shown.stackHidden, false);
    assert.equal(shown.noDataHidden, true);
    assert.deepEqual(shown.hexOffsets, ['0000', '0010', '0020', '0030']);
    // Row 0x30 holds 14 bytes; the two cells past the end are empty.
    assert.deepEqual(shown.lastHexRow.length, 1 + 14);
    assert.deepEqual(shown.v0, ['0x0', '255', '-1', '65535', '-1', '4294967295', '-1']);
    assert.deepEqual(shown.v3a, ['0x3a', String(bytes[0x3a]), String(bytes[0x3a] << 24 >> 24),
      String(bytes[0x3a] | bytes[0x3b] << 8), String((bytes[0x3a] | bytes[0x3b] << 8) << 16 >> 16),
      String((bytes[0x3a] | bytes[0x3b] << 8 | 0x80 << 16 | 0x01 << 24) >>> 0),
      String(bytes[0x3a] | bytes[0x3b] << 8 | 0x80 << 16 | 0x01 << 24)]);
    assert.deepEqual(shown.v3c, ['0x3c', '128', '-128', String(0x180), String(0x180), '—', '—']);
    assert.deepEqual(shown.v3d, ['0x3d', '1', '1', '—', '—', '—', '—']);
    assert.deepEqual(shown.b3c, ['0x3c', '1', '0', '0', '0', '0', '0', '0', '0', '80']);
    assert.deepEqual(shown.bitClasses.map((c) => c.replace('packet-bit-cell ', '')),
      ['0', '0', '0', '0', '0', '0', '0', '1'].map((b) => `packet-bit-cell--${b}`));
  });

  await t.test('a changed byte tints its hex cell, every reading over it, its flipped bits and rows', async () => {
    await page.evaluate(() => PacketLab.clearSnapshots());
    await sync(report(64, { 0x10: 0x00 }), []);
    assert.deepEqual(await tinted(), []);
    await sync(report(64, { 0x10: 0x05 }), []);
    const expected = [
      'h:16',
      'vo:16', 'v:16:0', 'v:16:1', 'v:16:2', 'v:16:3', 'v:16:4', 'v:16:5', 'v:15:2', 'v:15:3',
      'v:13:4', 'v:13:5', 'v:14:4', 'v:14:5', 'v:15:4', 'v:15:5',
      'vl:13', 'vl:14', 'vl:15', 'vl:16',
      'b0:16', 'b:16:5', 'b:16:7', 'bh:16', 'bl:16',
    ];
    assert.deepEqual(await tinted(), sorted(expected));
    assert.ok(Math.abs(await cellAlpha('h:16') - 0.62) < 0.01);
  });

  await t.test('a tint fades linearly over ten seconds and restarts on a new change', async () => {
    await page.clock.runFor(5000);
    assert.ok(Math.abs(await cellAlpha('h:16') - (0.1 + 0.52 * 0.5)) < 0.02);
    const rowAlpha = await page.evaluate(() => window.plProbe.rowAlpha('left', 'vl:16'));
    assert.ok(Math.abs(rowAlpha - (0.22 + 0.72 * 0.5)) < 0.02);

    await sync(report(64, { 0x10: 0x05, 0x20: 0x00 }), []); // 0x20 changes now, 0x10 does not
    await page.clock.runFor(4800);
    assert.ok((await tinted()).includes('h:16'), 'still visible just before ten seconds');
    await page.clock.runFor(400);
    const left = await tinted();
    assert.ok(!left.includes('h:16'), 'gone ten seconds after its change');
    assert.ok(left.includes('h:32'), 'a later change keeps its own time');
    assert.ok(Math.abs(await cellAlpha('h:32') - (0.1 + 0.52 * 0.48)) < 0.02);

    await sync(report(64, { 0x10: 0x05, 0x20: 0x01 }), []);
    assert.ok(Math.abs(await cellAlpha('h:32') - 0.62) < 0.01, 'a new change restarts the fade');
    await page.clock.runFor(10100);
    assert.deepEqual(await tinted(), []);
  });

  await t.test('identical reports write nothing; changes patch the same elements', async () => {
    const before = await page.evaluate(() => {
      window.plRows = [...window.plProbe.mount.querySelectorAll('tr')];
      window.plMutations = [];
      window.plObserver = new MutationObserver((m) => window.plMutations.push(...m));
      window.plObserver.observe(window.plProbe.mount, { subtree: true, childList: true, attributes: true, characterData: true });
      return window.plRows.length;
    });
    await sync(report(64, { 0x10: 0x05, 0x20: 0x01 }), []);
    await page.clock.runFor(400); // a few decay ticks with nothing to fade
    const result = await page.evaluate(() => {
      const idle = window.plObserver.takeRecords().length + window.plMutations.length;
      window.plProbe.sync(Array.from({ length: 64 }, (_, i) => (i === 3 ? 0 : (i * 7 + 3) & 0xff)), []);
      const rows = [...window.plProbe.mount.querySelectorAll('tr')];
      window.plObserver.disconnect();
      return { idle, same: rows.length === window.plRows.length && rows.every((r, i) => r === window.plRows[i]) };
    });
    assert.ok(before > 0);
    assert.equal(result.idle, 0);
    assert.equal(result.same, true);
  });

  await t.test('growing marks the new bytes; shrinking drops rows and their tints', async () => {
    await page.evaluate(() => PacketLab.clearSnapshots());
    await page.clock.runFor(100);
    await sync(report(60), []);
    await sync(report(64), []);
    const grown = await tinted();
    for (const offset of [60, 61, 62, 63]) assert.ok(grown.includes(`h:${offset}`), `h:${offset}`);
    assert.ok(!grown.some((k) => /^h:(\d|[1-5]\d)$/.test(k)), 'unchanged bytes stay calm');

    await sync(report(60), []);
    const counts = await page.evaluate(() => {
      const side = window.plProbe.side('left');
      const lastHex = side.querySelectorAll('.packet-hex-table tbody tr')[3];
      return {
        values: side.querySelectorAll('.packet-value-row').length,
        bits: side.querySelectorAll('.packet-bit-row').length,
        hexRows: side.querySelectorAll('.packet-hex-table tbody tr').length,
        pastEnd: [...lastHex.cells].slice(13).map((c) => [c.textContent, c.className, c.hasAttribute('data-pl-decay')]),
      };
    });
    assert.deepEqual(counts, {
      values: 60, bits: 60, hexRows: 4,
      pastEnd: [['', '', false], ['', '', false], ['', '', false], ['', '', false]],
    });
    assert.ok(!(await tinted()).some((k) => Number(k.split(':')[1]) >= 60));
    await page.clock.runFor(200);
    await sync(report(64), []);
    assert.ok(Math.abs(await cellAlpha('h:60') - 0.62) < 0.01, 'returning bytes count as new');
  });

  await t.test('pinned cells and rows stay calm', async () => {
    await page.evaluate(() => PacketLab.clearSnapshots());
    await page.clock.runFor(10100);
    await sync(report(64), []);
    const click = (fn) => page.evaluate(fn);
    const hexCell = (off) => `window.plProbe.hexCell('left', ${off})`;

    await click(() => window.plProbe.hexCell('left', 0x10).click());
    await sync(report(64, { 0x10: 0x00 }), []);
    let red = await tinted();
    assert.ok(!red.includes('h:16'), 'pinned byte');
    assert.ok(red.includes('v:16:0') && red.includes('bh:16'), 'other views of it still flash');
    assert.equal(await page.evaluate(`${hexCell(0x10)}.classList.contains('packet-lab-pin')`), true);

    // Pinning the row's offset cell unpins the byte and pins the row.
    await click(() => window.plProbe.hexCell('left', 0x10).parentElement.cells[0].click());
    const state = await page.evaluate(() => {
      const cell = window.plProbe.hexCell('left', 0x10);
      return [cell.classList.contains('packet-lab-pin'), cell.parentElement.classList.contains('packet-lab-pin')];
    });
    assert.deepEqual(state, [false, true]);
    await sync(report(64, { 0x10: 0x00, 0x11: 0x00 }), []);
    red = await tinted();
    assert.ok(!red.includes('h:16') && !red.includes('h:17'), 'pinned hex row');
    // Pinning a byte of a pinned row takes the pin from the row.
    await click(() => window.plProbe.hexCell('left', 0x12).click());
    assert.deepEqual(await page.evaluate(() => {
      const cell = window.plProbe.hexCell('left', 0x12);
      return [cell.classList.contains('packet-lab-pin'), cell.parentElement.classList.contains('packet-lab-pin')];
    }), [true, false]);

    // Value table: the offset column pins the row, another column one cell.
    await click(() => window.plProbe.side('left').querySelectorAll('.packet-value-row')[0x20].cells[0].click());
    await click(() => window.plProbe.side('left').querySelectorAll('.packet-bit-row')[0x20].cells[3].click());
    await sync(report(64, { 0x10: 0x00, 0x11: 0x00, 0x20: 0xff }), []);
    red = await tinted();
    for (const key of ['vl:32', 'vo:32', 'v:32:0', 'v:32:5', 'b:32:2']) assert.ok(!red.includes(key), key);
    for (const key of ['h:32', 'bl:32', 'b0:32', 'bh:32', 'v:31:2']) assert.ok(red.includes(key), key);

    // Clicking the pinned row's offset again unpins it; the tint shows at once.
    await click(() => window.plProbe.side('left').querySelectorAll('.packet-value-row')[0x20].cells[0].click());
    red = await tinted();
    assert.ok(red.includes('vl:32') && red.includes('v:32:0'));
    // The head of the hex table takes no pins.
    await click(() => window.plProbe.side('left').querySelector('.packet-hex-table thead th').click());
    assert.equal(await page.evaluate(() => window.plProbe.mount.querySelectorAll('thead .packet-lab-pin').length), 0);
  });

  await t.test('a side without data shows the no-data text, loses its tints, and starts over', async () => {
    await sync(report(64, { 0x05: 0 }), report(64));
    await sync(report(64, { 0x05: 1 }), report(64));
    assert.ok((await tinted()).length > 0);
    await sync([], report(64));
    const shown = await page.evaluate(() => {
      const side = window.plProbe.side('left');
      return {
        noData: side.querySelector('.packet-lab-nodata').hidden ? null : side.querySelector('.packet-lab-nodata').textContent,
        stackHidden: side.querySelector('.packet-lab-stack').hidden,
        meta: side.querySelector('.packet-lab-meta').textContent,
        decorated: side.querySelectorAll('[data-pl-decay], [data-pl-decay-row]').length,
        painted: [...side.querySelectorAll('td, tr')].filter((e) => e.style.backgroundColor || e.style.boxShadow).length,
      };
    });
    assert.deepEqual(shown, { noData: 'NO DATA', stackHidden: true, meta: '', decorated: 0, painted: 0 });
    await sync(report(64, { 0x05: 7 }), report(64));
    assert.deepEqual(await tinted(), [], 'the first report after no data is uncoloured');
  });

  await t.test('an invalidated mount is built again by the next sync', async () => {
    const before = await page.evaluate(() => {
      PacketLab.invalidatePacketLabMount(window.plProbe.mount);
      window.plProbe.mount.textContent = '';
      return window.plProbe.mount.hasAttribute('data-packet-lab-init');
    });
    assert.equal(before, false);
    // A fresh sync rebuilds the mount (the marker is gone) with both shells.
    await sync(report(8), []);
    const sides = await page.evaluate(() => [...window.plProbe.mount.children].map((e) => e.dataset.plSide));
    assert.deepEqual(sides, ['left', 'right']);
  });
});
