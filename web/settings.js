// The four settings as the core reads them, said for the designer.

// A note for a setting whose text the core reads as another number than it says, or ''.
// `core` is a core session: it alone knows how a text reads and what a setting holds.
export function readNote(text, core) {
  const v = core.setting(text);
  if (String(v) === text.trim()) return '';
  let note = `“${text}” is read as ${v}`;
  // A plain whole number the setting cannot hold comes out as another.
  if (/^\s*[-+]?\d+\s*$/.test(text) && BigInt(text.trim()) !== BigInt(v)) {
    note += ' (beyond what a setting holds, so it wraps round)';
  }
  return note;
}
