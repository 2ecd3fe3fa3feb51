// The game library's user-visible texts.
export const romTexts = {
  romFolderNotFound: (folder: string) => `ROM folder not found: ${folder}`,
};
