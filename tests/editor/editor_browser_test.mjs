// End to end: `zel-render --edit` on a copy of examples/specular/specular_beams.json,
// driven in the system's chromium through playwright-core (no browser download).
//
// The page is opened, "Specular layer" switched to "Layer-2" and that
// layer's "Specular gain" changed; the material preview must change (pixel
// difference), the scene is saved, and the saved file must render from the
// command line with the new value. A screenshot goes into the output folder.
//
// Settings (environment): ZEL_RENDER (the zel-render program), ZEL_MODULE
// (the module, optional), ZEL_SOURCE_DIR (the repository), ZEL_TEST_OUT (the
// output folder), CHROMIUM (the browser; else chromium or chromium-browser
// on PATH). Without a browser the test is skipped (exit 77), except under
// CI=true, where that is a failure.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = process.env.ZEL_SOURCE_DIR || path.resolve(here, '../..');
const zelRender = process.env.ZEL_RENDER || path.join(source, 'build/release/zel-render');
const out = path.resolve(process.env.ZEL_TEST_OUT || path.join(source, 'out/editor_browser_test'));
const SKIP = 77;

// Before the editor runs a failure ends the test at once; after, it is
// thrown so that the browser and the editor are stopped first.
let running = false;
function fail(text) {
  if (running) throw new Error(text);
  console.error('editor browser test: FAILED: ' + text);
  process.exit(1);
}

function findBrowser() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch (e) { /* next */ }
    }
  }
  return null;
}

const browserPath = findBrowser();
if (!browserPath) {
  const text = 'no chromium found (set CHROMIUM or put chromium on PATH)';
  if (process.env.CI === 'true') fail(text);
  console.log('editor browser test: skipped: ' + text);
  process.exit(SKIP);
}
let chromium;
try {
  ({chromium} = await import('playwright-core'));
} catch (e) {
  const text = 'playwright-core is not installed (npm ci in tests/editor)';
  if (process.env.CI === 'true') fail(text);
  console.log('editor browser test: skipped: ' + text);
  process.exit(SKIP);
}

fs.rmSync(out, {recursive: true, force: true});
fs.mkdirSync(out, {recursive: true});
const scene = path.join(out, 'specular_beams.json');
fs.copyFileSync(path.join(source, 'examples/specular/specular_beams.json'), scene);
const original = fs.readFileSync(scene, 'utf8');
const moduleArgs = process.env.ZEL_MODULE ? ['--module', process.env.ZEL_MODULE] : [];

// The editor, on a free port it names on its first line.
const editor = spawn(zelRender, ['--edit', scene, '--threads', '4', ...moduleArgs], {stdio: ['ignore', 'pipe', 'inherit']});
process.on('exit', () => editor.kill('SIGKILL'));  // never left running
const url = await new Promise((resolve, reject) => {
  let text = '';
  const timer = setTimeout(() => reject(new Error('the editor did not start: ' + text)), 20000);
  editor.stdout.on('data', (d) => {
    text += d;
    const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(text);
    if (m) { clearTimeout(timer); resolve(m[0]); }
  });
  editor.on('exit', (code) => reject(new Error('the editor stopped (exit ' + code + '): ' + text)));
}).catch((e) => fail(e.message));

const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
let browser;
let ok = false;
running = true;
try {
  browser = await chromium.launch({executablePath: browserPath, headless: true, args});
  const page = await browser.newPage({viewport: {width: 1280, height: 800}});
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.getByRole('tab', {name: 'Group-2'}).click();
  await page.getByRole('tab', {name: 'Specular-1'}).click();

  // The preview's last pass of a document state, and its pixels.
  const finished = async (generation) => {
    await page.waitForFunction((g) => {
      const c = document.getElementById('preview');
      return Number(c.dataset.generation) >= g && c.dataset.pass === c.dataset.passes;
    }, generation, {timeout: 30000});
    return page.evaluate(() => {
      const c = document.getElementById('preview');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      return {generation: Number(c.dataset.generation), latency: Number(c.dataset.latency), pixels: Array.from(d)};
    });
  };
  // The document state after the edits the page has had answered.
  const shown = () => page.evaluate(() => Number(document.body.dataset.generation));
  const answered = (old) => page.waitForFunction((o) => Number(document.body.dataset.generation) > o, old, {timeout: 30000});

  let g = await shown();
  const layer = page.getByLabel('Specular layer').first();
  await layer.selectOption({label: 'Layer-2'});
  await answered(g);
  g = await shown();
  const before = await finished(g);

  const gain = page.getByLabel('Specular gain', {exact: true});
  if (Number(await gain.inputValue()) !== 0) fail('Layer-2 "Specular gain" should show 0 % at first, shows ' + await gain.inputValue());
  await gain.fill('80');
  await gain.press('Enter');
  await answered(g);
  g = await shown();
  const after = await finished(g);
  let changed = 0;
  for (let i = 0; i < before.pixels.length; i += 4) {
    const d = Math.abs(before.pixels[i] - after.pixels[i]) + Math.abs(before.pixels[i + 1] - after.pixels[i + 1]) +
      Math.abs(before.pixels[i + 2] - after.pixels[i + 2]);
    if (d > 6) changed++;
  }
  console.log(`preview: ${changed} of ${before.pixels.length / 4} pixels changed; first image ${after.latency} ms after the change`);
  if (changed < 50) fail('the preview did not change after the gain was changed (' + changed + ' pixels)');
  // The layer choice shows the edited layer's value.
  if (Number(await gain.inputValue()) !== 80) fail('"Specular gain" shows ' + await gain.inputValue() + ' after the edit');

  await page.getByRole('button', {name: 'Save'}).click();
  await page.waitForFunction(() => /^Saved /.test(document.getElementById('status').textContent), null, {timeout: 10000});
  await page.waitForFunction(() => {
    const c = document.getElementById('scene');
    return c.dataset.pass && c.dataset.pass === c.dataset.passes;
  }, null, {timeout: 60000});
  await page.screenshot({path: path.join(out, 'editor.png')});
  if (errors.length) fail('the page reported errors: ' + errors.join('; '));

  // The saved scene: every key kept, the new value there, and it renders.
  const saved = JSON.parse(fs.readFileSync(scene, 'utf8'));
  const keysOf = (j) => Object.keys(j).sort().join(',');
  if (keysOf(saved) !== keysOf(JSON.parse(original))) fail('the saved scene lost or gained top-level keys');
  const describe = spawnSync(zelRender, [scene, '--describe', ...moduleArgs], {encoding: 'utf8'});
  if (describe.status !== 0) fail('the saved scene does not load: ' + describe.stderr);
  const halation = describe.stdout.split(/^shader /m).find((s) => s.includes('surface "Halation"')) || '';
  // Layer-2's first page, whichever layer the saved panel shows.
  if (!/Specular layer = 1 \(Layer-2\)\s*\n\s*Specular gain = 0\.8 \(80 %\)/.test(halation))
    fail('the saved scene does not have Layer-2 "Specular gain" 80 %:\n' + halation.slice(0, 1500));
  const render = (file, png) => spawnSync(zelRender, [file, '-q', '-o', png, '--threads', '4', '--set', 'render.samples=1', ...moduleArgs], {encoding: 'utf8'});
  const r1 = render(scene, path.join(out, 'saved.png'));
  if (r1.status !== 0) fail('the saved scene does not render: ' + r1.stderr);
  const originalCopy = path.join(out, 'original.json');
  fs.writeFileSync(originalCopy, original);
  const r2 = render(originalCopy, path.join(out, 'original.png'));
  if (r2.status !== 0) fail('the original scene does not render: ' + r2.stderr);
  const diff = spawnSync(path.join(path.dirname(zelRender), 'zel-imgdiff'), ['-q', path.join(out, 'saved.png'), path.join(out, 'original.png')]);
  if (diff.status !== 1) fail('the saved scene renders like the original (zel-imgdiff exit ' + diff.status + ')');
  console.log('editor browser test: passed; screenshot ' + path.join(out, 'editor.png'));
  ok = true;
} catch (e) {
  console.error('editor browser test: FAILED: ' + (e && e.message ? e.message : e));
} finally {
  if (browser) await browser.close();
  editor.kill('SIGINT');
  await new Promise((done) => {
    const timer = setTimeout(done, 5000);
    editor.on('exit', () => { clearTimeout(timer); done(); });
  });
}
process.exit(ok ? 0 : 1);
