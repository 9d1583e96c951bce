// Drives the printer application's web pages in Debian's chromium, as an
// administrator would: from the home page to the printer, its Printing
// Defaults (the installed ribbon) and its Card Settings. Every page is
// reached by clicking its link and every change is made through the form.
//
//   node web_test.js --base URL --printer NAME --ribbon KEYWORD --out DIR [--picture FILE]
//
// Prints one line per step; exits 1 at the first step that fails. The
// screenshot of the Card Settings page is DIR/card-settings.png; --picture
// also keeps one of the printer's own page (the README's picture).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) throw new Error(`bad argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const name of ['base', 'printer', 'ribbon', 'out'])
    if (!args[name]) throw new Error(`--${name} is missing`);
  return args;
}

function check(condition, what) {
  if (!condition) throw new Error(what);
}

// Follows a link the page shows, by its text, as a click.
async function follow(page, text) {
  const link = await page.$(`xpath/.//a[normalize-space(.)="${text}"]`);
  check(link, `no link "${text}" on ${page.url()}`);
  await Promise.all([page.waitForNavigation(), link.click()]);
}

// Clicks an element as a person would: scrolled to the middle of the
// window first, since PAPPL's footer stays over the window's bottom edge.
async function press(page, selector) {
  const element = await page.$(selector);
  check(element, `no ${selector} on ${page.url()}`);
  await element.evaluate((e) => e.scrollIntoView({ block: 'center' }));
  await element.click();
}

// Submits the page's form with its own button; returns the banner shown.
async function submit(page) {
  await Promise.all([page.waitForNavigation(), press(page, 'form input[type="submit"]')]);
  return page.$eval('.banner', (e) => e.textContent.trim()).catch(() => '');
}

// The whole page in one picture: the window is made as tall as the page,
// so PAPPL's fixed footer stays at its end.
async function picture(page, file) {
  const viewport = page.viewport();
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.setViewport({ ...viewport, height: Math.max(height, viewport.height) });
  await page.screenshot({ path: file });
  await page.setViewport(viewport);
}

// Opens the page again (a GET: a reload would post the form once more).
async function reopen(page) {
  await page.goto(page.url(), { waitUntil: 'load' });
}

// Logs in the way the server asks: HTTP Basic with the administrator's
// password, given in VORTAN_WEB_PASSWORD (and VORTAN_WEB_USER). Without one,
// the pages must open as they are.
async function login(page, args) {
  const password = process.env.VORTAN_WEB_PASSWORD;
  if (!password) return;
  // A server that has a password must ask for it.
  const guarded = `${args.base}/${args.printer}/cards`;
  const answer = await fetch(guarded);
  check(answer.status === 401, `${guarded} answered ${answer.status} without a login`);
  const username = process.env.VORTAN_WEB_USER || 'admin';
  await page.authenticate({ username, password });
  console.log(`logging in as ${username}`);
}

async function run(args) {
  fs.mkdirSync(args.out, { recursive: true });
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // The sandbox needs user namespaces, which root in a container lacks;
    // the test loads only its own server's pages. Nothing but loopback
    // resolves, so the browser's own services stay off the network too.
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run',
           '--no-default-browser-check', '--disable-extensions', '--disable-sync',
           '--disable-background-networking', '--disable-component-update', '--no-proxy-server',
           '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1',
           '--lang=en-US'],
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'chromium-')),
    defaultViewport: { width: 1024, height: 768 },
    timeout: 30000,
  });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(15000);
    // Loopback only: PAPPL's style sheet asks a font service on the
    // Internet for its fonts; such requests are dropped, the page falls
    // back to local fonts.
    const origin = new URL(args.base).origin;
    await page.setRequestInterception(true);
    page.on('request', (r) => {
      const url = r.url();
      if (url.startsWith(`${origin}/`) || url.startsWith('data:')) r.continue();
      else r.abort('blockedbyclient');
    });
    await login(page, args);
    const problems = [];
    page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));
    page.on('response', (r) => {
      // Only the application's own answers count.
      if (!r.url().startsWith(`${origin}/`)) return;
      if (r.status() >= 400) problems.push(`${r.status()} for ${r.url()}`);
    });

    // The home page lists the printer; its link leads to the printer's page.
    await page.goto(`${args.base}/`, { waitUntil: 'load' });
    const printerLink = await page.$(`a[href="/${args.printer}"], a[href="/${args.printer}/"]`);
    check(printerLink, `the home page has no link to the printer ${args.printer}`);
    await Promise.all([page.waitForNavigation(), printerLink.click()]);
    check((await page.content()).includes('Card Settings'), "the printer's page has no Card Settings link");
    if (args.picture) {
      await picture(page, args.picture);
      console.log(`picture of the printer's page: ${args.picture}`);
    }

    // Printing Defaults: the installed ribbon.
    await follow(page, 'Printing Defaults');
    const ribbon = 'select[name="ribbon-type"]';
    const before = await page.$eval(ribbon, (s) => s.value);
    check(before !== args.ribbon, `the ribbon is already ${args.ribbon}`);
    await page.select(ribbon, args.ribbon);
    let banner = await submit(page);
    check(/saved/i.test(banner), `the Printing Defaults form said "${banner}"`);
    await reopen(page);
    const after = await page.$eval(ribbon, (s) => s.value);
    check(after === args.ribbon, `the ribbon shown after saving is ${after}, not ${args.ribbon}`);
    console.log(`ribbon: ${before} -> ${after} ("${banner}")`);

    // Card Settings: panel compression and a black threshold.
    await follow(page, 'Card Settings');
    const compress = '#compress-data', threshold = '#black-threshold-red-front';
    check(!(await page.$eval(compress, (e) => e.checked)), 'panel compression is already on');
    await press(page, compress);
    await page.$eval(threshold, (e) => { e.value = ''; });
    await page.type(threshold, '7');
    banner = await submit(page);
    check(banner === 'Changes saved.', `the Card Settings form said "${banner}"`);
    await reopen(page);
    check(await page.$eval(compress, (e) => e.checked), 'panel compression is not shown on after saving');
    check((await page.$eval(threshold, (e) => e.value)) === '7', 'the black threshold is not shown as 7');
    console.log(`card settings: compress-data on, black-threshold-red-front 7 ("${banner}")`);
    const shot = path.join(args.out, 'card-settings.png');
    await picture(page, shot);

    // A value out of range that the browser's own check would stop is sent
    // anyway: the server refuses the whole form and keeps what it had.
    await press(page, compress);
    await page.$eval(threshold, (e) => { e.removeAttribute('max'); e.value = '26'; });
    banner = await submit(page);
    check(/Unsupported value "26"/.test(banner), `an out-of-range threshold gave "${banner}"`);
    await reopen(page);
    check(await page.$eval(compress, (e) => e.checked) &&
          (await page.$eval(threshold, (e) => e.value)) === '7',
          'a refused form changed the stored settings');
    console.log(`card settings: 26 refused ("${banner}"), nothing changed`);

    check(problems.length === 0, `the pages had errors: ${problems.join('; ')}`);
    console.log(`screenshot of the Card Settings page: ${shot}`);
  } catch (e) {
    // Where it stopped, for the one reading the failure.
    const pages = await browser.pages();
    const last = pages[pages.length - 1];
    if (last) {
      const shot = path.join(args.out, 'failure.png');
      await last.screenshot({ path: shot, fullPage: true }).catch(() => {});
      e.message += ` (at ${last.url()}; screenshot ${shot})`;
    }
    throw e;
  } finally {
    await browser.close();
  }
}

// The whole run is bounded; puppeteer stops the browser when node exits.
const watchdog = setTimeout(() => {
  console.error('FAIL: the browser test took more than 90 s');
  process.exit(1);
}, 90000);
run(parseArgs(process.argv.slice(2)))
  .then(() => clearTimeout(watchdog))
  .catch((e) => {
    console.error(`FAIL: ${e.message}`);
    process.exit(1);
  });
