// Debian's Chromium, driven by playwright-core: no browser is downloaded.
import { chromium } from 'playwright-core';

// Chromium turns a file's name into the locale's charset before it opens it: under the C
// locale, which a bare system has, a name in UTF-8 beyond ASCII (as the suites give the
// page) cannot be opened, and the page never hears of the file. Only the charset is set.
function utf8Locale(env) {
  const charset = env.LC_ALL || env.LC_CTYPE || env.LANG || '';
  if (/utf-?8/i.test(charset)) return env;
  return env.LC_ALL ? { ...env, LC_ALL: 'C.UTF-8' } : { ...env, LC_CTYPE: 'C.UTF-8' };
}

export function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    // Root cannot start Chromium's sandbox; Playwright then passes --no-sandbox itself.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    env: utf8Locale(process.env),
  });
}
