'use strict';
/*
 * Browser-test harness: runs the real joycon2-mapper with simulated controllers and drives
 * Debian's chromium (/usr/bin/chromium) through playwright-core. Never downloads a browser;
 * a missing browser or binary fails the test.
 *
 * Inputs (set by tests/browser/CMakeLists.txt; also accepted as --binary=... / --artifacts=...):
 *   JOYCON_MAPPER_BIN       path of the joycon2-mapper executable
 *   JOYCON_TEST_ARTIFACTS   folder for screenshots (created on demand)
 *   JOYCON_CHROMIUM         browser executable (default /usr/bin/chromium)
 *   JOYCON_WEB_ONLY=1       development aid: serve web/ from a small static server instead of the
 *                           binary (the /api/ routes then answer 404); never used by ctest
 *
 * API (all async functions return promises):
 *   startApp({scenario, embedded, config, args, env}) -> app
 *       Starts `<bin> --simulate --no-browser --port P --port-file <tmp>/port
 *       --config <tmp>/config.json [--scenario FILE] [--embedded] [...args]` in a fresh temporary
 *       folder and waits for the port file. `config` (object, optional) is written to config.json
 *       first. Stand-alone, the program follows the configured port, so P is config.server.port
 *       when the test gives one, else a free port, and it is also written into config.json (a
 *       run never lands on 17777). Embedded, P is 0 and config.json is written only when given.
 *       `scenario` is a path (relative paths are taken from tests/browser/).
 *       app: { port, baseUrl ('http://127.0.0.1:<port>/'), url(path), tmpDir, configPath,
 *              readConfig() -> parsed config.json, api(path, {method, body}) -> parsed JSON,
 *              output() -> stdout+stderr so far, stop() }
 *   launchBrowser() -> playwright Browser (headless, fresh profile, the flags below)
 *   newPage(browser, {width, height, locale, initScript}) -> {context, page, errors}
 *       `errors` collects uncaught page errors and console errors, for assertions.
 *   session(t, {app: startApp options | false, viewport: {width, height}, locale, initScript})
 *       -> {app, browser, context, page, errors}
 *       One-call setup for a node:test test or suite `t`: everything is torn down by t.after().
 *   screenshot(pageOrLocator, name) -> path of <artifacts>/<name>.png (a page is taken whole)
 *   freePort() -> a TCP port on 127.0.0.1 that was free a moment ago
 *   waitFor(fn, {timeout, interval, message}) -> the first truthy value of fn() (sync or async)
 *   repoRoot, webDir, artifactsDir(), chromiumPath
 */

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { chromium } = (() => {
  try {
    return require('playwright-core');
  } catch (e) {
    throw new Error('playwright-core is not installed in tests/browser; run scripts/setup ' +
      '(it runs `npm ci` there with PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1)');
  }
})();

const repoRoot = path.resolve(__dirname, '..', '..');
const webDir = path.join(repoRoot, 'web');
const chromiumPath = process.env.JOYCON_CHROMIUM || '/usr/bin/chromium';

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function argValue(name) {
  const prefix = `--${name}=`;
  const hit = process.argv.find((a) => a.startsWith(prefix));
  return hit ? hit.slice(prefix.length) : undefined;
}

function binaryPath() {
  return process.env.JOYCON_MAPPER_BIN || argValue('binary');
}

function artifactsDir() {
  const dir = process.env.JOYCON_TEST_ARTIFACTS || argValue('artifacts') ||
    path.join(os.tmpdir(), 'joycon-test-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(fn, { timeout = 10000, interval = 50, message = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await fn();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeout} ms waiting for ${message}` +
        (lastError ? `: ${lastError.message}` : ''));
    }
    await sleep(interval);
  }
}

// Processes still running when node exits (a crashed test) are killed rather than leaked.
const liveChildren = new Set();
process.on('exit', () => {
  for (const child of liveChildren) {
    try { child.kill('SIGKILL'); } catch (e) { /* already gone */ }
  }
});

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function requestJson(url, { method = 'GET', body } = {}) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    const req = http.request(url, {
      method,
      headers: payload === undefined ? {} : {
        'Content-Type': 'application/json',
        'Content-Length': Buffer.byteLength(payload),
      },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        try {
          resolve(JSON.parse(text));
        } catch (e) {
          reject(new Error(`${method} ${url}: status ${res.statusCode}, not JSON: ${text.slice(0, 200)}`));
        }
      });
    });
    req.on('error', reject);
    req.setTimeout(30000, () => req.destroy(new Error(`${method} ${url}: no answer`)));
    if (payload !== undefined) req.write(payload);
    req.end();
  });
}

function decorateApp(app) {
  app.baseUrl = `http://127.0.0.1:${app.port}/`;
  app.url = (p = '') => new URL(String(p).replace(/^\//, ''), app.baseUrl).toString();
  app.api = (p, options) => requestJson(app.url(p), options);
  app.readConfig = () => JSON.parse(fs.readFileSync(app.configPath, 'utf8'));
  return app;
}

async function startApp({ scenario, embedded = false, config, args = [], env = {} } = {}) {
  if (process.env.JOYCON_WEB_ONLY === '1') return startStaticWeb();
  const bin = binaryPath();
  if (!bin) throw new Error('JOYCON_MAPPER_BIN (or --binary=) must name the joycon2-mapper executable');
  if (!fs.existsSync(bin)) throw new Error(`joycon2-mapper not found at ${bin}`);

  const tmpDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'joycon-browser-'));
  const portFile = path.join(tmpDir, 'port');
  const configPath = path.join(tmpDir, 'config.json');
  let firstPort = 0;
  if (!embedded) {
    const given = config && config.server && config.server.port;
    firstPort = given || await freePort();
    config = { ...(config || {}), server: { ...((config && config.server) || {}), port: firstPort } };
  }
  if (config !== undefined) await fsp.writeFile(configPath, JSON.stringify(config, null, 2));

  const argv = ['--simulate', '--no-browser', '--port', String(firstPort), '--port-file', portFile,
    '--config', configPath];
  if (scenario) argv.push('--scenario', path.resolve(__dirname, scenario));
  if (embedded) argv.push('--embedded');
  argv.push(...args);

  const child = spawn(bin, argv, {
    cwd: tmpDir,
    env: { ...process.env, ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  liveChildren.add(child);
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  child.stdin.on('error', () => { /* the program may have ended already */ });
  let exitInfo = null;
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      exitInfo = { code, signal };
      liveChildren.delete(child);
      resolve(exitInfo);
    });
  });

  const app = {
    child, tmpDir, configPath, portFile,
    output: () => output,
    exited,
    async stop() {
      if (!exitInfo) {
        // Stand-alone mode ends on Enter; embedded mode only by a signal (or the quit route).
        let ended = null;
        if (!embedded) {
          try { child.stdin.write('\n'); } catch (e) { /* ignore */ }
          ended = await Promise.race([exited, sleep(3000)]);
        }
        if (!ended) {
          child.kill('SIGTERM');
          if (!(await Promise.race([exited, sleep(3000)]))) {
            child.kill('SIGKILL');
            await exited;
          }
        }
      }
      await fsp.rm(tmpDir, { recursive: true, force: true });
    },
  };

  try {
    const portText = await waitFor(() => {
      if (exitInfo) throw new Error(`joycon2-mapper exited early (${JSON.stringify(exitInfo)})`);
      const text = fs.existsSync(portFile) ? fs.readFileSync(portFile, 'utf8').trim() : '';
      return /^\d+$/.test(text) && Number(text) > 0 ? text : null;
    }, { timeout: 20000, message: 'the port file' });
    app.port = Number(portText);
  } catch (e) {
    await app.stop();
    e.message += `\n--- joycon2-mapper output ---\n${output}`;
    throw e;
  }
  return decorateApp(app);
}

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'application/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

// Development aid only (JOYCON_WEB_ONLY=1): the page files without the program.
async function startStaticWeb() {
  const server = http.createServer((req, res) => {
    const pathname = new URL(req.url, 'http://127.0.0.1').pathname;
    const name = pathname === '/' ? 'index.html' : pathname.slice(1);
    const file = path.join(webDir, name);
    if (!/^[\w.-]+$/.test(name) || !fs.existsSync(file)) {
      res.writeHead(404, { 'Content-Type': 'application/json' });
      res.end('{"ok":false,"error":"not found"}');
      return;
    }
    res.writeHead(200, { 'Content-Type': MIME[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const tmpDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'joycon-static-'));
  return decorateApp({
    port: server.address().port,
    tmpDir,
    configPath: path.join(tmpDir, 'config.json'),
    output: () => '',
    async stop() {
      await new Promise((resolve) => server.close(resolve));
      await fsp.rm(tmpDir, { recursive: true, force: true });
    },
  });
}

async function launchBrowser() {
  if (!fs.existsSync(chromiumPath)) {
    throw new Error(`chromium not found at ${chromiumPath}; run scripts/setup (browser tests never download one)`);
  }
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: CHROMIUM_ARGS,
    timeout: 60000,
  });
}

async function newPage(browser, { width = 1280, height = 900, locale, initScript } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, ...(locale ? { locale } : {}) });
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(`pageerror: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(`console: ${m.text()}`); });
  return { context, page, errors };
}

async function session(t, { app = {}, viewport = {}, locale, initScript } = {}) {
  const result = {};
  t.after(async () => {
    if (result.browser) await result.browser.close().catch(() => {});
    if (result.app) await result.app.stop();
  });
  if (app !== false) result.app = await startApp(app);
  result.browser = await launchBrowser();
  Object.assign(result, await newPage(result.browser, { ...viewport, locale, initScript }));
  return result;
}

async function screenshot(target, name) {
  const file = path.join(artifactsDir(), `${name}.png`);
  const isPage = typeof target.goto === 'function';
  await target.screenshot(isPage ? { path: file, fullPage: true } : { path: file });
  return file;
}

module.exports = {
  repoRoot,
  webDir,
  chromiumPath,
  CHROMIUM_ARGS,
  artifactsDir,
  startApp,
  launchBrowser,
  newPage,
  session,
  screenshot,
  waitFor,
  sleep,
  freePort,
  requestJson,
};
