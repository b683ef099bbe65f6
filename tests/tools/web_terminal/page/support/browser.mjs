// A fresh headless Chromium (Debian's, never a downloaded one) with an empty profile, so no
// test sees another's localStorage.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
              '--disable-background-networking', '--disable-component-update', '--disable-sync'];

export const PHONE = { width: 360, height: 640 };
export const LANDSCAPE = { width: 640, height: 360 }; // the same phone held sideways

// `args`: more of Chromium's switches.
export async function openBrowser({ viewport = PHONE, args = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'web-terminal-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [...ARGS, ...args],
    viewport,
    hasTouch: true,
  });
  const page = context.pages()[0] || (await context.newPage());
  page.setDefaultTimeout(15000);
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, page, close };
}
