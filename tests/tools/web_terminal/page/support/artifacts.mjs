// Screenshots for a person to look at, saved where the test run keeps its artifacts.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LANDSCAPE, PHONE } from './browser.mjs';

const ARTIFACTS = process.env.WEB_ARTIFACTS ||
                  resolve(fileURLToPath(new URL('..', import.meta.url)), 'artifacts');

// What the phone's screen shows now (not the whole page), held upright and sideways:
// NAME-360x640.png and NAME-640x360.png; `atSize(viewport)`, when given, runs at each size
// before its screenshot. The page is left at the size it had.
export async function screenshotScreen(page, name, atSize = async () => {}) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const size = page.viewportSize();
  for (const viewport of [PHONE, LANDSCAPE]) {
    await page.setViewportSize(viewport);
    await atSize(viewport);
    await page.screenshot({ path: join(ARTIFACTS, `${name}-${viewport.width}x${viewport.height}.png`) });
  }
  await page.setViewportSize(size);
}
