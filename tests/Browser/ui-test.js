// The editor page in Debian's Chromium, driven by playwright-core, against `qeldef ui` on a
// temporary copy of the example suite: open, filter, keys, edit and save, another process's save
// appearing live, a conflict shown and decided, a hostile name shown as text, light and dark, a
// narrow window (as at 200 % zoom), and screenshots of the page kept as test artefacts.
// Usage: node ui-test.js QELDEF EXAMPLES ARTEFACT-FOLDER
'use strict';

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { chromium } = require('playwright-core');

const [qeldef, examples, artefacts] = process.argv.slice(2);
const hostile = '<img src=x onerror=alert(1)>';

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qeldef-ui-browser-'));
fs.cpSync(examples, root, { recursive: true });
fs.mkdirSync(artefacts, { recursive: true });
const levels = ['--system', path.join(root, 'system'), '--user', path.join(root, 'user'),
  '--project', path.join(root, 'project')];

function tool(...args) {
  return execFileSync(qeldef, levels.concat(args), { encoding: 'utf8' });
}

function serverStart() {
  const server = spawn(qeldef, levels.concat(['ui', '--no-open', '--json', 'colours']),
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: server.stdout });
  return new Promise((resolve, reject) => {
    lines.once('line', (line) => resolve({ server, url: JSON.parse(line).url }));
    server.once('exit', (code) => reject(new Error('qeldef ui ended with ' + code)));
  });
}

const results = { passed: 0, failed: 0 };
async function check(name, body) {
  try {
    await body();
    results.passed += 1;
    console.log('ok - ' + name);
  } catch (error) {
    results.failed += 1;
    console.log('not ok - ' + name + '\n  ' + String(error.stack || error).split('\n').join('\n  '));
  }
}

// Until the page has read the tree as it is now.
async function settled(page) {
  await page.waitForFunction(() => document.body.dataset.reading === undefined);
}

function row(page, id) {
  return page.locator('[role="treeitem"]', { has: page.locator(':scope > .row > .item-id', { hasText: new RegExp('^' + id + '$') }) }).first();
}

async function main() {
  tool('set', 'colours', 'hostile', '--name', hostile, '--description', '"&\'</script>', '--level', 'project');
  const { server, url } = await serverStart();
  const ended = new Promise((resolve) => server.once('exit', (code) => resolve(code)));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.setDefaultTimeout(15000);
  const problems = [];
  page.on('dialog', (dialog) => { problems.push('a dialog opened: ' + dialog.message()); dialog.dismiss(); });
  page.on('pageerror', (error) => problems.push('page error: ' + error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push('console: ' + message.text()); });

  try {
    await page.goto(url);
    await check('the merged tree shows each item with its level and what it overrides', async () => {
      await row(page, 'warm').waitFor();
      const warm = row(page, 'warm').locator(':scope > .row');
      assert.equal(await warm.locator('.badge').textContent(), 'project');
      assert.equal(await warm.locator('.standing').textContent(), 'project; overrides user, system');
      assert.equal(await page.locator('#tree').getAttribute('role'), 'tree');
      await page.waitForFunction(() => document.body.dataset.live === 'true');
    });

    await check('the hostile name shows as its characters, and nothing of it runs', async () => {
      const name = row(page, 'hostile').locator(':scope > .row > .item-name');
      assert.equal(await name.textContent(), hostile);
      assert.equal(await page.locator('#tree img').count(), 0);
      await row(page, 'hostile').locator(':scope > .row').click();
      assert.equal(await page.locator('#details dd').nth(1).textContent(), hostile);
      assert.equal(await page.locator('#details dd').nth(2).textContent(), '"&\'</script>');
    });

    await check('the tree answers to the keys of a tree view', async () => {
      await row(page, 'brand').locator(':scope > .row').click();
      await page.keyboard.press('Home');
      assert.equal(await page.evaluate(() => document.activeElement.querySelector('.item-id').textContent), 'brand');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowRight');
      await row(page, 'teal').waitFor();
      assert.equal(await row(page, 'cool').getAttribute('aria-expanded'), 'true');
      await page.keyboard.press('ArrowRight');
      assert.equal(await page.evaluate(() => document.activeElement.querySelector('.item-id').textContent), 'blue');
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowLeft');
      assert.equal(await row(page, 'cool').getAttribute('aria-expanded'), 'false');
      await page.keyboard.press('End');
      assert.equal(await page.evaluate(() => document.activeElement.querySelector('.item-id').textContent), 'warm');
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('#details dd').first().textContent(), 'warm');
    });

    await check('each level has its own tree', async () => {
      await page.click('#tab-user');
      await settled(page);
      assert.equal(await row(page, 'brand').count(), 0);
      await page.click('#tab-all');
      await settled(page);
      await row(page, 'brand').waitFor();
    });

    await check('a filter keeps the ancestors of what it finds', async () => {
      await page.fill('#filter', 'hinweise');
      await settled(page);
      assert.equal(await page.locator('#tree [role="treeitem"]').count(), 2);
      assert.equal(await row(page, 'cool').locator(':scope > .row').getAttribute('class'), 'row');
      assert.match(await row(page, 'teal').locator(':scope > .row').getAttribute('class'), /match/);
      await page.fill('#filter', '');
      await settled(page);
      await row(page, 'brand').waitFor();
    });

    await check('an edit is staged with its diff and saved', async () => {
      await row(page, 'warm').locator(':scope > .row > .toggle').click();
      await row(page, 'red').locator(':scope > .row').click();
      await page.selectOption('#edit-level', 'project');
      await page.fill('#edit-name', 'Karmin');
      await page.click('#stage-set');
      await page.locator('#staged td', { hasText: 'changed name' }).waitFor();
      assert.equal(await page.locator('#staged td', { hasText: 'Karmin' }).count(), 1);
      await page.click('#save');
      await page.locator('.result.saved[data-level="project"]').waitFor();
      assert.equal(tool('get', 'colours', 'red'), 'project\tred\tKarmin\tFehler im Projekt\n');
      await row(page, 'red').locator(':scope > .row > .item-name', { hasText: 'Karmin' }).waitFor();
      await settled(page);
    });

    await check("another process's save appears without a reload", async () => {
      await row(page, 'cool').locator(':scope > .row > .toggle').click();
      await row(page, 'teal').waitFor();
      tool('set', 'colours', 'teal', '--name', 'Petrol', '--level', 'user');
      await row(page, 'teal').locator(':scope > .row > .item-name', { hasText: 'Petrol' }).waitFor();
      await settled(page);
    });

    await check('a conflict with a save made meanwhile is shown and decided', async () => {
      await row(page, 'teal').locator(':scope > .row').click();
      await page.selectOption('#edit-level', 'user');
      await page.fill('#edit-name', 'Blaugrün');
      await page.click('#stage-set');
      await page.locator('#staged td', { hasText: 'Blaugrün' }).waitFor();
      tool('set', 'colours', 'teal', '--name', 'Cyan', '--level', 'user');
      await row(page, 'teal').locator(':scope > .row > .item-name', { hasText: 'Cyan' }).waitFor();
      // The staged edit outlived the update.
      assert.equal(await page.locator('#staged td', { hasText: 'Blaugrün' }).count(), 1);
      await page.click('#save');
      const conflict = page.locator('.result.conflict[data-level="user"]');
      await conflict.waitFor();
      assert.match(await conflict.textContent(), /teal: the name was changed on both sides/);
      assert.match(await conflict.textContent(), /Theirs \(saved meanwhile\): Cyan/);
      assert.equal(tool('get', 'colours', 'teal', '--field', 'name'), 'Cyan\n');
      await page.screenshot({ path: path.join(artefacts, 'conflict.png'), fullPage: true });
      await conflict.locator('input[value="ours"]').check();
      await conflict.locator('button.decide').click();
      await page.locator('.result.saved[data-level="user"]').waitFor();
      assert.equal(tool('get', 'colours', 'teal', '--field', 'name'), 'Blaugrün\n');
      await settled(page);
    });

    await check('an item renamed meanwhile to another id shows each side\'s id to decide', async () => {
      await row(page, 'teal').locator(':scope > .row').click();
      await page.selectOption('#edit-level', 'user');
      await page.fill('#rename-to', 'petrol');
      await page.click('#stage-rename');
      await page.locator('#staged li', { hasText: 'give teal the id petrol' }).waitFor();
      tool('rename', 'colours', 'teal', 'cyan', '--level', 'user');
      await row(page, 'cyan').waitFor();
      await page.click('#save');
      const conflict = page.locator('.result.conflict[data-level="user"]');
      await conflict.waitFor();
      const text = await conflict.textContent();
      assert.match(text, /teal: renamed to 'petrol' on ours side and to 'cyan' on theirs side/);
      assert.match(text, /Mine: as petrol, Blaugrün/);
      assert.match(text, /Theirs \(saved meanwhile\): as cyan, Blaugrün/);
      await conflict.locator('input[value="theirs"]').check();
      await conflict.locator('button.decide').click();
      await page.locator('.result.unchanged[data-level="user"]').waitFor();
      assert.equal(tool('get', 'colours', 'cyan', '--field', 'name'), 'Blaugrün\n');
      assert.throws(() => tool('get', 'colours', 'petrol'));
      await settled(page);
    });

    await check('a move by drag and drop is staged and saved', async () => {
      await settled(page);
      await page.selectOption('#edit-level', 'project');
      await row(page, 'brand').locator(':scope > .row').dragTo(row(page, 'cool').locator(':scope > .row'));
      await page.locator('#staged li', { hasText: 'move brand below cool' }).waitFor();
      await page.click('#save');
      await page.locator('.result.saved').first().waitFor();
      assert.match(tool('show', 'colours', '--level', 'project'), /├── cool {2}Kühle Farben\n│ {3}└── brand/);
    });

    await check('the tree keeps its screenshot', async () => {
      await row(page, 'cool').locator(':scope > .row').click();
      await page.locator('.tree-pane').screenshot({ path: path.join(artefacts, 'tree.png') });
      await page.screenshot({ path: path.join(artefacts, 'ui.png') });
      assert.ok(fs.statSync(path.join(artefacts, 'tree.png')).size > 1000);
    });

    await check('the page reads in the dark colour scheme', async () => {
      const light = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      await page.emulateMedia({ colorScheme: 'dark' });
      const dark = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.notEqual(dark, light);
      await page.screenshot({ path: path.join(artefacts, 'ui-dark.png') });
      await page.emulateMedia({ colorScheme: 'light' });
    });

    await check('at 200 % zoom the page fits its width', async () => {
      await page.setViewportSize({ width: 640, height: 400 });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(overflow <= 0, 'the page is ' + overflow + ' px wider than the window');
      await page.screenshot({ path: path.join(artefacts, 'ui-zoom.png'), fullPage: true });
    });

    await check('nothing but the page ran: no dialog, no script error, no refused load', async () => {
      assert.deepEqual(problems, []);
    });

    await check("the page's Close ends the tool", async () => {
      await page.click('#close');
      assert.equal(await ended, 0);
    });
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(root, { recursive: true, force: true });
  }
  console.log(results.passed + ' passed, ' + results.failed + ' failed');
  process.exitCode = results.failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.log('not ok - ' + (error.stack || error));
  process.exitCode = 1;
});
