// Waits for a condition, polling until a deadline; tests never sleep for a fixed time.
const POLL_MS = 50;

export async function waitFor(condition, { timeout = 15000, what = 'a condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}` + (lastError ? `: ${lastError}` : ''));
    }
    await new Promise((wake) => setTimeout(wake, POLL_MS));
  }
}
