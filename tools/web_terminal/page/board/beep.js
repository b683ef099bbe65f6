// A short beep for a new order (WebAudio). Browsers let a page sound only once it was
// touched or clicked; before that the beep is silent, and the highlight alone tells.
/** @type {AudioContext | null} made at the first beep */
let audio = null;

export function beep() {
  try {
    audio = audio || new window.AudioContext();
    const tone = audio.createOscillator();
    const gain = audio.createGain();
    tone.frequency.value = 880;
    gain.gain.setValueAtTime(0.2, audio.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + 0.25);
    tone.connect(gain).connect(audio.destination);
    tone.start();
    tone.stop(audio.currentTime + 0.25);
  } catch { /* no sound on this screen */ }
}

document.addEventListener('pointerdown', () => audio?.resume?.(), { capture: true });
