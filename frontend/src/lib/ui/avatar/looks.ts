// The avatar's looks, shared by the kit's Avatar pair and the plain avatar of long lists.
import { mergeClassNames } from '../utils';
import { statusMarkerClass } from './status';

export const avatarRootClass = 'relative flex h-10 w-10 shrink-0 rounded-full';
export const avatarImageBoxClass = 'relative h-full w-full';
export const avatarPictureClass = 'aspect-square h-full w-full rounded';
/** Stands where no picture is given. */
export const avatarPlaceholderClass = 'h-full w-full rounded bg-black';

/** The status marker's whole class. */
export function avatarStatusClass(status: string | undefined): string {
  return mergeClassNames(
    // The border follows the desktop's colour scheme, not the page's fixed `dark` class.
    'absolute bottom-0 left-[20px] h-[14px] w-[14px] translate-y-1/4 border-2 border-white transition-opacity duration-200 [@media(prefers-color-scheme:dark)]:border-gray-800',
    statusMarkerClass(status),
  );
}
