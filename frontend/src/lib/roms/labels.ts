// Labels of ROM files: the file stem is the game's name; "alpha.1" is a
// further dump (a variant) of the game "alpha".

const VARIANT_LABEL = /^.+\.\d+$/;

/** The last segment of a Windows or POSIX path, trailing separators ignored. */
export function fileBaseName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return cut < 0 ? trimmed : trimmed.slice(cut + 1);
}

/** The text before the last "."; "" when there is none. */
export function stripExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(0, dot);
}

/** C:\ROMs\alpha.zip -> alpha; a name without a dot, or ".hidden", -> "". */
export function fileStem(path: string): string {
  return stripExtension(fileBaseName(path));
}

export function isVariantLabel(label: string): boolean {
  return VARIANT_LABEL.test(label);
}

export function baseLabel(label: string): string {
  return isVariantLabel(label) ? stripExtension(label) : label;
}
