// Drives the system's Chromium (headless, at a phone's size, with touch)
// through the desk's phone page for tst_browser_phone, one step at a time.
//
// The test writes one JSON command a line on standard input and reads one
// JSON answer a line on standard output: {"ok": true, ...} or {"ok": false,
// "error": "..."}. Every step waits for what it looks for on the page (an
// element, a text, a navigation), never for a fixed time; a step that does
// not see it within the limit answers with what the page shows instead.
// The browser is closed when standard input ends, on "quit", or when the
// test ends this process with SIGTERM.
'use strict';

const readline = require('readline');
const puppeteer = require('puppeteer-core');

const kStepMs = Number(process.env.BV_BROWSER_STEP_MS || 60000);
// A phone: iPhone 12 to 15 in CSS pixels.
const kPhone = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

let browser = null;
const pages = [];

function answer(obj) {
  process.stdout.write(JSON.stringify(obj) + '\n');
}

// The page a step acts on, brought to the front as the phone in the
// waiter's hand (a tab behind gets no animation frames, which taps wait for).
async function pageAt(i) {
  const p = pages[i];
  if (!p) throw new Error('no page ' + i + ' is open');
  await p.bringToFront();
  return p;
}

// What a failing step reports: where the page is and what it shows.
async function describe(page) {
  try {
    return await page.evaluate(() => location.pathname + ' | ' + document.body.innerText.replace(/\s+/g, ' ').slice(0, 600));
  } catch (e) {
    return '(page unreadable: ' + e.message + ')';
  }
}

async function waitOrExplain(page, what, fn, ...args) {
  try {
    return await page.waitForFunction(fn, { timeout: kStepMs, polling: 'mutation' }, ...args);
  } catch (e) {
    throw new Error(what + ' did not happen within ' + kStepMs + ' ms; the page shows: ' + await describe(page));
  }
}

// Every text the page's notice line showed, kept in the page: the notice
// hides itself after a while and must not be missed.
function recordNotices() {
  window.__notices = [];
  const n = document.getElementById('notice');
  new MutationObserver(() => {
    if (!n.hidden && n.textContent) window.__notices.push(n.textContent);
  }).observe(n, { attributes: true, childList: true, characterData: true, subtree: true });
}

// A phone whose live connection carries nothing: it opens (so the page
// reads the lists once) and answers pings, but no event ever arrives, as on
// a phone whose updates are held up on the network. Its list stays as it
// was read.
function holdUpdates() {
  window.WebSocket = class {
    constructor() {
      this.readyState = 0;
      setTimeout(() => { this.readyState = 1; if (this.onopen) this.onopen({}); }, 0);
    }
    send(text) {
      if (text === 'ping')
        setTimeout(() => { if (this.onmessage) this.onmessage({ data: '{"type":"pong"}' }); }, 0);
    }
    close() { this.readyState = 3; }
  };
}

async function newPhonePage(holdUpdatesToo) {
  const page = await browser.newPage();
  await page.setViewport(kPhone);
  // The page asks nothing before settling today; should it ever, the
  // answer is yes, as a waiter who pressed the button means it.
  page.on('dialog', (d) => d.accept());
  await page.evaluateOnNewDocument(installHelpers);
  if (holdUpdatesToo) await page.evaluateOnNewDocument(holdUpdates);
  pages.push(page);
  return page;
}

// Put into every page before its own script: the order card of a machine
// and goods text ("可乐 × 2瓶"), as its index in the list, or -1. (The
// page's policy allows no code made from text, so the steps' functions call
// this one.)
function installHelpers() {
  window.__findCard = (machine, goods) => Array.from(document.querySelectorAll('#orders > li')).findIndex((li) =>
    li.querySelector('.machine').textContent === machine && li.querySelector('.goods').textContent === goods);
  window.__findCall = (machine, kind) => Array.from(document.querySelectorAll('#calls > li')).findIndex((li) =>
    li.querySelector('.machine').textContent === machine && li.querySelector('.kind').textContent === kind);
}

const steps = {
  // Starts Chromium and opens the PIN page.
  async open(c) {
    const args = ['--lang=zh-CN', '--no-first-run', '--no-default-browser-check', '--disable-gpu',
      '--disable-dev-shm-usage',
      // Pages behind the front one keep their timers and connection, as
      // two phones side by side would.
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
      '--disable-backgrounding-occluded-windows'];
    // Chromium's sandbox refuses to run as root (CI, containers).
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({
      executablePath: c.chromium,
      headless: true,
      args,
      userDataDir: c.profile,
      protocolTimeout: kStepMs,
    });
    const page = await newPhonePage(false);
    await page.goto(c.url, { waitUntil: 'load', timeout: kStepMs });
    await waitOrExplain(page, 'the PIN field', () => !!document.querySelector('input#pin'));
    return { title: await page.title(), version: await browser.version() };
  },

  // Types a PIN as on a phone and sends the form; answers which page came
  // back, its error line, and what the page's own script sees as cookies.
  async pin(c) {
    const page = await pageAt(c.page);
    await page.click('input#pin', { clickCount: 3 });
    await page.type('input#pin', c.pin);
    await Promise.all([
      page.waitForNavigation({ waitUntil: 'load', timeout: kStepMs }),
      page.tap('button[type=submit]'),
    ]);
    return page.evaluate(() => {
      const error = document.querySelector('.error');
      return {
        kind: document.body.className,
        error: error ? error.textContent.trim() : '',
        cookie: document.cookie,
      };
    });
  },

  // Until the page's live connection is up.
  async connected(c) {
    const page = await pageAt(c.page);
    await waitOrExplain(page, 'the live connection', () => {
      const s = document.getElementById('status');
      return s && s.classList.contains('ok');
    });
    await page.evaluate(recordNotices);
    return { status: await page.$eval('#status', (s) => s.textContent) };
  },

  // A second phone of the same waiter (the same browser, so the same
  // session), opened on the list page.
  async openSecond(c) {
    const page = await newPhonePage(!!c.holdUpdates);
    await page.goto(c.url, { waitUntil: 'load', timeout: kStepMs });
    return { page: pages.length - 1, kind: await page.evaluate(() => document.body.className) };
  },

  // Until today's calls list a call of this machine and kind; answers the
  // calls shown, newest first.
  async waitCall(c) {
    const page = await pageAt(c.page);
    await waitOrExplain(page, 'the call of ' + c.machine + ' (' + c.kind + ')', (machine, kind) =>
      Array.from(document.querySelectorAll('#calls > li')).some((li) =>
        li.querySelector('.machine').textContent === machine && li.querySelector('.kind').textContent === kind),
    c.machine, c.kind);
    return {
      calls: await page.$$eval('#calls > li', (lis) => lis.map((li) =>
        li.querySelector('.machine').textContent + ' ' + li.querySelector('.kind').textContent)),
    };
  },

  // Until the open orders list this machine's order; answers the card's
  // texts and the orders shown, newest first.
  async waitOrder(c) {
    const page = await pageAt(c.page);
    await waitOrExplain(page, 'the order of ' + c.machine + ' (' + c.goods + ')',
      (machine, goods) => window.__findCard(machine, goods) >= 0, c.machine, c.goods);
    return page.evaluate((machine, goods) => {
      const i = window.__findCard(machine, goods);
      const li = document.querySelectorAll('#orders > li')[i];
      return {
        text: li.innerText.replace(/\s+/g, ' '),
        buttons: Array.from(li.querySelectorAll('button')).map((b) => b.textContent),
        orders: Array.from(document.querySelectorAll('#orders > li')).map((o) =>
          o.querySelector('.machine').textContent + ' ' + o.querySelector('.goods').textContent),
        count: document.getElementById('orderCount').textContent,
      };
    }, c.machine, c.goods);
  },

  // Taps "确认", "拒绝" or "售罄" on the order's card, then waits until the
  // card left the list (for "售罄", which leaves the order open: until the
  // page read the list again) and the notice line told what happened.
  async press(c) {
    const page = await pageAt(c.page);
    const before = await page.evaluate(() => window.__notices.length);
    const index = await page.evaluate((machine, goods) => window.__findCard(machine, goods), c.machine, c.goods);
    if (index < 0) throw new Error('no order of ' + c.machine + ' (' + c.goods + ') to press: ' + await describe(page));
    const cards = await page.$$('#orders > li');
    const button = await cards[index].$('button.' + (['refuse', 'soldout'].includes(c.button) ? c.button : 'confirm'));
    const label = await button.evaluate((b) => b.textContent);
    // Where the list starts on the page: a list that moves while a finger
    // is on its way sends the next tap to the wrong button.
    const listTop = () => document.getElementById('orders').getBoundingClientRect().top + window.scrollY;
    const topBefore = await page.evaluate(listTop);
    await button.tap();
    if (c.button === 'soldout')
      await waitOrExplain(page, 'a notice with the order still listed', (machine, goods, n) =>
        window.__findCard(machine, goods) >= 0 && window.__notices.length > n, c.machine, c.goods, before);
    else
      await waitOrExplain(page, 'the order leaving the list with a notice', (machine, goods, n) =>
        window.__findCard(machine, goods) < 0 && window.__notices.length > n, c.machine, c.goods, before);
    return {
      pressed: label,
      notice: await page.evaluate((n) => window.__notices[n], before),
      listMoved: (await page.evaluate(listTop)) - topBefore,
    };
  },

  // Taps "我来处理", or the quick reply named, on the open call of this
  // machine and kind; waits until the call shows who took it and the
  // notice line told what happened. Answers the line at the top about the
  // screen staying awake too.
  async takeCall(c) {
    const page = await pageAt(c.page);
    const before = await page.evaluate(() => window.__notices.length);
    const index = await page.evaluate((machine, kind) => window.__findCall(machine, kind), c.machine, c.kind);
    if (index < 0) throw new Error('no call of ' + c.machine + ' (' + c.kind + ') to take: ' + await describe(page));
    const rows = await page.$$('#calls > li');
    const buttons = await rows[index].$$('button');
    let button = null;
    for (const b of buttons) {
      const text = await b.evaluate((e) => e.textContent);
      if (text === (c.reply || '我来处理')) button = b;
    }
    if (!button) throw new Error('no button ' + (c.reply || '我来处理') + ' on the call: ' + await describe(page));
    const listTop = () => document.getElementById('orders').getBoundingClientRect().top + window.scrollY;
    const topBefore = await page.evaluate(listTop);
    await button.tap();
    await waitOrExplain(page, 'the call shown as taken with a notice', (machine, kind, n) => {
      const i = window.__findCall(machine, kind);
      const li = document.querySelectorAll('#calls > li')[i];
      return i >= 0 && li.classList.contains('taken') && window.__notices.length > n;
    }, c.machine, c.kind, before);
    return page.evaluate((machine, kind, n, top) => {
      const li = document.querySelectorAll('#calls > li')[window.__findCall(machine, kind)];
      return {
        taken: li.querySelector('.takenby').textContent,
        notice: window.__notices[n],
        count: document.getElementById('callCount').textContent,
        wake: document.getElementById('wake').textContent,
        listMoved: document.getElementById('orders').getBoundingClientRect().top + window.scrollY - top,
      };
    }, c.machine, c.kind, before, topBefore);
  },

  async screenshot(c) {
    const page = await pageAt(c.page);
    await page.evaluate(() => { window.scrollTo(0, 0); document.getElementById('notice').hidden = true; });
    await page.screenshot({ path: c.path, fullPage: !!c.fullPage });
    return { path: c.path };
  },

  async quit() {
    await closeBrowser();
    return {};
  },
};

async function closeBrowser() {
  const b = browser;
  browser = null;
  if (b) await b.close().catch(() => {});
}

async function main() {
  const lines = readline.createInterface({ input: process.stdin, terminal: false });
  for await (const line of lines) {
    if (!line.trim()) continue;
    let command;
    try {
      command = JSON.parse(line);
      const step = steps[command.step];
      if (!step) throw new Error('unknown step ' + command.step);
      answer(Object.assign({ ok: true }, await step(command)));
    } catch (e) {
      answer({ ok: false, error: String(e && e.message ? e.message : e) });
    }
    if (command && command.step === 'quit') break;
  }
  await closeBrowser();
  process.exit(0);
}

process.on('SIGTERM', () => { closeBrowser().finally(() => process.exit(1)); });
main();
