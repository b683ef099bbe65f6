// Screenshots for a person to look at, saved where the test run keeps its artifacts.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ARTIFACTS = process.env.WEB_ARTIFACTS ||
                  resolve(fileURLToPath(new URL('..', import.meta.url)), 'artifacts');

// What the phone's screen shows now (not the whole page): the first screen is the point.
export async function screenshotScreen(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
}
