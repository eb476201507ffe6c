// The command the page shows, in the form each shell reads as the same arguments: cmd (the
// Command Prompt), PowerShell and the POSIX shells of Linux and macOS. The settings are
// passed as the numbers the core read, and the options with the part's name as the core
// makes it, which every shell takes as they are (quoted or not); the file names need
// quoting.

// A file name's stem the page can offer under and every shell can quote: cmd expands % and
// (with delayed expansion on) ! even inside double quotes, and a batch file and the prompt
// want them escaped differently, so the page names its files without them.
export const safeStem = (stem) => stem.replace(/[%!]/g, '_');

// cmd: double quotes keep spaces and & | < > ^ ( ) ' literal.
export function cmdWord(t) {
  return /^[A-Za-z0-9_.+\-@~:/\\]+$/.test(t) ? t : `"${t}"`;
}

// PowerShell: double quotes, unless the name holds what they expand or end on ($, the
// backtick, or a typographic double quote, which PowerShell takes as a quote too); then
// single quotes, in which only a single quote of any form is doubled. A bare word must not
// start as a parameter or a splat does, nor hold the comma of an array.
export function powershellWord(t) {
  if (/^[A-Za-z0-9_.+\-=~:/\\]+$/.test(t) && !/^-[^\d]/.test(t)) return t;
  if (!/[$`"\u201c\u201d\u201e]/.test(t)) return `"${t}"`;
  return `'${t.replace(/['\u2018\u2019\u201a\u201b]/g, (q) => q + q)}'`;
}

// POSIX shells: single quotes, each single quote closed, escaped and reopened.
export function posixWord(t) {
  return /^[A-Za-z0-9_.,+\-=@%:/][A-Za-z0-9_.,+\-=@%:/~]*$/.test(t) ? t
    : `'${t.replace(/'/g, "'\\''")}'`;
}

// The command for `args` (file names, then the settings as the core read them) in each
// shell: [{ shells, text }], cmd's and the POSIX one as one entry where they agree.
export function commands(args) {
  const cmd = ['rastlin', ...args.map(cmdWord)].join(' ');
  const ps = ['.\\rastlin', ...args.map(powershellWord)].join(' ');
  const posix = ['rastlin', ...args.map(posixWord)].join(' ');
  const out = [{ shells: posix === cmd ? 'cmd, Linux and macOS' : 'cmd', text: cmd }];
  out.push({ shells: 'PowerShell', text: ps });
  if (posix !== cmd) out.push({ shells: 'Linux and macOS', text: posix });
  return out;
}
