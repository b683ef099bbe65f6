// A short beep for a new order (WebAudio), unless the bar turned the sound off on this
// screen (kept in localStorage). Browsers let a page sound only once it was touched or
// clicked; before that the beep is silent, and the highlight alone tells.
/** @type {AudioContext | null} made at the first beep */
let audio = null;

const SOUND_KEY = 'mesnet-board-sound';

export const soundOn = () => localStorage.getItem(SOUND_KEY) !== 'off';

/** @param {boolean} on */
export function setSound(on) {
  localStorage.setItem(SOUND_KEY, on ? 'on' : 'off');
}

export function beep() {
  if (!soundOn()) return;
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
